#include "runtime/deadline.h"

#include <cstdlib>
#include <vector>

#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

const char kIdent[] = "Deadline";
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kLateMs = 500;
constexpr int64_t kVeryLateMs = 5000;

ZelTime WallNow() {
  ZelTime now;
  now.Now();
  return now;
}

// Log values are the 32-bit words the board printed.
long Ms(const ZelTime& t) { return static_cast<long>(static_cast<int32_t>(t.Value() / kNsPerMs)); }

// Days, seconds within the day, microseconds within the second.
void DaySecondsUs(const ZelTime& t, int* days, int* seconds, int* microseconds) {
  int64_t ns = t.Value();
  int64_t s = ns / ZelTime::kNsPerSec;
  *days = static_cast<int>(s / 86400);
  *seconds = static_cast<int>(s % 86400);
  *microseconds = static_cast<int>((ns % ZelTime::kNsPerSec) / 1000);
}

ZelDeadlineTask* TaskAt(const ZelCoreArray& array, int32_t i) {
  return static_cast<ZelDeadlineTask*>(array.Get(i).get());
}

int CompareForPlan(const void* a, const void* b) {
  auto* ta = static_cast<const ZelDeadlineTask*>(*static_cast<ZelCore* const*>(a));
  auto* tb = static_cast<const ZelDeadlineTask*>(*static_cast<ZelCore* const*>(b));
  if (ta->nPriorityM != tb->nPriorityM) return ta->nPriorityM > tb->nPriorityM ? -1 : 1;
  if (ta->deadlineM != tb->deadlineM) return ta->deadlineM < tb->deadlineM ? -1 : 1;
  return 0;
}

ZelTime End(const ZelDeadlineTask* t) { return t->plannedEndM; }
ZelTime Begin(const ZelDeadlineTask* t) { return t->PlannedStart(); }

// Puts T into the plan (ordered by planned time) without overlap.
void ScheduleOneTask(std::vector<ZelDeadlineTask*>* plan, ZelDeadlineTask* t, const ZelTime& now) {
  std::vector<ZelDeadlineTask*>& s = *plan;
  const ZelTime d = t->deadlineM, l = t->durationM;
  const size_t n = s.size();
  auto place = [&](size_t at, const ZelTime& end) {
    t->plannedEndM = end;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), t);
  };
  // Ends at its deadline before everything planned.
  if (n == 0 || d < Begin(s[0])) return place(0, d);
  // Ends at its deadline in a gap.
  for (size_t i = 1; i <= n; i++) {
    if (d - l < End(s[i - 1])) break;
    if (i == n || !(Begin(s[i]) < d)) return place(i, d);
  }
  // Ends right before a later task, where the gap is wide enough.
  if (t->nFlexibleM) {
    for (size_t k = n; k-- > 0;) {
      ZelDeadlineTask* q = s[k];
      if (d < Begin(q)) continue;
      if (Begin(q) - now < l) break;
      if (k == 0 || !(Begin(q) - End(s[k - 1]) < l)) return place(k, Begin(q));
    }
  }
  // After the first task that leaves room behind it (the last at the latest).
  for (size_t i = 0; i < n; i++) {
    if (i != n - 1 && Begin(s[i + 1]) - End(s[i]) < l) continue;
    return place(i + 1, End(s[i]) + l);
  }
  ZelRtAssert(false, "ScheduleOneTask");
}

}  // namespace

// ---------------------------------------------------------------------------
// ZelDeadlineTask.

ZelDeadlineTask::ZelDeadlineTask(const char* name, const ZelTime& time, int32_t relative,
                                 int32_t durationSeconds, int32_t priority, int32_t flexible)
    : ZelCore(kOwnerZel),
      pNameM(name),
      deadlineM(relative ? ZelTime(0) : time),
      relativeOffsetM(relative ? time : ZelTime(0)),
      nCreationStampM(ZelReadTimeBase()),
      nRelativeM(relative ? 1 : 0),
      durationM(static_cast<int64_t>(durationSeconds) * ZelTime::kNsPerSec),
      nPriorityM(priority),
      nFlexibleM(flexible ? 1 : 0),
      plannedEndM(0) {
  ZelTime now = WallNow();
  ComputeDeadline(now);
  ZelTime late = now - LatestStart();
  if (late.Value() > kVeryLateMs * kNsPerMs)
    ZelLog(0, priinfo, kIdent, "Creating task already %ld milliseconds late", Ms(late));
}

ZelDeadlineTask::~ZelDeadlineTask() {}

void ZelDeadlineTask::Query(void* interfaceId, ref<ZelCore>* out) {
  ZelCore::Query(interfaceId, out);
}

void ZelDeadlineTask::ComputeDeadline(const ZelTime& now) {
  if (nRelativeM) deadlineM = now + relativeOffsetM - ElapsedTimeSince(nCreationStampM);
}

ZelTime ZelDeadlineTask::TimeLeft() const { return deadlineM - WallNow(); }

// ---------------------------------------------------------------------------
// ZelDeadlineScheduler.

ZelDeadlineScheduler::ZelDeadlineScheduler()
    : ZelCore(kOwnerZel),
      tasksM(Pool(), kOwnerZel),
      nValidM(0),
      scheduleM(Pool(), kOwnerZel),
      nCreationStampM(0),
      nClockOffsetM(0),
      overheadM(0),
      creationTimeM(0),
      nTasksRunM(0) {
  ZelCalibrateTimeBase();
  nCreationStampM = ZelReadTimeBase();
  creationTimeM = WallNow();
  nClockOffsetM = ClockOffsetNow(creationTimeM);
}

