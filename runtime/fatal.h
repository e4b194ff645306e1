#pragma once
// The fatal-error path: a dying thread reports itself with its registers and
// back trace, then the box reboots. A crashed process is never restarted
// alone. "ZEL_DEBUGGER" stops the process for a debugger instead.
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>
#include <string>
#include <vector>

// `signal` is the real signal, -2 for an assertion failure, -1 for a thread
// sent here before it runs, 0 for callers that stop the process. `context`
// is the kernel's saved register context of the fault, or null.
// Returns for SIGUSR2 (the back trace is logged and the process goes on)
// and once a debugger arrangement has taken the process over; otherwise it
// reboots the box. ZelThread::InstallSignals gives it every fault signal
// and SIGUSR2 of a thread process, not blocked while handled.
// Everything it writes before the reboot or the debugger is async-signal-
// safe; the reboot's wait and work run in a fresh image of the program.
void ZelFatalSignalHandler(int32_t signal, const ucontext_t* context);

// Gathers, outside signal context, what the handler needs: the syslog
// addresses under "KELU_ROOT", the clock and time zone, "ZEL_DEBUGGER".
// Installing a thread's signals calls it; call it again after changing them.
void ZelFatalPrepare();

// Logs and prints the saved registers: "RIP %#08lx rsp %#08lx rbp %#08lx",
// then the sixteen general registers, four "%s 0x%08lx  " groups a line.
// Async-signal-safe; the log needs ZelFatalPrepare first.
void ZelDumpRegisters(const ucontext_t* context);

// Starts the debugger arrangement named by "ZEL_DEBUGGER" and waits in
// _fWaitForDebugger until a debugger clears it. `realSignal` is 1 for a
// real signal, 0 otherwise.
void ZelAttachDebugger(int32_t realSignal);
// Set by ZelAttachDebugger; a second fault then stops at _BreakPoint.
int32_t ZelDebuggerAttached();

// 1 while the process waits for a debugger; the debugger's script clears it.
extern "C" volatile int32_t _fWaitForDebugger;
// Empty: the debugger's script breaks on the form without arguments.
void _BreakPoint();
int32_t _BreakPoint(int32_t value);

// What ZelAttachDebugger starts, worked out without running anything.
struct ZelDebuggerSetup {
  std::string mode;        // the value of "ZEL_DEBUGGER"
  pid_t pid = 0;           // the faulting process
  std::string script;      // path of the debugger's command file
  std::string target;      // "DEBUG_TARGET", else "/proc/<pid>/exe"
  std::string threadName;  // "NULL Thread" without a thread
  std::string hostName;    // "HOSTNAME" (remote modes)
  std::string workDir;     // working directory (for a relative target)
};
struct ZelDebuggerLaunch {
  std::string message;            // written to standard error first
  std::vector<std::string> argv;  // argv[0] without "/" is looked up on "PATH"
  bool execDirectly = false;      // the launcher becomes the debugger
};
// For a mode beginning "remote": the debug host is the text after its first
// 7 characters, the port (pid mod 8000) + 1000.
int32_t ZelDebuggerPort(pid_t pid);
ZelDebuggerLaunch ZelDebuggerCommand(const ZelDebuggerSetup& setup);
// The debugger's command file.
std::string ZelDebuggerScript(const ZelDebuggerSetup& setup);
// The mount of the debug host's "/tmp" for the remote modes.
std::vector<std::string> ZelDebuggerMountCommand(const std::string& debugHost,
                                                 const std::string& mountDir);
