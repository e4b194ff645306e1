// The chips' sinks on the decoder simulator's manual clock: the board
// factories, the ffmpeg fixture through the CS22 sink into "/dev/mpeg0v" and
// "/dev/mpeg0a" and through the 5505 sink into "/dev/mpeg0v" and "/dev/mp2"
// (checked by ffprobe), the 5505 start block, its waits for room and the
// reset of a wedged audio chip.
#include <algorithm>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/clips/mediafactory.h"
#include "media/clips/momglobals.h"
#include "media/sink/tvmom5505sink.h"
#include "media/sink/tvmomcs22sink.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "media/sink/tests/sinktestkit.h"
#include "testing/kelutest.h"

namespace {

constexpr int32_t kTicksLogged = 16;

using namespace sinktest;

// Notes the start blocks given to "/dev/mp2" (in the pool: the sink
// thread is another process).
class Mp2Device : public ZelDevice {
 public:
  static constexpr int32_t kKept = 8;
  Mp2Device() : ZelDevice("/dev/mp2") {}
  int32_t IoctlPointer(uint32_t command, void* block) override {
    if (command == kMp2Start) {
      memcpy(aLastM, block, 4);
      if (nStartsM < kKept) memcpy(aStartsM[nStartsM], block, 4);
      nStartsM = nStartsM + 1;
    }
    return ZelDevice::IoctlPointer(command, block);
  }
  static std::vector<int> Block(const uint8_t* b) { return std::vector<int>(b, b + 4); }
  std::vector<int> First() const { return Block(aStartsM[0]); }
  std::vector<int> Last() const { return Block(aLastM); }
  uint8_t aStartsM[kKept][4] = {};
  uint8_t aLastM[4] = {};
  volatile int32_t nStartsM = 0;
};

// The intake stand-in both test sinks use until the sinks' own intake
// lands: each segment checked, whole PES packets written, audio through the
// chip's wait for room; the stream's bit rate given as the header parser
// would. Sleeps move the decoder's clock.
template <class Sink>
class Playing : public Sink {
 public:
  using Sink::Sink;
  void HandleBuffer(ZelXfrmBufPes* buffer) override {
    for (int32_t i = 0; i < buffer->cSegmentsM; i++) {
      ZelPesSegment* s = buffer->Segment(i);
      this->CheckSegment(s);
      bool video = s->IsVideo();
      if (!(video ? this->fVideoOpenM : this->fAudioOpenM)) continue;
      if (!video) {
        if (this->nAudioBitRateM != nBitRateM) {
          this->nAudioBitRateM = nBitRateM;
          this->AudioParamsChanged();
        }
        if (this->WaitForAudioSpace(static_cast<int32_t>(s->Length())) != 0) continue;
      }
      ZelDevice* device = video ? this->pVideoDeviceM.get() : this->pAudioDeviceM.get();
      uint32_t at = 0;
      for (int32_t turns = 0; at < s->Length() && turns < 10000; turns++) {
        int32_t n = device->Write(s->Data() + at, static_cast<int32_t>(s->Length() - at));
        at += n > 0 ? static_cast<uint32_t>(n) : 0;
        if (at < s->Length()) this->VideoIoctl(kDecSimAdvance, 10000);
      }
    }
  }
  void SleepTicks(int32_t n) override {
    if (nSleepsM < kTicksLogged) aTicksM[nSleepsM] = n;
    nSleepsM = nSleepsM + 1;
    this->VideoIoctl(kDecSimAdvance, n * 16667);
  }
  uint32_t nBitRateM = 24000;  // the fixture's 192 kbit/s
  int32_t aTicksM[kTicksLogged] = {};
  volatile int32_t nSleepsM = 0;
};

class Cs22 : public Playing<TvMomCs22Sink> {
 public:
  Cs22(ZelMempool* pool, EvtPipeControl* graph) : Playing<TvMomCs22Sink>(pool, graph) {}
};

class S5505 : public Playing<TvMom5505Sink> {
 public:
  S5505(ZelMempool* pool, EvtPipeControl* graph) : Playing<TvMom5505Sink>(pool, graph) {
    mp2 = new (Pool()) Mp2Device();
    pAudioDeviceM = mp2.get();
  }
  ref<Mp2Device> mp2;
};

class SinksTest : public SinkFixture {
 protected:
  SinksTest() : SinkFixture("sinks", false) {}
  void SetUp() override {
    unsetenv("USE_CS22");
    SinkFixture::SetUp();
  }
  void TearDown() override {
    for (auto& s : sinks) {
      if (s->SinkThread() && !s->nStopM) Shutdown(s.get());
    }
    sinks.clear();
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    SinkFixture::TearDown();
  }
  template <class S>
  S* Add(S* sink) {
    sinks.push_back(sink);
    sink->SetUpstreamTransform(upstream.get());
    return sink;
  }
  // Plays the queued fixture through a sink that is set up now. Each write
  // is taken whole before its buffer goes back: the decoder's records are
  // complete when the last one has.
  void PlayAll(TvMomBaseSink* sink, int32_t buffers) {
    upstream->nExpectedM = buffers;
    ZelTime minute(60 * ZelTime::kNsPerSec);
    ASSERT_GE(upstream->pDoneM->Wait(&minute), kZelWaitAcquired) << "every buffer played and given back";
    (void)sink;
  }

