// The channel object from encoded streams: the four records, numbers,
// names by language, logos, PIP entries, categories, conditions, and the
// channel definition's streams with their per-stream texts.
#include <gtest/gtest.h>

#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbstation.h"
#include "satellite/card/packedbytes.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/tests/objfixture.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::ChannelShape;
using guideenc::ChannelStream;
using objtest::Structure;
using objtest::Text;

// Parses a channel and sorts the records it yields into one pointer per type. The pointers are
// borrowed from the item that collected the records, and each Run sets them anew, so a test should
// not hold on to one from an earlier Run.
class ObjChannels : public Structure {
 protected:
  // The version is always 4. The count of four also shows that a second Run starts with an empty
  // item. An ASSERT that fails here leaves only Run, not the test that called it.
  void Run(const ChannelShape& shape, uint32_t id = 0x840001) {
    ASSERT_EQ(Parse(kApgChannel, id, 4, guideenc::ChannelBody(shape)), 0);
    auto c = item->Of<DbChannel>();
    auto s = item->Of<DbStation>();
    auto g = item->Of<DbApgChannel>();
    auto d = item->Of<DbApgChannelDefinition>();
    ASSERT_EQ(c.size() + s.size() + g.size() + d.size(), 4u);
    channel = c[0];
    station = s[0];
    guide = g[0];
    definition = d[0];
  }
  static std::string Str(const ZelString* s) { return Text(s); }
  // For what the parsed object computes itself and no record shows; valid for the latest Run.
  ApgChannelObject* Parsed() { return static_cast<ApgChannelObject*>(object.get()); }
  std::string LongName() {
    ref<ZelString> s;
    guide->GetLongName(&s);
    return Text(s.get());
  }
  DbChannel* channel = nullptr;
  DbStation* station = nullptr;
  DbApgChannel* guide = nullptr;
  DbApgChannelDefinition* definition = nullptr;
};

TEST_F(ObjChannels, TheFourRecordsAndTheChannelNumber) {
  ChannelShape shape;
  shape.sourceId = 0x1234;
  shape.major = 205;
  shape.minorPresent = true;
  shape.minor = 3;
  shape.logosPresent = true;
  shape.logo = 5;
  shape.backupLogo = 6;
  shape.pipIndicator = 2;
  shape.pipFrequencyIndex = 9;
  shape.pipChannelNumber = 77;
  shape.pipMessageNumber = 88;
  shape.guideInclusionExpr = {5, 0};
  shape.descriptors = {guideenc::ChannelPipDescriptor({{0xA1, 0x55}, {0xA2, 0x56}}),
                      guideenc::Descriptor(0x0E, {4, 0}), guideenc::CategoryDescriptor({{150}})};
  Run(shape);
  // With a minor number, bit 31 is set, the minor sits from bit 16 up and the major is at the
  // bottom: 205 and 3 give 0x800300CD.
  EXPECT_EQ(static_cast<uint32_t>(channel->GetNumber()), 0x80000000u | 3u << 16 | 205u);
  EXPECT_EQ(Parsed()->ChannelNumber(), static_cast<uint32_t>(channel->GetNumber()));
  // The channel record carries the object id as its server version; the object's own version, 4,
  // is in the guide record below.
  EXPECT_EQ(channel->GetServerVersion(), 0x840001);
  ref<ZelString> s;
  station->GetCallSign(&s);
  EXPECT_EQ(Str(s.get()), "WWWWww");
  station->GetServerId(&s);
  // The station is named by source id in decimal, 0x1234 being 4660, while the guide record uses
  // the object id in hex.
  EXPECT_EQ(Str(s.get()), "AStation4660");
  station->GetAffiliation(&s);
  EXPECT_EQ(Str(s.get()), "NBC Affiliate");
  guide->GetServerId(&s);
  EXPECT_EQ(Str(s.get()), "A00840001");
  EXPECT_EQ(guide->GetServerVersion(), 4);
  EXPECT_EQ(guide->GetSourceId(), 0x1234);
  EXPECT_EQ(guide->GetApgObjectId(), 0x840001);
  EXPECT_EQ(guide->GetFrameHeaderNetworkId(), 1);
  // Both logo numbers come back with 0x20000 added: 5 as 0x20005 and 6 as 0x20006.
  EXPECT_EQ(guide->GetLogoIndex(), 0x20005);
  EXPECT_EQ(guide->GetBackupLogoIndex(), 0x20006);
  EXPECT_EQ(guide->GetChannelPipIndicator(), 2);
  EXPECT_EQ(guide->GetPipFrequencyIndex(), 9);
  EXPECT_EQ(guide->GetPipChannelNumber(), 77);
  EXPECT_EQ(guide->GetPipMessageNumber(), 88);
  ASSERT_EQ(guide->GetPipApgObjectIdCount(), 2);
  EXPECT_EQ(guide->GetPipMessageTag(1), 0x56);
  // Category 150 is 0x96 and is stored as 0xC0096.
  EXPECT_EQ(static_cast<uint32_t>(guide->GetCategory(0)), 0xC0000u | 150u);
  int32_t n = 0;
  uint8_t* bytes = nullptr;
  // Gives back the bytes of the 0x0E descriptor in a copy taken from the pool, which the caller
  // has to free.
  ApgChannelCopyCondExpr(pool, guide, &n, &bytes);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(bytes[0], 4);
  pool->Free(bytes);
  EXPECT_EQ(guide->GetGuideInclusionExprCount(), 2);
  // The channel stays viewable although its 0x0E expression is {4, 0}.
  EXPECT_EQ(guide->GetCanBeViewed(), 1);
  EXPECT_EQ(item->parents[3], guide) << "the definition is the ApgChannel's";

  // A minor number above 999 is ignored.
  shape.minor = 1000;
  // Without a usable minor, bit 31 stays clear too and the number is the bare major.
  Run(shape);
  EXPECT_EQ(channel->GetNumber(), 205);
}

