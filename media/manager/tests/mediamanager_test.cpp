// The media manager on a mounted volume with real live caches, players and
// switches; the sinks and sources are stand-ins that keep what they are
// sent, and a stand-in transform answers positions where a test shows one.
#include "media/manager/mediamanager.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/clips/mediaclip.h"
#include "media/clips/mediafactory.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sink/zelsink.h"
#include "media/sink/zelxfrmswitch.h"
#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelmulticache.h"
#include "media/xfrm/zelmultixfrm.h"
#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeldumper.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kSec = 1000000000LL;
constexpr int64_t kMs = 1000000LL;

// What an element was sent, in order.
struct Inbox {
  static constexpr int32_t kRoom = 256;
  EvtEvent events[kRoom];
  int32_t n = 0;
  void Add(const EvtEvent& e) {
    if (n < kRoom) events[n++] = e;
  }
  std::vector<EvtEvent> OfType(uint16_t type) const {
    std::vector<EvtEvent> out;
    for (int32_t i = 0; i < n; i++)
      if (events[i].Type() == type) out.push_back(events[i]);
    return out;
  }
  // Event 11 commands, in order.
  std::vector<uint32_t> Tricks() const {
    std::vector<uint32_t> out;
    for (const EvtEvent& e : OfType(11)) out.push_back(e.Word(1));
    return out;
  }
};

int64_t TimeOf(const EvtEvent& e) {
  return static_cast<int64_t>(static_cast<uint64_t>(e.Word(5)) << 32 | e.Word(6));
}

class FakeSink : public ZelSink {
 public:
  explicit FakeSink(EvtPipeControl* c) : ZelSink(c, "fakesink") { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    inbox.Add(e);
    return CONSUMED;
  }
  ZelTime GetCurrentTime() override { return now; }
  void SetUpstreamTransform(ZelXfrm* t) override { upstream = t; }
  ZelStatus Setup(ZelDeviceManager*, int32_t v, int32_t a, int32_t c) override {
    video = v, audio = a, cookie = c;
    return setupStatus;
  }
  Inbox inbox;
  ZelTime now;
  ZelXfrm* upstream = nullptr;
  int32_t video = -1, audio = -1, cookie = -1;
  static ZelStatus setupStatus;
};
ZelStatus FakeSink::setupStatus = 0;

// Positions are begin, current and end; events are kept.
class FakeXfrm : public ZelXfrm {
 public:
  explicit FakeXfrm(EvtPipeControl* c) : ZelXfrm(c, "fake") { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    inbox.Add(e);
    return CONSUMED;
  }
  ZelStatus getTime(ZelTime* out, int32_t kind) override {
    *out = ZelTime(kind == kXfrmPosEarliest ? begin : kind == kXfrmPosLatest ? end : current);
    return 0;
  }
  Inbox inbox;
  int64_t begin = 0, current = 0, end = 0;
};

class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* c, const char* name) : EvtPipeElem(c, name) { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    inbox.Add(e);
    return CONSUMED;
  }
  Inbox inbox;
};

// The master element handing what it gets on to one element.
class Relay : public EvtPipeElem {
 public:
  Relay(EvtPipeControl* c, EvtPipeElem* target) : EvtPipeElem(c, "relay"), to(target) { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    inbox.Add(e);
    EvtPipeGraph::SendTo(Control(), to, e);
    return CONSUMED;
  }
  Inbox inbox;
  EvtPipeElem* to;
};

class Monitor : public MediaRecordingMonitor {
 public:
  Monitor() : MediaRecordingMonitor(kOwnerMom) {}
  void RecordingStarted(int32_t kind) override { log += "start" + std::to_string(kind) + " "; }
  void RecordingStopped(int32_t kind) override { log += "stop" + std::to_string(kind) + " "; }
  std::string log;
};

FakeSink* gSinks[2];
int32_t gSinkCount = 0;
Recorder* gSources[2];
int32_t gSourceCount = 0;

void SinkFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph) {
  auto* sink = new (pool) FakeSink(graph);
  if (gSinkCount < 2) gSinks[gSinkCount++] = sink;
  *out = sink;
}

void SourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph, int32_t, const char*) {
  auto* source = new (pool) Recorder(graph, "source");
  if (gSourceCount < 2) gSources[gSourceCount++] = source;
  *out = source;
}

void NoSourceFactory(ref<EvtPipeElem>* out, ZelMempool*, EvtPipeControl*, int32_t, const char*) { *out = nullptr; }

// The sink's thread reading live television through output 0, in its own
// process as on the box.
struct SinkRead {
  ZelXfrm* upstream;
  volatile ZelStatus status;
  volatile int32_t done;
};
SinkRead* gSinkRead = nullptr;

ZelStatus ReadAsTheSink(int32_t) {
  ref<ZelXfrmBuf> b;
  ZelTime bound(60 * kSec);  // reached only when the stop does not wake the reader
  gSinkRead->status = gSinkRead->upstream->next(&b, &bound);
  if (b) gSinkRead->upstream->releaseEmptyBuf(b.get());
  gSinkRead->done = 1;
  return 0;
}

