// Fast forward and rewind through a finished recording at their rates: the
// media manager's output (switch, tag parser, CS22 sink) playing a clip cut
// from the MPEG fixture into the decoder simulator on the host's clock. Each
// speed is measured over the time the test itself reads, with loose margins:
// a speed that moves nothing or throws the viewer to an end fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "media/clips/mediaclip.h"
#include "media/clips/mediafactory.h"
#include "media/clips/momglobals.h"
#include "media/manager/mediamanager.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sink/tvmombasesink.h"
#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipcache.h"
#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kSec = 1000000000LL;
constexpr int64_t kFrameNs = 33366667;  // 1001/30000 s
constexpr uint32_t kPiece = 16384;
// The fixture's ten seconds, end to end, as one recording of 100 s.
constexpr int32_t kRepeats = 10;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Takes what the media manager tells the video manager, and forgets it.
class Viewer : public EvtPipeElem {
 public:
  explicit Viewer(EvtPipeControl* c) : EvtPipeElem(c, "videoguts") { SubscribeAll(); }
  int32_t Classify(EvtEvent) override { return CONSUMED; }
};

class TrickPace : public mediatest::MediaVolume {
 public:
  void SetUp() override {
    unsetenv("KELU_DECODER_CLOCK");
    unsetenv("DISABLE_OVERSHOOTCORRECTION");
    setenv("KELU_MMGR_STOP_PAUSE_MS", "0", 1);
    // Before any thread of the box forks.
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    MediaVolume::SetUp();
    StartCache(8);
    // A board with no tuner: the manager builds its two outputs only.
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=1 digital=0 analog=0\n");
    ZelHwCap::ResetProbeForTesting();
    MakeFile("/dev/mem", kCaptureBoardMemBytes);
    MakeFile("/dev/mem2", kKeluMem2Bytes);
    SetCs22SinkFactory(&TvMomMediaSwitchSource::AvSinkFactoryMethod);
    ASSERT_EQ(0, InitMOMGlobals());
    GetMOMGlobals(&globals);
    ASSERT_EQ(0, globals->StartThreadPool("ZelClipCache", 1));
    clip = Recording();
    ASSERT_NE(0u, clip);
    viewer = new (pool) Viewer(control.get());
    ref<MediaManager> made;
    CreateMediaManager(&made, pool, control.get(), viewer.get());
    mm = static_cast<MediaManagerGuts*>(made.get());
    control->SetMaster(mm.get());
    ZelCoreArray none(pool, kOwnerMom);
    ASSERT_EQ(0, mm->Initialize(&none, ZelTime(30 * kSec)));
    mm->StartOutputs();
  }
  void TearDown() override {
    if (mm) {
      // The sinks' threads end on the shutdown; the record cache they give
      // their buffers back to goes only after them.
      std::vector<ref<ZelThread>> sinks;
      for (int32_t out = 0; out < 2; out++) {
        auto* sink = mm->pOutputM[out] ? dynamic_cast<TvMomBaseSink*>(mm->pOutputM[out]->pSinkM.get()) : nullptr;
        if (sink && sink->SinkThread()) sinks.push_back(sink->SinkThread());
      }
      mm->Shutdown();
      for (ref<ZelThread>& t : sinks) t->Join();
      control->SetMaster(nullptr);
    }
    mm = nullptr;
    viewer = nullptr;
    if (globals) {
      globals->StopThreadPool();
      ReleaseMOMGlobals();
      globals = nullptr;
    }
    MediaVolume::TearDown();
    KeluStopDecoderSimulator(decoder);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
  }
  static void MakeFile(const char* name, off_t bytes) {
    std::string path = kelutest::Root() + name;
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, bytes));
    close(fd);
  }
  // The fixture's video as the capture parser leaves it, kRepeats times in
  // a row with stamps that go on, through a clip cache that closes as a
  // clip: each unit's pieces in PES packets of their own, an anchor at each
  // record's first I picture.
  uint32_t Recording() {
    std::string video = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v");
    if (video.empty()) return 0;
    // One pass's pieces, word-aligned and padded as the parser leaves them;
    // every pass reuses them under PES headers of its own.
    struct Cut {
      const MpegUnit* unit;
      uint8_t* data;
      uint32_t bytes, padded;
      bool first;
    };
    std::vector<MpegUnit> units = MpegCutUnits(video);
    auto* payload = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(video.size() + video.size() / 32 + 65536), kOwnerMom));
    if (!payload) return 0;
    std::vector<Cut> cuts;
    uint8_t* at = payload;
    for (const MpegUnit& m : units) {
      for (size_t from = m.start; from < m.end; from += kPiece) {
        size_t n = std::min<size_t>(kPiece, m.end - from);
        uint32_t len = static_cast<uint32_t>((n + 3) & ~size_t{3});
        memcpy(at, video.data() + from, n);
        memset(at + n, 0, len - n);
        cuts.push_back({&m, at, static_cast<uint32_t>(n), len, from == m.start});
        at += len;
      }
    }
    std::vector<ZelClipPiece> pieces;
    int64_t stamp = kSec;
    for (int32_t r = 0; r < kRepeats; r++) {
      auto* head = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(cuts.size() * 16), kOwnerMom));
      if (!head) return 0;
      for (const Cut& c : cuts) {
        const MpegUnit& m = *c.unit;
        uint32_t kind = kPesKindContinuation;
        int64_t time = 0;
        if (c.first && m.code == 0xB3) {
          kind = kPesKindSequence;
          time = stamp;
        } else if (c.first && m.code == 0xB8) {
          kind = kPesKindGop;
        } else if (c.first && m.code == 0x00 && m.pictureType) {
          kind = m.pictureType == 1   ? kPesKindIPicture
                 : m.pictureType == 2 ? kPesKindPPicture
                 : m.pictureType == 3 ? kPesKindBPicture
                                      : kPesKindContinuation;
          time = m.pictureType == 3 ? stamp - 3 * kFrameNs : stamp;
          stamp += kFrameNs;
        } else if (c.first && m.code == 0xB7) {
          kind = 0;
        }
        MomSourceCircularBuffer::BuildPesHeader(head, 0xE0, static_cast<uint32_t>(time / MomSourceCircularBuffer::kNsPerTick),
                                                static_cast<int32_t>(c.padded), time != 0);
        pieces.push_back({kPesKindVideoHeader, head, 16, time});
        head += 16;
        pieces.push_back({kind, c.data, c.padded, time});
      }
    }
    int32_t records = static_cast<int32_t>(kRepeats * video.size() / (mediatest::kRec - 20000) + 8);
    ref<ZelClipCache> writer(new (pool) ZelClipCache(control.get(), "trickpace"));
    if (writer->setup(0, mediatest::kRec, records, 0, 0) != 0) return 0;
    if (ZelPushClipPieces(writer.get(), pieces, mediatest::kRec, nullptr, nullptr) != 0) return 0;
    return writer->getStreamId();
  }
  static std::string Slurp(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string out;
    char b[65536];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    fclose(f);
    return out;
  }
  // Plays the recording from `at` seconds.
  void PlayFrom(double at) {
    ZelCoreArray files(pool, kOwnerMom);
    ref<ClipFileEntry> entry = new (pool) ClipFileEntry(clip);
    files.Append(entry.get());
    ASSERT_EQ(0, mm->PlayFiles(0, &files, 1, 2, 7, ZelTime(static_cast<int64_t>(at * kSec)), 0));
    // The switch takes it in the sink's thread: until then there is no
    // position, and for a moment after it the reader's is still at 0.
    kelutest::Eventually([&] { return std::abs(Position() - at) < 3; });
  }
  // The play position in seconds from the recording's start, and its end;
  // -1 while the output shows nothing.
  double Position(double* end = nullptr) {
    PlayTimes t{};
    if (mm->GetPlayTimes(&t, 0) != 0) return -1;
    if (end) *end = static_cast<double>(t.tEndM.Value()) / kSec;
    return static_cast<double>(t.tCurrentM.Value()) / kSec;
  }

  pid_t decoder = -1;
  ref<MOMGlobals> globals;
  uint32_t clip = 0;
  ref<Viewer> viewer;
  ref<MediaManagerGuts> mm;
};

