// The channel banner's DISPLAY inside a viewing screen's widget manager:
// the key handed to the banner, which asks to be shown in its full form,
// and the manager's update that places, draws and pushes it
// (`VxOsdScreen::Update`); beside the same pixels copied into the region
// from a memory region and pushed. The next DISPLAY takes the banner away
// (not timed). `BM_DisplayNewProgram` gives the banner another program's
// title and description before each key (not timed), as after a channel or
// program change, so that each is drawn; `BM_DisplayKeyToScreen` shows the
// same program each time, from the banner's kept copy;
// `BM_DisplayProgramAgain` shows a new program once before each key (not
// timed), so that the key is its second DISPLAY. Per-key times give p50
// and p99 counters; "ratio" is ours over the plain redraw. The key's road through vismora's event pipe is
// not part of it.
//
// It runs inside one test of the toolkit tests' fixture (mounted database
// with the toolkit's resources, the simulated OSD, the built-in faces), its
// store holding the stand-in artwork the box's runs store.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/artwork.h"
#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "graphics/osd.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "input/tvkeycode.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/bannercontrol.h"

namespace {

using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

struct BannerBench : uitest::UiDrawVolume {
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    // Without a session the icon well warns on every rebuild; nobody reads
    // the log socket here.
    ZelSetLogMin(-1);
  }
  void TearDown() override {
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    region = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  void TestBody() override {}
  std::string PictureOf(RmId id) override {
    std::string art = benchart::Picture(id);
    return art.empty() ? Picture(id) : art;
  }
};

BannerBench* gBenchG = nullptr;


struct Banner {
  ref<WidgetManager> widgets;
  ref<BannerControl> banner;

  Banner() {
    ZelMempool* pool = gBenchG->pool;
    widgets = new (pool) WidgetManager(gBenchG->region.get(), Rect(0, 0, 720, 480));
    banner = new (pool) BannerControl(gBenchG->region.get());
    widgets->AddWidget(banner.get());
    ref<ZelString> title, description;
    ZelString::Create(&title, pool, "The Evening News With A Rather Long Title");
    ZelString::Create(&description, pool,
                      "The day's stories from the city and the world, with the weather and the "
                      "scores, and a look at what the week brings.");
    banner->SetTitle(title.get());
    banner->SetDescription(description.get());
    Show();
    Hide();
  }
  ~Banner() { widgets->RemoveWidget(banner.get(), 0); }
  // The i-th of eight programs, each of the same lengths as the first.
  void SetProgram(int i) {
    static const char* const titles[] = {
        "The Evening News With A Rather Long Title", "A Film About Rivers And The Towns On Them",
        "Cooking For Two On A Small Budget Tonight", "The Late Match: Highlights And Interviews",
        "Gardens Of The North In Spring And Summer", "A Quiz For The Whole Family, With Prizes",
        "Old Trains And The People Who Drive Them", "Weather Watch: The Week Ahead In Detail"};
    static const char* const descriptions[] = {
        "The day's stories from the city and the world, with the weather and the scores, and a look at what "
        "the week brings.",
        "From the springs in the hills to the sea, a river and the towns that grew along it, told by the "
        "people living there.",
        "Three dishes from what is in the cupboard, each ready in half an hour, with a pudding that keeps for "
        "the next day.",
        "The goals, the saves and the talk after the final whistle, with the coaches of both sides and a look "
        "at the table.",
        "Walled gardens and wild meadows, the plants that take the cold, and the gardeners who keep them "
        "going year after year.",
        "Four families answer questions on music, history and sport; the winners take home a week by the sea "
        "for everyone.",
        "The last steam lines still running, the crews who keep them going and the long nights in the sheds "
        "before a journey.",
        "Rain in the west, sun in the east, and what the wind will do to the weekend's plans, region by region "
        "and day by day."};
    ZelMempool* pool = gBenchG->pool;
    ref<ZelString> title, description;
    ZelString::Create(&title, pool, titles[i % 8]);
    ZelString::Create(&description, pool, descriptions[i % 8]);
    banner->SetTitle(title.get());
    banner->SetDescription(description.get());
  }
  void Show() {
    banner->HandleRemoteKeyEvent(TVKEY_DISPLAY);
    widgets->UpdateWidgets();
    if (!banner->GetShown()) abort();
  }
  void Hide() {
    banner->HandleRemoteKeyEvent(TVKEY_DISPLAY);
    widgets->UpdateWidgets();
  }
};

// The banner's pixels, kept once, copied back and pushed.
struct PlainRedraw {
  ref<OsdRegion> copy;
  Rect area;