class MediaManagerTest : public mediatest::MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(8);
    setenv("KELU_MMGR_STOP_PAUSE_MS", "0", 1);
    unsetenv("DISABLE_OVERSHOOTCORRECTION");
    Board(1, 0, 1);
    // The board's memory windows, as the simulators make them.
    MakeFile("/dev/mem", kCaptureBoardMemBytes);
    MakeFile("/dev/mem2", kKeluMem2Bytes);
    gSinkCount = gSourceCount = 0;
    FakeSink::setupStatus = 0;
    SetCs22SinkFactory(&SinkFactory);
    SetMediaSwitchSourceFactory(&SourceFactory);
    guts = new (pool) Recorder(control.get(), "videoguts");
  }
  void TearDown() override {
    if (mm) mm->Shutdown();
    mm = nullptr;
    guts = nullptr;
    MediaVolume::TearDown();
    // The pipeline's forked threads end on their own once it is shut down:
    // the next test's volume must not find one still attached.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
  }
  static void Board(int kind, int digital, int analog) {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=" + std::to_string(kind) +
                                                                " digital=" + std::to_string(digital) +
                                                                " analog=" + std::to_string(analog) + "\n");
    ZelHwCap::ResetProbeForTesting();
  }
  static void MakeFile(const char* name, uint64_t bytes) {
    std::string path = kelutest::Root() + name;
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(bytes)));
    close(fd);
  }
  // A manager with a live cache of its own for each of `caches` entries.
  ZelStatus Start(int32_t caches, ZelTime window = ZelTime(30 * kSec)) {
    ref<MediaManager> made;
    CreateMediaManager(&made, pool, control.get(), guts.get());
    mm = static_cast<MediaManagerGuts*>(made.get());
    ZelCoreArray files(pool, kOwnerMom);
    for (int32_t i = 0; i < caches; i++) files.Append(Entry(NewStream(6)));
    return mm->Initialize(&files, window);
  }
  ref<ClipFileEntry> Entry(uint32_t fsid) { return new (pool) ClipFileEntry(fsid); }
  // Shows t on output out as a switch does it in the sink's thread.
  void Show(int32_t out, ZelXfrm* t) {
    mm->pOutputM[out]->pSwitchM->SwitchTo(t, 0, 0, 0);
    Settle(out);
  }
  void Settle(int32_t out) {
    while (mm->pOutputM[out]->pSwitchM->PollEventNow() != NOEVENT) {
    }
  }
  ref<FakeXfrm> Fake(int64_t begin, int64_t current, int64_t end) {
    ref<FakeXfrm> f = new (pool) FakeXfrm(control.get());
    f->begin = begin, f->current = current, f->end = end;
    return f;
  }
  std::vector<EvtEvent> Notes(int32_t kind) {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : guts->inbox.OfType(80))
      if (static_cast<int32_t>(e.Word(1)) == kind) out.push_back(e);
    return out;
  }

  ref<MediaManagerGuts> mm;
  ref<Recorder> guts;
};

TEST_F(MediaManagerTest, SetUpBuildsBothOutputsAndAnInputPerLiveCache) {
  Board(1, 0, 2);
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, Start(1));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, said.find("Initialize with 1 live caches\n"));
  // Two tuners, one live-cache entry: one input.
  EXPECT_EQ(1, mm->GetInputCount());
  EXPECT_EQ(2, mm->GetOutputCount());
  ASSERT_EQ(2, gSinkCount);
  EXPECT_EQ((std::vector<int32_t>{1, 1, 0x300}), (std::vector<int32_t>{gSinks[0]->video, gSinks[0]->audio, gSinks[0]->cookie}));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0x301}), (std::vector<int32_t>{gSinks[1]->video, gSinks[1]->audio, gSinks[1]->cookie}));
  // Each sink reads through its output's tag parser behind the switch.
  EXPECT_EQ(mm->pOutputM[0]->pTagParserM.get(), gSinks[0]->upstream);
  EXPECT_EQ(256, mm->pOutputM[0]->pSwitchM->ElementId());
  EXPECT_EQ(257, mm->pOutputM[1]->pSwitchM->ElementId());
  EXPECT_TRUE(control->HasEdge(mm->pOutputM[1]->pTagParserM.get(), gSinks[1]));
  EXPECT_EQ(1, gSourceCount);
  EXPECT_TRUE(control->HasEdge(gSources[0], mm->pInputM[0]->pLiveCacheM.get()));
  EXPECT_NE(nullptr, mm->pInputM[0]->pMapAddressM);
  EXPECT_EQ(static_cast<int32_t>(kKeluMem2Bytes), mm->pOutputM[1]->cbMapM);
  // With one tuner only input 0 exists.
  EXPECT_EQ(-1, mm->GetInputOfOutput(0));
  mm->PlayLive(0, 0, 0);
  EXPECT_EQ(0, mm->GetInputOfOutput(0));
  EXPECT_EQ(-1, mm->GetInputOfOutput(1));
  mm->StartOutputs();
  EXPECT_EQ(1u, gSinks[1]->inbox.OfType(1).size());
}

TEST_F(MediaManagerTest, NoTunersStillGivesTwoOutputs) {
  Board(1, 0, 0);
  ASSERT_EQ(0, Start(2));
  EXPECT_EQ(0, mm->GetInputCount());
  EXPECT_EQ(2, gSinkCount);
  EXPECT_EQ(0, gSourceCount);
}

// A part that cannot be set up is logged and left out; the process goes on.
TEST_F(MediaManagerTest, AFailingSinkOrSourceIsLeftOutNotFatal) {
  FakeSink::setupStatus = 0x40002;
  SetMediaSwitchSourceFactory(&NoSourceFactory);
  logtest::LogCollector log;
  EXPECT_EQ(0xffff, Start(1));
  EXPECT_TRUE(log.Saw("Could not setup sink: 40002"));
  EXPECT_EQ(nullptr, mm->pOutputM[0]->pSinkM.get());
  EXPECT_EQ(nullptr, mm->pInputM[0]->pSourceM.get());
  EXPECT_EQ(1, mm->fInitializedM);
  // Controls toward the missing parts do nothing.
  mm->SetBlank(1, 0, 0, 0);
  mm->PlayLive(0, 0, 0);
  EXPECT_EQ(0, mm->IsSourceLocked(0));
}

TEST_F(MediaManagerTest, AMissingMemoryDeviceEndsSetUp) {
  unlink((kelutest::Root() + "/dev/mem2").c_str());
  EXPECT_EQ(errMMgrMemOpen, Start(1));
}

