// DOWN held on the simulated front panel over a 200-row list: the micro
// resends the packet every 108 ms, the remote's device loop (a thread of
// its own, as in the box) makes the repeats at the arrows' rate, the user
// event source posts them into the graph, the context manager's event
// thread hands them to the screen, and the screen moves its highlight,
// draws the rows and pushes them (`VxOsdScreen::Update`). Each repeat is
// timed from the source's repeat call to the end of that update (p50 and
// p99, 1,000 repeats by default, "KELU_KEYREPEAT_BENCH_REPEATS"), beside
// the same road into a screen that only notes the key (the null screen),
// and beside a bare six-byte round trip over a pty plus one ping through
// the event switcher. "press_ms" is the press itself, from the request to
// the micro to the end of the update; "apart_p50_ms" the time between two
// repeats; "gap_max_ms" the longest time between two events the event
// thread took while the key was held (ticks come every 100 ms).
//
// The clock is CLOCK_MONOTONIC in every process; the stamps live in a
// shared mapping made before the first fork. No thread is started in
// this process: the device loop, the event thread, the micro and the
// pty's echo are processes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "bench/switcherfixture.h"
#include "graphics/vxosdscreen.h"
#include "input/keluremote.h"
#include "input/tvkeycode.h"
#include "platform/frontpanel.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/standincontext.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/framework/vismoraglobals.h"

namespace {

using benchrun::Percentile;

constexpr int32_t kListContext = 2;
constexpr int32_t kRows = 200;
constexpr int32_t kMaxStamps = 20000;
constexpr uint32_t kDownCode = 0x853016E0;  // the NEC remote's DOWN

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Shared by every process of the run.
struct Stamps {
  std::atomic<int32_t> nullScreen;  // 1: the screen only notes the key
  std::atomic<int32_t> recording;   // 1: keys and events are stamped
  std::atomic<int32_t> keys, ends, events;
  std::atomic<int32_t> moves, pushes;  // the list's highlight moves, and those pushed
  std::atomic<int64_t> lastEventNs, maxGapNs;
  int64_t keyNs[kMaxStamps];
  int64_t endNs[kMaxStamps];
  int64_t gapNs[kMaxStamps];

