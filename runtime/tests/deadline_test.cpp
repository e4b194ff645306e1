/*
 * Tests a scheduler that places tasks on a time line by deadline, duration and priority and runs
 * those whose planned start has come. Adding or removing a task marks the plan invalid; Validate
 * builds it again, and RunDue and Dump do so on their own when needed. Tests see the outcome in
 * the names that tasks push into a shared run log, in the scheduler's own fields, and in the
 * records caught on a socket bound at the system log's path. Deadlines are nanoseconds, while
 * durations are whole seconds.
 */
#include "runtime/deadline.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;

constexpr int64_t kSec = ZelTime::kNsPerSec;

// Points at the running fixture's list, because a task's Run is given no other way to reach it. It
// is null outside a test, which is why the tasks check it.
std::vector<std::string>* gRunLog = nullptr;

struct NamedTask : ZelDeadlineTask {
  // With relative 0, time is the deadline itself on the wall clock; with relative 1 it is a
  // distance from the moment of creation.
  NamedTask(const char* name, const ZelTime& time, int32_t relative, int32_t duration,
            int32_t priority, int32_t flexible)
      : ZelDeadlineTask(name, time, relative, duration, priority, flexible) {}
  int32_t Run(int32_t) override {
    if (gRunLog) gRunLog->push_back(pNameM);
    return 0;
  }
};

ZelTime WallNow() {
  ZelTime t;
  t.Now();
  return t;
}

class DeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("deadline", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    ZelLogToStdout(0);
    gRunLog = &runs;
    sched = new (pool) ZelDeadlineScheduler();
  }
  void TearDown() override {
    // The scheduler lives in the pool, so its reference has to go before the leak report, and a
    // test must have let go of its tasks by then.
    sched = nullptr;
    gRunLog = nullptr;
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(pool->ReportLeaks(0), 1);  // 1: nothing left
    pool->~ZelMempool();
  }
  ref<NamedTask> Absolute(const char* name, int64_t deadlineNs, int32_t duration, int32_t priority,
                          int32_t flexible = 0) {
    return new (pool) NamedTask(name, ZelTime(deadlineNs), 0, duration, priority, flexible);
  }
  // Bodies of the "Deadline" records until the socket is quiet.
  static std::vector<std::string> Records(BoundSocket& sink) {
    // Records of other origin on the same socket are dropped, so a test may compare the result
    // exactly, even with an empty list. Records are used up: a second call returns just what came
    // later.
    std::vector<std::string> out;
    for (const std::string& r : sink.Drain(200))
      if (r.find(" Deadline[") != std::string::npos) out.push_back(Body(r));
    return out;
  }
  ZelMempool* pool = nullptr;
  ref<ZelDeadlineScheduler> sched;
  std::vector<std::string> runs;
};

