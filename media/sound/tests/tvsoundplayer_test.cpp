// The sound player on real parts: the resource groups of a database image
// name the effects' files, "/Resource/Sound/<name>" and SoundVolume come
// from the same image, and the mixing sink writes into the decoder
// simulator's "/dev/mixaud2", whose raw record is read back here.
#include "media/sound/tvsoundplayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/config/dbsetupavconfig.h"
#include "graphics/tests/resourcefixture.h"
#include "media/clips/mediaglobals.h"
#include "media/sound/zelsinkmixaud.h"
#include "mfs/nmpath.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "testing/kelutest.h"

namespace {

constexpr uint32_t kSoundName = 0x310010;
constexpr uint32_t kSoundFormat = 0x310011;

// A sound file of `frames` frames whose kept channel is `level`.
std::string Frames(int32_t frames, int16_t level) {
  std::string out;
  for (int32_t i = 0; i < frames; i++)
    for (int16_t v : {level, static_cast<int16_t>(0x1111)}) {
      out += static_cast<char>(static_cast<uint16_t>(v) >> 8);
      out += static_cast<char>(v & 0xff);
    }
  return out;
}

std::vector<int16_t> Raw() {
  std::ifstream in(KeluPath("/var/decoder/mixaud2.raw"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); i++)
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) << 8 | static_cast<uint8_t>(bytes[2 * i + 1]));
  return out;
}

struct Effect {
  uint32_t item;
  uint32_t* file;
};

struct SoundPlayerTest : rmtest::ResourceVolume {
  ZelMempool* shared = nullptr;
  ref<EvtPipeControl> graph;
  ref<TvSoundPlayer> player;
  ref<DbCacheManager> cacheM;
  pid_t decoder = -1;
  size_t heard = 0;  // samples of the raw record already checked
  // Effect files: A for the error sound (and 0x70019, which names the same
  // file), B for up and down, C for the other effects, T the tone.
  uint32_t fileA = 0, fileB = 0, fileC = 0, fileT = 0;

  void SetUp() override {
    ResourceVolume::SetUp();
    // The database globals hang on the thread group the main thread made.
    DbCacheManager::Create(pool, 0, 0, 0, &cacheM);
    ASSERT_TRUE(cacheM);
    setenv("ZEL_RTPRI", "none", 1);
    setenv("KELU_DECODER_CLOCK", "manual", 1);
    unsetenv("_NO_SFX");
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    ASSERT_EQ(0, ZelMempool::CreateShared("soundplayer", 16u << 20, reinterpret_cast<void*>(0x50000000), &shared));
    graph = new (shared) EvtPipeControl();
    ASSERT_EQ(CreateMediaGlobals(), 0);
    fileA = PutFile(Frames(200, 4000));
    fileB = PutFile(Frames(300, 8000));
    fileC = PutFile(Frames(400, 12000));
    fileT = PutFile(Frames(256, 16000));
    std::vector<rmtest::Item> items;
    for (int32_t item = 0x11; item <= 0x24; item++) {
      uint32_t file = fileC;
      if (item == 0x11 || item == 0x19) file = fileA;
      if (item == 0x12) file = fileB;
      if (item == 0x22) file = fileT;
      items.push_back({item, nullptr, kRmSoundFileType, -1, 2, file});
    }
    DbObjId group = MakeGroup(7, items);
    ASSERT_NE(MakeSystem({group}), 0u);
    const RmId ids[] = {kRmSoundError};
    ASSERT_EQ(CreateResourceManagerStateLight(pool, ids, 1), 0);
    ASSERT_EQ(RmGetFileId(0x70019), fileA);
  }
  void TearDown() override {
    player = nullptr;
    DestroyMediaGlobals();
    cacheM = nullptr;
    if (graph) graph->Shutdown();
    graph = nullptr;
    KeluStopDecoderSimulator(decoder);
    if (shared) {
      shared->RemoveSegment();
      shared->~ZelMempool();
    }
    ResourceVolume::TearDown();
  }

  // A SoundFile named name (format -1: none) holding file.
  static void NamedSound(const char* name, int32_t format, uint32_t file) {
    ASSERT_NE(Make(kRmSoundFileType, [&](DbObject* o) {
                o->SetStringUtf8(kSoundName, name);
                if (format >= 0) o->SetInt(kSoundFormat, format);
                if (file) o->SetFile(kRmSoundFile, file);
              }),
              0u);
  }

