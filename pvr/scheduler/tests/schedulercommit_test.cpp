// The commit step on a mounted database: unscheduled records and their
// reasons and texts, recordings it must leave alone, the caller's reason
// against the generic ones, the resume point, and the loser's note of the
// recording kept instead of it.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbjob.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/tests/simfixture.h"
#include "runtime/zelstring.h"

namespace {

using simtest::Shape;

// A plain copy of the stored values, so that a test can compare them after the job that read them
// has ended. firstConflict stays 0 when the recording notes no conflict.
struct Saved {
  int32_t state = 0, reason = 0, conflicts = 0;
  uint32_t firstConflict = 0;
  std::string text;
};

// Each test gets its own scheduler on a mounted volume. Candidates made with stands point at a
// stored recording, so the save updates that record; candidates without it stand for nothing
// stored yet.
struct CommitStep : simtest::SimVolume {
  ref<TvScheduler> scheduler;
  void SetUp() override {
    SimVolume::SetUp();
    scheduler = new (pool) TvScheduler(nullptr);
  }
  // The reverse of SetUp: the scheduler is released while the volume it was made on is still up.
  void TearDown() override {
    scheduler = nullptr;
    SimVolume::TearDown();
  }
  // The list's item of a stored recording, as the simulator would see it.
  ref<SimRecordingInfo> StoredInfo(const DbObjId& id) {
    // Stays null when the list or the lookup fails. EXPECT_EQ records that failure but lets the
    // test run on, so a caller that dereferences the result should check it first.
    ref<SimRecordingInfo> out;
    EXPECT_EQ(0, Job([&]() -> ZelStatus {
                ref<DbCacheList> list;
                ZelStatus s = manager->GetRecordingList(&list);
                ref<DbRecordingListItem> item;
                // The left side of the || is tested first, so a failed GetRecordingList returns
                // before the list is dereferenced.
                if (s || (s = static_cast<DbRecordingList*>(list.get())->GetRecordingById(id.idFile, &item))) return s;
                out = new (pool) SimRecordingInfo(item.get());
                return kZelOk;
              }));
    return out;
  }
  // The time is the same for every event, so the outcomes the tests compare differ by the record
  // and the kind alone.
  ref<SimulatorEvent> Event(SimRecordingInfo* info, int32_t kind) {
    ref<SimulatorEvent> e = new (pool) SimulatorEvent();
    e->pRecInfoM = info;
    e->nKindM = kind;
    e->tWhenM = At(36000);
    return e;
  }
  // Fetches the recording again in a job of its own, so the tests see what was stored and not what
  // the scheduler's objects hold. If the fetch fails, the defaults of Saved come back along with a
  // recorded test failure.
  Saved Read(const DbObjId& id) {
    Saved out;
    EXPECT_EQ(0, Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                out.state = r->GetState();
                out.reason = r->GetCancelReason();
                out.conflicts = r->GetConflictsWithRecordingCount();
                // Entry 0 is asked for only when the count says there is one.
                if (out.conflicts) out.firstConflict = r->GetConflictsWithRecording(0).idFile;
                ref<ZelString> text;
                // An unset text and an empty one both come out as "", so a test expecting "" does
                // not tell them apart.
                if (r->HasErrorString()) r->GetErrorString(&text);
                out.text = text ? text->Utf8() : "";
                return kZelOk;
              }));
    return out;
  }
  ZelStatus SaveUnscheduled(SimulatorEvent* event) {
    return Commit([&]() { return scheduler->SaveUnscheduledNoRetry(event); });
  }
  // Builds the description of a kept recording that the tuner and duplicate texts end with, so the
  // expected strings follow its format instead of spelling it out.
  std::string Describe(SimRecordingInfo* info) {
    ref<ZelString> text;
    SimRecordingInfo::Describe(info, pool, &text);
    return text->Utf8();
  }
};

TEST_F(CommitStep, UnscheduledRecordsSayWhy) {
  ref<SimRecordingInfo> winner = Candidate({.second = 30000, .station = 5});
  const std::string kept = Describe(winner.get());
  // Both the disk and the maximum text stand alone, while the tuner and duplicate texts name the
  // winner. The same-showing case also differs in state: 6 where the others give 2.
  struct Case {
    int32_t kind;
    int32_t state, reason;
    std::string text;
  } cases[] = {
      {kSimEventCancelledDisk, 2, 23, "Not enough disk space available"},
      {kSimEventCancelledTuner, 2, 20, "Tuner conflict with " + kept},
      {kSimEventCancelledDuplicate, 2, 2, "Duplicate of - " + kept},
      {kSimEventCancelledMaxRecordings, 2, 29, "Max recordings for source exceeded"},
      // The reason is the attribute's default: the text stays unset.
      {kSimEventCancelledUnwanted, 2, 19, ""},
      {kSimEventSameShowing, 6, 19, ""},
  };
  for (const Case& c : cases) {
    // A fresh recording for each case. On a shared one, the reason left by the case before could
    // decide whether a text is written.
    DbObjId stored = Store({});
    ref<SimRecordingInfo> loser = Candidate({.stands = stored.idFile});
    loser->SetGotInstead(winner.get());
    ASSERT_EQ(0, SaveUnscheduled(Event(loser.get(), c.kind).get())) << c.kind;
    Saved r = Read(stored);
    EXPECT_EQ(c.state, r.state) << c.kind;
    EXPECT_EQ(c.reason, r.reason) << c.kind;
    EXPECT_EQ(c.text, r.text) << c.kind;
  }
}

