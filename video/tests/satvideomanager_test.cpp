// The satellite receiver's video manager without a card object: which card
// messages it takes, the channel number's clamp, the tune sequence match,
// the audio retune, and the tune-away without an input.
#include "video/satvideomanager.h"

#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbwatchtable.h"
#include "db/schema/dbchannel.h"
#include "runtime/hwcap.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"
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
    BeforeInputs();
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
  virtual void BeforeInputs() {}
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

// Re-applying the audio settings chooses the shown channel's audio afresh
// (this channel has no guide definition: no stream) and grabs the tuner
// only when the choice changed; what output 0 plays is that choice.
TEST_F(Satellite, ReapplyingAudioRetunesOnlyAShownLiveInputWhoseChoiceChanged) {
  ref<DbChannelListItem> item = Channel(9, 0x709);
  {
    TvVideoLocker hold(guts);
    In(0)->StartCaching(nullptr, Apg(item.get(), 0x31, 0).get(), 4);
  }
  const int before = tuner.grabs;
  // Not shown on an output yet: nothing, and no stream plays.
  sat->ReapplyAudioSettings();
  EXPECT_EQ(tuner.grabs, before);
  EXPECT_EQ(sat->GetCurrentAudio(), -1);
  {
    TvVideoLocker hold(guts);
    Out()->PlayLive(nullptr, In(0), 4);
  }
  EXPECT_EQ(StelvixPlayingAudioStream(), 0x31);
  // Without the media layer nothing is applied.
  guts->SetLinks(nullptr, &tuner);
  StelvixReapplyAudioSettings();
  EXPECT_EQ(tuner.grabs, before);
  guts->SetLinks(&media, &tuner);
  StelvixReapplyAudioSettings();
  EXPECT_EQ(tuner.grabs, before + 1);
  EXPECT_EQ(sat->GetCurrentAudio(), -1);
  {
    TvVideoLocker hold(guts);
    ref<DbChannelListItem> channel = In(0)->GetTuningData()->GetChannel();
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->GetNumber(), 9u);
  }
  // The same choice again: no second grab.
  StelvixReapplyAudioSettings();
  EXPECT_EQ(tuner.grabs, before + 1);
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

// A channel whose satellite-guide object is `guide`.
ref<DbChannelListItem> GuideChannel(Satellite* t, uint32_t number, uint32_t guide) {
  uint32_t words[kDbEntryWords] = {};
  words[kDbEntryFlags] = kDbEntryInGuide;
  words[kDbEntryNumber] = number;
  words[kDbEntryChannelFile] = 0x800 + number;
  words[kDbEntryStation] = t->stationM.idFile;
  words[kDbEntrySecond] = guide;
  return new (t->pool) DbChannelListItem(0, 0, words, nullptr);
}

// The input watches its channel's guide object and the guide's boot object
// from the end of a tune; a change of either grabs the tuner again for the
// same channel, once, and watches again.
TEST_F(Satellite, AChangedGuideObjectRetunesTheInputOnce) {
  constexpr uint32_t kGuide = 0x5511;
  ref<TuningData> tuned = Tuning(GuideChannel(this, 12, kGuide).get());
  {
    TvVideoLocker hold(guts);
    In(0)->SetTuningData(tuned.get());
    In(0)->OnTuneEnd();
  }
  log->Drain(50);
  struct Case {
    const char* name;
    std::vector<uint32_t> changed;
    int grabs;
    const char* line;
  } cases[] = {
      {"nothing changed", {}, 0, nullptr},
      {"the channel's object", {kGuide}, 1, "APG Channel object changed out from under us!  Attempting re-tune on 0..."},
      {"the boot object", {kStelvixBootFsid}, 1, "APG Boot object changed out from under us!  Attempting re-tune on 0..."},
      {"both name the channel", {kStelvixBootFsid, kGuide}, 1, "APG Channel object changed"},
      {"another object", {kGuide + 1}, 0, nullptr},
  };
  for (const Case& c : cases) {
    lines.clear();
    log->Drain(20);
    int before = tuner.grabs;
    for (uint32_t fsid : c.changed) ASSERT_EQ(DbWatchTable()->Mark(fsid), 0) << c.name;
    {
      TvVideoLocker hold(guts);
      EXPECT_EQ(In(0)->Heartbeat(), 1) << c.name;
      // Watching again: a second beat without a change does nothing.
      In(0)->Heartbeat();
    }
    EXPECT_EQ(tuner.grabs - before, c.grabs) << c.name;
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.name;
    }
    TvVideoLocker hold(guts);
    ref<DbChannelListItem> channel = In(0)->GetTuningData() ? In(0)->GetTuningData()->GetChannel() : nullptr;
    ASSERT_TRUE(channel) << c.name;
    EXPECT_EQ(channel->GetNumber(), 12u) << c.name;
  }
  // Without tuning data a change is not acted on.
  {
    TvVideoLocker hold(guts);
    In(1)->OnTuneEnd();
  }
  ASSERT_EQ(DbWatchTable()->Mark(kStelvixBootFsid), 0);
  int before = tuner.grabs;
  TvVideoLocker hold(guts);
  In(1)->Heartbeat();
  EXPECT_EQ(tuner.grabs, before);
}

