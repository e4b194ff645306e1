// Recording throughput: 1, 2, 4 and 8 processes each recording its own
// stream while one more process plays a recorded stream, against the same
// shape of plain pwrite/pread on the media image with the same sizes.
// Record I/O runs in any process once the stream is open there, and each
// recorder is its own process as on the box.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsstream.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint64_t kAppSectors = 524288;     // 256 MiB
constexpr uint64_t kMediaSectors = 4194304;  // 2 GiB; streams sit in the lower half
constexpr uint64_t kRawBase = kMediaSectors * 512 / 2;
constexpr uint32_t kStreamBytes = 32u << 20;  // what each recorder writes per round
constexpr int kMaxRecorders = 8;

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

using benchvolume::Mount;

benchvolume::Volume& TheVolume() {
  static benchvolume::Volume volume(kAppSectors, kMediaSectors, 4096);
  return volume;
}

// The streams of one record size: one per recorder and one already recorded
// for the player, made once and recorded over again each round.
struct StreamSet {
  uint32_t recorders[kMaxRecorders] = {};
  uint32_t played = 0;
  uint32_t records = 0;
  bool ok = false;
};

uint32_t NewStream(uint32_t sRec, uint32_t cRec) {
  TmTransaction t;
  uint32_t fsid = 0, n = cRec;
  ZelStatus err = FsStream::Create(&t, sRec, &n, &fsid);
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return 0;
  }
  return t.Commit() == 0 ? fsid : 0;
}

bool RecordWhole(uint32_t fsid, uint32_t sRec, uint32_t records, const char* data) {
  if (FsStream::Record(nullptr, fsid, sRec, 0) != 0) return false;
  bool ok = true;
  for (uint32_t i = 0; i < records && ok; i++) ok = FsStream::Write(fsid, i, data, sRec) == 0;
  return FsStream::Stop(fsid) == 0 && ok;
}

StreamSet& StreamsOf(uint32_t sRec) {
  static std::map<uint32_t, StreamSet> sets;
  auto [it, made] = sets.try_emplace(sRec);
  StreamSet& set = it->second;
  if (!made) return set;
  set.records = kStreamBytes / sRec;
  for (uint32_t& fsid : set.recorders)
    if (!(fsid = NewStream(sRec, set.records))) return set;
  if (!(set.played = NewStream(sRec, set.records))) return set;
  // Every stream recorded once, so the rounds write over sectors the host
  // file already has, as the raw rounds do.
  std::vector<char> data(sRec, 'p');
  for (uint32_t fsid : set.recorders) {
    if (!RecordWhole(fsid, sRec, set.records, data.data())) return set;
  }
  set.ok = RecordWhole(set.played, sRec, set.records, data.data());
  return set;
}

// What the processes of one round share (an anonymous shared mapping).
struct Round {
  std::atomic<int32_t> ready, go, done, stop;
  std::atomic<int32_t> failed;
  std::atomic<uint64_t> playedBytes;
};

Round* NewRound() {
  void* p = mmap(nullptr, sizeof(Round), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) abort();
  return new (p) Round{};
}

void WaitUntil(const std::function<bool()>& done) {
  while (!done()) usleep(50);
}

// A child that runs `setup` (answering false on failure), says it is ready,
// runs `work` once the round starts and `finish` before it exits.
pid_t Spawn(Round* round, const std::function<bool()>& setup, const std::function<bool()>& work,
            const std::function<void()>& finish) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  bool ok = setup();
  round->ready.fetch_add(1);
  if (!ok) {
    round->failed.fetch_add(1);
    _exit(2);
  }
  WaitUntil([&] { return round->go.load() != 0; });
  ok = work();
  if (!ok) round->failed.fetch_add(1);
  finish();
  _exit(ok ? 0 : 3);
}

// Attaches this child to the volume as another application.
bool Attach() {
  FsShutdown();
  if (Mount(false) != 0) return false;
  ZelThread::SetCurrentGroupId(getpid());
  return true;
}

