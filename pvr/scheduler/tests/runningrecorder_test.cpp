// The scheduler beside a running recorder: a conflict that cancels a
// recording hands its stop to the recorder from inside the scheduler's job
// (waiting there for the recorder's heartbeat would never end), and the
// heartbeat that follows carries it out. A due selection starts at once.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "events/evtpipe.h"
#include "media/clips/mediaglobals.h"
#include "pvr/recorder/pvrglobals.h"
// The recorder's cancel reasons share names with the scheduler's (the same
// numbering); this file needs both sides.
#define TvCancelReason TvRecorderCancelReason
#define kCancelInternalError kRecorderCancelInternalError
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#undef TvCancelReason
#undef kCancelInternalError
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/simrecords.h"
#include "pvr/scheduler/tests/simfixture.h"
#include "runtime/zelstring.h"

namespace {

using simtest::Shape;

// An action held in the state the test gives it: no phase runs, so only
// the recorder's stop moves it. The counters live in the shared pool with
// the action, where the recorder's thread writes them.
struct HeldAction : TvRecorderAction {
  HeldAction(DbRecordingListItem* item, TvRecorderActionHost* host, int32_t state) : TvRecorderAction(item, host) {
    RemoveAllTasks();
    stateM = state;
  }
  void OnAbort(const char*) override { aborts++; }
  ZelStatus Stop() override {
    stops++;
    return 0;
  }
  void Spare() override {}
  void DumpMembers(ZelDumper*) override {}
  ZelStatus HandleRecorderEvent(const EvtEvent&) override { return 0; }
  ZelStatus HandleVideoSessionEvent(const EvtEvent&) override { return 0; }
  ZelStatus Initial() override { return 0; }
  ZelStatus RequestTuner() override { return 0; }
  ZelStatus Allocate() override { return 0; }
  ZelStatus Start() override { return 0; }
  ZelStatus Check() override { return 0; }
  ZelStatus Update() override { return 0; }
  ZelStatus IncrementalAlloc() override { return 0; }
  ZelStatus StopPending() override { return 0; }
  ZelStatus Cleanup() override { return 0; }
  ZelStatus DeletionTimeout() override { return 0; }
  int32_t stops = 0;
  int32_t aborts = 0;
};

struct RunningRecorder : simtest::SimVolume {
  ref<EvtPipeControl> graph;
  ref<TvRecorder> recorder;
  ref<TvScheduler> scheduler;

  void SetUp() override {
    SimVolume::SetUp();
    ASSERT_EQ(CreateMediaGlobals(), 0);
    graph = new (pool) EvtPipeControl();
    recorder = new (pool) TvRecorder(graph.get());
    PVRGlobals::Create();
    PVRGlobals::SetRecorder(recorder.get());
    recorder->SetTickInterval(100);
    ASSERT_EQ(recorder->Initialize(), 0);
    scheduler = new (pool) TvScheduler(nullptr);
  }
  void TearDown() override {
    scheduler = nullptr;
    recorder->Shutdown();
    PVRGlobals::SetRecorder(nullptr);
    recorder = nullptr;
    graph->Shutdown();
    graph = nullptr;
    DestroyMediaGlobals();
    SimVolume::TearDown();
  }
  // Returns once a heartbeat that began after the call has ended: what was
  // handed to the recorder before has been carried out.
  void AfterNextHeartbeat() { recorder->StopNow(DbNullObjId, 0, "sync"); }

