// The allocation lead: a recording at the top rate (2000 KB/s) fills a
// 512 MB clip in 262 s, and its next clip is allocated a lead (resource
// 0x180020) before that. What one allocation of the largest clip costs on
// the box's own path (the stream, its temporary name, the Recording's new
// part and the list's patch, each a transaction) beside one plain pwrite of a
// sector on the same file system, alone and with fdatasync: the lead must
// hold the first with room to spare.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/spacestore.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// 32 GiB of media, sparse: room for the clips. A Recording is saved with
// every part it lists in one transaction, so it stays under 60 of them.
constexpr uint64_t kMediaSectors = 1ull << 26;
constexpr int kAllocations = 40;

[[noreturn]] void Fail(const char* what, ZelStatus s) {
  fprintf(stderr, "fixture: %s failed (0x%x)\n", what, static_cast<unsigned>(s));
  abort();
}

struct Fixture {
  benchvolume::Volume volume{1u << 21, kMediaSectors, 40000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  DbObjId recording = DbNullObjId;
  std::unique_ptr<TvDbSpaceStore> store;

  Fixture() {
    if (!volume.ok) Fail("mount", 0);
    if (ZelStatus e = FsCreateRootDirectory()) Fail("root directory", e);
    if (ZelMempool::CreatePrivate("clipbench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager) abort();
    ref<DbRecording> r;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ref<DbProgram> program;
      ref<DbStation> station;
      ref<DbShowing> showing;
      ref<DbRecordingBehavior> behavior;
      ZelStatus e = DbProgramBase::New(new (pool) ZelString("News"), &program);
      if (e == kZelOk) e = DbStationBase::New(new (pool) ZelString("KXYZ"), new (pool) ZelString("9"), &station);
      if (e == kZelOk) e = DbRecordingBase::New(5000, 0, 0, 7, 2, 3, &r);
      if (e == kZelOk) e = DbShowingBase::NewIn(r.get(), 12000, 3600, program, station, 0, &showing);
      if (e == kZelOk) r->SetShowing(showing.get());
      if (e == kZelOk) e = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &behavior);
      if (e == kZelOk) r->SetRecordingBehavior(behavior.get());
      ref<DbRecordingPart> part;
      if (e == kZelOk) e = DbRecordingPartBase::NewIn(r.get(), 0, &part);
      if (e == kZelOk) r->AddPart(part.get());
      if (e == kZelOk) e = DbJob::SaveAll();
      return guard.End(e);
    });
    if (s != kZelOk) Fail("recording", s);
    recording = r->GetObjectRef();
    store = std::make_unique<TvDbSpaceStore>(pool, nullptr);
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_AllocateLargestClip(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    int32_t clip = 0;
    ref<ZelCore> handle;
    if (f.store->AllocateClipHelper(f.recording, kMaxClipSizeKb, 1, &clip, &handle) != kZelOk)
      return state.SkipWithError("allocation failed");
  }
  // The clip's play time at the top rate, against which the lead is set.
  state.counters["clip_s_at_2000KBps"] = static_cast<double>(kMaxClipSizeKb) / 2000;
}
BENCHMARK(BM_AllocateLargestClip)->Iterations(kAllocations)->Unit(benchmark::kMillisecond);

void BM_RawSectorWrite(benchmark::State& state) {
  Fixture& f = TheFixture();
  // A file of its own beside the images: the volume's sectors stay untouched.
  std::string path = f.volume.root + "/raw";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return state.SkipWithError("open");
  char sector[512] = {};
  off_t at = 0;
  bool sync = state.range(0) != 0;
  for (auto _ : state) {
    if (pwrite(fd, sector, sizeof sector, at) != static_cast<ssize_t>(sizeof sector) || (sync && fdatasync(fd) != 0))
      return state.SkipWithError("pwrite");
  }
  close(fd);
}
// 0: the write alone, as the volume's own writes go; 1: with fdatasync.
BENCHMARK(BM_RawSectorWrite)->Arg(0)->Arg(1)->Iterations(kAllocations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
