// The decoder sink base on the decoder simulator's manual clock: set-up
// against the device manager, the sink thread playing the ffmpeg fixture
// from a transform into the decoder (checked by ffprobe), pause and resume,
// the play states' answers, the still picture, shutdown and the record
// cache shared by the process's sinks.
#include "media/sink/tvmombasesink.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/clips/momglobals.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "media/sink/tests/sinktestkit.h"
#include "testing/kelutest.h"

namespace {

constexpr int32_t kTicksLogged = 16;

using namespace sinktest;

// A sink on the simulated decoder's MPEG nodes as the chips' sinks will
// make it: its thread runs the base's loop; audio starts and stops the
// decoder; a buffer's segments are whole PES packets written as they are,
// the clock moved on while the decoder's buffer is full. Its sleeps move the
// decoder's clock instead of waiting and are noted in ticks.
class TestSink : public LoopSink {
 public:
  TestSink(ZelMempool* pool, EvtPipeControl* graph, const char* video = "/dev/mpeg0v")
      : LoopSink(pool, graph, "TestSink", video) {}
  void HandleBuffer(ZelXfrmBufPes* buffer) override {
    for (int32_t i = 0; i < buffer->cSegmentsM; i++) {
      ZelPesSegment* s = buffer->Segment(i);
      ZelDevice* device = s->IsVideo() ? pVideoDeviceM.get() : pAudioDeviceM.get();
      if (!(s->IsVideo() ? fVideoOpenM : fAudioOpenM)) continue;
      uint32_t at = 0;
      for (int32_t turns = 0; at < s->Length() && turns < 10000; turns++) {
        int32_t n = device->Write(s->Data() + at, static_cast<int32_t>(s->Length() - at));
        at += n > 0 ? static_cast<uint32_t>(n) : 0;
        if (at < s->Length()) VideoIoctl(kDecSimAdvance, 10000);
      }
    }
  }
  void SleepTicks(int32_t n) override {
    if (nSleepsM < kTicksLogged) aTicksM[nSleepsM] = n;
    nSleepsM = nSleepsM + 1;
    VideoIoctl(kDecSimAdvance, n * 16667);
  }
  int32_t aTicksM[kTicksLogged] = {};
  volatile int32_t nSleepsM = 0;
};

class SinkTest : public SinkFixture {
 protected:
  SinkTest() : SinkFixture("sinkbase") {}
  void TearDown() override {
    for (auto& s : sinks) {
      if (s->SinkThread() && !s->nStopM) Shutdown(s.get());
    }
    sinks.clear();
    SinkFixture::TearDown();
  }

  TestSink* NewSink(const char* video = "/dev/mpeg0v") {
    sinks.push_back(new (pool) TestSink(pool, control.get(), video));
    sinks.back()->SetUpstreamTransform(upstream.get());
    return sinks.back().get();
  }
  static EvtEvent PlayEvent(int32_t resume) {
    EvtEvent e = EvtEvent::Make(EVT_SINK_PLAY);
    e.SetByte(4, static_cast<uint8_t>(resume));
    return e;
  }

