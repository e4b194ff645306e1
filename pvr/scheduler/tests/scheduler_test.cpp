// The scheduler's rebuild and controller on a mounted database with real
// program sources: which events set which bits, aborts that keep their
// bits and resume point, the resumed and complete passes, and recordings
// a source no longer wants.
#include "platform/clock.h"
#include "pvr/scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbbroadcasttime.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmpath.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

using sourcetest::SourceVolume;

// The abort hook's answers: reason for every check from check number
// abortFrom on (counting from 1), else 0.
int32_t gChecks = 0;
int32_t gAbortFrom = 0;
int32_t gAbortReason = 0;
ZelStatus gCheckFails = kZelOk;
ZelStatus CountingAbort(int32_t* reason) {
  gChecks++;
  *reason = gAbortFrom && gChecks >= gAbortFrom ? gAbortReason : 0;
  return gCheckFails;
}

uint32_t gHookBits = 0;
int32_t gHookCalls = 0;
ZelStatus RecordingHook(ZelMempool*, uint32_t bits) {
  gHookCalls++;
  gHookBits = bits;
  return kZelOk;
}

struct Rebuild : SourceVolume {
  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  DbObjId station = DbNullObjId;

  void SetUp() override {
    setenv("TUNER_COUNT", "2", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    SourceVolume::SetUp();
    // The box's clock at 08:00 of today: the sources' daily showings
    // (10:00 to 12:13) all lie ahead, whenever the test runs.
    const int64_t day = 86400 * ZelTime::kNsPerSec;
    ASSERT_TRUE(KeluClockSetWall(KeluClockNow() / day * day + 8 * 3600 * ZelTime::kNsPerSec));
    // A rebuild logs more than an undrained sink holds: its records go to
    // standard output instead.
    log.reset();
    PVRGlobals::Create();
    // Manual sources want candidates only for a station of the lineup.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheEpisodiaList | kDbCacheRecordingList | kDbCachePendingList | kDbCacheChannelList,
                           0, 0, &manager);
    station = LineupStation(5, "KAAA");
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    // Room for everything: 100 GB of recordings.
    ref<TvSchedDiskManager> disk = new (pool) TvSchedDiskManager();
    disk->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    scheduler->pDiskAllocationsM = disk;
    scheduler->SetAbortCheck(&CountingAbort);
    scheduler->SetOtherDataChanged(&RecordingHook);
    gChecks = gAbortFrom = gAbortReason = 0;
    gCheckFails = kZelOk;
    gHookBits = 0;
    gHookCalls = 0;
  }
  void TearDown() override {
    scheduler = nullptr;
    controller = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    SourceVolume::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }
  // A manual recording every day at second of the (local) day.
  DbObjId Manual(int32_t priority, int32_t second) {
    ref<TvRepeatingManual> source;
    EXPECT_EQ(TvRepeatingManual::CreateAndSave(pool, 50, priority, 0, 0, station, 1800, second, 0x7f, &source), 0);
    return source->GetId();
  }
  // Scheduled recordings by the object id of their first source; ids gets
  // their references.
  std::map<uint32_t, int32_t> ScheduledBySource(std::vector<DbObjId>* ids = nullptr) {
    std::map<uint32_t, int32_t> out;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                out.clear();
                if (ids) ids->clear();
                ref<DbCacheList> l;
                if (ZelStatus s = manager->GetRecordingList(&l)) return s;
                ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(l.get())->CreateIterator();
                for (; it->FValid(); it->Next()) {
                  ref<DbRecording> r;
                  if (ZelStatus s = it->GetItem()->FetchRecording(&r)) return s;
                  if (r->GetState() != kRecStateScheduled || r->GetProgramSourceCount() == 0) continue;
                  out[r->GetProgramSource(0).idFile]++;
                  if (ids) ids->push_back(r->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    return out;
  }
  // A guide day on the station: (second, duration, program) each; the
  // "/Schedule" name spans the day's showings.
  struct Slot {
    int32_t second, duration;
    DbObjId program;
  };
  void MakeDay(int32_t day, const std::vector<Slot>& slots) {
    ref<DbStationDay> made;
    // The day's save resolves its showings' references: vouched for, as
    // the guide's writer does.
    Vouch vouch;
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                DbTxnGuard guard;
                ref<DbStation> where;
                if (ZelStatus s = DbStationBase::Fetch(station, &where)) return guard.End(s);
                if (ZelStatus s = DbStationDayBase::New(day, where, &made)) return guard.End(s);
                made->ReserveShowings(static_cast<int32_t>(slots.size()));
                for (const Slot& slot : slots) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgramBase::Fetch(slot.program, &program)) return guard.End(s);
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowingBase::NewIn(made, day, slot.duration, program, where, slot.second, &showing))
                    return guard.End(s);
                  if (ZelStatus s = made->AddShowing(showing->GetObjectRef(), slot.second)) return guard.End(s);
                }
                return guard.End(DbJob::SaveAll());
              }),
              0);
    manager->Flush();
  }
  // A scheduled recording of its own showing (program, day, second,
  // duration) with the program-guide behaviour; tuner behaviour 2.
  DbObjId Scheduled(const DbObjId& program, int32_t day, int32_t second, int32_t duration, int32_t guide) {
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                DbTxnGuard guard;
                ZelStatus st = DbRecordingBase::New(5000, day + 2, 0, 7, 3, kRecStateScheduled, &r);
                ref<DbProgram> what;
                ref<DbStation> where;
                if (!st) st = DbProgramBase::Fetch(program, &what);
                if (!st) st = DbStationBase::Fetch(station, &where);
                ref<DbShowing> showing;
                if (!st) st = DbShowingBase::NewIn(r.get(), day, duration, what, where, second, &showing);
                if (st) return guard.End(st);
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if ((st = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, guide, 2, &b))) return guard.End(st);
                r->SetRecordingBehavior(b.get());
                return guard.End(DbJob::SaveAll());
              }),
              0);
    manager->Flush();
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  ref<DbShowing> ShowingOf(const DbObjId& recording, int32_t* state = nullptr) {
    ref<DbShowing> showing;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
                if (state) *state = r->GetState();
                return r->GetShowingObject(&showing);
              }),
              0);
    return showing;
  }
  static EvtEvent Changed(uint16_t subcode) { return EvtEvent::Make(kEvtSchedDataChanged, subcode); }
};

