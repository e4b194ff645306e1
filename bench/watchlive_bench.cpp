// Live television once its first picture is up:
// - SURFUP from the key handed to the live screen, through its channel
//   change and the session's new-program event (the tuning itself is the
//   video manager's, left out), to the banner drawn and pushed
//   (`VxOsdScreen::Update`); beside the banner's pixels copied into the
//   region from memory and pushed. CLEAR takes the banner away between
//   keys (not timed). p50 and p99 counters; "ratio" is ours over the plain
//   redraw.
// - The trick-play bar at 6000 % on live television, driven as the event
//   thread drives it: a tick every 100 ms (the widgets' heartbeat), then the
//   widgets' update. "cpu_pct" is the CPU this thread used over the span
//   (getrusage) as a share of one core; "refreshes_per_s" how often the
//   bar redrew. "KELU_TRICKPLAY_BENCH_SECONDS" sets the span (10 s).
//
// It runs inside one test of the toolkit tests' fixture (mounted database
// with the toolkit's resources, the simulated OSD, the built-in faces).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/lists/dbchannellist.h"
#include "graphics/osd.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "input/tvkeycode.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/bannercontrol.h"
#include "ui/watch/replaycontrol.h"
#include "ui/watch/watchlive.h"
#include "video/outputstate.h"

namespace {

using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kSessionId = 7;
constexpr uint16_t kSessionReady = 16;
constexpr uint16_t kSessionNewProgram = 9;

// A banner that reads no settings.
class QuietBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;

 protected:
  int32_t BannerTimeoutSetting() override { return 0; }
  int32_t FSetupCompleteBit2() override { return 1; }
};

// The live screen with the session's side answered here: a ring of
// channels, the one asked for is tuned at once.
class BenchLive : public WatchLiveContext {
 public:
  explicit BenchLive(const ContextRow* row) : WatchLiveContext(row) {}
  std::vector<ref<DbChannelListItem>> channels;
  ref<DbChannelListItem> tuned;
  VxOsdRegion* bannerRegion = nullptr;
  void UpdateWidgets() {
    if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  }

 protected:
  void OpenSession() override {}
  ref<BannerControl> CreateBanner(VxOsdRegion* region) override {
    bannerRegion = region;
    return new (Pool()) QuietBanner(region);
  }
  int32_t CountInputs() override { return 1; }
  int32_t FNearLive() override { return 1; }
  ref<DbChannelListItem> TunedChannel() override { return tuned; }
  ref<DbChannelListItem> NeighbourChannel(DbChannelListItem* base, int32_t up) override {
    for (size_t i = 0; i < channels.size(); i++)
      if (channels[i].get() == base) return channels[(i + (up ? 1 : channels.size() - 1)) % channels.size()];
    return nullptr;
  }
  void RequestChannel(DbChannelListItem* channel) override { tuned = channel; }
  int32_t SessionId() override { return kSessionId; }
};

ZelStatus MakeBenchLive(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) BenchLive(row);
  return 0;
}

struct LiveBench : uitest::UiDrawVolume {
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    // Nobody reads the log socket here.
    ZelSetLogMin(-1);
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    contexts = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(contexts.get());
  }
  void TearDown() override {
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetContextManager(nullptr);
      globals->SetCurrentScreen(nullptr);
    }
    if (contexts) contexts->ReleaseScreens();
    contexts = nullptr;
    RemoveVismoraGlobals();
    region = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  void TestBody() override {}

  ref<ContextManager> contexts;
};

LiveBench* gBenchG = nullptr;

EvtEvent SessionEvent(uint16_t subCode) {
  EvtEvent event{};
  event.SetWord(1, kSessionId);
  event.SetSubCode(subCode);
  return event;
}

// The live screen entered and its first picture up.
BenchLive* EnterLive() {
  ContextManager* contexts = gBenchG->contexts.get();
  ContextStatus* status = contexts->GetStatus(kContextLiveTv);
  status->rowM.factory = MakeBenchLive;
  contexts->GotoContext(kContextLiveTv, 0, nullptr);
  if (contexts->GetCurrentContextId() != kContextLiveTv) return nullptr;
  auto* live = static_cast<BenchLive*>(status->screenM.get());
  uint32_t entry[kDbEntryWords] = {};
  for (int32_t i = 0; i < 8; i++)
    live->channels.push_back(new (gBenchG->pool) DbChannelListItem(i, 0, entry, nullptr));
  live->tuned = live->channels[0];
  live->HandleVideoSessionEvent(SessionEvent(kSessionReady));
  return live->FVideoStarted() ? live : nullptr;
}

void Surf(BenchLive* live) {
  live->OnRemoteEvent(kKeyPress, kKeySurfUp, nullptr);
  live->HandleVideoSessionEvent(SessionEvent(kSessionNewProgram));
}

void ClearBanner(BenchLive* live) {
  live->OnRemoteEvent(kKeyPress, kKeyClear, nullptr);
  live->UpdateWidgets();
}