  std::vector<ref<TestSink>> sinks;
};

// Paused before its first buffer, the sink thread parks; resumed, it plays
// the whole clip into the decoder, which ffprobe reads back; EVT_SHUTDOWN
// ends the loop and frees the decoder for the next sink.
TEST_F(SinkTest, PlaysTheFixtureAfterAPauseAndHandsTheDecoderOnAtShutdown) {
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x301));
  EXPECT_EQ(kSinkNormal, sink->nPlayStateM);
  EXPECT_EQ(CONSUMED, Post(sink, PlayEvent(0)));
  EXPECT_EQ(kSinkPaused, sink->nPlayStateM);
  int32_t buffers = QueueFixture();
  upstream->nExpectedM = buffers;

  Captured captured;
  sink->StartThread();
  ASSERT_TRUE(Until([&] { return sink->pHoldSemaM->Count() < 0; })) << "parked while paused";
  EXPECT_EQ(0, upstream->nReleasedM) << "no buffer taken while paused";
  EXPECT_EQ(1, Count(Requests("mpeg0v"), "1001")) << "the decoder paused";

  EXPECT_EQ(CONSUMED, Post(sink, PlayEvent(1)));
  ZelTime minute(60 * ZelTime::kNsPerSec);
  ASSERT_GE(upstream->pDoneM->Wait(&minute), kZelWaitAcquired) << "every buffer played and given back";
  // Each write was taken whole before its buffer went back: the decoder's
  // records are complete, with no clock to move.

  EXPECT_EQ("300", Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0", "nb_read_frames"));
  EXPECT_EQ(Probe(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mp2", "a:0", "nb_read_frames"),
            Probe(KeluPath("/var/decoder/mpeg0a.mp2"), "a:0", "nb_read_frames"));

  Shutdown(sink);
  std::string log = captured.Text();
  char gotShutdown[64];
  snprintf(gotShutdown, sizeof gotShutdown, "Sink %p got EVT_SHUTDOWN", static_cast<void*>(sink));
  EXPECT_NE(std::string::npos, log.find(gotShutdown)) << log;
  EXPECT_LT(log.find(gotShutdown), log.find("Sink done")) << log;
  EXPECT_FALSE(sink->pVideoDeviceM->IsOpen());
  EXPECT_FALSE(sink->pAudioDeviceM->IsOpen());
  ref<ZelCore> next = new (pool) ZelCore(kOwnerMom);
  EXPECT_EQ(0, manager->Acquire(kZelDeviceVideo, next.get()));
  EXPECT_EQ(0, manager->Acquire(kZelDeviceAudio, next.get()));
}

// What Setup opens for what the manager grants, and what it logs.
TEST_F(SinkTest, SetupOpensWhatTheManagerGrants) {
  ref<ZelCore> other = new (pool) ZelCore(kOwnerMom);
  struct Case {
    const char* name;
    int32_t video, audio;
    int32_t heldKind;  // -1 none
    const char* videoPath;
    ZelStatus status;
    int32_t videoOpen, audioOpen;
    const char* line;  // follows the sink's address when it names a device
  } cases[] = {
      {"both", 1, 1, -1, "/dev/mpeg0v", 0, 1, 1, nullptr},
      {"video held", 1, 1, kZelDeviceVideo, "/dev/mpeg0v", 0, 0, 1, " denied video device, "},
      {"audio held", 1, 1, kZelDeviceAudio, "/dev/mpeg0v", 0, 1, 0, " denied audio device, "},
      {"video only", 1, 0, -1, "/dev/mpeg0v", 0, 1, 0, nullptr},
      {"no video node", 1, 0, -1, "/dev/mpeg9v", errSinkDeviceOpen, 0, 0, "Failed to open video device /dev/mpeg9v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref<ZelDeviceManager> m = new (pool) ZelDeviceManager();
    if (c.heldKind >= 0) {
      ASSERT_EQ(0, m->Acquire(c.heldKind, other.get()));
    }
    TestSink* sink = NewSink(c.videoPath);
    Captured captured;
    EXPECT_EQ(c.status, sink->Setup(m.get(), c.video, c.audio, 0x300));
    std::string log = captured.Text();
    EXPECT_EQ(c.videoOpen, sink->fVideoOpenM);
    EXPECT_EQ(c.audioOpen, sink->fAudioOpenM);
    if (c.line) {
      char address[32];
      snprintf(address, sizeof address, "%p", static_cast<void*>(sink));
      std::string line = c.line;
      if (c.heldKind >= 0) line = address + line + ZelErrorName(errDeviceBusy) + "\n";
      EXPECT_NE(std::string::npos, log.find(line)) << log;
    }
    sink->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN));
  }

  // Set up once only; without a manager nothing opens.
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  sink->fSetupDoneM = 1;
  size_t traced = Requests("mpeg0v").size();
  EXPECT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x301));
  EXPECT_EQ(traced, Requests("mpeg0v").size()) << "the devices untouched";
  EXPECT_EQ(0x301, sink->nOwnerCookieM);
  TestSink* bare = NewSink();
  EXPECT_EQ(0, bare->Setup(nullptr, 1, 1, 0x300));
  EXPECT_FALSE(bare->pVideoDeviceM->IsOpen());
  EXPECT_FALSE(bare->pAudioDeviceM->IsOpen());
  EXPECT_EQ(0, bare->GetTimeCodeFrames());
  EXPECT_EQ(-1, bare->GetVideoBufferLevel());
}

