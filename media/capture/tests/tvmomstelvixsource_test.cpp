// The satellite-receiver input's source against the simulated receiver in
// its own process: its devices, the receiver's delivery switched on and
// off, tuning into and out of a data tune, and the data-link reads.
#include "media/capture/tvmomstelvixsource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/capture/momstelvixcircularbuffer.h"
#include "media/clips/mediafactory.h"
#include "platform/satdevice.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;
using kelutest::CardPeer;

constexpr uintptr_t kPoolAddress = 0x52000000;
constexpr uint32_t kPoolBytes = 4 * 1024 * 1024;
constexpr uint32_t kVideoRing = 64 * 1024;

// Setup's parsers without the rest of the set-up.
class SetupOnly : public TvMomStelvixSource {
 public:
  using TvMomStelvixSource::TvMomStelvixSource;
  ZelStatus DoSetup(uint8_t*, int32_t, int32_t) override { return 0x1234; }
};

class StelvixSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("stelvixsrc", kPoolBytes, reinterpret_cast<void*>(kPoolAddress), &pool));
    main = ZelThread::CreateMainThread(pool, "stelvixsource_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
    source = new (pool) SetupOnly(control.get(), nullptr, "TvMomStelvixSource");
    testing::internal::CaptureStderr();
    EXPECT_EQ(0x1234, source->Setup(nullptr, 0, 1));
    stderrText = testing::internal::GetCapturedStderr();
    ring = static_cast<uint8_t*>(pool->AllocZero(kVideoRing, kOwnerMom));
    MomSourceCircularBuffer* video = source->pVideoM.get();
    video->pRingM = ring;
    video->nPhysicalM = 0x00A00000;
    video->nLengthM = kVideoRing;
  }
  void TearDown() override {
    source = nullptr;
    pool->Free(ring);
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  // A digital tuning record: frequency 1234500, video 0x1234, audio
  // 0x5678, values 0x0102 and 0x0304 at 12 and 14, bytes 16-19, audio form.
  static TvMomDigitalTuning Tuning(uint8_t flags, uint8_t audioForm = 0) {
    TvMomDigitalTuning t{};
    ZelPutBe32(t.aBytesM + 4, 1234500);
    ZelPutBe16(t.aBytesM + 8, 0x1234);
    ZelPutBe16(t.aBytesM + 10, 0x5678);
    ZelPutBe16(t.aBytesM + 12, 0x0102);
    ZelPutBe16(t.aBytesM + 14, 0x0304);
    t.aBytesM[16] = 1;
    t.aBytesM[17] = 2;
    t.aBytesM[18] = flags;
    t.aBytesM[19] = 4;
    t.aBytesM[20] = audioForm;
    return t;
  }
  // The tuner node's writes and exchanges, oldest first.
  static std::vector<CardPeer::HostRequest> TunerMessages(CardPeer& peer) {
    std::vector<CardPeer::HostRequest> r;
    for (const CardPeer::HostRequest& h : peer.Recorded())
      if (h.node == kSatNodeDtune && (h.request == kSatIoWrite || h.request == kSatIoTransact)) r.push_back(h);
    return r;
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<TvMomStelvixSource> source;
  uint8_t* ring = nullptr;
  std::string stderrText;
};

TEST_F(StelvixSourceTest, SetupMakesTheServiceParsersAndVideoRingLength) {
  TvMomStelvixSource* s = source.get();
  const MomSourceCircularBuffer* parsers[] = {s->pVideoM.get(), s->pAudioM.get(), s->pEventM.get(), s->pDataM.get()};
  for (int32_t kind = 0; kind < 4; kind++) {
    ASSERT_NE(nullptr, dynamic_cast<const MomStelvixCircularBuffer*>(parsers[kind]));
    EXPECT_EQ(kind, parsers[kind]->Kind());
  }
  EXPECT_EQ(s->pDataM.get(), s->pHighSpeedM.get());
  std::string four;
  for (int i = 0; i < 4; i++) four += "MomStelvixCircularBuffer\n";
  EXPECT_EQ(four, stderrText);
  EXPECT_EQ(874976u, s->VideoBufferLength(1000000));
  s->nTvStandardM = 1;  // the same for every standard
  EXPECT_EQ(874976u, s->VideoBufferLength(1000000));
  EXPECT_EQ(0u, s->VideoBufferLength(36));
}

TEST_F(StelvixSourceTest, OpenDevicesNeedsTheReceiversNodes) {
  // No receiver: everything closed again.
  EXPECT_EQ(TvMomStelvixSource::kDeviceFailure, source->OpenDevices());
  EXPECT_LT(source->tuneM.Descriptor(), 0);
  EXPECT_LT(source->ddlM.Descriptor(), 0);
  EXPECT_EQ(-1, source->nVideoFdM);
  EXPECT_EQ(-1, source->nEventFdM);

  CardPeer peer;
  peer.Answer(0x010D, CardMessage(0x010E, 32, 0));
  source->nInputM = 1;
  EXPECT_EQ(0, source->OpenDevices());  // the capture nodes' result is not used
  EXPECT_EQ(1, source->tuneM.TunerIndex());
  EXPECT_EQ(1, source->ddlM.TunerIndex());
  EXPECT_EQ(1u, peer.State(kSatNodeDtune).openNow);
  EXPECT_EQ(1u, peer.State(kSatNodeDdl).openNow);
  testing::internal::CaptureStdout();
  source->StopThread();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, peer.State(kSatNodeDtune).openNow);
  EXPECT_EQ(0u, peer.State(kSatNodeDdl).openNow);
}