  std::vector<ref<TvMomBaseSink>> sinks;
};

// The board kind picks the sink; each factory names it in the log.
TEST_F(SinksTest, FactoriesMakeTheBoardsSink) {
  struct Case {
    int kind;
    const char* line;
    const char* name;
  } cases[] = {{4, "Using TvMom5505Sink for output", "TvMom5505Sink"},
               {1, "Using TvMomCs22Sink for output", "TvMomCs22Sink"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=" + std::to_string(c.kind));
    ZelHwCap::ResetProbeForTesting();
    ref<EvtPipeElem> made;
    Captured captured;
    CreateAvSink(&made, pool, control.get());
    std::string log = captured.Text();
    ASSERT_TRUE(made);
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    auto* sink = dynamic_cast<TvMomBaseSink*>(made.get());
    ASSERT_NE(nullptr, sink);
    EXPECT_EQ(c.kind == 4, dynamic_cast<TvMom5505Sink*>(sink) != nullptr);
    EXPECT_EQ(c.kind != 4, dynamic_cast<TvMomCs22Sink*>(sink) != nullptr);
    EXPECT_STREQ(c.kind == 4 ? "/dev/mp2" : "/dev/mpeg0a", sink->pAudioDeviceM->GetName());
    EXPECT_STREQ("/dev/mpeg0v", sink->pVideoDeviceM->GetName());
    EXPECT_EQ(0x8000, sink->nScanThresholdM);
    EXPECT_EQ(0x10000, sink->nSlowThresholdM);
  }
}

// Set up, the CS22 sink starts its own thread and plays the fixture; its
// audio thresholds are the fixed ones of its 6144-byte buffer whatever the
// bit rate.
TEST_F(SinksTest, Cs22PlaysTheFixtureWithItsFixedAudioThresholds) {
  int32_t buffers = QueueFixture();
  Cs22* sink = Add(new (pool) Cs22(pool, control.get()));
  Captured captured;
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  ASSERT_NE(nullptr, sink->SinkThread());
  EXPECT_EQ(1, sink->fSetupDoneM);
  EXPECT_EQ(6144, sink->maxAudioBufferLevelM);
  EXPECT_EQ(20000u, sink->nPtsPrerollM);
  PlayAll(sink, buffers);
  EXPECT_EQ(0x800, sink->nAudioLowThresholdM);
  EXPECT_EQ(0x1800, sink->nAudioMaxThresholdM);
  EXPECT_EQ(0xfe8, sink->nAudioStartThresholdM);

  EXPECT_EQ("300", Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mp2", "a:0", "nb_read_frames"),
            Probe(KeluPath("/var/decoder/mpeg0a.mp2"), "a:0", "nb_read_frames"));
  std::vector<std::string> audio = Requests("mpeg0a");
  EXPECT_EQ(1, Count(audio, "1017")) << "the audio decoder set up once";
  EXPECT_LE(1, Count(audio, "1062"));

  // Opened again, the outputs are not set up a second time.
  sink->InitVideo();
  sink->InitAudio();
  EXPECT_EQ(1, Count(Requests("mpeg0a"), "1017"));

  Shutdown(sink);
  // The decoder is left stopped and reset for the next sink while this one
  // still has it open.
  std::vector<std::string> video = Requests("mpeg0v");
  auto stop = std::find(video.rbegin(), video.rend(), "1009");
  ASSERT_NE(video.rend(), stop) << "the decoder was stopped";
  std::vector<std::string> tail(stop.base() - 1, video.end());
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"1009", "1002", "1000"}), std::vector<std::string>(tail.begin(), tail.begin() + 3));
  EXPECT_FALSE(sink->pVideoDeviceM->IsOpen());
  std::string log = captured.Text();
  EXPECT_NE(std::string::npos, log.find("Successfully set up sink")) << log;
  EXPECT_NE(std::string::npos, log.find("Starting TvMomMpegSink MainLoop in thread")) << log;
  EXPECT_NE(std::string::npos, log.find("Sink done")) << log;
}

