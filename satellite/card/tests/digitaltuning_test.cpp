// Satellite tuning: the stream pattern table, stream searches and pruning,
// the built-in transponder table with its default ports, the dish set-up
// object and the fallback tuning of a channel the guide data cannot tune.
#include <gtest/gtest.h>

#include <vector>

#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbapgsatellite.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "db/schema/tests/schemadb.h"
#include "satellite/card/channeldef.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/packedbytes.h"
#include "satellite/card/satconfig.h"

namespace {

using schematest::SchemaDb;

// Builds channel definitions, channels and dish or guide records and checks what the tuning
// functions derive from them: SCIDs, stream types, languages, frequencies and ports. Objects made
// with NewDetached live in the pool and go to the functions directly, while stored records are
// written inside Commit and read back through InJob. Tuning parameters come in layers, and the
// tests take them in turn: the built-in table, the dish set-up that replaces its port, the guide
// data that goes before its frequency, and the fallback when a channel gives nothing to tune.
struct Tuning : SchemaDb {
  // The stream count is passed apart from the lists, so a test can give fewer SCIDs, types or
  // languages than there are streams. What the functions do with such short lists depends on the
  // pattern number in spi.
  ref<DbApgChannelDefinition> Def(int32_t spi, int32_t streams, std::vector<int32_t> scids,
                                  std::vector<int32_t> types = {}, std::vector<int32_t> languages = {}) {
    ref<DbApgChannelDefinition> d;
    DbApgChannelDefinition::NewDetached(&d, pool, streams, 0x40, spi);
    for (int32_t s : scids) d->AddScid(s);
    for (int32_t t : types) d->AddStreamType(t);
    for (int32_t l : languages) d->AddLanguageCode(l);
    return d;
  }
  struct Stream {
    int32_t type;
    uint16_t scid;
    int32_t language;
    bool operator==(const Stream&) const = default;
  };
  // Reads each stream through the ChannelDef functions instead of the raw lists, so the result
  // holds what the pattern yields. The count is the definition's own.
  static std::vector<Stream> Streams(DbApgChannelDefinition* d) {
    std::vector<Stream> v;
    for (int32_t i = 0; i < d->GetNumberOfStreams(); i++)
      v.push_back({ChannelDefStreamType(d, i), ChannelDefStreamScid(d, i), ChannelDefStreamLanguage(d, i)});
    return v;
  }
};

// For the table patterns a single base SCID is enough, as each stream has a fixed offset from it.
// Pattern 3 with base 0x100 puts its fourth stream at 0x10F, offset 15, so the offsets need not be
// consecutive. Pattern 200 has no layout: its streams read as type 0, SCID 0xFFFF and language 0,
// without an error.
TEST_F(Tuning, StreamPatternsGiveTypeScidAndLanguage) {
  const int32_t eng = kIsoEnglish;
  struct Case {
    int32_t spi, n, base;
    std::vector<Stream> want;
  } cases[] = {
      {3, 4, 0x100, {{2, 0x100, 0}, {3, 0x101, eng}, {3, 0x102, eng}, {0xC3, 0x10F, 0}}},
      {8, 5, 0x200, {{2, 0x200, 0}, {3, 0x201, eng}, {3, 0x202, eng}, {0xC8, 0x208, eng}, {0xC0, 0x209, 0}}},
      {2, 4, 0x10, {{2, 0x10, 0}, {3, 0x11, eng}, {3, 0x12, kIsoSpanish}, {3, 0x13, kIsoFrench}}},
      {10, 3, 0x20, {{2, 0x20, 0}, {3, 0x21, eng}, {0xC8, 0x28, eng}}},
      {200, 2, 0x30, {{0, 0xFFFF, 0}, {0, 0xFFFF, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spi);
    ref<DbApgChannelDefinition> d = Def(c.spi, c.n, {c.base});
    EXPECT_EQ(Streams(d.get()), c.want);
  }
  // Pattern 127 with a single SCID and language: every stream has them.
  ref<DbApgChannelDefinition> d = Def(127, 3, {0x444}, {2, 3, 0xC8}, {kIsoGerman});
  // Here the SCID is shared, not counted up: all three streams keep 0x444, where a table pattern
  // would add an offset to it.
  EXPECT_EQ(Streams(d.get()), (std::vector<Stream>{{2, 0x444, kIsoGerman}, {3, 0x444, kIsoGerman},
                                                    {0xC8, 0x444, kIsoGerman}}));
}

TEST_F(Tuning, UnplayableStreamsArePrunedFromEveryParallelList) {
  ref<DbApgChannelDefinition> d = Def(125, 3, {0x50, 0x51, 0x52}, {2, 0x99, 3}, {kIsoEnglish});
  EXPECT_EQ(CheckChannelDefinitionStreams(d.get()), 0);
  // Stream 1 with type 0x99 is dropped, so type 3 and SCID 0x52 both move from index 2 to index 1.
  // If only one list were shortened, the later streams would pair with the wrong SCID.
  EXPECT_EQ(d->GetNumberOfStreams(), 2);
  ASSERT_EQ(d->GetStreamTypeCount(), 2);
  EXPECT_EQ(d->GetStreamType(1), 3);
  ASSERT_EQ(d->GetScidCount(), 3 - 1);
  EXPECT_EQ(d->GetScid(1), 0x52);
  // The single language applies to every stream, so it does not belong to the dropped one and has
  // to stay.
  EXPECT_EQ(d->GetLanguageCodeCount(), 1);

  // Above 124 an unplayable first stream goes like any other.
  ref<DbApgChannelDefinition> late = Def(126, 3, {0x50, 0x51, 0x52}, {0x99, 2, 3});
  EXPECT_EQ(CheckChannelDefinitionStreams(late.get()), 0);
  EXPECT_EQ(late->GetNumberOfStreams(), 2);
  EXPECT_EQ(late->GetStreamType(0), 2);
  EXPECT_EQ(late->GetScid(0), 0x51);
  ref<DbApgChannelDefinition> gone = Def(126, 2, {0x50, 0x51}, {0x99, 0x98});
  // When pruning leaves no stream, the call reports an error and the count is 0.
  EXPECT_EQ(CheckChannelDefinitionStreams(gone.get()), errSatNoStream);
  EXPECT_EQ(gone->GetNumberOfStreams(), 0);

  // With pattern 4, an unplayable first type refuses the whole definition, and so does a missing
  // type list.
  ref<DbApgChannelDefinition> bad = Def(4, 3, {0x60}, {0x99});
  EXPECT_EQ(CheckChannelDefinitionStreams(bad.get()), errSatNoStream);
  EXPECT_EQ(bad->GetNumberOfStreams(), 0);
  ref<DbApgChannelDefinition> none = Def(4, 3, {0x60});
  EXPECT_EQ(CheckChannelDefinitionStreams(none.get()), errSatNoStream);
}

TEST_F(Tuning, AudioSearchesFallBackThroughLanguagesAndAc3) {
  ref<DbApgChannelDefinition> d = Def(1, 2, {0x70});  // video, one English audio
  uint16_t scid = 0;
  int32_t type = 0, language = 0;
  // The definition has just one English audio stream. With 1 as the second argument nothing is
  // found, and the SCID is overwritten with 0xFFFF, so a caller does not keep an old value; with 0
  // it is found at 0x70 + 1.
  EXPECT_EQ(FindStream(d.get(), 1, 3, kIsoEnglish, &scid, &type, &language), errSatNoStream);
  EXPECT_EQ(scid, 0xFFFF);
  EXPECT_EQ(FindStream(d.get(), 0, 3, kIsoEnglish, &scid, &type, &language), 0);
  EXPECT_EQ(scid, 0x71);

  // Only Spanish AC-3, French asked without AC-3: the AC-3 stream after all.
  ref<DbApgChannelDefinition> ac3 = Def(126, 2, {0x80}, {2, 0xC8}, {0, kIsoSpanish});
  uint16_t video = 0, audio = 0, c7 = 0;
  int32_t chosenAc3 = 0;
  // Audio language 4 is French. No stream has it, so the search ends at the Spanish AC-3 stream
  // and reports that choice through chosenAc3, which started at 0.
  EXPECT_EQ(GetChannelScids(ac3.get(), 4, &video, &audio, &c7, &chosenAc3), 0);
  EXPECT_EQ(video, 0x80);
  EXPECT_EQ(audio, 0x81);
  EXPECT_EQ(chosenAc3, 1);
  EXPECT_EQ(c7, 0xFFFF);
  EXPECT_TRUE(IsAc3Scid(ac3.get(), 0x81));
  EXPECT_FALSE(IsAc3Scid(ac3.get(), 0x80));
  EXPECT_EQ(ChannelHasAc3(ac3.get()), 1);
  EXPECT_EQ(ChannelHasAc3(d.get()), 0);
}

TEST_F(Tuning, LanguageTables) {
  EXPECT_EQ(Iso639ToAudioLanguage(kIsoEnglish), 1);
  // A code the table does not know gives 1, the same as English. The opposite direction has no
  // such default: an unknown number gives 0.
  EXPECT_EQ(Iso639ToAudioLanguage(0x787878), 1);
  EXPECT_EQ(Iso639ToAudioLanguage(kIsoChinese), 3);
  EXPECT_EQ(AudioLanguageToIso639(4), kIsoFrench);
  EXPECT_EQ(AudioLanguageToIso639(9), 0);
  EXPECT_STREQ(Iso639ToLanguageName(kIsoKorean, pool)->Utf8(), "Korean");
  EXPECT_STREQ(Iso639ToLanguageName(0, pool)->Utf8(), "NotApplicable");
  EXPECT_STREQ(Iso639ToLanguageName(1, pool)->Utf8(), "???");
}

// Networks 0, 2 and 3 follow 97400 + 1458 per transponder: 97400 + 5 * 1458 = 104690. The default
// port depends on network and transponder; on network 0, transponder 5 gets port 2 and transponder
// 4 gets port 1. A known network without the transponder and an unknown network give different
// errors.
TEST_F(Tuning, BuiltInTransponderTableAndDefaultPorts) {
  struct Case {
    uint32_t network;
    int32_t transponder;
    ZelStatus status;
    uint32_t frequency;
    uint8_t port, systemCode;
  } cases[] = {
      {0, 5, 0, 104690, 2, 2},      {0, 4, 0, 103232, 1, 2}, {1, 4, 0, 106000, 3, 1},
      {1, 3, 0, 103000, 4, 1},      {2, 9, 0, 110522, 4, 2}, {3, 21, 0, 128018, 4, 1},
      {2, 8, errSatNoTransponder, 0, 0, 0}, {7, 0, errSatUnknownNetwork, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.network << "/" << c.transponder);
    TransponderParams t;
    ZelStatus s = InJob([&]() { return GetDigitalTuningParams(pool, c.network, c.transponder, &t, false); });
    EXPECT_EQ(s, c.status);
    // The zeros in the failing cases only fill the row; the parameters are not checked after an
    // error.
    if (s) continue;
    EXPECT_EQ(t.frequency, c.frequency);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.systemCode, c.systemCode);
    EXPECT_EQ(t.connectionType, 2);
    EXPECT_EQ(t.pipChannel, 0xFFFE);
  }
  EXPECT_EQ(FindTransponder(0, 31), 32);
  EXPECT_EQ(FindTransponder(0, 32), 0);
  // The second frequency lies 57500 above the first: 98858 + 57500 = 156358 for transponder 1.
  EXPECT_EQ(GetTransponderInfo(0, 1).secondFrequency, 97400u + 1458 + 57500);
  EXPECT_EQ(GetSatelliteInfo(0xA002).lastTransponder, 31);
  // A satellite that is not in the table gives position -1, not 0, which could be taken for a
  // valid position.
  EXPECT_EQ(SatSatelliteInfoPosition(5), -1);
}

TEST_F(Tuning, TheDishSetUpGivesThePortAndIsCreatedOnFirstUse) {
  EXPECT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSatConfig> c;
              ZelStatus s = GetSatConfigNoRetry(&c);
              if (s) return s;
              // Nothing was stored before, so connection type 2 is the default of the object just
              // created. Changing it to 5 lets the lookup below show that it reads the stored
              // object.
              EXPECT_EQ(c->GetConnectionType(), 2);
              c->SetConnectionType(5);
              ref<DbSatNetworkPortInfo> info;
              s = DbSatNetworkPortInfo::New(c.get(), 0, 3, 2, 7, 8, &info);
              if (s) return s;
              c->AddNetworkPortInfo(info.get());
              return kZelOk;
            }),
            0);
  TransponderParams t;
  // With false as the last argument the dish set-up in the database is consulted, so the call runs
  // in a job; with true, further down, it is called without one.
  ASSERT_EQ(InJob([&]() { return GetDigitalTuningParams(pool, 0, 5, &t, false); }), 0);
  EXPECT_EQ(t.port, 8);  // odd transponder: polarization 2, port B
  EXPECT_EQ(t.connectionType, 5);
  // Network 1 has no entry: the default port.
  ASSERT_EQ(InJob([&]() { return GetDigitalTuningParams(pool, 1, 4, &t, false); }), 0);
  EXPECT_EQ(t.port, 3);
  // The table alone ignores the dish set-up.
  ASSERT_EQ(GetDigitalTuningParams(pool, 0, 5, &t, true), 0);
  EXPECT_EQ(t.port, 2);
}

