#pragma once
// How far a list's arrows step from one row to the next, as they are drawn:
// for the tests that the arrows stay beside the rows of their list.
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

}  // namespace arrowtest
