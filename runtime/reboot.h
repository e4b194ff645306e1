#pragma once
// Programmatic reboot of the box. On this host it never restarts the
// machine: see platform/reboot.h.
#include <cstdint>

// Flushes the file systems, logs "Programatic box reboot initiated" and
// restarts the box. `reason` is recorded in the reboot log (callers that
// give none pass 0). Does not return.
[[noreturn]] void ZelReboot(int32_t reason = 0);