TEST_F(MediaManagerTest, EventsBecomeNotificationsAndStopAfterShutdown) {
  ASSERT_EQ(0, Start(1));
  EvtEvent status = EvtEvent::Make(65);
  status.SetWord(1, 7), status.SetWord(2, 9), status.SetWord(3, 0x301);
  EvtPipeGraph::SendTo(control.get(), mm.get(), status);
  EXPECT_EQ(7, mm->GetOutputStatusA(1));
  EXPECT_EQ(9, mm->GetOutputStatusB(1));
  EXPECT_EQ(0, mm->GetOutputStatusA(0));
  ASSERT_EQ(1u, Notes(kMMgrNotifyStatus).size());
  EXPECT_EQ(1u, Notes(kMMgrNotifyStatus)[0].Word(2));

  EvtEvent mode = EvtEvent::Make(81, 3);
  mode.SetWord(1, 5), mode.SetWord(2, 1), mode.SetWord(3, 0);
  EvtPipeGraph::SendTo(control.get(), mm.get(), mode);
  EXPECT_EQ(5, mm->GetAudioMode(1, 0));
  EXPECT_EQ(0, mm->GetAudioMode(0, 0));
  EXPECT_EQ(2, mm->GetAudioMode(1, 1));
  mm->SetAudioMode(4, 0, 0);
  EXPECT_EQ(0, mm->GetAudioMode(0, 0));  // stored only when the sink reports it

  // A tune-away goes to the source of the input in word 1's high byte.
  for (uint32_t word : {0x01000000u, 0u}) {
    EvtEvent away = EvtEvent::Make(60);
    away.SetWord(1, word);
    EvtPipeGraph::SendTo(control.get(), mm.get(), away);
  }
  ASSERT_EQ(1u, gSources[0]->inbox.OfType(60).size());
  EXPECT_EQ(0u, gSources[0]->inbox.OfType(60)[0].Word(1) >> 24);

  EvtEvent lock = EvtEvent::Make(32);
  lock.SetWord(1, 1);
  EvtPipeGraph::SendTo(control.get(), mm.get(), lock);
  EXPECT_EQ(1u, guts->inbox.OfType(32).size());
  EvtEvent done = EvtEvent::Make(18);
  done.SetWord(1, 44);
  EvtPipeGraph::SendTo(control.get(), mm.get(), done);
  ASSERT_EQ(1u, Notes(kMMgrNotifyClipEvent).size());
  EXPECT_EQ(44u, Notes(kMMgrNotifyClipEvent)[0].Word(2));

  ref<FakeSink> sink0(gSinks[0]);
  mm->Shutdown();
  int32_t before = guts->inbox.n;
  EvtPipeGraph::SendTo(control.get(), mm.get(), lock);
  EvtPipeGraph::SendTo(control.get(), mm.get(), status);
  EXPECT_EQ(before, guts->inbox.n);
  // Only one tear-down: the sinks got one stop each.
  mm->Shutdown();
  EXPECT_EQ(1u, sink0->inbox.OfType(2).size());
}

