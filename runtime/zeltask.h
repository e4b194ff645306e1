#pragma once
// Background work as tasks, run one at a time by a task manager's thread in
// the order of due time, priority and a secondary order.
//
// Timers count on the wall clock. A clock set back before a timer's start
// makes the task due at once rather than holding it back by the step.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

class ZelSema;

class ZelTask : public ZelCore {
 public:
  // Make with operator new(size, pool). Priority is a real-time class
  // (0 to 4, higher runs first); lower order runs first.
  ZelTask(int32_t priority, int32_t order);
  ~ZelTask() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;
  // Nonzero keeps the task scheduled (due again at once without a timer).
  virtual int32_t Run() = 0;
  // Nonzero: the manager leaves the wakes of the messages the task sends
  // for its next wait, or for at most kDeferredWakeMs after the first
  // (ZelMessageQ::DeferWakes), so that one-way news of several runs in a
  // row wakes its receiver once.
  virtual int32_t FDefersWakes() { return 0; }
  static constexpr int32_t kDeferredWakeMs = 1;

  // Nonzero arms the timer `milliseconds` from now; 0 clears it.
  // It takes effect at the manager's next sort (Wake the task after it).
  void SetTimer(int32_t milliseconds);
  // Timer start + interval (0 without a timer).
  ZelTime DueTime() const { return timerStartM + timerIntervalM; }
  // At or past the due time, or before the timer start.
  int32_t IsDue(const ZelTime& now) const {
    return (now >= DueTime() || now < timerStartM) ? 1 : 0;
  }
  // The time the timers count in: the current wall-clock time.
  static ZelTime TimerNow();

  // Fields in order.
  int32_t nPriorityM;
  int32_t nOrderM;
  ZelTime timerStartM;
  ZelTime timerIntervalM;
  uint32_t nSerialM;
  // A wake that found the manager's lock held, not yet taken in.
  volatile int32_t nDeferredM;
  ZelTask* pNextDeferredM;
};

// Negative when a runs before b, 0 when equal, positive after.
int ZelTaskCompare(const ZelTask* a, const ZelTask* b, const ZelTime& now);

class ZelTaskManager : public ZelCore {
 public:
  // Make with operator new(size, pool) in memory the program's processes
  // share. The thread is named "ZelTaskManager-" + the current thread's name.
  explicit ZelTaskManager(int32_t startNow);
  ~ZelTaskManager() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Starts the thread; a failed fork is logged and leaves the manager
  // unstarted (Stop then joins nothing).
  void Start();
  // Schedules the task (from any process of the program).
  // The manager keeps a reference until the task's Run answers 0 or Stop;
  // waking the running task runs it once more. Waking a queued one resorts.
  // Never waits for the manager's lock: while another holds it, the task is
  // handed over (with a reference) for the manager's thread to take in at
  // its next turn, and the thread is posted.
  void Wake(ZelTask* task);
  // Stops and joins the thread, then drops every task.
  void Stop();

  // The thread's body: runs tasks until Stop. Only Start calls it.
  static ZelStatus ThreadEntry(int32_t argument);

  // How long the thread spins before it sleeps after answering a caller
  // that is running (see Loop).
  static constexpr int64_t kIdleSpinNs = 50000;
  // Nonzero from a wake until the thread next sleeps, for a caller's
  // wait to spin on (ZelSema::SpinNextWaitWhile) while the reply is made.
  const volatile int32_t* BusyWord() const { return &nBusyM; }

  // For tests and dumps.
  int32_t TaskCount();
  // Borrowed; null after Stop.
  ZelThread* Thread() const { return pThreadM; }

  // Fields in order.
  volatile int32_t nLockM;
  ZelSema* pWakeSemaM;
  ZelCoreArray tasksM;
  volatile int32_t nStopM;
  int32_t nTurnM;
  ref<ZelTask> pCurrentM;
  int32_t nRerunM;
  int32_t nStartedM;
  ref<ZelThread> pThreadM;
  // Deferred wakes, a stack through ZelTask::pNextDeferredM; each holds a
  // reference.
  ZelTask* volatile pDeferredM;
  volatile int32_t nBusyM;

 private:
  // Called with the lock held.
  void Resort();
  void WakeLocked(ZelTask* task);
  // Takes in the deferred wakes (keep 0: drops them); 1 when there were any.
  int32_t TakeDeferred(int32_t keep);
  void ApplyClass();
  ZelTask* PNextTask();
  ZelTask* First() const;
  int32_t Loop();
};
