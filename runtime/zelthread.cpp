#include "runtime/zelthread.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/processid.h"
#include "runtime/fatal.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelprogram.h"
#include "runtime/zelsema.h"

namespace {

// Process globals: a forked thread gets its own copy.
ZelThread* pCurrentThreadG = nullptr;
ZelMempool* pCurrentPoolG = nullptr;
int32_t nGroupIdG = 0;
int32_t nRtClassG = 0;

// A forked thread's process: under LeakSanitizer it inherits the parent's
// thread list, and its exit-time check can then wait on an allocator lock
// that a thread of the parent held at the fork. The parent checks instead.
bool fForkedThreadG = false;

// A forked thread's own object, and whether its process destroyed it.
ZelThread* pOwnThreadG = nullptr;
bool fOwnThreadGoneG = false;

// What the child of a fork needs, recorded by the parent just before it.
struct LaunchRecord {
  ZelThreadEntry entry;
  int32_t argument;
  ZelMempool* pool;
  ZelThread* thread;
  char name[ZelThread::kNameBytes];
} launchG;

ZelThreadGroup::RegistryMaker pRegistryMakerG = nullptr;

void FatalTrampoline(int signal, siginfo_t* /*info*/, void* context) {
  // A semaphore wait on a futex installs no handler of its own.
  if (ZelSemaStrayWake(signal)) return;
  ZelFatalSignalHandler(signal, static_cast<const ucontext_t*>(context));
}

// Wakes every process waiting on `sema` (each post while the count is
// negative). A woken destroyer of the parent frees `sema` at once.
void WakeAll(ZelSema* sema) {
  if (sema) sema->UpAll();
}

// One child of `parent` is gone; the last wakes the parent's waiters. The
// wake happens under the children lock: a destroyer that sees the count at 0
// frees the parent and its semaphore, so neither is touched after the unlock.
void DropChild(ZelThread* parent) {
  ZelSpinLock::Lock(&parent->nChildrenLockM);
  if (parent->nChildrenM > 0) {
    parent->nChildrenM = parent->nChildrenM - 1;
    if (parent->nChildrenM == 0) WakeAll(parent->pChildrenGoneM);
  }
  ZelSpinLock::Unlock(&parent->nChildrenLockM);
}

void DestroySema(ZelSema*& sema) {
  ZelSema* s = sema;
  sema = nullptr;
  delete s;
}

ZelMessageQueues* MailboxesOf(ZelThread* thread) { return thread->Pool()->GetMessageQueues(); }

// ---- real-time classes ----

int32_t aRtValuesG[5] = {0, 5, 10, 15, 20};
bool fRtParsedG = false;

void ParseRtPri() {
  fRtParsedG = true;
  const char* text = getenv("ZEL_RTPRI");
  if (!text) return;
  static const char* const kNames[5] = {"standard", "viewer", "pipeline", "groupmaster", "switcher"};
  const char* p = text;
  while (*p) {
    const char* end = p;
    while (*end && *end != ':' && *end != '\n') end++;
    const char* eq = static_cast<const char*>(memchr(p, '=', end - p));
    // A bare "none" (how tests and CI switch real-time classes off) means none=0.
    if (!eq && end - p == 4 && memcmp(p, "none", 4) == 0) {
      for (int32_t& v : aRtValuesG) v = 0;
      return;
    }
    if (!eq) return;
    char* numEnd = nullptr;
    long value = strtol(eq + 1, &numEnd, 10);
    if (numEnd == eq + 1 || numEnd > end) return;
    size_t nameLen = eq - p;
    if (nameLen == 4 && memcmp(p, "none", 4) == 0) {
      for (int32_t& v : aRtValuesG) v = 0;
    } else {
      int i = 0;
      for (; i < 5; i++)
        if (strlen(kNames[i]) == nameLen && memcmp(p, kNames[i], nameLen) == 0) break;
      if (i == 5) return;
      aRtValuesG[i] = static_cast<int32_t>(value);
    }
    if (!*end) return;
    p = end + 1;
  }
}

// Whether classes a and b come to the same scheduling: the same value and
// policy; a negative value (a nice step, which adds up) never does.
bool SameRtSetting(int32_t a, int32_t b) {
  if (!fRtParsedG) ParseRtPri();
  if (a < 0 || a > 4 || b < 0 || b > 4 || aRtValuesG[a] != aRtValuesG[b] || aRtValuesG[a] < 0) return false;
  return aRtValuesG[a] == 0 || (a == kRtViewer) == (b == kRtViewer);
}

void ApplyRtClass(pid_t pid, int32_t rtClass) {
  if (!fRtParsedG) ParseRtPri();
  if (rtClass < 0 || rtClass > 4) return;
  int32_t value = aRtValuesG[rtClass];
  if (value > 0) {
    sched_param param{};
    param.sched_priority = value;
    int policy = rtClass == kRtViewer ? SCHED_RR : SCHED_FIFO;
    if (sched_setscheduler(pid, policy, &param) != 0) {
      const char* ident = ZelThread::CurrentName() ? ZelThread::CurrentName() : "NULL Thread";
      ZelLog(0, pricrit, ident, "unable to invoke real-time scheduling, error = %d", errno);
    }
    return;
  }
  if (sched_getscheduler(pid) != SCHED_OTHER) {
    sched_param param{};
    param.sched_priority = 0;
    sched_setscheduler(pid, SCHED_OTHER, &param);
  }
  if (value < 0) {
    errno = 0;
    if (pid == 0) {
      if (nice(-value) == -1 && errno) {
      }
    } else {
      // nice() only acts on the caller; another thread's process is changed
      // by its id, or the caller would be slowed in its place.
      int now = getpriority(PRIO_PROCESS, pid);
      if (now != -1 || errno == 0) setpriority(PRIO_PROCESS, pid, now - value);
    }
  }
}

// ---- process title ----

int nSavedArgcG = 0;
char** ppSavedArgvG = nullptr;
char* pEnvStartG = nullptr;  // first environment string at save time
char* pTitleAreaG = nullptr;
size_t nTitleAreaG = 0;

bool NameListed(const char* list, const char* name) {
  size_t len = strlen(name);
  const char* p = list;
  while (true) {
    const char* end = strchr(p, ':');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n == len && memcmp(p, name, n) == 0) return true;
    if (!end) return false;
    p = end + 1;
  }
}

