#pragma once
// The trick-play bar: turns the play keys into speed changes on the
// screen's session through its TrickPlayPolicy, and hides itself after a
// time-out that depends on the key and the speed it left.
#include <cstdint>

#include "graphics/resourcemanager.h"
#include "input/tvkeycode.h"
#include "ui/framework/basewidget.h"

class TextControl;
class TrickPlayPolicy;
class TvVideoWatchProxy;
class UserSource;
class ZelDumper;

constexpr int32_t kReplayNoChange = -99999;

// The status code for a speed (0 for speeds without an icon) and its image;
// dot: the played recording is still being recorded (the next image).
int32_t ReplayStatusForSpeed(int32_t speed);
RmId ReplayStatusImage(int32_t status, int32_t dot);
// Milliseconds the bar stays up after key (-1 none) moved the speed from
// oldSpeed to newSpeed.
int32_t ReplayHideTimeout(int32_t key, int32_t newSpeed, int32_t oldSpeed, int32_t shortDisplay);
// The sound effect of the speed change, 0 for none.
int32_t ReplaySpeedSound(int32_t key, int32_t newSpeed, int32_t oldSpeed);
// Seconds between tick marks for a bar of duration seconds.
int32_t ReplayTickInterval(int32_t duration);

class ReplayControl : public BaseWidget {
 public:
  static constexpr int32_t kBackgroundImage = 0xF001D;
  static constexpr int32_t kSlowRedrawMs = 500;
  static constexpr int32_t kFastRedrawMs = 100;

  // REQUIRES: made by operator new (size, pool). source may be null.
  ReplayControl(VxOsdRegion* region, UserSource* source);
  ~ReplayControl() override;

  void Draw() override;
  void DumpState(ZelDumper* dumper) override;
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;

  // Drops the session, enables trick play, live mode, every number 0.
  void Reset();
  void SetVideoSession(TvVideoWatchProxy* session);
  void SetTrickPlayEnabled(int32_t flag);
  int32_t FTrickPlayEnabled() const { return fTrickPlayEnabledM; }
  // Replaces "This feature not available.".
  void SetNotAvailableText(const char* utf8);
  // Wants to be shown for the current speed's time-out.
  void Show();
  int32_t GetHideCountdown() const { return nHideCountdownM; }
  int32_t GetPlayStatus() const { return nPlayStatusM; }
  int32_t FPausedByKey() const { return fPausedByKeyM; }
  void SetDemoFlag(int32_t flag) { nDemoFlagM = flag; }
  // The demonstration screens keep fast winding at 300 (the policy's flag).
  void SetRestrictedSpeeds(int32_t flag);

 protected:
  // The session's speed (100 without a session); the policy's answer to a
  // play key; the sounds. Seams a test bar replaces.
  virtual int32_t CurrentSpeed();
  virtual int32_t PolicySpeed(int32_t key);
  virtual void PlaySound(int32_t effect);
  virtual void Bonk();
  virtual int32_t FShortDisplay();

 private:
  void Hide();
  void SetHideCountdown(int32_t key, int32_t newSpeed, int32_t oldSpeed);

  int32_t nModeM;
  int32_t nCurrentPosM;
  int32_t nDurationM;
  int32_t nReplayStartM;
  int32_t nReplaySizeM;
  int32_t nPlayStatusM;
  int32_t fShowRecordingDotM;
  int32_t fTrickPlayEnabledM;
  ref<TextControl> pNotAvailableM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  ref<TrickPlayPolicy> pPolicyM;
  int32_t nRedrawCountdownM;
  int32_t nHideCountdownM;
  int32_t nHeartbeatCountM;
  int32_t fPausedByKeyM;
  int32_t nDemoFlagM;
};
