// The recording actions on a video manager and a volume: the phases of a
// late recording in order, a recording that keeps what it wrote however it
// stops, cancellations that delete only what never began, the tuner
// answers, empty recordings and the watch-only action.
#include <gtest/gtest.h>

#include <memory>

#include "pvr/recorder/normalrecordingaction.h"
#include "pvr/recorder/tests/actionfixture.h"
#include "pvr/recorder/watchonlyaction.h"
#include "db/cache/dbwatchtable.h"
#include "db/schema/dboutage.h"
#include "db/schema/dbstationday.h"
#include "video/videostate.h"
#include "graphics/resourcemanager.h"

namespace {

using actiontest::ActionTest;

TEST_F(ActionTest, ALateRecordingRunsItsPhasesInOrderAndIsStoredInProgress) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action;
  ASSERT_EQ(CreateRecorderAction(&host, Item(id).get(), &action), 0);
  EXPECT_NE(dynamic_cast<TvNormalRecording*>(action.get()), nullptr);
  EXPECT_EQ(host.Pending(), (std::vector<std::string>{"Initial"}));

  ASSERT_EQ(host.Run("Initial"), 0);
  ZelTime now;
  now.SetNow();
  // The start moved to now: its phases are due at once, one after another.
  EXPECT_LE(action->GetStartTime().Value(), now.Value());
  EXPECT_GT(action->GetStartTime().Value(), now.Value() - 5 * ZelTime::kNsPerSec);
  EXPECT_EQ(host.Pending(), (std::vector<std::string>{"RequestTuner"}));
  EXPECT_LE(host.tasks[0]->deadlineM.Value(), now.Value());
  ASSERT_EQ(host.Run("RequestTuner"), 0);
  EXPECT_EQ(action->GetState(), kActionTunerRequested);
  Deliver(action.get());
  ASSERT_EQ(host.Run("Allocate"), 0);
  EXPECT_EQ(action->GetState(), kActionAllocated);
  EXPECT_EQ(Stored(id)->GetState(), 7);
  EXPECT_EQ(Stored(id)->GetPartCount(), 1);
  ASSERT_EQ(host.Run("Start"), 0);
  EXPECT_EQ(action->GetState(), kActionRecording);
  EXPECT_EQ(Stored(id)->GetState(), 3);
  EXPECT_EQ(recordingMedia.Count("StartRecording 0"), 1);
  EXPECT_EQ(host.Pending(), (std::vector<std::string>{"Check", "Update", "Stop", "StopPending"}));
  // The usage start record: 0xD002D, the station, byte 24 0.
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.back().Word(0), kEvtRecordingUsage);
  EXPECT_EQ(host.sent.back().Word(1), stationM.idFile);
  EXPECT_EQ(host.sent.back().Byte(24), 0);
}

// A crash must not lose a recording's first minute: its clip times and its
// stream's count are stored a few seconds after the start, again at that
// short delay until the stream holds more than its header, then at the
// update interval.
TEST_F(ActionTest, TheFirstUpdateComesSecondsAfterTheStartUntilRecordsAreStored) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  ASSERT_EQ(action->GetState(), kActionRecording);
  auto updateDelay = [&]() -> int64_t {
    for (const auto& t : host.tasks)
      if (std::string(t->pNameM) == "Update") return t->relativeOffsetM.Value() / ZelTime::kNsPerSec;
    return -1;
  };
  const int64_t soon = kFirstUpdateSeconds + RmGetTime(0x180027).Value() / ZelTime::kNsPerSec;
  const int64_t interval = RmGetTime(0x180026).Value() / ZelTime::kNsPerSec;
  EXPECT_EQ(updateDelay(), soon);
  Written(FirstPart(id), 1);  // the header alone
  ASSERT_EQ(host.Run("Update"), 0);
  ref<DbRecordingPart> part;
  ASSERT_EQ(Job([&] { return Stored(id)->GetPartObject(0, &part); }), 0);
  EXPECT_TRUE(part->HasBegin());
  EXPECT_EQ(updateDelay(), soon);
  Written(FirstPart(id), 6);
  ASSERT_EQ(host.Run("Update"), 0);
  EXPECT_EQ(updateDelay(), interval);
  ASSERT_EQ(host.Run("Update"), 0);
  EXPECT_EQ(updateDelay(), interval);

}