TEST_F(ObjChannels, NamesByLanguage) {
  ChannelShape shape;
  shape.shortNames = {{2, 0, "KDEU"}, {0, 0, "KENG"}, {0, 0, "KTWO"}};
  // The longest long name wins: "Four" is shorter than the one before.
  shape.descriptors = {guideenc::NameDescriptor({{0, 0, "Eleven char"}}, {{0, 0}}),
                      guideenc::NameDescriptor({{0, 0, "Four"}}, {{0, 0}})};
  // The short names are taken in order: KDEU, in language 2, stands until KENG in language 0
  // replaces it, and KTWO, also language 0, comes too late.
  Run(shape);
  ref<ZelString> s;
  station->GetCallSign(&s);
  EXPECT_EQ(Str(s.get()), "KENG") << "language 0 replaces the first, then holds";
  guide->GetShortName(&s);
  EXPECT_EQ(Str(s.get()), "KENG");
  EXPECT_EQ(LongName(), "Eleven char");

  // At 16 characters this name would win on length, so only its name system keeps it out. With no
  // long name accepted, the long name is the short one.
  shape.descriptors = {guideenc::NameDescriptor({{0, 0, "Much longer name"}}, {{1, 0}})};
  Run(shape);
  EXPECT_EQ(LongName(), "KENG") << "another name system changes nothing";
}

TEST_F(ObjChannels, DefinitionStreams) {
  ChannelShape shape;
  shape.spi = 12;
  shape.scid = 0x44;
  shape.frequencyIndex = 3;
  // With spi 12 the definition gets one stream of type 3 that uses the channel's own SCID, 0x44.
  Run(shape);
  EXPECT_EQ(definition->GetSpi(), 12);
  EXPECT_EQ(definition->GetFrequencyIndex(), 3);
  ASSERT_EQ(definition->GetStreamTypeCount(), 1);
  EXPECT_EQ(definition->GetStreamType(0), 3);
  EXPECT_EQ(definition->GetLanguageCode(0), 0x656E67);
  EXPECT_EQ(definition->GetScid(0), 0x44);

  // With spi 126 the types and languages come from the listed streams, in their order.
  shape.spi = 126;
  shape.numberOfStreams = 2;
  shape.streams = {ChannelStream{2, 0, 0, {}}, ChannelStream{0xC8, 0, 0x667261, {}}};
  Run(shape);
  EXPECT_EQ(definition->GetNumberOfStreams(), 2);
  ASSERT_EQ(definition->GetStreamTypeCount(), 2);
  EXPECT_EQ(definition->GetStreamType(1), 0xC8);
  EXPECT_EQ(definition->GetLanguageCode(1), 0x667261);

  // Per-stream texts: entry i belongs to stream i.
  shape.spi = 127;
  shape.numberOfStreams = 3;
  ChannelStream video{2, 0x100, 0, {}};
  video.descriptors = {guideenc::AboutDescriptor({{{0, 0, "Pictures"}}})};
  ChannelStream audio{3, 0x101, 0x656E67, {}};
  audio.descriptors = {guideenc::ServiceLabelDescriptor({{1, 0, "Otro"}, {0, 0, "Main"}})};
  ChannelStream bare{3, 0x102, 0x737061, {}};
  shape.streams = {video, audio, bare};
  Run(shape);
  // Only the first stream has an about text, yet there are three entries: streams without one get
  // an empty string, so that the index still matches the stream.
  ASSERT_EQ(definition->GetAboutTextCount(), 3);
  ref<ZelString> s;
  definition->GetAboutText(0, &s);
  EXPECT_EQ(Str(s.get()), "Pictures");
  definition->GetAboutText(2, &s);
  EXPECT_EQ(Str(s.get()), "");
  ASSERT_EQ(definition->GetServiceLabelCount(), 3);
  // Otro comes first but is in language 1; the language 0 label replaces it, as with the short
  // names.
  definition->GetServiceLabel(1, &s);
  EXPECT_EQ(Str(s.get()), "Main");
  definition->GetServiceLabel(0, &s);
  EXPECT_EQ(Str(s.get()), "");
  EXPECT_EQ(definition->GetScid(2), 0x102);

  // Nothing playable: the definition is emptied, the channel still read.
  shape.spi = 127;
  shape.numberOfStreams = 1;
  shape.streams = {ChannelStream{0x99, 0x100, 0, {}}};
  // Stream type 0x99 is not accepted, so the count of 1 given in the shape must not survive. The
  // checks inside Run still demand all four records.
  Run(shape);
  EXPECT_EQ(definition->GetNumberOfStreams(), 0);
}

}  // namespace
