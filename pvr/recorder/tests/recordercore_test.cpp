// The recorder core on a stored recording list: disk reclaim's candidates,
// refusals and in-use recordings, the schedule check's walk and its
// triggers, and the start-up clean-up of what an earlier run left.
#include "pvr/recorder/recordercore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbrecording.h"
#include "events/evtpipe.h"
#include "media/clips/mediaglobals.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"
#include "pvr/recorder/checkschedule.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/deadline.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

using reclisttest::RecordingShape;

// Ranks recordings by a level the test gives each one (default 10); the
// rest is the box's policy.
struct RankedPolicy : TvKeluRecordingPolicy {
  static std::vector<std::pair<uint32_t, uint32_t>> levels;
  TvPriority GetDeletionPriority(const DbRecordingListItem* item, ZelTime) override {
    for (const auto& l : levels)
      if (l.first == item->GetRecordingRef().idFile) return TvPriority{l.second, 0, 0};
    return TvPriority{10, 0, 0};
  }
};
std::vector<std::pair<uint32_t, uint32_t>> RankedPolicy::levels;

struct Core : reclisttest::RecListVolume {
  ref<EvtPipeControl> graph;
  ref<TvRecorder> recorder;
  ref<TvRecordingPolicy> policy;
  static std::vector<uint32_t> playing;
  ZelThread* main = nullptr;

  void SetUp() override {
    RecListVolume::SetUp();
    main = ZelThread::CreateMainThread(pool, "rectest");
    ZelThread::SetCurrentPool(pool);
    // The cache manager belongs to the thread group just made.
    manager = nullptr;
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    RankedPolicy::levels.clear();
    policy = new (pool) RankedPolicy();
    graph = new (pool) EvtPipeControl();
    recorder = new (pool) TvRecorder(graph.get());
    playing.clear();
    GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) {
      for (uint32_t id : playing)
        if (id == r.idFile) return 1;
      return 0;
    };
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    recorder = nullptr;
    graph->Shutdown();
    graph = nullptr;
    policy = nullptr;
    PVRGlobals::Destroy();
    listM = nullptr;
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    RecListVolume::TearDown();
  }
  // A stored recording of the shape on a partition.
  DbObjId Stored(const RecordingShape& shape, int32_t partition) {
    DbObjId id = NewRecording(shape);
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecordingBase::Fetch(id, &r);
                if (!s) r->SetDiskPartitionId(partition);
                return s;
              }),
              0);
    return id;
  }
  ref<DbRecording> Read(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  std::string ErrorText(DbObjId id) {
    ref<DbRecording> r = Read(id);
    ref<ZelString> text;
    if (r && r->HasErrorString()) r->GetErrorString(&text);
    return text ? text->Utf8() : "";
  }
  ZelStatus Reclaim(int32_t partition, DbRecordingListItem* needing, int32_t* needToAsk,
                    ref<DbRecordingListItem>* ask) {
    List();
    return recorder->DeleteSomethingRetry(TvPriority{30, 0, 0}, needing, 1, partition, needToAsk, ask);
  }
  ref<DbRecordingListItem> ItemOf(DbObjId id) {
    ref<DbRecordingListItem> item;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecordingBase::Fetch(id, &r);
                return s ? s : List()->GetItemForRecording(r.get(), &item);
              }),
              0);
    return item;
  }
};
std::vector<uint32_t> Core::playing;

// Without a candidate nothing may go: outside the user partition at once,
// and in it too when no live cache has a chunk to give.
TEST_F(Core, NothingToDeleteAnswersNothingDeletable) {
  DbObjId only = Stored({.state = 4, .second = 100}, 10);
  ref<DbRecordingListItem> needing = ItemOf(only);
  struct Case {
    int32_t partition;
    DbRecordingListItem* needing;
  } cases[] = {{11, nullptr}, {12, nullptr}, {10, needing.get()}};
  for (const Case& c : cases) {
    int32_t ask = -1;
    ref<DbRecordingListItem> item;
    EXPECT_EQ(Reclaim(c.partition, c.needing, &ask, &item), errTvRecorderNoCandidate) << c.partition;
    EXPECT_EQ(ask, 0);
    EXPECT_FALSE(item);
  }
  EXPECT_EQ(Read(only)->GetState(), 4);
}

