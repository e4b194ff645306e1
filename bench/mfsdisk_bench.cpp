// Sequential transfers through a physical partition (padding, bounce word,
// vector build, the disk seam) against plain pwrite/pread of the same image
// with the same sizes: what the disk layer costs over the system call.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mfs/fsphysdisk.h"
#include "testing/boxroot.h"

namespace {

// Walks a 64 MiB image file from start to end, wrapping at the end, once through FsPhysDisk and
// once through raw system calls. Both sides use the same sizes and sector-aligned offsets, so the
// difference in throughput is the layer's cost.
constexpr uint64_t kImageBytes = 64ull << 20;

// Creates the backing file and maps the device name to it through KELU_DISKS. The name in the
// table must match the one passed to FsPhysDisk, and path stays available for the raw calls.
struct Image {
  kelutest::BoxRoot root{"b_"};
  std::string path;
  Image() {
    path = root.Path() + "/hda10.img";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // ftruncate sets the length without writing data, so ranges not yet written read back as
    // zeros.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kImageBytes)) != 0) abort();
    close(fd);
    std::string table = "/dev/hda10=" + path;
    setenv("KELU_DISKS", table.c_str(), 1);
  }
};

Image& TheImage() {
  static Image image;
  return image;
}

void BM_PhysDiskWrite(benchmark::State& state) {
  // Called for its side effect: the environment variable has to be set before the disk is
  // constructed.
  TheImage();
  FsPhysDisk disk(nullptr, "/dev/hda10");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  std::vector<char> data(bytes, 'w');
  // Rounds up to whole sectors: 232 bytes take 1, 1 MiB takes 2048.
  uint32_t sectors = (bytes + 511) / 512;
  uint32_t sector = 0;
  for (auto _ : state) {
    // A transfer ending exactly at the image's end still fits. At 1 MiB, sector 129024 is the last
    // start, and the next pass returns to 0.
    if ((sector + sectors) * 512ull > kImageBytes) sector = 0;
    if (disk.Write(sector, data.data(), bytes) != 0) state.SkipWithError("write");
    sector += sectors;
  }
  // Counts payload only, so a 232-byte pass adds 232 and not the 512 it advances.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_PwriteWrite(benchmark::State& state) {
  int fd = open(TheImage().path.c_str(), O_RDWR);
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  std::vector<char> data(bytes, 'w');
  // Advances by whole sectors to visit the same offsets as the disk benchmark, though only the
  // payload is written: 232 bytes at 0, 512, 1024.
  uint64_t step = (bytes + 511) / 512 * 512ull;
  uint64_t at = 0;
  for (auto _ : state) {
    if (at + step > kImageBytes) at = 0;
    // A short transfer counts as a failure too.
    if (pwrite(fd, data.data(), bytes, static_cast<off_t>(at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pwrite");
    at += step;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  close(fd);
}

void BM_PhysDiskRead(benchmark::State& state) {
  TheImage();
  FsPhysDisk disk(nullptr, "/dev/hda10");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  std::vector<char> data(bytes);
  uint32_t sectors = (bytes + 511) / 512;
  uint32_t sector = 0;
  for (auto _ : state) {
    if ((sector + sectors) * 512ull > kImageBytes) sector = 0;
    if (disk.Read(sector, data.data(), bytes) != 0) state.SkipWithError("read");
    sector += sectors;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_PreadRead(benchmark::State& state) {
  int fd = open(TheImage().path.c_str(), O_RDONLY);
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  std::vector<char> data(bytes);
  uint64_t step = (bytes + 511) / 512 * 512ull;
  uint64_t at = 0;
  for (auto _ : state) {
    if (at + step > kImageBytes) at = 0;
    if (pread(fd, data.data(), bytes, static_cast<off_t>(at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pread");
    at += step;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  close(fd);
}

// 512: one sector (a buffer write-back); 232: a header (padded); 16 KB: a
// merged run of 32 sectors; 1 MB: stream-sized.
#define SIZES Arg(232)->Arg(512)->Arg(16384)->Arg(1 << 20)
BENCHMARK(BM_PhysDiskWrite)->SIZES;
BENCHMARK(BM_PwriteWrite)->SIZES;
BENCHMARK(BM_PhysDiskRead)->SIZES;
BENCHMARK(BM_PreadRead)->SIZES;

}  // namespace

BENCHMARK_MAIN();