[[noreturn]] void RunChild() {
  fForkedThreadG = true;
  ZelThread* thread = launchG.thread;
  ZelThread::SetCurrent(thread);
  ZelThread::SetCurrentPool(launchG.pool);
  ZelThread::InstallSignals();
  thread->nOwnPidM = KeluSelfPid();
  thread->nPidM = thread->nOwnPidM;
  if (ZelSema* gate = thread->pStartGateM) {
    gate->Down();
    thread->pStartGateM = nullptr;
    delete gate;
  }
  ZelSetProcessTitle(launchG.name);
  if (const char* list = getenv("ZEL_DEBUG_THREADS"))
    if (NameListed(list, launchG.name)) ZelFatalSignalHandler(-1, nullptr);
  ZelSetRealtimePriority(kRtStandard);

  ZelThread::SetCurrent(thread);
  pOwnThreadG = thread;
  ZelThreadGroup* group = thread->pGroupM;
  if (group) group->RunStartHooks();
  ZelStatus result = launchG.entry(launchG.argument);
  // The entry may have dropped the object's last reference itself (a sink's
  // thread holds its sink, and the sink its thread): it is freed, nobody can
  // join it, and the process only ends.
  if (fOwnThreadGoneG) exit(result);
  if (group) group->RunExitHooks();
  ZelSpinLock::Lock(&thread->nStateLockM);
  thread->nFlagsM = (thread->nFlagsM & ~ZelThread::kFlagStarted) | ZelThread::kFlagExited;
  if (thread->pExitSemaM) thread->pExitSemaM->Up();
  ZelSpinLock::Unlock(&thread->nStateLockM);
  ZelThread::SetCurrent(nullptr);
  exit(result);
}

