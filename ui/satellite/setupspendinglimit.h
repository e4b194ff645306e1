#pragma once
// The parental-control page of the most one pay-per-view event may cost
// (context 60): "$", three digit boxes, ".00", "per event". The limit is
// written when the page is left after SELECT confirmed an edit. A
// parental-control page: global keys leave through the re-lock question.
#include "ui/setup/setuppcbase.h"

class SelectorControl;
class TextControl;

class SetupSpendingLimit : public SetupPCBase {
 public:
  static constexpr int32_t kContextId = 60;
  static constexpr int32_t kEmpty = -9;

  explicit SetupSpendingLimit(const ContextRow* row);
  ~SetupSpendingLimit() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // RIGHT as SELECT; LEFT back.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  void OnEnter() override { OnSelect(); }
  // REVERSE drops the last digit; FORWARD does nothing.
  void OnPlayDirection(int32_t forward) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;

  // The texts of the four boxes as shown: "$", then hundreds, tens, units.
  const ZelString* GetBoxText(int32_t i) const;
  int32_t GetDigit(int32_t i) const { return digitsM[i]; }
  int32_t FSave() const { return fSaveM; }

 private:
  // The user's limit, through the user broker; 0 without one.
  static int32_t ReadLimit();
  static void WriteLimit(int32_t limit);
  // The digit boxes, the arrows and ".00", then the screen update.
  void DrawDigits();
  int32_t EditedValue() const;

  int32_t nValueM;
  int32_t nValueAtEntryM;
  int32_t digitsM[4];
  int32_t fSaveM;
  int32_t fEditingM;
  ref<TextControl> pHintM;
  ref<TextControl> pDigitsM[4];
  ref<TextControl> pCentsM;
  ref<TextControl> pPerEventM;
  ref<SelectorControl> pArrowImagesM;
};

ZelStatus MakeSetupSpendingLimit(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