TEST_F(Rebuild, DataChangedEventsSetTheirBitOnceAndTheShutdownAsksForAnAbort) {
  struct Case {
    uint16_t subcode;
    int32_t answer;
    uint32_t pending;
  };
  // In order: a new bit is queued, a pending one consumed; 3, 5 and 17 set
  // nothing; 12 to 16 set their own bits.
  const Case cases[] = {{0, QEVENT, 0x2},     {1, CONSUMED, 0x2},   {18, CONSUMED, 0x2},  {3, QEVENT, 0x2},
                        {5, QEVENT, 0x2},     {17, QEVENT, 0x2},    {13, QEVENT, 0x12},   {13, CONSUMED, 0x12},
                        {12, QEVENT, 0x1a},   {14, QEVENT, 0x3a},   {15, QEVENT, 0x7a},   {16, QEVENT, 0xfa},
                        {19, QEVENT, 0xfa}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subcode);
    EXPECT_EQ(controller->Classify(Changed(c.subcode)), c.answer);
    EXPECT_EQ(controller->PeekPendingFlags(), c.pending);
  }
  EXPECT_EQ(controller->TakePendingFlags(), 0xfau);
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);

  EXPECT_FALSE(scheduler->FAbortRequested());
  EXPECT_EQ(controller->Classify(EvtEvent::Make(kEvtSchedShutdown)), QEVENT);
  EXPECT_TRUE(scheduler->FAbortRequested());
  EXPECT_EQ(controller->Handle(EvtEvent::Make(kEvtSchedShutdown)), DONE);
  EXPECT_EQ(controller->Handle(Changed(0)), CONSUMED);
}