// The guide data's frequency wins over the table; a transponder it does not
// list falls back to the table, a network neither knows is refused.
TEST_F(Tuning, TheGuideDataGivesFrequencyPolarizationAndSystemCode) {
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbApgBoot> boot;
              ref<DbApgNetwork> net;
              ref<DbApgSatellite> sat;
              ref<DbApgFrequency> f;
              // Each step runs only while the status is still 0, so the first failure skips the
              // rest and is what Commit gets back.
              ZelStatus s = DbApgBoot::New(&boot);
              if (!s) s = DbApgNetwork::New(boot.get(), 9, &net);
              if (!s) s = DbApgSatellite::New(boot.get(), 0, 0, &sat);
              // Transponder 5, system code 3, polarization 1.
              if (!s) s = DbApgFrequency::New(boot.get(), 1 << 13 | 3 << 8 | 5, &f);
              if (s) return s;
              // The frequency fills only the low bits of the word. 111111 is 0x1B207, clear of the
              // bits set in 0xABC00000, and the lookup has to return it without them.
              f->AddLnb(0xABC00000 | 111111);
              sat->AddFrequency(f.get());
              net->AddSatellite(sat.get());
              boot->AddNetworks(net.get());
              return kZelOk;
            }),
            0);
  TransponderParams t;
  int32_t polarization = -1;
  ASSERT_EQ(InJob([&]() { return LookUpFrequencyInfo(pool, 9, 5, &t, &polarization, false); }), 0);
  EXPECT_EQ(t.frequency, 111111u);
  // Both values are unpacked from the frequency's key, 1 << 13 | 3 << 8 | 5 = 0x2305: transponder
  // 5 in the low bits, system code 3 from bit 8, polarization 1 from bit 13.
  EXPECT_EQ(t.systemCode, 3);
  EXPECT_EQ(polarization, 1);
  // The guide lists only transponder 5 for network 9 and the table has no network 9, so neither
  // source can answer for transponder 6.
  EXPECT_EQ(InJob([&]() { return LookUpFrequencyInfo(pool, 9, 6, &t, &polarization, false); }),
            errSatUnknownNetwork);
  ASSERT_EQ(InJob([&]() { return LookUpFrequencyInfo(pool, 0, 6, &t, &polarization, false); }), 0);
  EXPECT_EQ(t.frequency, 97400u + 6 * 1458);
}