  void MakePlayer() {
    ZelThread::SetCurrentPool(shared);
    player = new (shared) TvSoundPlayer(shared, graph.get());
    ZelThread::SetCurrentPool(pool);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetSoundPlayer(player.get());
    Keep();
  }
  void Locked(const std::function<void()>& body) {
    ZelSpinGuard guard(player->Lock());
    body();
  }
  // The next sound the mixer wrote: `frames` samples near level (ADPCM
  // settles on a constant within a few steps).
  void Heard(int32_t frames, int32_t level) {
    ASSERT_TRUE(kelutest::Eventually([&] {
      Keep();
      return Raw().size() >= heard + static_cast<size_t>(frames);
    }))
        << "only " << Raw().size() - heard << " new samples";
    std::vector<int16_t> raw = Raw();
    int64_t sum = 0;
    for (size_t i = heard + frames / 2; i < heard + static_cast<size_t>(frames); i++) sum += raw[i];
    const int64_t mean = sum / (frames - frames / 2);
    EXPECT_NEAR(mean, level, level / 50 + 8) << "the sound at sample " << heard;
    heard += static_cast<size_t>(frames);
  }
  // The log socket queues only a few records and a logger blocks on a full
  // one: what arrives while the test waits is kept here.
  std::vector<std::string> kept;
  void Keep() {
    for (std::string& r : Logged()) kept.push_back(std::move(r));
  }
  // Whether the records since the last call hold text.
  bool Saw(const std::string& text) {
    Keep();
    bool seen = false;
    for (const std::string& r : kept) seen = seen || r.find(text) != std::string::npos;
    kept.clear();
    return seen;
  }
  void Forget() {
    Keep();
    kept.clear();
  }
  // Nothing more was written (checked after a later sound was heard).
  void HeardNothingElse() { EXPECT_EQ(heard, Raw().size()); }
};

TEST_F(SoundPlayerTest, EffectsLoadOnceShareFilesAndPlayEachInItsMode) {
  ASSERT_EQ(0, SetSoundVolume(pool, 50));
  MakePlayer();
  EXPECT_TRUE(Saw("loading sounds with volume 50"));
  ASSERT_TRUE(player->Mixer());
  // 19 effect ids, three files: 0x70011 and 0x70019 share one LoadedSound.
  ASSERT_EQ(3, player->LoadedCount());
  EXPECT_EQ(fileA, player->Loaded(0)->nFileIdM);
  EXPECT_EQ(static_cast<int32_t>(kRmSoundError), player->Loaded(0)->nResourceM);
  EXPECT_EQ(fileB, player->Loaded(1)->nFileIdM);
  EXPECT_EQ(fileC, player->Loaded(2)->nFileIdM);
  EXPECT_EQ(player->Handle(0)->pLoadedM.get(), player->Handle(2)->pLoadedM.get());
  EXPECT_EQ(nullptr, player->Handle(TvSoundPlayer::kToneHandle));
  EXPECT_EQ(nullptr, player->Handle(20));
  int32_t slots = 0;
  for (int32_t i = 0; i < player->Mixer()->SlotCount(); i++) slots += player->Mixer()->Slot(i)->nKeyM != MixSlot::kFree;
  EXPECT_EQ(3, slots);

  // Numbers that play nothing, then the error sound through the registry.
  Locked([&] {
    for (int32_t n : {0, 13, 14, 22, -1}) player->PlayEffect(n);
  });
  PlaySoundEffect(1);
  Heard(200, 2000);
  HeardNothingElse();
  struct Case {
    int32_t effect;
    int32_t frames, level;
  } cases[] = {{2, 300, 4000}, {3, 200, 2000}, {5, 400, 6000}, {21, 400, 6000}};
  for (const Case& c : cases) {
    PlaySoundEffect(c.effect);
    Heard(c.frames, c.level);
  }

  // The tone, held through the registry: 13 loops it, 14 stops it; 14
  // again finds it stopped.
  HoldToneSound(1);
  ASSERT_EQ(4, player->LoadedCount());
  EXPECT_EQ(ZelSinkMixAud::kCyclic, player->Loaded(3)->nFormatM);
  PlaySoundEffect(13);
  ASSERT_TRUE(kelutest::Eventually([&] { return player->Mixer()->PlayState() == ZelSinkMixAud::kLooping; }));
  PlaySoundEffect(14);
  ASSERT_TRUE(kelutest::Eventually([&] { return player->Mixer()->PlayState() == ZelSinkMixAud::kIdle; }));
  heard = Raw().size();
  HoldToneSound(0);
  EXPECT_EQ(3, player->LoadedCount()) << "the tone is unloaded with its last handle";

  // Muted, nothing plays, 14 included.
  player->SetEffectsMuted(1);
  Locked([&] {
    for (int32_t n = 1; n <= 21; n++) player->PlayEffect(n);
  });
  player->SetEffectsMuted(0);
  PlaySoundEffect(2);
  Heard(300, 4000);
  HeardNothingElse();
}

