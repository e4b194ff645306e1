// The capture source: board detection and nodes on a real fpgahost, and its
// buffer filling, anchors, lock table and tuning against a transform that
// records what it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fpgahost_fixture.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "media/tags/gxtag.h"
#include "media/tags/gxtags.h"
#include "platform/captureboard.h"
#include "platform/clock.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/boardpeer.h"
#include "testing/kelutest.h"

namespace {

constexpr uintptr_t kPoolAddress = 0x50000000;
constexpr uint32_t kPoolBytes = 8 * 1024 * 1024;

// Hands out buffers of a given capacity, or keeps answering `refuse`.
class RecordingXfrm : public ZelXfrm {
 public:
  explicit RecordingXfrm(EvtPipeControl* graph) : ZelXfrm(graph, "recorder") {}
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime*) override {
    allocs++;
    if (refuse) return refuse;
    ref<ZelXfrmBufPes> b = new (Pool()) ZelXfrmBufPes(kOwnerMom);
    if (b->TakeMemoryChunk(4096)) return errXfrmNoChunk;
    b->nTableOffsetM = 4;
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    b->Segment(0)->SetLength(capacity);
    *out = b.get();
    return 0;
  }
  ZelStatus push(ZelXfrmBuf* buffer) override {
    auto* b = static_cast<ZelXfrmBufPes*>(buffer);
    pushed.emplace_back();
    for (int32_t i = 0; i < b->cSegmentsM; i++) pushed.back().push_back(*b->Segment(i));
    nets.push_back(b->nNetSizeM);
    return 0;
  }
  ZelStatus releaseEmptyBuf(ZelXfrmBuf*) override { return 0; }
  ZelStatus refuse = 0;
  uint32_t capacity = 4000;
  int32_t allocs = 0;
  std::vector<std::vector<ZelPesSegment>> pushed;
  std::vector<uint32_t> nets;
};

class SourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("srctest", kPoolBytes, reinterpret_cast<void*>(kPoolAddress), &pool));
    main = ZelThread::CreateMainThread(pool, "source_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
    xfrm = new (pool) RecordingXfrm(control.get());
    source = new (pool) TvMomMediaSwitchSource(control.get(), xfrm.get(), "TvMomMediaSwitchSource");
    bytes = static_cast<uint8_t*>(pool->AllocZero(4096, kOwnerMom));
  }
  void TearDown() override {
    source = nullptr;
    xfrm = nullptr;
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  // What DoSetup makes, without nodes or a thread.
  void Bare(int32_t digital = 0) {
    TvMomMediaSwitchSource* s = source.get();
    s->pVideoM = new (pool) MomSourceCircularBuffer(0);
    s->pAudioM = new (pool) MomSourceCircularBuffer(1);
    s->pEventM = new (pool) MomSourceCircularBuffer(2);
    s->pDataM = new (pool) MomSourceCircularBuffer(3);
    s->pHighSpeedM = new (pool) MomSourceCircularBuffer(4);
    for (MomSourceCircularBuffer* p : {s->pVideoM.get(), s->pAudioM.get(), s->pDataM.get()}) p->nLengthM = 0x100000;
    s->pLoggerM = new (pool) ZelLogger();
    s->pSleepSemaM = new (pool) ZelSema(0);
    s->pPollSemaM = new (pool) ZelSema(0);
    s->pSwitchSemaM = new (pool) ZelSema(0);
    s->nDigitalM = digital;
    s->nVideoStreamM = 0;
    s->nAudioStreamM = 1;
    tails = static_cast<uint32_t*>(pool->AllocZero(64, kOwnerMom));
    s->pTailsM = tails;
  }
  static void Queue(MomSourceCircularBuffer* p, uint32_t kind, uint32_t length, int64_t time, uint8_t* data) {
    ZelPesSegment& s = p->aSegmentsM[p->cSegmentsM++];
    s.Set(p->nStreamIdM, kind, length);
    s.SetData(data);
    s.SetTime(time);
    p->nQueuedBytesM += static_cast<int32_t>(length) + 16;
  }
  void SetTails(int32_t word, uint32_t value) { ZelPutBe32(reinterpret_cast<uint8_t*>(tails + word), value); }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<RecordingXfrm> xfrm;
  ref<TvMomMediaSwitchSource> source;
  uint32_t* tails = nullptr;
  // Descriptor addresses must lie below 0x80000000: in the pool.
  uint8_t* bytes = nullptr;
};