// A crash keeps what the streams' headers counted, up to a minute past the
// last update and across a part begun after it: the start-up clean-up
// keeps both parts, times each by what its stream holds, and starts the
// outage where the kept picture ends.
TEST_F(ActionTest, ACrashKeepsEveryPartAsFarAsItsStreamReached) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  ASSERT_EQ(action->GetState(), kActionRecording);
  const uint32_t first = FirstPart(id);
  ASSERT_EQ(host.Run("Update"), 0);  // the first part timed 0 to 5000 ms
  uint32_t second = 0;
  ASSERT_EQ(::AllocateClipHelper(pool, id, 4096, &second), 0);
  // The box dies. The file system counts nothing (the streams were never
  // stopped); their headers count what reached the disk.
  recordingMedia.headers = {{first, {40, 30000}}, {second, {20, 9000}}};
  // Began as its showing did, its update 5 s in (as the fake clip times
  // say), so that the outage's start is the kept length.
  ZelTime showingStart;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbRecording> r;
              ref<DbShowing> showing;
              if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
              if (ZelStatus e = r->GetShowingObject(&showing)) return e;
              showing->GetStartTime(&showingStart);
              r->SetStartTime(showingStart);
              r->SetStopTime(showingStart + ZelTime(5 * ZelTime::kNsPerSec));
              return DbJobSaveObject(r.get());
            }),
            0);
  ASSERT_EQ(CleanupRecording(pool, id, nullptr), 0);
  ref<DbRecording> r = Stored(id);
  EXPECT_EQ(r->GetState(), 4);
  ASSERT_EQ(r->GetPartCount(), 2);
  ref<DbRecordingPart> part0, part1;
  ASSERT_EQ(Job([&] { return r->GetPartObject(0, &part0); }), 0);
  ASSERT_EQ(Job([&] { return r->GetPartObject(1, &part1); }), 0);
  EXPECT_EQ(part0->GetBegin(), 0);
  EXPECT_EQ(part0->GetEnd(), 30000);
  ASSERT_TRUE(part1->HasBegin());
  EXPECT_EQ(part1->GetBegin(), 30000);
  EXPECT_EQ(part1->GetEnd(), 39000);
  EXPECT_EQ(r->GetStreamFileSize(), (40 + 20) * 128);
  ASSERT_EQ(r->GetOutageCount(), 1);
  ref<DbOutage> outage;
  ASSERT_EQ(Job([&] { return r->GetOutageObject(0, &outage); }), 0);
  EXPECT_EQ(outage->GetStartTimeMs(), 39000);
}

TEST_F(ActionTest, AStoppedRecordingIsCompletedWithItsPartsTimedAndSized) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  ASSERT_EQ(action->GetState(), kActionRecording);
  Written(FirstPart(id), 6);
  ASSERT_EQ(action->StopNow(5, "recorder shutdown"), 0);
  EXPECT_EQ(action->GetState(), kActionStopping);
  EXPECT_EQ(recordingMedia.Count("StopRecording 0"), 1);
  Deliver(action.get());  // the recording-stopped event schedules the cleanup
  ASSERT_TRUE(host.FPending("Cleanup"));
  EXPECT_FALSE(host.FPending("Stop"));
  ASSERT_EQ(host.Run("Cleanup"), 0);
  EXPECT_EQ(action->GetState(), kActionCleanedUp);
  ref<DbRecording> r = Stored(id);
  EXPECT_EQ(r->GetState(), 4);
  ASSERT_EQ(r->GetPartCount(), 1);
  ref<DbRecordingPart> part;
  ASSERT_EQ(Job([&] { return r->GetPartObject(0, &part); }), 0);
  EXPECT_TRUE(part->HasBegin());
  EXPECT_EQ(part->GetBegin(), 0);
  EXPECT_EQ(part->GetEnd(), 5000);
  EXPECT_GT(r->GetStreamFileSize(), 0);
  EXPECT_EQ(ErrorText(id), "recorder shutdown");
  // The data-changed event and the usage end record with end code 0.
  bool changed = false;
  for (const EvtEvent& e : host.sent) changed |= e.Word(0) == kEvtRecordingDataChanged;
  EXPECT_TRUE(changed);
  EXPECT_EQ(host.sent.back().Word(0), kEvtRecordingUsage);
  EXPECT_EQ(host.sent.back().Byte(24), 1);
  EXPECT_EQ(host.sent.back().Byte(27), 0);
}

