// A seek in a 1 MB title index: QueryWord over the file on the volume (one
// 32 KB chunk in memory, each seek in a read transaction of its own) beside
// std::lower_bound over the same lines held in memory with the same folded
// comparison.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/query/queryword.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

std::vector<std::string> TitleLines() {
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; text.size() < (1u << 20); i++) {
    char buf[80];
    // For i = 1701 this gives "BL Title 001701", a tab and "6a6". The second letter changes on
    // every line, so the lines need sorting afterwards; the padded number keeps titles distinct
    // and equally long.
    snprintf(buf, sizeof buf, "%c%c Title %06d\t%x", 'A' + i / 1700 % 26, 'A' + i % 26, i, i + 1);
    lines.push_back(buf);
    text += lines.back() + "\n";
  }
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return ZelCompareFolded(a.c_str(), b.c_str(), static_cast<int32_t>(a.size()) + 1) < 0;
  });
  return lines;
}

struct Index {
  benchvolume::Volume volume{1u << 21, 1u << 20, 4000};
  ZelMempool* pool = nullptr;
  std::vector<std::string> lines = TitleLines();
  ref<QueryWord> reader;
  Index() {
    // A failed setup step aborts, so no benchmark runs on a half-built index.
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("wordbench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    // The leading newline gives every line, the first included, a newline on both sides.
    std::string text = "\n";
    for (const std::string& l : lines) text += l + "\n";
    ZelStatus s = DbRetriedTransaction([&](TmTransaction* t) {
      // Declared inside the job, so each retry starts from zero; storing and linking share one
      // transaction.
      uint32_t fsid = 0;
      if (ZelStatus e = FsFile::Put(t, text.data(), static_cast<uint32_t>(text.size()), &fsid)) return e;
      return NmPath::LinkMakingDirectories(pool, "/GuideIndexV2/Title", fsid);
    });
    if (s != kZelOk) abort();
    reader = new (pool) QueryWord();
    if (reader->Open("/GuideIndexV2/Title") != kZelOk) abort();
  }
  std::string Key(size_t i) const { return lines[i * 7919 % lines.size()].substr(0, lines[0].find('\t')); }
};

// Built on first call, ahead of the timed loops, then shared by both benchmarks and not destroyed
// at exit.
Index& Shared() {
  static Index* index = new Index();
  return *index;
}

void BM_QueryWordSeek(benchmark::State& state) {
  Index& index = Shared();
  size_t i = 0;
  for (auto _ : state) {
    std::string key = index.Key(i++);
    int32_t exact = 0;
    ZelStatus s = DbRetriedTransaction([&](TmTransaction*) { return index.reader->Seek(key.c_str(), &exact, 0); });
    // Each key comes from an indexed line, so an inexact match is a failure too.
    if (s != kZelOk || !exact) state.SkipWithError("seek failed");
  }
  state.counters["chunks"] = index.reader->ChunkCount();
}

void BM_LowerBoundSeek(benchmark::State& state) {
  Index& index = Shared();
  size_t i = 0;
  for (auto _ : state) {
    std::string key = index.Key(i++);
    auto at = std::lower_bound(index.lines.begin(), index.lines.end(), key, [](const std::string& line, const std::string& k) {
      // Passes the key's length, leaving the tab and hex number out, so a key matches its own
      // line.
      return ZelCompareFolded(k.c_str(), line.c_str(), static_cast<int32_t>(k.size())) > 0;
    });
    benchmark::DoNotOptimize(at);
  }
}

}  // namespace

// Wall-clock time also counts waiting on the volume, which CPU time would miss.
BENCHMARK(BM_QueryWordSeek)->UseRealTime();
BENCHMARK(BM_LowerBoundSeek)->UseRealTime();

BENCHMARK_MAIN();
