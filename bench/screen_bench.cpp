// What a screen update costs on the simulated OSD device: one line of a
// 600 x 240 list region redrawn and pushed by VxOsdScreen::Update (only its
// changed rows travel), beside the same change pushed as the whole region.
// Counters: bytes written to the device per update, and the time.
#include <benchmark/benchmark.h>

#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"

namespace {

constexpr int32_t kWidth = 600, kHeight = 240, kLine = 24;

struct Process {
  Process() {
    ZelMempool::CreatePrivate("screenbench", 16 << 20, nullptr, &pool);
    main = ZelThread::CreateMainThread(pool, "screen_bench");
    KeluOsdDeviceCreate(1 << 20);
    OsdManager::Create(pool);
    Osd::Create(pool);
    CreateUiLibGlobals();
    VxOsdManager::Create(pool);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(60, 120, kWidth, kHeight);
    screen->Update();
  }
  kelutest::BoxRoot root{"sb_"};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
};
Process& TheProcess() {
  static Process p;
  return p;
}

// A line of the list: its band cleared, then strokes where letters go.
void RedrawLine(OsdRegion* r, int32_t line, uint32_t ink) {
  int32_t top = line * kLine;
  r->FillRect(Rect(0, top, kWidth, top + kLine), 0);
  for (int32_t x = 8; x + 6 < kWidth; x += 11) r->FillRect(Rect(x, top + 5, x + 6, top + 19), ink);
}

uint64_t BytesWritten() {
  KeluOsdState s;
  KeluOsdReadState(&s);
  uint64_t n = 0;
  for (const KeluOsdTraceEntry& e : s.trace)
    if (e.request == kOsdIoWrite) n += e.length;
  return n;
}

void Run(benchmark::State& state, bool whole) {
  Process& p = TheProcess();
  OsdRegion* r = p.region->GetOsdRegion();
  uint64_t bytes = 0;
  int32_t i = 0;
  for (auto _ : state) {
    RedrawLine(r, 3, 4 - (i++ & 1));
    if (whole) r->MarkAllDirty();
    state.PauseTiming();
    KeluOsdClearTrace();
    state.ResumeTiming();
    p.screen->Update();
    state.PauseTiming();
    bytes += BytesWritten();
    state.ResumeTiming();
  }
  state.counters["bytes/update"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}

void BM_OneLineUpdate(benchmark::State& state) { Run(state, false); }
void BM_WholeRegionUpdate(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_OneLineUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeRegionUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
