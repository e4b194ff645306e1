#pragma once
// The video scaling test screen (context 120): live video shrinks from the
// full screen into a window in the upper right on entry and grows back on
// exit; the play keys and channel up / down act on it through a
// WatchVideoWidget.
#include <cstdint>

#include "ui/watch/watchvideobase.h"
#include "ui/watch/watchvideowidget.h"

// |((old width) - (new width)) / 12| x 33 ms, in ns (the division truncates).
int64_t VideoRectTransitionNs(const TvVideoRect& from, const TvVideoRect& to);

class VideoScalingTestContext : public WatchVideoBaseContext {
 public:
  static constexpr int32_t kSessionWatchLive = 2;
  static constexpr TvVideoRect kTestWindow{442, 23, 682, 183};

  explicit VideoScalingTestContext(const ContextRow* row);
  ~VideoScalingTestContext() override;

  ZelStatus Initialize() override;
  // The test window survives the screen change that brought it in.
  int32_t FKeepsVideo() override { return 1; }
  int32_t FWantsWidgets() override { return 0; }
  // Live viewing, then the picture shrinks into the test window.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // The picture grows back to the full screen before the next screen.
  void Exit(ContextArgs* args) override;
  // Presses and repeats go to the widget, then to the screen's keys.
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override;
  // The widget changes channels itself.
  void OnSurf(int32_t) override {}
  void OnPlayEvent(int32_t) override {}
  void HandleVideoSessionEvent(const EvtEvent&) override {}
  void OnEvent73(const EvtEvent&) override {}
  void DumpState(ZelDumper* dumper) override;

  const TvVideoRect& GetVideoRect() const { return rVideoRectM; }
  WatchVideoWidget* GetVideoWidget() const { return pVideoWidgetM.get(); }

 protected:
  // Seams a test screen replaces.
  virtual void StartLive();
  virtual ref<WatchVideoWidget> MakeVideoWidget();
  // transition null: at once.
  virtual void RequestVideoRect(const TvVideoRect& rect, const ZelTime* transition);

  void SetVideoRect(const TvVideoRect& rect);

  TvVideoRect rVideoRectM;
  ref<WatchVideoWidget> pVideoWidgetM;
};

// The registry's factory of row 120.
ZelStatus MakeVideoScalingTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