// Event 0 in each play state: pause toggles, resume plays, and trick modes
// leave the resume to the sink thread.
TEST_F(SinkTest, PauseAndResumeAnswerByPlayState) {
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  struct Case {
    int32_t state, resume;
    int32_t answer, after, resumeFlag;
    int32_t audioFromVideo;  // pausing Normal, or playing again from a scan
  } cases[] = {
      {kSinkNormal, 0, CONSUMED, kSinkPaused, 0, 1},
      {kSinkPaused, 0, CONSUMED, kSinkNormal, 0, 0},
      {kSinkSlow, 0, CONSUMED, kSinkPaused, 1, 0},
      {kSinkTrickPlay, 0, CONSUMED, kSinkPausePending, 0, 0},
      {kSinkFastScan, 0, CONSUMED, kSinkPaused, 0, 0},
      {kSinkPaused, 1, CONSUMED, kSinkNormal, 0, 0},
      {kSinkScan, 1, CONSUMED, kSinkNormal, 0, 1},
      {kSinkFastScan, 1, QEVENT, kSinkFastScan, 0, 0},
      {kSinkTrickPlay, 1, QEVENT, kSinkTrickPlay, 0, 0},
      {kSinkNormal, 1, CONSUMED, kSinkNormal, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " resume " << c.resume);
    sink->nPlayStateM = c.state;
    sink->nResumeM = 0;
    sink->fStartAudioUsingVideo = 0;
    EXPECT_EQ(c.answer, sink->eventCallback(PlayEvent(c.resume)));
    EXPECT_EQ(c.after, sink->nPlayStateM);
    EXPECT_EQ(c.resumeFlag, sink->nResumeM);
    EXPECT_EQ(c.audioFromVideo, sink->fStartAudioUsingVideo);
  }
  // Queued for the sink thread, the resume plays.
  sink->nPlayStateM = kSinkFastScan;
  EXPECT_EQ(CONSUMED, sink->SecondaryEventCallback(PlayEvent(1)));
  EXPECT_EQ(kSinkNormal, sink->nPlayStateM);

  EXPECT_EQ(NOINTEREST, sink->eventCallback(EvtEvent::Make(EVT_SINK_JUMP))) << "no sink thread";
  EXPECT_EQ(CONSUMED, sink->eventCallback(EvtEvent::Make(EVT_SINK_17)));
  EXPECT_EQ(NOINTEREST, sink->eventCallback(EvtEvent::Make(99)));
  int32_t seen = master->nSeenM;
  EXPECT_EQ(PROPAGATE, sink->eventCallback(EvtEvent::Make(EVT_SINK_TO_MASTER, 4)));
  ASSERT_EQ(seen + 1, master->nSeenM);
  EXPECT_EQ(EVT_SINK_TO_MASTER, master->aSeenM[seen].Type());
}

// The audio modes: InitAudio announces both to the master with the owner
// cookie; the decoder is told the mapped mode, and nothing above 5.
TEST_F(SinkTest, AudioModesAreAnnouncedAndMapped) {
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x301));
  ASSERT_GE(master->nSeenM, 2);
  EvtEvent mpeg = master->aSeenM[0], ac3 = master->aSeenM[1];
  EXPECT_EQ(EVT_SINK_AUDIO_MODE, mpeg.Type());
  EXPECT_EQ(3, mpeg.SubCode());
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0x301}), (std::vector<uint32_t>{mpeg.Word(1), mpeg.Word(2), mpeg.Word(3)}));
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0x301}), (std::vector<uint32_t>{ac3.Word(1), ac3.Word(2), ac3.Word(3)}));

  size_t before = Requests("mpeg0a").size();
  for (int32_t mode : {6, -1, 4, 1}) sink->SetAudioMode(mode);
  std::vector<std::string> after = Requests("mpeg0a");
  ASSERT_EQ(before + 2, after.size()) << "modes 6 and -1 send nothing";
  std::string trace = Record("mpeg0a.trace");
  EXPECT_NE(std::string::npos, trace.find(" 1119 0 ")) << trace;
  EXPECT_NE(std::string::npos, trace.find(" 1119 1 ")) << trace;

  EvtEvent e = EvtEvent::Make(EVT_SINK_AUDIO_MODE, 0);
  e.SetWord(1, 3);
  EXPECT_EQ(CONSUMED, sink->SecondaryEventCallback(e));
  EXPECT_EQ(3, sink->nAudioOutputModeMpegM);
  EXPECT_EQ(NOINTEREST, sink->SecondaryEventCallback(EvtEvent::Make(EVT_SINK_AUDIO_MODE, 1)));
}