TEST_F(MediaManagerTest, SpeedsSendTheirRatesAndSteps) {
  ASSERT_EQ(0, Start(1));
  struct Case {
    int32_t speed;
    uint32_t sinkRate;      // slow motion: event 11 command 2's value, 0 none
    uint32_t xfrmCommand;   // 21 or 22, 0 none
    int64_t stepMs;         // the relative step of event 7
  } cases[] = {
      {50, 4, 0, 0}, {10, 7, 0, 0}, {-50, 13, 0, 0}, {200, 0, 22, 266}, {-300, 0, 21, -400}, {6000, 0, 22, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ref<FakeXfrm> f = Fake(0, 10 * kSec, 100 * kSec);
    Show(0, f.get());
    gSinks[0]->inbox.n = 0;
    mm->SetPlaySpeed(c.speed, 0);
    EXPECT_EQ(c.speed, mm->GetPlaySpeed(0));
    if (c.sinkRate) {
      auto tricks = gSinks[0]->inbox.OfType(11);
      ASSERT_EQ(1u, tricks.size());
      EXPECT_EQ(2u, tricks[0].Word(1));
      EXPECT_EQ(c.sinkRate, tricks[0].Word(2));
    } else {
      ASSERT_EQ(1u, f->inbox.OfType(11).size());
      EXPECT_EQ(c.xfrmCommand, f->inbox.OfType(11)[0].Word(1));
      auto steps = f->inbox.OfType(7);
      ASSERT_EQ(1u, steps.size());
      EXPECT_EQ(static_cast<uint32_t>(kSetPosRelative), steps[0].Word(1));
      EXPECT_EQ(12u, steps[0].Word(2));
      EXPECT_EQ(c.stepMs * kMs, TimeOf(steps[0]));
      if (c.speed < 0) {
        EXPECT_EQ(200u, steps[0].Word(3));
      }
    }
    mm->SetPlaySpeed(100, 0);
  }
}

// The thread the video manager gives (the interface's) follows playback:
// the viewer's class at normal speed and in pause, the pipeline's in slow
// motion; the first one given stays, and null forgets it.
TEST_F(MediaManagerTest, ThePriorityThreadFollowsPlaybackUntilForgotten) {
  ASSERT_EQ(0, Start(1));
  ZelThread* self = ZelThread::Current();
  ASSERT_NE(nullptr, self);
  ref<ZelThread> other = new (pool) ZelThread(nullptr, "other");
  ref<FakeXfrm> f = Fake(0, 10 * kSec, 100 * kSec);
  Show(0, f.get());
  mm->SetPriorityThread(self);
  mm->SetPriorityThread(other.get());
  mm->SetPlaySpeed(50, 0);
  EXPECT_EQ(kRtPipeline, self->RtClass());
  mm->SetPlaySpeed(100, 0);
  EXPECT_EQ(kRtViewer, self->RtClass());
  EXPECT_EQ(kRtStandard, other->RtClass());
  mm->SetPriorityThread(nullptr);
  mm->SetPlaySpeed(50, 0);
  EXPECT_EQ(kRtViewer, self->RtClass()) << "a forgotten thread is left alone";
  self->SetRealtimePriority(kRtStandard);
}

TEST_F(MediaManagerTest, ResumingFromFastForwardMovesBackWithinLimits) {
  ASSERT_EQ(0, Start(1));
  struct Case {
    const char* what;
    int64_t begin, now, end, startedAt, beginLater;
    int64_t target;
  } cases[] = {
      // 60x: 48 s back from where the picture is.
      {"inside", 0, 200 * kSec, 400 * kSec, 100 * kSec, 0, 152 * kSec},
      // never before the point where the fast forward started
      {"started", 0, 200 * kSec, 400 * kSec, 180 * kSec, 0, 180 * kSec},
      // never before the clip's beginning (the cache dropped its oldest part)
      {"begin", 100 * kSec, 200 * kSec, 400 * kSec, 120 * kSec, 190 * kSec, 190 * kSec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<FakeXfrm> f = Fake(c.begin, c.startedAt, c.end);
    Show(0, f.get());
    gSinks[0]->now = ZelTime(c.startedAt);
    mm->SetPlaySpeed(6000, 0);
    f->current = c.now;
    if (c.beginLater) f->begin = c.beginLater;
    gSinks[0]->now = ZelTime(c.now);
    f->inbox.n = 0;
    mm->SetPlaySpeed(100, 0);
    auto seeks = f->inbox.OfType(7);
    ASSERT_EQ(1u, seeks.size());
    EXPECT_EQ(static_cast<uint32_t>(kSetPosAbsolute), seeks[0].Word(1));
    EXPECT_EQ(c.target, TimeOf(seeks[0]));
  }
}

TEST_F(MediaManagerTest, APauseAfterAFastSpeedResumes30MsBackEvenWithoutCorrection) {
  ASSERT_EQ(0, Start(1));
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    if (disabled) setenv("DISABLE_OVERSHOOTCORRECTION", "1", 1);
    ref<FakeXfrm> f = Fake(0, 50 * kSec, 100 * kSec);
    Show(0, f.get());
    gSinks[0]->now = ZelTime(50 * kSec);
    mm->SetPlaySpeed(1800, 0);
    mm->SetPlaySpeed(0, 0);
    f->inbox.n = 0;
    mm->SetPlaySpeed(100, 0);
    auto seeks = f->inbox.OfType(7);
    ASSERT_EQ(1u, seeks.size());
    EXPECT_EQ(50 * kSec - 30 * kMs, TimeOf(seeks[0]));
    // From 1800 straight to normal: the table's 15.226 s, unless disabled.
    mm->SetPlaySpeed(1800, 0);
    f->inbox.n = 0;
    mm->SetPlaySpeed(100, 0);
    EXPECT_EQ(disabled ? 0u : 1u, f->inbox.OfType(7).size());
  }
}

TEST_F(MediaManagerTest, OvershootTableKeepsSixPairs) {
  ASSERT_EQ(0, Start(0));
  int32_t ms = 0;
  EXPECT_EQ(0, mm->GetOvershootCorrection(-300, &ms));
  EXPECT_EQ(1435, ms);
  EXPECT_EQ(0, mm->SetOvershootCorrection(-300, 1000));
  EXPECT_EQ(0, mm->GetOvershootCorrection(-300, &ms));
  EXPECT_EQ(1000, ms);
  EXPECT_EQ(errMMgrNotFound, mm->SetOvershootCorrection(0, 5));
  EXPECT_EQ(errMMgrNotFound, mm->SetOvershootCorrection(900, 5));  // full
  EXPECT_EQ(errMMgrNotFound, mm->GetOvershootCorrection(900, &ms));
}

TEST_F(MediaManagerTest, EndOfClipAtLiveAndInARecording) {
  ASSERT_EQ(0, Start(1));
  struct Case {
    const char* what;
    bool live;
    int32_t speed;
    uint32_t seek;  // position command sent, 0xff none
    int32_t after;
  } cases[] = {
      {"ff into live", true, 1800, kSetPosEnd, 100},
      {"rewind to the start of live", true, -1800, kSetPosBeginning, 100},
      {"ff to the end of a recording", false, 1800, 0xff, 0},
      {"end of a recording at normal speed", false, 100, kSetPosBeginning, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<FakeXfrm> f = Fake(0, 50 * kSec, 100 * kSec);
    Show(0, f.get());
    mm->Link(0, 0);
    mm->pOutputM[0]->fLiveM = c.live;
    mm->SetPlaySpeed(c.speed, 0);
    f->inbox.n = 0;
    guts->inbox.n = 0;
    EvtEvent e = EvtEvent::Make(8);
    e.SetWord(2, 0);
    e.SetWord(3, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f.get())));
    EvtPipeGraph::SendTo(control.get(), mm.get(), e);
    EXPECT_EQ(c.after, mm->GetPlaySpeed(0));
    auto seeks = f->inbox.OfType(7);
    if (c.seek == 0xff) {
      EXPECT_TRUE(seeks.empty());
    } else {
      ASSERT_EQ(1u, seeks.size());
      EXPECT_EQ(c.seek, seeks[0].Word(1));
    }
    EXPECT_EQ(1u, Notes(kMMgrNotifyPlayState).size());
    mm->SetPlaySpeed(100, 0);
  }
}

