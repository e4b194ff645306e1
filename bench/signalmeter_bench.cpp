// The signal meter (context 76) holding both tuners of a dual dish, tuned,
// with the simulated receiver playing the card:
// - One tuner's row redrawn for a card report (`OnCamMessage`: the value
//   text, the bar and the push of what changed), beside a fill of a whole
//   720 x 480 region of the screen's format and a memcpy of the frame's
//   bytes (and, for scale, the meter's whole region pushed). The reports
//   alternate between two strengths below the best, the lock unchanged, as
//   they come while the dish is steady: a rise adds six segments, a fall
//   takes them away ("rise" and "fall" counters). A second run flips the
//   lock as well, which redraws the tuner's line and sign; a third keeps
//   the segment picture resident, as the resources' preload mark would.
// - The two-tuner poll: the beat that asks the card for one tuner's
//   strength, the report's way back through the receiver and the card
//   manager to the screen, shown; the three quiet beats; the same for the
//   other tuner. Beside it, two bare round trips of a 32-byte message over
//   a Unix socket to an echoing process.
// Per-run times give p50 and p99 counters; "ratio" is our p50 over the
// fill's (the redraw) or the round trips' (the poll).
//
// It runs inside one test of the signal meter's test box, with the box's
// 1 MiB of OSD memory so that pushes reach the device.
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "graphics/imagecache.h"
#include "graphics/osd.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "platform/simprocess.h"
#include "satellite/card/cammsgtune.h"
#include "testing/kelutest.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/meter.h"
#include "ui/satellite/tests/signalbox.h"

namespace {

using benchrun::Percentile;
using Clock = std::chrono::steady_clock;
using sigtest::ProbeSignal;

constexpr size_t kMessageBytes = 32;
// The meter's segment picture.
constexpr uint32_t kMeterPicture = 0x28001F;

double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

bool FullRead(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got <= 0) return false;
    p += got, n -= static_cast<size_t>(got);
  }
  return true;
}

bool FullWrite(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put <= 0) return false;
    p += put, n -= static_cast<size_t>(put);
  }
  return true;
}

struct SignalBench : sigtest::SignalBox {
  void SetUp() override {
    // The echo is forked first, while the process is still one thread: the
    // card manager's thread starts in the box's set-up.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      const int far = pair[1];
      echoPid = KeluStartSimulator([&] { return close(pair[0]) == 0; },
                                   [&] {
                                     uint8_t m[kMessageBytes];
                                     while (FullRead(far, m, sizeof m) && FullWrite(far, m, sizeof m)) {
                                     }
                                   });
      close(far);
      echoFd = pair[0];
    }
    // The box's OSD memory, which takes the meter's whole region.
    osdBytes = 1u << 20;
    SignalBox::SetUp();
  }
  void TearDown() override {
    SignalBox::TearDown();
    if (echoFd >= 0) close(echoFd);
    if (echoPid > 0) waitpid(echoPid, nullptr, 0);
  }
  void TestBody() override {}

  // The meter held and tuned on both tuners, opened once.
  ProbeSignal* Meter() {
    if (!screen) {
      Dish(2, 2);
      ProbeSignal* s = Open();
      meterReady = s->FHeld() == 1 && s->GetTunerCount() == 2 &&
                   cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= 2; });
      if (meterReady) FinishTuning();
      meterReady = meterReady && s->FAcceptSignal();
    }
    return meterReady ? screen.get() : nullptr;
  }
  // Spins until the card manager has handed on one more message.
  bool Arrived() {
    const auto end = Clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    while (sink->nCountM < 1) {
      if (Clock::now() > end) return false;
      sched_yield();
    }
    return true;
  }
  // The message handed on, to the screen. The sink keeps only its first
  // events: its count goes back to 0 once the one in flight is taken.
  bool NextToScreen() {
    if (!Arrived()) return false;
    const EvtEvent event = sink->aEventsM[0];
    sink->nCountM = 0;
    screen->OnCardMessage(event);
    return true;
  }
  double RoundTrip() {
    uint8_t m[kMessageBytes] = {0, 32, 0x01, 0x07, 0xC0};
    const auto a = Clock::now();
    if (!FullWrite(echoFd, m, sizeof m) || !FullRead(echoFd, m, sizeof m)) return -1;
    return Us(a, Clock::now());
  }

  bool meterReady = false;
  pid_t echoPid = -1;
  int echoFd = -1;
};