  // A stored recording in the state, its list entry and a recorder action
  // for it in actionState, with the tuner behaviour.
  struct Running {
    DbObjId id;
    ref<SimRecordingInfo> info;
    ref<HeldAction> action;
  };
  Running Make(int32_t state, int32_t actionState, int32_t second, int32_t tuner = 1) {
    Running r;
    r.id = Store({.second = second, .tuner = tuner, .state = state});
    r.info = Candidate({.second = second, .tuner = tuner, .state = state});
    r.info->GetItem()->SetRecordingRef(r.id);
    recorder->GetLock()->Lock();
    r.action = new (pool) HeldAction(r.info->GetItem(), recorder.get(), actionState);
    recorder->AppendAction(r.action.get());
    recorder->GetLock()->Unlock();
    return r;
  }
  // The conflict's commit, in a job of its own as the rebuild runs it.
  ZelStatus LoseToConflict(SimRecordingInfo* info) {
    ref<SimulatorEvent> event = new (pool) SimulatorEvent();
    event->pRecInfoM = info;
    event->nKindM = kSimEventCancelledTuner;
    event->tWhenM = At(36000);
    return DbRetryJob(pool, [&] { return scheduler->CommitConflict(event.get(), nullptr, 9, "conflict"); });
  }
  ref<DbRecording> Read(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(DbRetryJob(pool, [&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  std::string ErrorText(DbObjId id) {
    ref<DbRecording> r = Read(id);
    ref<ZelString> text;
    if (r && r->HasErrorString()) r->GetErrorString(&text);
    return text ? text->Utf8() : "";
  }
};

// A recording under way that loses a conflict is stopped and kept: the
// recorder stops it with the reason's text in its error string, and the
// scheduler leaves it to the recorder rather than deleting its clips. The
// same request again (the scheduler's job is retried whole) leaves the
// stopped action alone.
TEST_F(RunningRecorder, AConflictStopsARecordingUnderWayAndKeepsIt) {
  Running r = Make(kRecStateRecording, 3, 36000);
  ASSERT_EQ(LoseToConflict(r.info.get()), 0);
  AfterNextHeartbeat();
  EXPECT_EQ(r.action->stops, 1);
  EXPECT_EQ(r.action->GetState(), 4);
  EXPECT_EQ(r.action->aborts, 0);
  EXPECT_EQ(recorder->QueuedStopCount(), 0);
  ref<DbRecording> back = Read(r.id);
  EXPECT_EQ(back->GetState(), kRecStateRecording);  // the recorder's clean-up completes it
  EXPECT_NE(ErrorText(r.id).find("TvScheduler::StopRecording"), std::string::npos) << ErrorText(r.id);

  ASSERT_EQ(LoseToConflict(r.info.get()), 0);
  AfterNextHeartbeat();
  EXPECT_EQ(r.action->stops, 1);
  EXPECT_EQ(r.action->aborts, 0);
  EXPECT_EQ(r.action->GetState(), 4);
}

// One that has a tuner but has not begun is cancelled: the scheduler
// deletes it with the conflict's reason and the recorder aborts its action.
TEST_F(RunningRecorder, AConflictCancelsARecordingThatHasNotBegun) {
  Running r = Make(kRecStateScheduled, 1, 40000);
  ASSERT_EQ(LoseToConflict(r.info.get()), 0);
  AfterNextHeartbeat();
  EXPECT_EQ(r.action->aborts, 1);
  EXPECT_EQ(r.action->stops, 0);
  EXPECT_EQ(r.action->GetState(), 6);
  ref<DbRecording> back = Read(r.id);
  EXPECT_EQ(back->GetState(), kRecStateCancelled);
  EXPECT_EQ(back->GetCancelReason(), kCancelProgramSourceConflict);
}

// The last source leaving a suggestion while it is recorded (a tuner
// behaviour that does not keep it): the recorder stops it with the caller's
// text, and it is kept.
TEST_F(RunningRecorder, RemovingTheLastSourceStopsARecordingUnderWay) {
  Running r = Make(kRecStateRecording, 3, 44000, 7);
  ref<TvRepeatingManual> source;
  ASSERT_EQ(TvRepeatingManual::CreateAndSave(pool, 50, 3, 0, 0, stationM, 1800, 44000, 0x7f, &source), 0);
  ASSERT_EQ(DbRetryJob(pool, [&] {
              return TvSchedulerUtil::RemoveSource(pool, r.id, source.get(), kCancelProgramSourceModified, "gone");
            }),
            0);
  AfterNextHeartbeat();
  EXPECT_EQ(r.action->stops, 1);
  EXPECT_EQ(r.action->aborts, 0);
  EXPECT_EQ(Read(r.id)->GetState(), kRecStateRecording);
  EXPECT_NE(ErrorText(r.id).find("gone"), std::string::npos) << ErrorText(r.id);
}

// A selection that is due starts at once: the heartbeat that StartNow waits
// for makes the recorder's action for it, and what the scheduler hands out
// is read after that.
TEST_F(RunningRecorder, ADueSelectionStartsAtOnce) {
  setenv("TUNER_COUNT", "1", 1);
  scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
  scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 10000000, 0));
  ASSERT_EQ(SetSetupCompleteBits1And2(pool, 1), 0);
  recorder->EnableRecording();
  Store({.state = kRecStateCompleted});  // a station to show on
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  ZelTime(now.Value() - 60 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
  ref<DbShowing> showing;
  DbShowingBase::NewDetached(&showing, pool, day, 1800, second);
  showing->SetStationRef(stationM);
  ZelTime start;
  start.FromDaySeconds(day, second);

  TvExplicitSelectionInfo record(pool);
  record.pShowingM = showing;
  record.nQualityM = 40;
  record.tExpireM = ZelTime(start.Value() + 86400 * ZelTime::kNsPerSec);
  ASSERT_EQ(0, TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &record));
  ASSERT_EQ(1, record.scheduledM.Count());
  ref<DbRecording> made;
  ASSERT_EQ(0, TvSchedulerProposals::CreateExplicit(scheduler.get(), &record, &made));
  ASSERT_TRUE(made);
  recorder->GetLock()->Lock();
  TvRecorderAction* action = recorder->FindActionForScheduled(made->GetObjectRef());
  const int32_t actionState = action ? action->GetState() : -1;
  recorder->GetLock()->Unlock();
  EXPECT_EQ(actionState, 0);
  EXPECT_EQ(made->GetState(), Read(made->GetObjectRef())->GetState());
  record.pSimConflictM = nullptr;
  record.pShowingM = nullptr;
  made = nullptr;
  unsetenv("TUNER_COUNT");
}

}  // namespace
