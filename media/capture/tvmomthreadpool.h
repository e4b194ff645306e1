#pragma once
// A fixed set of worker threads that each run one job at a time, so the
// pipeline can start short jobs (a live cache's push work) without making a
// thread each time. Workers are thread processes sharing the pool's memory.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

// A job: runs in the worker's process with the argument given to Dispatch.
using TvMomJob = void (*)(uintptr_t argument);

class TvMomThreadInfo : public ZelCore {
 public:
  static constexpr int32_t kNameBytes = 34;

  // Make with operator new(size, pool): not busy, wake count 0, no job.
  explicit TvMomThreadInfo(const char* name);
  ~TvMomThreadInfo() override;

  // Stores the job and wakes the worker.
  void Assign(TvMomJob function, uintptr_t argument);
  // Asks the worker to end, wakes it and joins its thread.
  void Stop();
  // The worker's body; its argument is unused (the worker is handed over
  // through the starting process's memory).
  static ZelStatus Body(int32_t);

  const char* Name() const { return aNameM; }
  int32_t Busy() const { return __atomic_load_n(&nBusyM, __ATOMIC_ACQUIRE); }
  // Idle wake-ups that touched the stack, for the pool's checks.
  int32_t StackTouches() const { return __atomic_load_n(&nTouchesM, __ATOMIC_ACQUIRE); }

  // Fields in order.
  ref<ZelThread> pThreadM;
  volatile int32_t nBusyM;
  char aNameM[kNameBytes];
  ref<ZelSema> pWakeM;
  TvMomJob pFunctionM;
  uintptr_t nArgumentM;
  volatile int32_t nStopM;
  volatile int32_t nTouchesM;

 private:
  void TouchStack();
};

class TvMomThreadPool : public ZelCore {
 public:
  static constexpr int32_t kNameBytes = 32;
  static constexpr int32_t kAllBusy = 0xFFFF;

  // Make with operator new(size, pool); 31 characters of the name are kept.
  explicit TvMomThreadPool(const char* name);
  // Stops and joins every worker.
  ~TvMomThreadPool() override;

  // Starts count workers named name followed by their index ("%s%d"), each
  // on a thread of the same name. 0, or the first thread's start failure.
  ZelStatus Start(int32_t count);
  // Hands the job to the first worker that is not busy: 0 and its thread in
  // *out; with every worker busy 0xFFFF and null.
  int32_t Dispatch(TvMomJob function, uintptr_t argument, ref<ZelThread>* out);
  // Stops and joins every worker, then empties the pool.
  void StopAll();

  const char* Name() const { return aNameM; }
  int32_t WorkerCount() const { return workersM.Count(); }
  // REQUIRES: 0 <= i < WorkerCount().
  ref<TvMomThreadInfo> Worker(int32_t i) const;

  // How long an idle worker waits before it touches its stack (5 s); for
  // tests, set before Start.
  static void SetIdleWait(const ZelTime& wait);

 private:
  void StopWorkers();

  char aNameM[kNameBytes];
  volatile int32_t nLockM;
  ZelCoreArray workersM;
};
