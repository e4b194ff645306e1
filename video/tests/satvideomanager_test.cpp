// The satellite receiver's video manager without a card object: which card
// messages it takes, the channel number's clamp, the tune sequence match,
// the audio retune, and the tune-away without an input.
#include "video/satvideomanager.h"

#include <gtest/gtest.h>

#include <string>

#include "db/schema/dbchannel.h"
#include "runtime/hwcap.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "testing/kelutest.h"
#include "video/tests/videofixture.h"

namespace {

using videotest::VideoTest;

struct Satellite : VideoTest {
  TvVideoStelvixGuts* sat = nullptr;

  void SetUp() override {
    VideoTest::SetUp();
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=2 analog=0\n");
    ZelHwCap::ResetProbeForTesting();
    ref<TvVideoStelvixGuts> made(new (pool) TvVideoStelvixGuts(pool, control, 0));
    sat = made.get();
    guts = made.get();
    guts->SetLinks(&media, &tuner);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts);
    TvVideoLocker hold(guts);
    sat->CreateStelvixInputs();
    for (int32_t id = 0; id < guts->GetInputCount(); id++)
      if (In(id)->GetState() == kInputDisabled) In(id)->EnableTuner();
  }
  void TearDown() override {
    VideoTest::TearDown();
    ZelHwCap::ResetProbeForTesting();
  }
  // A card message for input 0 or 1 with payload bytes from 12.
  ref<CamMsg> Message(uint16_t command, int32_t input, std::initializer_list<uint8_t> payload = {},
                      uint32_t cookie = 0) {
    ref<CamMsg> m(new (pool) CamMsg(command, 32));
    m->SetFlag(input);
    m->SetCookie(cookie);
    uint32_t at = 12;
    for (uint8_t b : payload) m->GetBuffer()[at++] = b;
    return m;
  }
  static ref<ApgTuningData> Apg(DbChannelListItem* item, uint16_t audio, int32_t dolby) {
    return new (pool) ApgTuningData(item, audio, dolby);
  }
};

TEST_F(Satellite, OneInputPerDigitalTuner) {
  ASSERT_EQ(guts->GetInputCount(), 2);
  EXPECT_NE(dynamic_cast<StelvixInputState*>(In(1)), nullptr);
}

TEST_F(Satellite, TuneToChannelClampsTheNumberAndIsAlwaysHandled) {
  log->Drain(50);
  lines.clear();
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamTuneToChannel, 0, {0x80, 0x05}).get()), 1);
  EXPECT_TRUE(Logged("CamMsg TuneToChannel 32767 failed: "));
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamTuneToChannel, 1, {0x00, 0x07}).get()), 1);
  EXPECT_TRUE(Logged("CamMsg TuneToChannel 7 failed: "));
  EXPECT_EQ(tuner.grabs, 0);
  EXPECT_EQ(sat->HandleCamMessage(nullptr), 0);
  EXPECT_EQ(sat->HandleCamMessage(Message(0x0555, 0).get()), 0);
}

TEST_F(Satellite, OffersAndMessagesOffScreenAreTakenHere) {
  {
    TvVideoLocker hold(guts);
    Out()->SetInputShown(In(0));
  }
  // Without a card object: the offer off screen is still answered 1.
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamHandlePurchaseOffer, 0).get()), 0);
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamHandlePurchaseOffer, 1).get()), 1);
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamDisplayMessage, 1).get()), 0);
  TvVideoLocker hold(guts);
  EXPECT_EQ(sat->GetInputShownOnOutput(0), In(0));
  EXPECT_EQ(sat->GetInputShownOnOutput(1), nullptr);
  EXPECT_EQ(sat->GetInputShownOnOutput(5), nullptr);
}

TEST_F(Satellite, ChannelChangeResponseCompletesOnlyItsCookie) {
  ref<TuningData> seven = Tuning(Channel(7, 0x707).get());
  {
    TvVideoLocker hold(guts);
    In(1)->SetTuningData(seven.get());
    In(1)->SetTuneSequence(0x44);
    ZelTime recent(5000 * ZelTime::kNsPerSec);
    In(1)->NoteUserActivity(&recent);  // the current channel follows the latest used input
    guts->SetCurrentTuningData(nullptr);
  }
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamChannelChangeResponse, 1, {}, 0x45).get()), 1);
  {
    TvVideoLocker hold(guts);
    EXPECT_EQ(guts->GetCurrentTuningData().get(), nullptr);
  }
  EXPECT_EQ(sat->HandleCamMessage(Message(kCamChannelChangeResponse, 1, {}, 0x44).get()), 1);
  TvVideoLocker hold(guts);
  ref<TuningData> current = guts->GetCurrentTuningData();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->FSameChannel(seven.get()), 1);
}

TEST_F(Satellite, RetuneGrabsOnlyForOtherAudioOrWhenForced) {
  ref<DbChannelListItem> item = Channel(9, 0x709);
  TvVideoLocker hold(guts);
  In(0)->SetTuningData(Apg(item.get(), 0x31, 0).get());
  In(0)->Retune(Apg(item.get(), 0x31, 0).get(), 0);
  EXPECT_EQ(tuner.grabs, 0);
  In(0)->Retune(Apg(item.get(), 0x31, 0).get(), 1);
  EXPECT_EQ(tuner.grabs, 1);
  In(0)->Retune(Apg(item.get(), 0x32, 1).get(), 0);
  EXPECT_EQ(tuner.grabs, 2);
  auto* now = dynamic_cast<ApgTuningData*>(In(0)->GetTuningData());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetAudioStreamId(), 0x32);
  EXPECT_EQ(now->GetDolbyDigital(), 1);
  // No channel of its own, or a disabled input: nothing.
  In(1)->Retune(Apg(item.get(), 0x33, 0).get(), 1);
  EXPECT_EQ(tuner.grabs, 2);
}

TEST_F(Satellite, TuneawayWithoutAnInputAnswersZero) {
  ref<TvVideoTuneawayProxy> away = CreateTuneawayProxy(kSessionPipTuneaway, 1, target);
  ref<CamMsg> request = Message(0x0405, 0), response = Message(0x0406, 0);
  {
    TvVideoLocker hold(guts);
    EXPECT_EQ(sat->PerformPipTuneaway(away.get(), request.get(), response.get()), 0);
  }
  away->Close();
}

}  // namespace
