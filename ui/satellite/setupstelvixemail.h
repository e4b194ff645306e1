#pragma once
// The satellite service's mail (context 93): the card's messages, one row
// each, shown in a dialog, marked read on the card and deleted on request;
// and the satellite screens' message dialog.
#include <cstdint>
#include <string>

#include "runtime/zelarray.h"
#include "ui/setup/setupbasecontext.h"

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
  int32_t OnCamMessage(CamMsg* message) override;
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

ZelStatus MakeSetupStelvixEmailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
