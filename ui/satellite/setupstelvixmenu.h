#pragma once
// The satellite service's own menu (context 117): eight rows, with marks
// from the card (new mail, the card's own menu) and the parental locks; the
// STELVIX key opens it, and then LEFT does not leave.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/setup/setupbasecontext.h"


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
  int32_t OnCamMessage(CamMsg* message) override;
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

ZelStatus MakeSetupStelvixMenu(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