constexpr int64_t kMs = 1000000;

// A cache that takes no more buffers, or a pool without chunks, drops the
// pass's capture with a bounded line and asks again next pass.
TEST_F(SourceTest, RefusedBuffersDropTheCaptureInsteadOfEndingTheBox) {
  Bare();
  for (ZelStatus refuse : {errXfrmEnd, errXfrmNoChunk}) {
    xfrm->refuse = refuse;
    xfrm->allocs = 0;
    testing::internal::CaptureStdout();
    for (int pass = 0; pass < 3; pass++) {
      Queue(source->pVideoM.get(), kPesKindIPicture, 100, 5 * kMs, bytes);
      source->ReWork();
      EXPECT_EQ(0, source->WorkDone(0));
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, source->nWorkCapacityM);
    EXPECT_EQ(0, source->pVideoM->cSegmentsM);
    EXPECT_EQ(refuse == errXfrmEnd ? 3 * 12 : 3, xfrm->allocs);
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("capture dropped", at)) != std::string::npos; at++) lines++;
    EXPECT_LE(lines, 1u) << log;
    source->nDropLogStampM = 0;
  }
  xfrm->refuse = 0;
  source->ReWork();
  ASSERT_TRUE(source->pWorkM);
  EXPECT_EQ(4000, source->nWorkCapacityM);
}

// The fitting rule: a descriptor that does not fit is split, the parser
// keeping the rest as kind 2; 31 bytes of room finish the buffer.
TEST_F(SourceTest, FittingRuleSplitsAndFinishes) {
  Bare();
  xfrm->capacity = 400;
  source->ReWork();
  MomSourceCircularBuffer* audio = source->pAudioM.get();
  Queue(audio, kPesKindAudioFrame, 300, 1 * kMs, bytes);
  Queue(audio, kPesKindAudioFrame, 300, 2 * kMs, bytes + 300);
  source->nDigitalM = 1;  // every audio descriptor is selected
  EXPECT_EQ(1, source->WorkDone(0));
  ASSERT_EQ(1u, xfrm->pushed.size());
  const std::vector<ZelPesSegment>& b = xfrm->pushed[0];
  ASSERT_EQ(2u, b.size());
  EXPECT_EQ(300u, b[0].Length());
  EXPECT_EQ(400u - 316 - 16, b[1].Length());
  ASSERT_EQ(1, audio->cSegmentsM);
  EXPECT_EQ(kPesKindContinuation, audio->aSegmentsM[0].Kind());
  EXPECT_EQ(300u - 68, audio->aSegmentsM[0].Length());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes + 300 + 68), reinterpret_cast<uintptr_t>(audio->aSegmentsM[0].Data()));

  // Room 31 after the data descriptors: finished before audio or video.
  xfrm->pushed.clear();
  MomSourceCircularBuffer* data = source->pDataM.get();
  Queue(data, kPesKindData, 400 - 31 - 16, 0, bytes);
  Queue(source->pVideoM.get(), kPesKindIPicture, 8, 3 * kMs, bytes);
  EXPECT_EQ(1, source->WorkDone(0));
  ASSERT_EQ(1u, xfrm->pushed.size());
  EXPECT_EQ(1u, xfrm->pushed[0].size());
  EXPECT_EQ(1, source->pVideoM->cSegmentsM);
}