ZelStatus LaunchThread(ZelThread* thread, const char* name) {
  strncpy(launchG.name, name, sizeof launchG.name - 1);
  launchG.name[sizeof launchG.name - 1] = '\0';
  fflush(nullptr);
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  pid_t pid = fork();
  if (pid == -1) {
    perror("fork");
    return errZelForkFailed;
  }
  if (pid == 0) RunChild();
  thread->nPidM = static_cast<int32_t>(pid);
  return 0;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELU_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELU_LEAK_CHECKED 1
#endif
#ifdef KELU_LEAK_CHECKED
// LeakSanitizer asks this before its exit-time check.
extern "C" int __lsan_is_turned_off() { return fForkedThreadG ? 1 : 0; }
#endif

// ---------------------------------------------------------------------------
// Saved arguments and the process title.

void ZelSaveArgs(int argc, char** argv) {
  nSavedArgcG = argc;
  ppSavedArgvG = argv;
  pEnvStartG = environ && environ[0] ? environ[0] : nullptr;
  pTitleAreaG = nullptr;
  nTitleAreaG = 0;
}
int ZelSavedArgc() { return nSavedArgcG; }
char** ZelSavedArgv() { return ppSavedArgvG; }

void ZelSetProcessTitle(const char* name) {
  char comm[16];
  strncpy(comm, name, sizeof comm - 1);
  comm[sizeof comm - 1] = '\0';
  prctl(PR_SET_NAME, comm, 0, 0, 0);
  if (!pTitleAreaG) {
    if (!ppSavedArgvG || nSavedArgcG < 1 || !ppSavedArgvG[0] || !pEnvStartG) return;
    char* start = ppSavedArgvG[0];
    if (!(start < pEnvStartG)) return;
    size_t area = static_cast<size_t>(pEnvStartG - start);
    for (int i = 0; i < nSavedArgcG; i++)
      if (ppSavedArgvG[i]) ppSavedArgvG[i] = strdup(ppSavedArgvG[i]);
    pTitleAreaG = start;
    nTitleAreaG = area;
  }
  if (nTitleAreaG == 0) return;
  size_t n = strlen(name);
  if (n > nTitleAreaG - 1) n = nTitleAreaG - 1;
  memcpy(pTitleAreaG, name, n);
  memset(pTitleAreaG + n, 0, nTitleAreaG - n);
}

// ---------------------------------------------------------------------------
// ZelThread.

ZelThread::ZelThread(ZelThreadEntry entry, const char* name)
    : ZelCore(kOwnerZel),
      pGroupM(nullptr),
      pTransactionM(nullptr),
      pDatabaseStateM(nullptr),
      nStateLockM(0),
      pWakeSemaM(nullptr),
      nFlagsM(0),
      nPidM(0),
      nOwnPidM(0),
      nMailboxKeyM(0),
      nExitStatusM(0),
      pEntryM(entry),
      pStartGateM(nullptr),
      pExitSemaM(nullptr),
      pBlockSemaM(nullptr),
      nChildrenM(0),
      nChildrenLockM(0),
      pChildrenGoneM(nullptr),
      pParentM(Current()),
      nRtClassM(kRtStandard),
      nUserFlagM(1),
      nAppliedRtClassM(-1) {
  memset(aNameM, 0, sizeof aNameM);
  strncpy(aNameM, name ? name : "", kNameBytes - 1);
  pWakeSemaM = new (Pool()) ZelSema(0);
  pChildrenGoneM = new (Pool()) ZelSema(0);
}

ZelThread::~ZelThread() {
  ZelRtAssert(pTransactionM == nullptr, "ZelThread");
  // Only a started thread was counted among its parent's children; a thread
  // never started (or whose start failed and was undone) must not take a
  // sibling's place in the count.
  if (pParentM && (nFlagsM & (kFlagStarted | kFlagExited))) DropChild(pParentM);
  ZelRtAssert(!(nPidM > 0 && getppid() == nPidM), "ZelThread");
  ZelSpinLock::Lock(&nChildrenLockM);
  while (nChildrenM > 0) {
    pChildrenGoneM->WaitUnlocking(&nChildrenLockM, nullptr);
    ZelSpinLock::Lock(&nChildrenLockM);
  }
  ZelSpinLock::Unlock(&nChildrenLockM);
  if (pParentM && nPidM > 0 && nPidM != KeluSelfPid())
    ZelWaitForProcess(nPidM, nullptr);
  if (nMailboxKeyM) ZelMessageQ::Remove(MailboxesOf(this), nMailboxKeyM);
  DestroySema(pBlockSemaM);
  if (nFlagsM == 0 && nPidM == 0) DestroySema(pStartGateM);
  DestroySema(pChildrenGoneM);
  DestroySema(pExitSemaM);
  DestroySema(pWakeSemaM);
  ZelCore::Unref(pDatabaseStateM);
  pDatabaseStateM = nullptr;
  ZelCore::Unref(pGroupM);
  pGroupM = nullptr;
  if (pCurrentThreadG == this) pCurrentThreadG = nullptr;
  if (pOwnThreadG == this) {
    pOwnThreadG = nullptr;
    fOwnThreadGoneG = true;
  }
}

void ZelThread::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ZelThread* ZelThread::CreateMainThread(ZelMempool* pool, const char* name) {
  ZelThread* thread = new (pool) ZelThread(nullptr, name);
  ZelSeed::RefSeed(thread);
  thread->pParentM = nullptr;
  SetCurrent(thread);
  SetCurrentPool(pool);
  thread->nFlagsM = kFlagStarted;
  thread->nOwnPidM = KeluSelfPid();
  thread->nPidM = thread->nOwnPidM;
  InstallSignals();
  thread->nMailboxKeyM = thread->nPidM + kMailboxKeyBase;
  ZelMessageQ::CreateWithKey(pool->GetMessageQueues(), thread->nMailboxKeyM);
  ZelThreadGroup* group = new (pool) ZelThreadGroup();
  thread->pGroupM = static_cast<ZelThreadGroup*>(ZelCore::Ref(group));
  nGroupIdG = group->GroupId();
  return thread;
}

ZelStatus ZelThread::Start(int32_t argument) {
  ZelRtAssert(!(nFlagsM & (kFlagStarted | kFlagExited)), "Start");
  pExitSemaM = new (Pool()) ZelSema(0);
  bool madeGate = false;
  if (!pStartGateM) {
    pStartGateM = new (Pool()) ZelSema(0);
    madeGate = true;
  }
  ZelThread* current = Current();
  bool counted = false;
  if (current && pParentM) {
    ZelSpinLock::Lock(&pParentM->nChildrenLockM);
    pParentM->nChildrenM = pParentM->nChildrenM + 1;
    ZelSpinLock::Unlock(&pParentM->nChildrenLockM);
    counted = true;
    ZelThreadGroup* old = pGroupM;
    pGroupM = static_cast<ZelThreadGroup*>(ZelCore::Ref(current->pGroupM));
    ZelCore::Unref(old);
  }
  launchG.entry = pEntryM;
  launchG.argument = argument;
  launchG.pool = CurrentPool() ? CurrentPool() : Pool();
  launchG.thread = this;
  if (LaunchThread(this, aNameM) != 0) {
    // The thread stays unstarted: undo what a start would have kept, so a
    // parent being destroyed does not wait for a child that never was.
    if (counted) DropChild(pParentM);
    DestroySema(pExitSemaM);
    if (madeGate) DestroySema(pStartGateM);
    return errZelForkFailed;
  }
  ZelSpinLock::Lock(&nStateLockM);
  nFlagsM = nFlagsM | kFlagStarted;
  ZelSpinLock::Unlock(&nStateLockM);
  nMailboxKeyM = nPidM + kMailboxKeyBase;
  ZelMessageQ::CreateWithKey(MailboxesOf(this), nMailboxKeyM);
  if (madeGate) pStartGateM->Up();
  return 0;
}

int32_t ZelThread::Join() {
  ZelSpinLock::Lock(&nStateLockM);
  if (!(nFlagsM & (kFlagStarted | kFlagExited))) {
    ZelSpinLock::Unlock(&nStateLockM);
    ZelRtAssert(false, "Join");
  }
  if (nFlagsM & kFlagExited) {
    ZelSema* sema = pExitSemaM;
    pExitSemaM = nullptr;
    ZelSpinLock::Unlock(&nStateLockM);
    delete sema;
    return nExitStatusM;
  }
  pExitSemaM->WaitUnlocking(&nStateLockM, nullptr);
  ZelSpinLock::Lock(&nStateLockM);
  ZelSema* sema = pExitSemaM;
  pExitSemaM = nullptr;
  ZelSpinLock::Unlock(&nStateLockM);
  delete sema;
  return nExitStatusM;
}

int32_t ZelThread::block(volatile int32_t* callerLock, const ZelTime* timeout) {
  if (!(Flags() & kFlagStarted)) {
    ZelSpinLock::Unlock(callerLock);
    return -1;
  }
  if (!pBlockSemaM) {
    ZelSema* sema = new (Pool()) ZelSema(0);
    ZelSema* expected = nullptr;
    if (!__atomic_compare_exchange_n(&pBlockSemaM, &expected, sema, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
      delete sema;
  }
  return pBlockSemaM->WaitUnlocking(callerLock, timeout);
}

void ZelThread::unblock() {
  if (!(Flags() & kFlagStarted)) return;
  ZelRtAssert(pBlockSemaM != nullptr, "unblock");
  pBlockSemaM->Up();
}

void ZelThread::SetRealtimePriority(int32_t rtClass) {
  nRtClassM = rtClass;
  // A task manager changes class as its head task changes, several times
  // a query: no system call when the scheduling stays the same.
  bool same = SameRtSetting(nAppliedRtClassM, rtClass);
  nAppliedRtClassM = rtClass;
  if (same) return;
  pid_t pid = 0;
  if (nPidM > 0 && nPidM != KeluSelfPid()) pid = nPidM;
  ApplyRtClass(pid, rtClass);
}

void ZelSetRealtimePriority(int32_t rtClass) {
  if (ZelThread* current = ZelThread::Current()) {
    current->nRtClassM = rtClass;
    current->nAppliedRtClassM = rtClass;
  }
  nRtClassG = rtClass;
  ApplyRtClass(0, rtClass);
}

int32_t ZelThread::Send(const ZelMessage* message) {
  return ZelMessageQ::Send(MailboxesOf(this), nMailboxKeyM, message);
}
int32_t ZelThread::Receive(ZelMessage* out, const ZelTime* timeout, ZelFdSet* readSet,
                           ZelFdSet* writeSet) {
  return ZelMessageQ::Receive(MailboxesOf(this), nMailboxKeyM, out, timeout, readSet, writeSet);
}
int32_t ZelThread::NextIsType(int32_t type) {
  return ZelMessageQ::NextIsType(MailboxesOf(this), nMailboxKeyM, type);
}
int32_t ZelThread::HasType(int32_t type) {
  return ZelMessageQ::HasType(MailboxesOf(this), nMailboxKeyM, type);
}
void ZelThread::Flush() { ZelMessageQ::Flush(MailboxesOf(this), nMailboxKeyM); }

namespace {
int32_t SignalPid(int32_t pid, int signal) {
  // Never a process group (0, negative) and never init.
  if (pid <= 1) return -1;
  return kill(pid, signal);
}
}  // namespace

int32_t ZelThread::SendQuit() { return SignalPid(nPidM, SIGQUIT); }
int32_t ZelThread::SendKill() { return SignalPid(nPidM, SIGKILL); }
int32_t ZelThread::SendStop() { return SignalPid(nPidM, SIGSTOP); }
int32_t ZelThread::SendContinue() { return SignalPid(nPidM, SIGCONT); }

ref<ZelThreadGroup> ZelThread::Group() const { return ref<ZelThreadGroup>(pGroupM); }

ref<ZelCore> ZelThread::DatabaseState() const { return ref<ZelCore>(pDatabaseStateM); }
void ZelThread::SetDatabaseState(ZelCore* state) {
  ZelCore::Ref(state);
  ZelCore* old = pDatabaseStateM;
  pDatabaseStateM = state;
  ZelCore::Unref(old);
}

uint32_t ZelThread::Flags() const { return __atomic_load_n(&nFlagsM, __ATOMIC_ACQUIRE); }

int32_t ZelThread::Children() const { return __atomic_load_n(&nChildrenM, __ATOMIC_ACQUIRE); }

ZelThread* ZelThread::Current() { return pCurrentThreadG; }
void ZelThread::SetCurrent(ZelThread* thread) { pCurrentThreadG = thread; }
const char* ZelThread::CurrentName() { return pCurrentThreadG ? pCurrentThreadG->aNameM : nullptr; }
ZelThreadGroup* ZelThread::CurrentGroup() { return pCurrentThreadG ? pCurrentThreadG->pGroupM : nullptr; }
ZelMempool* ZelThread::CurrentPool() { return pCurrentPoolG; }
void ZelThread::SetCurrentPool(ZelMempool* pool) { pCurrentPoolG = pool; }
int32_t ZelThread::CurrentGroupId() {
  if (ZelThreadGroup* group = CurrentGroup()) return group->nGroupIdM;
  return nGroupIdG ? nGroupIdG : KeluSelfGroup();
}
void ZelThread::SetCurrentGroupId(int32_t groupId) { nGroupIdG = groupId; }
int32_t ZelThread::CurrentPid() { return KeluSelfPid(); }
int32_t ZelThread::CurrentRtClass() { return pCurrentThreadG ? pCurrentThreadG->nRtClassM : nRtClassG; }
void ZelThread::SetCurrentRtClass(int32_t rtClass) {
  nRtClassG = rtClass;
  if (pCurrentThreadG) pCurrentThreadG->nRtClassM = rtClass;
}

void ZelThread::InstallSignals() {
  ZelFatalPrepare();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction fatal {};
  fatal.sa_sigaction = FatalTrampoline;
  fatal.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&fatal.sa_mask);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig <= 31; sig++) {
    switch (sig) {
      case SIGINT:
      case SIGTERM:
      case SIGABRT:
      case SIGPROF:
      case SIGSTOP:
      case SIGTSTP:
      case SIGCONT:
      case SIGKILL:
        break;
      // Left at its default (not ignored): an ignored SIGCHLD makes the kernel
      // reap children, and nobody could learn a program's exit status. The
      // programs started without waiting are reaped by ZelRunProgram's handler.
      case SIGCHLD:
        sigaction(sig, &dfl, nullptr);
        break;
      case SIGALRM:
      case SIGWINCH:
      case SIGIO:
      case SIGURG:
      case SIGPIPE:
        sigaction(sig, &ignore, nullptr);
        break;
      default:
        sigaction(sig, &fatal, nullptr);
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// ZelThreadHook and ZelThreadGroup.

ZelThreadHook::ZelThreadHook(int32_t value, Fn start, Fn exit)
    : ZelCore(kOwnerZel), nValueM(value), pStartM(start), pExitM(exit) {}
void ZelThreadHook::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

void ZelThreadGroup::SetPerformanceRegistryMaker(RegistryMaker maker) { pRegistryMakerG = maker; }

ZelThreadGroup::ZelThreadGroup()
    : ZelCore(kOwnerZel),
      nLockM(0),
      nStartupCompleteM(0),
      nGroupIdM(KeluSelfPid()),
      pEventSwitcherM(nullptr),
      nNextTaskSerialM(0),
      pStreamStateM(nullptr),
      pDatabaseContextM(nullptr),
      pPerfRegistryM(nullptr),
      pBusGlobalsM(nullptr),
      pResourceManagerM(nullptr),
      pUiGlobalsM(nullptr),
      pOsdDeviceM(nullptr),
      pOsdManagerM(nullptr),
      pMediaDeviceGlobalsM(nullptr),
      pMediaGlobalsM(nullptr),
      pRemoteGlobalsM(nullptr),
      pCardGlobalsM(nullptr),
      pServiceConnGlobalsM(nullptr),
      pRecorderGlobalsM(nullptr),
      pUiLibGlobalsM(nullptr),
      pFontManagerM(nullptr),
      pHwCapM(nullptr),
      ppHooksM(nullptr),
      nHooksM(0),
      nHookRoomM(0),
      nAssertionFlagM(0) {
  KeluSetProcessGroup(0, 0);
  pHwCapM = ZelCore::Ref(new (Pool()) ZelHwCap());
  if (pRegistryMakerG) pPerfRegistryM = ZelCore::Ref(pRegistryMakerG(Pool()));
}

ZelThreadGroup::~ZelThreadGroup() {
  ZelCore** slots[] = {&pEventSwitcherM, &pStreamStateM,     &pDatabaseContextM,
                       &pPerfRegistryM,  &pBusGlobalsM,      &pResourceManagerM,
                       &pUiGlobalsM,     &pOsdDeviceM,       &pOsdManagerM,
                       &pMediaDeviceGlobalsM, &pMediaGlobalsM, &pRemoteGlobalsM,
                       &pCardGlobalsM,   &pServiceConnGlobalsM, &pRecorderGlobalsM,
                       &pUiLibGlobalsM,  &pHwCapM};
  for (ZelCore** slot : slots) {
    ZelCore* old = *slot;
    *slot = nullptr;
    ZelCore::Unref(old);
  }
  for (int32_t i = 0; i < nHooksM; i++) ZelCore::Unref(ppHooksM[i]);
  if (ppHooksM) Pool()->Free(ppHooksM);
  ppHooksM = nullptr;
  nHooksM = 0;
}

void ZelThreadGroup::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ref<ZelCore> ZelThreadGroup::GetSlot(ZelCore* const* slot) {
  // Read on every database call (its context): yield before sleeping.
  ZelSpinGuard guard(&nLockM, true);
  return ref<ZelCore>(*slot);
}

void ZelThreadGroup::SetSlot(ZelCore** slot, ZelCore* value) {
  ZelCore::Ref(value);
  ZelSpinLock::Lock(&nLockM);
  ZelCore* old = *slot;
  *slot = value;
  ZelSpinLock::Unlock(&nLockM);
  ZelCore::Unref(old);
}

int32_t ZelThreadGroup::StartupComplete() {
  ZelSpinGuard guard(&nLockM);
  return nStartupCompleteM;
}
void ZelThreadGroup::SetStartupComplete(int32_t value) {
  ZelSpinGuard guard(&nLockM);
  nStartupCompleteM = value;
}
int32_t ZelThreadGroup::NextTaskSerial() {
  // Every query makes a task: yield before sleeping.
  ZelSpinGuard guard(&nLockM, true);
  return nNextTaskSerialM++;
}

#define ZEL_GROUP_SLOT(Name, field)                                               \
  ref<ZelCore> ZelThreadGroup::Name() { return GetSlot(&field); }                 \
  void ZelThreadGroup::Set##Name(ZelCore* value) { SetSlot(&field, value); }

ZEL_GROUP_SLOT(EventSwitcherConnection, pEventSwitcherM)
ZEL_GROUP_SLOT(StreamState, pStreamStateM)
ZEL_GROUP_SLOT(PerformanceRegistry, pPerfRegistryM)
ZEL_GROUP_SLOT(BusGlobals, pBusGlobalsM)
ZEL_GROUP_SLOT(ResourceManager, pResourceManagerM)
ZEL_GROUP_SLOT(UiGlobals, pUiGlobalsM)
ZEL_GROUP_SLOT(OsdDevice, pOsdDeviceM)
ZEL_GROUP_SLOT(OsdManager, pOsdManagerM)
ZEL_GROUP_SLOT(MediaDeviceGlobals, pMediaDeviceGlobalsM)
ZEL_GROUP_SLOT(MediaGlobals, pMediaGlobalsM)
ZEL_GROUP_SLOT(RemoteGlobals, pRemoteGlobalsM)
ZEL_GROUP_SLOT(CardGlobals, pCardGlobalsM)
ZEL_GROUP_SLOT(ServiceConnectionGlobals, pServiceConnGlobalsM)
ZEL_GROUP_SLOT(RecorderGlobals, pRecorderGlobalsM)
ZEL_GROUP_SLOT(UiLibGlobals, pUiLibGlobalsM)
ZEL_GROUP_SLOT(HardwareCapabilities, pHwCapM)
#undef ZEL_GROUP_SLOT

ref<ZelCore> ZelThreadGroup::DatabaseContext() { return GetSlot(&pDatabaseContextM); }
int32_t ZelThreadGroup::SetDatabaseContext(ZelCore* value) {
  ZelSpinGuard guard(&nLockM);
  if (pDatabaseContextM) return 0;
  pDatabaseContextM = ZelCore::Ref(value);
  return 1;
}

void* ZelThreadGroup::FontManager() {
  // Read by every text drawn: yield before sleeping.
  ZelSpinGuard guard(&nLockM, true);
  return pFontManagerM;
}
void ZelThreadGroup::SetFontManager(void* value) {
  ZelSpinGuard guard(&nLockM);
  pFontManagerM = value;
}

void ZelThreadGroup::AddHook(int32_t value, ZelThreadHook::Fn start, ZelThreadHook::Fn exit) {
  ZelMempool* pool = ZelThread::CurrentPool() ? ZelThread::CurrentPool() : Pool();
  auto* hook = static_cast<ZelThreadHook*>(ZelCore::Ref(new (pool) ZelThreadHook(value, start, exit)));
  ZelSpinLock::Lock(&nLockM);
  if (nHooksM == nHookRoomM) {
    int32_t room = nHookRoomM ? nHookRoomM * 2 : 4;
    ZelSpinLock::Unlock(&nLockM);
    auto* grown = static_cast<ZelThreadHook**>(Pool()->Alloc(room * sizeof(ZelThreadHook*), kOwnerZel));
    ZelSpinLock::Lock(&nLockM);
    if (nHooksM == nHookRoomM) {
      if (nHooksM) memcpy(grown, ppHooksM, nHooksM * sizeof(ZelThreadHook*));
      ZelThreadHook** old = ppHooksM;
      ppHooksM = grown;
      nHookRoomM = room;
      grown = old;
    }
    if (grown) {
      ZelSpinLock::Unlock(&nLockM);
      Pool()->Free(grown);
      ZelSpinLock::Lock(&nLockM);
    }
  }
  ppHooksM[nHooksM++] = hook;
  ZelSpinLock::Unlock(&nLockM);
}

int32_t ZelThreadGroup::HookCount() {
  ZelSpinGuard guard(&nLockM);
  return nHooksM;
}

void ZelThreadGroup::RunStartHooks() {
  for (int32_t i = 0;; i++) {
    ZelSpinLock::Lock(&nLockM);
    ZelThreadHook* hook = i < nHooksM ? ppHooksM[i] : nullptr;
    bool more = i < nHooksM;
    ZelSpinLock::Unlock(&nLockM);
    if (!more) return;
    if (hook && hook->pStartM) hook->pStartM();
  }
}

void ZelThreadGroup::RunExitHooks() {
  ZelSpinLock::Lock(&nLockM);
  int32_t i = nHooksM;
  ZelSpinLock::Unlock(&nLockM);
  while (--i >= 0) {
    ZelSpinLock::Lock(&nLockM);
    ZelThreadHook* hook = ppHooksM[i];
    ZelSpinLock::Unlock(&nLockM);
    if (hook && hook->pExitM) hook->pExitM();
  }
}

int32_t ZelThreadGroup::AssertionFlag() {
  ZelSpinGuard guard(&nLockM);
  return nAssertionFlagM;
}
void ZelThreadGroup::SetAssertionFlag() {
  ZelSpinGuard guard(&nLockM);
  nAssertionFlagM = 1;
}
