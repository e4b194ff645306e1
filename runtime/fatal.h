#pragma once
// The fatal-error path: a dying thread reports itself with its registers and
// back trace, then the box reboots. A crashed process is never restarted
// alone.
#include <ucontext.h>

#include <cstdint>

// `signal` is the real signal, -2 for an assertion failure, -1 for a thread
// sent here before it runs, 0 for callers that stop the process. `context`
// is the kernel's saved register context of the fault, or null.
// Returns for SIGUSR2 (the back trace is logged and the process goes on)
// and once a debugger arrangement has taken the process over; otherwise it
// reboots the box.
void ZelFatalSignalHandler(int32_t signal, const ucontext_t* context);

// Logs and prints the saved registers: "RIP %#08lx rsp %#08lx rbp %#08lx",
// then the sixteen general registers, four "%s 0x%08lx  " groups a line.
void ZelDumpRegisters(const ucontext_t* context);