TEST_F(Core, DeletesTheCandidateAndSkipsRecordingsInUse) {
  DbObjId a = Stored({.state = 4, .second = 100}, 10);
  DbObjId b = Stored({.state = 4, .second = 5000}, 10);
  DbObjId other = Stored({.state = 4, .second = 200}, 11);
  RankedPolicy::levels = {{a.idFile, 5}, {b.idFile, 3}};
  // Both watched: each attempt fails on one and skips it, then nothing is left.
  playing = {a.idFile, b.idFile};
  int32_t ask = -1;
  ref<DbRecordingListItem> item;
  EXPECT_EQ(Reclaim(10, nullptr, &ask, &item), errTvRecorderNoCandidate);
  for (DbObjId id : {a, b}) {
    EXPECT_EQ(Read(id)->GetState(), 4);
    EXPECT_NE(ErrorText(id).find("In use when wanted to delete to record NULL.  Not deleting now!"), std::string::npos);
  }
  // The lowest watched, the next free: the next goes, with a reason of the
  // reclaim; the other partition is untouched.
  playing = {b.idFile};
  EXPECT_EQ(Reclaim(10, nullptr, &ask, &item), 0);
  ref<DbRecording> gone = Read(a);
  EXPECT_EQ(gone->GetState(), 2);
  EXPECT_TRUE(gone->GetCancelReason() == 6 || gone->GetCancelReason() == 15) << gone->GetCancelReason();
  EXPECT_EQ(Read(b)->GetState(), 4);
  EXPECT_EQ(Read(other)->GetState(), 4);
}

// Check requests: a pending check stays unless a new one is due earlier.
TEST_F(Core, OnePendingCheckAndOnlyAnEarlierOneReplacesIt) {
  ZelDeadlineScheduler* scheduler = recorder->GetDeadlineScheduler();
  constexpr int64_t kS = ZelTime::kNsPerSec;
  recorder->AddCheckScheduleTask(10);
  recorder->AddCheckScheduleTask(10);
  recorder->AddCheckScheduleTask(60);
  EXPECT_EQ(scheduler->Count(), 1);
  EXPECT_GT(recorder->checkTaskM->TimeLeft().Value(), 10 * kS);
  EXPECT_LE(recorder->checkTaskM->TimeLeft().Value(), 20 * kS);
  recorder->AddCheckScheduleTask(0);
  EXPECT_EQ(scheduler->Count(), 1);
  EXPECT_LE(recorder->checkTaskM->TimeLeft().Value(), 10 * kS);
}

// Until recording is enabled the check only comes back a minute later.
TEST_F(Core, ACheckBeforeRecordingIsEnabledOnlyComesBack) {
  Stored({.state = 6, .second = 100}, 10);
  EXPECT_EQ(recorder->RunCheckSchedule(), 0);
  EXPECT_EQ(recorder->ActionCount(), 0);
  ASSERT_TRUE(recorder->FCheckPending());
  ZelTime left = recorder->checkTaskM->TimeLeft();
  EXPECT_GT(left.Value(), 60 * ZelTime::kNsPerSec);
  EXPECT_LE(left.Value(), 70 * ZelTime::kNsPerSec);
}

TEST_F(Core, AnEmptyScheduleLeavesTheNextCheckOpen) {
  Stored({.state = 4, .second = 100}, 10);
  List();
  EXPECT_EQ(Job([&] { return recorder->CheckScheduleNoRetry(); }), 0);
  EXPECT_EQ(recorder->NextCheckTime(), TvDbUtil::MaxTime());
  EXPECT_FALSE(recorder->FCheckPending());
}

