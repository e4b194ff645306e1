#pragma once
// The demonstration video screen (context 99): plays the demonstration
// recording the demonstration menu left in the UI globals, full screen,
// with the trick-play bar at restricted speeds; returns to the menu at the
// end of the recording, on a play failure, on LEFT and on the main-menu key.
//
// Event thread only.
#include <cstdint>

#include "ui/framework/uitime.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchvideobase.h"

class DbRecording;

class DemoVideoPlayContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionPlayRecording = 3;
  static constexpr RmId kResumeTimeoutResource = 0x230023;
  static constexpr int32_t kDemoMenuContext = 98;
  static constexpr int32_t kSessionPlaying = 18;
  static constexpr int32_t kSessionFailed = 19;

  explicit DemoVideoPlayContext(const ContextRow* row);
  ~DemoVideoPlayContext() override;

  // The base's region and widgets, key sounds off, the bar at restricted
  // speeds; the base's failure is returned unchanged.
  ZelStatus Initialize() override;
  int32_t FAllowLiveTvTimeout() override { return 0; }
  int32_t FAllowScreensaver() override { return 0; }
  // A new session plays the globals' demonstration recording from its start.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnLeftRight(int32_t right) override;
  void OnMainMenuKey() override { LeaveDemoVideo(); }
  // The global keys are disabled here.
  void OnStelvixKey() override {}
  void OnNowShowingKey() override {}
  void OnLiveTvKey() override {}
  void OnGuideKey() override {}
  void OnPause() override;
  void OnSlow() override;
  void OnDisplay() override {}
  // The widgets hear every code; 2 (the end) returns to the menu.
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
  ReplayControl* GetReplayControl() const { return pReplayCtrlM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual void CreateSession();
  virtual void PlayRecording(DbRecording* recording);
  virtual int32_t QueryPlaySpeed();
  virtual int32_t SessionId();
  virtual void GiveBarKey(int32_t key);

  void LeaveDemoVideo();
  // The bar hidden (its CLEAR), the widgets redrawn when redraw is set.
  void ClearReplayBar(int32_t redraw);

  UiTime tLastKeyM;
  uint32_t nResumeTimeoutM;
  ref<ReplayControl> pReplayCtrlM;
  int32_t fPlayingM;
};

// The registry's factory of row 99.
ZelStatus MakeDemoVideoPlayContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
