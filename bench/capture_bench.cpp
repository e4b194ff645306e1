// The capture driver under fpgahost, read as the capture source reads it.
//
// BM_CheckLock: MS_CHECK_LOCK on the analog input's video node through the
// device shim (a packet to fpgahost, the request under the kernel lock, the
// answer back), beside BM_SeqpacketRoundTrip, a bare SOCK_SEQPACKET round
// trip of the same packet sizes between this process and a forked echo.
//
// BM_Capture/<Mbit/s>: fpgahost plays the rate's fixture (ten seconds of
// 720x480 MPEG-2, constant rate, and its MP2) in real time on a one-input
// NTSC board into rings placed as the source places them; a reader in this
// process does what the source's thread does each pass (lock check, tails,
// the event records copied out and turned into ring offsets, the video
// parser fed) and, in place of the live cache, writes each 128 KiB record
// itself with FsStream::WriteRecords, gathered straight from the parser's
// descriptors (ring and spare bytes). After the capture the same bytes are
// written again from one contiguous pool buffer, the peer. Counters:
// reader CPU (parse and write) per second of video, bytes copied into the
// spare ring (pieces and headers), the worst lag from a picture's play time
// to the write that holds it returning, half the video ring's time at the
// rate, the two writes' throughputs, and ours again once the ring's pages
// are mapped.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"

#include "drivers/fpga/fpga.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "platform/devshim_wire.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

constexpr uint32_t kRec = 0x20000;
constexpr uint32_t kStreamRecords = 256;  // 32 MiB: ten seconds at 15 Mbit/s and some
constexpr uint64_t kAppSectors = 524288;     // 256 MiB
constexpr uint64_t kMediaSectors = 1048576;  // 512 MiB
constexpr int64_t kFrameNs = 33366700;
constexpr int kFrames = 300;                 // the fixture once
constexpr uint32_t kEventRecords = 2048;

uint64_t Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}
uint64_t ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}
uint32_t Be(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// fpgahost under this program's box root, started for one benchmark.
struct Host {
  pid_t pid = -1;
  explicit Host(const std::string& media) {
    std::string program = kelutest::Program("fpgahost");
    std::string pidFile = KeluPath("/var/run/fpgahost.pid");
    std::string log = KeluPath("/var/log/fpgahost.log");
    unlink(pidFile.c_str());
    pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      setenv("KELU_BOARD_KIND", "1", 1);
      setenv("KELU_BOARD_STANDARD", "NTSC", 1);
      if (media.empty()) unsetenv("KELU_BOARD_MEDIA");
      else setenv("KELU_BOARD_MEDIA", media.c_str(), 1);
      setenv("KELU_BOARD_PACE", "realtime", 1);
      execl(program.c_str(), "fpgahost", "sTVStandard=NTSC", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 2000; i++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      if (access(pidFile.c_str(), F_OK) == 0) return;
      usleep(5000);
    }
    Stop();
  }
  ~Host() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  bool Running() const { return pid > 0; }
};

std::string BoardCommand(const std::string& command) {
  std::string path = KeluPath(kCaptureBoardControlPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return "";
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return "";
  }
  char answer[4096] = {};
  if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) < 0 || recv(fd, answer, sizeof answer - 1, 0) < 0)
    answer[0] = '\0';
  close(fd);
  return answer;
}

struct Node {
  int fd;
  explicit Node(const char* name) : fd(KeluDevOpen(name, O_RDWR)) {}
  ~Node() {
    if (fd >= 0) KeluDevClose(fd);
  }
  int32_t operator()(uint32_t command, uintptr_t argument = 0) const { return KeluDevIoctl(fd, command, argument); }
};

// The source's lock check: the control word -1 asks for the fine-tuning step.
int32_t CheckLock(const Node& video) {
  uint8_t lock[12] = {};
  memset(lock + 8, 0xFF, 4);
  return video(MS_CHECK_LOCK, reinterpret_cast<uintptr_t>(lock));
}

// A baseband input (raw tune to input 1): the lock follows the decoder's
// picture, as while capturing; untuned, each check would wait out a rough
// scan's 3 ticks.
bool Baseband(const Node& video) {
  uint32_t baseband[8] = {__builtin_bswap32(1), 0xFFFFFFFFu};
  return BoardCommand("tuner baseband 1") == "ok" && video(MS_RAW_TUNE, reinterpret_cast<uintptr_t>(baseband)) == 0;
}