SignalBench* gBenchG = nullptr;

// A report as the card manager receives it.
ref<SignalStrengthReport> Report(ZelMempool* pool, int32_t tuner, uint8_t strength, uint8_t locked) {
  const uint16_t word = static_cast<uint16_t>(kCamSignalStrengthReport | (tuner ? kCamInputFlag : 0));
  const kelutest::Bytes bytes = kelutest::CardMessage(word, 32, 0, {strength, locked});
  return new (pool) SignalStrengthReport(bytes.data());
}

void RowRedraw(benchmark::State& state, bool flipLock) {
  SignalBench* f = gBenchG;
  ProbeSignal* s = f->Meter();
  VxOsdRegion* region = s ? s->GetMainRegion() : nullptr;
  VxOsdScreen* drawing = s ? s->GetDrawingScreen() : nullptr;
  if (!region || !drawing) {
    state.SkipWithError("no meter held on two tuners");
    return;
  }
  ZelMempool* pool = f->pool;
  // The best above what follows, so it is not redrawn; the lock set.
  s->OnCamMessage(Report(pool, 1, 90, 1).get());
  ref<SignalStrengthReport> reports[2] = {Report(pool, 1, 40, 1), Report(pool, 1, 60, flipLock ? 0 : 1)};

  OsdRegion* osd = region->GetOsdRegion();
  ref<OsdRegion> frameRegion;
  Osd::Current()->CreateMemoryRegion(&frameRegion, GetOsdManager().get(), 720, 480, osd->GetFormat());
  ref<OsdPixmap> pixmap = osd->GetPixmap();
  const size_t frameBytes = 720u * 480u * static_cast<size_t>(pixmap ? pixmap->GetBitsPerPixel() : 8) / 8u;
  std::vector<uint8_t> frame(frameBytes, 7), shown(frameBytes);
  if (!frameRegion || frameRegion->GetWidth() != 720 || frameRegion->GetHeight() != 480) {
    state.SkipWithError("no 720 x 480 region");
    return;
  }

  std::vector<double> ours, rise, fall, fill, copy, push, segment;
  int32_t n = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    s->OnCamMessage(reports[n & 1].get());
    const auto b = Clock::now();
    frameRegion->FillClip(static_cast<uint32_t>(n & 1));
    const auto c = Clock::now();
    memcpy(shown.data(), frame.data(), frameBytes);
    benchmark::DoNotOptimize(shown.data());
    const auto d = Clock::now();
    osd->MarkAllDirty();
    drawing->Update();
    const auto e = Clock::now();
    if (s->GetMeter(1)->GetTarget() != (n & 1 ? 60u : 40u) || s->GetPeak(1) != 90) {
      state.SkipWithError("the report was not shown");
      break;
    }
    ours.push_back(Us(a, b));
    (n & 1 ? rise : fall).push_back(Us(a, b));
    fill.push_back(Us(b, c));
    copy.push_back(Us(c, d));
    push.push_back(Us(d, e));
    n++;
    // One segment's picture drawn where the meter draws it, not timed into
    // ours: the part of a rising report each added segment costs.
    const auto g = Clock::now();
    UiDrawResourceImage(region, kMeterPicture, 112, 143 + 32, 1);
    segment.push_back(Us(g, Clock::now()));
  }
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["rise_p50_us"] = Percentile(rise, 0.5);
  state.counters["fall_p50_us"] = Percentile(fall, 0.5);
  state.counters["segment_p50_us"] = Percentile(segment, 0.5);
  state.counters["fill_p50_us"] = Percentile(fill, 0.5);
  state.counters["memcpy_p50_us"] = Percentile(copy, 0.5);
  state.counters["region_push_p50_us"] = Percentile(push, 0.5);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(fill, 0.5), 1e-9);
  state.counters["memcpy_ratio"] = Percentile(ours, 0.5) / std::max(Percentile(copy, 0.5), 1e-9);
  // The device took the region: pushes reach it.
  auto* placed = dynamic_cast<OsdPixmapCS22*>(pixmap.get());
  state.counters["placed"] = placed && placed->GetBlockOffset() >= 0 ? 1 : 0;
  // The screen as it was for whatever runs next.
  s->DisplayEverything(0, 0, 0);
  drawing->Update();
}