TEST_F(DeadlineTest, PlanningCases) {
  // Deadlines here are seconds after base. A larger priority number gets its place first, whatever
  // the order of adding.
  struct TaskPlan {
    const char* name;
    int32_t deadline, duration, priority, flexible;
  };
  struct Planned {
    const char* name;
    int32_t end;
  };
  // In the last two cases a takes 15 to 20 and b takes 25 to 30, so the gap between them is 5
  // seconds while c needs 8. If c is not flexible it goes from 30 to 38, past its deadline; if it
  // is flexible it ends at 15, where a starts.
  struct Case {
    const char* what;
    std::vector<TaskPlan> tasks;
    std::vector<Planned> plan;  // in planned order
  } cases[] = {
      {"equal priority, end at deadlines",
       {{"a", 20, 5, 1, 0}, {"b", 10, 5, 1, 0}},
       {{"b", 10}, {"a", 20}}},
      {"same deadline, lower flexible ends when the first starts",
       {{"low", 20, 5, 1, 1}, {"high", 20, 5, 2, 0}},
       {{"low", 15}, {"high", 20}}},
      {"same deadline, lower not flexible goes after",
       {{"low", 20, 5, 1, 0}, {"high", 20, 5, 2, 0}},
       {{"high", 20}, {"low", 25}}},
      {"before the first and into the gap",
       {{"a", 20, 5, 3, 0}, {"b", 12, 5, 2, 0}, {"c", 30, 10, 1, 0}},
       {{"b", 12}, {"a", 20}, {"c", 30}}},
      {"gap too small, not flexible: after the last",
       {{"a", 20, 5, 2, 0}, {"b", 30, 5, 2, 0}, {"c", 30, 8, 1, 0}},
       {{"a", 20}, {"b", 30}, {"c", 38}}},
      {"gap too small, flexible: before the first that leaves room",
       {{"a", 20, 5, 2, 0}, {"b", 30, 5, 2, 0}, {"c", 30, 8, 1, 1}},
       {{"c", 15}, {"a", 20}, {"b", 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<ZelDeadlineScheduler> s = new (pool) ZelDeadlineScheduler();
    // Far enough ahead that nothing is due and the flexible room test passes.
    int64_t base = WallNow().Value() + 1000 * kSec;
    std::vector<ref<NamedTask>> keep;
    for (const TaskPlan& t : c.tasks) {
      keep.push_back(Absolute(t.name, base + t.deadline * kSec, t.duration, t.priority, t.flexible));
      s->Add(keep.back());
    }
    s->Validate();
    ASSERT_EQ(s->scheduleM.Count(), static_cast<int32_t>(c.plan.size()));
    for (size_t i = 0; i < c.plan.size(); i++) {
      ZelDeadlineTask* t = s->Planned(static_cast<int32_t>(i));
      EXPECT_STREQ(t->pNameM, c.plan[i].name) << "position " << i;
      EXPECT_EQ((t->plannedEndM.Value() - base) / kSec, c.plan[i].end) << t->pNameM;
    }
    EXPECT_EQ(s->IsDue(), 0);
    s->RunDue();
    EXPECT_TRUE(runs.empty());
    for (auto& t : keep) s->Remove(t);
  }
}

TEST_F(DeadlineTest, AddRemoveInvalidateAndPlanAgain) {
  int64_t base = WallNow().Value() + 1000 * kSec;
  ref<NamedTask> a = Absolute("a", base + 10 * kSec, 5, 1);
  ref<NamedTask> b = Absolute("b", base + 20 * kSec, 5, 1);
  sched->Add(a);
  sched->Add(b);
  EXPECT_EQ(sched->nValidM, 0);
  EXPECT_EQ(sched->scheduleM.Count(), 0);
  sched->Validate();
  EXPECT_EQ(sched->nValidM, 1);
  // The planned start is the planned end less the duration: 10 - 5 = 5 for a and 20 - 5 = 15 for
  // b.
  EXPECT_EQ(a->PlannedStart().Value() - base, 5 * kSec);
  EXPECT_EQ(b->PlannedStart().Value() - base, 15 * kSec);
  sched->Remove(a);
  EXPECT_EQ(sched->nValidM, 0);
  sched->Validate();
  ASSERT_EQ(sched->scheduleM.Count(), 1);
  EXPECT_EQ(sched->Planned(0), b.get());
  sched->Remove(b);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
}

TEST_F(DeadlineTest, RunDueRunsStartedTasksInPlanOrderAndLeavesLaterOnes) {
  BoundSocket sink("/dev/log");
  int64_t now = WallNow().Value();
  // Both planned to have started already (deadline - duration within the
  // last 500 ms), the third far ahead.
  ref<NamedTask> second = Absolute("second", now + 2 * kSec - kSec / 10, 2, 1);
  // The task above, two seconds long with its deadline 1.9 seconds ahead, starts 0.1 seconds
  // before now, and this one ends 0.2 seconds before now. They do not overlap, so both can keep
  // their deadlines.
  ref<NamedTask> first = Absolute("first", now + 2 * kSec - 2 * kSec / 10 - 2 * kSec, 2, 1);
  ref<NamedTask> later = Absolute("later", now + 3600 * kSec, 1, 1);
  sched->Add(second);
  sched->Add(later);
  sched->Add(first);
  sched->RunDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(sched->Count(), 1);
  EXPECT_EQ(sched->nTasksRunM, 2u);
  EXPECT_GT(later->TimeLeft().Value(), 0);
  sched->Remove(later);
}

// A task that plans its successor with no delay runs once a pass.
struct AgainTask : ZelDeadlineTask {
  // A relative distance of 0 and no duration make the task due the moment it is created. The
  // scheduler is kept as a plain pointer, since a counted one would form a cycle with it; the
  // scheduler must therefore outlive the task.
  AgainTask(ZelDeadlineScheduler* s) : ZelDeadlineTask("again", ZelTime(0), 1, 0, 1, 0), schedM(s) {}
  int32_t Run(int32_t) override {
    if (gRunLog) gRunLog->push_back(pNameM);
    next = new (Pool()) AgainTask(schedM);
    schedM->Add(next.get());
    return 0;
  }
  ZelDeadlineScheduler* schedM;
  ref<AgainTask> next;
};

TEST_F(DeadlineTest, ATaskMadeDuringAPassWaitsForTheNext) {
  BoundSocket sink("/dev/log");
  ref<AgainTask> task = new (pool) AgainTask(sched.get());
  sched->Add(task.get());
  // Each run adds a task that is due at once, so a pass that also took new tasks would never end.
  sched->RunDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"again"}));
  sched->RunDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"again", "again"}));
  ASSERT_EQ(sched->Count(), 1);
  sched->Remove(task->next->next.get());
}