void BM_SurfUpToScreen(benchmark::State& state) {
  BenchLive* live = EnterLive();
  if (!live || !live->GetBanner() || !live->bannerRegion) {
    state.SkipWithError("no live screen with its first picture");
    return;
  }
  // The banner's pixels as SURFUP leaves them, kept once.
  ClearBanner(live);
  Surf(live);
  if (!live->GetBanner()->GetShown()) {
    state.SkipWithError("SURFUP showed no banner");
    return;
  }
  const Rect area = live->GetBanner()->GetRect();
  OsdRegion* shown = live->bannerRegion->GetOsdRegion();
  ref<OsdRegion> copy;
  Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
  shown->CopyTo(copy.get(), 0, 0, area.left, area.top, area.Width(), area.Height(), false, false, 0);
  std::vector<double> ours, plain;
  int32_t notShown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearBanner(live);
    DbChannelListItem* before = live->tuned.get();
    state.ResumeTiming();
    auto t0 = Clock::now();
    Surf(live);
    auto t1 = Clock::now();
    copy->CopyTo(shown, area.left, area.top, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(area);
    live->bannerRegion->GetScreen()->Update();
    auto t2 = Clock::now();
    if (!live->GetBanner()->GetShown() || live->tuned.get() == before) notShown++;
    ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  if (notShown) state.SkipWithError("a SURFUP left no banner or no new channel");
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["plain_p50_us"] = Percentile(plain, 0.5);
  state.counters["plain_p99_us"] = Percentile(plain, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(plain, 0.5), 1e-9);
  state.counters["banner_w"] = area.Width();
  state.counters["banner_h"] = area.Height();
}
BENCHMARK(BM_SurfUpToScreen)->Iterations(300)->UseRealTime();

// The bar on a live session winding at 6000 %: a 30-minute range whose
// position moves 60 s each second.
class WindingBar : public ReplayControl {
 public:
  explicit WindingBar(VxOsdRegion* region) : ReplayControl(region, nullptr), startM(Clock::now()) {}
  int32_t refreshes = 0;

 protected:
  int32_t CurrentSpeed() override { return 6000; }
  int32_t PolicySpeed(int32_t) override { return 6000; }
  void PlaySound(int32_t) override {}
  void Bonk() override {}
  int32_t FShortDisplay() override { return 0; }
  int32_t FSkipMode() override { return 0; }
  int32_t FHasSession() override { return 1; }
  int32_t FSessionHasInput() override { return 1; }
  int32_t SessionType() override { return kLiveSession; }
  int32_t WatchMode() override { return 0; }
  ZelStatus ReadPlayInfo(TvOutputPosition* out) override {
    constexpr int64_t kSec = 1000000000LL;
    const double s = std::chrono::duration<double>(Clock::now() - startM).count();
    *out = TvOutputPosition{};
    out->begin = 0;
    out->end = 1800 * kSec;
    out->position = static_cast<int64_t>(s * 60 * kSec) % out->end;
    out->live = 1;
    return 0;
  }
  int32_t FNearLive(int32_t) override { return 0; }
  int32_t FPlayingActiveRecording() override { return 0; }
  void SetSpeed(int32_t) override {}
  void PostKeyUsage(int32_t, int32_t) override {}
  void Yield() override {
    refreshes++;
    ReplayControl::Yield();
  }

 private:
  Clock::time_point startM;
};

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_TrickPlayBarAt6000(benchmark::State& state) {
  const char* span = getenv("KELU_TRICKPLAY_BENCH_SECONDS");
  const double seconds = std::max(1.0, span ? strtod(span, nullptr) : 10.0);
  ZelMempool* pool = gBenchG->pool;
  ref<WidgetManager> widgets = new (pool) WidgetManager(gBenchG->region.get(), Rect(0, 0, 720, 480));
  ref<WindingBar> bar = new (pool) WindingBar(gBenchG->region.get());
  widgets->AddWidget(bar.get());
  bar->Show();
  widgets->UpdateWidgets();
  std::vector<double> shares;
  double rate = 0;
  for (auto _ : state) {
    const int32_t before = bar->refreshes;
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    auto next = t0;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
      widgets->TickWidgets();
      widgets->UpdateWidgets();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    shares.push_back(100 * (ThreadCpuSeconds() - cpu0) / wall);
    rate = (bar->refreshes - before) / wall;
    if (!bar->GetShown()) {
      state.SkipWithError("the bar went away while winding fast");
      break;
    }
  }
  const Rect area = bar->GetRect();
  int32_t lit = 0;
  for (int32_t y = area.top; y < area.bottom; y++)
    for (int32_t x = area.left; x < area.right; x++) lit += gBenchG->Pixel(x, y) != 0;
  state.counters["bar_w"] = area.Width();
  state.counters["bar_h"] = area.Height();
  state.counters["bar_lit"] = lit;
  widgets->RemoveWidget(bar.get(), 0);
  state.counters["cpu_pct"] = Percentile(shares, 0.5);
  state.counters["refreshes_per_s"] = rate;
}
BENCHMARK(BM_TrickPlayBarAt6000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

TEST(WatchLiveBench, Runs) {
  LiveBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