// The owner lets go of a running sink; its thread holds it on until told to
// stop, then ends its process, freeing the sink and the thread object.
TEST_F(SinksTest, ASinkLetGoOfEndsItsThreadProcessOnShutdown) {
  ref<Cs22> owned = new (pool) Cs22(pool, control.get());
  Cs22* sink = owned.get();
  sink->SetUpstreamTransform(upstream.get());
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  ASSERT_NE(nullptr, sink->SinkThread());
  pid_t pid = sink->SinkThread()->Pid();
  owned = nullptr;
  Post(sink, EvtEvent::Make(EVT_SHUTDOWN));
  int status = 0;
  bool gone = kelutest::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(gone) << "the sink's thread process lives on";
  EXPECT_TRUE(WIFEXITED(status));
}

// A plain MPEG sink's sync mode: free running with only audio open goes to
// the audio device.
TEST_F(SinksTest, MpegSyncModeWithOnlyAudioGoesToTheAudioDevice) {
  Cs22* sink = Add(new (pool) Cs22(pool, control.get()));
  ASSERT_EQ(1, sink->pAudioDeviceM->Open(1, 0));
  sink->fAudioOpenM = 1;
  sink->SetSyncMode(1);
  EXPECT_EQ(0, sink->nSyncM);
  EXPECT_EQ(1, Count(Requests("mpeg0a"), "1031"));
  EXPECT_EQ(0, Count(Requests("mpeg0v"), "1031"));
  sink->fAudioOpenM = 0;
  sink->pAudioDeviceM->Close();
}

// The 5505 sink plays the fixture into "/dev/mpeg0v" and "/dev/mp2"; its
// thread starts the audio chip with the MPEG block, locked to video.
TEST_F(SinksTest, S5505PlaysTheFixtureWithTheMpegStartBlock) {
  int32_t buffers = QueueFixture();
  S5505* sink = Add(new (pool) S5505(pool, control.get()));
  Captured captured;
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  EXPECT_EQ(static_cast<int32_t>(kKeluAudioBufferBytes), sink->maxAudioBufferLevelM) << "the chip's fillable count";
  EXPECT_EQ(15000u, sink->nPtsPrerollM);
  PlayAll(sink, buffers);
  EXPECT_EQ("300", Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mp2", "a:0", "nb_read_frames"),
            Probe(KeluPath("/var/decoder/mp2.mp2"), "a:0", "nb_read_frames"));
  ASSERT_LT(0, sink->mp2->nStartsM);
  EXPECT_EQ((std::vector<int>{1, 0, 0, 1}), sink->mp2->Last()) << "MPEG audio, synchronised";
  EXPECT_EQ(24000 / 16, sink->aParamBlockM[0]);
  EXPECT_EQ(-2120, sink->aParamBlockM[5]);
  EXPECT_EQ(12000, sink->nAudioMaxThresholdM);
  Shutdown(sink);
  std::string log = captured.Text();
  EXPECT_NE(std::string::npos, log.find("Starting TvMom5505Sink MainLoop in thread")) << log;
  EXPECT_EQ(std::string::npos, log.find("wedged")) << log;
}