// A stop shows the still picture, which ffmpeg decodes; its 90 ms wait and
// FastScan's drain waits are whole ticks.
TEST_F(SinkTest, StopShowsADecodableStillPictureAndSleepsInTicks) {
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 0, 0x300));
  EXPECT_EQ(QEVENT, sink->eventCallback(EvtEvent::Make(EVT_SINK_STOP)));
  EXPECT_EQ(CONSUMED, sink->SecondaryEventCallback(EvtEvent::Make(EVT_SINK_STOP)));
  EXPECT_EQ(1, sink->fStillPictureM);
  EXPECT_EQ(1, sink->fVideoReleasePendingM);
  EXPECT_EQ(0, sink->fDecodeStartedM);
  ASSERT_EQ(1, sink->nSleepsM);
  EXPECT_EQ(5, sink->aTicksM[0]) << "90 ms";
  std::string m2v = KeluPath("/var/decoder/mpeg0v.m2v");
  EXPECT_EQ("352,240,3", Probe(m2v, "v:0", "width,height,nb_read_frames"));
  // Black, as a television with nothing to show: every luminance sample 16.
  std::string cmd = std::string(KELU_FFPROBE) + " -v error -f lavfi -i 'movie=" + m2v +
                    ",signalstats' -read_intervals %+#1 -show_entries frame_tags=lavfi.signalstats.YMIN,"
                    "lavfi.signalstats.YMAX -of csv=p=0 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[64] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  EXPECT_STREQ("16,16\n", line) << "the still picture's luminance range";

  // FastScan: Play waits for the buffer to drain, ten times 125 ms at most.
  ASSERT_EQ(0, sink->pVideoDeviceM->Ioctl(kVidPause));
  std::string packet(2048, '\0');
  const uint8_t header[] = {0, 0, 1, 0xE0, 0x07, 0xFA, 0x80, 0, 0};
  memcpy(&packet[0], header, sizeof header);
  for (int i = 0; i < 40; i++) sink->pVideoDeviceM->Write(packet.data(), static_cast<int32_t>(packet.size()));
  ASSERT_GT(sink->GetVideoBufferLevel(), TvMomBaseSink::kFastScanDrainBytes);
  sink->nSleepsM = 0;
  sink->nPlayStateM = kSinkFastScan;
  sink->Play();
  ASSERT_EQ(10, sink->nSleepsM);
  for (int i = 0; i < 10; i++) EXPECT_EQ(7, sink->aTicksM[i]) << "125 ms";
  EXPECT_EQ(kSinkNormal, sink->nPlayStateM);
}

// The process's record cache serves both outputs: one sink's shutdown
// leaves it running for the other, the last one stops it.
TEST_F(SinkTest, RecordCacheStopsWithTheLastSink) {
  TestSink* first = NewSink();
  TestSink* second = NewSink();
  ASSERT_EQ(0, first->Setup(manager.get(), 1, 1, 0x300));
  ASSERT_EQ(0, second->Setup(manager.get(), 1, 1, 0x301));  // refused both: still a user
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  ASSERT_TRUE(globals);
  ZelRecordCache* cache = globals->RecordCache();
  ASSERT_EQ(ZelRecordCache::kRunning, cache->nStateM);

  EXPECT_EQ(CONSUMED, first->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN)));
  EXPECT_EQ(ZelRecordCache::kRunning, cache->nStateM) << "the other output still reads";
  EXPECT_EQ(1, first->nStopM);
  EXPECT_EQ(CONSUMED, second->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN)));
  EXPECT_NE(ZelRecordCache::kRunning, cache->nStateM);
}

// The device manager hands a freed decoder to the queued sink through its
// OpenOutput; the sink's own thread then opens and starts it (here the
// test drains the sink's queue in its place). Closing and releasing go the
// same way.
TEST_F(SinkTest, OutputsMoveBetweenSinksThroughTheDeviceManager) {
  TestSink* first = NewSink();
  TestSink* second = NewSink();
  ASSERT_EQ(0, first->Setup(manager.get(), 1, 1, 0x300));
  ASSERT_EQ(0, second->Setup(manager.get(), 1, 1, 0x301));
  ASSERT_EQ(0, second->fVideoOpenM + second->fAudioOpenM) << "both queued";
  auto drain = [](TvMomBaseSink* sink) {
    while (sink->PollEventNow() != NOEVENT) {
    }
  };

  size_t before = Requests("mpeg0v").size();
  EXPECT_EQ(CONSUMED, first->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN)));
  std::vector<std::string> handed = Requests("mpeg0v");
  ASSERT_GE(handed.size(), before + 3);
  EXPECT_EQ((std::vector<std::string>{"1018", "1019", "1044"}),
            std::vector<std::string>(handed.begin() + static_cast<std::ptrdiff_t>(before),
                                     handed.begin() + static_cast<std::ptrdiff_t>(before) + 3))
      << "the STC cleared and the decoder restarted in the caller's thread";
  EXPECT_EQ(0, second->fVideoOpenM) << "opened by the sink thread";
  EXPECT_EQ(1, second->fInterruptM);
  drain(second);
  EXPECT_EQ(1, second->fVideoOpenM);
  EXPECT_EQ(1, second->fAudioOpenM);
  EXPECT_EQ(1, second->fDecodeStartedM);
  EXPECT_EQ(kSinkNormal, second->nPlayStateM);

  EXPECT_EQ(errSinkDeviceOpen, second->OpenOutput(5));
  EXPECT_EQ(errSinkDeviceOpen, second->CloseOutput(5));
  EXPECT_EQ(1, second->CloseOutput(kSinkOutputVideo)) << "queued";
  EXPECT_EQ(0, second->fVideoOpenM);
  EXPECT_FALSE(second->pVideoDeviceM->IsOpen());
  drain(second);
  EvtEvent release = EvtEvent::Make(EVT_SINK_DEVICE, kSinkDeviceRelease);
  release.SetWord(1, kSinkOutputAudio);
  EXPECT_EQ(CONSUMED, second->SecondaryEventCallback(release));
  drain(second);
  EXPECT_EQ(0, second->fAudioOpenM);
  EXPECT_FALSE(second->pAudioDeviceM->IsOpen());
  EXPECT_EQ(0, second->CloseOutput(kSinkOutputAudio)) << "already closed";

  // Asked for again, the free audio decoder is claimed and opened.
  EvtEvent request = EvtEvent::Make(EVT_SINK_DEVICE, kSinkDeviceRequest);
  request.SetWord(1, kSinkOutputAudio);
  EXPECT_EQ(CONSUMED, second->SecondaryEventCallback(request));
  drain(second);
  EXPECT_EQ(1, second->fAudioOpenM);
  ref<ZelCore> other = new (pool) ZelCore(kOwnerMom);
  EXPECT_EQ(errDeviceBusy, manager->Acquire(kZelDeviceAudio, other.get()));
  manager->Release(kZelDeviceAudio, other.get());
}

