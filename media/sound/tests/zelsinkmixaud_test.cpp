// The mixing sink on a mixer in the pool: start-up, loading into the
// slots, what the mixer thread writes for each format, the play states,
// cutting off and stopping, unloading a sound that plays, shutdown.
#include "media/sound/zelsinkmixaud.h"

#include <cmath>
#include <string>
#include <vector>

#include "media/sound/imaadpcm.h"
#include "media/sound/tests/soundfixture.h"
#include "runtime/tests/logcapture.h"

namespace {

using soundtest::SoundTest;

// The samples of a tone buffer as makeSineWave writes it.
std::vector<int16_t> Tone(int32_t samples) {
  std::vector<uint8_t> be(static_cast<size_t>(2 * samples));
  ZelSinkMixAud::makeSineWave(be.data(), 2 * samples);
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int32_t i = 0; i < samples; i++) out[i] = static_cast<int16_t>(be[2 * i] << 8 | be[2 * i + 1]);
  return out;
}

std::vector<int16_t> Scaled(const std::vector<int16_t>& in, int32_t volume) {
  std::vector<int16_t> out;
  for (int16_t s : in) out.push_back(static_cast<int16_t>(volume * s / 100));
  return out;
}

std::vector<int16_t> Adpcm(const std::vector<int16_t>& in) {
  ImaAdpcmState s{0, 0};
  std::vector<uint8_t> codes(static_cast<size_t>(ImaAdpcmBytes(static_cast<int32_t>(in.size()))));
  ImaAdpcmEncode(&s, in.data(), static_cast<int32_t>(in.size()), codes.data());
  ImaAdpcmState d{0, 0};
  std::vector<uint8_t> be(2 * in.size());
  ImaAdpcmDecode(&d, codes.data(), static_cast<int32_t>(in.size()), be.data());
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < in.size(); i++) out[i] = static_cast<int16_t>(be[2 * i] << 8 | be[2 * i + 1]);
  return out;
}

TEST_F(SoundTest, SineTableAndToneAreAsGiven) {
  const int16_t head[] = {0, 6392, 12539, 18204, 23169, 27244, 30272, 32137, 32767, 32137};
  for (int k = 0; k < 10; k++) EXPECT_EQ(head[k], ZelSinkMixAud::kSineTable[k]) << k;
  for (int k = 0; k < 32; k++)
    EXPECT_EQ(static_cast<int16_t>(32767 * std::sin(2 * M_PI * k / 32)), ZelSinkMixAud::kSineTable[k]) << k;
  // Two table steps a sample pair, each value twice: period 32 samples.
  std::vector<int16_t> t = Tone(64);
  EXPECT_EQ((std::vector<int16_t>{0, 0, 12539, 12539, 23169, 23169}), std::vector<int16_t>(t.begin(), t.begin() + 6));
  for (int i = 0; i < 32; i++) EXPECT_EQ(t[i], t[i + 32]);
}

TEST_F(SoundTest, StartOpensDescriptorZeroOnceAndFailsWithoutDevice) {
  logtest::LogCollector log;
  mixer->openAnswer = 0;  // a descriptor like any other
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  EXPECT_EQ(0, sink->Device());
  EXPECT_TRUE(sink->ThreadRuns());
  EXPECT_EQ(0x4000, sink->MaxFillable());
  EXPECT_EQ(ZelSinkMixAud::kFailure, sink->Start(kSlots, kLimit));
  EXPECT_TRUE(log.Saw("opened device: /dev/mixaud2"));
  EXPECT_TRUE(log.Saw("maxFillable=16384"));
  EXPECT_EQ(kSlots, sink->SlotCount());
  for (int i = 0; i < kSlots; i++) EXPECT_EQ(MixSlot::kFree, sink->Slot(i)->nKeyM);

  ref<ZelSinkMixAud> other(new (pool) ZelSinkMixAud(pool, nullptr));
  other->SetDevice(mixer);
  mixer->openAnswer = -1;
  EXPECT_EQ(ZelSinkMixAud::kFailure, other->Start(kSlots, kLimit));
  EXPECT_FALSE(other->ThreadRuns());
  EXPECT_TRUE(log.Saw("open failed for device /dev/mixaud2"));
}