// A second at a speed, after the first one in which the sink fills the
// decoder's buffer with the new speed's pictures (the reader runs ahead of
// the picture by what the buffer holds), moves the position by about the
// speed's share of the time that went by, in its direction, and never to an
// end. `from` is the speed the viewer winds from, as the keys step through
// them. A busy machine can starve the pipeline for a second: up to three
// seconds are measured, and one at the rate is enough; a speed that stays
// put or runs off does so in every one.
void Wind(TrickPace* t, double at, int32_t from, int32_t speed, double rate) {
  SCOPED_TRACE(speed);
  t->PlayFrom(at);
  double end = 0;
  double start = t->Position(&end);
  ASSERT_GT(end, 90);
  ASSERT_NEAR(start, at, 3);
  // Watched a while first: the decoder's buffer full of pictures at normal
  // speed (the reader is ahead by what it holds).
  Clock::time_point w0 = Clock::now();
  while (t->Position() < start + 5 && Seconds(w0, Clock::now()) < 15) usleep(50000);
  if (from != 100) t->mm->SetPlaySpeed(from, 0);
  Clock::time_point t0 = Clock::now();
  t->mm->SetPlaySpeed(speed, 0);
  while (Seconds(t0, Clock::now()) < 1.0) usleep(20000);
  std::string seen;
  bool atRate = false;
  double p2 = t->Position();
  for (int32_t second = 0; second < 3 && !atRate; second++) {
    double p1 = p2;
    Clock::time_point t1 = Clock::now();
    while (Seconds(t1, Clock::now()) < 1.0) usleep(20000);
    p2 = t->Position();
    double elapsed = Seconds(t1, Clock::now());
    double share = (p2 - p1) / (rate * elapsed);
    atRate = share > 0.3 && share < 2.0;
    seen += " from " + std::to_string(p1) + " to " + std::to_string(p2) + " in " + std::to_string(elapsed) + " s;";
    // Never to an end, however slow or fast the second was.
    EXPECT_GT(p2, 1.0) << seen;
    EXPECT_LT(p2, end - 1.0) << seen;
  }
  t->mm->SetPlaySpeed(100, 0);
  EXPECT_TRUE(atRate) << seen;
}

TEST_F(TrickPace, TripleSpeedMovesThreeSecondsASecond) { Wind(this, 30, 100, 300, 3); }
TEST_F(TrickPace, FastForwardMovesEighteenSecondsASecond) { Wind(this, 15, 300, 1800, 18); }
TEST_F(TrickPace, ReverseMovesBackThreeSecondsASecond) { Wind(this, 60, 100, -300, -3); }
TEST_F(TrickPace, FastReverseMovesBackEighteenSecondsASecond) { Wind(this, 70, -300, -1800, -18); }

}  // namespace
