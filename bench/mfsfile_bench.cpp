// Sequential file writes and reads through the file operations (a
// transaction each: activation, allocation, data transfer, node and run log
// records, commit) against plain pwrite/pread of the same image with the
// same sizes: what a file write or read costs over the system call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchvolume.h"

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"

namespace {

constexpr uint64_t kAppSectors = 524288;    // 256 MiB
constexpr uint64_t kMediaSectors = 524288;  // 256 MiB

benchvolume::Volume& TheVolume() {
  static benchvolume::Volume volume(kAppSectors, kMediaSectors, 4096);
  return volume;
}

// A committed file of `bytes` with one reference.
uint32_t MakeFile(uint32_t bytes) {
  std::vector<char> data(bytes, 'f');
  TmTransaction t;
  uint32_t fsid = 0;
  ZelStatus err = FsFile::Put(&t, data.data(), bytes, &fsid);
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return 0;
  }
  return t.Commit() == 0 ? fsid : 0;
}

void BM_FileSet(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  uint32_t fsid = MakeFile(bytes);
  if (!fsid) return state.SkipWithError("create");
  std::vector<char> data(bytes, 'w');
  for (auto _ : state) {
    TmTransaction t;
    ZelStatus err = FsFile::Set(&t, FsFile::tyFile, fsid, data.data(), bytes);
    if (err) {
      t.Abort(err);
      state.SkipWithError("set");
      break;
    }
    if (t.Commit() != 0) {
      state.SkipWithError("commit");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_FileGet(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  uint32_t fsid = MakeFile(bytes);
  if (!fsid) return state.SkipWithError("create");
  std::vector<char> data(bytes);
  for (auto _ : state) {
    TmTransaction t;
    uint32_t got = 0, size = 0;
    ZelStatus err = FsFile::GetFile(&t, fsid, data.data(), bytes, &got, &size);
    if (err || got != bytes) {
      t.Abort(err ? err : 0x10002);
      state.SkipWithError("get");
      break;
    }
    t.Commit();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The same sizes straight to the application image, sequentially.
void BM_Pwrite(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  int fd = open(TheVolume().app.c_str(), O_RDWR);
  std::vector<char> data(bytes, 'w');
  uint64_t at = 0, limit = kAppSectors * 512 / 2;
  for (auto _ : state) {
    if (at + bytes > limit) at = 0;
    if (pwrite(fd, data.data(), bytes, static_cast<off_t>(limit + at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pwrite");
    at += (bytes + 511) / 512 * 512;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_Pread(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  int fd = open(TheVolume().app.c_str(), O_RDONLY);
  std::vector<char> data(bytes);
  uint64_t at = 0, limit = kAppSectors * 512 / 2;
  for (auto _ : state) {
    if (at + bytes > limit) at = 0;
    if (pread(fd, data.data(), bytes, static_cast<off_t>(limit + at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pread");
    at += (bytes + 511) / 512 * 512;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

#define SIZES Arg(4096)->Arg(65536)->Arg(1 << 20)
BENCHMARK(BM_FileSet)->SIZES;
BENCHMARK(BM_Pwrite)->SIZES;
BENCHMARK(BM_FileGet)->SIZES;
BENCHMARK(BM_Pread)->SIZES;

}  // namespace

BENCHMARK_MAIN();