TEST_F(Tuning, AChannelTheGuideCannotTuneGetsTheFallback) {
  const DbObjId* id = nullptr;
  DigitalTuneParams p;
  // The status is not 0, yet the parameters are filled in and can be used: 97400 is the table's
  // formula at transponder 0. A caller must therefore tell errSatFallback from a real failure.
  EXPECT_EQ(GetDigitalTuneParams(pool, id, 0, 0, 0, &p), errSatFallback);
  EXPECT_EQ(p.frequency, 97400u);
  EXPECT_EQ(p.port, 1);
  EXPECT_EQ(p.primaryScid, 0xFFFF);
  EXPECT_EQ(p.streamFlags, 0);
  EXPECT_EQ(GetChannelHasAc3(pool, id), 0);
  uint16_t audio = 0;
  int32_t ac3 = 0;
  // Without a channel this call still returns 0; only the SCID 0xFFFF tells that there is no
  // audio.
  EXPECT_EQ(GetChannelTuningInfo(pool, nullptr, &audio, &ac3), 0);
  EXPECT_EQ(audio, 0xFFFF);
}

// A guide channel without its network id is looked up in the update lists
// from a job that has no transaction open, as the tuning path calls it.
TEST_F(Tuning, AChannelWithoutItsNetworkIsLookedUpInTheListsFromAJob) {
  ref<DbApgChannel> c;
  DbApgChannel::NewDetached(&c, pool, 1);
  c->SetServerVersion(3);
  c->SetApgObjectId(77);
  // Starting at -1 shows that the 0 expected below was written by the call.
  int32_t network = -1;
  EXPECT_EQ(InJob([&]() { return CheckApgChannel(pool, c.get(), &network); }), 0);
  EXPECT_EQ(network, 0);
}

