#pragma once
// The recording screens' slide-in: the region moved to x = 640, the screen
// updated, then slid back to where it was. The slide itself busy-waits a
// few milliseconds a step; tests put in a mover that places the region at
// once and notes the slide.
#include <cstdint>

class VxOsdRegion;
class VxOsdScreen;

constexpr int32_t kSlideInFromX = 640;

// Nothing without the region's OSD region.
void SlideIn(VxOsdRegion* region, VxOsdScreen* screen);
// The region slid from fromX to toX by the mover in use.
void SlideRegion(VxOsdRegion* region, int32_t fromX, int32_t toX);

using SlideMover = void (*)(VxOsdRegion* region, int32_t fromX, int32_t toX);
// null: the OSD's own slide. Event-handler thread only.
void SetSlideMover(SlideMover mover);