void BM_CheckLock(benchmark::State& state) {
  Host host("");
  if (!host.Running()) return state.SkipWithError("fpgahost");
  Node video("/dev/mswitch0v");
  if (video.fd < 0 || !Baseband(video) || CheckLock(video) < 0) return state.SkipWithError("video node");
  for (auto _ : state) benchmark::DoNotOptimize(CheckLock(video));
}
BENCHMARK(BM_CheckLock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The shim's packets for that call: a request with one 12-byte record
// segment, an answer carrying the record back.
constexpr size_t kRequestBytes = sizeof(DevRequest) + sizeof(DevSegment) + 12;
constexpr size_t kAnswerBytes = sizeof(DevAnswer) + 12;

void BM_SeqpacketRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return state.SkipWithError("socketpair");
  pid_t child = fork();
  if (child == 0) {
    close(sv[0]);
    char in[kRequestBytes], out[kAnswerBytes] = {};
    while (recv(sv[1], in, sizeof in, 0) > 0)
      if (send(sv[1], out, sizeof out, MSG_NOSIGNAL) < 0) break;
    _exit(0);
  }
  close(sv[1]);
  char request[kRequestBytes] = {}, answer[kAnswerBytes];
  for (auto _ : state) {
    if (send(sv[0], request, sizeof request, MSG_NOSIGNAL) < 0 || recv(sv[0], answer, sizeof answer, 0) <= 0) {
      state.SkipWithError("echo");
      break;
    }
  }
  close(sv[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SeqpacketRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// -- capture ------------------------------------------------------------

MomEventRecord Record(const uint8_t* bytes) {
  MomEventRecord r;
  memcpy(r.aBytesM, bytes, 8);
  return r;
}

class Owner : public MomParserOwner {
 public:
  int32_t AudioEventSelector() const override { return 0; }
  int32_t IsDigital() const override { return 0; }
  int32_t TraceFlag() const override { return 0; }
  int32_t FramePeriodNs() const override { return static_cast<int32_t>(kFrameNs); }
  int32_t FramePeriodTicks() const override { return 3003; }
  int32_t BuffersWithoutAudio() const override { return 0; }
  int64_t RunningTimeOffset() const override { return 0; }
  ZelTime TuneTime() const override { return ZelTime(); }
};

struct Setup {
  benchvolume::Volume* volume = nullptr;
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  uint8_t* spare = nullptr;
  uint8_t* zeros = nullptr;   // a record's tail past its descriptors
  uint8_t* flat = nullptr;    // the peer's record, contiguous
  uint32_t ours = 0, peer = 0;
};
Setup& setupG = *new Setup;

uint32_t NewStream(uint32_t records) {
  TmTransaction t;
  uint32_t fsid = 0, n = records;
  ZelStatus err = FsStream::Create(&t, kRec, &n, &fsid);
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return 0;
  }
  return t.Commit() == 0 ? fsid : 0;
}

// One input's rings placed as the source places them on a one-input NTSC
// board (the player test's placement), started on a baseband input.
class Input {
 public:
  Input()
      : audio_("/dev/mswitch0a"), video_("/dev/mswitch0v"), vbi_("/dev/mswitch0i"), event_("/dev/mswitch0e"),
        mem_("/dev/mem") {
    if (audio_.fd < 0 || video_.fd < 0 || vbi_.fd < 0 || event_.fd < 0 || mem_.fd < 0) return;
    a_ = static_cast<uint32_t>(mem_(1));
    size_ = static_cast<uint32_t>(mem_(2));
    base_ = static_cast<uint8_t*>(KeluDevMmap(mem_.fd, size_, a_));
    if (!base_) return;
    b_ = static_cast<uint32_t>(audio_(MS_GET_BUFFER_BASE));
    uint32_t c = static_cast<uint32_t>(audio_(MS_GET_BUFFER_SIZE)) - 16;
    videoLength = (13 * c / 16) & ~31u;
    videoStart = b_ + c - videoLength;
    uint32_t l = c / 8 / 864 * 864;
    uint32_t audioStart = videoStart - l;
    uint32_t vbiLength = (c - videoLength - l - 64) / 48 * 48;
    ok_ = video_(MS_SET_TAILS, b_) == 0 && video_(MS_SET_ADDR, videoStart) == 0 &&
          video_(MS_SET_LEN, videoLength) == 0 && audio_(MS_SET_ADDR, audioStart) == 0 && audio_(MS_SET_LEN, l) == 0 &&
          event_(MS_SET_ADDR, a_) == 0 && event_(MS_SET_LEN, kEventRecords) == 0 &&
          vbi_(MS_SET_ADDR, b_ + 64) == 0 && vbi_(MS_SET_LEN, vbiLength) == 0;
    uint32_t reset[5] = {__builtin_bswap32(0x6BE), 0, 0, 0, 0};
    ok_ = ok_ && video_(MS_RESET_INPUT, reinterpret_cast<uintptr_t>(reset)) == 0;
    ok_ = ok_ && event_(MS_START, 0x6BE) == 0 && video_(MS_START) == 0 && audio_(MS_START) == 0 && vbi_(MS_START) == 0;
    ok_ = ok_ && Baseband(video_);
  }
  ~Input() {
    if (video_.fd >= 0) {
      video_(MS_STOP);
      audio_(MS_STOP);
      vbi_(MS_STOP);
      event_(MS_STOP);
    }
    if (base_) munmap(base_, size_);
  }
  bool Ok() const { return ok_; }
  uint8_t* At(uint32_t physical) const { return base_ + (physical - a_); }

  // One pass's records: the lock check, the event tail, the new records
  // copied out with their positions turned into video ring offsets.
  int32_t Records(uint8_t* out, uint32_t maximum) {
    CheckLock(video_);
    uint32_t tail = Be(At(b_ + 4));
    if (tail == 0) return 0;
    uint32_t w = ((tail | 0x80000000u) - a_) / 8;
    if (w >= kEventRecords) return 0;
    uint32_t n = 0;
    for (; read_ != w && n < maximum; read_ = (read_ + 1) % kEventRecords, n++) {
      uint8_t* r = out + n * 8;
      memcpy(r, At(a_ + read_ * 8), 8);
      if (r[0] >= 0x80 || ((r[1] >> 4) & 15) != 0) continue;
      uint32_t word = Be(r + 4);
      uint32_t offset = ((word & 0x7FFFFFF) | (videoStart & 0xFC000000u)) - videoStart;
      if (offset < 5) offset += videoLength;
      uint32_t v = (word & ~0x7FFFFFFu) | ((offset - 5) & 0x7FFFFFF);
      r[4] = static_cast<uint8_t>(v >> 24), r[5] = static_cast<uint8_t>(v >> 16);
      r[6] = static_cast<uint8_t>(v >> 8), r[7] = static_cast<uint8_t>(v);
    }
    return static_cast<int32_t>(n);
  }

  uint32_t videoStart = 0, videoLength = 0;

 private:
  Node audio_, video_, vbi_, event_, mem_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0, a_ = 0, b_ = 0, read_ = 0;
  bool ok_ = false;
};

// The records being filled from the parser's descriptors, written as they
// fill; each picture's play time waits for the write that holds it.
struct Writer {
  std::vector<FsIovec> pieces;
  uint32_t bytes = 0, next = 0;  // next record
  uint64_t writeNs = 0, written = 0;
  std::vector<int> pending;           // pictures in the record being filled
  std::vector<uint64_t> doneAt;       // a picture's write returned
  std::vector<std::pair<const uint8_t*, uint32_t>> all;  // every piece, for the peer

  bool Flush() {
    if (bytes == 0) return true;
    if (bytes < kRec) pieces.push_back({setupG.zeros, kRec - bytes});
    uint32_t done = 1;
    uint64_t t0 = Now();
    ZelStatus err = FsStream::WriteRecords(setupG.ours, next, &done, pieces.data(), static_cast<int32_t>(pieces.size()));
    uint64_t t1 = Now();
    writeNs += t1 - t0;
    written += kRec;
    for (int p : pending) doneAt[static_cast<size_t>(p)] = t1;
    pending.clear();
    pieces.clear();
    bytes = 0;
    next++;
    return err == 0 && done == 1 && next < kStreamRecords;
  }
  bool Add(const uint8_t* data, uint32_t length) {
    while (length) {
      uint32_t n = std::min(length, kRec - bytes);
      pieces.push_back({const_cast<uint8_t*>(data), n});
      all.push_back({data, n});
      bytes += n, data += n, length -= n;
      if (bytes == kRec && !Flush()) return false;
    }
    return true;
  }
};

void BM_Capture(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::string media = std::string(KELU_MEDIA_FIXTURES) + "/rate" + std::to_string(rate);
  double cpuPerSecond = 0, copied = 0, worstLag = 0, writeOurs = 0, writePeer = 0, halfRing = 0, pictures = 0,
         writeAgain = 0, piecesPerRecord = 0;
  for (auto _ : state) {
    Host host(media);
    if (!host.Running()) return state.SkipWithError("fpgahost");
    Input input;
    if (!input.Ok()) return state.SkipWithError("input set-up");
    Owner owner;
    ref<MomSourceCircularBuffer> parser = new (setupG.pool) MomSourceCircularBuffer(kMomParserVideo);
    parser->pOwnerM = &owner;
    parser->pSpareM = setupG.spare;
    parser->nSpareSizeM = MomSourceCircularBuffer::kVideoSpareBytes;
    parser->Reset();
    parser->SetStreamId(0xE0);
    parser->pRingM = input.At(input.videoStart);
    parser->nPhysicalM = input.videoStart;
    parser->nLengthM = input.videoLength;
    parser->nThresholdM = 4;
    parser->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
    if (FsStream::Record(nullptr, setupG.ours, kRec, 0) != 0) return state.SkipWithError("record");

    Writer w;
    w.doneAt.assign(kFrames + 1, 0);
    std::vector<uint64_t> seenAt(kFrames + 1, 0);
    std::vector<uint8_t> records(kEventRecords * 8);
    int picture = 0;
    uint64_t cpu = 0, copiedBytes = 0;
    bool ok = true;
    const uint8_t* spareEnd = setupG.spare + MomSourceCircularBuffer::kVideoSpareBytes;
    uint64_t started = Now();
    // A pass every 10 ms until the fixture has played once, each picture's
    // record seen.
    while (ok && picture <= kFrames && Now() - started < 60000000000ull) {
      timespec pause{0, 10000000};
      nanosleep(&pause, nullptr);
      uint64_t c0 = ThreadCpu();
      int32_t n = input.Records(records.data(), kEventRecords);
      for (int32_t i = 0; ok && i < n; i++) {
        const uint8_t* r = records.data() + i * 8;
        if (r[0] >= 0x80 || ((r[1] >> 4) & 15) != 0) {
          if (r[0] == kMomEvTimestamp && ((r[1] >> 4) & 15) == 0) parser->NextEvent(Record(r));
          continue;
        }
        if ((r[0] == kMomEvIPicture || r[0] == kMomEvPPicture || r[0] == kMomEvBPicture) && picture <= kFrames) {
          seenAt[static_cast<size_t>(picture)] = Now();
          w.pending.push_back(picture++);
        }
        parser->NextEvent(Record(r));
        for (int32_t k = 0; ok && k < parser->cSegmentsM; k++) {
          const ZelPesSegment& s = parser->aSegmentsM[k];
          const uint8_t* d = s.Data();
          if (d >= setupG.spare && d < spareEnd) copiedBytes += s.Length();
          ok = w.Add(d, s.Length());
        }
        parser->RemoveSegments(parser->cSegmentsM);
      }
      cpu += ThreadCpu() - c0;
    }
    ok = ok && w.Flush();
    FsStream::Stop(setupG.ours);
    host.Stop();
    if (!ok || picture <= kFrames) return state.SkipWithError("capture short");

    // The play time of picture k: the earliest arrival's frame clock.
    int64_t base = INT64_MAX;
    for (int k = 0; k <= kFrames; k++)
      base = std::min(base, static_cast<int64_t>(seenAt[static_cast<size_t>(k)]) - k * kFrameNs);
    int64_t worst = 0;
    for (int k = 0; k < kFrames; k++)  // the last picture's unit closes with the next one
      worst = std::max(worst, static_cast<int64_t>(w.doneAt[static_cast<size_t>(k)]) - (base + k * kFrameNs));

    // The peer: the same records, each copied first (untimed) into one
    // contiguous pool buffer.
    if (FsStream::Record(nullptr, setupG.peer, kRec, 0) != 0) return state.SkipWithError("peer record");
    uint64_t peerNs = 0;
    size_t piece = 0;
    for (uint32_t rec = 0; ok && rec < w.next; rec++) {
      uint32_t at = 0;
      for (; piece < w.all.size() && at + w.all[piece].second <= kRec; piece++) {
        memcpy(setupG.flat + at, w.all[piece].first, w.all[piece].second);
        at += w.all[piece].second;
      }
      memset(setupG.flat + at, 0, kRec - at);
      FsIovec v{setupG.flat, kRec};
      uint32_t done = 1;
      uint64_t p0 = Now();
      ok = FsStream::WriteRecords(setupG.peer, rec, &done, &v, 1) == 0 && done == 1;
      peerNs += Now() - p0;
    }
    FsStream::Stop(setupG.peer);
    if (!ok) return state.SkipWithError("peer write");
    // Ours again, the same gathered records over ring pages this process
    // has now touched: what the first write paid for mapping them.
    if (FsStream::Record(nullptr, setupG.ours, kRec, 0) != 0) return state.SkipWithError("rewrite record");
    uint64_t againNs = 0;
    piece = 0;
    for (uint32_t rec = 0; ok && rec < w.next; rec++) {
      std::vector<FsIovec> v;
      uint32_t at = 0;
      for (; piece < w.all.size() && at + w.all[piece].second <= kRec; piece++) {
        v.push_back({const_cast<uint8_t*>(w.all[piece].first), w.all[piece].second});
        at += w.all[piece].second;
      }
      if (at < kRec) v.push_back({setupG.zeros, kRec - at});
      uint32_t done = 1;
      uint64_t a0 = Now();
      ok = FsStream::WriteRecords(setupG.ours, rec, &done, v.data(), static_cast<int32_t>(v.size())) == 0 && done == 1;
      againNs += Now() - a0;
    }
    FsStream::Stop(setupG.ours);
    if (!ok) return state.SkipWithError("rewrite");

    double seconds = kFrames * static_cast<double>(kFrameNs) / 1e9;
    cpuPerSecond = static_cast<double>(cpu) / 1e6 / seconds;
    copied = static_cast<double>(copiedBytes);
    worstLag = static_cast<double>(worst) / 1e6;
    writeOurs = static_cast<double>(w.written) / 1e6 / (static_cast<double>(w.writeNs) / 1e9);
    writePeer = static_cast<double>(w.next) * kRec / 1e6 / (static_cast<double>(peerNs) / 1e9);
    halfRing = input.videoLength * 8.0 / (rate * 1e6) / 2 * 1e3;
    pictures = picture;
    writeAgain = static_cast<double>(w.next) * kRec / 1e6 / (static_cast<double>(againNs) / 1e9);
    piecesPerRecord = static_cast<double>(w.all.size()) / w.next;
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["copied_bytes"] = copied;
  state.counters["worst_lag_ms"] = worstLag;
  state.counters["half_ring_ms"] = halfRing;
  state.counters["write_MBps"] = writeOurs;
  state.counters["peer_write_MBps"] = writePeer;
  state.counters["write_ratio"] = writePeer > 0 ? writeOurs / writePeer : 0;
  state.counters["pictures"] = pictures;
  state.counters["rewrite_MBps"] = writeAgain;
  state.counters["pieces_per_record"] = piecesPerRecord;
}
BENCHMARK(BM_Capture)->Arg(4)->Arg(8)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool Failed(const char* what) {
  fprintf(stderr, "capture_bench: set-up: %s failed\n", what);
  return false;
}

bool SetUp() {
  setenv("ZEL_RTPRI", "none", 1);
  setupG.volume = new benchvolume::Volume(kAppSectors, kMediaSectors, 1024);
  if (!setupG.volume->ok || FsCreateRootDirectory() != 0) return Failed("volume");
  mkdir(KeluPath("/var/run").c_str(), 0755);
  mkdir(KeluPath("/var/log").c_str(), 0755);
  ZelLogToStdout(0);
  if (ZelMempool::CreatePrivate("capbench", 16u << 20, reinterpret_cast<void*>(0x50000000), &setupG.pool) != 0)
    return Failed("pool");
  setupG.main = ZelThread::CreateMainThread(setupG.pool, "capture_bench");
  ZelThread::SetCurrentPool(setupG.pool);
  setupG.spare = static_cast<uint8_t*>(setupG.pool->AllocZero(MomSourceCircularBuffer::kVideoSpareBytes, kOwnerMom));
  setupG.zeros = static_cast<uint8_t*>(setupG.pool->AllocZero(kRec, kOwnerMom));
  setupG.flat = static_cast<uint8_t*>(setupG.pool->Alloc(kRec, kOwnerMom));
  if (!setupG.spare || !setupG.zeros || !setupG.flat) return Failed("buffers");
  if (!(setupG.ours = NewStream(kStreamRecords)) || !(setupG.peer = NewStream(kStreamRecords))) return Failed("streams");
  // Both streams written once, so every capture writes over blocks the
  // image files already have.
  for (uint32_t fsid : {setupG.ours, setupG.peer}) {
    if (FsStream::Record(nullptr, fsid, kRec, 0) != 0) return Failed("first write");
    for (uint32_t r = 0; r < kStreamRecords; r++) {
      FsIovec v{setupG.zeros, kRec};
      uint32_t done = 1;
      if (FsStream::WriteRecords(fsid, r, &done, &v, 1) != 0) return Failed("first write");
    }
    FsStream::Stop(fsid);
  }
  return true;
}

void TearDown() {
  if (setupG.main) ZelCore::Unref(setupG.main);
  if (setupG.pool) {
    for (uint8_t* b : {setupG.spare, setupG.zeros, setupG.flat})
      if (b) setupG.pool->Free(b);
    ZelThread::SetCurrentPool(nullptr);
    setupG.pool->~ZelMempool();
  }
  delete setupG.volume;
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