  explicit PlainRedraw(Banner* drawn) {
    drawn->Show();
    area = drawn->banner->GetRect();
    OsdRegion* shown = gBenchG->region->GetOsdRegion();
    Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(),
                                       shown->GetFormat());
    shown->CopyTo(copy.get(), 0, 0, area.left, area.top, area.Width(), area.Height(), false, false, 0);
    drawn->Hide();
  }
  void Run() {
    OsdRegion* shown = gBenchG->region->GetOsdRegion();
    copy->CopyTo(shown, area.left, area.top, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(area);  // pushed as the banner's area is
    gBenchG->screen->Update();
  }
};

// What is on before each key: the same program, a new one, or a new one
// already shown once (the key its second DISPLAY).
enum class Before { kSame, kNewProgram, kShownOnce };

void DisplayKeys(benchmark::State& state, Before before) {
  const bool newProgram = before != Before::kSame;
  Banner ours;
  PlainRedraw peer(&ours);
  std::vector<double> oursUs, peerUs;
  int program = 0;
  const int32_t keptBefore = ours.banner->GetKeptDraws(), framedBefore = ours.banner->GetFramedDraws();
  for (auto _ : state) {
    if (newProgram) {
      state.PauseTiming();
      // The first program's look is kept from the set-up's shows: the
      // keys cycle through the other seven.
      ours.SetProgram(1 + program++ % 7);
      if (before == Before::kShownOnce) {
        ours.Show();
        ours.Hide();
      }
      state.ResumeTiming();
    }
    auto t0 = Clock::now();
    ours.Show();
    auto t1 = Clock::now();
    state.PauseTiming();
    ours.Hide();
    state.ResumeTiming();
    auto t2 = Clock::now();
    peer.Run();
    auto t3 = Clock::now();
    oursUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    peerUs.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  state.counters["p50_us"] = Percentile(oursUs, 0.5);
  state.counters["p99_us"] = Percentile(oursUs, 0.99);
  state.counters["plain_p50_us"] = Percentile(peerUs, 0.5);
  state.counters["plain_p99_us"] = Percentile(peerUs, 0.99);
  state.counters["ratio"] = Percentile(oursUs, 0.5) / std::max(Percentile(peerUs, 0.5), 1e-9);
  state.counters["kept_draws"] = ours.banner->GetKeptDraws() - keptBefore;
  state.counters["framed_draws"] = ours.banner->GetFramedDraws() - framedBefore;
  if (before == Before::kNewProgram && ours.banner->GetKeptDraws() != keptBefore)
    state.SkipWithError("a new program was shown from the kept copy");
}

void BM_DisplayNewProgram(benchmark::State& state) { DisplayKeys(state, Before::kNewProgram); }
void BM_DisplayKeyToScreen(benchmark::State& state) { DisplayKeys(state, Before::kSame); }
// The second DISPLAY of a program: drawn again and kept (a look is kept
// when it is drawn the second time).
void BM_DisplayProgramAgain(benchmark::State& state) { DisplayKeys(state, Before::kShownOnce); }
BENCHMARK(BM_DisplayNewProgram);
BENCHMARK(BM_DisplayKeyToScreen);
BENCHMARK(BM_DisplayProgramAgain);

TEST(BannerBench, Runs) {
  BannerBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
