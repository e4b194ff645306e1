// The capture driver under fpgahost, read as the capture source reads it.
//
// BM_CheckLock: MS_CHECK_LOCK on the analog input's video node through the
// device shim (a packet to fpgahost, the request under the kernel lock, the
// answer back), beside BM_SeqpacketRoundTrip, a bare SOCK_SEQPACKET round
// trip of the same packet sizes between this process and a forked echo.
//
// BM_Capture/<Mbit/s>/<inputs>: fpgahost plays the rate's fixture (ten
// seconds of 720x480 MPEG-2 at a constant rate, and its MP2) in real time
// into rings placed as the source places them: one input of the analog
// board, or both inputs of the satellite board (kind 4, its own parser). A
// reader in this process does what the source's thread does each pass
// (lock checks, the event tail, the records copied out and turned into
// ring offsets, each input's video parser fed) and, in place of the live
// cache, writes each input's 128 KiB records itself with
// FsStream::WriteRecords, gathered straight from the parser's descriptors
// (ring and spare bytes). The peer writes the same records from one
// contiguous pool buffer as each fills (its copy into that buffer is made
// untimed, and timed apart); after the capture ours are gathered once more.
// Counters: reader CPU (parse and write) per second of video, bytes copied
// into the spare rings (pieces and headers), the worst lag from a
// picture's play time to the write that holds it returning, half the video
// ring's time at the rate, the writes' throughputs (GB/s).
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
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"

#include "drivers/fpga/fpga.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/momstelvixcircularbuffer.h"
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
  Host(const std::string& media, int kind) {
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
      setenv("KELU_BOARD_KIND", std::to_string(kind).c_str(), 1);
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
  std::string answer;
  CaptureBoardAsk(command, &answer);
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
  Host host("", 1);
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
  explicit Owner(int32_t digital) : digital_(digital) {}
  int32_t AudioEventSelector() const override { return 0; }
  int32_t IsDigital() const override { return digital_; }
  int32_t TraceFlag() const override { return 0; }
  int32_t FramePeriodNs() const override { return static_cast<int32_t>(kFrameNs); }
  int32_t FramePeriodTicks() const override { return 3003; }
  int32_t BuffersWithoutAudio() const override { return 0; }
  int64_t RunningTimeOffset() const override { return 0; }
  ZelTime TuneTime() const override { return ZelTime(); }

 private:
  int32_t digital_;
};

struct Setup {
  benchvolume::Volume* volume = nullptr;
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  uint8_t* spare[2] = {};
  uint8_t* zeros = nullptr;   // a record's tail past its descriptors
  uint8_t* flat = nullptr;    // the peer's record, contiguous
  uint32_t ours[2] = {}, peer[2] = {};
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

// The board's memory and its shared event ring.
class Board {
 public:
  Board() : event_("/dev/mswitch0e"), mem_("/dev/mem") {
    if (event_.fd < 0 || mem_.fd < 0) return;
    a_ = static_cast<uint32_t>(mem_(1));
    size_ = static_cast<uint32_t>(mem_(2));
    base_ = static_cast<uint8_t*>(KeluDevMmap(mem_.fd, size_, a_));
  }
  ~Board() {
    if (event_.fd >= 0) event_(MS_STOP);
    if (base_) munmap(base_, size_);
  }
  bool Ok() const { return base_ != nullptr; }
  bool StartEvents() const {
    return event_(MS_SET_ADDR, a_) == 0 && event_(MS_SET_LEN, kEventRecords) == 0 && event_(MS_START, 0x6BE) == 0;
  }
  uint8_t* At(uint32_t physical) const { return base_ + (physical - a_); }
  // The records up to the event tail of a tails block, copied out.
  uint32_t Records(uint32_t tails, uint8_t* out, uint32_t maximum) {
    uint32_t tail = Be(At(tails + 4));
    if (tail == 0) return 0;
    uint32_t w = ((tail | 0x80000000u) - a_) / 8;
    if (w >= kEventRecords) return 0;
    uint32_t n = 0;
    for (; read_ != w && n < maximum; read_ = (read_ + 1) % kEventRecords, n++) memcpy(out + n * 8, At(a_ + read_ * 8), 8);
    return n;
  }

