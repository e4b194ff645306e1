#pragma once
// The base of every standing-search screen (kind, words, category, name,
// editing): a theme half built cannot be left by a global key, STANDBY or
// the idle switch to Live TV without the viewer agreeing to abandon it, and
// none of these screens is entered straight from Live TV (the main menu is
// shown instead). The theme itself travels in a ThemeState.
#include <cstdint>

#include "ui/framework/screenbase.h"
#include "ui/recordings/themestate.h"

class ThemeBaseContext : public VxContext {
 public:
  static constexpr RmId kRmAbandonTitle = 0x20156;
  static constexpr RmId kRmAbandonText = 0x20157;
  static constexpr RmId kRmAbandonStay = 0x20158;
  static constexpr RmId kRmAbandonLeave = 0x20159;
  static constexpr RmId kRmDialogLoopset = 0x6001A;
  static constexpr RmId kRmDialogTimeout = 0x18004F;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeBaseContext(const ContextRow* row) : VxContext(row) {}
  ~ThemeBaseContext() override = default;

  // The framework's STANDBY and idle-to-Live-TV questions: the abandon
  // question's answer. The screensaver switch is not asked.
  int32_t FAllowStandby() override { return FMayLeave(); }
  int32_t FAllowLiveTvTimeout() override { return FTimeOutToLiveTv(); }
  int32_t FMayLeave() { return FAbandonTheme() ? 1 : 0; }
  int32_t FTimeOutToLiveTv() { return FAbandonTheme() ? 1 : 0; }
  // A visit straight from Live TV (the current screen is still the one
  // being left) is turned into a visit of the main menu.
  void CheckEnter(int32_t* id, ContextArgs* args) override;
  // Every standing-search screen hands the loopset's follow-on segments
  // to the next screen.
  void Exit(ContextArgs* args) override;
  // The global keys: the abandon question, then VxContext's jump.
  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnDisplayAndArrow(int32_t arrow) override;

  // Asks whether the unfinished theme may be abandoned: true lets the
  // caller go on; false (the first choice, a time-out, no dialog manager)
  // keeps the screen as it was, redrawn. Event thread only.
  virtual bool FAbandonTheme();

 protected:
  // The dialog itself, its result (1 stay, 2 leave); a seam for tests.
  virtual int32_t RunAbandonDialog();
};