TEST_F(ActionTest, AnEmptyRecordingIsCancelledByItsInput) {
  struct Case {
    int32_t input;
    uint32_t records;
    int32_t state, reason;
  } cases[] = {{0, 5, 2, 31}, {1, 5, 2, 32}, {0, 6, 4, 19}};
  Box(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input * 100 + static_cast<int32_t>(c.records));
    {
      // The other input is busy, so the recording lands on the wanted one.
      TvVideoLocker hold(guts);
      In(0)->SetState(c.input == 1 ? kInputRecording : kInputLiveCache);
    }
    DbObjId id = Scheduled(60, 600);
    ref<TvRecorderAction> action = Started(id);
    ASSERT_EQ(action->GetState(), kActionRecording);
    ASSERT_EQ(action->GetProxy()->GetStatus()->nInputIdM, c.input);
    Written(FirstPart(id), c.records);
    ASSERT_EQ(action->StopNow(5, "stop"), 0);
    Deliver(action.get());
    ASSERT_EQ(host.Run("Cleanup"), 0);
    EXPECT_EQ(Stored(id)->GetState(), c.state);
    EXPECT_EQ(Stored(id)->GetCancelReason(), c.reason);
    host.tasks.clear();
    TvVideoLocker hold(guts);
    In(0)->SetState(kInputLiveCache);
  }
}

TEST_F(ActionTest, AFailingPhaseDeletesOnlyARecordingThatNeverBegan) {
  Box(1);
  // Before the start: Start finds no session and the phase aborts with 4.
  DbObjId early = Scheduled(60, 600);
  ref<TvRecorderAction> first;
  ASSERT_EQ(CreateRecorderAction(&host, Item(early).get(), &first), 0);
  ASSERT_EQ(host.Run("Initial"), 0);
  ASSERT_EQ(host.Run("RequestTuner"), 0);
  Deliver(first.get());
  ASSERT_EQ(host.Run("Allocate"), 0);
  first->GetProxy()->Close();
  EXPECT_NE(host.Run("Start"), 0);
  EXPECT_EQ(first->GetState(), kActionAborted);
  EXPECT_EQ(Stored(early)->GetState(), 2);
  EXPECT_EQ(Stored(early)->GetCancelReason(), kCancelInternalError);
  EXPECT_EQ(Stored(early)->GetPartCount(), 0);
  EXPECT_EQ(ErrorText(early), "Error in Start: " + std::string(ZelErrorName(errTvRecorderNotFound)));
  host.tasks.clear();

  // Once it runs: a failing Update stops it and keeps what it wrote.
  DbObjId running = Scheduled(60, 600);
  ref<TvRecorderAction> second = Started(running);
  ASSERT_EQ(second->GetState(), kActionRecording);
  Written(FirstPart(running), 8);
  recordingMedia.positionStatus = 0x40001;
  EXPECT_NE(host.Run("Update"), 0);
  EXPECT_EQ(second->GetState(), kActionStopping);
  EXPECT_EQ(Stored(running)->GetState(), 3);
  EXPECT_EQ(Stored(running)->GetPartCount(), 1);
  Deliver(second.get());
  ASSERT_EQ(host.Run("Cleanup"), 0);
  EXPECT_EQ(Stored(running)->GetState(), 4);
  EXPECT_NE(ErrorText(running).find("Error in Update"), std::string::npos);
}

