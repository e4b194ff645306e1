// The transaction log: commit latency at the log (a 24-byte commit record
// appended and forced to disk) against a plain pwrite of one sector of the
// same image, and the time of a mount that rolls the log forward against
// the number of log pages recovery has to walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mfs/fsautodisk.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fslogpage.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"
#include "runtime/mempool.h"
#include "testing/boxroot.h"

namespace {

struct Volume {
  kelutest::BoxRoot box{"l_"};
  std::string root = box.Path(), app;
  Volume() {
    mkdir((root + "/img").c_str(), 0700);
    setenv("MFS_DEBUG", "0x200", 1);
    setenv("SILENT_LOG", "1", 1);
    app = root + "/img/hda10";
    std::string media = root + "/img/hda11";
    for (const std::string& p : {app, media}) {
      int fd = open(p.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      if (fd < 0 || ftruncate(fd, 64ll << 20) != 0) abort();
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
  }
  ~Volume() {
    Unmount();
  }
  bool Format(uint32_t logPages) {
    Unmount();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    p.tranLogSizeM = logPages;
    return FsFormatVolume("/dev/hda10 /dev/hda11", p) == 0;
  }
  bool Mount() {
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(true);
    bool ok = FsInit() == 0;
    FsSetCreateHeapRequest(false);
    return ok;
  }
  void Unmount() {
    if (FsHeapAttached()) {
      FsHeap()->RemoveSegment();
      FsShutdown();
    }
  }
  // The first `sectors` sectors and the secondary header of the first
  // partition: everything a mount that applies nothing writes.
  std::vector<char> Save(uint32_t sectors) {
    std::vector<char> b((sectors + 1) * 512);
    int fd = open(app.c_str(), O_RDONLY);
    if (pread(fd, b.data(), sectors * 512, 0) != static_cast<ssize_t>(sectors * 512) ||
        pread(fd, b.data() + sectors * 512, 512, (64ll << 20) - 512) != 512)
      abort();
    close(fd);
    return b;
  }
  void Restore(const std::vector<char>& b) {
    size_t head = b.size() - 512;
    int fd = open(app.c_str(), O_WRONLY);
    if (pwrite(fd, b.data(), head, 0) != static_cast<ssize_t>(head) ||
        pwrite(fd, b.data() + head, 512, (64ll << 20) - 512) != 512)
      abort();
    close(fd);
  }
};

Volume& TheVolume() {
  static Volume volume;
  return volume;
}

void BM_LogCommitRecord(benchmark::State& state) {
  Volume& v = TheVolume();
  if (!v.Format(1000) || !v.Mount()) {
    state.SkipWithError("mount");
    return;
  }
  FsLog* log = pVolumeG->Globals()->pTranLogM;
  uint8_t rec[kTmLogHeaderBytes];
  int64_t n = 0;
  for (auto _ : state) {
    TranId id = pVolumeG->NextTranId();
    TmLogHeader{0, id.generationM, id.tranCountM, 0, tmLogCommit, 0}.Encode(rec);
    if (log->AppendRecord(rec, sizeof rec) != 0 || log->Sync() != 0) state.SkipWithError("log");
    if (++n % 400 == 0) {
      // Each commit takes a page; a volume sync frees the ring again.
      state.PauseTiming();
      if (pVolumeG->Sync() != 0) state.SkipWithError("sync");
      state.ResumeTiming();
    }
  }
  v.Unmount();
}

void BM_PwriteSector(benchmark::State& state) {
  Volume& v = TheVolume();
  int fd = open(v.app.c_str(), O_WRONLY);
  char sector[512] = {};
  uint32_t i = 0;
  for (auto _ : state) {
    if (pwrite(fd, sector, 512, off_t{1 + i++ % 1000} * 512) != 512) state.SkipWithError("pwrite");
  }
  close(fd);
}

// A log of range(0) pages of which recovery walks about four fifths: runs
// logged by transactions that then aborted, so nothing is applied and the
// saved sectors restore the volume for the next mount.
void BM_MountWithRecovery(benchmark::State& state) {
  Volume& v = TheVolume();
  const uint32_t pages = static_cast<uint32_t>(state.range(0));
  if (!v.Format(pages) || !v.Mount()) {
    state.SkipWithError("mount");
    return;
  }
  FsLog* log = pVolumeG->Globals()->pTranLogM;
  uint32_t first = pVolumeG->Globals()->appRegionM.FirstZone()->IPageFirst();
  uint8_t rec[kTmRunRecordBytes];
  while (log->CurrentPage() < pages * 4 / 5) {
    TranId id = pVolumeG->NextTranId();
    for (uint32_t r = 0; r < 3; r++) {
      TmLogHeader{0, id.generationM, id.tranCountM, 100 + r, tmLogRun, 0}.Encode(rec);
      RunLogEntry{fsRunAllocate, first + 8 * r, 8, 0}.Encode(rec + kTmRunAction);
      if (log->AppendRecord(rec, sizeof rec) != 0) abort();
    }
    TmLogHeader{0, id.generationM, id.tranCountM, 0, tmLogAbort, 0}.Encode(rec);
    if (log->AppendRecord(rec, kTmLogHeaderBytes) != 0 || log->Sync() != 0) abort();
  }
  const uint32_t walked = log->CurrentPage();
  const uint32_t sysEnd = pVolumeG->Globals()->hdrM.sysLogStartM + pVolumeG->Globals()->hdrM.sysLogSizeM;
  v.Unmount();  // a crash: no volume sync
  std::vector<char> saved = v.Save(sysEnd);
  for (auto _ : state) {
    state.PauseTiming();
    v.Restore(saved);
    state.ResumeTiming();
    if (!v.Mount()) state.SkipWithError("mount");
    state.PauseTiming();
    v.Unmount();
    state.ResumeTiming();
  }
  state.counters["pages"] = walked;
}

BENCHMARK(BM_LogCommitRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PwriteSector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountWithRecovery)->Arg(16)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
