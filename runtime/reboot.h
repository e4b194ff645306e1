#pragma once
// Programmatic reboot of the box. On this host it never restarts the
// machine: see platform/reboot.h.
#include <cstdint>

// Flushes the file systems, logs "Programatic box reboot initiated" and
// restarts the box. `reason` is recorded in the reboot log (callers that
// give none pass 0). Does not return.
[[noreturn]] void ZelReboot(int32_t reason = 0);

// The wait of a fatal, panic or reboot path: `seconds`, or fewer when the
// setting "ZEL_FATAL_WAIT" holds a smaller count of seconds (tests set 0).
// Not for signal context (it reads the environment).
void ZelFatalWait(int32_t seconds);