TEST_F(ActionTest, StopNowCancelsBeforeTheStartAndKeepsAfterIt) {
  Box(1);
  DbObjId waiting = Scheduled(60, 600);
  ref<TvRecorderAction> first;
  ASSERT_EQ(CreateRecorderAction(&host, Item(waiting).get(), &first), 0);
  ASSERT_EQ(host.Run("Initial"), 0);
  ASSERT_EQ(host.Run("RequestTuner"), 0);
  ASSERT_EQ(first->StopNow(10, "user stop"), 0);
  EXPECT_EQ(first->GetState(), kActionAborted);
  EXPECT_TRUE(host.tasks.empty());
  EXPECT_EQ(Stored(waiting)->GetState(), 2);
  EXPECT_EQ(Stored(waiting)->GetCancelReason(), 10);
  // A second abort of the finished action changes nothing.
  first->SetCancelReason(4);
  first->Abort("again");
  EXPECT_EQ(Stored(waiting)->GetCancelReason(), 10);
  EXPECT_EQ(ErrorText(waiting), "user stop");

  DbObjId running = Scheduled(60, 600);
  ref<TvRecorderAction> second = Started(running);
  Written(FirstPart(running), 8);
  ASSERT_EQ(second->StopNow(10, "user stop"), 0);
  EXPECT_EQ(second->GetState(), kActionStopping);
  // Told again while stopping (the scheduler's stop, then shutdown): kept.
  ASSERT_EQ(second->StopNow(5, "recorder shutdown"), 0);
  EXPECT_EQ(second->GetState(), kActionStopping);
  EXPECT_EQ(Stored(running)->GetState(), 3);
  EXPECT_EQ(ErrorText(running), "user stop\nrecorder shutdown");
}

TEST_F(ActionTest, TunerAnswersDecideTheCancelReason) {
  struct Case {
    uint16_t code;
    uint32_t status;
    int32_t reason;
  } cases[] = {{kCodeRecordingRefused, 0x1D0006, 3}, {kCodeRecordingRefused, 0x1D0007, 34},
               {kCodeRecordingDropped, 0, 34}, {kCodeRecordingEnded, 0, 4}};
  Box(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 1000 + static_cast<int32_t>(c.status & 0xff));
    DbObjId id = Scheduled(60, 600);
    ref<TvRecorderAction> action;
    ASSERT_EQ(CreateRecorderAction(&host, Item(id).get(), &action), 0);
    ASSERT_EQ(host.Run("Initial"), 0);
    ASSERT_EQ(host.Run("RequestTuner"), 0);
    EvtEvent e = EvtEvent::Make(kEvtVideoSession, c.code);
    e.SetWord(1, static_cast<uint32_t>(action->GetSessionId()));
    e.SetWord(TvSessionEventLayout::kWordStatus, c.status);
    EXPECT_EQ(action->HandleVideoSessionEvent(e), 0);
    EXPECT_EQ(action->GetState(), kActionAborted);
    EXPECT_EQ(Stored(id)->GetState(), 2);
    EXPECT_EQ(Stored(id)->GetCancelReason(), c.reason);
    host.tasks.clear();
  }
}

TEST_F(ActionTest, ARecordingPastItsPaddedEndIsCancelledAtTheInitialPhase) {
  Box(1);
  DbObjId id = Scheduled(700, 600);
  ref<TvRecorderAction> action;
  ASSERT_EQ(CreateRecorderAction(&host, Item(id).get(), &action), 0);
  ASSERT_EQ(host.Run("Initial"), 0);
  EXPECT_EQ(action->GetState(), kActionAborted);
  EXPECT_TRUE(host.tasks.empty());
  EXPECT_EQ(action->GetProxy(), nullptr);
  EXPECT_EQ(Stored(id)->GetState(), 2);
  EXPECT_EQ(Stored(id)->GetCancelReason(), kCancelPowerWasOff);
}

TEST_F(ActionTest, ALaterEndReplansBothStopTasksAndAnUnchangedOneNone) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  TvRecordingPhaseTask* stop = action->FindTask(kPhaseStop);
  ASSERT_NE(stop, nullptr);
  ZelTime deadline = stop->deadlineM;
  EXPECT_EQ(action->ResetEndTime(), 0);
  EXPECT_EQ(action->FindTask(kPhaseStop), stop);
  action->GetItem()->SetEndPadding(120);
  EXPECT_EQ(action->ResetEndTime(), 0);
  ASSERT_NE(action->FindTask(kPhaseStop), nullptr);
  EXPECT_EQ(action->FindTask(kPhaseStop)->deadlineM.Value() - deadline.Value(), 120 * ZelTime::kNsPerSec);
  EXPECT_EQ(host.Pending().size(), 4u);
}

