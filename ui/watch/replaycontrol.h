#pragma once
// The trick-play bar: turns the play keys into speed changes on the
// screen's session through its TrickPlayPolicy, hides itself after a
// time-out that depends on the key and the speed it left, and shows the
// playable range, tick marks, the play position and the speed's icon.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "input/tvkeycode.h"
#include "ui/framework/basewidget.h"
#include "ui/framework/uitime.h"

class DbRecording;
class DbShowing;
class TextControl;
class TrickPlayPolicy;
class TvVideoWatchProxy;
class UserSource;
class ZelDumper;
class ZelString;
struct TvOutputPosition;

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

// The bar's numbers worked out from one play-information sample (seconds
// relative to the playable range) and the recording's nominal length.
struct ReplayNumbers {
  int32_t currentPos, duration, replayStart, replaySize;
};
// Live: offset and rangeEnd are the range's start and end. Otherwise
// nominal is the recording's (or clip's) length and offset the seconds of
// the showing missing before the recording's start (0 for a clip).
ReplayNumbers ReplayLiveNumbers(int32_t position, int32_t start, int32_t end);
ReplayNumbers ReplayRecordingNumbers(int32_t position, int32_t start, int32_t end, int32_t nominal, int32_t offset);

class ReplayControl : public BaseWidget {
 public:
  static constexpr int32_t kBackgroundImage = 0xF001D;
  static constexpr int32_t kCursorImage = 0xF0024;
  static constexpr int32_t kSlowRedrawMs = 500;
  static constexpr int32_t kFastRedrawMs = 100;
  static constexpr int32_t kBarX = 54;
  static constexpr int32_t kBarY = 23;
  static constexpr int32_t kBarWidth = 498;
  static constexpr int32_t kBarHeight = 13;
  static constexpr uint32_t kRangeColour = 126;
  static constexpr uint32_t kMarkColour = 192;
  static constexpr int32_t kDefaultRecordingSeconds = 3600;
  static constexpr int32_t kClipSession = 5;
  static constexpr int32_t kLiveSession = 2;

  // REQUIRES: made by operator new (size, pool). source may be null.
  ReplayControl(VxOsdRegion* region, UserSource* source);
  ~ReplayControl() override;

  void Draw() override;
  void DumpState(ZelDumper* dumper) override;
  void HandleRemoteKeyEvent(int32_t key) override;
  void OnHeartbeat(int32_t elapsedMs) override;
  void OnEndOfPlay(int32_t code, int32_t flag) override;
  // The manager redraws a dirty shown bar through Refresh.
  void Redraw() override { Refresh(); }
  // The numbers from the session, then Draw.
  void Refresh();

  // Drops the session, enables trick play, live mode, every number 0.
  void Reset();
  void SetVideoSession(TvVideoWatchProxy* session);
  // The recording being played (null: none); its showing is read here and
  // its durations computed unless the session plays a clip.
  void SetCachedRecording(DbRecording* recording);
  void SetTrickPlayEnabled(int32_t flag);
  int32_t FTrickPlayEnabled() const { return fTrickPlayEnabledM; }
  // Replaces "This feature not available.".
  void SetNotAvailableText(const char* utf8);
  // Wants to be shown for the current speed's time-out.
  void Show();
  int32_t GetHideCountdown() const { return nHideCountdownM; }
  int32_t GetRedrawCountdown() const { return nRedrawCountdownM; }
  int32_t GetPlayStatus() const { return nPlayStatusM; }
  void SetPlayStatus(int32_t status) { nPlayStatusM = status; }
  int32_t FPausedByKey() const { return fPausedByKeyM; }
  void SetPausedByKey(int32_t flag) { fPausedByKeyM = flag; }
  void SetDemoFlag(int32_t flag) { nDemoFlagM = flag; }
  void SetClipDuration(int32_t seconds) { nClipDurationM = seconds; }
  int32_t GetClipDuration() const { return nClipDurationM; }
  const DbObjId& GetCachedRef() const { return cachedRefM; }
  // The demonstration screens keep fast winding at 300 (the policy's flag).
  void SetRestrictedSpeeds(int32_t flag);
  // The source whose FORWARD and REVERSE repeat the policy switches (null: none).
  UserSource* GetKeyRepeatSource() const;
  void SetMode(int32_t mode) { nModeM = mode; }
  void SetCurrentPos(int32_t seconds) { nCurrentPosM = seconds; }
  void SetDuration(int32_t seconds) { nDurationM = seconds; }
  void SetReplayStart(int32_t seconds) { nReplayStartM = seconds; }
  void SetReplaySize(int32_t seconds) { nReplaySizeM = seconds; }
  void SetShowRecordingDot(int32_t flag) { fShowRecordingDotM = flag; }
  int32_t GetMode() const { return nModeM; }
  int32_t GetCurrentPos() const { return nCurrentPosM; }
  int32_t GetDuration() const { return nDurationM; }
  int32_t GetReplayStart() const { return nReplayStartM; }
  int32_t GetReplaySize() const { return nReplaySizeM; }
  int32_t GetRecordingDuration() const { return nRecordingDurationM; }
  int32_t GetRecordingOffset() const { return nRecordingOffsetM; }
  const DbObjId& GetPendingRef() const { return pendingRefM; }
  DbShowing* GetCachedShowing() const { return pCachedShowingM.get(); }

