#pragma once
// The satellite service's own menu (context 117) and its mail (context 93).
// The menu: eight rows, with marks from the card (new mail, the card's own
// menu) and the parental locks; the STELVIX key opens it, and then LEFT
// does not leave. The mail: the card's messages, one row each, shown in a
// dialog, marked read on the card and deleted on request.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/zelarray.h"
#include "ui/setup/setupbasecontext.h"

class Cam;
class DialogManager;
class EmailAvailable;
class EmailMessage_t;
class VxOsdRegion;

// text broken into lines of at most width pixels in the region's current
// font, at spaces and hyphens (and at its own line breaks), joined by "\n".
std::string BreakTextToWidth(VxOsdRegion* region, const char* text, int32_t width);
// The satellite screens' message dialog: title at titleRect (size 48,
// centred, on the bottom edge), the body's own lines (size 20, left, from
// the top), the choices' texts; answers the chosen index, else 0.
int32_t RunSatelliteMessageDialog(DialogManager* dialogs, const Rect& titleRect, ZelString* title,
                                  const std::string& body, const RmId* choices, int32_t count);

class SetupStelvixMenu : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 117;
  static constexpr int32_t kRowCount = 8;
  static constexpr int32_t kArgumentStelvixKey = 6;
  static constexpr int32_t kArgumentItem6 = 85;

  // A row's own action: 0 ends the SELECT here.
  using RowAction = int32_t (*)(SetupStelvixMenu* screen, int32_t row);
  struct Row {
    int32_t item;
    RmId text;  // 0: chosen when filling
    RowAction action;
  };
  static const Row kRows[kRowCount];

  explicit SetupStelvixMenu(const ContextRow* row);
  ~SetupStelvixMenu() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnStelvixKey() override {}
  void OnSelect() override;
  void OnCardMessage(const EvtEvent& event) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;

  int32_t FLeftAllowed() const { return fLeftAllowedM; }
  int32_t GetRemembered() const { return nRememberedM; }
  // The mark beside a menu row (0 none).
  uint32_t GetMarkAt(int32_t row) const;
  // Posts STANDBY to the UI's own events.
  static int32_t StandbyAction(SetupStelvixMenu* screen, int32_t row);

 private:
  int32_t nRememberedM;
  int32_t fLeftAllowedM;
  std::vector<uint32_t> marksM;
};

class SetupStelvixEmailContext : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 93;
  static constexpr int32_t kMaxCleaned = 600;

  explicit SetupStelvixEmailContext(const ContextRow* row);
  ~SetupStelvixEmailContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnCardMessage(const EvtEvent& event) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;

  // The messages of an EmailAvailable, appended in the card's order.
  void TakeEmailAvailable(EmailAvailable* message);
  int32_t GetMessageCount() const { return messagesM.Count(); }
  EmailMessage_t* GetMessage(int32_t i) const;
  int32_t FCardAnswered() const { return fCardAnsweredM; }

 protected:
  // The message dialog: 1 deletes. A seam for tests.
  virtual int32_t ShowMessage(EmailMessage_t* message);

 private:
  ZelCoreArray messagesM;
  int32_t fCardAnsweredM;
};

ZelStatus MakeSetupStelvixMenu(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeSetupStelvixEmailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