TEST_F(ActionTest, AWatchOnlyEventIsAdmittedOrRefusedAndItsRecordingGoes) {
  Box(1);
  DbObjId id = Scheduled(60, 600, kTunerBehaviorWatchOnly);
  ref<TvRecorderAction> action;
  ASSERT_EQ(CreateRecorderAction(&host, Item(id).get(), &action), 0);
  ASSERT_NE(dynamic_cast<TvWatchOnlyRecording*>(action.get()), nullptr);
  ASSERT_EQ(host.Run("Initial"), 0);
  EXPECT_EQ(action->GetProxy()->GetSessionType(), kSessionWatchOnlyPPV);
  ASSERT_EQ(host.Run("RequestTuner"), 0);
  Deliver(action.get());
  ASSERT_EQ(host.Run("Allocate"), 0);
  int32_t s = host.Run("Start");
  EXPECT_EQ(action->GetState(), kActionAborted);
  EXPECT_TRUE(host.tasks.empty());
  EXPECT_EQ(Stored(id)->GetState(), 2);
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent.back().Word(0), kEvtRecordingUsage);
  EXPECT_EQ(host.sent.back().Byte(24), 1);
  EXPECT_EQ(host.sent.back().Byte(25), 3);  // its SelectionType
  if (s == 0) {
    EXPECT_EQ(Stored(id)->GetCancelReason(), kCancelLiveCacheOnlySuccessful);
    EXPECT_EQ(host.sent.back().Byte(27), kCancelLiveCacheOnlySuccessful);
  } else {
    EXPECT_EQ(Stored(id)->GetCancelReason(), kCancelInternalError);
    EXPECT_EQ(host.sent.back().Byte(27), kCancelInternalError);
  }
  // Its events change nothing.
  EvtEvent e = EvtEvent::Make(kEvtVideoSession, kCodeRecordingEnded);
  EXPECT_EQ(action->HandleVideoSessionEvent(e), 0);
  EXPECT_EQ(action->GetState(), kActionAborted);
}

}  // namespace

namespace {

std::vector<int32_t> gSlots;

TEST_F(ActionTest, APolicyFailureAfterCompletionKeepsTheRecording) {
  gSlots.clear();
  TvPolicySeam* seam = GetTvPolicySeam();
  seam->getPolicyForItem = [](DbRecordingListItem*, ref<ZelCore>* out) {
    *out = new (actiontest::ActionTest::pool) ZelString("policy");
  };
  seam->call = [](ZelCore*, int32_t slot, DbRecordingListItem*, EvtPipeElem*, int32_t*, int32_t*) -> ZelStatus {
    gSlots.push_back(slot);
    return slot == 9 ? 0x40001 : 0;
  };
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  Written(FirstPart(id), 8);
  ASSERT_EQ(host.Run("StopPending"), 0);
  ASSERT_EQ(action->StopNow(5, "stop"), 0);
  Deliver(action.get());
  EXPECT_EQ(host.Run("Cleanup"), 0);
  EXPECT_EQ(action->GetState(), kActionCleanedUp);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  EXPECT_EQ(gSlots, (std::vector<int32_t>{4, 5, 6, 8, 10, 9}));
  *seam = TvPolicySeam{};
}

}  // namespace

namespace {

TEST_F(ActionTest, ADiskFullWhileRecordingStopsAndKeepsTheRecording) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  Written(FirstPart(id), 8);
  ASSERT_EQ(host.Run("Check"), 0);
  ASSERT_TRUE(host.FPending("IncrementalAlloc"));
  host.freeKb = 0;  // and the reclaim finds nothing to delete
  EXPECT_EQ(host.Run("IncrementalAlloc"), 0);
  EXPECT_EQ(action->GetState(), kActionStopping);
  EXPECT_EQ(recordingMedia.Count("StopRecording 0"), 1);
  Deliver(action.get());
  ASSERT_EQ(host.Run("Cleanup"), 0);
  EXPECT_EQ(Stored(id)->GetState(), 4);
  EXPECT_EQ(Stored(id)->GetPartCount(), 1);
}

}  // namespace