// Mode 3 and mode 0 go to the receiver as 0x010D with one counter across
// sources; the receiver's 0x010E with the same counter answers them. Input
// 1's command words carry bit 12.
TEST_F(StelvixSourceTest, EnableAVProcessingIsAnsweredByTheReceiver) {
  CardPeer peer;
  peer.Answer(0x010D, CardMessage(0x010E, 32, 0));
  ASSERT_EQ(0, source->OpenDevices());
  ASSERT_EQ(0, source->EnableAVProcessing(3));
  ref<TvMomStelvixSource> other = new (pool) TvMomStelvixSource(control.get(), nullptr, "TvMomStelvixSource");
  other->nInputM = 1;
  ASSERT_EQ(0, other->tuneM.Open(1));
  ASSERT_EQ(0, other->EnableAVProcessing(0));
  other->tuneM.Close();
  std::vector<CardPeer::HostRequest> m = TunerMessages(peer);
  ASSERT_EQ(2u, m.size());
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(uint32_t{kSatIoTransact}, m[i].request);
    ASSERT_EQ(32u, m[i].message.size());
    EXPECT_EQ(32, ZelGetBe16(m[i].message.data()));
    EXPECT_EQ(0xC0, m[i].message[4]);
    EXPECT_EQ(i == 0 ? 3 : 0, m[i].message[12]);
  }
  EXPECT_EQ(0x010D, ZelGetBe16(m[0].message.data() + 2));
  EXPECT_EQ(0x110D, ZelGetBe16(m[1].message.data() + 2));
  EXPECT_EQ(m[0].Cookie() + 1, m[1].Cookie());
  // Stopping switches the delivery off.
  testing::internal::CaptureStdout();
  source->StopThread();
  testing::internal::GetCapturedStdout();
  m = TunerMessages(peer);
  ASSERT_EQ(3u, m.size());
  EXPECT_EQ(0, m[2].message[12]);
}

// Into a data tune and out of it again, as the receiver sees it.
TEST_F(StelvixSourceTest, DataTuneAndBack) {
  CardPeer peer;
  peer.Answer(0x010D, CardMessage(0x010E, 32, 0));
  ASSERT_EQ(0, source->OpenDevices());
  peer.ClearRecorded();
  TvMomStelvixSource* s = source.get();
  MomSourceCircularBuffer* data = s->pDataM.get();

  TvMomDigitalTuning r = Tuning(0x80 | 0x04, 1);
  testing::internal::CaptureStdout();
  s->DigitalTune(r, 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("mediaswitch0 DATA TUNE to f1234500, v4660, a22136,p1, c2, s132, c4")) << log;
  EXPECT_EQ(0x84, s->currentDigitalM.aBytesM[18]);  // stored with the bit
  EXPECT_EQ(0x04, r.aBytesM[18]);                   // the caller's record without
  EXPECT_EQ(0x1234, s->nDataStreamsM);
  EXPECT_EQ(1, s->nDataReadsM);
  EXPECT_EQ(1, s->nFailedDataReadsM);
  EXPECT_EQ(0, s->nDataBytesM);
  EXPECT_EQ(ring, data->pRingM);
  EXPECT_EQ(0x00A00000u, data->nPhysicalM);
  EXPECT_EQ(kVideoRing, data->nLengthM);
  EXPECT_EQ(0, data->nReadPosM);
  EXPECT_EQ(1, s->nAudioSelectorM);
  EXPECT_EQ(1, s->nLockStateM);
  EXPECT_EQ(0, s->nWaitSequenceM);
  EXPECT_EQ(0, s->nSequenceSeenM);
  EXPECT_EQ(1, s->pVideoM->fSkipToNextM);

  // Delivery on (lock state 0), the tune, delivery off, the data port.
  std::vector<CardPeer::HostRequest> m = TunerMessages(peer);
  ASSERT_EQ(4u, m.size());
  EXPECT_EQ(0x010D, m[0].Command());
  EXPECT_EQ(3, m[0].message[12]);
  EXPECT_EQ(0x0102, m[1].Command());
  EXPECT_EQ(0x010D, m[2].Command());
  EXPECT_EQ(0, m[2].message[12]);
  EXPECT_EQ(0x0813, m[3].Command());
  EXPECT_EQ((Bytes{2, 0, 0, 0x12, 0x34}), Bytes(m[3].message.begin() + 12, m[3].message.begin() + 17));

  // A record without the bit: the data ring is given back and the
  // delivery restarts; a picture stream waits for its sequence.
  peer.ClearRecorded();
  TvMomDigitalTuning back = Tuning(0x04);
  s->DigitalTune(back, 0);
  EXPECT_EQ(0, s->nDataStreamsM);
  EXPECT_EQ(nullptr, data->pRingM);
  EXPECT_EQ(0u, data->nLengthM);
  EXPECT_EQ(0, s->nAudioSelectorM);
  EXPECT_EQ(1, s->nWaitSequenceM);
  EXPECT_EQ(1, s->nSequenceSeenM);
  m = TunerMessages(peer);
  ASSERT_EQ(3u, m.size());
  EXPECT_EQ(0x0813, m[0].Command());
  EXPECT_EQ(0, m[0].message[12]);
  EXPECT_EQ(0x010D, m[1].Command());
  EXPECT_EQ(3, m[1].message[12]);
  EXPECT_EQ(0x0102, m[2].Command());

  // A retune only stops after the tune.
  peer.ClearRecorded();
  s->nWaitSequenceM = 7;
  s->DigitalTune(Tuning(0), 1);
  EXPECT_EQ(7, s->nWaitSequenceM);
  EXPECT_EQ(1u, TunerMessages(peer).size());
}

