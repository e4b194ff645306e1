// Find by title over a Title index of 100,000 titles (a Program index entry
// each, on the guide box's two guide stations): one letter typed on an empty
// title, from the key to the nine matches listed, drawn and pushed; beside
// `DbQuerySeriesStations` of the same nine rows plus a plain redraw of the
// screen's region (its pixels copied back from memory and pushed). The
// letter turns through the alphabet; the title is cleared between keys (not
// timed). Per-key times give p50 and p99 counters; "ratio" is our p50 over
// the peer's.
//
// The first ten titles of each letter are stored series (the rows read
// their names); the rest are index lines only, as the volume holds about a
// thousand nodes. It runs inside one test of the list guide's fixture (the
// guide-index lineup, the cache's index readers, the toolkit's texts, the
// simulated OSD).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/query/dbseriesstation.h"
#include "db/schema/dbseries.h"
#include "graphics/osd.h"
#include "platform/clock.h"
#include "testing/kelutest.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/uitime.h"  // before the guide box, which uses it
#include "ui/guide/findbynamecontext.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;
using guidetest::Bytes;
using guidetest::kHour;

constexpr int32_t kTitles = 100000;
constexpr int32_t kStoredPerLetter = 10;
constexpr uint32_t kFirstLineOnlyId = 0x00F00000;

class QuietFind : public FindByNameContext {
 public:
  explicit QuietFind(const ContextRow* row) : FindByNameContext(row) {}

 protected:
  void PlayBonk() override {}
  void PlaySound(int32_t) override {}
  void Pause(int32_t) override {}
};

struct TitleBench : guidebox::GuideBox {
  void TestBody() override {}
  void SetUp() override {
    GuideBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheRecordingList | kDbCachePendingList,
                           0, 0, &manager);
    // The box's clock a few minutes into the guide's day: every title airs
    // in the afternoon.
    offset = KeluClockOffset();
    KeluClockSetOffset(offset + (At(600).Value() - KeluClockNow()));
    struct Title {
      std::string key;
      uint32_t id;
      int32_t station;
    };
    std::vector<Title> titles;
    titles.reserve(kTitles);
    for (int32_t i = 0; i < kTitles; i++) {
      const char letter = static_cast<char>('A' + i % 26);
      const int32_t number = i / 26;
      char text[32];
      snprintf(text, sizeof text, "%c%05d EVENING SHOW", letter, number);
      uint32_t id = kFirstLineOnlyId + static_cast<uint32_t>(i);
      if (number < kStoredPerLetter) {
        ref<DbSeries> series;
        ASSERT_EQ(Commit([&]() { return DbSeries::New(Text(text).get(), &series); }), 0);
        id = series->GetObjectRef().idFile;
      }
      ref<ZelString> key;
      DbMakeTitleKey(&key, pool, Text(text).get());
      titles.push_back({key->Utf8(), id, i % 2});
    }
    manager->Flush();
    std::sort(titles.begin(), titles.end(), [](const Title& a, const Title& b) { return a.id < b.id; });
    std::vector<Bytes> entries;
    entries.reserve(titles.size());
    for (const Title& t : titles)
      entries.push_back(ProgramEntry(DbObjId{t.id, -1}, (14 + t.station) * kHour, t.station));
    Build("Program", 8, DbCompareKey8, entries);
    std::sort(titles.begin(), titles.end(), [](const Title& a, const Title& b) { return a.key < b.key; });
    std::string text = "\n";
    for (const Title& t : titles) {
      char id[16];
      snprintf(id, sizeof id, "%x", t.id);
      text += t.key + "\t" + id + "\t00\n";
    }
    Write("Title", Bytes(text.begin(), text.end()));
    manager->Flush();
    row = ContextRow{FindByNameContext::kContextId, 0x60019, 2, nullptr};
    find = new (pool) QuietFind(&row);
    ASSERT_EQ(find->Initialize(), 0);
  }
  void TearDown() override {
    find = nullptr;
    KeluClockSetOffset(offset);
    GuideBox::TearDown();
  }

  int64_t offset = 0;
  ContextRow row;
  ref<QuietFind> find;
};

TitleBench* gBenchG = nullptr;



void BM_TitleLetterToScreen(benchmark::State& state) {
  TitleBench* f = gBenchG;
  ZelMempool* pool = TitleBench::pool;
  FindByNameContext* find = f->find.get();
  VxOsdRegion* region = find->GetMainRegion();
  if (!region) {
    state.SkipWithError("the screen has no region");
    return;
  }
  find->AddTitleChar('A');
  OsdRegion* shown = region->GetOsdRegion();
  const Rect area = shown->GetBounds();
  ref<OsdRegion> copy;
  Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
  shown->CopyTo(copy.get(), 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
  find->OnClear();
  std::vector<double> ours, theirs;
  int32_t turn = 0, rows = 0;
  for (auto _ : state) {
    const char letter = static_cast<char>('A' + turn++ % 26);
    auto a = Clock::now();
    find->AddTitleChar(letter);
    auto b = Clock::now();
    rows = find->GetMatchCount();
    const char key[2] = {letter, 0};
    ZelCoreArray found(pool, kOwnerZel);
    ZelTime now;
    now.SetNow();
    auto c = Clock::now();
    const ZelStatus queried = DbRetryJob(pool, [&]() {
      return DbQuerySeriesStations(pool, nullptr, key, nullptr, now, 1, FindByNameContext::kTextLimit, 1, &found);
    });
    copy->CopyTo(shown, 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(Rect(0, 0, area.Width(), area.Height()));
    if (find->GetDrawingScreen()) find->GetDrawingScreen()->Update();
    auto d = Clock::now();
    if (queried || rows != FindByNameContext::kTextLimit || found.Count() != rows) {
      state.SkipWithError("not nine matches");
      break;
    }
    state.PauseTiming();
    find->OnClear();
    state.ResumeTiming();
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(c, d));
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["titles"] = kTitles;
  state.counters["rows"] = rows;
  state.counters["pushed"] = find->GetDrawingScreen() ? 1 : 0;
}
BENCHMARK(BM_TitleLetterToScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

TEST(TitleSearchBench, Runs) {
  TitleBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