  // The recording's durations and offset, when id is another recording
  // than the cached one; the fetch's failure is logged and answered.
  ZelStatus UpdateDurationAndOffsetForRecordingID(const DbObjId& id);
  void ComputeDurations(DbRecording* recording, DbShowing* showing);

  void JumpToStart();
  void JumpToEnd(int32_t start, int32_t end);
  void JumpToTick(int32_t forward, int32_t position, int32_t start, int32_t end);

 protected:
  // The session's speed (100 without a session); the policy's answer to a
  // play key; the sounds. Seams a test bar replaces.
  virtual int32_t CurrentSpeed();
  virtual int32_t PolicySpeed(int32_t key);
  virtual void PlaySound(int32_t effect);
  virtual void Bonk();
  virtual int32_t FShortDisplay();
  virtual int32_t FSkipMode();
  // What the bar reads of its session; all answer "none" without one.
  virtual int32_t FHasSession();
  virtual int32_t FSessionHasInput();
  virtual int32_t SessionType();
  // 0 live, 1 a recording in progress, 2 a finished recording.
  virtual int32_t WatchMode();
  virtual ZelStatus ReadPlayInfo(TvOutputPosition* out);
  virtual int32_t FNearLive(int32_t ms);
  virtual int32_t FPlayingActiveRecording();
  virtual DbObjId PlayingRecording();
  // The clock time of the picture shown (0 without one) and now, in GMT.
  virtual UiTime PictureTime();
  virtual UiTime Now();
  // What the bar does to its session.
  virtual void SetSpeed(int32_t speed);
  virtual void SessionJumpToStart();
  virtual void SessionJumpToLive();
  virtual void SessionSeekTo(int64_t ns);
  virtual void SessionSkipBy(int64_t ns);
  virtual void PostKeyUsage(int32_t key, int32_t speed);
  // Each refresh gives the other threads a moment.
  virtual void Yield();

 private:
  void Hide();
  void SetHideCountdown(int32_t key, int32_t newSpeed, int32_t oldSpeed);
  int32_t OnPlayDirection(int32_t forward, int32_t oldSpeed);
  void OnCatchup();
  void DrawLiveTimes();
  void DrawRecordingTimes();
  void FormatSeconds(ref<ZelString>* out, int32_t seconds);
  void SetLabel(TextControl* label, ZelString* text);

  int32_t nModeM;
  int32_t nCurrentPosM;
  int32_t nDurationM;
  int32_t nReplayStartM;
  int32_t nReplaySizeM;
  int32_t nPlayStatusM;
  int32_t fShowRecordingDotM;
  int32_t fTrickPlayEnabledM;
  ref<TextControl> pBeginM;
  ref<TextControl> pMiddleM;
  ref<TextControl> pEndM;
  ref<TextControl> pNotAvailableM;
  ref<DbShowing> pCachedShowingM;
  ref<DbRecording> pCachedRecordingM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  ref<TrickPlayPolicy> pPolicyM;
  int32_t nRedrawCountdownM;
  int32_t nHideCountdownM;
  int32_t nHeartbeatCountM;
  int32_t nRecordingDurationM;
  int32_t nRecordingOffsetM;
  int32_t nClipDurationM;
  DbObjId cachedRefM;
  int32_t fPausedByKeyM;
  int32_t nDemoFlagM;
  int32_t nRestrictedM;
  DbObjId pendingRefM;
  ref<ZelString> pCursorTextM;
};