// With video queued, the only audio descriptor waits for a second one.
TEST_F(SourceTest, SingleAudioDescriptorWaitsOnAnAnalogInput) {
  Bare();
  source->ReWork();
  Queue(source->pVideoM.get(), kPesKindIPicture, 100, 900 * kMs, bytes);
  Queue(source->pAudioM.get(), kPesKindAudioFrame, 100, 1 * kMs, bytes);
  source->WorkDone(0);
  EXPECT_EQ(1, source->pAudioM->cSegmentsM);
  Queue(source->pVideoM.get(), kPesKindIPicture, 100, 900 * kMs, bytes);
  Queue(source->pAudioM.get(), kPesKindAudioFrame, 100, 2 * kMs, bytes);
  source->WorkDone(0);
  EXPECT_EQ(1, source->pAudioM->cSegmentsM);
  EXPECT_EQ(2 * kMs, source->pAudioM->aSegmentsM[0].Time());
}

// Anchors move the running time by their steps, but a step backwards or of
// more than 5 s leaves it where it is.
TEST_F(SourceTest, AnchorStepsOfAtMostFiveSeconds) {
  Bare();
  struct Case {
    int64_t anchor;
    int64_t running;
  } cases[] = {{1000 * kMs, 0}, {1500 * kMs, 500 * kMs}, {7000 * kMs, 500 * kMs},
               {6000 * kMs, 500 * kMs}, {11000 * kMs, 5500 * kMs}};
  for (const Case& c : cases) {
    source->ReWork();
    Queue(source->pVideoM.get(), kPesKindSequence, 16, c.anchor, bytes);
    source->WorkDone(0);
    ASSERT_FALSE(xfrm->pushed.empty());
    EXPECT_EQ(c.running, xfrm->pushed.back()[0].Time()) << c.anchor / kMs;
    source->nWorkCapacityM = -1;
  }
}

// Sixty partial pushes finish a record even with room left.
TEST_F(SourceTest, SixtyPartialPushesFinishTheRecord) {
  Bare();
  xfrm->capacity = 100000;
  source->ReWork();
  for (int i = 0; i < 60; i++) {
    Queue(source->pVideoM.get(), kPesKindPPicture, 16, 0, bytes);
    EXPECT_EQ(0, source->WorkDone(0));
  }
  ASSERT_EQ(60u, xfrm->nets.size());
  EXPECT_EQ(32u, xfrm->nets[0]);
  EXPECT_EQ(100000u - 59 * 32, xfrm->nets[59]);
  EXPECT_EQ(100000, source->nWorkCapacityM);  // the next record's
  EXPECT_EQ(0, source->nWorkPushesM);
}

// A record's last buffer takes what the earlier ones left even when its
// own bytes fill the record to the end: the nets add up to the capacity.
TEST_F(SourceTest, LastBufferOfARecordTakesWhatIsLeft) {
  Bare();
  xfrm->capacity = 400;
  source->ReWork();
  Queue(source->pVideoM.get(), kPesKindPPicture, 84, 0, bytes);
  EXPECT_EQ(0, source->WorkDone(0));
  Queue(source->pVideoM.get(), kPesKindPPicture, 1000, 0, bytes);
  EXPECT_EQ(1, source->WorkDone(0));
  ASSERT_EQ(2u, xfrm->nets.size());
  EXPECT_EQ(100u, xfrm->nets[0]);
  EXPECT_EQ(300u, xfrm->nets[1]);
  EXPECT_EQ(0, source->nWorkUsedM);  // the next record's buffer
}

