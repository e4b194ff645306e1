// Tuning data by the unit's tuner kind, its channel and audio comparisons,
// its dump, and the audio tracks list filled from a channel definition.
#include "input/tuningdata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"

namespace {

// Runs tuning data and the audio tracks list on objects made in a schema database's pool. The
// fixture builds channel items from raw entry words and sets how many digital tuners the unit
// claims, which decides whether CreateTuningData returns the plain or the satellite form. Dumps
// are rendered into a string and compared whole, so their field order and number format are part
// of what is checked. The last test needs neither tuner nor channel item: it fills track lists
// from detached channel definitions.
struct Tuning : schematest::SchemaDb {
  std::unique_ptr<logtest::BoundSocket> log;
  void SetUp() override {
    SchemaDb::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
  }
  void TearDown() override {
    // Reverse order of SetUp: the log socket goes before the base fixture it was opened on top of.
    log.reset();
    SchemaDb::TearDown();
  }
  // An entry of source 3, number, a channel object that does not exist, and
  // the station.
  static ref<DbChannelListItem> Channel(uint32_t number, uint32_t station = 0x500, uint32_t second = 0) {
    // The source is the top byte of the first word, so 0x03000000 is source 3; with number 7 the
    // dump reads {7 3}.
    uint32_t words[kDbEntryWords] = {0x03000000u, number, 0x7777, 0, station, second};
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, words, nullptr));
  }
  static void Capability(int digital) {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=" + std::to_string(digital) + " analog=1\n");
    // The reset follows the write, so that the next probe reads the new file and not a result from
    // an earlier test.
    ZelHwCap::ResetProbeForTesting();
  }
  static std::string Dumped(const TuningData* t) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    {
      // The inner scope ends the dumper while its stream is still open.
      ZelDumper d(f);
      t->Dump(&d);
    }
    // open_memstream sets the text and size on a flush or close, so they are read after fclose;
    // the buffer is then the caller's to free.
    fclose(f);
    std::string s(text, size);
    free(text);
    return s;
  }
};

TEST_F(Tuning, PlainTuningDataWithoutSatelliteTuners) {
  Capability(0);
  // a and same are two objects with equal words, so a match shows that channels are compared by
  // content and not by address.
  ref<DbChannelListItem> a = Channel(7), same = Channel(7), other = Channel(8);
  ref<TuningData> t = CreateTuningData(pool, a.get());
  ref<TuningData> u = CreateTuningData(pool, same.get());
  ref<TuningData> v = CreateTuningData(pool, other.get());
  EXPECT_EQ(dynamic_cast<ApgTuningData*>(t.get()), nullptr);
  EXPECT_EQ(t->FSameChannel(u.get()), 1);
  EXPECT_EQ(t->FSameChannel(v.get()), 0);
  EXPECT_EQ(t->GetChannel().get(), a.get());
  EXPECT_EQ(Dumped(t.get()), "pChannelM {7 3}\n");

  // Null on either side never compares equal.
  ref<TuningData> none(new (pool) TuningData(nullptr));
  EXPECT_EQ(t->FSameChannel(nullptr), 0);
  EXPECT_EQ(t->FSameChannel(none.get()), 0);
  EXPECT_EQ(none->FSameChannel(t.get()), 0);
  EXPECT_EQ(none->FSameChannel(none.get()), 0);
  EXPECT_EQ(Dumped(none.get()), "");
}

TEST_F(Tuning, SatelliteTuningDataWithoutDefaultAudioKeepsNone) {
  Capability(1);
  // Discards the records logged so far, so that the message found below comes from
  // CreateTuningData.
  log->Drain(10);
  ref<DbChannelListItem> a = Channel(7);
  ref<TuningData> t = CreateTuningData(pool, a.get());
  auto* apg = dynamic_cast<ApgTuningData*>(t.get());
  ASSERT_NE(apg, nullptr);
  EXPECT_EQ(apg->GetAudioStreamId(), kTuningNoAudio);
  EXPECT_EQ(apg->HasAudioStream(), 0);
  EXPECT_EQ(apg->GetDolbyDigital(), 0);
  bool logged = false;
  for (const std::string& r : log->Drain(100))
    logged |= r.find("ApgTuningData") != std::string::npos &&
              r.find("Could not find default alternate audio information ") != std::string::npos;
  EXPECT_TRUE(logged);
  // 65535 is the no-audio mark itself: the dump prints the field even when there is no stream.
  EXPECT_EQ(Dumped(apg), "pChannelM {7 3}\naudioSCIDM {65535}\nfDolbyDigitalM {false}\n");
}