// Twelve due at once: eleven actions, then a follow-up check for the rest;
// a recording of the future sets the next check time.
TEST_F(Core, ElevenItemsAPassAndTheNextCreationTime) {
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  for (int32_t i = 0; i < 12; i++) Stored({.state = 6, .second = 10 + i, .day = day - 1}, 10);
  DbObjId later = Stored({.state = 6, .second = 0, .day = day + 2}, 10);
  List();
  EXPECT_EQ(Job([&] { return recorder->CheckScheduleNoRetry(); }), 0);
  EXPECT_EQ(recorder->ActionCount(), 11);
  EXPECT_TRUE(recorder->FCheckPending());
  EXPECT_EQ(recorder->NextCheckTime(), TvDbUtil::MaxTime());
  EXPECT_EQ(Job([&] { return recorder->CheckScheduleNoRetry(); }), 0);
  EXPECT_EQ(recorder->ActionCount(), 12);
  EXPECT_EQ(recorder->NextCheckTime(), ItemOf(later)->GetPaddedStartTime());
  EXPECT_TRUE(recorder->FindActionForScheduled(later) == nullptr);
}

}  // namespace

namespace {

// Queues everything it is offered.
struct Listener : EvtPipeElem {
  explicit Listener(EvtPipeControl* control) : EvtPipeElem(control, "listener") { SubscribeAll(); }
  int32_t Classify(EvtEvent) override { return QEVENT; }
};

struct StartUp : Core {
  std::unique_ptr<logtest::BoundSocket> log;
  std::atomic<bool> stopDraining{false};
  std::thread drainer;
  void DrainFromNowOn() {
    drainer = std::thread([this] {
      while (!stopDraining) log->Next(20);
    });
  }
  void SetUp() override {
    Core::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
    ASSERT_EQ(CreateMediaGlobals(), 0);
  }
  void TearDown() override {
    recorder->Shutdown();
    stopDraining = true;
    if (drainer.joinable()) drainer.join();
    DestroyMediaGlobals();
    log.reset();
    Core::TearDown();
  }
  // The recorder's clean-up lines, in order.
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (const std::string& r : log->Drain(200))
      if (logtest::Body(r).rfind("Found recording to clean up: ", 0) == 0) out.push_back(logtest::Body(r));
    return out;
  }
  static bool Named(const char* path) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    return Tx([&] { return NmPath::Lookup(pool, path, &fsid, &type); }) == 0;
  }
};

// What an earlier run left: the stream names go, every recording under the
// three folders is cleaned up in folder order; then a stop request from
// another thread is carried out by the next heartbeat.
TEST_F(StartUp, CleansLeftoversAndAHeartbeatCarriesAStopOut) {
  // A recording in State 3 is named under "/Recording/InProgress" by the
  // database itself; the others get their names here.
  DbObjId allocated = Stored({.state = 4, .second = 100}, 10);
  DbObjId inProgress = Stored({.state = 3, .second = 200}, 10);
  DbObjId live = Stored({.state = 4, .second = 300}, 10);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ZelStatus s = NmPath::LinkMakingDirectories(pool, "/tmp/AllocatedStream", allocated.idFile);
              if (!s) s = NmPath::LinkMakingDirectories(pool, "/Recording/LiveCache/a", live.idFile);
              if (!s) s = NmPath::LinkMakingDirectories(pool, "/Recording/Allocated/c", allocated.idFile);
              return s;
            }),
            0);
  recorder->SetTickInterval(100);
  ASSERT_EQ(recorder->Initialize(), 0);
  EXPECT_FALSE(Named("/tmp/AllocatedStream"));
  auto line = [](const char* dir, const std::string& name, DbObjId id) {
    return "Found recording to clean up: " + std::string(dir) + "/" + name + " " + std::to_string(id.idFile);
  };
  EXPECT_EQ(Found(), (std::vector<std::string>{line("/Recording/Allocated", "c", allocated),
                                               line("/Recording/InProgress", std::to_string(inProgress.idFile), inProgress),
                                               line("/Recording/LiveCache", "a", live)}));
  EXPECT_EQ(recorder->LiveCacheCount(), 0);  // no video manager: no inputs
  // The recorder's thread shares the bound socket: keep it read so that
  // the heartbeat's own lines never fill it.
  DrainFromNowOn();

  int32_t before = recorder->HeartbeatCount();
  recorder->StopNow(DbNullObjId, 5, "test");
  EXPECT_GT(recorder->HeartbeatCount(), before);
  EXPECT_EQ(recorder->fStopRequestM, 0);

  // State-dump requests: 6 writes the recorder's section, 7 answers along
  // the out-edges with the requester's id.
  ref<Listener> listener = new (pool) Listener(graph.get());
  graph->Connect(recorder.get(), listener.get());
  EvtEvent dump = EvtEvent::Make(20);
  dump.SetWord(1, 6);
  recorder->Enqueue(dump);
  EvtEvent ask = EvtEvent::Make(20);
  ask.SetWord(1, 7);
  ask.SetWord(2, 4242);
  recorder->Enqueue(ask);
  // Queued before two more heartbeats: handled by the end of the second.
  recorder->StopNow(DbNullObjId, 5, "test");
  recorder->StopNow(DbNullObjId, 5, "test");
  std::string state = kelutest::ReadFile(KeluPath("/tmp/vxstate"));
  EXPECT_NE(state.find("recorder {"), std::string::npos) << state;
  EXPECT_NE(state.find("nAction {0}"), std::string::npos) << state;
  EXPECT_NE(state.find("nCache {0}"), std::string::npos) << state;
  EXPECT_TRUE(listener->HasQueued(0x3001b));
  graph->DisconnectAll(listener.get());
}

}  // namespace