// The lock table: a loss is reported once, a regain drops its batch and
// re-tunes unless an event 60 opened the 1.5 s grace (the box clock).
TEST_F(SourceTest, LockLostRelockAndGrace) {
  Bare();
  source->nLockStateM = 1;
  source->nCurrentChannelM = 7;
  source->nTvStandardM = 0;
  testing::internal::CaptureStdout();
  int32_t n = 3;
  source->SuperviseLock(-1, &n);
  source->SuperviseLock(-1, &n);
  EXPECT_EQ(-1, source->nLockStateM);
  source->Classify(EvtEvent::Make(60));
  ASSERT_NE(0, source->relockDeadlineM.Value());
  source->nBadTunesM = 0;
  source->SuperviseLock(24, &n);
  EXPECT_EQ(0, n);
  EXPECT_EQ(1, source->nLockStateM);
  EXPECT_EQ(0, source->nBadTunesM);  // no tune within the grace
  source->SuperviseLock(-1, &n);
  // Past the deadline by the box clock: the relock re-tunes (and, with no
  // driver here, the tune fails).
  KeluClockSetOffset(KeluClockOffset() + 2 * ZelTime::kNsPerSec);
  ZelTime now;
  now.Now();
  ASSERT_GT(now.Value(), source->relockDeadlineM.Value());
  source->relockDeadlineM = ZelTime();
  n = 2;
  source->SuperviseLock(16, &n);
  EXPECT_EQ(1, source->nBadTunesM);
  std::string log = testing::internal::GetCapturedStdout();
  size_t lost = 0;
  for (size_t at = 0; (at = log.find("LOCK LOST ON CHANNEL 7", at)) != std::string::npos; at++) lost++;
  EXPECT_EQ(2u, lost) << log;
  EXPECT_NE(std::string::npos, log.find("TUNER RELOCK"));
}

// 36 empty polls count as a lost lock on an analog input.
TEST_F(SourceTest, EmptyPollsCountAsLostLock) {
  Bare();
  source->pEventM->nPhysicalM = 0x80000000u;
  source->pEventM->pRingM = bytes;
  SetTails(11, 1u << 30);
  SetTails(1, 0x80000000u + 80);
  uint8_t records[64];
  source->pEventM->nReadPosM = -1;
  EXPECT_EQ(0, source->ReadEvents(records, 8));
  EXPECT_EQ(10, source->pEventM->nReadPosM);
  int32_t last = 0;
  for (int i = 0; i < 36; i++) last = source->ReadEvents(records, 8);
  EXPECT_EQ(-1, last);
}