  void Clear() {
    keys = ends = events = moves = pushes = 0;
    lastEventNs = 0;
    maxGapNs = 0;
  }
};
Stamps* gStamps = nullptr;
switcherbench::Switcher* gSwitcher = nullptr;

Stamps* MapStamps() {
  void* at = mmap(nullptr, sizeof(Stamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) abort();
  return new (at) Stamps();
}

void Note(std::atomic<int32_t>* count, int64_t* into, int64_t ns) {
  const int32_t i = count->fetch_add(1);
  if (i < kMaxStamps) into[i] = ns;
}

// The event source stamps a DOWN press or repeat as it is made.
class StampingSource : public VismoraEventSource {
 public:
  using VismoraEventSource::VismoraEventSource;
  void KeyDown(TvKeyCode code, int32_t source, int32_t address) override {
    if (code == static_cast<TvKeyCode>(kKeyDown) && gStamps->recording) Note(&gStamps->keys, gStamps->keyNs, NowNs());
    VismoraEventSource::KeyDown(code, source, address);
  }
  void KeyRepeat() override {
    if (nHeldKeyM == static_cast<TvKeyCode>(kKeyDown) && gStamps->recording)
      Note(&gStamps->keys, gStamps->keyNs, NowNs());
    VismoraEventSource::KeyRepeat();
  }
};

// The event thread notes the time between the events it takes.
class GapManager : public ContextManager {
 public:
  using ContextManager::ContextManager;
  int32_t Handle(EvtEvent event) override {
    if (gStamps->recording) {
      const int64_t now = NowNs();
      const int64_t last = gStamps->lastEventNs.exchange(now);
      if (last) {
        const int64_t gap = now - last;
        Note(&gStamps->events, gStamps->gapNs, gap);
        int64_t seen = gStamps->maxGapNs.load();
        while (gap > seen && !gStamps->maxGapNs.compare_exchange_weak(seen, gap)) {
        }
      }
    }
    return ContextManager::Handle(event);
  }
};

// A 200-row list that moves its highlight on UP and DOWN, draws the rows and
// pushes them; past the last row it starts again at the top.
class ListScreen : public StandInContext {
 public:
  explicit ListScreen(const ContextRow* row) : StandInContext(row) {}
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override {
    if (!listM && GetMainRegion()) {
      ListLayout layout{Rect(120, 50, 600, 350), 25, 10, 5};
      listM = new (Pool()) ListControl(GetMainRegion(), layout);
      char label[48];
      for (int32_t i = 0; i < kRows; i++) {
        snprintf(label, sizeof label, "Row %d of the list", i + 1);
        listM->AddTextItemCStr(label, nullptr, -1, 20);
      }
      listM->GetBehavior()->SetItemCount(listM->GetItemCount());
      listM->SetHighlight(1, 4);
    }
    StandInContext::Enter(args, previousId, previous);
    Draw();
  }
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override {
    const bool timed = key == kKeyDown && (subCode == kKeyPress || subCode == kKeyRepeat) && gStamps->recording;
    if (!gStamps->nullScreen) StandInContext::OnRemoteEvent(subCode, key, info);
    if (timed) Note(&gStamps->ends, gStamps->endNs, NowNs());
  }
  void OnUpDown(int32_t down) override {
    if (!listM) return;
    if (down && listM->GetSelection() >= kRows - 1) {
      listM->GetBehavior()->SetTopIndex(0);
      listM->GetBehavior()->SetSelection(0);
    } else if (down) {
      listM->SelectNext();
    } else {
      listM->SelectPrevious();
    }
    gStamps->moves++;
    if (drawingM) gStamps->pushes++;
    Draw();
  }

 private:
  void Draw() {
    if (listM) listM->Draw();
    if (drawingM) drawingM->Update();
  }
  ref<ListControl> listM;
};

ZelStatus MakeListScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ListScreen(row);
  return 0;
}

const ContextRow kRowsTable[] = {{0, 0, 2, nullptr}, {1, 0, 2, nullptr}, {kListContext, 0, 2, MakeListScreen}};

// The device loop's process reaches the device and the source through these.
KeluRemote* gRemote = nullptr;
UserSource* gSource = nullptr;
ZelStatus DeviceLoop(int32_t) {
  gRemote->Start(gSource);
  return 0;
}

struct RepeatBox : UiScreenFixture {
  void TestBody() override {}
  void SetUp() override {
    UiScreenFixture::SetUp();
    // Nobody reads the log socket here.
    ZelSetLogMin(-1);
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    setenv("KELU_MICRO_REPLY_MS", "5000", 1);
    micro = KeluFrontPanelStart();
    ASSERT_GT(micro, 0);
    graph = new (pool) EvtPipeControl();
    contexts = new (pool) GapManager(graph.get());
    // A broadcast reaches the elements that end an edge.
    origin = new (pool) EvtPipeElem(graph.get(), "keys");
    graph->Connect(origin.get(), contexts.get());
    GetUiLibGlobals()->SetContextManager(contexts.get());
    contexts->SetTickInterval(100);
    ASSERT_EQ(contexts->Setup(kRowsTable, 3, kListContext, 0), 0);
    remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
    remote->Initialize();
    source = new (pool) StampingSource(graph.get());
    remote->SetRepeatTimer(&source->Timer());
    GetUiLibGlobals()->SetInputSource(source.get());
    gRemote = remote.get();
    gSource = source.get();
    loop = new (pool) ZelThread(&DeviceLoop, "remote input");
    ASSERT_EQ(loop->Start(0), 0);
  }
  void TearDown() override {
    if (loop) {
      remote->Stop();
      loop->Join();
      loop = nullptr;
    }
    if (contexts) contexts->StopSecondaryThread();
    if (micro > 0) KeluFrontPanelStop(micro);
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetInputSource(nullptr);
      globals->SetContextManager(nullptr);
    }
    if (graph && contexts) graph->DisconnectAll(contexts.get());
    origin = nullptr;
    contexts = nullptr;
    source = nullptr;
    remote = nullptr;
    if (graph) graph->Shutdown();
    graph = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }

  pid_t micro = -1;
  ref<EvtPipeControl> graph;
  ref<GapManager> contexts;
  ref<EvtPipeElem> origin;
  ref<KeluRemote> remote;
  ref<StampingSource> source;
  ref<ZelThread> loop;
};

RepeatBox* gBenchG = nullptr;

int32_t Repeats() {
  const char* n = getenv("KELU_KEYREPEAT_BENCH_REPEATS");
  const int32_t count = n ? static_cast<int32_t>(strtol(n, nullptr, 10)) : 1000;
  return std::clamp(count, 10, kMaxStamps - 10);
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) snprintf(b, sizeof b, "%02x", bytes[i]), s += b;
  return s;
}