TEST_F(DeadlineTest, LatenessLines) {
  BoundSocket sink("/dev/log");
  int64_t now = WallNow().Value();
  // Latest start 600 ms ago; the deadline is still ahead.
  ref<NamedTask> late = Absolute("late", now + 5 * kSec - 600 * 1000000LL, 5, 1);
  // The latest start is 5 - 0.6 - 5 = -0.6 seconds from now, and Run returns at once, so the task
  // starts late yet ends about 4.4 seconds before its deadline.
  sched->Add(late);
  sched->RunDue();
  // Latest start 6 s ago and no duration: it also finishes past its deadline.
  ref<NamedTask> veryLate = Absolute("vlate", now - 6 * kSec, 0, 1);
  sched->Add(veryLate);
  sched->RunDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"late", "vlate"}));

  std::vector<std::string> lines = Records(sink);
  // The pattern must match a whole line, and its first group is the lateness in milliseconds, from
  // lo up to but not including hi. A value out of range fails the test here; the return value just
  // tells whether a line matched.
  auto find = [&](const std::string& pattern, long lo, long hi) {
    std::regex re(pattern);
    for (const std::string& l : lines) {
      std::smatch m;
      if (std::regex_match(l, m, re)) {
        long v = std::stol(m[1]);
        EXPECT_GE(v, lo) << l;
        EXPECT_LT(v, hi) << l;
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(find("Task late started late by (\\d+)ms", 600, 5000));
  EXPECT_TRUE(find("Creating task already (\\d+) milliseconds late", 6000, 7000));
  EXPECT_TRUE(find("VERY_LATE:Task vlate started late by (\\d+)ms", 6000, 7000));
  EXPECT_TRUE(find("VERY_LATE:Task vlate ran late by (\\d+)ms", 6000, 7000));
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("Task late ran late"), std::string::npos) << l;
    EXPECT_EQ(l.find("VERY_LATE:Task late "), std::string::npos) << l;
  }
}

TEST_F(DeadlineTest, EveryHundredthRunReportsCountsAndOverhead) {
  BoundSocket sink("/dev/log");
  int64_t now = WallNow().Value();
  std::vector<ref<NamedTask>> keep;
  for (int i = 0; i < 100; i++) {
    keep.push_back(Absolute("t", now + 1 * kSec + i * 1000, 1, 1));
    sched->Add(keep.back());
  }
  sched->RunDue();
  EXPECT_EQ(runs.size(), 100u);
  std::vector<std::string> lines = Records(sink);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tasks run 100"), 1);
  bool existed = false, overhead = false;
  for (const std::string& l : lines) {
    existed |= std::regex_match(l, std::regex("Existed for 0:\\d+:\\d+"));
    overhead |= std::regex_match(l, std::regex("Overhead time 0:\\d+:\\d+"));
  }
  EXPECT_TRUE(existed);
  EXPECT_TRUE(overhead);
  EXPECT_GT(sched->overheadM.Value(), 0);
}