// Kind-9 and kind-3 segments switch the chip between AC-3 and MPEG audio,
// restarting it with the new block; a segment of the current kind does not.
TEST_F(SinksTest, S5505AudioStartSegmentsSwitchTheFormat) {
  S5505* sink = Add(new (pool) S5505(pool, control.get()));
  ASSERT_EQ(1, sink->pVideoDeviceM->Open(1, 0));
  ASSERT_EQ(1, sink->pAudioDeviceM->Open(1, 0));
  sink->fVideoOpenM = 1;
  sink->fAudioOpenM = 1;
  sink->fSynchroniseM = 1;
  sink->fAudioStoppedM = 1;
  sink->StartAudio();
  sink->fDecodeStartedM = 1;
  struct Case {
    uint32_t kind;
    std::vector<int> block;  // empty: no restart
    int32_t type, content, streamClass;
  } cases[] = {
      {9, {2, 1, 0, 1}, 1, 1, 5},
      {9, {}, 1, 1, 5},
      {3, {1, 0, 0, 1}, 0, 0, 0},
      {2, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    sink->mp2->nStartsM = 0;
    ZelPesSegment s{};
    s.Set(0xC0, c.kind, 0);
    sink->CheckSegment(&s);
    EXPECT_EQ(c.type, sink->nAudioStreamTypeM);
    EXPECT_EQ(c.content, sink->nAudioContentM);
    EXPECT_EQ(c.streamClass, sink->nAudioStreamClassM);
    if (c.block.empty()) {
      EXPECT_EQ(0, sink->mp2->nStartsM);
    } else {
      ASSERT_LT(0, sink->mp2->nStartsM);
      EXPECT_EQ(c.block, sink->mp2->First());
      EXPECT_EQ(c.content, sink->audioParamsM.content);
    }
  }
  sink->fVideoOpenM = 0;
  sink->fAudioOpenM = 0;
  sink->pAudioDeviceM->Close();
  sink->pVideoDeviceM->Close();
}

// Waiting for room in the chip: a write larger than the buffer is refused;
// a stopped chip that never drains is reset after 52 waits and the write
// dropped; with no bit rate known every wait is 30 ms.
TEST_F(SinksTest, S5505WaitsForRoomAndResetsAWedgedChip) {
  S5505* sink = Add(new (pool) S5505(pool, control.get()));
  ASSERT_EQ(1, sink->pVideoDeviceM->Open(1, 0));
  ASSERT_EQ(1, sink->pAudioDeviceM->Open(1, 0));
  sink->fVideoOpenM = 1;
  sink->fAudioOpenM = 1;
  sink->maxAudioBufferLevelM = sink->GetAudioBufferFree();
  ASSERT_EQ(static_cast<int32_t>(kKeluAudioBufferBytes), sink->maxAudioBufferLevelM);
  sink->nAudioBitRateM = 24000;
  sink->AudioParamsChanged();
  sink->fAudioStartedM = 1;

  {
    Captured captured;
    EXPECT_EQ(-1, sink->WaitForAudioSpace(12001));
    std::string log = captured.Text();
    EXPECT_NE(std::string::npos, log.find("audio write bigger than audio buffer, discarding")) << log;
    EXPECT_NE(std::string::npos, log.find("lengthToWrite=12001, audioBufSize=12000")) << log;
  }
  EXPECT_EQ(0, sink->WaitForAudioSpace(12000)) << "an empty chip has room";

  // The chip is not started: what is written stays.
  std::string packet(2048, '\0');
  const uint8_t header[] = {0, 0, 1, 0xC0, 0x07, 0xFA, 0x80, 0, 0, 0xFF, 0xFD, 0xA0, 0x04};
  memcpy(&packet[0], header, sizeof header);
  sink->fAudioStoppedM = 0;  // as the start in the sink thread leaves it
  while (sink->GetAudioBufferLevel() < 20000)
    ASSERT_GT(sink->pAudioDeviceM->Write(packet.data(), static_cast<int32_t>(packet.size())), 0);
  sink->mp2->nStartsM = 0;
  sink->nSleepsM = 0;
  Captured captured;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, sink->WaitForAudioSpace(4000));
  std::string err = testing::internal::GetCapturedStderr();
  std::string log = captured.Text();
  EXPECT_EQ(52, sink->nSleepsM);
  for (int i = 0; i < kTicksLogged; i++) EXPECT_EQ(ZelTime(100 * 1000000LL).ToTicks(), sink->aTicksM[i]);
  EXPECT_NE(std::string::npos, log.find("audio chip wedged, resetting chip")) << log;
  EXPECT_NE(std::string::npos, log.find("WaitForSpaceAvailable calculated a large sleep")) << log;
  EXPECT_NE(std::string::npos, err.find("=   wedged, resetting chip =\n")) << err;
  EXPECT_NE(std::string::npos, err.find(", segBuf.Len=4000\n")) << err;
  std::vector<std::string> audio = Requests("mp2");
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(std::to_string(kMp2Stop), audio[audio.size() - 2]) << "reset: stopped, then started";
  EXPECT_EQ(std::to_string(kMp2Start), audio.back());
  EXPECT_EQ(1, sink->mp2->nStartsM);

  // No bit rate: each wait 30 ms, whatever is missing.
  sink->nAudioBitRateM = 0;
  sink->nSleepsM = 0;
  sink->fAudioStartedM = 0;  // the limit is then the chip's whole buffer
  sink->pAudioDeviceM->IoctlValue(kMp2Stop, 0);  // the reset started it again
  while (sink->GetAudioBufferFree() > 1000)
    ASSERT_GT(sink->pAudioDeviceM->Write(packet.data(), static_cast<int32_t>(packet.size())), 0);
  sink->nAudioMaxThresholdM = 12000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, sink->WaitForAudioSpace(2000));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(52, sink->nSleepsM);
  EXPECT_EQ(ZelTime(30 * 1000000LL).ToTicks(), sink->aTicksM[0]);
  sink->fVideoOpenM = 0;
  sink->fAudioOpenM = 0;
  sink->pAudioDeviceM->Close();
  sink->pVideoDeviceM->Close();
}

}  // namespace