TEST_F(Rebuild, TheThreadsPassTakesTheWatchesOnceAndEnablesTheActionWhileBitsWait) {
  // Never taken, the capture-request watch counts as broken once; the guide
  // index adds nothing while its directory does not exist.
  controller->CheckWatchesAndPending();
  EXPECT_EQ(controller->TakePendingFlags(), kSchedChangedCapture);
  controller->CheckWatchesAndPending();
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);
  EXPECT_EQ(controller->GetGuideIndexFsId(), 0u);

  uint32_t fsid = 0;
  ASSERT_EQ(Tx([&]() { return NmPath::Mkdir(pool, "/GuideIndexV2", &fsid); }), 0);
  controller->Start(4);
  HandleDataChangedAction* action = controller->DataChangedAction();
  ASSERT_TRUE(action && controller->RecordingsAction());
  action->SetState(controller.get(), kMcpDisabled);
  controller->CheckWatchesAndPending();
  EXPECT_EQ(controller->GetGuideIndexFsId(), fsid);
  EXPECT_EQ(controller->PeekPendingFlags(), kSchedChangedGuide);
  EXPECT_EQ(action->State(), kMcpEnabled);
  controller->TakePendingFlags();
  action->SetState(controller.get(), kMcpDisabled);
  controller->CheckWatchesAndPending();
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);
  EXPECT_EQ(action->State(), kMcpDisabled);

  // Stopped, the controller leaves the registry's scheduler and the
  // scheduler no longer posts through it.
  controller->StopSecondaryThread();
  EXPECT_FALSE(TvScheduler::Get());
  EXPECT_EQ(scheduler->GetController(), nullptr);
}

int32_t gSummaries = 0;
ZelStatus CountingSummary(ZelMempool*) {
  gSummaries++;
  return 0x30001;  // a failure is logged and the action re-arms all the same
}

TEST_F(Rebuild, TheActionsRegisterAsSerializedAndTheSummaryRearmsAfter72000Ticks) {
  controller->Start(4);
  HandleDataChangedAction* changed = controller->DataChangedAction();
  LogRecordingsAction* summary = controller->RecordingsAction();
  changed->SetState(controller.get(), kMcpDisabled);
  summary->SetState(controller.get(), kMcpDisabled);
  changed->RegisterComplete(controller.get());
  summary->RegisterComplete(controller.get());
  EXPECT_EQ(changed->Low(kMcpAttrPeriod), 2);
  EXPECT_EQ(changed->Low(kMcpAttrPolicy), kMcpSerialized);
  EXPECT_EQ(changed->State(), kMcpDisabled);
  EXPECT_EQ(summary->Low(kMcpAttrPeriod), 0);
  EXPECT_EQ(summary->Low(kMcpAttrPolicy), kMcpSerialized);
  EXPECT_EQ(summary->State(), kMcpEnabled);

  SetSchedulerLogRecordings(&CountingSummary);
  gSummaries = 0;
  EXPECT_EQ(summary->Trigger(controller.get(), 1), QEVENT);
  EXPECT_EQ(summary->Trigger(controller.get(), 0), CONSUMED);
  SetSchedulerLogRecordings(nullptr);
  EXPECT_EQ(gSummaries, 1);
  EXPECT_EQ(summary->Low(kMcpAttrPeriod), 72000);
  EXPECT_EQ(summary->State(), kMcpEnabled);
}