 private:
  Node event_, mem_;
  uint8_t* base_ = nullptr;
  uint32_t size_ = 0, a_ = 0, read_ = 0;
};

// One input's rings placed as the capture source places them (13/16 of the
// input's area for video on the analog board, 7/8 on the satellite board)
// and its video parser; the analog input is started on a baseband input.
class Input {
 public:
  Input(const Board& board, int kind, int input)
      : digital_(kind == 4),
        audio_(kind == 4 && input == 1 ? "/dev/mswitch4a" : kind == 4 ? "/dev/mswitch2a" : "/dev/mswitch0a"),
        video_(kind == 4 && input == 1 ? "/dev/mswitch4v" : kind == 4 ? "/dev/mswitch2v" : "/dev/mswitch0v"),
        vbi_(kind == 4 ? "/dev/none" : "/dev/mswitch0i"),
        owner_(kind == 4) {
    videoStream = kind == 4 && input == 0 ? 2 : 0;
    if (audio_.fd < 0 || video_.fd < 0 || (!digital_ && vbi_.fd < 0)) return;
    b_ = static_cast<uint32_t>(audio_(MS_GET_BUFFER_BASE));
    uint32_t c = static_cast<uint32_t>(audio_(MS_GET_BUFFER_SIZE)) - 16;
    videoLength = (digital_ ? 7 * c / 8 : 13 * c / 16) & ~31u;
    videoStart = b_ + c - videoLength;
    uint32_t l = c / 8 / 864 * 864;
    uint32_t audioStart = videoStart - l;
    ok_ = video_(MS_SET_TAILS, b_) == 0 && video_(MS_SET_ADDR, videoStart) == 0 &&
          video_(MS_SET_LEN, videoLength) == 0 && audio_(MS_SET_ADDR, audioStart) == 0 && audio_(MS_SET_LEN, l) == 0;
    if (!digital_) {
      uint32_t vbiLength = (c - videoLength - l - 64) / 48 * 48;
      ok_ = ok_ && vbi_(MS_SET_ADDR, b_ + 64) == 0 && vbi_(MS_SET_LEN, vbiLength) == 0;
    }
    uint32_t reset[5] = {__builtin_bswap32(digital_ ? 0x80067E : 0x6BE), 0, 0, 0, 0};
    ok_ = ok_ && video_(MS_RESET_INPUT, reinterpret_cast<uintptr_t>(reset)) == 0;
    if (digital_) parser_ = new (setupG.pool) MomStelvixCircularBuffer(kMomParserVideo);
    else parser_ = new (setupG.pool) MomSourceCircularBuffer(kMomParserVideo);
    MomSourceCircularBuffer* p = parser_.get();
    p->pOwnerM = &owner_;
    p->pSpareM = setupG.spare[input];
    p->nSpareSizeM = MomSourceCircularBuffer::kVideoSpareBytes;
    p->Reset();
    p->SetStreamId(0xE0);
    p->pRingM = board.At(videoStart);
    p->nPhysicalM = videoStart;
    p->nLengthM = videoLength;
    p->nThresholdM = 4;
    p->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
  }
  ~Input() {
    if (video_.fd >= 0) {
      video_(MS_STOP);
      audio_(MS_STOP);
      if (!digital_) vbi_(MS_STOP);
    }
  }
  bool Start() {
    ok_ = ok_ && video_(MS_START) == 0 && audio_(MS_START) == 0 && (digital_ || vbi_(MS_START) == 0);
    return ok_ && (digital_ || Baseband(video_));
  }
  bool Ok() const { return ok_; }
  void CheckLock() const { ::CheckLock(video_); }
  uint32_t Tails() const { return b_; }
  // A unit's position as an offset in the video ring, as the source turns it.
  void ToRingOffset(uint8_t* r) const {
    uint32_t word = Be(r + 4);
    uint32_t offset = ((word & 0x7FFFFFF) | (videoStart & 0xFC000000u)) - videoStart;
    if (offset < 5) offset += videoLength;
    uint32_t v = (word & ~0x7FFFFFFu) | ((offset - 5) & 0x7FFFFFF);
    r[4] = static_cast<uint8_t>(v >> 24), r[5] = static_cast<uint8_t>(v >> 16);
    r[6] = static_cast<uint8_t>(v >> 8), r[7] = static_cast<uint8_t>(v);
  }
  MomSourceCircularBuffer* Parser() const { return parser_.get(); }

