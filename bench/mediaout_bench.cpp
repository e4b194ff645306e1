// The output side on the decoder simulator at its real rate: the media
// manager's output (switch, tag parser, CS22 sink) playing the MPEG fixture's
// clip into "/dev/mpeg0v" beside a loop writing the same PES packets to the
// same node; 6000 % fast forward over it beside FsStream::ReadRecords of the
// stream; PlayFiles to the decoder's first write beside opening the stream
// and reading its first record by hand.
// Counters: the sink's pass in MB/s of the bytes it was to write beside the
// loop's, with the share the decoder took (a video write waits for room
// as on a board, so all of it) and the resets and flushes of the decoder in
// the pass (the sink's resyncs, each dropping what the buffer held), and the CPU of the sink's thread and of the
// whole box per second of video; the fast forward's and the first write's
// times beside their peers' (ratio: ours over the peer's). The sink's pass
// is paced by the decoder, which shows the clip's pictures at their frame
// rate: its MB/s is the clip's rate once the buffer is full. The simulated
// decoder counts no audio underruns.
// The set-up is the media tools': a volume of its own, a shared pool at
// 0x50000000, MOMGlobals with its thread pool, a record cache; the decoder
// simulator is started before anything forks a thread of the box.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"

#include "events/evtpipe.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/clips/mediaclip.h"
#include "media/clips/momglobals.h"
#include "media/manager/mediamanager.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sink/tvmombasesink.h"
#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelclipreader.h"
#include "media/xfrm/zelxfrm.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "platform/kelupath.h"
#include "platform/mpegunits.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint32_t kRec = 0x20000;
constexpr uint32_t kPiece = 16384;
constexpr int64_t kFrameNs = 33366667;  // 1001/30000 s
constexpr uint32_t kPoolBytes = 16u << 20;
constexpr double kClipSeconds = 300 * 1001.0 / 30000;

// Says what the media manager tells the video manager: the clip's end.
class Viewer : public EvtPipeElem {
 public:
  explicit Viewer(EvtPipeControl* control) : EvtPipeElem(control, "videoguts") { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    if (e.Type() == kEvtMediaNotify && e.Word(1) == kMMgrNotifyClipDone) nDoneM = nDoneM + 1;
    return CONSUMED;
  }
  volatile int32_t nDoneM = 0;
};

struct Box {
  benchvolume::Volume* volume = nullptr;
  pid_t decoder = -1;
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<MOMGlobals> globals;
  bool streamWorker = false;
  ref<Viewer> viewer;
  ref<MediaManager> mm;
  uint32_t clip = 0;
  int32_t clipRecords = 0;
  std::vector<std::string> pes;  // the clip's PES packets in order: what the sink is to write
};

// Never destroyed: the pool's workers are forks of this process and run its
// exit handlers when they stop.
Box& boxG = *new Box;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t WrittenBytes() {
  struct stat st{};
  return stat(KeluPath("/var/decoder/mpeg0v.written").c_str(), &st) == 0 ? st.st_size : 0;
}