// CBR and VBR lines, the peak rate and the A/V delay by standard.
TEST_F(SourceTest, RateModesAndAvDelays) {
  Bare();
  struct Case {
    int32_t rate, max, standard;
    const char* line;
    int32_t delayMs;
  } cases[] = {{4000000, 6000000, 0, "using VBR, bitRate=4000000, maxBitRate=6000000", 200},
               {4000000, 6000000, 1, "using VBR, bitRate=4000000, maxBitRate=6000000", 300},
               {8000000, 30000000, 0, "using CBR, bitRate=8000000, maxBitrate=30000000", 150},
               {2000000, 2000000, 0, "using CBR, bitRate=2000000, maxBitrate=2000000", 300}};
  for (const Case& c : cases) {
    source->nTvStandardM = c.standard;
    TvMomAnalogTuning r{};
    ZelPutBe32(r.aBytesM, static_cast<uint32_t>(c.rate));
    ZelPutBe32(r.aBytesM + 4, static_cast<uint32_t>(c.max));
    r.aBytesM[9] = 5;
    testing::internal::CaptureStdout();
    source->tune(r, 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    EXPECT_EQ(c.delayMs * kMs, source->nAvDelayNsM);
  }
}

// A data tune leaves its line in the service log.
TEST_F(SourceTest, DataTuneWritesTheServiceLog) {
  Bare();
  TvMomAnalogTuning r{};
  ZelPutBe32(r.aBytesM, 4000000);
  r.aBytesM[17] = 4;
  source->tune(r, 0);
  EXPECT_EQ(4, source->nDataModeM);
  EXPECT_NE(std::string::npos, kelutest::ReadFile(KeluPath("/var/log/svclog")).find("DATATUNE=1"));
}

// --- on the real driver ---

TEST_F(SourceTest, BoardDetectionAndNodes) {
  fpgatest::FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  testing::internal::CaptureStdout();
  source->nInputM = 1;
  EXPECT_EQ(0xFFFF, source->OpenDevices());
  EXPECT_EQ(-1, source->nAudioFdM);
  source->nInputM = 0;
  ASSERT_EQ(0, source->OpenDevices());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Auto Board Type Detection:1")) << log;
  EXPECT_EQ(0, source->nDigitalM);
  EXPECT_EQ(0, source->nVideoStreamM);
  EXPECT_EQ(1, source->nAudioStreamM);
  EXPECT_EQ(14, source->nDataStreamM);
  for (int fd : {source->nAudioFdM, source->nVideoFdM, source->nVbiFdM, source->nVsyncFdM, source->nMemFdM,
                 source->nEventFdM})
    EXPECT_GE(fd, 0);
  // The nodes are the source's alone until it goes; then the vsync node is
  // free for the next one.
  EXPECT_LT(KeluDevOpen("/dev/mswitch0vsync", O_RDWR | O_EXCL), 0);
  source = nullptr;
  int fd = KeluDevOpen("/dev/mswitch0vsync", O_RDWR | O_EXCL);
  EXPECT_GE(fd, 0);
  KeluDevClose(fd);
}

// The source's log lines, captured from standard output; when the test
// stops early the capture, with the failure that stopped it, goes to
// standard error instead of being lost.
class CapturedLog {
 public:
  CapturedLog() { testing::internal::CaptureStdout(); }
  ~CapturedLog() {
    if (!taken_) fprintf(stderr, "%s", testing::internal::GetCapturedStdout().c_str());
  }
  std::string Take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// Counts what the source thread, another process, pushes: plain words of
// an object in the shared pool.
class CountingXfrm : public ZelXfrm {
 public:
  explicit CountingXfrm(EvtPipeControl* graph) : ZelXfrm(graph, "counter") {}
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime*) override {
    ref<ZelXfrmBufPes> b = new (Pool()) ZelXfrmBufPes(kOwnerMom);
    if (b->TakeMemoryChunk(4096)) return errXfrmNoChunk;
    b->nTableOffsetM = 4;
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    b->Segment(0)->SetLength(100000);
    *out = b.get();
    return 0;
  }
  ZelStatus push(ZelXfrmBuf* buffer) override {
    auto* b = static_cast<ZelXfrmBufPes*>(buffer);
    for (int32_t i = 0; i < b->cSegmentsM; i++) {
      uint32_t kind = b->Segment(i)->Kind();
      if (kind == kPesKindIPicture || kind == kPesKindPPicture || kind == kPesKindBPicture) pictures++;
    }
    return 0;
  }
  ZelStatus releaseEmptyBuf(ZelXfrmBuf*) override { return 0; }
  std::atomic<int32_t> pictures{0};
};

// The master element: counts the source's lock events (32) by their flag,
// and the first packets of tag payloads (75) with the kind they give.
class LockWatch : public EvtPipeElem {
 public:
  explicit LockWatch(EvtPipeControl* graph) : EvtPipeElem(graph, "lockwatch") {
    Subscribe(32);
    Subscribe(75);
  }
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == 32) (event.SubCode() ? gained : lost)++;
    if (event.Word(0) == 75) {
      tagKind = event.Byte(27);
      tags++;
    }
    return CONSUMED;
  }
  std::atomic<int32_t> gained{0}, lost{0}, tags{0}, tagKind{-1};
};

