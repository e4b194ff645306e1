// Name look-ups and scans in one directory of 100,000 names: a look-up in a
// transaction of its own (as a caller that just opens a file does), many
// look-ups in one transaction (the directory search alone), and whole
// scans in batches without a transaction and inside one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"

namespace {

constexpr uint64_t kAppSectors = 524288;    // 256 MiB
constexpr uint64_t kMediaSectors = 131072;  // 64 MiB
constexpr uint32_t kNames = 100000;
constexpr uint32_t kLinkBatch = 500;
constexpr const char* kDir = "/big";

// Names like a recorder's: a title, an episode number, a start time.
std::string NameOf(uint32_t i) {
  char name[64];
  snprintf(name, sizeof name, "Programme %05u - %08x.ty", i, i * 2654435761u);
  return name;
}

struct Directory {
  benchvolume::Volume volume{kAppSectors, kMediaSectors, 8192};
  ZelMempool* pool = nullptr;
  std::vector<std::string> paths;  // "/big/<name>", in link order
  bool ok = false;

  Directory() {
    if (!volume.ok || FsCreateRootDirectory() != 0) return;
    // Directory nodes live in the caller's pool, as the directory tests
    // keep them.
    if (ZelMempool::CreatePrivate("nmbench", 16u << 20, nullptr, &pool) != 0) return;
    ok = Fill();
  }

  // One plain file, linked under 100,000 names in a shuffled order.
  bool Fill() {
    uint32_t target = 0;
    {
      TmTransaction t;
      char data[100] = {};
      uint32_t dir = 0;
      ZelStatus err = FsFile::Put(&t, data, sizeof data, &target);
      if (!err) err = FsFile::Ref(&t, target);
      if (!err) err = NmPath::Mkdir(pool, kDir, &dir);
      if (err) {
        t.Abort(err);
        return false;
      }
      if (t.Commit() != 0) return false;
    }
    std::vector<uint32_t> order(kNames);
    for (uint32_t i = 0; i < kNames; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (uint32_t i : order) paths.push_back(std::string(kDir) + "/" + NameOf(i));
    for (uint32_t i = 0; i < kNames; i += kLinkBatch) {
      TmTransaction t;
      ZelStatus err = 0;
      for (uint32_t j = i; j < std::min(kNames, i + kLinkBatch) && !err; j++)
        err = NmPath::Link(pool, paths[j].c_str(), target);
      if (err) {
        fprintf(stderr, "link %u: 0x%x\n", i, static_cast<unsigned>(err));
        t.Abort(err);
        return false;
      }
      if (t.Commit() != 0) return false;
    }
    return true;
  }
};

Directory& TheDirectory() {
  static Directory directory;
  return directory;
}

void BM_LookupOwnTransaction(benchmark::State& state) {
  Directory& d = TheDirectory();
  if (!d.ok) return state.SkipWithError("directory");
  std::mt19937 rng(11);
  for (auto _ : state) {
    const std::string& path = d.paths[rng() % kNames];
    TmTransaction t;
    uint32_t fsid = 0;
    uint8_t type = 0;
    ZelStatus err = NmPath::Lookup(d.pool, path.c_str(), &fsid, &type);
    if (err) {
      t.Abort(err);
      return state.SkipWithError("lookup");
    }
    t.Commit();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_LookupInOneTransaction(benchmark::State& state) {
  Directory& d = TheDirectory();
  if (!d.ok) return state.SkipWithError("directory");
  std::mt19937 rng(13);
  const int64_t perTransaction = state.range(0);
  for (auto _ : state) {
    TmTransaction t;
    for (int64_t i = 0; i < perTransaction; i++) {
      uint32_t fsid = 0;
      uint8_t type = 0;
      ZelStatus err = NmPath::Lookup(d.pool, d.paths[rng() % kNames].c_str(), &fsid, &type);
      if (err) {
        t.Abort(err);
        return state.SkipWithError("lookup");
      }
    }
    t.Commit();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perTransaction);
}

// A missing name costs the same descent.
void BM_LookupMissing(benchmark::State& state) {
  Directory& d = TheDirectory();
  if (!d.ok) return state.SkipWithError("directory");
  uint32_t i = 0;
  for (auto _ : state) {
    std::string path = std::string(kDir) + "/" + NameOf(kNames + (i++ % kNames));
    TmTransaction t;
    uint32_t fsid = 0;
    uint8_t type = 0;
    ZelStatus err = NmPath::Lookup(d.pool, path.c_str(), &fsid, &type);
    if (err != errNmNameNotFound) {
      t.Abort(err ? err : 0x10002);
      return state.SkipWithError("lookup");
    }
    t.Commit();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The whole directory in batches, each a short transaction of its own.
void BM_ScanNoTrans(benchmark::State& state) {
  Directory& d = TheDirectory();
  if (!d.ok) return state.SkipWithError("directory");
  int64_t names = 0;
  for (auto _ : state) {
    NmScanNoTrans scan(d.pool, kDir, nullptr, nullptr);
    uint32_t n = 0;
    for (; scan.FValid(); scan.Next()) n++;
    if (scan.Error() || n != kNames) return state.SkipWithError("scan");
    names += n;
  }
  state.SetItemsProcessed(names);
}

// The whole directory inside one transaction.
void BM_ScanInTransaction(benchmark::State& state) {
  Directory& d = TheDirectory();
  if (!d.ok) return state.SkipWithError("directory");
  int64_t names = 0;
  for (auto _ : state) {
    TmTransaction t;
    uint32_t n = 0;
    {
      NmScan scan(d.pool, kDir, nullptr);
      for (; scan.FValid(); scan.Next()) n++;
      if (scan.Error() || n != kNames) {
        t.Abort(scan.Error() ? scan.Error() : 0x10002);
        return state.SkipWithError("scan");
      }
    }
    t.Commit();
    names += n;
  }
  state.SetItemsProcessed(names);
}

BENCHMARK(BM_LookupOwnTransaction)->MinTime(0.5);
BENCHMARK(BM_LookupInOneTransaction)->Arg(1000)->MinTime(0.5);
BENCHMARK(BM_LookupMissing)->MinTime(0.5);
BENCHMARK(BM_ScanNoTrans)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScanInTransaction)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
