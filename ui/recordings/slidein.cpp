// The recording screens' slide-in through a replaceable mover.
#include "ui/recordings/slidein.h"

#include "graphics/vxosdscreen.h"

namespace {

SlideMover gMover = nullptr;

}  // namespace

void SetSlideMover(SlideMover mover) { gMover = mover; }

void SlideRegion(VxOsdRegion* region, int32_t fromX, int32_t toX) {
  if (!region || !region->GetOsdRegion()) return;
  if (gMover)
    gMover(region, fromX, toX);
  else
    region->SlideHorizontal(fromX, toX);
}

void SlideIn(VxOsdRegion* region, VxOsdScreen* screen) {
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  if (!osd) return;
  // Read before the region is moved, because x is where the slide ends. A region at 40 goes to
  // 640, is updated there, has its position put back, then slides from 640 to 40.
  const int32_t x = osd->GetX(), y = osd->GetY();
  osd->SetPosition(kSlideInFromX, y);
  if (screen) screen->Update();
  osd->SetPosition(x, y);
  SlideRegion(region, kSlideInFromX, x);
}
