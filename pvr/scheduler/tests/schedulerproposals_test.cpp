// Proposals on a mounted database with the box's recording policy: what a
// request record is filled with (refusal by disk class, the victims the
// viewer is shown), and an explicit selection's proposal from a showing:
// its keep class, a refusal when nothing is scheduled, the answer for one
// that expires before it starts.
#include "pvr/scheduler/schedulerproposals.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/tests/simfixture.h"

namespace {

using simtest::Shape;

// Builds a one-tuner scheduler over a simulated volume and drives TvSchedulerProposals through its
// records. A record goes in with a showing or list entry, a quality and an expiration; proposing
// fills its scheduled, unscheduled and victim lists, the refusal flag and the simulated outcome.
// Creating then works from that filled record, so the order is propose first, create second. The
// first test skips the simulation and hands FillConflictInfo an outcome made by hand. Tests drop
// the references held in records and locals at their end, before the fixture is taken down.
struct Proposals : simtest::SimVolume {
  ref<TvScheduler> scheduler;
  void SetUp() override {
    SimVolume::SetUp();
    // Set before the scheduler is built, so that a count of one overrides whatever tuners the
    // machine reports.
    setenv("TUNER_COUNT", "1", 1);
    scheduler = new (pool) TvScheduler(nullptr);
    // Room for a recording beside the live cache and the overheads each
    // proposal computes anew.
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    // Partition 10 with room to spare: a refusal against this disk cannot come from lack of space.
    // The no-room case further down replaces it with the same partition at 1000.
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 10000000, 0));
  }
  // The scheduler was made from the fixture's pool, so its reference goes before the base class
  // takes the volume down. The variable is removed too, or the count of one would leak into later
  // tests of the process.
  void TearDown() override {
    unsetenv("TUNER_COUNT");
    scheduler = nullptr;
    SimVolume::TearDown();
  }
  // Every event gets the same instant, so cases differ only by recording and kind.
  ref<SimulatorEvent> Event(SimRecordingInfo* info, int32_t kind) {
    ref<SimulatorEvent> e = new (pool) SimulatorEvent();
    e->pRecInfoM = info;
    e->nKindM = kind;
    e->tWhenM = At(36000);
    return e;
  }
  // Keeps the list's order, so a comparison checks order as well as content. The cast is
  // unchecked: pass only a record's lists, which hold ScheduleEvent, not the outcome's, which hold
  // SimulatorEvent.
  static std::vector<int32_t> Kinds(const ZelCoreArray& list) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Count(); i++) out.push_back(static_cast<ScheduleEvent*>(list.Get(i).get())->nKindM);
    return out;
  }
};

TEST_F(Proposals, TheRecordShowsWhatTheViewerSeesAndIsRefusedByDiskClass) {
  // Disk behaviour 2 of a scheduled recording ranks 19 for space, 5 ranks 12.
  ref<SimRecordingInfo> keepUntilSpace = Candidate({.disk = 2}), plain = Candidate({.disk = 5});
  // Ranks 12 like the plain one, but presentation behaviour 5 keeps it out of the victims even
  // when a tuner conflict cancels it.
  ref<SimRecordingInfo> hidden = Candidate({.disk = 5, .presentation = 5});
  ref<SimRecordingInfo> scheduled = Candidate({.station = 9});
  // Inputs are simulator kinds, expectations are the schedule kinds they turn into. A refusal
  // needs a space loss whose rank reaches the threshold: 19 against 18 refuses, 12 against 18 and
  // 19 against 20 do not. With wto 1 the disk victim is missing from the list, yet its 19 still
  // refuses. In the last case three unscheduled events become two, as the duplicate is not shown.
  struct Case {
    const char* what;
    std::vector<std::pair<SimRecordingInfo*, int32_t>> conflicts, unscheduled;
    int32_t wto;
    uint32_t threshold;
    std::vector<int32_t> victims, unscheduledKinds;
    int32_t refused;
  } cases[] = {
      {"a disk victim below the threshold", {{plain.get(), kSimEventCancelledDisk}}, {}, 0, 18,
       {kScheduleEventCancelledDisk}, {}, 0},
      {"a disk victim at the threshold", {{keepUntilSpace.get(), kSimEventShortenedDisk}}, {}, 0, 18,
       {kScheduleEventShortenedDisk}, {}, 1},
      {"a source's threshold is higher", {{keepUntilSpace.get(), kSimEventShortenedDisk}}, {}, 0, 20,
       {kScheduleEventShortenedDisk}, {}, 0},
      {"watch-only hides disk victims but they still count",
       {{keepUntilSpace.get(), kSimEventCancelledDisk}, {plain.get(), kSimEventCancelledTuner}}, {}, 1, 18,
       {kScheduleEventCancelledTuner}, {}, 1},
      {"recordings the viewer does not see are not victims", {{hidden.get(), kSimEventCancelledTuner}}, {}, 0, 18,
       {}, {}, 0},
      {"unscheduled for space or tuners only, space counts",
       {},
       {{keepUntilSpace.get(), kSimEventCancelledDisk},
        {plain.get(), kSimEventCancelledTuner},
        {plain.get(), kSimEventCancelledDuplicate}},
       0, 18, {}, {kScheduleEventCancelledDisk, kScheduleEventCancelledTuner}, 1},
  };
  for (const Case& c : cases) {
    ref<SimConflictInfo> outcome = new (pool) SimConflictInfo();
    outcome->scheduledM.Append(Event(scheduled.get(), kSimEventStart).get());
    // The table holds bare pointers; the references declared above the table keep the recordings
    // alive for the whole loop.
    for (auto& [info, kind] : c.conflicts) outcome->conflictsM.Append(Event(info, kind).get());
    for (auto& [info, kind] : c.unscheduled) outcome->unscheduledM.Append(Event(info, kind).get());
    outcome->fKeptSpaceLowM = 1;
    TvExplicitSelectionInfo record(pool);
    TvSchedulerProposals::FillConflictInfo(outcome.get(), c.wto, c.threshold, &record);
    EXPECT_EQ(c.victims, Kinds(record.victimsM)) << c.what;
    EXPECT_EQ(c.unscheduledKinds, Kinds(record.unscheduledM)) << c.what;
    // A start that goes ahead is shown as an event without a conflict kind.
    EXPECT_EQ(std::vector<int32_t>{kScheduleEventNone}, Kinds(record.scheduledM)) << c.what;
    EXPECT_EQ(c.refused, record.fRefusedM) << c.what;
    EXPECT_EQ(1, record.fKeptSpaceLowM) << c.what;
    // The record refers to the very same outcome object, not to a copy of it.
    EXPECT_EQ(outcome.get(), record.pSimConflictM.get()) << c.what;
    record.Clear();
    record.pSimConflictM = nullptr;
  }
}

