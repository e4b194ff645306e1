#pragma once
// The screensaver (context 50): the attract loop of the in-store
// demonstration. It plays the demonstration recording named by string
// 0x23001E full screen, lets the play keys work through the trick-play
// bar, returns the video to normal play when it was left paused or slow,
// and hands over to the demonstration menu on KELU or STELVIX.
//
// Event thread only.
#include <cstdint>

#include "ui/framework/uitime.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchvideobase.h"

class DbRecording;
class UserSource;

// The resume check of the demonstration screens: at least timeout whole
// seconds since lastKey (compared unsigned, so an unset timeout of 0
// resumes at once) and the video paused (0) or slow (50).
int32_t FResumeNormalPlay(const UiTime& now, const UiTime& lastKey, uint32_t timeout, int32_t speed);
// The remote's event source the interface library keeps (the bar's key
// repeat), or null.
UserSource* DemoScreenKeySource();

class ScreensaverContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionPlayRecording = 3;
  static constexpr RmId kTitleResource = 0x23001E;
  static constexpr RmId kResumeTimeoutResource = 0x230023;
  static constexpr int32_t kDemoMenuContext = 98;
  static constexpr int32_t kSetupWelcomeContext = 30;
  static constexpr int32_t kSessionPlaying = 18;
  static constexpr int32_t kSessionFailed = 19;

  explicit ScreensaverContext(const ContextRow* row);
  ~ScreensaverContext() override;

  // The base's full-screen region and widgets, key sounds off, the
  // trick-play bar at full speeds; the base's failure is returned.
  ZelStatus Initialize() override;
  // The idle time-outs never move the screensaver.
  int32_t FAllowLiveTvTimeout() override { return 0; }
  int32_t FAllowScreensaver() override { return 0; }
  // A new session plays the recording; Live TV when it cannot be looked up,
  // nothing when there is none.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnMainMenuKey() override { LeaveScreensaver(); }
  void OnStelvixKey() override { LeaveScreensaver(); }
  void OnPause() override;
  void OnPlay() override;
  void OnSlow() override;
  // The other keys do nothing here; the widgets still hear them.
  void OnUpDown(int32_t) override {}
  void OnLeftRight(int32_t) override {}
  void OnNowShowingKey() override {}
  void OnRecord() override {}
  void OnLiveTvKey() override {}
  void OnGuideKey() override {}
  void OnSelect() override {}
  void OnThumbs(int32_t) override {}
  void OnSurf(int32_t) override {}
  void OnNumber(int32_t) override {}
  void OnClear() override {}
  void OnEnter() override {}
  void OnPlayDirection(int32_t) override {}
  void OnReplay() override {}
  void OnCatchup() override {}
  void OnDelimiter() override {}
  void OnDisplay() override {}
  // Code 1 restarts the resume wait; code 2 (the end) plays on.
  void OnPlayEvent(int32_t code) override;
  // Nothing until the recording plays; then the idle bookkeeping, the
  // resume check and the widgets' tick.
  void OnHeartbeat() override;
  // Sub-codes 18 (playing) and 19 (failed) of this screen's session.
  void HandleVideoSessionEvent(const EvtEvent& event) override;
  void OnEvent73(const EvtEvent&) override {}
  void DumpState(ZelDumper* dumper) override;

  int32_t FPlaying() const { return fPlayingM; }
  uint32_t GetResumeTimeout() const { return nResumeTimeoutM; }
  const UiTime& GetLastKeyTime() const { return tLastKeyM; }
  ReplayControl* GetReplayControl() const { return pReplayCtrlM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual void CreateSession();
  virtual void PlayRecording(DbRecording* recording);
  virtual int32_t QueryPlaySpeed();
  virtual int32_t SessionId();
  // The demonstration recording titled string 0x23001E (null when none).
  virtual ZelStatus FindScreensaverRecording(ref<DbRecording>* out);
  virtual int32_t FDemoRecordings();
  virtual int32_t FSetupIncomplete();
  // The bar hears a key as from the remote.
  virtual void GiveBarKey(int32_t key);
  virtual UiTime Now();

  // The demonstration menu while its seven recordings are there; else the
  // main menu, or the setup welcome while guided setup is not complete.
  void LeaveScreensaver();

  ref<ReplayControl> pReplayCtrlM;
  UiTime tLastKeyM;
  uint32_t nResumeTimeoutM;
  int32_t fPlayingM;
};

// The registry's factory of row 50.
ZelStatus MakeScreensaverContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
