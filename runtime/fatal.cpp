#include "runtime/fatal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/backtrace.h"
#include "runtime/reboot.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Set while the handler reports, so a fault inside the report skips it.
volatile sig_atomic_t fInHandlerG = 0;

// Seam for the thread layer: the current thread's name, null without one.
const char* CurrentThreadName() { return nullptr; }

// Seam for the "ZEL_DEBUGGER" arrangement (debugger launch, wait for the
// debugger): true when it took the process over and the handler returns.
// Until it exists the box reboots as without a debugger.
bool DebuggerTakesOver(int32_t /*signal*/) { return false; }

void SleepSeconds(time_t seconds) {
  timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The frame chain from the handler's own frame, into one line.
void LogBacktrace(const char* ident, int32_t signal) {
  enum { kMaxFrames = 64 };
  uintptr_t addresses[kMaxFrames];
  ZelBacktrace(0, kMaxFrames, addresses);
  char text[512];
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < kMaxFrames && addresses[i]; i++) {
    char one[24];
    int n = snprintf(one, sizeof one, "%lx ", static_cast<unsigned long>(addresses[i]));
    dprintf(2, "%s", one);
    if (used + n < sizeof text) {
      memcpy(text + used, one, n + 1);
      used += n;
    }
    if (used > 500) {
      dprintf(2, "bt overflow.\n");
      break;
    }
  }
  ZelLog(0, prialert, ident, "%sZel Thread Backtrace: %s", signal == SIGUSR2 ? "SIGUSR2 " : "", text);
}

}  // namespace

void ZelDumpRegisters(const ucontext_t* context) {
  const greg_t* r = context->uc_mcontext.gregs;
  const char* ident = CurrentThreadName() ? CurrentThreadName() : "NULL Thread";
  unsigned long rip = r[REG_RIP], rsp = r[REG_RSP], rbp = r[REG_RBP];
  ZelLog(0, prialert, ident, "RIP %#08lx rsp %#08lx rbp %#08lx", rip, rsp, rbp);
  dprintf(2, "RIP %#08lx rsp %#08lx rbp %#08lx\n", rip, rsp, rbp);
  static const struct {
    const char* name;
    int reg;
  } kRegsG[16] = {
      {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX},
      {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},
      {"R08", REG_R8},  {"R09", REG_R9},  {"R10", REG_R10}, {"R11", REG_R11},
      {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
  };
  for (int line = 0; line < 4; line++) {
    char text[128];
    size_t used = 0;
    for (int i = line * 4; i < line * 4 + 4; i++)
      used += snprintf(text + used, sizeof text - used, "%s 0x%08lx  ", kRegsG[i].name,
                       static_cast<unsigned long>(r[kRegsG[i].reg]));
    ZelLog(0, prialert, ident, "%s", text);
    dprintf(2, "%s\n", text);
  }
}

void ZelFatalSignalHandler(int32_t signal, const ucontext_t* context) {
  const char* name = CurrentThreadName() ? CurrentThreadName() : "NULL Thread";
  if (fInHandlerG) {
    ZelLog(0, prialert, name, "Zel recursive _stray_ call, signal %d", signal);
  } else {
    fInHandlerG = 1;
    int32_t pid = ZelThread::CurrentPid();
    if (signal != SIGUSR2) {
      ZelLog(0, prialert, name, "Zel Fatal Error: Thread %s <%d> died due to signal %d", name, pid, signal);
      dprintf(2, "Zel Fatal Error: Thread %s <%d> died due to signal %d\n", name, pid, signal);
      if (context) ZelDumpRegisters(context);
    }
    LogBacktrace(name, signal);
    if (signal == SIGUSR2) {
      fInHandlerG = 0;
      return;
    }
  }
  if (getenv("ZEL_DEBUGGER") && DebuggerTakesOver(signal)) {
    if (signal == 0) abort();
    return;
  }
  ZelLog(0, prialert, name, "Zel Fatal Error: Thread died due to signal %d", signal);
  ZelLog(0, prialert, name, "Invoking rule 834: rebooting system");
  SleepSeconds(5);
  sync();
  ZelReboot(1);
}