TEST_F(MediaManagerTest, APausedLiveViewFallingOutOfTheWindowJumpsBackIn) {
  ASSERT_EQ(0, Start(1, ZelTime(20 * kSec)));
  ZelMultiMpegCache* live = mm->pInputM[0]->pLiveCacheM.get();
  // Fill the cache: records 10 s apart.
  for (int32_t k = 0; k < 4; k++) {
    ref<ZelXfrmBuf> out;
    ASSERT_EQ(0, live->allocEmptyBuf(&out, nullptr));
    auto* b = static_cast<ZelXfrmBufPes*>(out.get());
    b->Segment(0)->Set(0xE0, kPesKindIPicture, 64);
    b->Segment(0)->SetData(Data(64, static_cast<uint8_t>(k)));
    b->Segment(0)->SetTime((100 + 10 * k) * kSec);
    b->cSegmentsM = 1;
    b->nITimeIndexM = 0;
    b->nNetSizeM = mediatest::kRec - 4;
    ASSERT_EQ(0, live->push(b));
  }
  mm->PlayLive(1, 0, 0);
  Settle(0);
  mm->SetPlaySpeed(0, 0);
  ZelMultiClipPositionReport report(pool);
  live->GetPositionReport(&report);
  ASSERT_GE(report.aItemsM.Count(), 1);
  EvtEvent tick = EvtEvent::Make(22);
  for (int32_t i = 0; i < 3; i++) EvtPipeGraph::SendTo(control.get(), mm.get(), tick);
  EXPECT_EQ(0, mm->GetPlaySpeed(0));  // only every fourth tick looks
  EvtPipeGraph::SendTo(control.get(), mm.get(), tick);
  // The reader stands at 100 s, the newest picture at 130 s: 30 s behind.
  EXPECT_EQ(100, mm->GetPlaySpeed(0));
}

// The stop releases the live cache while the sink's thread still waits
// in it for the next record: the reader is woken and leaves unharmed with
// the shutdown status and no buffer.
TEST_F(MediaManagerTest, AShutdownWhileTheSinkReadsLiveLeavesTheReaderWhole) {
  ASSERT_EQ(0, Start(1));
  mm->PlayLive(0, 0, 0);
  Settle(0);
  ZelMultiMpegCache* live = mm->pInputM[0]->pLiveCacheM.get();
  ZelXfrmPes* segment = live->Clip(0)->pTransformM.get();
  gSinkRead = static_cast<SinkRead*>(pool->AllocZero(sizeof(SinkRead), kOwnerMom));
  // The real sink holds its upstream, and its thread holds the sink.
  ref<ZelXfrm> upstream(gSinks[0]->upstream);
  gSinkRead->upstream = upstream.get();
  ref<ZelThread> t(new (pool) ZelThread(ReadAsTheSink, "sinkreader"));
  ASSERT_EQ(0, t->Start(0));
  while (segment->pNextSemaM->Waiters() == 0 && !gSinkRead->done) sched_yield();
  mm->Shutdown();
  t->Join();
  EXPECT_EQ(1, gSinkRead->done);
  EXPECT_EQ(errXfrmShutdown, gSinkRead->status);
  pool->Free(gSinkRead);
  gSinkRead = nullptr;
}

TEST_F(MediaManagerTest, RecordingsKeepTheirStateAndTellTheMonitor) {
  ASSERT_EQ(0, Start(1));
  ref<Monitor> monitor = new (pool) Monitor();
  mm->SetRecordingMonitor(monitor.get());
  ref<ClipFileEntry> extra = Entry(NewStream(4));
  ZelMultiClipPositionReport report(pool);
  EXPECT_EQ(errMMgrWrongState, mm->AddRecordFile(extra.get(), 0));
  mm->StopRecording(&report, 0);  // not recording: nothing changes
  EXPECT_EQ("", monitor->log);

  ref<ClipFileEntry> first = Entry(NewStream(4));
  ASSERT_EQ(0, mm->StartRecording(first.get(), 11, 22, 0));
  EXPECT_EQ(1, mm->IsRecording(0));
  EXPECT_EQ(errMMgrWrongState, mm->StartRecording(first.get(), 1, 2, 0));
  EXPECT_EQ(errMMgrWrongState, mm->ConvertCacheToRecording(first.get(), 1, 2, 0));
  ZelMultiMpegCache* target = mm->pInputM[0]->pRecordTargetM.get();
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(11, target->aUdataM[0]);
  // Two unwritten streams: both go back when the recording stops.
  ASSERT_EQ(0, mm->AddRecordFile(extra.get(), 0));
  ref<ClipFileEntry> third = Entry(NewStream(4));
  ASSERT_EQ(0, mm->AddRecordFile(third.get(), 0));
  mm->GetRecordInfo(&report, 0);
  EXPECT_EQ(3, report.aItemsM.Count());
  // A recording keeps its header, on every stream, every two seconds; the
  // live cache only at its syncs and its end.
  auto every = [](ZelMultiMpegCache* c, int32_t i) {
    return static_cast<ZelClipCache*>(c->Clip(i)->pTransformM.get())->nHeaderEveryNsM;
  };
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(2 * kSec, every(target, i)) << i;
  EXPECT_EQ(0, every(mm->pInputM[0]->pLiveCacheM.get(), 0));

  // Playing the stream being recorded uses the recording itself.
  ASSERT_EQ(0, mm->PlayFile(1, first.get(), 0, 0, 5, ZelTime(), 0));
  Settle(1);
  ref<ZelXfrm> shown;
  mm->pOutputM[1]->GetShown(&shown);
  EXPECT_EQ(target, shown.get());
  EXPECT_EQ(0, mm->GetInputOfOutput(1));

  mm->StopRecording(&report, 0);
  EXPECT_EQ(0, mm->IsRecording(0));
  EXPECT_EQ(3, report.aItemsM.Count());
  ZelMultiClipPositionReport after(pool);
  target->GetPositionReport(&after);
  EXPECT_EQ(1, after.aItemsM.Count());  // the first stays: a reader needs it
  EXPECT_EQ("start3 stop3 ", monitor->log);

  // The live cache becomes the recording; a new one takes its place.
  ZelMultiMpegCache* live = mm->pInputM[0]->pLiveCacheM.get();
  ASSERT_EQ(0, mm->ConvertCacheToRecording(Entry(NewStream(4)).get(), 7, 8, 0));
  EXPECT_EQ(live, mm->pInputM[0]->pRecordTargetM.get());
  EXPECT_NE(live, mm->pInputM[0]->pLiveCacheM.get());
  EXPECT_EQ(7, live->aUdataM[0]);
  EXPECT_EQ(2 * kSec, every(live, 0));
  EXPECT_EQ(0, every(mm->pInputM[0]->pLiveCacheM.get(), 0));
  ref<ClipFileEntry> next = Entry(NewStream(4));
  ASSERT_EQ(0, mm->SwitchRecordFile(&report, next.get(), 3, 4, 0));
  EXPECT_EQ(static_cast<int32_t>(next->GetFsid()), mm->pInputM[0]->fsidRecordM);
  EXPECT_EQ(2 * kSec, every(mm->pInputM[0]->pRecordTargetM.get(), 0));
  EXPECT_EQ("start3 stop3 start3 stop3 start3 ", monitor->log);
  mm->StopRecording(&report, 0);
}