namespace {

int32_t bootingG = 0;

// PvrMain's ticks: nothing before guided setup ends, nor while the guide
// boots; then the one video start, which opens recording.
TEST_F(Core, PvrMainStartsRecordingOnceSetupIsDoneAndTheGuideIsNotBooting) {
  PVRGlobals::SetRecorder(recorder.get());
  ref<PvrMain> pvr = new (pool) PvrMain(graph.get());
  ASSERT_EQ(SetSetupCompleteBits1And2(pool, 0), 0);
  for (int32_t i = 0; i < 3; i++) pvr->OnTick();
  EXPECT_EQ(pvr->fStartedM, 0);
  EXPECT_EQ(recorder->FRecordingAllowedFlag(), 0);

  ASSERT_EQ(SetSetupCompleteBits1And2(pool, 1), 0);
  bootingG = 1;
  GetPvrStartHooks()->apgBooting = [] { return bootingG; };
  pvr->OnTick();
  EXPECT_EQ(pvr->fStartedM, 0);
  bootingG = 0;
  pvr->OnTick();
  EXPECT_EQ(pvr->fStartedM, 1);
  EXPECT_EQ(recorder->FRecordingAllowedFlag(), 1);
  *GetPvrStartHooks() = PvrStartHooks{};
  PVRGlobals::SetRecorder(nullptr);
}

}  // namespace

namespace {

// An action that only notes how the recorder ended it.
struct NotingAction : TvRecorderAction {
  NotingAction(DbRecordingListItem* item, TvRecorderActionHost* host, int32_t state) : TvRecorderAction(item, host) {
    stateM = state;
  }
  ZelStatus StopNow(int32_t, const char*) override {
    ended += "stop";
    return 0;
  }
  void OnAbort(const char*) override { ended += "abort"; }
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
  ZelStatus Stop() override { return 0; }
  ZelStatus Cleanup() override { return 0; }
  ZelStatus DeletionTimeout() override { return 0; }
  std::string ended;
};

// Shutdown cancels only what has not begun: a running recording is stopped
// and keeps what it wrote, a stopping one is left to finish.
TEST_F(Core, ShutdownAbortsOnlyActionsThatHaveNotBegun) {
  std::vector<ref<NotingAction>> actions;
  for (int32_t state : {0, 2, 3, 4}) {
    ref<DbRecordingListItem> item = ItemOf(Stored({.state = 6, .second = 100 + state}, 10));
    actions.push_back(new (pool) NotingAction(item.get(), recorder.get(), state));
    recorder->AppendAction(actions.back().get());
  }
  recorder->Shutdown();
  std::vector<std::string> ended;
  for (const auto& a : actions) ended.push_back(a->ended);
  EXPECT_EQ(ended, (std::vector<std::string>{"abort", "abort", "stop", ""}));
  EXPECT_EQ(recorder->ActionCount(), 0);
}

}  // namespace