// What the card says of an input's video and audio, and the audio/video
// processing the input check asks of it, on the process's real card object
// (no card device: what the card would be sent is its stored setting).
struct SatelliteCard : Satellite {
  SatelliteCard() { listen = false; }  // nothing here reads the log
  ref<Cam> cam;
  void BeforeInputs() override {
    CamGlobals::Create(pool);
    cam = new (pool) Cam(control.get());
    SetCamGlobalsCam(cam.get());
  }
  void TearDown() override {
    SetCamGlobalsCam(nullptr);
    if (cam) cam->Stop();
    cam = nullptr;
    CamGlobals::Destroy();
    Satellite::TearDown();
  }
  // The card's control word for the input: bit 7 of flags sets the video
  // value, bit 6 the audio value, both to bit 0 of the status.
  void ControlWord(int32_t input, uint8_t flags, uint8_t status) {
    kelutest::Bytes m = kelutest::CardMessage(kCamSetControlWord | (input ? 0x1000 : 0), 32, 0x300 + input,
                                              {flags, status});
    m.resize(kCamReceiveBufferBytes, 0);
    cam->HandleIncomingMessage(m.data());
  }
};

struct CheckCall {
  int calls = 0;
  int32_t recording = -1;
  bool current = false;
  int32_t status = 0;
  int32_t mode = 1;
};
CheckCall gCheck;

int32_t InputCheck(ZelMempool*, DbShowing* current, DbShowing*, int32_t recording, int32_t* mode) {
  gCheck.calls++;
  gCheck.recording = recording;
  gCheck.current = current != nullptr;
  EXPECT_EQ(*mode, 1);
  *mode = gCheck.mode;
  return gCheck.status;
}

TEST_F(SatelliteCard, VideoAndAudioAreTheCardsPerInput) {
  struct Case {
    const char* name;
    int32_t input;
    uint8_t flags, status;
    int32_t signal;
    int32_t video, audio;
  } cases[] = {
      {"the card reported nothing yet", 0, 0x00, 0x00, 1, 0, 0},
      {"video on: the signal decides", 0, 0x80, 0x01, 1, 1, 0},
      {"video on, no signal", 0, 0x00, 0x00, 0, 0, 0},
      {"audio on", 0, 0x40, 0x01, 1, 1, 1},
      {"video off again", 0, 0x80, 0x00, 1, 0, 1},
      {"the other input keeps its own", 1, 0xC0, 0x01, 1, 1, 1},
  };
  for (const Case& c : cases) {
    ControlWord(c.input, c.flags, c.status);
    media.signal = c.signal;
    TvVideoLocker hold(guts);
    // Busy, so the signal is the pipeline's, not a question to the card.
    In(c.input)->StartCaching(nullptr, Tuning(Channel(5, 0x505)).get(), 4);
    EXPECT_EQ(In(c.input)->FHasVideo(), c.video) << c.name;
    EXPECT_EQ(In(c.input)->FHasAudio(), c.audio) << c.name;
  }
  TvVideoLocker hold(guts);
  EXPECT_EQ(In(0)->FHasVideo(), 0);  // input 1's word left input 0 alone
}