// The clean-up's close-out tells how long the kept clip is, from its first
// anchor to its last, so that the recording's times follow what was kept; a
// stream that is no clip tells nothing.
TEST_F(MediaManagerTest, TheCloseOutTellsTheKeptClipsLength) {
  ASSERT_EQ(0, Start(1));
  uint32_t clip = NewStream(8);
  {
    ref<ZelClipCache> c(new (pool) ZelClipCache(control.get(), "recording"));
    ASSERT_EQ(0, c->setup(clip, 0x20000, 8, 0, 0));
    uint8_t* data = static_cast<uint8_t*>(pool->AllocZero(64, kOwnerMom));
    std::vector<ZelClipPiece> pieces;
    for (int64_t ms : {1000, 2000, 3000, 4500}) {
      // Each call pushes a record of its own.
      pieces.push_back({kPesKindIPicture, data, 64, ms * 1000000});
      ASSERT_EQ(0, ZelPushClipPieces(c.get(), pieces, 0x20000, nullptr, nullptr));
      pieces.clear();
    }
    while (c->nWriteQueuedM > 0 || c->pCurrentListM) sched_yield();
  }  // closed as a clip
  int32_t kept = -1;
  EXPECT_EQ(0, mm->TestClipFile(Entry(clip).get(), &kept));
  EXPECT_EQ(3500, kept);
  kept = -1;
  EXPECT_NE(0, mm->TestClipFile(Entry(NewStream(4)).get(), &kept));
  EXPECT_EQ(0, kept);
}

TEST_F(MediaManagerTest, RemoveUnwrittenLiveFileTakesTheOldestWhenAllAreWritten) {
  ASSERT_EQ(0, Start(1));
  ref<ClipFileEntry> second = Entry(NewStream(4));
  ASSERT_EQ(0, mm->AddLiveFile(second.get(), 0));
  uint32_t fsid = 0;
  // The second stream is not written yet: it goes first.
  ASSERT_EQ(0, mm->RemoveUnwrittenLiveFile(&fsid, 0));
  EXPECT_EQ(second->GetFsid(), fsid);
}

TEST_F(MediaManagerTest, AListLoopsOnlyItsLastClipAndPlayTimesAreRelative) {
  ASSERT_EQ(0, Start(1));
  ZelCoreArray files(pool, kOwnerMom);
  for (int32_t i = 0; i < 3; i++) files.Append(Entry(SmallClip(3)).get());
  ASSERT_EQ(0, mm->PlayFileListLooped(&files, 9));
  ZelCoreArray& readers = mm->pOutputM[0]->readersM;
  ASSERT_EQ(3, readers.Count());
  for (int32_t i = 0; i < 3; i++)
    EXPECT_EQ(i == 2, static_cast<ClipReader*>(readers.Get(i).get())->pClipM->GetLoop()) << i;
  Settle(0);
  PlayTimes times;
  EXPECT_EQ(errMMgrNotFound, mm->GetPlayTimes(&times, 0));  // still switching
  EvtEvent switched = EvtEvent::Make(53);
  ZelXfrm* first = static_cast<ZelXfrm*>(static_cast<ClipReader*>(readers.Get(0).get())->pXfrmM.get());
  switched.SetWord(2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first)));
  switched.SetWord(3, 256);
  EvtPipeGraph::SendTo(control.get(), mm.get(), switched);
  ASSERT_EQ(1u, Notes(kMMgrNotifyReportSwitch).size());
  EXPECT_EQ(9u, Notes(kMMgrNotifyReportSwitch)[0].Word(3));
  ASSERT_EQ(0, mm->GetPlayTimes(&times, 0));
  EXPECT_EQ(0, times.tBeginM.Value());
  EXPECT_GE(times.tEndM.Value(), times.tCurrentM.Value());
  EXPECT_EQ(0, times.fLiveM);

  EvtEvent done = EvtEvent::Make(18, 1);
  ZelXfrm* last = static_cast<ZelXfrm*>(static_cast<ClipReader*>(readers.Get(2).get())->pXfrmM.get());
  done.SetWord(1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(last)));
  EvtPipeGraph::SendTo(control.get(), mm.get(), done);
  EvtPipeGraph::SendTo(control.get(), mm.get(), done);
  ASSERT_EQ(1u, Notes(kMMgrNotifyClipDone).size());  // told once
  EXPECT_EQ(0u, Notes(kMMgrNotifyClipDone)[0].Word(2));
}