void BM_SignalRowRedraw(benchmark::State& state) { RowRedraw(state, false); }
BENCHMARK(BM_SignalRowRedraw)->Iterations(2000);

void BM_SignalRowRedrawLockFlips(benchmark::State& state) { RowRedraw(state, true); }
BENCHMARK(BM_SignalRowRedrawLockFlips)->Iterations(2000);

// The same with the segment picture resident, as the resources' preload
// mark would keep it: its bytes are not read again, its PNG is still
// decoded for every segment.
void BM_SignalRowRedrawPictureResident(benchmark::State& state) {
  ref<ResourceManagerState> resources = GetResourceManagerState();
  ref<ImageCache> cache = resources ? resources->GetImageCache() : nullptr;
  ref<ImageCacheItem> picture = RmGetImage(kMeterPicture);
  if (!cache || !picture || cache->FindResident(picture->GetFileId())) {
    state.SkipWithError("no segment picture to keep, or one kept already");
    return;
  }
  cache->AddResident(picture.get());
  RowRedraw(state, false);
  cache->Clear();
}
BENCHMARK(BM_SignalRowRedrawPictureResident)->Iterations(2000);

void BM_TwoTunerPoll(benchmark::State& state) {
  SignalBench* f = gBenchG;
  ProbeSignal* s = f->Meter();
  if (!s) {
    state.SkipWithError("no meter held on two tuners");
    return;
  }
  if (f->echoFd < 0) {
    state.SkipWithError("no echoing process");
    return;
  }
  f->Report(70, 1);
  // Tuner 0 is asked next, on the next beat: the meter was opened with its
  // beats at 0 and every poll takes eight.
  if (s->GetQueryCount() % 2 != 0) {
    state.SkipWithError("the meter's queries are out of step");
    return;
  }
  std::vector<double> ours, exchange, bare;
  bool ok = true;
  for (auto _ : state) {
    const int32_t before = s->GetQueryCount();
    double asked = 0;
    const auto a = Clock::now();
    for (int32_t t = 0; t < 2 && ok; t++) {
      const auto q = Clock::now();
      s->OnHeartbeat();
      ok = f->Arrived();
      asked += Us(q, Clock::now());
      ok = ok && f->NextToScreen();
      for (int32_t i = 0; i < 3; i++) s->OnHeartbeat();
    }
    const auto b = Clock::now();
    const double one = f->RoundTrip(), two = f->RoundTrip();
    if (!ok || s->GetQueryCount() != before + 2 || one < 0 || two < 0) {
      state.SkipWithError("a query, its report or a round trip came short");
      break;
    }
    ours.push_back(Us(a, b));
    exchange.push_back(asked);
    bare.push_back(one + two);
  }
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["exchange_p50_us"] = Percentile(exchange, 0.5);
  state.counters["bare_p50_us"] = Percentile(bare, 0.5);
  state.counters["bare_p99_us"] = Percentile(bare, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(bare, 0.5), 1e-9);
  state.counters["exchange_ratio"] = Percentile(exchange, 0.5) / std::max(Percentile(bare, 0.5), 1e-9);
}
BENCHMARK(BM_TwoTunerPoll)->Iterations(300);

TEST(SignalMeterBench, Runs) {
  SignalBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