TEST_F(SatelliteCard, TheInputCheckSetsTheCardsProcessingOnlyOnSuccess) {
  guts->SetParentalControlsCallbacks(nullptr, &InputCheck);
  struct Case {
    const char* name;
    int32_t status;
    int32_t mode;
    bool enabled;
  } cases[] = {
      {"processing off", 0, 0, false},
      {"a failed check changes nothing", 0x30001, 1, false},
      {"processing on", 0, 1, true},
      {"a failed check keeps it on", 0x30001, 0, true},
  };
  for (const Case& c : cases) {
    gCheck = CheckCall{};
    gCheck.status = c.status;
    gCheck.mode = c.mode;
    TvVideoLocker hold(guts);
    EXPECT_EQ(In(0)->Heartbeat(), 1) << c.name;
    EXPECT_EQ(gCheck.calls, 1) << c.name;
    EXPECT_EQ(gCheck.recording, 0) << c.name;
    EXPECT_EQ(cam->GetInputAvEnabled(0), c.enabled) << c.name;
  }
  EXPECT_TRUE(cam->GetInputAvEnabled(1));
  // A disabled input asks nothing.
  gCheck = CheckCall{};
  {
    TvVideoLocker hold(guts);
    In(1)->DisableTuner();
    EXPECT_EQ(In(1)->Heartbeat(), 0);
  }
  EXPECT_EQ(gCheck.calls, 0);
  guts->SetParentalControlsCallbacks(nullptr, nullptr);
}

// An idle input asks the card for its signal every 30th beat: the question
// is a pool object like every card message, so the beats past the first
// question run on.
TEST_F(SatelliteCard, AnIdleInputAsksTheCardForItsSignal) {
  media.signal = 0;
  TvVideoLocker hold(guts);
  ASSERT_EQ(In(0)->GetState(), kInputIdle);
  for (int32_t beat = 0; beat < 61; beat++) ASSERT_EQ(In(0)->Heartbeat(), 1) << beat;
  EXPECT_GE(In(0)->GetHeartbeatCount(), 60);
  // No card device answers: the pipeline's state stands.
  EXPECT_EQ(In(0)->GetSignalState(), 0);
}

// A modal dialog switches the card's messages and menus off for the input
// serving the proxy (input 0 when none serves it); its end switches them
// back on only for an input that is shown, as showing it would.
TEST_F(SatelliteCard, AModalDialogHoldsTheServingInputsPermissionsOff) {
  cam->SetCardPresent(true);  // the input is ready only while messages are allowed
  auto allowed = [&](int32_t input) {
    EXPECT_EQ(cam->IsInputReady(input), cam->GetInputMenuAllowed(input)) << input;
    return cam->IsInputReady(input) ? 1 : 0;
  };
  auto allow = [&](int32_t input, int32_t flag) {
    TvVideoLocker hold(guts);
    sat->SetCardInputAllowed(input, flag);
  };
  auto show = [&](int32_t input) {
    TvVideoLocker hold(guts);
    Out()->SetInputShown(input < 0 ? nullptr : In(input));
  };
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target.get());
  allow(0, 1);
  allow(1, 1);

  // No input serves the proxy: input 0, which is not shown.
  watch->BeginModal();
  EXPECT_EQ(allowed(0), 0);
  EXPECT_EQ(allowed(1), 1);
  watch->EndModal();
  EXPECT_EQ(allowed(0), 0) << "off screen it stays off";
  show(0);
  watch->BeginModal();
  watch->EndModal();
  EXPECT_EQ(allowed(0), 1);

  // Input 1 serves it (and its output now shows it).
  {
    TvVideoLocker hold(guts);
    In(1)->StartCaching(watch.get(), Tuning(Channel(5, 0x505)).get(), 4);
  }
  allow(0, 1);
  allow(1, 1);
  watch->BeginModal();
  EXPECT_EQ(allowed(1), 0);
  EXPECT_EQ(allowed(0), 1);
  watch->EndModal();
  EXPECT_EQ(allowed(1), 1);
  show(0);
  watch->BeginModal();
  watch->EndModal();
  EXPECT_EQ(allowed(1), 0) << "off screen it stays off";
  EXPECT_EQ(allowed(0), 1);
  show(-1);
  watch->Close();
}

// Without a card object the check is not asked and audio is always there.
TEST_F(Satellite, WithoutACardTheInputCheckIsNotAsked) {
  guts->SetParentalControlsCallbacks(nullptr, &InputCheck);
  gCheck = CheckCall{};
  TvVideoLocker hold(guts);
  EXPECT_EQ(In(0)->Heartbeat(), 1);
  EXPECT_EQ(gCheck.calls, 0);
  EXPECT_EQ(In(0)->FHasAudio(), 1);
  media.signal = 1;
  EXPECT_EQ(In(0)->FHasVideo(), 1);
  media.signal = 0;
  EXPECT_EQ(In(0)->FHasVideo(), 0);
}

}  // namespace