  uint32_t videoStart = 0, videoLength = 0;
  int videoStream = 0;

 private:
  bool digital_;
  Node audio_, video_, vbi_;
  Owner owner_;
  ref<MomSourceCircularBuffer> parser_;
  uint32_t b_ = 0;
  bool ok_ = false;
};

// The records being filled from one input's descriptors, written as they
// fill; each picture's play time waits for the write that holds it.
struct Writer {
  uint32_t fsid = 0, peerFsid = 0;
  std::vector<FsIovec> pieces;
  uint32_t bytes = 0, next = 0;  // next record
  uint64_t writeNs = 0, peerNs = 0, peerCopyNs = 0;
  int picture = 0;                    // pictures seen
  uint64_t copied = 0;                // bytes from the spare ring
  std::vector<int> pending;           // pictures in the record being filled
  std::vector<uint64_t> seenAt = std::vector<uint64_t>(kFrames + 1, 0);
  std::vector<uint64_t> doneAt = std::vector<uint64_t>(kFrames + 1, 0);
  std::vector<std::pair<const uint8_t*, uint32_t>> all;  // every piece, for the peer

  bool Flush() {
    if (bytes == 0) return true;
    if (bytes < kRec) pieces.push_back({setupG.zeros, kRec - bytes});
    uint32_t done = 1, peerDone = 1;
    ZelStatus err = 0, peerErr = 0;
    uint64_t t1 = 0;
    auto ours = [&] {
      uint64_t t0 = Now();
      err = FsStream::WriteRecords(fsid, next, &done, pieces.data(), static_cast<int32_t>(pieces.size()));
      t1 = Now();
      writeNs += t1 - t0;
    };
    // The peer writes the same record as it arrives from one pool buffer:
    // the write alone is its figure, the copy into that buffer is timed
    // apart. Turn about goes first, so neither always meets the ring's
    // pages cold.
    auto peer = [&] {
      uint64_t c0 = Now();
      uint32_t at = 0;
      for (const FsIovec& v : pieces) {
        memcpy(setupG.flat + at, v.address, v.length);
        at += v.length;
      }
      FsIovec flat{setupG.flat, kRec};
      uint64_t t0 = Now();
      peerCopyNs += t0 - c0;
      peerErr = FsStream::WriteRecords(peerFsid, next, &peerDone, &flat, 1);
      peerNs += Now() - t0;
    };
    if (next % 2) {
      peer();
      ours();
    } else {
      ours();
      peer();
    }
    err = err ? err : peerErr;
    done = peerDone == 1 ? done : 0;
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
  bool Done() const { return picture > kFrames; }
};

// The written records again, gathered over ring pages this process has
// now touched, back to back; answers the writes' time.
uint64_t WriteAgain(uint32_t fsid, const Writer& w, bool* ok) {
  if (FsStream::Record(nullptr, fsid, kRec, 0) != 0) *ok = false;
  uint64_t ns = 0;
  size_t piece = 0;
  std::vector<FsIovec> v;
  for (uint32_t rec = 0; *ok && rec < w.next; rec++) {
    uint32_t at = 0;
    v.clear();
    for (; piece < w.all.size() && at + w.all[piece].second <= kRec; piece++) {
      const auto& [d, n] = w.all[piece];
      v.push_back({const_cast<uint8_t*>(d), n});
      at += n;
    }
    if (at < kRec) v.push_back({setupG.zeros, kRec - at});
    uint32_t done = 1;
    uint64_t t0 = Now();
    *ok = FsStream::WriteRecords(fsid, rec, &done, v.data(), static_cast<int32_t>(v.size())) == 0 && done == 1;
    ns += Now() - t0;
  }
  FsStream::Stop(fsid);
  return ns;
}

// range(0): Mbit/s; range(1): inputs (1: the analog board, 2: both inputs
// of the satellite board, kind 4).
void BM_Capture(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int inputs = static_cast<int>(state.range(1));
  const int kind = inputs == 2 ? 4 : 1;
  std::string media = std::string(KELU_MEDIA_FIXTURES) + "/rate" + std::to_string(rate);
  double cpuPerSecond = 0, copied = 0, worstLag = 0, writeOurs = 0, writePeer = 0, halfRing = 0, pictures = 0,
         writeAgain = 0, piecesPerRecord = 0, peerCopy = 0;
  for (auto _ : state) {
    Host host(media, kind);
    if (!host.Running()) return state.SkipWithError("fpgahost");
    Board board;
    if (!board.Ok()) return state.SkipWithError("board memory");
    std::vector<std::unique_ptr<Input>> in;
    for (int i = 0; i < inputs; i++) in.push_back(std::make_unique<Input>(board, kind, i));
    bool ok = board.StartEvents();
    for (auto& i : in) ok = ok && i->Ok() && i->Start();
    if (!ok) return state.SkipWithError("input set-up");
    const uint32_t ringBytes = in[0]->videoLength;
    std::vector<Writer> w(static_cast<size_t>(inputs));
    for (int i = 0; i < inputs; i++) {
      w[static_cast<size_t>(i)].fsid = setupG.ours[i];
      w[static_cast<size_t>(i)].peerFsid = setupG.peer[i];
      if (FsStream::Record(nullptr, setupG.ours[i], kRec, 0) != 0 ||
          FsStream::Record(nullptr, setupG.peer[i], kRec, 0) != 0)
        return state.SkipWithError("record");
    }
    std::vector<uint8_t> records(kEventRecords * 8);
    uint64_t cpu = 0;
    auto done = [&] {
      for (const Writer& x : w)
        if (!x.Done()) return false;
      return true;
    };
    uint64_t started = Now();
    // A pass every 10 ms until the fixture has played once on every
    // input, each picture's record seen.
    while (ok && !done() && Now() - started < 60000000000ull) {
      timespec pause{0, 10000000};
      nanosleep(&pause, nullptr);
      uint64_t c0 = ThreadCpu();
      for (auto& i : in) i->CheckLock();
      uint32_t n = board.Records(in[0]->Tails(), records.data(), kEventRecords);
      for (uint32_t k = 0; ok && k < n; k++) {
        uint8_t* r = records.data() + k * 8;
        int stream = (r[1] >> 4) & 15;
        int at = -1;
        for (int i = 0; i < inputs; i++)
          if (in[static_cast<size_t>(i)]->videoStream == stream) at = i;
        if (at < 0 || r[0] == 0x8F) continue;
        Input& input = *in[static_cast<size_t>(at)];
        Writer& x = w[static_cast<size_t>(at)];
        MomSourceCircularBuffer* p = input.Parser();
        if (r[0] < 0x80) input.ToRingOffset(r);
        if ((r[0] == kMomEvIPicture || r[0] == kMomEvPPicture || r[0] == kMomEvBPicture) && !x.Done()) {
          x.seenAt[static_cast<size_t>(x.picture)] = Now();
          x.pending.push_back(x.picture++);
        }
        p->NextEvent(Record(r));
        const uint8_t* spare = p->pSpareM;
        for (int32_t s = 0; ok && s < p->cSegmentsM; s++) {
          const ZelPesSegment& seg = p->aSegmentsM[s];
          const uint8_t* d = seg.Data();
          if (d >= spare && d < spare + p->nSpareSizeM) x.copied += seg.Length();
          ok = x.Add(d, seg.Length());
        }
        p->RemoveSegments(p->cSegmentsM);
      }
      cpu += ThreadCpu() - c0;
    }
    for (Writer& x : w) {
      ok = ok && x.Flush();
      FsStream::Stop(x.fsid);
      FsStream::Stop(x.peerFsid);
    }
    in.clear();
    host.Stop();
    if (!ok || !done()) return state.SkipWithError("capture short");

    // The play time of picture k: the earliest arrival's frame clock.
    int64_t worst = 0;
    uint64_t oursNs = 0, peerNs = 0, peerCopyNs = 0, againNs = 0, bytes = 0, copiedBytes = 0, pieces = 0;
    for (int i = 0; i < inputs; i++) {
      Writer& x = w[static_cast<size_t>(i)];
      int64_t base = INT64_MAX;
      for (int k = 0; k <= kFrames; k++)
        base = std::min(base, static_cast<int64_t>(x.seenAt[static_cast<size_t>(k)]) - k * kFrameNs);
      for (int k = 0; k < kFrames; k++)  // the last picture's unit closes with the next one
        worst = std::max(worst, static_cast<int64_t>(x.doneAt[static_cast<size_t>(k)]) - (base + k * kFrameNs));
      oursNs += x.writeNs;
      bytes += uint64_t{x.next} * kRec;
      copiedBytes += x.copied;
      pieces += x.all.size();
      peerNs += x.peerNs;
      peerCopyNs += x.peerCopyNs;
      // Ours again, back to back after the capture.
      againNs += WriteAgain(setupG.ours[i], x, &ok);
    }
    if (!ok) return state.SkipWithError("peer write");

    double seconds = kFrames * static_cast<double>(kFrameNs) / 1e9;
    cpuPerSecond = static_cast<double>(cpu) / 1e6 / seconds;
    copied = static_cast<double>(copiedBytes);
    worstLag = static_cast<double>(worst) / 1e6;
    writeOurs = static_cast<double>(bytes) / static_cast<double>(oursNs);
    writePeer = static_cast<double>(bytes) / static_cast<double>(peerNs);
    peerCopy = static_cast<double>(bytes) / static_cast<double>(peerCopyNs);
    writeAgain = static_cast<double>(bytes) / static_cast<double>(againNs);
    halfRing = ringBytes * 8.0 / (rate * 1e6) / 2 * 1e3;
    pictures = 0;
    for (const Writer& x : w) pictures += x.picture;
    piecesPerRecord = static_cast<double>(pieces) / (static_cast<double>(bytes) / kRec);
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["copied_bytes"] = copied;
  state.counters["worst_lag_ms"] = worstLag;
  state.counters["half_ring_ms"] = halfRing;
  state.counters["write_GBps"] = writeOurs;
  state.counters["peer_write_GBps"] = writePeer;
  state.counters["peer_copy_GBps"] = peerCopy;
  state.counters["write_ratio"] = writePeer > 0 ? writeOurs / writePeer : 0;
  state.counters["rewrite_GBps"] = writeAgain;
  state.counters["pictures"] = pictures;
  state.counters["pieces_per_record"] = piecesPerRecord;
}
BENCHMARK(BM_Capture)
    ->ArgsProduct({{4, 8, 15}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  for (uint8_t*& spare : setupG.spare)
    if (!(spare = static_cast<uint8_t*>(setupG.pool->AllocZero(MomSourceCircularBuffer::kVideoSpareBytes, kOwnerMom))))
      return Failed("spare rings");
  setupG.zeros = static_cast<uint8_t*>(setupG.pool->AllocZero(kRec, kOwnerMom));
  setupG.flat = static_cast<uint8_t*>(setupG.pool->Alloc(kRec, kOwnerMom));
  if (!setupG.zeros || !setupG.flat) return Failed("buffers");
  for (int i = 0; i < 2; i++)
    if (!(setupG.ours[i] = NewStream(kStreamRecords)) || !(setupG.peer[i] = NewStream(kStreamRecords)))
      return Failed("streams");
  // Both streams written once, so every capture writes over blocks the
  // image files already have.
  for (uint32_t fsid : {setupG.ours[0], setupG.ours[1], setupG.peer[0], setupG.peer[1]}) {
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
    for (uint8_t* b : {setupG.spare[0], setupG.spare[1], setupG.zeros, setupG.flat})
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
