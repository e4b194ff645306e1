// The sorter base and the pass-through sorter.
#include "satellite/guide/apgsorter.h"

#include "runtime/zellog.h"

// Keeps the source that sorters read from, and starts the pass-through one by moving that source
// to a start frame.
ApgSorter::ApgSorter(ApgFrameIter* source) : ZelCore(kOwnerApg), sourceM(source) {}
ApgSorter::~ApgSorter() = default;

void ApgNonSorter::DumpMetrics() { ZelLog(0, priinfo, "ApgNonSorter", "NonSorter!"); }

ZelStatus ApgNonSorter::Start() {
  sourceM->AdvanceToNextStartFrame();
  return kZelOk;
}