TEST_F(Rebuild, AnAbortedRebuildKeepsItsBitsAndAnAbortRequestLeavesThemPending) {
  ref<HandleDataChangedAction> action = new (pool) HandleDataChangedAction(1);
  gAbortFrom = 1;
  gAbortReason = kAbortUi;
  controller->AddPendingFlags(kSchedChangedSchedule | kSchedChangedMessages);
  EXPECT_EQ(action->Trigger(controller.get(), 1), QEVENT);
  EXPECT_EQ(action->Trigger(controller.get(), 0), CONSUMED);
  EXPECT_EQ(controller->PeekPendingFlags(), kSchedChangedSchedule | kSchedChangedMessages);
  EXPECT_EQ(gHookCalls, 0);
  EXPECT_EQ(gChecks, 1);  // the first check stopped it

  // The same bits once the box is free: one rebuild, then the hook.
  gAbortFrom = 0;
  EXPECT_EQ(action->Trigger(controller.get(), 0), CONSUMED);
  EXPECT_EQ(controller->PeekPendingFlags(), 0u);
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(gHookBits, kSchedChangedSchedule | kSchedChangedMessages);

  // With the abort requested the trigger only disables itself.
  controller->AddPendingFlags(kSchedChangedSources);
  scheduler->RequestAbort();
  const int32_t checks = gChecks;
  EXPECT_EQ(action->Trigger(controller.get(), 0), CONSUMED);
  EXPECT_EQ(controller->PeekPendingFlags(), kSchedChangedSources);
  EXPECT_EQ(gChecks, checks);
  EXPECT_EQ(gHookCalls, 1);
}

TEST_F(Rebuild, RunningOutOfBuffersFailsTheRebuild) {
  // Neither out-of-buffers status may pass for a finished rebuild: the
  // hook would run and the pass would count as done.
  ref<HandleDataChangedAction> action = new (pool) HandleDataChangedAction(1);
  for (ZelStatus failure : {0x30007, 0x70009}) {
    gCheckFails = failure;
    scheduler->SetResumePriority(0);
    EXPECT_EQ(scheduler->DataChanged(kSchedChangedSources), failure);
    EXPECT_EQ(scheduler->GetResumePriority(), 0);
    controller->AddPendingFlags(kSchedChangedSources);
    EXPECT_EQ(action->Trigger(controller.get(), 0), CONSUMED);
    EXPECT_EQ(gHookCalls, 0);
  }
}

TEST_F(Rebuild, HookOnlyBitsRunNoPassAndTheHookFailingIsReported) {
  // The first rebuild sets the capture-request processor's watch (which
  // counts as broken until then, and runs the passes once).
  EXPECT_EQ(scheduler->DataChanged(kSchedChangedMessages), 0);
  // No recount and no pass (a pass would end at -1).
  setenv("TUNER_COUNT", "3", 1);
  scheduler->SetResumePriority(0);
  EXPECT_EQ(scheduler->DataChanged(kSchedChangedMessages | kSchedChangedHook80), 0);
  EXPECT_EQ(scheduler->GetSimTunerCount(), 2);
  EXPECT_EQ(scheduler->GetResumePriority(), 0);
  EXPECT_EQ(scheduler->CallOtherDataChanged(0x8), 0);
  scheduler->SetOtherDataChanged(nullptr);
  EXPECT_EQ(scheduler->CallOtherDataChanged(0x8), errTvSchedMissing);
}

TEST_F(Rebuild, AnInterruptedPassResumesAtItsSourceAndAFullOneFollowsOnlyAfterARecount) {
  // Sets the capture-request processor's watch, which counts as broken
  // (and so as a full recount) the first time.
  ASSERT_EQ(scheduler->DataChanged(kSchedChangedMessages), 0);
  const DbObjId low = Manual(3, 36000), mid = Manual(7, 40000), high = Manual(9, 44000);
  // As if a pass had stopped at priority 7: the sources pass alone resumes
  // there and ends complete.
  scheduler->SetResumePriority(7);
  ASSERT_EQ(scheduler->DataChanged(kSchedChangedSources), 0);
  std::map<uint32_t, int32_t> got = ScheduledBySource();
  EXPECT_EQ(got.count(low.idFile), 0u);
  EXPECT_GT(got[mid.idFile], 0);
  EXPECT_GT(got[high.idFile], 0);
  EXPECT_EQ(scheduler->GetResumePriority(), -1);

  // Stopped at 7 again, a recount resumes there and then runs a full pass.
  scheduler->SetResumePriority(7);
  ASSERT_EQ(scheduler->DataChanged(kSchedChangedSchedule), 0);
  got = ScheduledBySource();
  EXPECT_GT(got[low.idFile], 0);
  EXPECT_EQ(got[mid.idFile], got[high.idFile]);
  EXPECT_EQ(scheduler->GetResumePriority(), -1);
  EXPECT_EQ(scheduler->FRerun(), 0);

  // An abort partway keeps the priority reached.
  scheduler->SetResumePriority(0);
  gAbortFrom = gChecks + 3;
  gAbortReason = kAbortGuideSetup;
  EXPECT_EQ(scheduler->DataChanged(kSchedChangedSources), errTvSchedAborted);
  EXPECT_GE(scheduler->GetResumePriority(), 0);
}