TEST_F(SoundTest, LoadingFillsSlotsAndAnswersEachFailure) {
  // The limit holds for the tone's nominal size too.
  ASSERT_EQ(0, sink->Start(3, ZelSinkMixAud::kToneBytes));
  logtest::LogCollector log;
  const uint32_t atLimit = PutSound(Ramp(4096));
  const uint32_t overLimit = PutCommitted(std::vector<uint8_t>(ZelSinkMixAud::kToneBytes + 1, 1));
  const uint32_t empty = PutCommitted({});
  struct Case {
    int32_t fsid, volume, format;
    ZelStatus answer;
    int32_t length;  // of the slot it fills, -1 none
  } cases[] = {
      {static_cast<int32_t>(atLimit), 50, 0, 0, 8192},
      {static_cast<int32_t>(atLimit), 80, 1, 0, -1},  // loaded already: the first stays
      {static_cast<int32_t>(overLimit), 100, 0, ZelSinkMixAud::kFailure, -1},
      {0x7ffff0, 100, 0, ZelSinkMixAud::kUnreadable, -1},
      {0, 100, 2, 0, 8192},                               // the tone
      {static_cast<int32_t>(empty), 100, 1, 0, 2048},     // an empty file is the tone too
      {77, 100, 0, ZelSinkMixAud::kNoFreeSlot, -1},       // three slots, all taken
  };
  int32_t filled = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer, sink->LoadSound(c.fsid, c.volume, c.format)) << c.fsid;
    if (c.length < 0) continue;
    const MixSlot* s = sink->Slot(filled++);
    EXPECT_EQ(c.fsid, s->nKeyM);
    EXPECT_EQ(c.length, s->nLengthM) << c.fsid;
    EXPECT_EQ(c.format, s->nFormatM);
    EXPECT_EQ(c.volume, s->nVolumeM);
  }
  EXPECT_EQ(50, sink->Slot(0)->nVolumeM);
  EXPECT_TRUE(sink->HasSound(0));
  EXPECT_FALSE(sink->HasSound(static_cast<int32_t>(overLimit)));
  EXPECT_FALSE(sink->HasSound(MixSlot::kFree)) << "a free slot is no sound";
  EXPECT_TRUE(log.Saw("Loading sound file from fsid " + std::to_string(atLimit)));
  EXPECT_TRUE(log.Saw("sound file size=16384, buf size=8192, nframes=4096"));
  EXPECT_TRUE(log.Saw("could not find free buffer for sound"));

  EXPECT_EQ(0, sink->UnloadSound(static_cast<int32_t>(atLimit)));
  EXPECT_EQ(ZelSinkMixAud::kFailure, sink->UnloadSound(static_cast<int32_t>(atLimit)));
  EXPECT_EQ(MixSlot::kFree, sink->Slot(0)->nKeyM);
  EXPECT_EQ(nullptr, sink->Slot(0)->pDataM);
  EXPECT_EQ(ZelSinkMixAud::kUnreadable, sink->LoadSound(77, 100, 0)) << "a free slot again";
  // Above 100 percent a sample saturates instead of wrapping round.
  const int32_t loud = static_cast<int32_t>(PutSound({30000, -30000, 100}));
  ASSERT_EQ(0, sink->LoadSound(loud, 200, ZelSinkMixAud::kPlain));
  const uint8_t* d = sink->Slot(0)->pDataM;
  EXPECT_EQ((std::vector<uint8_t>{0x7f, 0xff, 0x80, 0x00, 0x00, 0xc8}), std::vector<uint8_t>(d, d + 6));
}

TEST_F(SoundTest, EachFormatWritesItsSamplesAndAPlayOnceDrainsToIdle) {
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  const std::vector<int16_t> left = Ramp(3001);  // odd: the last ADPCM code is flushed
  const int32_t plain = static_cast<int32_t>(PutSound(left));
  const int32_t adpcm = static_cast<int32_t>(PutSound(Ramp(3001), 0x2222));
  ASSERT_NE(plain, adpcm);
  ASSERT_EQ(0, sink->LoadSound(plain, 60, ZelSinkMixAud::kPlain));
  ASSERT_EQ(0, sink->LoadSound(adpcm, 60, ZelSinkMixAud::kAdpcm));

  Play(plain, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitState(ZelSinkMixAud::kDraining));
  EXPECT_EQ(Scaled(left, 60), mixer->Samples());
  EXPECT_EQ("OSW", mixer->Trace());
  mixer->Play();  // the device has played it all
  ASSERT_TRUE(AwaitState(ZelSinkMixAud::kIdle));
  EXPECT_EQ("OSWTF", mixer->Trace());

  mixer->Forget();
  Play(adpcm, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitState(ZelSinkMixAud::kDraining));
  std::vector<int16_t> expect = Adpcm(Scaled(left, 60));
  expect.push_back(mixer->Samples().back());  // the flushed zero code decodes as one more sample
  EXPECT_EQ(expect, mixer->Samples());
}