// The text is tied to a change of reason. The first save sets reason 20 and names the station 5
// winner; the second finds 20 already there and leaves that text, although the winner is now on
// station 6. The disk save moves the reason to 23, so its text replaces the old one.
TEST_F(CommitStep, ASecondSaveWithTheSameReasonKeepsTheFirstText) {
  DbObjId stored = Store({});
  ref<SimRecordingInfo> loser = Candidate({.stands = stored.idFile});
  ref<SimRecordingInfo> first = Candidate({.station = 5}), second = Candidate({.station = 6});
  loser->SetGotInstead(first.get());
  ASSERT_EQ(0, SaveUnscheduled(Event(loser.get(), kSimEventCancelledTuner).get()));
  loser->SetGotInstead(second.get());
  ASSERT_EQ(0, SaveUnscheduled(Event(loser.get(), kSimEventCancelledTuner).get()));
  EXPECT_EQ("Tuner conflict with " + Describe(first.get()), Read(stored).text);
  // A new reason brings its own text.
  ASSERT_EQ(0, SaveUnscheduled(Event(loser.get(), kSimEventCancelledDisk).get()));
  EXPECT_EQ("Not enough disk space available", Read(stored).text);
}

TEST_F(CommitStep, RecordingsUnderWayOrDoneAreLeftAlone) {
  for (int32_t state : {kRecStateRecording, kRecStateCompleted, kRecStateDeleted, kRecStateActive7}) {
    DbObjId stored = Store({.state = state});
    ref<SimRecordingInfo> loser = Candidate({.stands = stored.idFile});
    // Leaving the recording alone counts as success, not as an error.
    ASSERT_EQ(0, SaveUnscheduled(Event(loser.get(), kSimEventCancelledTuner).get())) << state;
    Saved r = Read(stored);
    EXPECT_EQ(state, r.state);
    // A tuner conflict would have written 20, so finding the default 19 shows that no reason was
    // stored.
    EXPECT_EQ(19, r.reason) << state;
    EXPECT_EQ("", r.text) << state;
  }
}

TEST_F(CommitStep, ANewCandidateIsRecordedUnscheduledOnlyWhenThePolicyKeepsIt) {
  Store({});  // for its station: a new record's showing is made on it
  // Looks for the cancelled record by the candidate's showing, since the candidate does not know
  // the id of a record made for it. The id is written only when one is found and otherwise keeps
  // the caller's value.
  auto cancelled = [&](SimRecordingInfo* info, DbObjId* id) {
    ref<DbRecording> found;
    ZelStatus s = Commit([&]() { return TvSchedulerUtil::FindCancelledRecording(pool, info->GetItem(), &found); });
    if (found) *id = found->GetObjectRef();
    return s;
  };
  // With presentation 4 the save still returns 0 but makes no record, so only the lookup that
  // follows can tell the difference.
  ref<SimRecordingInfo> hidden = Candidate({.station = stationM.idFile, .presentation = 4});
  ASSERT_EQ(0, SaveUnscheduled(Event(hidden.get(), kSimEventCancelledTuner).get()));
  DbObjId none = DbNullObjId;
  EXPECT_EQ(errDbNotFound, cancelled(hidden.get(), &none));

  // Same station as the hidden candidate but another time, so the lookup cannot mix up the two
  // showings.
  ref<SimRecordingInfo> shown = Candidate({.second = 50000, .station = stationM.idFile, .presentation = 1});
  ref<SimRecordingInfo> winner = Candidate({.station = 5});
  shown->SetGotInstead(winner.get());
  ASSERT_EQ(0, SaveUnscheduled(Event(shown.get(), kSimEventCancelledTuner).get()));
  DbObjId made = DbNullObjId;
  ASSERT_EQ(0, cancelled(shown.get(), &made));
  // The new record carries the text as well as the reason.
  Saved r = Read(made);
  EXPECT_EQ(kRecStateCancelled, r.state);
  EXPECT_EQ(20, r.reason);
  EXPECT_EQ("Tuner conflict with " + Describe(winner.get()), r.text);
}