TEST_F(Rebuild, ARecordingTheSourceNoLongerOffersLeavesTheSchedule) {
  const DbObjId id = Manual(5, 36000);
  ASSERT_EQ(scheduler->DataChanged(kSchedChangedSources), 0);
  std::vector<DbObjId> offered;
  ASSERT_GT(ScheduledBySource(&offered)[id.idFile], 0);

  // The source moves its slot: every recording of the old one goes, with
  // reason 14 (nothing of it is in the guide).
  ref<TvProgramSource> source;
  ASSERT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
  static_cast<TvRepeatingManual*>(source.get())->SetStartTime(50000);
  ASSERT_EQ(TvProgramSource::Save(source.get()), 0);
  ASSERT_EQ(InJob([&]() { return scheduler->CheckUnwanted(source.get()); }), 0);
  EXPECT_EQ(ScheduledBySource()[id.idFile], 0);
  for (const DbObjId& r : offered) {
    ref<DbRecording> back;
    ASSERT_EQ(InJob([&]() { return DbRecordingBase::Fetch(r, &back); }), 0);
    EXPECT_EQ(back->GetState(), kRecStateCancelled);
    EXPECT_EQ(back->GetCancelReason(), kCancelProgramGuideChanged);
  }
}

// The guide's day is today's, so that the showings are still to come.
int32_t Today() {
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  return day + 1;
}

TEST_F(Rebuild, NewGuideDataUpdatesManualAndChangedShowingsAndLeavesLostOnesWithoutAnUpcomingShowing) {
  const int32_t day = Today();
  const DbObjId news = NewProgram(0, -1), film = NewProgram(0, -1), gone = NewProgram(0, -1);
  // In the guide: the film 10:00-12:00 and the news 12:00-12:30.
  MakeDay(day, {{36000, 7200, film}, {43200, 1800, news}});
  const DbObjId manual = Scheduled(news, day, 36000, 3600, 3);      // the film is on there now
  const DbObjId longer = Scheduled(news, day, 43200, 1200, 1);      // the news grew to 30 minutes
  const DbObjId lost = Scheduled(gone, day, 50000, 1800, 1);        // nothing of it is left
  const DbObjId timeBound = Scheduled(news, day, 43200, 600, 8);    // left alone
  ASSERT_EQ(scheduler->CheckRecordingsAgainstGuide(), 0);

  ref<DbShowing> m = ShowingOf(manual);
  EXPECT_EQ(m->GetProgram().idFile, film.idFile);
  EXPECT_EQ(m->GetDuration(), 3600);
  EXPECT_EQ(ShowingOf(longer)->GetDuration(), 1800);
  int32_t state = 0;
  EXPECT_EQ(ShowingOf(lost, &state)->GetTime(), 50000);
  EXPECT_EQ(state, kRecStateScheduled);
  EXPECT_EQ(ShowingOf(timeBound)->GetDuration(), 600);

  // Refreshed directly, a time-bound recording keeps its own time.
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbCacheList> l;
              if (ZelStatus s = manager->GetRecordingList(&l)) return s;
              ref<DbRecordingListItem> item;
              if (ZelStatus s = static_cast<DbRecordingList*>(l.get())->GetRecordingById(timeBound.idFile, &item))
                return s;
              ref<DbShowing> own = ShowingOf(timeBound);
              return scheduler->RefreshShowing(item.get(), own.get());
            }),
            0);
  ref<DbShowing> t = ShowingOf(timeBound);
  EXPECT_EQ(t->GetDuration(), 600);
  EXPECT_EQ(t->GetTime(), 43200);
  EXPECT_EQ(t->GetProgram().idFile, news.idFile);
}