// The data link's blocks land in the data ring with a type-22 record each;
// a read that would pass the ring's end first gives a type-17 record and
// starts again at 0; the count stops at the maximum.
TEST_F(StelvixSourceTest, DataLinkReadsFillTheDataRing) {
  CardPeer peer;
  peer.Answer(0x010D, CardMessage(0x010E, 32, 0));
  ASSERT_EQ(0, source->OpenDevices());
  TvMomStelvixSource* s = source.get();
  testing::internal::CaptureStdout();
  s->DigitalTune(Tuning(0x80), 0);
  MomSourceCircularBuffer* data = s->pDataM.get();
  data->nLengthM = 3 * 4096;
  data->nReadPosM = 2 * 4096 - 100;
  Bytes a(1000, 0xA1), b(3000, 0xB2), c(500, 0xC3);
  ASSERT_TRUE(peer.PushBlock(a));
  ASSERT_TRUE(peer.PushBlock(b));
  ASSERT_TRUE(peer.PushBlock(c));
  uint8_t records[8 * 8];
  int32_t count = 0;
  s->ConvertHighSpeedData(records, &count, 8, 0);
  // 8092 + 1000 passes 8192: the type-17 record, then 0, 1000 and 4000.
  struct {
    uint32_t type, position;
  } expected[] = {{22, 8092}, {17, 9092}, {22, 0}, {22, 3000}};
  ASSERT_EQ(4, count);
  for (int32_t i = 0; i < count; i++) {
    MomEventRecord r;
    memcpy(r.aBytesM, records + i * 8, 8);
    EXPECT_EQ(expected[i].type, r.Type()) << i;
    EXPECT_EQ(uint32_t{TvMomStelvixSource::kDataStream}, r.Stream()) << i;
    EXPECT_EQ(expected[i].position, r.Position()) << i;
  }
  EXPECT_EQ(a, Bytes(ring + 8092, ring + 9092));
  EXPECT_EQ(b, Bytes(ring, ring + 3000));
  EXPECT_EQ(c, Bytes(ring + 3000, ring + 3500));
  EXPECT_EQ(3500, data->nReadPosM);
  EXPECT_EQ(2, s->nDataReadsM);
  EXPECT_EQ(4500, s->nDataBytesM);

  // At the maximum nothing more is read.
  ASSERT_TRUE(peer.PushBlock(a));
  count = 2;
  s->ConvertHighSpeedData(records, &count, 2, 0);
  EXPECT_EQ(2, count);
  EXPECT_EQ(3500, data->nReadPosM);

  // Every 200th pass reports; with no byte since the tune it resets the port.
  peer.ClearRecorded();
  s->nDataReadsM = 200;
  s->nDataBytesM = 0;
  count = 7;
  s->ConvertHighSpeedData(records, &count, 7, 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("200 Data Reads 0 Bytes Read")) << log;
  EXPECT_NE(std::string::npos, log.find("200 Data Reads 0 Bytes Read. RESET.")) << log;
  std::vector<CardPeer::HostRequest> m = TunerMessages(peer);
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(0x0813, m[0].Command());

  // A ring too short for one read is never written past its end.
  data->nLengthM = 100;
  data->nReadPosM = 0;
  count = 0;
  s->ConvertHighSpeedData(records, &count, 8, 0);
  EXPECT_EQ(0, count);
}

// The media factories make this source for board kind 4.
TEST_F(StelvixSourceTest, FactoryForBoardKindFour) {
  kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=4 digital=2 analog=0\n");
  ZelHwCap::ResetProbeForTesting();
  ref<EvtPipeElem> made;
  CreateMediaSwitchSource(&made, pool, control.get(), 0, "ignored");
  ASSERT_TRUE(made);
  EXPECT_NE(nullptr, dynamic_cast<TvMomStelvixSource*>(made.get()));
  EXPECT_STREQ("TvMomStelvixSource", made->Name());
  made = nullptr;
  ZelHwCap::ResetProbeForTesting();
}

}  // namespace