TEST_F(DeadlineTest, DumpLinesStartsAgainstReference) {
  BoundSocket sink("/dev/log");
  int64_t base = WallNow().Value() + 1000 * kSec;
  ref<NamedTask> a = Absolute("a", base + 10 * kSec, 5, 1);
  ref<NamedTask> b = Absolute("b", base + 20 * kSec, 3, 1);
  sched->Add(a);
  sched->Add(b);
  // Starts are printed in milliseconds from the given reference: a starts at 10 - 5 = 5 s and b at
  // 20 - 3 = 17 s. No Validate came before, so Dump has to plan first.
  sched->Dump(ZelTime(base));
  EXPECT_EQ(Records(sink), (std::vector<std::string>{"[a:5000 dur 5000]", "[b:17000 dur 3000]"}));
  sched->Remove(a);
  sched->Remove(b);
}

// The wall clock's fraction of a second is put level with the scheduler's
// time-base fraction, so whole-second truncation cannot blur a step.
void AlignWallClock(const ZelDeadlineScheduler& s) {
  int64_t sinceCreation = static_cast<int64_t>(KeluReadTimeBase() - s.nCreationStampM);
  int64_t wall = KeluClockNow();
  int64_t frac = sinceCreation % kSec;
  // For example, with the wall clock at 100.900 s and 7.250 s since creation, the clock is set to
  // 100.250 s plus 50 microseconds.
  int64_t wanted = wall / kSec * kSec + frac + 50000;  // the set takes a little while
  ASSERT_TRUE(KeluClockSetWall(wanted));
}

TEST_F(DeadlineTest, ClockStepOfElevenSecondsIsNoticedOnceNineIsNot) {
  BoundSocket sink("/dev/log");
  AlignWallClock(*sched);
  ref<NamedTask> t = Absolute("t", WallNow().Value() + 1000 * kSec, 1, 1);
  sched->Add(t);
  sched->Validate();  // plans and takes the offset with the aligned clock
  ASSERT_TRUE(Records(sink).empty());

  ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + 9 * kSec));
  sched->Validate();
  EXPECT_TRUE(Records(sink).empty());
  EXPECT_EQ(sched->nValidM, 1);

  // Two more: eleven against the offset of the last plan.
  ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + 2 * kSec));
  // The first call notices the step and plans again with the new offset; the second must find
  // nothing new, so one record appears.
  sched->Validate();
  sched->Validate();
  EXPECT_EQ(Records(sink), (std::vector<std::string>{"Clock shifted!"}));
  EXPECT_EQ(sched->nValidM, 1);
  EXPECT_EQ(sched->scheduleM.Count(), 1);

  // Backwards counts the same.
  ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() - 11 * kSec));
  // Planning again took the offset after the forward step as its new reference, so eleven seconds
  // back is a full step again.
  sched->Validate();
  EXPECT_EQ(Records(sink), (std::vector<std::string>{"Clock shifted!"}));
  sched->Remove(t);
}

TEST_F(DeadlineTest, RelativeDeadlineKeepsItsDistanceAcrossAClockStep) {
  BoundSocket sink("/dev/log");
  ref<NamedTask> rel = new (pool) NamedTask("rel", ZelTime(60 * kSec), 1, 1, 1, 0);
  ref<NamedTask> abs = Absolute("abs", WallNow().Value() + 60 * kSec, 1, 1);
  int64_t relBefore = rel->deadlineM.Value(), absBefore = abs->deadlineM.Value();
  EXPECT_NEAR(static_cast<double>(rel->TimeLeft().Value()), 60.0 * kSec, 1.0 * kSec);
  sched->Add(rel);
  sched->Add(abs);
  ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + 3600 * kSec));
  sched->Validate();
  // The relative deadline moved with the clock; the absolute one did not.
  EXPECT_NEAR(static_cast<double>(rel->deadlineM.Value() - relBefore), 3600.0 * kSec, 1.0 * kSec);
  EXPECT_LE(rel->TimeLeft().Value(), 60 * kSec);
  EXPECT_GT(rel->TimeLeft().Value(), 55 * kSec);
  EXPECT_EQ(abs->deadlineM.Value(), absBefore);
  // Its planned start is now an hour before the relative task's.
  EXPECT_EQ(sched->Planned(0), abs.get());
  // The absolute task is now about 3540 seconds overdue and runs, while the relative one still has
  // most of its minute left.
  sched->RunDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"abs"}));
  EXPECT_EQ(sched->Count(), 1);
  sched->Remove(rel);
}

}  // namespace
