// The channel lineup of 1,000 channels in three signal sources: a full
// load from "/Setup" (the notifier's path abandoned, as after an overflow),
// and a thousand look-ups by number beside the same look-ups as a plain
// scan of an array holding the same six-word entries.
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchcommit.h"
#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr int kSources = 3;
// With three sources the split is 334, 333 and 333 channels, and 50 channels per commit make 20
// commits.
constexpr int kChannels = 1000;
constexpr int kPerCommit = 50;
constexpr int kLookups = 1000;

// Channel i of the lineup: source i % 3, numbered from 1000 per source.
int32_t Source(int i) { return i % kSources; }
// Channel 4 is in source 1 and gets 1000 + 2 + 1 = 1003. The sources span 2 to 335, 1002 to 1334
// and 2002 to 2334, so numbers stay unique as long as a source holds fewer than 998 channels.
uint32_t Number(int i) { return static_cast<uint32_t>(Source(i) * 1000 + 2 + i / kSources); }

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<DbChannelList> list;
  std::vector<uint32_t> numbers;  // the numbers looked up, in order
  std::vector<uint32_t> plain;    // the list's entries, copied

  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("lineupbench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    if (!manager) abort();
    Store();
    // The list is created only after Store has committed the lineup, so this first load already
    // has every channel to find.
    DbChannelList::Create(pool, &list);
    if (list->LoadNow() != kZelOk) abort();
    int32_t n = 0, changes = 0;
    list->GetCounts(&n, &changes);
    // The rates below count kChannels per load and the look-ups expect every number, so a partial
    // load must stop the run here.
    if (n != kChannels) abort();
    // The entries lie in one flat array of words, so 1000 entries of six words copy as 6000 words.
    // The scan then works on memory of its own.
    plain.assign(list->pEntriesM, list->pEntriesM + kDbEntryWords * n);
    // 7919 has no factor in common with 1000, so the 1000 steps reach each channel exactly once
    // but in scattered order: 0, 919, 838 and so on.
    for (int k = 0; k < kLookups; k++) numbers.push_back(Number(k * 7919 % kChannels));
  }
  template <class Body>
  ZelStatus Commit(Body body) {
    return benchdb::Commit(pool, body);
  }
  void Store() {
    if (Commit([&]() -> ZelStatus {
          ref<DbSetup> setup;
          if (ZelStatus s = DbSetup::New(&setup)) return s;
          for (int k = 0; k < kSources; k++) {
            ref<DbSignalSource> source;
            if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
            setup->AddSource(source.get());
          }
          return kZelOk;
        }) != kZelOk)
      abort();
    // Setup and its empty sources are already committed. Each batch fetches Setup again and
    // carries no object handle over from the batch before.
    for (int done = 0; done < kChannels; done += kPerCommit)
      if (Commit([&]() -> ZelStatus {
            ref<DbSetup> setup;
            if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
            // The second bound matters only when kPerCommit does not divide kChannels; it then
            // cuts the last batch short.
            for (int i = done; i < done + kPerCommit && i < kChannels; i++) {
              ref<DbSignalSource> source;
              if (ZelStatus s = setup->GetSourceObject(Source(i), &source)) return s;
              ref<DbStation> station;
              ref<ZelString> name = new (pool) ZelString(("S" + std::to_string(i)).c_str());
              if (ZelStatus s = DbStation::New(name.get(), name.get(), &station)) return s;
              ref<DbChannel> channel;
              if (ZelStatus s = DbChannel::New(setup.get(), static_cast<int32_t>(Number(i)), station.get(), &channel))
                return s;
              source->AddChannel(channel.get());
            }
            return kZelOk;
          }) != kZelOk)
        abort();
  }
};

// Each benchmark calls this ahead of its loop, so building the volume and the lineup stays out of
// the timings.
Fixture& F() {
  static Fixture* f = new Fixture();  // lives for the whole program
  return *f;
}

void BM_LineupFullLoad(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    // Raised inside the loop, before MarkChanged and LoadNow, so that no pass depends on what the
    // previous load left in the flag.
    f.list->fullReloadNeededM = 1;
    if (f.list->MarkChanged() != kZelOk || f.list->LoadNow() != kZelOk) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void BM_LineupLookupsByNumber(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    for (uint32_t number : f.numbers) {
      // The reference is taken and dropped within the loop, so a look-up's time includes releasing
      // its item.
      ref<DbChannelListItem> item;
      if (f.list->GetChannelByNumber(number, -1, &item) != kZelOk) state.SkipWithError("look-up failed");
      benchmark::DoNotOptimize(item.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_ArrayScanLookupsByNumber(benchmark::State& state) {
  Fixture& f = F();
  const size_t n = f.plain.size() / kDbEntryWords;
  for (auto _ : state) {
    for (uint32_t number : f.numbers) {
      const uint32_t* found = nullptr;
      // The scan stops at the first match. As every channel is looked up once, a pass visits 1 + 2
      // + ... + 1000 = 500,500 entries, whatever order the list keeps them in.
      for (size_t i = 0; i < n && !found; i++) {
        const uint32_t* e = &f.plain[i * kDbEntryWords];
        if ((e[kDbEntryFlags] & kDbEntryInGuide) && e[kDbEntryNumber] == number) found = e;
      }
      if (!found) state.SkipWithError("scan failed");
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

}  // namespace

BENCHMARK(BM_LineupFullLoad)->UseRealTime();
BENCHMARK(BM_LineupLookupsByNumber)->UseRealTime();
BENCHMARK(BM_ArrayScanLookupsByNumber)->UseRealTime();

BENCHMARK_MAIN();