// One timed round: `recorders` writer children and one player; answers the
// wall time from the start until the last writer is done.
struct RoundResult {
  double seconds = 0;
  uint64_t played = 0;
  bool ok = false;
};

RoundResult RunRound(int recorders, const std::function<pid_t(Round*, int)>& recorder,
                     const std::function<pid_t(Round*)>& player) {
  Round* round = NewRound();
  std::vector<pid_t> pids;
  for (int i = 0; i < recorders; i++) pids.push_back(recorder(round, i));
  pids.push_back(player(round));
  WaitUntil([&] { return round->ready.load() == recorders + 1; });
  RoundResult r;
  uint64_t start = 0, end = 0;
  if (round->failed.load() == 0) {
    start = NowNs();
    round->go.store(1);
    WaitUntil([&] { return round->done.load() == recorders || round->failed.load() != 0; });
    end = NowNs();
  } else {
    round->go.store(1);
  }
  round->stop.store(1);
  bool exited = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    exited = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  r.ok = exited && round->failed.load() == 0;
  r.seconds = static_cast<double>(end - start) / 1e9;
  r.played = round->playedBytes.load();
  munmap(round, sizeof(Round));
  return r;
}

void Report(benchmark::State& state, uint64_t written, uint64_t played, double seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(written));
  state.counters["MB/s"] = seconds > 0 ? static_cast<double>(written) / 1e6 / seconds : 0;
  state.counters["per_stream_MB/s"] = state.counters["MB/s"] / static_cast<double>(state.range(0));
  state.counters["play_MB/s"] = seconds > 0 ? static_cast<double>(played) / 1e6 / seconds : 0;
}

// range(0) recorders, range(1) record size.
void BM_StreamRecord(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  const int n = static_cast<int>(state.range(0));
  const uint32_t sRec = static_cast<uint32_t>(state.range(1));
  StreamSet& set = StreamsOf(sRec);
  if (!set.ok) return state.SkipWithError("streams");
  std::vector<char> data(sRec, 'r');
  auto recorder = [&](Round* round, int i) {
    uint32_t fsid = set.recorders[i];
    return Spawn(
        round, [&] { return Attach() && FsStream::Record(nullptr, fsid, sRec, 0) == 0; },
        [&] {
          for (uint32_t r = 0; r < set.records; r++)
            if (FsStream::Write(fsid, r, data.data(), sRec) != 0) return false;
          round->done.fetch_add(1);
          return true;
        },
        [&] {
          FsStream::Stop(fsid);
          FsShutdown();
        });
  };
  auto player = [&](Round* round) {
    return Spawn(
        round, [&] { return Attach() && FsStream::Play(nullptr, set.played, sRec, 0) == 0; },
        [&] {
          std::vector<char> buffer(sRec);
          uint64_t bytes = 0;
          for (uint32_t r = 0; !round->stop.load(); r = (r + 1) % set.records) {
            if (FsStream::Read(set.played, r, buffer.data(), sRec) != 0) return false;
            bytes += sRec;
          }
          round->playedBytes.store(bytes);
          return true;
        },
        [&] {
          FsStream::Stop(set.played);
          FsShutdown();
        });
  };
  uint64_t written = 0, played = 0;
  double seconds = 0;
  for (auto _ : state) {
    RoundResult r = RunRound(n, recorder, player);
    if (!r.ok) return state.SkipWithError("round");
    state.SetIterationTime(r.seconds);
    written += uint64_t{set.records} * sRec * static_cast<uint64_t>(n);
    played += r.played;
    seconds += r.seconds;
  }
  Report(state, written, played, seconds);
}

off_t At(uint64_t area, uint32_t record, uint32_t sRec) {
  return static_cast<off_t>(area + uint64_t{record} * sRec);
}

