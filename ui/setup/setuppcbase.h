#pragma once
// The base of the parental-control pages: every way out through a global
// key (or the idle time-out) first drops the pages' entries down to the
// parental-controls menu, then offers to turn the locks back on when the
// viewer changed a setting and left them off.
#include <cstdint>

#include "ui/setup/setupbasecontext.h"

// 1 once a page confirmed a setting; 2 after the re-lock question ran.
extern int32_t ParentalLocksChanged;

class SetupPCBase : public SetupBaseContext {
 public:
  static constexpr int32_t kItemParentalControls = 35;
  static constexpr RmId kRelockTitle = 0x10014B;
  static constexpr RmId kRelockText = 0x2010F;
  static constexpr RmId kRelockYes = 0x20110;
  static constexpr RmId kRelockNo = 0x20111;
  // The card messages after which the locks' state may differ.
  static constexpr uint16_t kCardInserted = 0x080E;
  static constexpr uint16_t kCardRemoved = 0x080F;
  static constexpr uint16_t kPasswordCleared = 0x0C06;

  explicit SetupPCBase(const ContextRow* row) : SetupBaseContext(row) {}

  void OnMainMenuKey() override;
  void OnStelvixKey() override;
  void OnNowShowingKey() override;
  void OnLiveTvKey() override;
  void OnGuideKey() override;
  void OnDisplayAndArrow(int32_t key) override;
  int32_t OnTimeout() override;
  int32_t OnCamMessage(CamMsg* message) override;

  // The step every way out takes first: drop to item 35, then ask.
  void LeaveParentalControls();

 protected:
  // The re-lock question: the chosen row (0 turns the locks on), or -1.
  virtual int32_t AskRelock();
};
