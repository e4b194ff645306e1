#pragma once
// fsfix: the repair tool. It mounts the volume itself (nothing else may use
// it), walks every node slot with both its copies, mends or deletes what is
// damaged, rebuilds the zones' buddy maps from the runs the nodes really
// use, marks the volume's state and prints a report of the volume's use.
#include <cstdint>

#include "runtime/zelstatus.h"

class FsToolSink;

// Message levels of the tool's sink.
enum : int {
  kFsFixError = 0,  // counted ("warnings" in the summary)
  kFsFixFatal = 1,  // counted; ten of them end the run
  kFsFixInfo = 2,
  kFsFixHeading = 3,
};

struct FsFixOptions {
  bool salvage = false;    // keep runs the buddy map calls free
  bool uncollide = false;  // a pass that clears superfluous collision bits
  bool rehash = false;     // a pass that moves nodes nearer their home slot
  // "Scanned" every 10 x N slots; -1: no progress lines, 0: only the
  // started and finished lines.
  int32_t progress = -1;
};

// The checks, the rebuild of the buddy maps, the volume mark and the report.
// REQUIRES: this process mounted the volume at a repair level (it created
// the heap) and nothing else uses it. Errors found are printed to `sink`
// and counted there; the result is the status of a step that could not be
// done at all (no window memory, the log or header could not be written).
ZelStatus FsFix(const FsFixOptions& options, FsToolSink* sink);

// The personality: options, the stop request, the mount, FsFix.
int fsfix_main(int argc, char** argv);