TEST_F(Rebuild, CancellingASourceRemovesItFromItsRecordingsAndDeletesItsObject) {
  const DbObjId id = Manual(5, 36000);
  ASSERT_EQ(scheduler->DataChanged(kSchedChangedSources), 0);
  std::vector<DbObjId> offered;
  ASSERT_GT(ScheduledBySource(&offered)[id.idFile], 0);
  ref<TvProgramSource> source;
  ASSERT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
  ASSERT_EQ(scheduler->CancelSourceRetried(source.get(), kCancelExplicitlyDeleted, "Viewer deleted"), 0);
  for (const DbObjId& r : offered) {
    ref<DbRecording> back;
    ASSERT_EQ(InJob([&]() { return DbRecordingBase::Fetch(r, &back); }), 0);
    EXPECT_EQ(back->GetState(), kRecStateCancelled);
    EXPECT_EQ(back->GetProgramSourceCount(), 0);
  }
  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  EXPECT_EQ(ids.Count(), 0);
  EXPECT_EQ(scheduler->CancelSourceRetried(nullptr, 12, "x"), errTvSchedMissing);
}

// Immediate single-broadcast requests as the service sends them (version
// 2, with a behaviour), seen by the thread's pass through the watch that
// their commit broke.
TEST_F(Rebuild, AnImmediateCaptureRequestIsRecordedByTheThreadsPassAndThenProcessed) {
  struct Case {
    const char* what;
    int32_t channel, second;
    bool recorded;
  } cases[] = {
      {"an upcoming broadcast on a channel of the lineup", 5, 9 * 3600, true},
      {"a broadcast that already began", 5, 7 * 3600, false},
      {"a channel that is not in the lineup", 77, 9 * 3600 + 1800, false},
  };
  ZelTime now;
  now.SetNow();
  int32_t today = 0, second = 0;
  now.ToDaySeconds(&today, &second);
  std::vector<DbObjId> ids;
  for (const Case& c : cases) {
    ref<DbCaptureRequest> r;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbCaptureRequest::New(Text(c.what).get(), &r)) return s;
                ref<DbBroadcastTime> time;
                if (ZelStatus s = DbBroadcastTime::New(r.get(), 1800, c.second, &time)) return s;
                time->SetDate(today);
                r->SetBroadcastTime(time.get());
                r->SetChannelNumber(c.channel);
                r->SetFormatVersion(2);
                r->SetImmediate(1);
                r->SetDisplayTitle(Text("Cup final").get());
                return kZelOk;
              }),
              0);
    AddCaptureRequestBehavior(r->GetObjectRef(), DbCaptureRequestBehaviorBaseData::kAttrPresentationBehavior, 1);
    ids.push_back(r->GetObjectRef());
  }
  controller->CheckWatchesAndPending();
  manager->Flush();

  std::vector<int32_t> recorded;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              recorded.clear();
              ref<DbCacheList> l;
              if (ZelStatus s = manager->GetRecordingList(&l)) return s;
              ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(l.get())->CreateIterator();
              for (; it->FValid(); it->Next()) {
                ref<DbRecording> r;
                if (ZelStatus s = it->GetItem()->FetchRecording(&r)) return s;
                if (r->GetState() != kRecStateScheduled) continue;
                ref<DbShowing> showing;
                if (ZelStatus s = r->GetShowingObject(&showing)) return s;
                if (!(showing->GetStation() == station)) return errTvSchedMissing;
                recorded.push_back(showing->GetTime());
              }
              return kZelOk;
            }),
            0);
  EXPECT_EQ(recorded, std::vector<int32_t>{9 * 3600});
  for (size_t i = 0; i < std::size(cases); i++) {
    ref<DbCaptureRequest> back;
    ASSERT_EQ(InJob([&]() { return DbCaptureRequest::Fetch(ids[i], &back); }), 0);
    // Withdrawn, recorded or not: without a ServerId, marked deleted.
    EXPECT_TRUE(back->FBitsFlag0()) << cases[i].what;
  }
}

}  // namespace
