#pragma once
// The scheduler's two hooks as the television program installs them until
// its user interface is built, with the inputs it has: the scheduler's own
// abort request (reason 1), the viewer's last key within 120 seconds
// (reason 2) and guided setup not yet complete (reason 3).
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

// The scheduler's abort check: *reason 0 to 3, the later test winning;
// answers 0.
ZelStatus VismoraSchedulerAbortCheck(int32_t* reason);
// Bit 0x1: logs "OtherDataChanged:PROGRAM_GUIDE" and refreshes the guide
// bounds. The interface's own lists (bits 0x8 to 0x80) are not built yet.
// Answers 0.
ZelStatus VismoraOtherDataChanged(ZelMempool* pool, uint32_t bits);
// Installs both into the process's TvScheduler; nothing without one.
void VismoraInstallSchedulerHooks();
