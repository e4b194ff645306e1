// Controls: rectangle, region and the background rules every control shares.
#include "ui/framework/basecontrol.h"

#include "events/evtconnection.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "graphics/imagecache.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/hwcap.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"

namespace {

// Holds what controls share: a rectangle, the region they paint into and a background colour, plus
// helpers for drawing images and refusing a key. Filling and image drawing do nothing when there
// is no region, so a control can exist before it receives one.
constexpr int32_t kBonkEffect = 1;
constexpr uint16_t kUserActivityEvent = 27;
constexpr uint16_t kUserActivitySubCode = 2;

}  // namespace

BaseControl::BaseControl(const Rect& rect, VxOsdRegion* region)
    : ZelCore(kOwnerOsd), rectM(rect), nBackgroundM(0), fTransparentM(0), fSatelliteM(0) {
  ref<ZelHwCap> hw = new (Pool()) ZelHwCap();
  fSatelliteM = hw->GetDigitalTunerCount() > 0 ? 1 : 0;
  // Null is skipped here because SetDrawRegion asserts on it.
  if (region) SetDrawRegion(region);
}

BaseControl::~BaseControl() = default;

void BaseControl::DumpState(ZelDumper* dumper) { (void)dumper; }

void BaseControl::DumpNamedControl(ZelDumper* dumper, const char* name, BaseControl* control) {
  // Returning before Begin keeps an absent control from leaving an empty section.
  if (!control) return;
  dumper->Begin(name);
  control->DumpState(dumper);
  dumper->End();
}

void BaseControl::SetDrawRegion(VxOsdRegion* region) {
  ZelRtAssert(region != nullptr, "SetDrawRegion");
  regionM = region;
}

OsdRegion* BaseControl::GetOsdRegion() const { return regionM ? regionM->GetOsdRegion() : nullptr; }

void BaseControl::Invalidate() {
  if (fTransparentM) return;
  FillWithColor(nBackgroundM);
}

void BaseControl::FillWithColor(uint32_t colour) {
  if (OsdRegion* r = GetOsdRegion()) r->FillRect(rectM, colour);
}

void Bonk() {
  // Played before the pipe lookups, so the sound is requested even when the event can't be sent.
  PlaySoundEffect(kBonkEffect);
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  if (!master || !graph) return;
  EvtPipeGraph::SendTo(graph.get(), master.get(), EvtEvent::Make(kUserActivityEvent, kUserActivitySubCode));
}

Rect UiDrawImage(VxOsdRegion* region, ImageCacheItem* image, int32_t x, int32_t y, int32_t blend,
                 int32_t measureOnly) {
  // The empty rectangle lets a caller store the result and test it with IsEmpty, as ArrowControl
  // does.
  if (!region || !image) return Rect(x, y, x, y);
  // The region's last argument has the opposite sense to blend, hence the comparison with 0.
  return region->DrawImage(x, y, image, false, measureOnly != 0, blend == 0);
}

Rect UiDrawResourceImage(VxOsdRegion* region, uint32_t id, int32_t x, int32_t y, int32_t blend,
                         int32_t measureOnly) {
  if (!region || id == 0) return Rect(x, y, x, y);
  // The reference is held in a local so the image stays alive until drawing returns.
  ref<ImageCacheItem> image = RmGetImage(id);
  return UiDrawImage(region, image.get(), x, y, blend, measureOnly);
}
