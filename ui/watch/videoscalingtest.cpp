// The video scaling test screen.
#include "ui/watch/videoscalingtest.h"

#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/vismoraeventsource.h"
#include "video/videoproxy.h"

namespace {

constexpr int64_t kStepNs = 33 * 1000000LL;
constexpr int32_t kPixelsPerStep = 12;

}  // namespace

int64_t VideoRectTransitionNs(const TvVideoRect& from, const TvVideoRect& to) {
  // The count uses widths alone, so a pure move or a change under 12 pixels takes no time. A width
  // going from 720 to 240 gives 480 / 12 = 40 steps, 1.32 s; growing back gives -40 steps, which
  // the sign test below turns into the same time.
  int32_t steps = ((from.right - from.left) - (to.right - to.left)) / kPixelsPerStep;
  return (steps < 0 ? -steps : steps) * kStepNs;
}

VideoScalingTestContext::VideoScalingTestContext(const ContextRow* row)
    : WatchVideoBaseContext(row), rVideoRectM(kFullScreenVideoRect) {}

// The widget was built on the raw session pointer, so it is released while the base part, which
// outlives this body, still exists.
VideoScalingTestContext::~VideoScalingTestContext() { pVideoWidgetM = nullptr; }

ZelStatus VideoScalingTestContext::Initialize() {
  rVideoRectM = kFullScreenVideoRect;
  return WatchVideoBaseContext::Initialize();
}

void VideoScalingTestContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  // SetVideoRect measures its transition from this field, so it must hold the full screen before
  // the shrink is asked for.
  rVideoRectM = kFullScreenVideoRect;
  // The session has to come first: the widget is built on it, and RequestVideoRect does nothing
  // without it.
  StartLive();
  pVideoWidgetM = MakeVideoWidget();
  SetVideoRect(kTestWindow);
}

void VideoScalingTestContext::SetVideoRect(const TvVideoRect& rect) {
  // Timed from the old rectangle, so this must stay ahead of the assignment to rVideoRectM.
  ZelTime transition(VideoRectTransitionNs(rVideoRectM, rect));
  RequestVideoRect(rect, &transition);
  rVideoRectM = rect;
  // Again without a transition, so the window ends exactly there.
  RequestVideoRect(rVideoRectM, nullptr);
  if (pVideoWidgetM) pVideoWidgetM->SetRect(rect);
}

void VideoScalingTestContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (subCode != 0 && subCode != 2) return;
  if (GetDrawingScreen()) GetDrawingScreen()->Clear();
  if (pVideoWidgetM) pVideoWidgetM->HandleKey(key);
  if (GetDrawingScreen()) GetDrawingScreen()->Update();
  WatchVideoBaseContext::OnRemoteEvent(subCode, key, info);
}

void VideoScalingTestContext::Exit(ContextArgs* args) {
  if (pVideoWidgetM) pVideoWidgetM->HandleKey(TVKEY_CLEAR);
  // The request needs the session, so the picture is sent back to full size before the base's exit
  // runs.
  SetVideoRect(kFullScreenVideoRect);
  WatchVideoBaseContext::Exit(args);
}

void VideoScalingTestContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpInt("videoLeft", rVideoRectM.left);
  dumper->DumpInt("videoTop", rVideoRectM.top);
  dumper->DumpInt("videoRight", rVideoRectM.right);
  dumper->DumpInt("videoBottom", rVideoRectM.bottom);
}

void VideoScalingTestContext::StartLive() {
  pVideoSessionM = CreateWatchProxy(kSessionWatchLive, 0, pContextsM);
  if (pVideoSessionM) pVideoSessionM->PlayLive(0);
}

ref<WatchVideoWidget> VideoScalingTestContext::MakeVideoWidget() {
  return new (Pool()) WatchVideoWidget(pVideoSessionM.get(), GetMainRegion(), GetUserEventSource());
}

void VideoScalingTestContext::RequestVideoRect(const TvVideoRect& rect, const ZelTime* transition) {
  if (pVideoSessionM) pVideoSessionM->SetVideoRect(rect, transition);
}

ZelStatus MakeVideoScalingTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) VideoScalingTestContext(row);
  return 0;
}
