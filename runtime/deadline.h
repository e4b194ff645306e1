#pragma once
// Deadline scheduling on one time line: every task has a deadline by which
// it should have finished, an expected duration and a priority. The plan
// never overlaps; tasks whose planned start has come run in the caller's
// thread. Deadlines are wall-clock times; a step of the wall clock against
// the time base is noticed and the plan made again.
//
// Not locked: one thread owns a scheduler and runs its tasks.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class ZelDeadlineTask : public ZelCore {
 public:
  // Make with operator new(size, pool). With `relative`, `time` is the
  // deadline's distance from now, else the absolute deadline. `name` is not
  // copied and must outlive the task.
  ZelDeadlineTask(const char* name, const ZelTime& time, int32_t relative, int32_t durationSeconds,
                  int32_t priority, int32_t flexible);
  ~ZelDeadlineTask() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;
  virtual int32_t Run(int32_t argument) = 0;

  ZelTime TimeLeft() const;
  // Relative tasks: creation + offset, measured on the time base from `now`.
  void ComputeDeadline(const ZelTime& now);
  ZelTime PlannedStart() const { return plannedEndM - durationM; }
  ZelTime LatestStart() const { return deadlineM - durationM; }

  // Fields in order.
  const char* pNameM;
  ZelTime deadlineM;
  ZelTime relativeOffsetM;
  uint64_t nCreationStampM;
  int32_t nRelativeM;
  ZelTime durationM;
  int32_t nPriorityM;
  int32_t nFlexibleM;
  ZelTime plannedEndM;
};

class ZelDeadlineScheduler : public ZelCore {
 public:
  // Make with operator new(size, pool).
  ZelDeadlineScheduler();
  ~ZelDeadlineScheduler() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  void Add(ZelDeadlineTask* task);
  void Remove(ZelDeadlineTask* task);
  // Runs every due task, the earliest planned first, and returns when none
  // is; a task made while it runs waits for the next call.
  void RunDue();
  // One log line per planned task, starts relative to `reference`.
  void Dump(const ZelTime& reference);
  void Audit();

  // Checks the clock and replans when needed; afterwards the schedule
  // holds every task in planned order.
  void Validate();
  // 1 when the first planned task's start has come.
  int32_t IsDue();
  int32_t Count() const { return tasksM.Count(); }
  // Planned task i (after Validate). REQUIRES: 0 <= i < Count().
  ZelDeadlineTask* Planned(int32_t i) const {
    return static_cast<ZelDeadlineTask*>(scheduleM.Get(i).get());
  }

  // Fields in order.
  ZelCoreArray tasksM;
  int32_t nValidM;
  ZelCoreArray scheduleM;
  uint64_t nCreationStampM;
  int32_t nClockOffsetM;
  ZelTime overheadM;
  ZelTime creationTimeM;
  uint32_t nTasksRunM;

 private:
  void Invalidate();
  void Replan();
  int32_t ClockOffsetNow(const ZelTime& wallNow) const;
};