TEST_F(MediaManagerTest, EmptyListsAndSinkControls) {
  ASSERT_EQ(0, Start(1));
  ZelCoreArray none(pool, kOwnerMom);
  EXPECT_EQ(errMMgrEmptyList, mm->PlayFiles(0, &none, 0, 0, 0, ZelTime(), 0));
  ref<MediaClip> empty = new (pool) MediaClip();
  ZelCoreArray clips(pool, kOwnerMom);
  clips.Append(empty.get());
  EXPECT_EQ(errMMgrEmptyList, mm->PlayClips(&clips, &none, 0, 0));
  EXPECT_EQ(0, mm->pOutputM[0]->readersM.Count());

  testing::internal::CaptureStdout();
  EXPECT_EQ(errMMgrNotFound, mm->SetWindow(MMgrRect{0, 0, 0, 10}, 0, 0));
  EXPECT_EQ(errMMgrNotFound, mm->SetWindow(MMgrRect{0, 0, 10, 10}, 0, 0));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Invalid width/height parameters\n", said);

  gSinks[0]->inbox.n = gSinks[1]->inbox.n = 0;
  mm->MoveAudioToSecondOutput();
  mm->MoveAudioToSecondOutput();
  ASSERT_EQ(1u, gSinks[0]->inbox.OfType(52).size());
  EXPECT_EQ(3, gSinks[0]->inbox.OfType(52)[0].SubCode());
  ASSERT_EQ(1u, gSinks[1]->inbox.OfType(52).size());
  EXPECT_EQ(2, gSinks[1]->inbox.OfType(52)[0].SubCode());
  mm->MoveAudioToFirstOutput();
  EXPECT_EQ(2u, gSinks[0]->inbox.OfType(52).size());

  struct Case {
    int32_t blank, force, mode;
    uint32_t command, word4;
  } blanks[] = {{0, 0, 0, 30, 1}, {1, 0, 1, 33, 1}, {1, 1, 0, 29, 0}};
  for (const Case& c : blanks) {
    gSinks[0]->inbox.n = 0;
    mm->SetBlank(c.blank, c.force, c.mode, 0);
    ASSERT_EQ(1u, gSinks[0]->inbox.OfType(11).size());
    EXPECT_EQ(c.command, gSinks[0]->inbox.OfType(11)[0].Word(1));
    EXPECT_EQ(c.word4, gSinks[0]->inbox.OfType(11)[0].Word(4));
  }
  mm->DisableCaptions(1);
  EXPECT_EQ(0, mm->AreCaptionsEnabled(1));
  EXPECT_EQ(1, mm->AreCaptionsEnabled(0));
  mm->SetAspectMode(7, 0);
  EXPECT_EQ(0u, gSinks[0]->inbox.OfType(58).back().Word(1));
}

TEST_F(MediaManagerTest, DumpListsInputsAndOutputs) {
  ASSERT_EQ(0, Start(1));
  std::string path = kelutest::Root() + "/dump.txt";
  {
    ZelDumper dumper(path.c_str());
    mm->Dump(&dumper);
  }
  std::string text = kelutest::ReadFile(path);
  for (const char* key : {"nInput", "input0", "fRecord", "playTime", "nClip", "clip0", "fsId", "projectedMaxTime",
                          "nOutput", "fCloseCaptionEnabled", "playSpeed"})
    EXPECT_NE(std::string::npos, text.find(key)) << key;
}

}  // namespace

// Loop lists read through the switch as the sink reads it: a single looping
// clip, then a way-in and a loop. Each new list replaces the old one, and
// reaching a clip whose switch is to be reported is reported once.
TEST_F(MediaManagerTest, EachLoopListReplacesTheLastAndReportsReachingItsLoop) {
  ASSERT_EQ(0, Start(1));
  // The switch's reports go out through the master element and come back to
  // the manager, as the switcher hands them on.
  ref<Relay> relay = new (pool) Relay(control.get(), mm.get());
  control->SetMaster(relay.get());
  ZelXfrmSwitch* sw = mm->pOutputM[0]->pSwitchM.get();
  ZelCoreArray& readers = mm->pOutputM[0]->readersM;
  ZelCoreArray none(pool, kOwnerMom);
  struct Case {
    std::vector<int32_t> reports;  // one per clip, the last one loops
  } cases[] = {{{1}}, {{0, 1}}, {{1}}};
  size_t told = 0;
  for (const Case& c : cases) {
    ZelCoreArray clips(pool, kOwnerMom);
    for (size_t i = 0; i < c.reports.size(); i++) {
      ref<MediaClip> clip = new (pool) MediaClip();
      clip->SetFromStream(SmallClip(3));
      clip->fReportSwitchM = c.reports[i];
      clip->SetLoop(i + 1 == c.reports.size());
      clips.Append(clip.get());
    }
    ASSERT_EQ(0, mm->PlayClips(&clips, &none, 0, 7));
    ASSERT_EQ(static_cast<int32_t>(c.reports.size()), readers.Count());
    for (int32_t reads = 0; reads < 50 && Notes(kMMgrNotifyReportSwitch).size() == told; reads++) {
      ref<ZelXfrmBuf> b;
      ZelTime bound(5 * kSec);  // reached only when nothing is left to read
      sw->next(&b, &bound);
      if (b) sw->releaseEmptyBuf(b.get());
    }
    ASSERT_EQ(++told, Notes(kMMgrNotifyReportSwitch).size()) << c.reports.size() << " clips";
    EXPECT_EQ(7u, Notes(kMMgrNotifyReportSwitch).back().Word(3));
    ref<ZelXfrm> shown;
    sw->GetCurrentInput(&shown);
    EXPECT_EQ(static_cast<ClipReader*>(readers.Get(readers.Count() - 1).get())->pXfrmM.get(), shown.get());
  }
  control->SetMaster(nullptr);
}

