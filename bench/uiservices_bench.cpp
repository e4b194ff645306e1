// Two of the interface's background services on a mounted database:
//
// - the usage-log policy's heartbeat step while a 1,000-recording inventory
//   is pending (each step writes one recording's line), beside the 100 ms
//   tick it runs on: "tick_share" is the step's p99 over the tick;
// - the message manager's recount over 200 messages (both boxes), beside a
//   bare `NmScanNoTrans` of the two box directories.
//
// Per-run times give p50 and p99 counters; "ratio" is our p50 over the
// peer's.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/nmscan.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/tests/logdrain.h"
#include "testing/kelutest.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/tests/uifixture.h"

namespace {

using benchrun::Ms;

using Clock = std::chrono::steady_clock;

constexpr int64_t kSec = 1000000000LL;
constexpr int64_t kTickNs = 100000000LL;
constexpr double kTickMs = 100.0;
constexpr int32_t kInventory = 1000;
constexpr int32_t kMessages = 200;
constexpr int32_t kNotices = 40;  // of the 200; the rest are board messages
constexpr int32_t kToday = 20000;

// The clocks step one tick a heartbeat; the recordings inventory is the
// bench's own list (the steps read each recording from the database).
struct StepPolicy : EventLogPolicy {
  StepPolicy(EventLog* log, ZelMempool* pool) : EventLogPolicy(log, pool) {}
  int64_t wall = 1800000000LL * kSec, run = 1000 * kSec;
  std::vector<uint32_t> recordings;
  int64_t WallNow() override { return wall; }
  int64_t RunNow() override { return run; }
  ZelStatus ReadInventory(int32_t which, std::vector<uint32_t>* ids) override {
    ids->clear();
    if (which == kInvRecordings) *ids = recordings;
    return kZelOk;
  }
};

struct ServicesBench : uitest::UiVolume {
  void TestBody() override {}
  // 1,000 recordings and 200 messages beside the resources.
  uint32_t NodesWanted() const override { return 4096; }
  void SetUp() override {
    UiVolume::SetUp();
    drain = std::make_unique<logtest::LogDrain>(log.get());
    PVRGlobals::Create();
    mkdir(KeluPath("/var/log").c_str(), 0700);
    events = new (pool) EventLog(nullptr);
    ref<StepPolicy> p = new (pool) StepPolicy(events, pool);
    policy = p;
    events->SetPolicy(p);
    events->postEvent(EvtEvent::Make(EVT_TICK));
    events->Drain(events->Buffered());
  }
  void TearDown() override {
    events = nullptr;
    PVRGlobals::SetMessageManager(nullptr);
    messages = nullptr;
    PVRGlobals::Destroy();
    KeluClockSetOffset(0);
    drain.reset();
    UiVolume::TearDown();
  }

  void Step() {
    policy->wall += kTickNs;
    policy->run += kTickNs;
    EvtBufferedEntry entry{EvtEvent::Make(EVT_TICK), ZelTime(policy->wall)};
    policy->HandleEvent(entry);
  }

  // count recordings on one station, made a batch a transaction.
  void Recordings(int32_t count) {
    ref<DbStation> station;
    ref<DbProgram> program;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbStation::New(Text("KABC").get(), Text("KABC Network").get(), &station)) return s;
                return DbProgram::New(Text("Show").get(), &program);
              }),
              0);
    for (int32_t at = 0; at < count; at += 50) {
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbStation> st;
                  ref<DbProgram> p;
                  if (ZelStatus s = DbStation::Fetch(station->GetObjectRef(), &st)) return s;
                  if (ZelStatus s = DbProgram::Fetch(program->GetObjectRef(), &p)) return s;
                  for (int32_t k = at; k < at + 50 && k < count; k++) {
                    ref<DbRecording> r;
                    if (ZelStatus s = DbRecordingBase::New(5000, 12030, 0, 9, 6, 1, &r)) return s;
                    ref<DbShowing> showing;
                    if (ZelStatus s = DbShowingBase::NewIn(r.get(), 12000 + k / 48, 1800, p, st, (k % 48) * 1800,
                                                           &showing))
                      return s;
                    r->SetShowing(showing.get());
                    ref<DbRecordingBehavior> b;
                    if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 10, 5, 6, 7, &b)) return s;
                    r->SetRecordingBehavior(b.get());
                    policy->recordings.push_back(r->GetObjectId().idFile);
                  }
                  return kZelOk;
                }),
                0);
    }
  }

  // Stable messages: unread board messages and notices, none expired or
  // unstamped, so every recount walks the same 200.
  void Messages() {
    ZelTime host;
    host.Now();
    const int64_t want = (int64_t{kToday} * 86400 + 11 * 3600) * kSec;
    KeluClockSetOffset(KeluClockOffset() + want - host.Value());
    for (int32_t at = 0; at < kMessages; at += 50) {
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  for (int32_t k = at; k < at + 50; k++) {
                    ref<DbMessageItem> m;
                    if (ZelStatus s = DbMessageItem::New(kToday - 1 - k % 30, 3600 + k, &m)) return s;
                    m->AddDestination(k < kNotices ? kDestinationNotice : kDestinationBoard);
                    m->SetExpirationDate(kToday + 10);
                    m->SetDisplayFrequency(28800);
                  }
                  return kZelOk;
                }),
                0);
    }
  }

  std::unique_ptr<logtest::LogDrain> drain;
  ref<EventLog> events;
  StepPolicy* policy = nullptr;
  ref<MessageManager> messages;
};