// The fixture's video as the capture parser leaves it, through a live cache
// that closes as a clip: kinds and stamps of its units, an anchor at each
// record's first I picture.
uint32_t FixtureClip() {
  std::string video = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v");
  if (video.empty()) return 0;
  std::vector<ZelClipPiece> segs;
  auto* base = static_cast<uint8_t*>(boxG.pool->Alloc(static_cast<uint32_t>(video.size() + video.size() / 32 + 65536), kOwnerMom));
  if (!base) return 0;
  uint8_t* at = base;
  int64_t stamp = 1000000000;
  for (const MpegUnit& m : MpegCutUnits(video)) {
    uint32_t kind = kPesKindContinuation;
    int64_t time = 0;
    if (m.code == 0xB3) {
      kind = kPesKindSequence;
      time = stamp;
    } else if (m.code == 0xB8) {
      kind = kPesKindGop;
    } else if (m.code == 0x00 && m.pictureType) {
      uint32_t type = m.pictureType;
      kind = type == 1 ? kPesKindIPicture : type == 2 ? kPesKindPPicture : type == 3 ? kPesKindBPicture : kPesKindContinuation;
      time = type == 3 ? stamp - 3 * kFrameNs : stamp;
      stamp += kFrameNs;
    } else if (m.code == 0xB7) {
      kind = 0;
    }
    for (size_t from = m.start; from < m.end; from += kPiece) {
      size_t n = std::min<size_t>(kPiece, m.end - from);
      uint32_t len = static_cast<uint32_t>((n + 3) & ~size_t{3});
      // Each piece in a PES packet of its own, as the parser heads them; the
      // stamp on a unit's first.
      int64_t stamped = from == m.start ? time : 0;
      MomSourceCircularBuffer::BuildPesHeader(at, 0xE0,
                                              static_cast<uint32_t>(stamped / MomSourceCircularBuffer::kNsPerTick),
                                              static_cast<int32_t>(len), stamped != 0);
      segs.push_back({kPesKindVideoHeader, at, 16, stamped});
      boxG.pes.emplace_back(reinterpret_cast<char*>(at), 16);
      at += 16;
      memcpy(at, video.data() + from, n);
      memset(at + n, 0, len - n);
      segs.push_back({from == m.start ? kind : kPesKindContinuation, at, len, stamped});
      boxG.pes.emplace_back(reinterpret_cast<char*>(at), len);
      at += len;
    }
  }
  int32_t records = static_cast<int32_t>(video.size() / (kRec - 20000) + 4);
  ref<ZelClipCache> cache(new (boxG.pool) ZelClipCache(boxG.control, "bench"));
  if (cache->setup(0, kRec, records, 0, 0) != 0) return 0;
  if (ZelPushClipPieces(cache.get(), segs, kRec, nullptr, nullptr) != 0) return 0;
  uint32_t fsid = cache->getStreamId();
  cache = nullptr;  // the last list goes out with the close
  // The pieces stay: the cache's writer may still hold them until it ends.
  return fsid;
}

