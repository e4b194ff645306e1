#pragma once
// The base of the setup screens: a title, an instruction text, a menu of
// text rows with a check-mark column and an arrow strip, the guided set-up
// step indicator, and the global keys held back during guided set-up.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/framework/screenbase.h"

class ArrowControl;
class ListControl;
class SetupProgressControl;
class TextControl;
class ZelString;

class SetupBaseContext : public VxContext {
 public:
  static constexpr int32_t kTitleSize = 48;
  static constexpr int32_t kRowSlotHeight = 37;
  static constexpr uint32_t kCheckMarkImage = 0x0C0012;
  // Integers: the step indicator's x, y, width, height, step count and step.
  static constexpr uint32_t kProgressResourceFirst = 0x2f0011;

  // Clears the list fields. REQUIRES: made by operator new (size, pool).
  explicit SetupBaseContext(const ContextRow* row);
  ~SetupBaseContext() override;

  // Base initialisation, the title (may be null) and the standard
  // background; a non-zero status is what Initialize answers.
  ZelStatus SetUp(ZelString* title);
  // The menu: row slots of 37 pixels from nTextListOffsetM, the rows
  // rowHeight high with gap between them, the check column shifted left by
  // checkShift, and the arrow strip.
  void CreateMenu(const Rect& area, int32_t rowHeight, int32_t gap, int32_t slots, int32_t checkShift);

  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // LEFT goes back to the previous navigation entry; RIGHT is refused.
  void OnLeftRight(int32_t right) override;
  // Moves the menu's highlight; a move past either end is refused.
  void OnUpDown(int32_t down) override;
  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnDisplayAndArrow(int32_t key) override;
  void DumpState(ZelDumper* dumper) override;

  // The check mark beside row (-1 none), the list behaviour re-synced.
  void MarkItem(int32_t row);
  int32_t GetMarkedRow() const { return nMarkedRowM; }
  // Slides the main region into place.
  void SlideIn(int32_t flag);
  // The closing draw step: the guided set-up step indicator unless set-up
  // is complete; force draws it anyway.
  virtual void DrawSetupProgress(int32_t force);
  int32_t FProgressDrawn() const { return fProgressDrawnM; }
  // The step bar last drawn; null before.
  const SetupProgressControl* GetProgress() const { return pProgressM.get(); }

  ListControl* GetMenu() const { return pListCtrlM.get(); }
  ListControl* GetMarkList() const { return pMarkListM.get(); }
  ArrowControl* GetArrows() const { return pArrowCtrlM.get(); }
  int32_t GetMenuSelection() const;

 protected:
  // 1: the global keys are refused while the guided set-up is incomplete.
  virtual int32_t FHoldGlobalKeysInSetup() { return 0; }
  // A global key is refused during guided set-up when the screen asks.
  int32_t RefuseGlobalKey();

  ref<TextControl> pTextCtrlM;
  ref<TextControl> pInstructionsCtrlM;
  int32_t fNewScrollM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pMarkListM;
  ref<ArrowControl> pArrowCtrlM;
  ref<SetupProgressControl> pProgressM;
  int32_t nTextListOffsetM;
  int32_t nMarkedRowM;
  int32_t fProgressDrawnM;
};