namespace {

struct ShowingTest : ActionTest {
  DbObjId dayM = DbNullObjId;
  // Today's StationDay of the fixture's station: one showing that ends 30 s
  // from now and the next one.
  void Guide() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                ref<DbProgram> program;
                if (ZelStatus s = DbStation::Fetch(stationM, &st)) return s;
                if (ZelStatus s = DbProgram::Fetch(programM, &program)) return s;
                ref<DbStationDay> stationDay;
                if (ZelStatus s = DbStationDay::New(day, st, &stationDay)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                stationDay->ReserveShowings(2);
                const int32_t starts[] = {second - 120, second + 30}, lengths[] = {150, 600};
                for (int32_t k = 0; k < 2; k++) {
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowing::NewIn(stationDay, day, lengths[k], program, st, starts[k], &showing))
                    return s;
                  if (ZelStatus s = stationDay->AddShowing(showing->GetObjectRef(), starts[k])) return s;
                }
                dayM = stationDay->GetObjectRef();
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
  std::vector<DbObjId> Actual(DbObjId id) {
    std::vector<DbObjId> out;
    ref<DbRecording> r = Stored(id);
    for (int32_t i = 0; r && i < r->GetActualShowingCount(); i++) out.push_back(r->GetActualShowing(i));
    return out;
  }
};

TEST_F(ShowingTest, ShowingsAreLookedUpOnlyWhenTheCurrentOneEndsOrItsDayChanges) {
  Box(1);
  Guide();
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  EXPECT_EQ(Actual(id).size(), 1u);  // the showing on the air at the start
  ASSERT_EQ(host.Run("Check"), 0);  // now and 60 s ahead: the next showing too
  std::vector<DbObjId> seen = Actual(id);
  ASSERT_EQ(seen.size(), 2u);
  auto* normal = static_cast<TvNormalRecording*>(action.get());
  auto watched = [&] {
    return DbWatchTable()->CheckWatch(static_cast<uint32_t>(normal->watchOwnerM), dayM.idFile) == kZelOk;
  };
  EXPECT_TRUE(watched());
  ASSERT_EQ(host.Run("Check"), 0);
  EXPECT_EQ(Actual(id), seen);  // nothing looked up again
  // A rewrite of the station day breaks the watch: the showings are found
  // anew, and the watch taken again.
  ASSERT_EQ(Change<DbStationDay>(dayM, [](DbStationDay* d) { d->SetServerVersion(d->GetServerVersion() + 1); }), 0);
  EXPECT_FALSE(watched());
  ASSERT_EQ(host.Run("Check"), 0);
  EXPECT_TRUE(watched());
  EXPECT_EQ(Actual(id).size(), 2u);
}

}  // namespace

namespace {

// An update due between the stop and the cleanup finds the input gone: it
// does nothing, and the cleanup completes the recording with its clip times
// (an abort there would add an error to a recording that is fine).
TEST_F(ActionTest, AnUpdateWhileStoppingLeavesTheRecordingToItsCleanup) {
  Box(1);
  DbObjId id = Scheduled(60, 600);
  ref<TvRecorderAction> action = Started(id);
  Written(FirstPart(id), 8);
  ASSERT_EQ(action->StopNow(5, "stop"), 0);
  ASSERT_EQ(action->GetState(), kActionStopping);
  recordingMedia.positionStatus = 0x40001;
  EXPECT_EQ(host.Run("Update"), 0);
  EXPECT_EQ(action->GetState(), kActionStopping);
  Deliver(action.get());
  ASSERT_EQ(host.Run("Cleanup"), 0);
  EXPECT_EQ(action->GetState(), kActionCleanedUp);
  EXPECT_EQ(ErrorText(id).find("Error in Update"), std::string::npos) << ErrorText(id);
  ref<DbRecording> r = Stored(id);
  EXPECT_EQ(r->GetState(), 4);
  ASSERT_EQ(r->GetPartCount(), 1);
  ref<DbRecordingPart> part;
  ASSERT_EQ(Job([&] { return r->GetPartObject(0, &part); }), 0);
  EXPECT_EQ(part->GetEnd(), 5000);
  EXPECT_GT(r->GetStreamFileSize(), 0);
}

}  // namespace