// Holds DOWN until the screen took `repeats` repeats after the press, then
// lets it go and waits for the line to fall silent. Answers the repeats'
// times (the press is left out) in ms, and the event thread's gaps.
bool HoldDown(int32_t repeats, std::vector<double>* ms, std::vector<double>* gaps, std::vector<double>* apart,
              std::vector<double>* press) {
  uint8_t p[5];
  MicroNecBytes(kDownCode, 0, p);
  const uint8_t packet[6] = {0x80 | IRPACK_NEC, p[0], p[1], p[2], p[3], p[4]};
  gStamps->Clear();
  gStamps->recording = 1;
  // Long enough for the repeats at their slowest pace (every other resend).
  const int64_t holdMs = 1000 + static_cast<int64_t>(repeats + 20) * 2 * kFrontPanelResendMs;
  const int64_t sent = NowNs();
  if (KeluFrontPanelControl("send " + Hex(packet, 6) + " " + std::to_string(holdMs)).rfind("ok", 0) != 0)
    return false;
  const int64_t deadline = NowNs() + (holdMs + 5000) * 1000000;
  while (gStamps->ends.load() < repeats + 1 && NowNs() < deadline) usleep(20000);
  gStamps->recording = 0;
  const int32_t ends = std::min(gStamps->ends.load(), kMaxStamps);
  const int32_t keys = std::min(gStamps->keys.load(), kMaxStamps);
  const int32_t events = std::min(gStamps->events.load(), kMaxStamps);
  // A hold just over one resend replaces the long one: the line falls
  // silent and the device loop releases the key before the next hold.
  KeluFrontPanelControl("send " + Hex(packet, 6) + " " + std::to_string(kFrontPanelResendMs + 1));
  usleep(1000000);
  if (ends < repeats + 1)
    fprintf(stderr, "keys %d, screen updates %d, events %d\n", keys, ends, events);
  for (int32_t i = 1; i < std::min(ends, keys); i++) ms->push_back((gStamps->endNs[i] - gStamps->keyNs[i]) / 1e6);
  if (ends > 0) press->push_back((gStamps->endNs[0] - sent) / 1e6);
  for (int32_t i = 2; i < keys; i++) apart->push_back((gStamps->keyNs[i] - gStamps->keyNs[i - 1]) / 1e6);
  for (int32_t i = 0; i < events; i++) gaps->push_back(gStamps->gapNs[i] / 1e6);
  // The null screen moves nothing; the list moves and pushes every key.
  if (!gStamps->nullScreen && (gStamps->moves < ends || gStamps->pushes < ends)) return false;
  return ends >= repeats + 1;
}

void Report(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& gaps,
            const std::vector<double>& apart, const std::vector<double>& press) {
  state.counters["press_ms"] = Percentile(press, 0.5);
  state.counters["apart_p50_ms"] = Percentile(apart, 0.5);
  state.counters["repeats"] = static_cast<double>(ms.size());
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  state.counters["gap_p99_ms"] = Percentile(gaps, 0.99);
  state.counters["gap_max_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
}

void RunHold(benchmark::State& state, int32_t nullScreen) {
  gStamps->nullScreen = nullScreen;
  std::vector<double> ms, gaps, apart, press;
  for (auto _ : state) {
    if (!HoldDown(Repeats(), &ms, &gaps, &apart, &press)) {
      state.SkipWithError("the screen did not take every repeat");
      break;
    }
  }
  Report(state, ms, gaps, apart, press);
}

void BM_DownRepeatsOnList(benchmark::State& state) { RunHold(state, 0); }
BENCHMARK(BM_DownRepeatsOnList)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_DownRepeatsOnNullScreen(benchmark::State& state) { RunHold(state, 1); }
BENCHMARK(BM_DownRepeatsOnNullScreen)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Six bytes over a pty to an echoing process and back, then one ping
// through the event switcher and its answer.
void BM_BarePtyAndSwitcherRoundTrip(benchmark::State& state) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  for (int fd : {master, slave}) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  fflush(nullptr);
  const pid_t echo = fork();
  if (echo == 0) {
    uint8_t b[64];
    for (;;) {
      ssize_t n = read(slave, b, sizeof b);
      if (n <= 0 || write(slave, b, static_cast<size_t>(n)) != n) _exit(0);
    }
  }
  switcherbench::Switcher& switcher = *gSwitcher;
  const int client = switcher.Client(false);
  std::vector<double> ms;
  const uint8_t packet[6] = {0xB3, 1, 2, 3, 4, 5};
  uint8_t back[6];
  for (auto _ : state) {
    const int64_t t0 = NowNs();
    if (write(master, packet, 6) != 6) break;
    size_t got = 0;
    while (got < 6) {
      ssize_t n = read(master, back + got, 6 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    switcherbench::Switcher::Ping(client);
    ms.push_back((NowNs() - t0) / 1e6);
  }
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  close(client);
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  close(master);
  close(slave);
}
BENCHMARK(BM_BarePtyAndSwitcherRoundTrip)->Iterations(1000)->UseRealTime();

TEST(KeyRepeatBench, Runs) {
  RepeatBox fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) {
  gStamps = MapStamps();
  // The switcher is forked from the bare process, before any box, and
  // points the environment at a root of its own: the box's comes after.
  // Ended here, by this process only: the box's processes are forks of it.
  gSwitcher = new switcherbench::Switcher();
  for (const char* name : {"KELU_ROOT", "TMP_DIR", "ZEL_POOL_DIR", "SILENT_LOG"}) unsetenv(name);
  const int status = benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT);
  delete gSwitcher;
  return status;
}
