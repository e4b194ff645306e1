#pragma once
// The screens' slides in tests: the slide mover notes each slide and places
// the region at its end at once (a real slide busy-waits 8 ms a step).
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "graphics/osd.h"
#include "graphics/vxosdscreen.h"
#include "ui/framework/screenbase.h"
#include "ui/recordings/slidein.h"

namespace slidetest {

struct SlideNote {
  int32_t fromX, toX;
  bool operator==(const SlideNote&) const = default;
};
inline void PrintTo(const SlideNote& s, std::ostream* os) { *os << s.fromX << "->" << s.toX; }

// Oldest first.
inline std::vector<SlideNote>& Slides() {
  static std::vector<SlideNote> slides;
  return slides;
}
inline void NoteSlide(VxOsdRegion* region, int32_t fromX, int32_t toX) {
  Slides().push_back({fromX, toX});
  OsdRegion* osd = region->GetOsdRegion();
  osd->Update(osd->GetBounds(), toX, osd->GetY());
  osd->SetPosition(toX, osd->GetY());
}
inline void Record() {
  Slides().clear();
  SetSlideMover(NoteSlide);
}
inline void Stop() { SetSlideMover(nullptr); }

// One slide-in to where the screen's region sits now.
inline std::vector<SlideNote> SlidInto(BaseContext* screen) {
  OsdRegion* osd = screen && screen->GetMainRegion() ? screen->GetMainRegion()->GetOsdRegion() : nullptr;
  if (!osd) return {{kSlideInFromX, -1}};
  return {{kSlideInFromX, osd->GetX()}};
}

}  // namespace slidetest