ZelDeadlineScheduler::~ZelDeadlineScheduler() {}

void ZelDeadlineScheduler::Query(void* interfaceId, ref<ZelCore>* out) {
  ZelCore::Query(interfaceId, out);
}

int32_t ZelDeadlineScheduler::ClockOffsetNow(const ZelTime& wallNow) const {
  int64_t base = ZelTimeBaseSeconds(ZelReadTimeBase() - nCreationStampM);
  int64_t wall = wallNow.Value() / ZelTime::kNsPerSec;
  return static_cast<int32_t>(base - wall);
}

void ZelDeadlineScheduler::Add(ZelDeadlineTask* task) {
  Audit();
  tasksM.Append(task);
  Invalidate();
  Audit();
}

void ZelDeadlineScheduler::Remove(ZelDeadlineTask* task) {
  Audit();
  tasksM.RemoveValue(task);
  Invalidate();
  Audit();
}

void ZelDeadlineScheduler::Invalidate() {
  nValidM = 0;
  if (scheduleM.Count()) scheduleM.Remove(0, scheduleM.Count());
}

void ZelDeadlineScheduler::Validate() {
  int32_t drift = ClockOffsetNow(WallNow()) - nClockOffsetM;
  if (static_cast<uint32_t>(drift + 10) > 20) {
    ZelLog(0, priinfo, kIdent, "Clock shifted!");
    Invalidate();
  }
  if (!nValidM) Replan();
}

void ZelDeadlineScheduler::Replan() {
  ZelTime start = WallNow();
  tasksM.Sort(&CompareForPlan);
  Invalidate();
  std::vector<ZelDeadlineTask*> plan;
  plan.reserve(static_cast<size_t>(tasksM.Count()));
  for (int32_t i = 0; i < tasksM.Count(); i++) {
    ZelDeadlineTask* task = TaskAt(tasksM, i);
    task->ComputeDeadline(start);
    ScheduleOneTask(&plan, task, start);
  }
  for (ZelDeadlineTask* task : plan) scheduleM.Append(task);
  ZelTime end = WallNow();
  overheadM += end - start;
  nClockOffsetM = ClockOffsetNow(end);
  nValidM = 1;
  Audit();
}

int32_t ZelDeadlineScheduler::IsDue() {
  Validate();
  return scheduleM.Count() > 0 && !(WallNow() < Begin(TaskAt(scheduleM, 0)));
}

void ZelDeadlineScheduler::RunDue() {
  // A task made during this pass waits for the next one: one that plans its
  // successor with no delay would otherwise keep the pass from ending.
  uint64_t pass = ZelReadTimeBase();
  while (IsDue()) {
    ref<ZelDeadlineTask> task = Planned(0);
    if (task->nCreationStampM > pass) break;
    Remove(task);
    const char* name = task->pNameM ? task->pNameM : "";
    ZelTime lateness = WallNow() - task->LatestStart();
    if (lateness.Value() > kVeryLateMs * kNsPerMs)
      ZelLog(0, priinfo, kIdent, "VERY_LATE:Task %s started late by %ldms", name, Ms(lateness));
    else if (lateness.Value() > kLateMs * kNsPerMs)
      ZelLog(0, priinfo, kIdent, "Task %s started late by %ldms", name, Ms(lateness));

    task->Run(0);

    ZelTime now = WallNow();
    if (++nTasksRunM % 100 == 0) {
      int d, s, us;
      ZelLog(0, priinfo, kIdent, "Tasks run %ld", static_cast<long>(static_cast<int32_t>(nTasksRunM)));
      DaySecondsUs(now - creationTimeM, &d, &s, &us);
      ZelLog(0, priinfo, kIdent, "Existed for %d:%d:%d", d, s, us);
      DaySecondsUs(overheadM, &d, &s, &us);
      ZelLog(0, priinfo, kIdent, "Overhead time %d:%d:%d", d, s, us);
    }
    if (task->deadlineM < now) {
      ZelTime over = now - task->deadlineM;
      if (over.Value() > kVeryLateMs * kNsPerMs)
        ZelLog(0, priinfo, kIdent, "VERY_LATE:Task %s ran late by %ldms", name, Ms(over));
      else
        ZelLog(0, priinfo, kIdent, "Task %s ran late by %ldms", name, Ms(over));
    }
  }
}

void ZelDeadlineScheduler::Dump(const ZelTime& reference) {
  Validate();
  for (int32_t i = 0; i < scheduleM.Count(); i++) {
    ZelDeadlineTask* task = TaskAt(scheduleM, i);
    ZelLog(0, priinfo, kIdent, "[%s:%ld dur %ld]", task->pNameM ? task->pNameM : "",
           Ms(task->PlannedStart() - reference), Ms(task->durationM));
  }
}

void ZelDeadlineScheduler::Audit() {
  if (!nValidM) {
    ZelRtAssert(scheduleM.Count() == 0, "Audit");
    return;
  }
  ZelRtAssert(tasksM.Count() == scheduleM.Count(), "Audit");
  for (int32_t i = 0; i < tasksM.Count(); i++) {
    ZelRtAssert(scheduleM.Contains(TaskAt(tasksM, i)), "Audit");
    ZelRtAssert(tasksM.Contains(TaskAt(scheduleM, i)), "Audit");
  }
  for (int32_t i = 1; i < scheduleM.Count(); i++)
    ZelRtAssert(!(Begin(TaskAt(scheduleM, i)) < End(TaskAt(scheduleM, i - 1))), "Audit");
}
