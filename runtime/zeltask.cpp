#include "runtime/zeltask.h"

#include <cstdint>
#include <cstdio>

#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"

namespace {

// The moment a sort compares against; one sort at a time per process.
thread_local ZelTime sortNowG;

// Set by Start around the fork of the manager's thread.
ZelTaskManager* pStartingManagerG = nullptr;

int CompareForSort(const void* a, const void* b) {
  const ZelTask* ta = static_cast<const ZelTask*>(*static_cast<ZelCore* const*>(a));
  const ZelTask* tb = static_cast<const ZelTask*>(*static_cast<ZelCore* const*>(b));
  return ZelTaskCompare(ta, tb, sortNowG);
}

bool SameSlot(const ZelTask* a, const ZelTask* b) {
  return a->DueTime() == b->DueTime() && a->nPriorityM == b->nPriorityM && a->nOrderM == b->nOrderM;
}

}  // namespace

// ---------------------------------------------------------------------------
// ZelTask.

ZelTask::ZelTask(int32_t priority, int32_t order)
    : ZelCore(kOwnerZel),
      nPriorityM(priority),
      nOrderM(order),
      timerStartM(0),
      timerIntervalM(0),
      nSerialM(0),
      nDeferredM(0),
      pNextDeferredM(nullptr) {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup())
    nSerialM = static_cast<uint32_t>(group->NextTaskSerial());
}

ZelTask::~ZelTask() {}

void ZelTask::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ZelTime ZelTask::TimerNow() {
  ZelTime now;
  now.Now();
  return now;
}

void ZelTask::SetTimer(int32_t milliseconds) {
  if (milliseconds) {
    timerStartM = TimerNow();
    timerIntervalM = ZelTime(static_cast<int64_t>(milliseconds) * 1000000);
  } else {
    timerStartM = ZelTime(0);
    timerIntervalM = ZelTime(0);
  }
}

int ZelTaskCompare(const ZelTask* a, const ZelTask* b, const ZelTime& now) {
  int32_t dueA = a->IsDue(now), dueB = b->IsDue(now);
  if (dueA != dueB) return dueA ? -1 : 1;
  ZelTime timeA = a->DueTime(), timeB = b->DueTime();
  if (timeA != timeB) return timeA < timeB ? -1 : 1;
  if (a->nPriorityM != b->nPriorityM) return a->nPriorityM > b->nPriorityM ? -1 : 1;
  if (a->nOrderM != b->nOrderM) return a->nOrderM < b->nOrderM ? -1 : 1;
  return 0;
}

// ---------------------------------------------------------------------------
// ZelTaskManager.

ZelTaskManager::ZelTaskManager(int32_t startNow)
    : ZelCore(kOwnerZel),
      nLockM(0),
      pWakeSemaM(nullptr),
      tasksM(Pool(), kOwnerZel),
      nStopM(0),
      nTurnM(-1),
      nRerunM(0),
      nStartedM(0),
      pDeferredM(nullptr),
      nBusyM(1) {
  pWakeSemaM = new (Pool()) ZelSema(0);
  const char* current = ZelThread::CurrentName();
  char name[ZelThread::kNameBytes];
  snprintf(name, sizeof name, "ZelTaskManager-%s", current ? current : "");
  pThreadM = new (Pool()) ZelThread(&ZelTaskManager::ThreadEntry, name);
  if (startNow) Start();
}

ZelTaskManager::~ZelTaskManager() {
  TakeDeferred(0);
  delete pWakeSemaM;
  pWakeSemaM = nullptr;
  pThreadM = nullptr;
  pCurrentM = nullptr;
}

void ZelTaskManager::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

void ZelTaskManager::Start() {
  ZelSpinLock::Lock(&nLockM);
  nStartedM = 1;
  ref<ZelThread> thread = pThreadM;
  ZelSpinLock::Unlock(&nLockM);
  // The entry's argument is 32 bits, too narrow for an address here; the
  // forked thread finds its manager in its copy of this process's memory.
  pStartingManagerG = this;
  ZelStatus status = thread ? thread->Start(0) : errZelForkFailed;
  pStartingManagerG = nullptr;
  ZelSpinLock::Lock(&nLockM);
  if (status != 0) {
    // No thread to join later: Stop must not wait for one.
    nStartedM = 0;
    const char* ident = ZelThread::CurrentName();
    ZelLog(0, prierr, ident ? ident : "NULL Thread", "Error in ZelTaskManager::ZelTaskManager - %s",
           ZelErrorName(status));
  }
  ApplyClass();
  ZelSpinLock::Unlock(&nLockM);
}

