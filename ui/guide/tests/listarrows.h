#pragma once
// Where a list's arrows and more-rows marks are drawn: for the tests that
// they stay beside the rows of their list.
#include "graphics/osdregion.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/listcontrol.h"

namespace arrowtest {

// The right arrow's drop between rows 0 and 1 of the behaviour's first
// arrow control; -1 without one. Leaves that control on row 1.
inline int32_t ArrowPitch(ScrollListBehavior* behavior) {
  ArrowControl* arrow = behavior ? behavior->GetArrow(0) : nullptr;
  if (!arrow) return -1;
  arrow->SetArrowState(0, 1, 1, 1, 1, 1);
  arrow->Draw(1);
  const int32_t first = arrow->GetArrowRect(3).top;
  arrow->SetArrowState(1, 1, 1, 1, 1, 1);
  arrow->Draw(1);
  return arrow->GetArrowRect(3).top - first;
}

// Whether something is drawn in the 24-pixel square at (x, y) of the
// region that is not the background left of the list at x0.
inline bool MarkAt(OsdRegion* osd, int32_t x, int32_t y, int32_t x0) {
  for (int32_t dy = 0; dy < 24; dy++)
    for (int32_t dx = 0; dx < 24; dx++)
      if (osd->GetPixel(x + dx, y + dy) != osd->GetPixel(x0, y + dy)) return true;
  return false;
}

}  // namespace arrowtest
