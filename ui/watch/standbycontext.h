#pragma once
// The standby screen (context 109): a picture and a line naming the keys
// that wake the box; picture and sound blanked at once, and three seconds
// later the box powers down (video manager and sound in standby, the front
// panel's flags off, temporarily lifted parental locks on again, the UI
// state's StandbyModeActive set, the screen black). A waking key powers the
// box up on the way out, before the key's screen is entered.
//
// Event thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/resourcemanager.h"
#include "ui/framework/screenbase.h"

class IrDevice;
class TextControl;

// One row of the waking keys: its enabling integer resource, the key code
// the remote must have for the name to show, and the name string.
struct StandbyWakeRow {
  int32_t key;
  RmId enable;
  int32_t nameKey;
  RmId name;
};
// The four rows in table order: KELU, LIVETV, STELVIX, POWER.
const StandbyWakeRow* StandbyWakeRows(int32_t* count);
// The names joined: one "%s", two "%s or %s", three "%s, %s, or %s"; none
// or all four: allKeys alone.
std::string JoinWakeNames(const std::vector<std::string>& names, const std::string& allKeys);

class StandbyContext : public VxContext {
 public:
  static constexpr RmId kPicture = 0x2C0018;
  static constexpr RmId kLineFormat = 0x202BA;  // "%s": the joined names
  static constexpr RmId kAnyKey = 0x260017;
  static constexpr int64_t kPowerDownSeconds = 3;
  static constexpr int32_t kLocksOnState = 1;
  static constexpr int32_t kLocksLiftedState = 2;
  static constexpr int32_t kActivityFlag = 1;
  static constexpr int32_t kPanelFlag = 0;

  // The time base is calibrated and read: the power-down delay counts from it.
  explicit StandbyContext(const ContextRow* row);
  ~StandbyContext() override;

  // One full-screen region, its grey ramp and the text line; the base's
  // failure is returned.
  ZelStatus Initialize() override;
  int32_t FAllowStandby() override { return 0; }
  int32_t FAllowLiveTvTimeout() override { return 0; }
  // Picture and line drawn, outputs blanked, the delay starts.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Powers up whether or not the box powered down.
  void Exit(ContextArgs* args) override;
  // Rows 1 to 4 wake only while their resource reads exactly 1; STANDBY
  // always wakes to Live TV; every other key does nothing.
  void OnMainMenuKey() override;
  void OnLiveTvKey() override;
  void OnStelvixKey() override;
  void OnPower() override;
  void OnStandby() override;
  void OnUpDown(int32_t) override {}
  void OnLeftRight(int32_t) override {}
  void OnNowShowingKey() override {}
  void OnRecord() override {}
  void OnGuideKey() override {}
  void OnSelect() override {}
  void OnThumbs(int32_t) override {}
  void OnSurf(int32_t) override {}
  void OnNumber(int32_t) override {}
  void OnClear() override {}
  void OnEnter() override {}
  void OnPause() override {}
  void OnPlay() override {}
  void OnSlow() override {}
  void OnPlayDirection(int32_t) override {}
  void OnReplay() override {}
  void OnCatchup() override {}
  void OnDelimiter() override {}
  void OnDisplay() override {}
  void OnDisplayAndArrow(int32_t) override {}
  void OnVolumeUp() override {}
  void OnVolumeDown() override {}
  void OnMute() override {}
  // Powers down once per visit, on the first heartbeat 3 s after Enter;
  // never the framework's idle time-outs.
  void OnHeartbeat() override;
  void DumpState(ZelDumper* dumper) override;

  int32_t FPoweredDown() const { return fPoweredDownM; }
  TextControl* GetTextControl() const { return pTextCtrlM.get(); }
  // The line Enter drew.
  std::string GetLine() const;

 protected:
  // Seams a test screen replaces.
  virtual uint64_t ReadTimeBase();
  virtual IrDevice* RemoteDevice();
  virtual void BlankOutputs();
  virtual void VideoStandby(int32_t on);
  virtual void TellScreens();
  virtual ZelStatus SetStandbyActive(int32_t value);
  // The parental-lock state; -1 (and nothing set) in a process without a
  // user broker.
  virtual int32_t LocksState();
  virtual void SetLocks(int32_t state);

  void PowerDown();
  void PowerUp();
  // 1 when the row's resource reads exactly 1.
  static int32_t FRowEnabled(int32_t row);
  void Wake(int32_t row);

  ref<TextControl> pTextCtrlM;
  uint64_t tEnterM;
  int32_t fPoweredDownM;
};

// The registry's factory of row 109.
ZelStatus MakeStandbyContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