TEST_F(SoundTest, AnAdpcmToneIsTheToneNotNoise) {
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  ASSERT_EQ(0, sink->LoadSound(0, 100, ZelSinkMixAud::kAdpcm));
  Play(0, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitState(ZelSinkMixAud::kDraining));
  std::vector<int16_t> got = mixer->Samples(), tone = Tone(4096);
  ASSERT_EQ(tone.size(), got.size());
  EXPECT_EQ(Adpcm(tone), got);
  // The coder settles within a few periods; after that it follows the tone.
  double signal = 0, error = 0;
  for (size_t i = 256; i < tone.size(); i++) {
    signal += double(tone[i]) * tone[i];
    error += double(tone[i] - got[i]) * (tone[i] - got[i]);
  }
  EXPECT_LT(error, signal / 20);
}

TEST_F(SoundTest, ALoopRestartsWithAZeroDecoderStateAndARequestCutsItOff) {
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  const int32_t a = static_cast<int32_t>(PutSound(Ramp(500)));
  const int32_t b = static_cast<int32_t>(PutSound(Ramp(300, 311)));
  ASSERT_EQ(0, sink->LoadSound(a, 100, ZelSinkMixAud::kAdpcm));
  ASSERT_EQ(0, sink->LoadSound(b, 100, ZelSinkMixAud::kPlain));
  // 500 samples a pass fit twice, then an odd room: only whole code bytes go.
  mixer->capacity = 1201;
  Play(a, ZelSinkMixAud::kModeLoop);
  ASSERT_TRUE(AwaitRecorded(2400));  // full but for one sample
  EXPECT_EQ(ZelSinkMixAud::kLooping, sink->PlayState());
  mixer->Play();
  ASSERT_TRUE(AwaitRecorded(4000));
  std::vector<int16_t> got = mixer->Samples(), once = Adpcm(Ramp(500));
  for (size_t i = 0; i < 1500; i++) ASSERT_EQ(once[i % 500], got[i]) << i;

  // A request while it loops: stop and flush, then the next sound.
  Play(b, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitState(ZelSinkMixAud::kDraining));
  const std::string trace = mixer->Trace();
  EXPECT_EQ("TFSW", trace.substr(trace.size() - 4)) << trace;
  // Mode 2 only stops; a sound no slot holds, or one at volume 0, plays nothing.
  ASSERT_EQ(0, sink->LoadSound(0, 0, ZelSinkMixAud::kPlain));
  for (int32_t fsid : {a, 12345, 0}) {
    Play(b, ZelSinkMixAud::kModeOnce);
    ASSERT_TRUE(AwaitState(ZelSinkMixAud::kDraining));
    Play(fsid, fsid == a ? ZelSinkMixAud::kModeStop : ZelSinkMixAud::kModeOnce);
    ASSERT_TRUE(AwaitState(ZelSinkMixAud::kIdle)) << fsid;
    const std::string t = mixer->Trace();
    EXPECT_EQ("SWTF", t.substr(t.size() - 4)) << fsid;
  }
}