// CPU seconds of a process of the box (its threads are forked processes),
// through its CPU-time clock; 0 when it cannot be read.
double ProcessCpu(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The sink thread of output 0.
pid_t SinkPid() {
  auto* guts = static_cast<MediaManagerGuts*>(boxG.mm.get());
  auto* sink = guts->pOutputM[0] ? dynamic_cast<TvMomBaseSink*>(guts->pOutputM[0]->pSinkM.get()) : nullptr;
  return sink && sink->SinkThread() ? sink->SinkThread()->Pid() : -1;
}

// The box's processes but the decoder simulator's: this one and its
// children (the sink's, the clip cache's workers, the stream worker).
double BoxCpu() {
  double total = ProcessCpu(getpid());
  std::string me = std::to_string(getpid());
  std::ifstream list("/proc/" + me + "/task/" + me + "/children");
  for (long pid; list >> pid;)
    if (pid != boxG.decoder) total += ProcessCpu(static_cast<pid_t>(pid));
  return total;
}

bool Await(volatile int32_t* counter, int32_t value, double seconds) {
  auto limit = benchrun::Clock::now() + std::chrono::duration<double>(seconds);
  while (*counter < value) {
    if (benchrun::Clock::now() > limit) return false;
    usleep(1000);
  }
  return true;
}

// Plays the clip from its beginning on output 0 at `speed`; false when it
// does not end in time.
bool PlayToEnd(int32_t speed, double* seconds, int64_t* bytes) {
  ZelCoreArray files(boxG.pool, kOwnerMom);
  ref<ClipFileEntry> entry = new (boxG.pool) ClipFileEntry(boxG.clip);
  files.Append(entry.get());
  int32_t done = boxG.viewer->nDoneM;
  int64_t before = WrittenBytes();
  auto t0 = benchrun::Clock::now();
  if (boxG.mm->PlayFiles(0, &files, 1, 2, 7, ZelTime(), 0) != 0) return false;
  if (speed != 100) boxG.mm->SetPlaySpeed(speed, 0);
  bool ended = Await(&boxG.viewer->nDoneM, done + 1, 4 * kClipSeconds + 10);
  *seconds = std::chrono::duration<double>(benchrun::Clock::now() - t0).count();
  *bytes = WrittenBytes() - before;
  if (speed != 100) boxG.mm->SetPlaySpeed(100, 0);
  return ended;
}

// Resets and flushes of the video decoder in its trace so far: each drops
// what its buffer held (the sink's resyncs).
int32_t DecoderFlushes() {
  std::ifstream trace(KeluPath("/var/decoder/mpeg0v.trace"));
  int32_t n = 0;
  for (std::string line; std::getline(trace, line);) {
    size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    std::string request = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    n += request == std::to_string(kVidReset) || request == std::to_string(kVidFlush);
  }
  return n;
}

int64_t PesBytes() {
  int64_t n = 0;
  for (const std::string& p : boxG.pes) n += static_cast<int64_t>(p.size());
  return n;
}

// Waits for the decoder's writes to stop (nothing new for a second); answers
// when the last bytes came. False when they go on past `seconds`.
bool AwaitLastWrite(double seconds, benchrun::Clock::time_point* last) {
  auto limit = benchrun::Clock::now() + std::chrono::duration<double>(seconds);
  int64_t seen = WrittenBytes();
  *last = benchrun::Clock::now();
  while (benchrun::Clock::now() - *last < std::chrono::seconds(1)) {
    if (benchrun::Clock::now() > limit) return false;
    usleep(200);
    int64_t now = WrittenBytes();
    if (now != seen) {
      seen = now;
      *last = benchrun::Clock::now();
    }
  }
  return true;
}

// The clip through the output at 100 % until the sink's last write, beside
// a loop writing the same PES packets to the same node, one a packet. The
// sink's pass is measured over the bytes it was to write; what the decoder
// took of them is counted beside.
void BM_ClipThroughSink(benchmark::State& state) {
  std::vector<double> ours, peer, cpu, sinkCpu, taken, flushes;
  const int64_t total = PesBytes();
  for (auto _ : state) {
    ZelCoreArray files(boxG.pool, kOwnerMom);
    ref<ClipFileEntry> entry = new (boxG.pool) ClipFileEntry(boxG.clip);
    files.Append(entry.get());
    int64_t before = WrittenBytes();
    int32_t flushed = DecoderFlushes();
    pid_t sinkPid = SinkPid();
    double cpu0 = BoxCpu(), sink0 = ProcessCpu(sinkPid);
    auto s0 = benchrun::Clock::now();
    benchrun::Clock::time_point last;
    if (boxG.mm->PlayFiles(0, &files, 1, 2, 7, ZelTime(), 0) != 0 || !AwaitLastWrite(4 * kClipSeconds, &last)) {
      state.SkipWithError("the clip did not play out");
      return;
    }
    cpu.push_back((BoxCpu() - cpu0) / kClipSeconds);
    sinkCpu.push_back((ProcessCpu(sinkPid) - sink0) / kClipSeconds);
    double wall = std::chrono::duration<double>(last - s0).count();
    ours.push_back(static_cast<double>(total) / wall / 1e6);
    taken.push_back(static_cast<double>(WrittenBytes() - before) / static_cast<double>(total));
    flushes.push_back(DecoderFlushes() - flushed);

    ref<ZelDevice> node = new (boxG.pool) ZelDevice("/dev/mpeg0v");
    if (node->Open(1, 0) != 1) {
      state.SkipWithError("cannot open /dev/mpeg0v");
      return;
    }
    node->Ioctl(kVidFlush);  // as the sink does when it starts a clip
    auto t0 = benchrun::Clock::now();
    for (const std::string& p : boxG.pes) {
      for (size_t at = 0; at < p.size();) {
        int32_t n = node->Write(p.data() + at, static_cast<int32_t>(p.size() - at));
        if (n > 0)
          at += static_cast<size_t>(n);
        else
          usleep(1000);
      }
    }
    double plain = std::chrono::duration<double>(benchrun::Clock::now() - t0).count();
    node->Ioctl(kVidFlush);
    node->Close();
    peer.push_back(static_cast<double>(total) / plain / 1e6);
  }
  state.counters["MBps"] = benchrun::Percentile(ours, 0.5);
  state.counters["peer_MBps"] = benchrun::Percentile(peer, 0.5);
  state.counters["ratio"] = benchrun::Percentile(ours, 0.5) / std::max(benchrun::Percentile(peer, 0.5), 1e-9);
  state.counters["taken_fraction"] = benchrun::Percentile(taken, 0.5);
  state.counters["decoder_flushes"] = benchrun::Percentile(flushes, 0.5);
  state.counters["sink_cpu_s_per_video_s"] = benchrun::Percentile(sinkCpu, 0.5);
  state.counters["box_cpu_s_per_video_s"] = benchrun::Percentile(cpu, 0.5);
  state.counters["bytes"] = static_cast<double>(total);
  // The decoder simulator counts no audio underruns (and the clip holds no sound).
}

// 6000 % over the clip to its end, beside ReadRecords of every record.
void BM_FastForward6000(benchmark::State& state) {
  std::vector<double> ours, peer;
  auto* records = static_cast<char*>(boxG.pool->Alloc(kRec, kOwnerMom));
  for (auto _ : state) {
    double wall = 0;
    int64_t bytes = 0;
    if (!PlayToEnd(6000, &wall, &bytes)) {
      state.SkipWithError("fast forward did not end");
      boxG.pool->Free(records);
      return;
    }
    ours.push_back(wall * 1e3);
    auto t0 = benchrun::Clock::now();
    for (int32_t r = 0; r <= boxG.clipRecords; r++) {
      FsIovec v{records, kRec};
      uint32_t done = 1;
      FsStream::ReadRecords(boxG.clip, static_cast<uint32_t>(r), &done, &v, 1);
    }
    peer.push_back(benchrun::Ms(t0, benchrun::Clock::now()));
    usleep(static_cast<useconds_t>(kKeluVideoBufferBytes / 750000.0 * 1e6));
  }
  boxG.pool->Free(records);
  benchrun::ReportAgainstPeer(state, ours, peer);
  state.counters["records"] = boxG.clipRecords + 1;
}

// PlayFiles until the decoder has the first bytes, beside opening a reader
// on the stream and reading its first record.
void BM_PlayFilesToFirstWrite(benchmark::State& state) {
  std::vector<double> ours, peer;
  auto* record = static_cast<char*>(boxG.pool->Alloc(kRec, kOwnerMom));
  for (auto _ : state) {
    ZelCoreArray files(boxG.pool, kOwnerMom);
    ref<ClipFileEntry> entry = new (boxG.pool) ClipFileEntry(boxG.clip);
    files.Append(entry.get());
    int64_t before = WrittenBytes();
    auto t0 = benchrun::Clock::now();
    if (boxG.mm->PlayFiles(0, &files, 1, 2, 7, ZelTime(), 0) != 0) {
      state.SkipWithError("PlayFiles failed");
      break;
    }
    auto limit = t0 + std::chrono::seconds(10);
    while (WrittenBytes() == before && benchrun::Clock::now() < limit) {
    }
    auto t1 = benchrun::Clock::now();
    if (t1 >= limit) {
      state.SkipWithError("no write within 10 s");
      break;
    }
    ours.push_back(benchrun::Ms(t0, t1));
    // Out of the way of the next round: paused, the clip is let go below.
    boxG.mm->SetPlaySpeed(0, 0);

    auto p0 = benchrun::Clock::now();
    {
      ref<ZelClipReader> reader(new (boxG.pool) ZelClipReader(boxG.control, "bench"));
      FsIovec v{record, kRec};
      uint32_t done = 1;
      if (reader->setup(boxG.clip, kRec) != 0 || FsStream::ReadRecords(boxG.clip, 1, &done, &v, 1) != 0) {
        state.SkipWithError("reading by hand failed");
        break;
      }
    }
    peer.push_back(benchrun::Ms(p0, benchrun::Clock::now()));
    boxG.mm->SetPlaySpeed(100, 0);
    // Let the decoder drain what this round sent.
    usleep(100000);
  }
  boxG.pool->Free(record);
  benchrun::ReportAgainstPeer(state, ours, peer);
}

BENCHMARK(BM_ClipThroughSink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastForward6000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayFilesToFirstWrite)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

bool Failed(const char* what) {
  fprintf(stderr, "mediaout_bench: set-up: %s failed\n", what);
  return false;
}

void MakeFile(const std::string& path, off_t bytes) {
  int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
  if (fd >= 0) {
    if (ftruncate(fd, bytes) != 0) perror("ftruncate");
    close(fd);
  }
}

bool SetUp() {
  setenv("ZEL_RTPRI", "none", 1);
  unsetenv("KELU_DECODER_CLOCK");
  boxG.volume = new benchvolume::Volume(524288, 1048576, 1024);
  if (!boxG.volume->ok || FsCreateRootDirectory() != 0) return Failed("volume");
  // A board with no tuner: the manager builds its two outputs only.
  std::string root = boxG.volume->root;
  mkdir((root + "/dev").c_str(), 0700);
  {
    std::ofstream board(root + "/dev/mswitch0");
    board << "kind=1 digital=0 analog=0\n";
  }
  ZelHwCap::ResetProbeForTesting();
  MakeFile(root + "/dev/mem", kCaptureBoardMemBytes);
  MakeFile(root + "/dev/mem2", kKeluMem2Bytes);
  // Before any thread of the box exists.
  boxG.decoder = KeluStartDecoderSimulator();
  if (boxG.decoder <= 0) return Failed("decoder simulator");
  ZelLogToStdout(0);
  if (ZelMempool::CreateShared("mediaoutbench", kPoolBytes, reinterpret_cast<void*>(0x50000000), &boxG.pool) != 0)
    return Failed("pool");
  boxG.main = ZelThread::CreateMainThread(boxG.pool, "mediaoutbench");
  ZelThread::SetCurrentPool(boxG.pool);
  boxG.control = new (boxG.pool) EvtPipeControl();
  if (FsMpStream::Start() != 0) return Failed("stream worker");
  boxG.streamWorker = true;
  InitMOMGlobals();
  GetMOMGlobals(&boxG.globals);
  if (boxG.globals->StartThreadPool("ZelClipCache", 1) != 0) return Failed("thread pool");
  if (SetupMultipleBuf(boxG.pool, 2, 1) != 0) return Failed("record cache");
  if (!(boxG.clip = FixtureClip())) return Failed("clip");
  {
    ref<ZelClipReader> reader(new (boxG.pool) ZelClipReader(boxG.control, "bench"));
    if (reader->setup(boxG.clip, kRec) != 0) return Failed("reader");
    boxG.clipRecords = reader->getPositionBuffers(kXfrmPosLatest) - 1;
  }
  boxG.viewer = new (boxG.pool) Viewer(boxG.control.get());
  CreateMediaManager(&boxG.mm, boxG.pool, boxG.control.get(), boxG.viewer.get());
  boxG.control->SetMaster(boxG.mm.get());
  ZelCoreArray none(boxG.pool, kOwnerMom);
  if (!boxG.mm || boxG.mm->Initialize(&none, ZelTime(30 * 1000000000LL)) != 0) return Failed("media manager");
  boxG.mm->StartOutputs();
  fprintf(stderr, "mediaout_bench: clip %u, %d records, %zu PES packets, %lld bytes\n", boxG.clip, boxG.clipRecords,
          boxG.pes.size(), static_cast<long long>(PesBytes()));
  return true;
}

void TearDown() {
  if (boxG.mm) {
    static_cast<MediaManagerGuts*>(boxG.mm.get())->Shutdown();
    boxG.control->SetMaster(nullptr);
    boxG.mm = nullptr;
  }
  if (boxG.viewer) {
    boxG.control->DisconnectAll(boxG.viewer.get());
    boxG.viewer = nullptr;
  }
  if (boxG.globals) {
    boxG.globals->StopThreadPool();
    ReleaseMOMGlobals();
    boxG.globals = nullptr;
  }
  if (boxG.control) {
    boxG.control->Shutdown();
    boxG.control = nullptr;
  }
  if (boxG.streamWorker) FsMpStream::Finish();
  if (boxG.decoder > 0) KeluStopDecoderSimulator(boxG.decoder);
  if (boxG.main) ZelCore::Unref(boxG.main);
  if (boxG.pool) {
    ZelThread::SetCurrentPool(nullptr);
    boxG.pool->~ZelMempool();
  }
  delete boxG.volume;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int rc = 0;
  if (SetUp()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    rc = 1;
  }
  TearDown();
  benchmark::Shutdown();
  return rc;
}