TEST_F(Tuning, SameChannelIsNotSameAudio) {
  // c differs from a and b in its station alone, 0x501 against 0x500; its number is 7 as well.
  ref<DbChannelListItem> a = Channel(7), b = Channel(7), c = Channel(7, 0x501);
  ref<ApgTuningData> with(new (pool) ApgTuningData(a.get(), 0x1234, 1));
  ref<ApgTuningData> without(new (pool) ApgTuningData(b.get(), kTuningNoAudio, 0));
  EXPECT_EQ(with->FSameChannel(without.get()), 1);
  EXPECT_EQ(with->FSameAudio(without.get()), 0);
  EXPECT_EQ(with->FEqual(without.get()), 0);
  // Each row is compared with stream 0x1234, Dolby 1, channel a. The same audio needs both the
  // stream and the Dolby flag to match; equality needs the channel too, so a null channel gives 1
  // and 0.
  struct Case {
    uint16_t audio;
    int32_t dolby;
    DbChannelListItem* channel;
    int32_t sameAudio, equal;
  } cases[] = {
      {0x1234, 1, b.get(), 1, 1},
      {0x1234, 0, b.get(), 0, 0},
      {0x1235, 1, b.get(), 0, 0},
      {0x1234, 1, c.get(), 1, 0},  // another station
      {0x1234, 1, nullptr, 1, 0},
  };
  for (const Case& k : cases) {
    ref<ApgTuningData> o(new (pool) ApgTuningData(k.channel, k.audio, k.dolby));
    EXPECT_EQ(with->FSameAudio(o.get()), k.sameAudio) << std::hex << k.audio << " " << k.dolby;
    EXPECT_EQ(with->FEqual(o.get()), k.equal) << std::hex << k.audio << " " << k.dolby;
  }
  // Two without a stream are the same audio whatever else they hold.
  ref<ApgTuningData> none2(new (pool) ApgTuningData(a.get(), kTuningNoAudio, 0));
  EXPECT_EQ(without->FEqual(none2.get()), 1);
  // The audio-only form has no channel.
  ref<ApgTuningData> pick(new (pool) ApgTuningData(uint16_t{0x42}));
  EXPECT_EQ(pick->GetChannel().get(), nullptr);
  EXPECT_EQ(pick->FSameChannel(with.get()), 0);
  // The stream id is dumped in decimal: 0x1234 is 4660.
  EXPECT_EQ(Dumped(with.get()), "pChannelM {7 3}\naudioSCIDM {4660}\nfDolbyDigitalM {true}\n");
}

TEST_F(Tuning, AudioTracksListUpTo256) {
  ref<AlternateAudioTracksInfo> info(new (pool) AlternateAudioTracksInfo());
  EXPECT_EQ(info->nCountM, 0);
  // Pattern 127: every stream has the one SCID and language given.
  ref<DbApgChannelDefinition> d;
  DbApgChannelDefinition::NewDetached(&d, pool, 3, 0x40, 127);
  d->AddScid(0x444);
  // Three types go in, but 2 is video and gets no slot, so 3 lands in track 0 and 0xC8 in track 1.
  for (int32_t t : {2, 3, 0xC8}) d->AddStreamType(t);
  d->AddLanguageCode(0x656E67);
  ASSERT_EQ(info->Fill(d.get()), 0);
  ASSERT_EQ(info->nCountM, 2) << "the video stream is no track";
  EXPECT_EQ(info->aStreamTypeM[0], 3);
  EXPECT_EQ(info->aStreamTypeM[1], 0xC8);
  EXPECT_EQ(info->aStreamIdM[1], 0x444);
  EXPECT_EQ(info->aLanguageM[0], 0x656E67);
  // Texts and labels grow in step with the tracks, one entry for each, although none were given.
  EXPECT_EQ(info->aboutTextsM.Count(), 2);
  EXPECT_EQ(info->serviceLabelsM.Count(), 2);

  // 300 audio streams fill 256 tracks and no more.
  ref<DbApgChannelDefinition> many;
  DbApgChannelDefinition::NewDetached(&many, pool, 300, 0x40, 127);
  many->AddScid(0x10);
  for (int i = 0; i < 300; i++) many->AddStreamType(3);
  ref<AlternateAudioTracksInfo> full(new (pool) AlternateAudioTracksInfo());
  ASSERT_EQ(full->Fill(many.get()), 0);
  // The streams beyond the limit are dropped without an error: Fill still returned 0.
  EXPECT_EQ(full->nCountM, kMaxAudioTracks);
  EXPECT_EQ(full->aboutTextsM.Count(), kMaxAudioTracks);

  // Only video: no track at all.
  ref<DbApgChannelDefinition> video;
  DbApgChannelDefinition::NewDetached(&video, pool, 1, 0x40, 127);
  video->AddScid(0x10);
  video->AddStreamType(2);
  ref<AlternateAudioTracksInfo> empty(new (pool) AlternateAudioTracksInfo());
  // A definition that yields no track is an error status, not an empty success.
  EXPECT_EQ(empty->Fill(video.get()), 0x130019);
  EXPECT_EQ(empty->nCountM, 0);
}

}  // namespace