TEST_F(Proposals, AnExplicitSelectionsKeepClassAndItsRefusals) {
  Store({});  // a station to show on
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  // One hour ahead, taken through day and seconds and back, so that start is the exact whole
  // second the showing has and the keep times below count from there.
  ZelTime(now.Value() + 3600 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
  ref<DbShowing> showing;
  DbShowingBase::NewDetached(&showing, pool, day, 1800, second);
  showing->SetStationRef(stationM);
  ZelTime start;
  start.FromDaySeconds(day, second);
  // keepSeconds counts from the showing's start. The last case expires at start minus ten minutes,
  // about fifty minutes from now: still in the future, but before anything could be recorded.
  struct Case {
    const char* what;
    int64_t keepSeconds;
    ZelStatus status;
    int32_t result, scheduled, refused;
  } cases[] = {
      {"kept for a week", 7 * 86400, 0, 0, 1, 0},
      {"kept for a day and a half", 36 * 3600, 0, 1, 1, 0},
      {"kept for hours", 3 * 3600, 0, 2, 1, 0},
      {"expires before it starts", -600, errTvSchedMissing, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TvExplicitSelectionInfo record(pool);
    record.pShowingM = showing;
    record.nQualityM = 40;
    record.tExpireM = ZelTime(start.Value() + c.keepSeconds * ZelTime::kNsPerSec);
    // A value none of the cases expects, so the 0 of the expired case must have been written by
    // the call.
    record.nResultM = 9;
    EXPECT_EQ(c.status, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &record)) << c.what;
    EXPECT_EQ(c.result, record.nResultM) << c.what;
    EXPECT_EQ(c.scheduled, record.scheduledM.Count()) << c.what;
    EXPECT_EQ(c.refused, record.fRefusedM) << c.what;
    // Only a proposal that was simulated carries an outcome; the expired one is turned away with
    // none.
    EXPECT_EQ(c.status == 0, static_cast<bool>(record.pSimConflictM)) << c.what;
    record.pSimConflictM = nullptr;
    record.pShowingM = nullptr;
  }

  // No room at all: nothing is scheduled, so the selection is refused.
  scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
  // Only the disk changes; tuner and showing stay as in the cases above, so the loss can only be
  // one of space.
  scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 1000, 0));
  TvExplicitSelectionInfo full(pool);
  full.pShowingM = showing;
  full.nQualityM = 40;
  full.tExpireM = ZelTime(start.Value() + 3 * 3600 * ZelTime::kNsPerSec);
  // The call itself succeeds: a refusal is told by the record's flag and lists, not by the status.
  ASSERT_EQ(0, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &full));
  EXPECT_EQ(0, full.scheduledM.Count());
  EXPECT_EQ(std::vector<int32_t>{kScheduleEventCancelledDisk}, Kinds(full.unscheduledM));
  EXPECT_EQ(1, full.fRefusedM);
  // The same three hours gave class 2 above; with nothing scheduled the class stays 0.
  EXPECT_EQ(0, full.nResultM);
  full.pSimConflictM = nullptr;
  full.pShowingM = nullptr;
}