TEST_F(CommitStep, CancellingTakesTheCallersReasonOverTheGenericOnesAndLowersTheResumePoint) {
  // Caller reasons 9 and 19 give way to the event's own, so tuner with 9 ends as 20. Reason 14
  // replaces the tuner and maximum reasons, but disk, duplicate and unwanted keep 23, 2 and 25
  // against it.
  struct Case {
    int32_t kind, callerReason, reason;
  } cases[] = {
      {kSimEventCancelledTuner, 9, 20},  {kSimEventCancelledTuner, 19, 20}, {kSimEventCancelledTuner, 14, 14},
      {kSimEventCancelledMaxRecordings, 9, 29}, {kSimEventCancelledMaxRecordings, 14, 14},
      {kSimEventCancelledDisk, 14, 23},  {kSimEventCancelledDuplicate, 14, 2}, {kSimEventCancelledUnwanted, 14, 25},
  };
  for (const Case& c : cases) {
    DbObjId stored = Store({});
    ref<SimRecordingInfo> info = StoredInfo(stored);
    // StoredInfo reports a failure without stopping the test, so a null result has to be caught
    // here.
    ASSERT_TRUE(info);
    ASSERT_EQ(0, Commit([&]() {
                return scheduler->CommitConflict(Event(info.get(), c.kind).get(), nullptr, c.callerReason, "t");
              }));
    EXPECT_EQ(c.reason, Read(stored).reason) << c.kind << " " << c.callerReason;
  }

  scheduler->SetResumePriority(7);
  // The order matters: 3 lowers the point from 7 to 3, and 5 then has to leave it at 3, which
  // shows that a later, higher value does not raise it again.
  for (int32_t sub : {3, 5}) {
    ref<SimRecordingInfo> info = StoredInfo(Store({.subPriority = sub}));
    ASSERT_EQ(sub, info->GetSubPriority());
    ASSERT_EQ(0, Commit([&]() {
                return scheduler->CommitConflict(Event(info.get(), kSimEventCancelledTuner).get(), nullptr, 19, "t");
              }));
    EXPECT_EQ(3, scheduler->GetResumePriority()) << sub;
  }
  // A finished pass (-1) is not lowered.
  scheduler->SetResumePriority(-1);
  scheduler->LowerResumePriority(2);
  EXPECT_EQ(-1, scheduler->GetResumePriority());
}

TEST_F(CommitStep, TheLoserNotesTheRecordingKeptInsteadOfIt) {
  DbObjId loserId = Store({});
  DbObjId keptId = Store({.second = 40000});
  ref<SimRecordingInfo> loser = StoredInfo(loserId);
  // With no winner set there is nothing to note: the call succeeds and the count stays 0.
  ASSERT_EQ(0, Job([&]() { return scheduler->SaveConflictsWithInfo(Event(loser.get(), kSimEventCancelledTuner).get()); }));
  EXPECT_EQ(0, Read(loserId).conflicts);

  // The winner is a candidate standing for the stored one.
  loser->SetGotInstead(Candidate({.stands = keptId.idFile}).get());
  // As the rebuild calls it: a job of its own, the updater writes (its
  // reference to the kept recording vouched for, as the list's owner does).
  Vouch vouch;
  // The second round must find the note already there and not add another, hence the count of 1
  // below.
  for (int32_t twice = 0; twice < 2; twice++)
    ASSERT_EQ(0, Job([&]() {
                return scheduler->SaveConflictsWithInfo(Event(loser.get(), kSimEventCancelledTuner).get());
              }));
  Saved r = Read(loserId);
  EXPECT_EQ(1, r.conflicts);
  // The note holds the id of the stored recording that the winning candidate stands for.
  EXPECT_EQ(keptId.idFile, r.firstConflict);
}

TEST_F(CommitStep, OnlyALowerResumePointAsksForTheSourcePass) {
  PVRGlobals::Create();
  ref<SchedulerController> controller = new (pool) SchedulerController(nullptr);
  // Subscribed before the first change, so that the request raised by the first step is not
  // missed.
  controller->Subscribe(kEvtSchedDataChanged);
  ref<TvScheduler> own = TvScheduler::Get();
  ASSERT_TRUE(own);
  struct Step {
    int32_t priority, resume;
    // From 7, priority 3 lowers the point and raises the flag; 5 is higher and 3 is equal, so
    // neither asks for anything; 1 lowers it again and raises the flag once more.
    uint32_t pending;
  } steps[] = {{3, 3, kSchedChangedSources}, {5, 3, 0}, {3, 3, 0}, {1, 1, kSchedChangedSources}};
  own->SetResumePriority(7);
  for (const Step& step : steps) {
    own->LowerResumePriority(step.priority);
    EXPECT_EQ(step.resume, own->GetResumePriority()) << step.priority;
    // Taking the flags also clears them; otherwise the second step would still see the flag of the
    // first.
    EXPECT_EQ(step.pending, controller->TakePendingFlags()) << step.priority;
  }
  // The test's own references go first, so none of them still holds the scheduler when the global
  // one is cleared.
  own = nullptr;
  controller = nullptr;
  PVRGlobals::SetScheduler(nullptr);
}

}  // namespace
