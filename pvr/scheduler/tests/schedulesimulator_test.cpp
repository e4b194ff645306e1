// The schedule simulator over a mounted database, the box's recording
// policy and stored recordings in the recording list: event order, each
// conflict check with its victim and event kind, repair by rollback, the
// budget and the kept-space flag.
#include "pvr/scheduler/schedulesimulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/tests/simfixture.h"

namespace {

using simtest::kDay;
using simtest::Shape;

// Holds a run's result as pairs of event kind and station, so that the tables can name each
// recording by its station number. The fixture's Run puts candidates in an array, lets the
// simulator work on them in a job and flattens the three event lists into this form. The
// candidates are not copied, so expiration, deletion time and the winner named instead are read
// from them afterwards. The full result stays in lastM for what the pairs leave out. The disk
// manager is the fixture's and is shared by the runs of a test unless the test replaces it.
struct Outcome {
  std::vector<std::pair<int32_t, uint32_t>> scheduled, unscheduled, conflicts;  // kind, station
};

// A global because the history check is a plain function with nowhere to keep state; SetUp resets
// it for each test.
int32_t gHistoryCalls = 0;
// Stands in for the history of recorded programs: only key 42 is known, and is answered with 0 and
// an id. Any other key gives 1 and leaves the output alone. The call is counted either way.
int32_t RecordedBefore(ZelMempool*, const DbProgramIdCode& key, ZelTime, int32_t, const DbObjId&, DbObjId* found) {
  gHistoryCalls++;
  if (key.number != 42) return 1;
  *found = DbObjId{4242, -1};
  return 0;
}

struct Simulator : simtest::SimVolume {
  void SetUp() override {
    SimVolume::SetUp();
    gHistoryCalls = 0;
  }
  // The last result refers to events and recordings from the pool, so it is let go before the base
  // class takes the volume down.
  void TearDown() override {
    lastM = nullptr;
    SimVolume::TearDown();
  }
  // Appends to the outcome without clearing it, so each run needs a fresh Outcome. The lists are
  // taken whatever the status; the caller has to check it. This form takes a ready simulator, for
  // tests that ask it something afterwards.
  ZelStatus Run(ScheduleSimulator* sim, const std::vector<ref<SimRecordingInfo>>& candidates, Outcome* out,
                DbObjId source = DbNullObjId, int32_t max = 0) {
    ZelCoreArray array(pool, kOwnerZel);
    for (const auto& c : candidates) array.Append(c.get());
    ref<SimConflictInfo> info = new (pool) SimConflictInfo();
    ZelStatus s = Job([&]() { return sim->Run(info.get(), &array, source, max); });
    auto take = [](const ZelCoreArray& list, std::vector<std::pair<int32_t, uint32_t>>* v) {
      for (int32_t i = 0; i < list.Count(); i++) {
        auto* e = static_cast<SimulatorEvent*>(list.Get(i).get());
        v->push_back({e->nKindM, e->pRecInfoM->GetStationRef().idFile});
      }
    };
    take(info->scheduledM, &out->scheduled);
    take(info->unscheduledM, &out->unscheduled);
    take(info->conflictsM, &out->conflicts);
    lastM = info;
    return s;
  }
  // Makes a new simulator for each run, so no count or position carries over from the last one.
  // One tuner is the default, which makes any overlap a conflict.
  ZelStatus Run(const std::vector<ref<SimRecordingInfo>>& candidates, Outcome* out, int32_t tuners = 1,
                DbObjId source = DbNullObjId, int32_t max = 0) {
    ref<ScheduleSimulator> sim = new (pool) ScheduleSimulator(disk.get(), tuners);
    return Run(sim.get(), candidates, out, source, max);
  }
  ref<SimConflictInfo> lastM;
};

using Kinds = std::vector<std::pair<int32_t, uint32_t>>;

TEST_F(Simulator, EventOrderAtOneInstant) {
  ref<SimRecordingInfo> a = Candidate({.station = 5}), b = Candidate({.station = 9});
  // Captures nothing but the fixture; the table below holds references to the events, and the two
  // recordings outlive it.
  auto ev = [&](SimRecordingInfo* r, int32_t kind, int32_t second) {
    ref<SimulatorEvent> e = new (pool) SimulatorEvent();
    e->pRecInfoM = r;
    e->nKindM = kind;
    e->tWhenM = At(second);
    return e;
  };
  // Recording a is on station 5 and b on 9. Where another recording's event must come first it is
  // given to b, so the station rule alone would order the pair the other way and cannot make the
  // case pass. Stops before starts let a tuner pass on at one instant; a recording's own start
  // before its own stop keeps a zero-length one from ending before it began.
  struct Case {
    const char* what;
    ref<SimulatorEvent> first, second;
  } cases[] = {
      {"earlier time first", ev(b.get(), kSimEventStart, 10), ev(a.get(), kSimEventStop, 11)},
      {"another's stop before a start", ev(b.get(), kSimEventStop, 10), ev(a.get(), kSimEventStart, 10)},
      {"another's disk status before a start", ev(b.get(), kSimEventDiskStatusChange, 10),
       ev(a.get(), kSimEventStart, 10)},
      {"own start before own stop (zero length)", ev(a.get(), kSimEventStart, 10), ev(a.get(), kSimEventStop, 10)},
      {"own stop before own disk status", ev(a.get(), kSimEventStop, 10),
       ev(a.get(), kSimEventDiskStatusChange, 10)},
      {"another's start before other kinds", ev(b.get(), kSimEventStart, 10), ev(a.get(), kSimEventStartLate, 10)},
      {"lower station first", ev(a.get(), kSimEventStart, 10), ev(b.get(), kSimEventStart, 10)},
  };
  for (const Case& c : cases) {
    EXPECT_LT(ScheduleSimulator::CompareEvents(c.first.get(), c.second.get()), 0) << c.what;
    // The swapped pair must give the opposite sign, or a sorted queue could depend on the order of
    // insertion.
    EXPECT_GT(ScheduleSimulator::CompareEvents(c.second.get(), c.first.get()), 0) << c.what;
  }
}

TEST_F(Simulator, TunerConflicts) {
  // In the repair case, station 1 runs 36000 to 42000, 2 from 36100 to 38500, 3 from 37000 to
  // 40000 and 4 from 39000 to 40500. At 37000 stations 1 and 2 hold both tuners and 2 gives way;
  // at 39000 stations 1 and 3 hold them and 1 gives way. Without 1 no more than two ever overlap,
  // so 2 must come back. The watch-only case loses one recording although a tuner is free.
  struct Case {
    const char* what;
    std::vector<Shape> shapes;
    int32_t tuners;
    Kinds scheduled, unscheduled;
  } cases[] = {
      {"back to back on one tuner: the stop frees it",
       {{.second = 36000, .station = 5}, {.second = 37800, .station = 6}},
       1,
       {{0, 5}, {0, 6}},
       {}},
      {"two together on one tuner: the greater station loses",
       {{.station = 5}, {.station = 9}},
       1,
       {{0, 5}},
       {{kSimEventCancelledTuner, 9}}},
      {"the lower tuner class loses whatever the order",
       {{.tuner = 6, .station = 5}, {.tuner = 1, .station = 9}},
       1,
       {{0, 9}},
       {{kSimEventCancelledTuner, 5}}},
      {"a later overlapping start loses to the running one",
       {{.second = 36000, .station = 9}, {.second = 36600, .station = 5}},
       1,
       {{0, 9}},
       {{kSimEventCancelledTuner, 5}}},
      {"two tuners hold two", {{.station = 5}, {.station = 9}}, 2, {{0, 5}, {0, 9}}, {}},
      // Station 2 gives way to 3 first; then 4 needs 1's tuner, and rolling
      // back past 1's start replays 2, which now fits.
      {"a later repair gives back what an earlier one took",
       {{.second = 36000, .duration = 6000, .tuner = 6, .station = 1},
        {.second = 36100, .duration = 2400, .tuner = 5, .station = 2},
        {.second = 37000, .duration = 3000, .station = 3},
        {.second = 39000, .duration = 1500, .station = 4}},
       2,
       {{0, 2}, {0, 3}, {0, 4}},
       {{kSimEventCancelledTuner, 1}}},
      {"two watch-only recordings overlap with tuners free",
       {{.tuner = 4, .disk = 7, .station = 5}, {.tuner = 4, .disk = 7, .station = 9}},
       2,
       {{0, 5}},
       {{kSimEventCancelledTuner, 9}}},
  };
  for (const Case& c : cases) {
    std::vector<ref<SimRecordingInfo>> candidates;
    // Made anew for each case, as a run changes the candidates it is given.
    for (const Shape& s : c.shapes) candidates.push_back(Candidate(s));
    Outcome out;
    ASSERT_EQ(0, Run(candidates, &out, c.tuners)) << c.what;
    EXPECT_EQ(c.scheduled, out.scheduled) << c.what;
    EXPECT_EQ(c.unscheduled, out.unscheduled) << c.what;
    // No recording is stored here. A losing candidate is filed as unscheduled; the conflicts are
    // for stored recordings that lose, as in the next test.
    EXPECT_TRUE(out.conflicts.empty()) << c.what;
  }
}

TEST_F(Simulator, ATunerLoserNamesTheWinnerAndARunningStoredRecordingIsRolledBack) {
  // The stored recording starts first; the candidate outranks it, so the
  // simulation rolls back to the stored one's start and cancels it there.
  Store({.second = 36000, .tuner = 6});
  ref<SimRecordingInfo> candidate = Candidate({.second = 36600, .station = 5});
  Outcome out;
  // Built here instead of by the short form of Run, because its rollback count is read at the end.
  ref<ScheduleSimulator> sim = new (pool) ScheduleSimulator(disk.get(), 1);
  ASSERT_EQ(0, Run(sim.get(), {candidate}, &out));
  EXPECT_EQ((Kinds{{0, 5}}), out.scheduled);
  ASSERT_EQ(1u, out.conflicts.size());
  EXPECT_EQ(kSimEventCancelledTuner, out.conflicts[0].first);
  auto* victim = static_cast<SimulatorEvent*>(lastM->conflictsM.Get(0).get());
  // The loser points to the candidate that took its tuner, which is how a viewer can be told what
  // is recorded instead.
  EXPECT_EQ(candidate.get(), victim->pRecInfoM->GetGotInstead().get());
  // Filed at the start that needed the tuner.
  EXPECT_EQ(At(36600).Value(), victim->tWhenM.Value());
  EXPECT_GE(sim->GetRollbackCount(), 1);
}

TEST_F(Simulator, ACandidateStandingForAStoredRecording) {
  DbObjId stored = Store({.second = 36000});
  // An id that is not the stored recording's source. With it the stored one takes part in the
  // simulation; the last run leaves it out by passing the null default.
  DbObjId other = {999, -1};
  // The same showing twice: the stored one ranks below a candidate and
  // yields to it quietly (the candidate carries it on).
  Outcome twice;
  ASSERT_EQ(0, Run({Candidate({.second = 36000, .station = 5, .stands = stored.idFile})}, &twice, 1, other));
  EXPECT_EQ((Kinds{{0, 5}}), twice.scheduled);
  EXPECT_TRUE(twice.unscheduled.empty());
  EXPECT_TRUE(twice.conflicts.empty());

  // Cancelled for want of a tuner while the stored one still starts: the
  // loss is relabelled, so that nothing is saved for it.
  Outcome kept;
  // Both start at 40000 with one tuner, and tuner behaviour 6 loses. The loser stands for the
  // recording stored at 36000, which is not hindered, so its event says same showing and not
  // cancelled for a tuner.
  ASSERT_EQ(0, Run({Candidate({.second = 40000, .tuner = 6, .station = 6, .stands = stored.idFile}),
                    Candidate({.second = 40000, .station = 5})},
                   &kept, 1, other));
  EXPECT_EQ((Kinds{{0, 5}}), kept.scheduled);
  EXPECT_EQ((Kinds{{kSimEventSameShowing, 6}}), kept.unscheduled);

  // Of the proposed source (both null): the stored one gets no events.
  Outcome replaced;
  ASSERT_EQ(0, Run({Candidate({.second = 36000, .station = 5, .stands = stored.idFile})}, &replaced, 1));
  EXPECT_EQ((Kinds{{0, 5}}), replaced.scheduled);
  EXPECT_TRUE(replaced.unscheduled.empty());
  EXPECT_TRUE(replaced.conflicts.empty());
}

TEST_F(Simulator, DiskConflicts) {
  // Capacity 100000 KB less 1000 of overhead.
  disk->SetOverhead(10, 1000);
  // 99000 KB are usable, so two recordings of 60000 never fit together, and each case shows
  // another way to make room. The first victim runs until 43200 and is still recording at 37000.
  // The second ended at 31800, and its expiration is pulled in to 36000, when the room is needed.
  // The third had expired by then, so its expiration stays at 30000.
  struct Case {
    const char* what;
    std::vector<Shape> shapes;
    Kinds scheduled, unscheduled;
    int32_t victimExpirationSecond;  // -1: not checked
  } cases[] = {
      {"the only victim still records: cancelled",
       {{.second = 36000, .duration = 7200, .size = 60000, .station = 5},
        {.second = 37000, .duration = 1800, .size = 60000, .station = 6}},
       {{0, 6}},
       {{kSimEventCancelledDisk, 5}},
       -1},
      {"an unexpired finished one is shortened",
       {{.second = 30000, .size = 60000, .station = 5}, {.second = 36000, .size = 60000, .station = 6}},
       {{0, 5}, {0, 6}},
       {},
       36000},
      {"an expired finished one is deleted",
       {{.second = 30000, .size = 60000, .station = 5, .keepDays = 0},
        {.second = 36000, .size = 60000, .station = 6}},
       {{0, 5}, {0, 6}},
       {},
       30000},
  };
  for (const Case& c : cases) {
    std::vector<ref<SimRecordingInfo>> candidates;
    for (const Shape& s : c.shapes) candidates.push_back(Candidate(s));
    Outcome out;
    // Two tuners, so that the overlapping pair can only fail for space.
    ASSERT_EQ(0, Run(candidates, &out, 2)) << c.what;
    EXPECT_EQ(c.scheduled, out.scheduled) << c.what;
    EXPECT_EQ(c.unscheduled, out.unscheduled) << c.what;
    // In each case the first candidate is the victim; a cancelled one has no expiration worth
    // checking.
    if (c.victimExpirationSecond >= 0) {
      EXPECT_EQ(At(c.victimExpirationSecond).Value(), candidates[0]->GetExpirationTime().Value()) << c.what;
    }
  }
}

TEST_F(Simulator, Duplicates) {
  SetSimNoReRecordCheck(RecordedBefore);
  // The showings at 36000 and 40000 do not overlap and there are two tuners, so only the duplicate
  // rule can drop one. It needs the same key and a guide behaviour it binds: behaviour 2 loses the
  // later showing, behaviour 1 keeps both. Key 42 is refused with no rival in the run, by the
  // history alone.
  struct Case {
    const char* what;
    std::vector<Shape> shapes;
    Kinds scheduled, unscheduled;
  } cases[] = {
      {"no re-record: the later showing of two loses",
       {{.second = 36000, .guide = 2, .station = 5, .key = 7}, {.second = 40000, .guide = 2, .station = 6, .key = 7}},
       {{0, 5}},
       {{kSimEventCancelledDuplicate, 6}}},
      {"the duplicate rule does not bind guide behaviour 1",
       {{.second = 36000, .guide = 1, .station = 5, .key = 7}, {.second = 40000, .guide = 1, .station = 6, .key = 7}},
       {{0, 5}, {0, 6}},
       {}},
      {"the history of recorded programs has it",
       {{.second = 36000, .guide = 2, .station = 5, .key = 42}},
       {},
       {{kSimEventCancelledDuplicate, 5}}},
      {"other keys are independent",
       {{.second = 36000, .guide = 2, .station = 5, .key = 7}, {.second = 40000, .guide = 2, .station = 6, .key = 8}},
       {{0, 5}, {0, 6}},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<ref<SimRecordingInfo>> candidates;
    for (const Shape& s : c.shapes) candidates.push_back(Candidate(s));
    Outcome out;
    ASSERT_EQ(0, Run(candidates, &out, 2)) << c.what;
    EXPECT_EQ(c.scheduled, out.scheduled) << c.what;
    EXPECT_EQ(c.unscheduled, out.unscheduled) << c.what;
  }
  // Shows that the check installed above was really asked.
  EXPECT_GT(gHistoryCalls, 0);
  // The history's recording is named as the one kept instead.
  Outcome out;
  // Guide behaviour 5 is bound by the history as well.
  ref<SimRecordingInfo> c = Candidate({.guide = 5, .key = 42});
  ASSERT_EQ(0, Run({c}, &out));
  // Asserted first, as the next line goes through it.
  ASSERT_TRUE(c->GetGotInstead());
  EXPECT_EQ(4242u, c->GetGotInstead()->GetRecordingRef().idFile);
}

TEST_F(Simulator, MostRecordingsOfTheProposedSource) {
  // Three in a row of the source, at most two kept: the third start removes
  // the first, which has ended, with a deletion time at that start.
  std::vector<ref<SimRecordingInfo>> candidates = {Candidate({.second = 30000, .station = 5}),
                                                   Candidate({.second = 33000, .station = 6}),
                                                   Candidate({.second = 36000, .station = 7})};
  Outcome out;
  // One tuner is enough, since the three showings follow each other; the null source is the one
  // these candidates have, and 2 is the limit.
  ASSERT_EQ(0, Run(candidates, &out, 1, DbNullObjId, 2));
  // The first recording still counts as scheduled: it is recorded and later removed, so the limit
  // shows only in its deletion time.
  EXPECT_EQ((Kinds{{0, 5}, {0, 6}, {0, 7}}), out.scheduled);
  EXPECT_EQ(At(36000).Value(), candidates[0]->GetDeletionTime().Value());

  // Without a removable one (recorded, keep-until-space) nothing is
  // removed and the run still ends.
  Outcome none;
  std::vector<ref<SimRecordingInfo>> held = {
      Candidate({.second = 30000, .disk = 2, .state = kRecStateCompleted, .station = 5}),
      Candidate({.second = 33000, .disk = 2, .state = kRecStateCompleted, .station = 6})};
  ASSERT_EQ(0, Run(held, &none, 1, DbNullObjId, 1));
  EXPECT_TRUE(none.unscheduled.empty());
  // The second recording's start at 33000 is where a removal would have been stamped, as 36000 was
  // above.
  EXPECT_NE(At(33000).Value(), held[0]->GetDeletionTime().Value());
}

TEST_F(Simulator, TheBudgetEndsTheRunAndLeavesTheOutcome) {
  // A budget of 0 is used up at once, so the run has to stop early.
  ref<ScheduleSimulator> sim = new (pool) ScheduleSimulator(disk.get(), 1, 0);
  ZelCoreArray array(pool, kOwnerZel);
  array.Append(Candidate({}).get());
  ref<SimConflictInfo> info = new (pool) SimConflictInfo();
  ref<SimulatorEvent> mine = new (pool) SimulatorEvent();
  // An event put in beforehand: a run that gives up must not clear or replace what the caller's
  // result already holds.
  info->scheduledM.Append(mine.get());
  EXPECT_EQ(kSimErrTooLong, Job([&]() { return sim->Run(info.get(), &array, DbNullObjId, 0); }));
  ASSERT_EQ(1, info->scheduledM.Count());
  // The same object, not merely one event again.
  EXPECT_EQ(mine.get(), info->scheduledM.Get(0).get());
  // 72 seconds in nanoseconds.
  EXPECT_EQ(kSimBudgetSchedulerNs, 72000000000LL);
}

TEST_F(Simulator, TimesThatDoNotAddUpAreLeftOut) {
  // Ends ten minutes before it starts. Such a recording gets no events at all, so it appears
  // neither as scheduled nor as lost, and the run goes on with the others.
  ref<SimRecordingInfo> backwards = Candidate({.duration = -600, .station = 5});
  Outcome out;
  ASSERT_EQ(0, Run({backwards, Candidate({.station = 9})}, &out));
  EXPECT_EQ((Kinds{{0, 9}}), out.scheduled);
  EXPECT_TRUE(out.unscheduled.empty());
}

TEST_F(Simulator, KeptSpaceFlag) {
  // A keepDays of -1 means kept until deleted. The first case leaves 5000 - 4500 = 500, below the
  // margin; the second leaves 95500. The third leaves the same 500, but the recording expires
  // after two days and so does not count as kept.
  struct Case {
    const char* what;
    uint32_t total;
    int32_t size, keepDays;
    int32_t flag;
  } cases[] = {
      {"kept recordings leave less than the margin", 5000, 4500, -1, 1},
      {"kept recordings leave the margin", 100000, 4500, -1, 0},
      {"nothing kept until deleted", 5000, 4500, 2, 0},
  };
  for (const Case& c : cases) {
    // The size is fixed when a partition is made, so each case gets a new manager; Run picks it up
    // from the fixture's member.
    disk = new (pool) TvSchedDiskManager();
    disk->AddPartition(new (pool) TvSchedPartitionInfo(10, c.total, 0));
    Outcome out;
    ASSERT_EQ(0, Run({Candidate({.size = c.size, .keepDays = c.keepDays})}, &out)) << c.what;
    // The flag is not part of the pairs in Outcome, so it is read from the full result.
    EXPECT_EQ(c.flag, lastM->fKeptSpaceLowM) << c.what;
  }
}

}  // namespace