ServicesBench* gBenchG = nullptr;

void BM_HeartbeatStep(benchmark::State& state) {
  ServicesBench* f = gBenchG;
  if (f->policy->recordings.empty()) f->Recordings(kInventory);  // once for all repetitions
  if (::testing::Test::HasFatalFailure()) {
    state.SkipWithError("no inventory");
    return;
  }
  f->Step();  // the first heartbeat is a jump
  struct stat before {};
  stat(KeluPath(kEventLogPrivate).c_str(), &before);
  std::vector<double> steps;
  for (auto _ : state) {
    if (f->policy->Pending(kInvRecordings) == 0) {
      state.PauseTiming();
      f->policy->ForcePeriodicLog(1);
      state.ResumeTiming();
      if (f->policy->Pending(kInvRecordings) != kInventory) {
        state.SkipWithError("the inventory was not cached");
        break;
      }
    }
    auto a = Clock::now();
    f->Step();
    steps.push_back(Ms(a, Clock::now()));
  }
  // Every step wrote its recording's line.
  struct stat after {};
  stat(KeluPath(kEventLogPrivate).c_str(), &after);
  if (after.st_size - before.st_size < static_cast<off_t>(steps.size()) * 20)
    state.SkipWithError("the steps wrote no recording lines");
  const double p99 = benchrun::Percentile(steps, 0.99);
  state.counters["p50_ms"] = benchrun::Percentile(steps, 0.5);
  state.counters["p99_ms"] = p99;
  state.counters["tick_ms"] = kTickMs;
  state.counters["tick_share"] = p99 / kTickMs;
  state.counters["pending"] = f->policy->Pending(kInvRecordings);
}
// Two full passes over the inventory.
BENCHMARK(BM_HeartbeatStep)->Unit(benchmark::kMicrosecond)->Iterations(2 * kInventory);

int32_t ScanBoxes(ZelMempool* pool) {
  int32_t names = 0;
  for (const char* box : {kMessageBoard, kMessageNotices}) {
    NmScanNoTrans scan(pool, box, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) names++;
  }
  return names;
}

void BM_MessageRecount(benchmark::State& state) {
  ServicesBench* f = gBenchG;
  if (!f->messages) {  // once for all repetitions
    f->Messages();
    f->messages = new (ServicesBench::pool) MessageManager();
    PVRGlobals::SetMessageManager(f->messages.get());
  }
  MessageManager* manager = f->messages.get();
  if (::testing::Test::HasFatalFailure()) {
    state.SkipWithError("no messages");
    return;
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    auto a = Clock::now();
    manager->Recount(false);
    auto b = Clock::now();
    const int32_t names = ScanBoxes(ServicesBench::pool);
    auto c = Clock::now();
    if (manager->GetNewMessageCount() != kMessages - kNotices || names != kMessages) {
      state.SkipWithError("the recount or the scan saw the wrong messages");
      break;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
}
BENCHMARK(BM_MessageRecount)->Unit(benchmark::kMillisecond)->Iterations(50);

TEST(UiServicesBench, Runs) {
  ServicesBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