// The guide's byte strings stored as words: count, then four bytes a word,
// first byte highest; a list shorter than its count is read as far as it goes.
TEST_F(Tuning, PackedByteStringsUnpack) {
  ref<DbApgChannel> c;
  DbApgChannel::NewDetached(&c, pool, 1);
  EXPECT_FALSE(ApgChannelHasCondExpr(c.get()));
  int32_t n = -1;
  // A pointer that is not null, and never followed, proves that an empty list sets the output to
  // null instead of leaving it alone.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
  ApgChannelCopyCondExpr(pool, c.get(), &n, &bytes);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(bytes, nullptr);
  for (int32_t w : {0x106, 0x05000102, 0x03040000}) c->AddConditionalDescriptorExpr(w);
  EXPECT_TRUE(ApgChannelHasCondExpr(c.get()));
  ApgChannelCopyCondExpr(pool, c.get(), &n, &bytes);
  // The count word is 0x106, but the length is 6: the higher bit is not part of it. The six bytes
  // take two words, and the two left over in the second word are zero.
  ASSERT_EQ(n, 6);
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 8)), (std::vector<uint8_t>{5, 0, 1, 2, 3, 4, 0, 0}));
  // The copy was allocated from the pool passed in, and the caller has to free it there.
  pool->Free(bytes);

  ref<DbApgPip> pip;
  DbApgPip::NewDetached(&pip, pool);
  EXPECT_FALSE(ApgPipHasData(pip.get()));
  pip->AddPip(127);
  pip->AddPip(static_cast<int32_t>(0xAABBCCDD));
  EXPECT_TRUE(ApgPipHasData(pip.get()));
  ApgPipCopyData(pool, pip.get(), &n, &bytes);
  // The length stays at the announced 127 although one word supplies only four bytes; the rest
  // reads as zero. The buffer is rounded up to whole words, 128 bytes, so index 127 can still be
  // read.
  ASSERT_EQ(n, 127);
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 6)), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0, 0}));
  EXPECT_EQ(bytes[127], 0);
  pool->Free(bytes);
}

}  // namespace