// The video decoder handed to a sink whose thread already runs (another
// process) is opened by that thread: a descriptor opened by the releasing
// process would mean nothing there, and the sink's writes would fail.
TEST_F(SinkTest, AVideoDecoderHandedToARunningSinkIsOpenedByItsThread) {
  TestSink* first = NewSink();
  TestSink* second = NewSink();
  ASSERT_EQ(0, first->Setup(manager.get(), 1, 0, 0x300));
  ASSERT_EQ(0, second->Setup(manager.get(), 1, 0, 0x301));
  ASSERT_EQ(0, second->fVideoOpenM) << "queued";
  upstream->nExpectedM = QueueFixture();
  Captured captured;
  second->StartThread();
  // Given up here, in the test's process.
  EXPECT_EQ(CONSUMED, first->SecondaryEventCallback(EvtEvent::Make(EVT_SHUTDOWN)));
  ZelTime minute(60 * ZelTime::kNsPerSec);
  ASSERT_GE(upstream->pDoneM->Wait(&minute), kZelWaitAcquired) << "every buffer played and given back";
  EXPECT_EQ("300", Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0", "nb_read_frames"));
  Shutdown(second);
  std::string log = captured.Text();
  EXPECT_EQ(std::string::npos, log.find("failed to write")) << log;
}

// Events the sender's thread answers itself, by what the decoder is told.
TEST_F(SinkTest, DirectEventsReachTheDecoder) {
  TestSink* sink = NewSink();
  ASSERT_EQ(0, sink->Setup(manager.get(), 1, 1, 0x300));
  auto make = [](int32_t type, uint32_t word1, uint8_t byte4) {
    EvtEvent e = EvtEvent::Make(static_cast<uint16_t>(type));
    e.SetWord(1, word1);
    if (byte4) e.SetByte(4, byte4);
    return e;
  };
  struct Case {
    EvtEvent event;
    std::vector<std::string> video;  // requests added to the video trace
  } cases[] = {
      {make(EVT_SINK_STANDBY, 0, 1), {"1057", "1043"}},
      {make(EVT_SINK_STANDBY, 0, 0), {"1058", "1043"}},
      {make(EVT_SINK_MUTE, 0, 0), {"1051"}},
      {make(EVT_SINK_58, 1, 0), {"1063"}},
      {make(EVT_SINK_RF_CHANNEL, 3, 0), {"1043"}},
      {make(EVT_SINK_UNBLANK, 0, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event.Type());
    size_t before = Requests("mpeg0v").size();
    EXPECT_EQ(CONSUMED, Post(sink, c.event));
    std::vector<std::string> after = Requests("mpeg0v");
    EXPECT_EQ(c.video, std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()));
  }
  EXPECT_EQ(0, sink->fStandbyM);
  std::string trace = Record("mpeg0v.trace");
  EXPECT_NE(std::string::npos, trace.find(" 1043 3 ")) << "the RF channel";
  EXPECT_NE(std::string::npos, trace.find(" 1063 1 "));
}

}  // namespace
