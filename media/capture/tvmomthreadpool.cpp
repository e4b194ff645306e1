/*
 * Runs short jobs on threads started in advance. Dispatch claims the first idle worker by setting
 * its busy flag, stores the job and raises the worker's semaphore; the worker runs the job and
 * clears the flag itself, which frees it for the next one. Start has to come before Dispatch,
 * since an empty pool answers kAllBusy. Stopping sets a flag, wakes the worker and joins its
 * thread, one worker after the other.
 */
#include "media/capture/tvmomthreadpool.h"

#include <cstdio>
#include <cstring>

#include "runtime/spinlock.h"

namespace {

// Handed to a new worker through the memory its process starts with.
TvMomThreadInfo* pStartingWorkerG = nullptr;
ZelTime gIdleWait(5000000000LL);

}  // namespace

TvMomThreadInfo::TvMomThreadInfo(const char* name)
    : ZelCore(kOwnerMom),
      nBusyM(0),
      aNameM(),
      pWakeM(new (Pool()) ZelSema(0)),
      pFunctionM(nullptr),
      nArgumentM(0),
      nStopM(0),
      nTouchesM(0) {
  snprintf(aNameM, sizeof aNameM, "%s", name);
}

TvMomThreadInfo::~TvMomThreadInfo() = default;

void TvMomThreadInfo::Assign(TvMomJob function, uintptr_t argument) {
  pFunctionM = function;
  nArgumentM = argument;
  pWakeM->Up();
}

void TvMomThreadInfo::Stop() {
  nStopM = 1;
  // Posted even when the worker is busy: its next wait then returns at
  // once instead of after an idle period.
  pWakeM->Up();
  if (pThreadM) pThreadM->Join();
}

void TvMomThreadInfo::TouchStack() {
  // Keeps the stack's pages present while the worker idles.
  volatile uint8_t frame[8192];
  memcpy(const_cast<uint8_t*>(frame), static_cast<const void*>(this), 72);
  // Bytes 0 and 4096 are written here and byte 8191 below; volatile keeps the compiler from
  // dropping the stores.
  for (size_t i = 0; i < sizeof frame; i += 4096) frame[i] = 0;
  frame[sizeof frame - 1] = 0;
  __atomic_add_fetch(&nTouchesM, 1, __ATOMIC_RELEASE);
}

ZelStatus TvMomThreadInfo::Body(int32_t) {
  ref<TvMomThreadInfo> self(pStartingWorkerG);
  ZelSetRealtimePriority(kRtPipeline);
  while (!self->nStopM) {
    // A fresh copy for each pass, so a Wait that changes its argument cannot shorten later
    // periods.
    ZelTime wait = gIdleWait;
    if (self->pWakeM->Wait(&wait) < 0) {
      if (!self->nStopM) self->TouchStack();
      continue;
    }
    // Stop raises the same semaphore as Assign, and pFunctionM still holds the last job, which
    // would run again without this check.
    if (self->nStopM) break;
    ZelSetRealtimePriority(kRtPipeline);
    if (self->pFunctionM) self->pFunctionM(self->nArgumentM);
    __atomic_store_n(&self->nBusyM, 0, __ATOMIC_RELEASE);
  }
  return 0;
}

TvMomThreadPool::TvMomThreadPool(const char* name)
    : ZelCore(kOwnerMom), aNameM(), nLockM(0), workersM(Pool(), kOwnerMom) {
  snprintf(aNameM, sizeof aNameM, "%s", name);
}

TvMomThreadPool::~TvMomThreadPool() { StopWorkers(); }

void TvMomThreadPool::SetIdleWait(const ZelTime& wait) { gIdleWait = wait; }

ref<TvMomThreadInfo> TvMomThreadPool::Worker(int32_t i) const {
  return static_cast<TvMomThreadInfo*>(workersM.Get(i).get());
}

ZelStatus TvMomThreadPool::Start(int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    // The record keeps 33 characters of "%s%d"; the rest is cut.
    char name[kNameBytes + 12];
    snprintf(name, sizeof name, "%s%d", aNameM, i);
    ref<TvMomThreadInfo> worker = new (Pool()) TvMomThreadInfo(name);
    worker->pThreadM = new (Pool()) ZelThread(&TvMomThreadInfo::Body, name);
    workersM.Append(worker);
    pStartingWorkerG = worker;
    ZelStatus status = worker->pThreadM->Start(0);
    pStartingWorkerG = nullptr;
    if (status != 0) {
      // Taken out again so that Dispatch cannot pick a worker whose thread did not start; workers
      // started earlier stay in the pool.
      workersM.RemoveValue(worker);
      return status;
    }
  }
  return 0;
}

int32_t TvMomThreadPool::Dispatch(TvMomJob function, uintptr_t argument, ref<ZelThread>* out) {
  ZelSpinGuard guard(&nLockM);
  for (int32_t i = 0; i < workersM.Count(); i++) {
    ref<TvMomThreadInfo> worker = Worker(i);
    if (worker->Busy() == 1) continue;
    // Set before Assign: a quick job could otherwise clear the flag first and have it set
    // afterwards, leaving the worker busy for good. The lock keeps two callers from claiming the
    // same worker.
    __atomic_store_n(&worker->nBusyM, 1, __ATOMIC_RELEASE);
    *out = worker->pThreadM;
    worker->Assign(function, argument);
    return 0;
  }
  *out = nullptr;
  return kAllBusy;
}

void TvMomThreadPool::StopWorkers() {
  for (int32_t i = 0; i < workersM.Count(); i++) {
    ref<TvMomThreadInfo> worker = Worker(i);
    worker->Stop();
    worker->pThreadM = nullptr;
  }
  workersM.Remove(0, workersM.Count());
}

void TvMomThreadPool::StopAll() {
  // A Dispatch that comes meanwhile waits for the lock, then finds no workers.
  ZelSpinGuard guard(&nLockM);
  StopWorkers();
}