TEST_F(SoundTest, TheCyclicFormatStepsThroughTheSoundAndWraps) {
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  ASSERT_EQ(0, sink->LoadSound(0, 100, ZelSinkMixAud::kCyclic));  // 4096 samples
  const std::vector<int16_t> tone = Tone(4096);
  // Step 3 wraps by taking 4096 off; a step past the sound's length wraps
  // inside it all the same.
  for (int32_t step : {3, 5000}) {
    sink->SetLoopStep(0);  // ignored
    sink->SetLoopStep(step);
    EXPECT_EQ(step, sink->LoopStep());
    mixer->Forget();
    // A new request goes on from where the last one left the sound.
    int64_t position = sink->Slot(0)->nLoopPositionM;
    Play(0, ZelSinkMixAud::kModeLoop);
    ASSERT_TRUE(AwaitRecorded(2 * 0x4000));
    std::vector<int16_t> got = mixer->Samples();
    for (size_t i = 0; i < got.size(); i++, position = (position + step) % 4096)
      ASSERT_EQ(tone[position], got[i]) << step << " at " << i;
    EXPECT_EQ(ZelSinkMixAud::kLooping, sink->PlayState());
    Play(0, ZelSinkMixAud::kModeStop);
    ASSERT_TRUE(AwaitState(ZelSinkMixAud::kIdle));
  }
}

TEST_F(SoundTest, UnloadingASoundThatPlaysStopsItInTheMixerFirst) {
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  const int32_t a = static_cast<int32_t>(PutSound(Ramp(20000)));
  ASSERT_EQ(0, sink->LoadSound(a, 100, ZelSinkMixAud::kPlain));
  Play(a, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitRecorded(2 * 0x4000));  // full; 3616 samples still to write
  EXPECT_EQ(ZelSinkMixAud::kPlayingOnce, sink->PlayState());
  EXPECT_EQ(0, sink->UnloadSound(a));
  // By the time the slot is free the mixer has stopped and left it.
  EXPECT_EQ(ZelSinkMixAud::kIdle, sink->PlayState());
  EXPECT_EQ("OSWTF", mixer->Trace());
  EXPECT_FALSE(sink->HasSound(a));
  // A reload at another volume, as a volume change does, plays the new one.
  ASSERT_EQ(0, sink->LoadSound(a, 10, ZelSinkMixAud::kPlain));
  mixer->Forget();
  Play(a, ZelSinkMixAud::kModeOnce);
  ASSERT_TRUE(AwaitRecorded(2 * 0x4000));
  EXPECT_EQ(Scaled(Ramp(0x4000), 10), mixer->Samples());

  // All of them, while it plays: nothing is left to play from.
  sink->UnloadAll();
  EXPECT_EQ(ZelSinkMixAud::kIdle, sink->PlayState());
  EXPECT_EQ(nullptr, sink->Slot(0));
  Play(a, ZelSinkMixAud::kModeOnce);
  EXPECT_EQ(ZelSinkMixAud::kFailure, sink->UnloadSound(a));
}

TEST_F(SoundTest, EventsAnswersAndShutdownEndTheThreadOnce) {
  EXPECT_EQ(CONSUMED, sink->Classify(EvtEvent::Make(1))) << "no thread yet";
  EXPECT_EQ(NOINTEREST, sink->Classify(EvtEvent::Make(7)));
  EXPECT_EQ(QEVENT, sink->Classify(EvtEvent::Make(24)));
  EXPECT_EQ(NOINTEREST, sink->Handle(EvtEvent::Make(7)));
  EXPECT_EQ(1, sink->IsSubscribed(1) && sink->IsSubscribed(2) && sink->IsSubscribed(24));
  ASSERT_EQ(0, sink->Start(kSlots, kLimit));
  EXPECT_EQ(QEVENT, sink->Classify(EvtEvent::Make(1)));
  ASSERT_EQ(0, sink->LoadSound(0, 100, ZelSinkMixAud::kCyclic));
  Play(0, ZelSinkMixAud::kModeLoop);
  ASSERT_TRUE(AwaitRecorded(2));
  // EVT_SHUTDOWN through the graph: the thread stops the device and closes it.
  EXPECT_EQ(CONSUMED, control->SendTo(sink, EvtEvent::Make(ZelSinkMixAud::kEvtShutdown)));
  ASSERT_TRUE(kelutest::Eventually([&] { return sink->Device() == -1; }));
  EXPECT_EQ(CONSUMED, control->SendTo(sink, EvtEvent::Make(ZelSinkMixAud::kEvtShutdown)));
  sink->StopThread();  // a stop has begun already: nothing more
  const std::string t = mixer->Trace();
  EXPECT_EQ("TFC", t.substr(t.size() - 3)) << t;
  // Unloading after the thread has ended frees at once.
  EXPECT_EQ(0, sink->UnloadSound(0));
}

}  // namespace