ZelTask* ZelTaskManager::First() const {
  return tasksM.Count() ? static_cast<ZelTask*>(tasksM.Get(0).get()) : nullptr;
}

void ZelTaskManager::ApplyClass() {
  if (!nStartedM || !pThreadM) return;
  ZelTask* first = First();
  int32_t priority = first ? first->nPriorityM : 0;
  if (priority != pThreadM->RtClass()) pThreadM->SetRealtimePriority(priority);
}

void ZelTaskManager::Resort() {
  sortNowG = ZelTask::TimerNow();
  tasksM.Sort(&CompareForSort);
  nTurnM = -1;
  ApplyClass();
}

void ZelTaskManager::WakeLocked(ZelTask* task) {
  if (pCurrentM.get() == task) nRerunM = 1;
  if (!tasksM.Contains(task)) tasksM.Append(task);
}

void ZelTaskManager::Wake(ZelTask* task) {
  // The lock's miss sleeps 5 ms, which a screen's SetActive or Stop must
  // not wait out while the manager's thread sorts or runs its loop.
  if (!ZelSpinLock::TryLock(&nLockM)) {
    if (__atomic_exchange_n(&task->nDeferredM, 1, __ATOMIC_ACQ_REL) == 0) {
      ZelCore::Ref(task);
      ZelTask* head = __atomic_load_n(&pDeferredM, __ATOMIC_ACQUIRE);
      do {
        task->pNextDeferredM = head;
      } while (!__atomic_compare_exchange_n(&pDeferredM, &head, task, true, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE));
    }
    // A plain post: the holder may be about to wait, and must not sleep
    // past this wake.
    __atomic_store_n(&nBusyM, 1, __ATOMIC_RELEASE);
    pWakeSemaM->Up();
    return;
  }
  TakeDeferred(1);
  WakeLocked(task);
  Resort();
  __atomic_store_n(&nBusyM, 1, __ATOMIC_RELEASE);
  ZelSpinLock::Unlock(&nLockM);
  // Posted after the unlock, so that the woken thread finds the lock free;
  // a thread about to wait holds the semaphore's lock from before it lets
  // go of the manager's, so the post cannot fall between.
  pWakeSemaM->UpIfWaiting();
}

int32_t ZelTaskManager::TakeDeferred(int32_t keep) {
  ZelTask* task = __atomic_exchange_n(&pDeferredM, nullptr, __ATOMIC_ACQ_REL);
  if (!task) return 0;
  while (task) {
    ZelTask* next = task->pNextDeferredM;
    task->pNextDeferredM = nullptr;
    // Cleared first: a wake from now on is handed over again.
    __atomic_store_n(&task->nDeferredM, 0, __ATOMIC_RELEASE);
    if (keep) WakeLocked(task);
    ZelCore::Unref(task);
    task = next;
  }
  return 1;
}

ZelTask* ZelTaskManager::PNextTask() {
  int32_t count = tasksM.Count();
  ZelRtAssert(count > 0, "PNextTask");
  if (nTurnM < 0) {
    nTurnM = 0;
  } else {
    nTurnM++;
    if (nTurnM >= count ||
        !SameSlot(static_cast<ZelTask*>(tasksM.Get(nTurnM).get()), First()))
      nTurnM = 0;
  }
  return static_cast<ZelTask*>(tasksM.Get(nTurnM).get());
}

ZelStatus ZelTaskManager::ThreadEntry(int32_t) {
  ZelTaskManager* manager = pStartingManagerG;
  ZelRtAssert(manager != nullptr, "ThreadEntry");
  return manager->Loop();
}