// The menus' loop after live television, twice over: each loop list must
// take the output from the live cache, and live must take it back, with
// buffers reaching the sink from whichever is shown.
TEST_F(MediaManagerTest, LoopListsAndLiveTakeTheOutputInTurn) {
  ASSERT_EQ(0, Start(1));
  ref<Relay> relay = new (pool) Relay(control.get(), mm.get());
  control->SetMaster(relay.get());
  ZelXfrmSwitch* sw = mm->pOutputM[0]->pSwitchM.get();
  ZelCoreArray& readers = mm->pOutputM[0]->readersM;
  ZelMultiMpegCache* live = mm->pInputM[0]->pLiveCacheM.get();
  int64_t liveTime = 100 * kSec;
  auto feedLive = [&](int32_t records) {
    for (int32_t k = 0; k < records; k++) {
      ref<ZelXfrmBuf> out;
      ASSERT_EQ(0, live->allocEmptyBuf(&out, nullptr));
      auto* b = static_cast<ZelXfrmBufPes*>(out.get());
      b->Segment(0)->Set(0xE0, kPesKindIPicture, 64);
      b->Segment(0)->SetData(Data(64, static_cast<uint8_t>(k)));
      b->Segment(0)->SetTime(liveTime);
      liveTime += kSec;
      b->cSegmentsM = 1;
      b->nITimeIndexM = 0;
      b->nNetSizeM = mediatest::kRec - 4;
      ASSERT_EQ(0, live->push(b));
    }
  };
  // Reads as the sink does until `shown` is the switch's input and gave a
  // buffer; the bound is reached only when nothing is left to read.
  auto readFrom = [&](ZelXfrm* shown) {
    bool got = false;
    for (int32_t reads = 0; reads < 50 && !got; reads++) {
      ref<ZelXfrmBuf> b;
      ZelTime bound(2 * kSec);
      sw->next(&b, &bound);
      ref<ZelXfrm> current;
      sw->GetCurrentInput(&current);
      got = b && current.get() == shown;
      if (b) sw->releaseEmptyBuf(b.get());
    }
    return got;
  };
  ZelCoreArray none(pool, kOwnerMom);
  for (int32_t round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    feedLive(round == 0 ? 3 : 2);  // the cache's one stream holds six
    mm->PlayLive(0, 0, 0);
    ASSERT_TRUE(readFrom(live)) << "live";
    ZelCoreArray clips(pool, kOwnerMom);
    ref<MediaClip> clip = new (pool) MediaClip();
    clip->SetFromStream(SmallClip(3));
    clip->SetLoop(1);
    clips.Append(clip.get());
    ASSERT_EQ(0, mm->PlayClips(&clips, &none, 0, 7));
    ASSERT_EQ(1, readers.Count());
    ZelXfrm* loop = static_cast<ZelXfrm*>(static_cast<ClipReader*>(readers.Get(0).get())->pXfrmM.get());
    EXPECT_TRUE(readFrom(loop)) << "loop";
  }
  control->SetMaster(nullptr);
}

namespace {

// A loop set's clip as the clip tool packs it (a PES header before the
// sequence header and before each picture that no sequence header leads,
// I P B B in stream order): the loop's first pass hands on its first record
// from the sequence header on. The PES header before it is the only thing
// the start of play leaves out; the sequence and GOP headers must reach the
// decoder with the I picture, or the pass starts without them.
TEST_F(MediaManagerTest, ALoopsFirstPassStartsAtItsClipsSequenceHeader) {
  ASSERT_EQ(0, Start(1));
  struct Part {
    uint32_t kind, length;
  } parts[] = {{kPesKindVideoHeader, 16}, {kPesKindSequence, 24}, {kPesKindGop, 8},   {kPesKindIPicture, 4096},
               {kPesKindVideoHeader, 16}, {kPesKindPPicture, 2048}, {kPesKindVideoHeader, 16},
               {kPesKindBPicture, 1024},  {kPesKindVideoHeader, 16}, {kPesKindBPicture, 1024}};
  std::vector<ZelClipPiece> pieces;
  uint8_t seed = 0;
  for (const Part& p : parts) pieces.push_back({p.kind, Data(p.length, seed += 16), p.length, kSec});
  uint32_t fsid = 0;
  {
    ref<ZelClipCache> writer(new (pool) ZelClipCache(control.get(), "loopclip"));
    ASSERT_EQ(0, writer->setup(0, mediatest::kRec, 4, 0, 0));  // ends at its last record
    int32_t records = 0, anchored = 0;
    ASSERT_EQ(0, ZelPushClipPieces(writer.get(), pieces, mediatest::kRec, &records, &anchored));
    ASSERT_EQ(1, records);
    ASSERT_EQ(1, anchored);
    fsid = writer->getStreamId();
  }  // closes as a clip
  std::string expected;
  for (size_t i = 1; i < pieces.size(); i++)
    expected.append(reinterpret_cast<const char*>(pieces[i].data), pieces[i].length);

  ZelCoreArray clips(pool, kOwnerMom), none(pool, kOwnerMom);
  ref<MediaClip> clip = new (pool) MediaClip();
  clip->SetFromStream(fsid);
  clip->SetLoop(1);
  clips.Append(clip.get());
  ASSERT_EQ(0, mm->PlayClips(&clips, &none, 0, 7));
  ASSERT_EQ(1, mm->pOutputM[0]->readersM.Count());
  ZelXfrm* loop = static_cast<ZelXfrm*>(static_cast<ClipReader*>(mm->pOutputM[0]->readersM.Get(0).get())->pXfrmM.get());
  ZelXfrmSwitch* sw = mm->pOutputM[0]->pSwitchM.get();
  std::string first;
  for (int32_t reads = 0; reads < 50 && first.empty(); reads++) {
    ref<ZelXfrmBuf> b;
    ZelTime bound(5 * kSec);  // reached only when nothing is left to read
    sw->next(&b, &bound);
    ref<ZelXfrm> current;
    sw->GetCurrentInput(&current);
    if (b && current.get() == loop) mediatest::AppendSegments(static_cast<ZelXfrmBufPes*>(b.get()), &first);
    if (b) sw->releaseEmptyBuf(b.get());
  }
  ASSERT_FALSE(first.empty()) << "the loop gave nothing";
  EXPECT_EQ(expected.size(), first.size()) << "bytes of the first record handed on";
  EXPECT_TRUE(first == expected) << "the first record from its sequence header on";
}

}  // namespace
