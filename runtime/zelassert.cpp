#include "runtime/zelassert.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/fatal.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelproclist.h"
#include "runtime/zelthread.h"

namespace {

// Hook for the thread group's flag (set under the group's lock once the
// group exists).
volatile int32_t fAssertionFlagG = 0;

void ReportPlace(const char* expression, const char* file, int line, const char* function) {
  ZelLog(0, prialert, "ZelAssertionFailure", "%s (%s, line %d (%s))", expression, function, line, file);
  fprintf(stderr, "Zel Assertion Failure: %s\n", expression);
  fprintf(stderr, "    %s, line %d (%s)\n", function, line, file);
}

// Asks every box process started after the newest "mfsd" for its back trace.
void SignalYoungerThanMfsd() {
  ZelMempool* pool = ZelThread::CurrentPool();
  ZelMempool* scratch = nullptr;
  // Before the program has its pool the list gets a small one of its own.
  if (!pool) {
    if (ZelMempool::CreatePrivate("ZelProclist", 0x40000, nullptr, &scratch) != kZelOk) return;
    pool = scratch;
  }
  {
    ref<ZelProclist> list(new (pool) ZelProclist());
    list->Refresh();
    bool mfsd = false;
    ZelList& procs = list->List();
    for (procs.First(); procs.IsValid() && !mfsd; procs.Next())
      mfsd = ZelString::EqualsUtf8(static_cast<ZelProcInfo*>(procs.Current().get())->nameM, "mfsd");
    // Without a running "mfsd" nobody is signalled: asserting again in
    // KillAllYoungerThan would only hide the first failure.
    if (mfsd) KillAllYoungerThan(list, "mfsd", SIGUSR2);
  }
  if (scratch) scratch->~ZelMempool();
}

}  // namespace

// threads: the flag belongs to the thread group once there is one.
void ZelAssertionFlagSet() {
  fAssertionFlagG = 1;
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetAssertionFlag();
}
int32_t ZelAssertionFlag() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  return group ? group->AssertionFlag() : fAssertionFlagG;
}

void ZelAssertionFailure(const char* expression, const char* file, int line, const char* function) {
  ReportPlace(expression, file, line, function);
  ZelAssertionFlagSet();
  ZelFatalSignalHandler(-2, nullptr);
  // Only a debugger session gets here; the caller must not go on.
  abort();
}

void ZelAssertionFailureBroadcast(const char* expression, const char* file, int line,
                                  const char* function) {
  ReportPlace(expression, file, line, function);
  fprintf(stderr, "Signalling everybody to dump a backtrace!\n");
  SignalYoungerThanMfsd();
  ZelFatalSignalHandler(0, nullptr);
  abort();
}