TEST_F(Proposals, CreatingTheSelectionCommitsWhatWasShownSimulatedAgain) {
  Store({});  // a station to show on
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  ZelTime(now.Value() + 7200 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
  ref<DbShowing> showing;
  DbShowingBase::NewDetached(&showing, pool, day, 1800, second);
  showing->SetStationRef(stationM);
  ZelTime start;
  start.FromDaySeconds(day, second);

  TvExplicitSelectionInfo record(pool);
  record.pShowingM = showing;
  record.nQualityM = 40;
  record.tExpireM = ZelTime(start.Value() + 86400 * ZelTime::kNsPerSec);
  // Creating needs a proposal's result in the record, so this must come first; the third record
  // below shows what happens without it.
  ASSERT_EQ(0, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &record));
  ASSERT_EQ(1, record.scheduledM.Count());
  ref<DbRecording> made;
  ASSERT_EQ(0, TvSchedulerProposals::CreateExplicit(scheduler.get(), &record, &made));
  ASSERT_TRUE(made);
  EXPECT_EQ(kRecStateScheduled, made->GetState());
  EXPECT_EQ(0, record.scheduledM.Count());  // the record is cleared

  // The same selection again finds the stored one: it stands for it and
  // nothing new is made.
  TvExplicitSelectionInfo again(pool);
  again.pShowingM = showing;
  again.nQualityM = 40;
  again.tExpireM = record.tExpireM;
  ASSERT_EQ(0, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &again));
  ASSERT_EQ(1, again.scheduledM.Count());
  ref<DbRecording> second_;
  ASSERT_EQ(0, TvSchedulerProposals::CreateExplicit(scheduler.get(), &again, &second_));
  ASSERT_TRUE(second_);
  // Equal file ids prove that the second creation handed back the stored recording.
  EXPECT_EQ(made->GetObjectRef().idFile, second_->GetObjectRef().idFile);

  // Made and found in the cached list; without a proposal nothing is made.
  TvExplicitSelectionInfo third(pool);
  third.pShowingM = showing;
  third.nQualityM = 40;
  third.tExpireM = record.tExpireM;
  ref<DbRecordingListItem> item;
  // Skipping the proposal is not an error: the status is 0 and the item stays empty, so a caller
  // has to test the item.
  ASSERT_EQ(0, TvSchedulerProposals::CreateExplicitAndFindItem(scheduler.get(), &third, &item));
  EXPECT_FALSE(item);
  ASSERT_EQ(0, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &third));
  ASSERT_EQ(0, TvSchedulerProposals::CreateExplicitAndFindItem(scheduler.get(), &third, &item));
  ASSERT_TRUE(item);
  EXPECT_EQ(made->GetObjectRef().idFile, item->GetRecordingRef().idFile);
  item = nullptr;
  third.pSimConflictM = nullptr;
  third.pShowingM = nullptr;
  record.pSimConflictM = nullptr;
  again.pSimConflictM = nullptr;
  record.pShowingM = again.pShowingM = nullptr;
  made = second_ = nullptr;
}

// Both cases store a recording at 36000 and ask for 50000. Guide behaviour 3 takes the new start;
// guide behaviour 1 stays at 36000, and the proposal clears the new-time flag to say so.
TEST_F(Proposals, AChangeMovesAManualRecordingOnlyToItsNewTime) {
  struct Case {
    const char* what;
    int32_t guide;
    int32_t expectedSecond;  // the candidate's showing start
    int32_t newTimeKept;
  } cases[] = {
      {"a manual recording moves", 3, 50000, 1},
      {"a showing-based recording keeps its showing", 1, 36000, 0},
  };
  for (const Case& c : cases) {
    DbObjId stored = Store({.second = 36000, .guide = c.guide});
    ref<DbRecordingListItem> entry;
    ASSERT_EQ(0, Job([&]() -> ZelStatus {
                ref<DbCacheList> list;
                ZelStatus s = manager->GetRecordingList(&list);
                // The entry is looked up in the cached list within the same job that got the list;
                // a failure to get the list is returned before it is used.
                return s ? s : static_cast<DbRecordingList*>(list.get())->GetRecordingById(stored.idFile, &entry);
              }));
    TvChangeRecordingInfo record(pool);
    record.pRecordingItemM = entry;
    record.nQualityM = 40;
    // The expiration is handed back unchanged, so the new time is what the proposal has to decide
    // on.
    record.tExpireM = entry->GetExpirationTime();
    record.fNewTimeM = 1;
    record.tNewStartM = At(50000);
    record.nNewDurationM = 1200;
    ASSERT_EQ(0, TvSchedulerProposals::ProposeChange(scheduler.get(), &record)) << c.what;
    ASSERT_EQ(1, record.scheduledM.Count()) << c.what;
    auto* first = static_cast<ScheduleEvent*>(record.scheduledM.Get(0).get());
    EXPECT_EQ(At(c.expectedSecond).Value(), first->pItemM->GetShowingStartTime().Value()) << c.what;
    // Goes in as 1 in both cases, so a 0 here was set by ProposeChange.
    EXPECT_EQ(c.newTimeKept, record.fNewTimeM) << c.what;
    EXPECT_EQ(0, record.fRefusedM) << c.what;
    record.pSimConflictM = nullptr;
    record.pRecordingItemM = nullptr;
  }
}

}  // namespace