TEST_F(SoundPlayerTest, VolumeChangesReloadTheListedSoundsOnly) {
  MakePlayer();
  ASSERT_EQ(66, player->Volume()) << "the database's default";
  player->EnableTone(1);
  player->PlaySound(fileB);  // cached at 66
  Heard(300, 8000 * 66 / 100);
  Forget();

  player->UpdateVolume();
  EXPECT_FALSE(Saw("Loading sound file")) << "the same volume reloads nothing";

  ASSERT_EQ(0, SetSoundVolume(pool, 25));
  player->UpdateVolume();
  EXPECT_EQ(25, player->Volume());
  ZelSinkMixAud* mixer = player->Mixer();
  for (int32_t i = 0; i < mixer->SlotCount(); i++) {
    const MixSlot* s = mixer->Slot(i);
    if (s->nKeyM == static_cast<int32_t>(fileT)) {
      EXPECT_EQ(ZelSinkMixAud::kCyclic, s->nFormatM);
    }
    if (s->nKeyM == static_cast<int32_t>(fileA) || s->nKeyM == static_cast<int32_t>(fileT)) {
      EXPECT_EQ(25, s->nVolumeM);
    }
  }
  PlaySoundEffect(1);
  Heard(200, 1000);
  // fileB is listed (effect 2) and so reloaded; the cache holds the same slot.
  player->PlaySound(fileB);
  Heard(300, 2000);
  Locked([&] { player->SetVolume(250); });
  EXPECT_EQ(100, player->Volume());
}

TEST_F(SoundPlayerTest, NamedSoundsComeFromTheDatabaseThroughAFiveEntryCache) {
  uint32_t files[6];
  for (int32_t i = 0; i < 6; i++) files[i] = PutFile(Frames(100 + 20 * i, static_cast<int16_t>(1000 * (i + 1))));
  const char* names[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
  for (int32_t i = 0; i < 6; i++) NamedSound(names[i], 1, files[i]);
  ASSERT_EQ(0, SetSoundVolume(pool, 100));
  MakePlayer();

  for (int32_t i = 0; i < 5; i++) {
    player->PlaySound(names[i]);
    Heard(100 + 20 * i, 1000 * (i + 1));
  }
  EXPECT_EQ(5, player->CacheCount());
  player->PlaySound(names[0]);  // cached: now the most recent
  Heard(100, 1000);
  EXPECT_TRUE(Saw("Sound present (fsid="));
  player->PlaySound(names[5]);
  Heard(200, 6000);
  EXPECT_TRUE(Saw("Oldest sound is index 1"));
  ASSERT_EQ(5, player->CacheCount());
  std::vector<uint32_t> cached;
  for (int32_t i = 0; i < 5; i++) cached.push_back(player->CachedFileId(i));
  EXPECT_EQ((std::vector<uint32_t>{files[0], files[2], files[3], files[4], files[5]}), cached);
  EXPECT_FALSE(player->Mixer()->HasSound(static_cast<int32_t>(files[1]))) << "the evicted sound's slot is freed";
  HeardNothingElse();
}

TEST_F(SoundPlayerTest, NamesThatAreNoPlainSoundAreNotFoundWithoutALookup) {
  const uint32_t file = PutFile(Frames(100, 3000));
  const std::string longName(32, 'x');
  NamedSound("click", 1, file);
  NamedSound("loop", 2, file);
  NamedSound("mute", 1, 0);
  NamedSound(longName.c_str(), 1, file);
  // A name with a slash would reach this link below the folder.
  const uint32_t click = Named("/Resource/Sound/click");
  ASSERT_NE(0u, click);
  ASSERT_EQ(0, Tx([&] { return NmPath::LinkMakingDirectories(pool, "/Resource/Sound/dir/click", click); }));
  ASSERT_NE(0u, Named(("/Resource/Sound/" + longName).c_str()));
  ASSERT_NE(0u, Named("/Resource/Sound/dir/click"));
  MakePlayer();

  const char* refused[] = {"loop", "mute", "absent", "", ".", "..", "dir/click", "/click", longName.c_str()};
  for (const char* name : refused) {
    Logged();
    player->PlaySound(name);
    EXPECT_TRUE(LoggedText("file not found")) << '"' << name << '"';
  }
  EXPECT_EQ(0, player->CacheCount());
  player->PlaySound(std::string(31, 'x').c_str());
  EXPECT_TRUE(LoggedText("file not found")) << "31 characters are looked up (and missing)";
  player->PlaySound("click");
  Heard(100, 3000 * 66 / 100);
  EXPECT_EQ(1, player->CacheCount());
  HeardNothingElse();
}

TEST_F(SoundPlayerTest, WithoutSfxThePlayerKeepsItsRecordsAndPlaysNothing) {
  setenv("_NO_SFX", "1", 1);
  Logged();
  MakePlayer();
  unsetenv("_NO_SFX");
  EXPECT_EQ(nullptr, player->Mixer());
  std::vector<std::string> lines = Logged();
  for (const std::string& l : lines) {
    EXPECT_EQ(std::string::npos, l.find("ZelSinkMixAud")) << l;
    EXPECT_EQ(std::string::npos, l.find("SoundFxPlayer")) << l;
  }
  EXPECT_EQ(3, player->LoadedCount());
  for (int32_t n = 1; n <= 21; n++) PlaySoundEffect(n);
  player->PlaySound(fileA);
  player->SetToneStep(3);
  EXPECT_EQ(1, player->CacheCount());
  player->SetSoundMode(2);
  EXPECT_EQ(2, player->SoundMode());
  EXPECT_TRUE(Raw().empty());
}

}  // namespace
