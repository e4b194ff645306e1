// The speed picture of a scaled video window.
#include "ui/watch/watchvideowidget.h"

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "video/trickplay.h"
#include "video/videoproxy.h"

namespace {

// In the guide, wrapping.
constexpr uint32_t kChannelFlags = kDbChanInGuide | kDbChanWrap;

// One row per play speed. image is used while the input is not recording, and recording while it
// is.
struct SpeedImage {
  int32_t speed;
  RmId image, recording;
};
// Speeds match exactly, with no rounding to the nearest row. Negative speeds have rows of their
// own, and 50 shows the same picture either way.
constexpr SpeedImage kSpeedImages[] = {
    {0, 0xF002B, 0xF002C},     {50, 0xF002F, 0xF002F},     {100, 0xF002D, 0xF002E},
    {300, 0xF0025, 0xF0026},   {1800, 0xF0027, 0xF0028},   {6000, 0xF0029, 0xF002A},
    {-300, 0xF0031, 0xF0032},  {-1800, 0xF0033, 0xF0034}, {-6000, 0xF0035, 0xF0036},
};

}  // namespace

// Speed 300 gives 0xF0026 while recording and 0xF0025 otherwise. Speed 200 has no row and gives 0,
// which the widget treats as nothing to draw.
RmId SpeedIndicatorImage(int32_t speed, int32_t recording) {
  for (const SpeedImage& entry : kSpeedImages)
    if (entry.speed == speed) return recording ? entry.recording : entry.image;
  return 0;
}

WatchVideoWidget::WatchVideoWidget(TvVideoWatchProxy* session, VxOsdRegion* region, UserSource* source)
    : ZelCore(kOwnerOsd),
      pVideoSessionM(session),
      pRegionM(region),
      rectM(kFullScreenVideoRect),
      fShowIndicatorM(1),
      nIndicatorM(0),
      fNeedsDrawM(1) {
  // The policy gets the same session as the widget, so a speed it sets is the one CurrentSpeed
  // reads back.
  pPolicyM = new (Pool()) TrickPlayPolicy(source);
  pPolicyM->SetVideoSession(session);
}

WatchVideoWidget::~WatchVideoWidget() {
  // The policy lets go of the session before the widget drops its own references.
  if (pPolicyM) pPolicyM->SetVideoSession(nullptr);
  pPolicyM = nullptr;
  pVideoSessionM = nullptr;
  pRegionM = nullptr;
}

UserSource* WatchVideoWidget::GetKeyRepeatSource() const { return pPolicyM ? pPolicyM->pKeySourceM : nullptr; }

// The order matters: the channel keys and CLEAR run after the speed step, so their Erase zeroes
// the indicator and the draw step below then has nothing to paint.
void WatchVideoWidget::HandleKey(int32_t key) {
  UpdateSpeed(key);
  ChannelKeys(key);
  if (key == TVKEY_CLEAR) Erase();
  if (fNeedsDrawM && fShowIndicatorM) DrawIndicator();
  Flush();
}

void WatchVideoWidget::UpdateSpeed(int32_t key) {
  // Read before PolicySpeed, because handling the key may change the session's speed and the
  // comparison needs the value from before.
  int32_t old = CurrentSpeed();
  int32_t speed = PolicySpeed(key);
  // A key that leaves the speed alone ends with indicator 0 and no draw request, so a picture
  // already on the screen stays there. Going from 100 to 300 sets the picture and requests a draw.
  nIndicatorM = 0;
  if (speed == old) return;
  nIndicatorM = SpeedIndicatorImage(speed, FRecording());
  if (nIndicatorM) fNeedsDrawM = 1;
}

void WatchVideoWidget::ChannelKeys(int32_t key) {
  if (key != TVKEY_SURFUP && key != TVKEY_SURFDOWN) return;
  // With no tuned channel or no neighbour this is null; the picture is still erased, but no change
  // is requested.
  ref<DbChannelListItem> next = NeighbourChannel(key == TVKEY_SURFUP);
  Erase();
  if (next) RequestChannel(next.get());
}

void WatchVideoWidget::SetShowIndicator(int32_t flag) {
  fShowIndicatorM = flag;
  if (flag) DrawIndicator();
  else Erase();
}

// Only stored: the next Erase or DrawIndicator uses the new rectangle.
void WatchVideoWidget::SetRect(const TvVideoRect& rect) { rectM = rect; }

void WatchVideoWidget::Erase() {
  nIndicatorM = 0;
  if (pRegionM && pRegionM->GetOsdRegion())
    pRegionM->GetOsdRegion()->FillRect(Rect{rectM.left, rectM.top, rectM.right, rectM.bottom}, 0);
  Flush();
}

void WatchVideoWidget::DrawIndicator() {
  // Cleared before the checks, so a request with no picture, region or image is dropped and not
  // tried again at the next key.
  fNeedsDrawM = 0;
  if (!nIndicatorM || !pRegionM) return;
  ref<ImageCacheItem> image = RmGetImage(nIndicatorM);
  if (!image) return;
  // The inset is a fiftieth of the window in whole pixels: a window from 100 to 600 across puts
  // the picture at x = 110.
  int32_t x = rectM.left + (rectM.right - rectM.left) / 50;
  int32_t bottom = rectM.bottom - (rectM.bottom - rectM.top) / 50;
  // The image's own height puts its bottom edge at the inset.
  Rect size = pRegionM->DrawImage(0, 0, image.get(), false, true, false);
  // For a window from 50 to 450 down, bottom is 442, so a picture 40 high is drawn at y = 402.
  pRegionM->DrawImage(x, bottom - (size.bottom - size.top), image.get(), false, false, false);
}

void WatchVideoWidget::Flush() {
  if (pRegionM && pRegionM->GetScreen()) pRegionM->GetScreen()->Update();
}

// Without a session the speed counts as 100, the value UpdateSpeed then compares with.
int32_t WatchVideoWidget::CurrentSpeed() { return pVideoSessionM ? pVideoSessionM->GetPlaySpeed() : 100; }

int32_t WatchVideoWidget::PolicySpeed(int32_t key) {
  return pPolicyM->HandleTrickPlayKey(static_cast<TvKeyCode>(key));
}

int32_t WatchVideoWidget::FRecording() { return pVideoSessionM ? pVideoSessionM->FIsRecording() : 0; }

ref<DbChannelListItem> WatchVideoWidget::NeighbourChannel(int32_t up) {
  ref<DbChannelListItem> tuned = pVideoSessionM ? pVideoSessionM->GetTunedChannel() : nullptr;
  ref<DbChannelListItem> next;
  if (!tuned) return next;
  if (up) GetNextChannel(&next, Pool(), tuned.get(), kChannelFlags);
  else GetPrevChannel(&next, Pool(), tuned.get(), kChannelFlags);
  return next;
}

void WatchVideoWidget::RequestChannel(DbChannelListItem* channel) {
  if (pVideoSessionM) pVideoSessionM->RequestChannelChange(channel);
}