int32_t ZelTaskManager::Loop() {
  // The thread sets itself to the standard class as it starts; take the
  // class of the head task again now that it runs.
  ZelSpinLock::LockYielding(&nLockM);
  ApplyClass();
  ZelSpinLock::Unlock(&nLockM);

  while (!nStopM) {
    ZelSpinLock::LockYielding(&nLockM);
    // Checked again under the lock so a Stop between the test above and
    // the wait below cannot be missed.
    if (nStopM) {
      ZelSpinLock::Unlock(&nLockM);
      break;
    }
    if (TakeDeferred(1)) Resort();
    ZelTime now = ZelTask::TimerNow();
    ZelTask* first = First();
    if (first && first->IsDue(now)) {
      ZelRtAssert(!pCurrentM, "ThreadEntry");
      ref<ZelTask> task = PNextTask();
      pCurrentM = task;
      nRerunM = 0;
      ZelTime due = task->DueTime();
      int32_t priority = task->nPriorityM, order = task->nOrderM;
      ZelSpinLock::Unlock(&nLockM);

      bool defer = task->FDefersWakes() != 0;
      if (!defer) ZelMessageQ::WakeDeferred();
      ZelMessageQ::DeferWakes(defer);
      int32_t result = task->Run();
      ZelMessageQ::DeferWakes(false);
      constexpr int64_t kDeferredWakeNs = int64_t{ZelTask::kDeferredWakeMs} * (ZelTime::kNsPerSec / 1000);
      uint64_t since = ZelMessageQ::DeferredSince();
      if (since && ElapsedTimeSince(since).Value() >= kDeferredWakeNs) ZelMessageQ::WakeDeferred();

      ZelSpinLock::LockYielding(&nLockM);
      // A wake handed over while the task ran counts as one under the lock.
      if (TakeDeferred(1)) Resort();
      if (result == 0 && !nRerunM) {
        tasksM.RemoveValue(task);
        Resort();
      }
      if (task->DueTime() != due || task->nPriorityM != priority || task->nOrderM != order) Resort();
      pCurrentM = nullptr;
      nRerunM = 0;
      ZelSpinLock::Unlock(&nLockM);
      continue;
    }
    // Nothing due: what the runs left unwoken is woken before the wait.
    ZelMessageQ::WakeDeferred();
    // Cleared under the lock: a wake after it sets it again.
    __atomic_store_n(&nBusyM, 0, __ATOMIC_RELEASE);
    // A caller that was spinning for this thread's answer, or that woke it
    // in its last spin, is running, and its next call (a Stop, the next
    // rows) often follows at once: a short spin spares both a wake-up.
    static const volatile int32_t kRunning = 1;
    if (ZelSema::TakeWokeSpinner()) ZelSema::SpinNextWaitWhile(&kRunning, kIdleSpinNs);
    if (first) {
      ZelTime wait = first->DueTime() - now;
      pWakeSemaM->WaitUnlocking(&nLockM, &wait);
    } else {
      pWakeSemaM->WaitUnlocking(&nLockM, nullptr);
    }
    __atomic_store_n(&nBusyM, 1, __ATOMIC_RELEASE);
  }
  ZelMessageQ::WakeDeferred();
  return 0;
}

void ZelTaskManager::Stop() {
  // A caller's hint to spin on this manager's busy word (a query's reply
  // due) must not outlive it: the next wait of the stopping thread, the
  // join below among them, would read the word after it is gone.
  ZelSema::SpinNextWaitWhile(nullptr);
  ZelSpinLock::Lock(&nLockM);
  nStopM = 1;
  pWakeSemaM->UpIfWaiting();
  int32_t started = nStartedM;
  ref<ZelThread> thread = pThreadM;
  ZelSpinLock::Unlock(&nLockM);
  if (started && thread) thread->Join();
  ZelSpinLock::Lock(&nLockM);
  pThreadM = nullptr;
  TakeDeferred(0);
  if (tasksM.Count()) tasksM.Remove(0, tasksM.Count());
  nTurnM = -1;
  ZelSpinLock::Unlock(&nLockM);
  // The last reference may go here; the thread's destructor can wait, so
  // not under the lock.
  thread = nullptr;
}

int32_t ZelTaskManager::TaskCount() {
  ZelSpinGuard guard(&nLockM);
  if (TakeDeferred(1)) Resort();
  return tasksM.Count();
}