// The raw peer's areas for one record size in the upper half: a writer's
// area each and the reader's last, apart from every other size's and
// written once whole in records of that size, as that size's streams are
// recorded once. The host keeps a file's pages in pieces of the size they
// were first written in: writes of another size over them cost up to 60 %
// more, so areas shared by the sizes made the peer's figure depend on
// which size ran first.
struct RawAreas {
  uint64_t base = 0;
  bool ok = false;
  uint64_t Writer(int i) const { return base + static_cast<uint64_t>(i) * kStreamBytes; }
  uint64_t Reader() const { return Writer(kMaxRecorders); }
};

const RawAreas& RawAreasOf(uint32_t sRec) {
  static std::map<uint32_t, RawAreas> areas;
  auto [it, made] = areas.try_emplace(sRec);
  RawAreas& a = it->second;
  if (!made) return a;
  constexpr uint64_t kSpan = uint64_t{kMaxRecorders + 1} * kStreamBytes;
  a.base = kRawBase + (areas.size() - 1) * kSpan;
  if (a.base + kSpan > kMediaSectors * 512) return a;
  int fd = open(TheVolume().media.c_str(), O_RDWR);
  if (fd < 0) return a;
  std::vector<char> data(sRec, 'r');
  a.ok = true;
  for (uint64_t at = a.base; at < a.base + kSpan && a.ok; at += sRec)
    a.ok = pwrite(fd, data.data(), sRec, static_cast<off_t>(at)) == sRec;
  close(fd);
  return a;
}

// The same processes and sizes straight to the media image: each writer
// its own area of the upper half, the reader one more area.
void BM_RawRecord(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  const int n = static_cast<int>(state.range(0));
  const uint32_t sRec = static_cast<uint32_t>(state.range(1));
  const uint32_t records = kStreamBytes / sRec;
  const std::string path = TheVolume().media;
  std::vector<char> data(sRec, 'r');
  const RawAreas& areas = RawAreasOf(sRec);
  if (!areas.ok) return state.SkipWithError("pwrite");
  const uint64_t playArea = areas.Reader();
  int fd = -1;
  auto recorder = [&](Round* round, int i) {
    const uint64_t area = areas.Writer(i);
    return Spawn(
        round, [&] { return (fd = open(path.c_str(), O_RDWR)) >= 0; },
        [&] {
          for (uint32_t r = 0; r < records; r++)
            if (pwrite(fd, data.data(), sRec, At(area, r, sRec)) != sRec) return false;
          round->done.fetch_add(1);
          return true;
        },
        [&] { close(fd); });
  };
  auto player = [&](Round* round) {
    return Spawn(
        round, [&] { return (fd = open(path.c_str(), O_RDONLY)) >= 0; },
        [&] {
          std::vector<char> buffer(sRec);
          uint64_t bytes = 0;
          for (uint32_t r = 0; !round->stop.load(); r = (r + 1) % records) {
            if (pread(fd, buffer.data(), sRec, At(playArea, r, sRec)) != sRec) return false;
            bytes += sRec;
          }
          round->playedBytes.store(bytes);
          return true;
        },
        [&] { close(fd); });
  };
  uint64_t written = 0, played = 0;
  double seconds = 0;
  for (auto _ : state) {
    RoundResult r = RunRound(n, recorder, player);
    if (!r.ok) return state.SkipWithError("round");
    state.SetIterationTime(r.seconds);
    written += uint64_t{records} * sRec * static_cast<uint64_t>(n);
    played += r.played;
    seconds += r.seconds;
  }
  Report(state, written, played, seconds);
}

// 128 KB is the record of the box's recordings; 32 KB shows what each
// record costs over the transfer.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {131072, 32768})
    for (int64_t n : {1, 2, 4, 8}) b->Args({n, size});
  b->ArgNames({"streams", "rec"})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StreamRecord)->Apply(Shapes);
BENCHMARK(BM_RawRecord)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