// The source on the board's player: the rings where "/dev/mem" says, the
// tuning request through the driver's tune until the first tune's scan
// reaches the carrier, pictures into the transform; the signal dropped by
// the board peer is one loss (event 32 {0}, "LOCK LOST ON CHANNEL 4"), its
// return a relock; caption bytes carrying a tag frame give event 75; the
// thread stops without ending the box.
TEST_F(SourceTest, CapturesTheBoardAndFollowsItsLock) {
  kelutest::BoardPeer::Options o;
  o.media = KELU_MEDIA_FIXTURES;
  o.carriers = "113000000";  // channel 4
  kelutest::BoardPeer board(o);
  ASSERT_TRUE(board.Running()) << board.Log();
  int mem = KeluDevOpen("/dev/mem", O_RDONLY);
  ASSERT_GE(mem, 0);
  auto* mapped = static_cast<uint8_t*>(KeluDevMmap(mem, kCaptureBoardMemBytes, kCaptureBoardMemPhysical));
  ASSERT_NE(nullptr, mapped);
  ref<CountingXfrm> counter = new (pool) CountingXfrm(control.get());
  ref<LockWatch> watch = new (pool) LockWatch(control.get());
  control->SetMaster(watch.get());
  source = new (pool) TvMomMediaSwitchSource(control.get(), counter.get(), "TvMomMediaSwitchSource");

  CapturedLog captured;
  ASSERT_EQ(0, source->Setup(mapped, 0, 0));
  ASSERT_EQ(kCaptureBoardMemPhysical, source->nContigPhysicalM);
  ASSERT_EQ(kCaptureBoardMemPhysical, source->pEventM->nPhysicalM);
  EvtEvent tune = EvtEvent::Make(21);
  const uint8_t record[TvMomAnalogTuning::kBytes] = {0, 0x5B, 0x8D, 0x80, 0, 0x7A, 0x12, 0, 0, 4};
  for (int32_t i = 0; i < TvMomAnalogTuning::kBytes; i++) tune.SetByte(4 + i, record[i]);
  source->postEvent(tune);
  // The board plays only when asked: three frames each look.
  auto playing = [&](const std::function<bool()>& done) {
    return kelutest::Eventually([&] { return board.Play(3) && done(); }, 120000);
  };
  ASSERT_TRUE(playing([&] { return source->HasLock() && counter->pictures > 30; }));
  int32_t lost = watch->lost, gained = watch->gained;

  ASSERT_TRUE(board.SetLock(0, false));
  // The source's state moves first; its event reaches the master after.
  ASSERT_TRUE(playing([&] { return source->nLockStateM == -1 && watch->lost > lost; }));
  EXPECT_EQ(lost + 1, watch->lost);
  int32_t pictures = counter->pictures;
  ASSERT_TRUE(board.SetLock(0, true));
  ASSERT_TRUE(playing([&] { return source->HasLock() && counter->pictures > pictures + 30 && watch->gained > gained; }));

  // An anchor tag's frame in the caption pairs of field 0, a pair a frame:
  // its payload reaches the master as event 75.
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(78, 2);
  ref<GXTag> codec = new (pool) GXTag();
  ASSERT_EQ(0, codec->Encode(anchor.get()));
  const uint8_t* chars = codec->Characters()->Storage();
  std::vector<uint8_t> frame(chars, chars + codec->Characters()->BytesUsed());
  if (frame.size() % 2) frame.push_back(0x80);
  ASSERT_TRUE(board.Captions(0, 0, frame));

  ASSERT_TRUE(playing([&] { return watch->tags > 0; }));
  // The kind a receiver's own codec reads from the frame.
  ref<GXTag> reader = new (pool) GXTag();
  for (uint8_t c : frame)
    if (reader->Feed(c) == kGXFeedTag) break;
  EXPECT_EQ(reader->Kind(), watch->tagKind);
  source->StopThread();
  std::string log = captured.Take();
  if (HasFailure()) fprintf(stderr, "%s", log.c_str());  // the failures printed meanwhile
  for (const char* line : {"Auto Board Type Detection:1", "using VBR, bitRate=6000000, maxBitRate=8000000",
                           "LOCK LOST ON CHANNEL 4", "TUNER RELOCK"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  EXPECT_EQ("", kelutest::ReadFile(KeluPath("/var/log/reboots")));
  control->SetMaster(nullptr);
  source = nullptr;
  munmap(mapped, kCaptureBoardMemBytes);
  KeluDevClose(mem);
}

TEST_F(SourceTest, RingPlacementByStandard) {
  struct Case {
    int32_t standard;
    uint32_t area;
  } cases[] = {{0, 0x100010}, {1, 0x100010}};
  for (const Case& c : cases) {
    source->nTvStandardM = c.standard;
    uint32_t size = c.area - 16;
    uint32_t v = source->VideoBufferLength(size);
    EXPECT_EQ(c.standard ? (23u * size / 32u) & ~31u : (13u * size / 16u) & ~31u, v);
    EXPECT_EQ(0u, v % 32);
  }
}

}  // namespace
