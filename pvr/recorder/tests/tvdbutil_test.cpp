// Packed program keys against hand-made words, the id texts, the capture
// request's program id, the bounded error text, the error filter and the
// lineup's channel operations with the made-up channels of numbers outside
// it, the guide check of a planned showing and the history of recorded
// programs.
#include "pvr/recorder/tvdbutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbstation.h"
#include "events/evtevent.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"

namespace {

// A packed key has its kind in the top byte, the two letters of a TMS id below it, and then the
// number, which runs from the low byte of the high word into the low word. The cast comes first
// because shifting a 32-bit value by 32 is undefined.
constexpr uint64_t K(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Kind 2 is two letters with six digits, 3 two letters with ten digits, 4 the letter A with a
// number and 1 a bare number. Refused text packs to 0, and key 0 prints as NULL, so those rows
// expect both.
TEST(PackedKeys, TextsPackIntoTheirWords) {
  struct Case {
    const char* text;
    bool tms;
    // EP9999999999 shows the split: the number is 0x2540BE3FF, so its leading 2 goes into the low
    // byte of the high word, 0x03455002, and 0x540BE3FF fills the low word.
    uint64_t key;
    // Need not be the input again: -5 prints as 4294967291, since a key of kind 1 is printed from
    // its low word, 0xFFFFFFFB.
    const char* formatted;
  } cases[] = {
      {"SH123456", true, K(0x02534800, 123456), "SH00123456"},  // six digits print as eight
      {"EP0123456789", true, K(0x03455000, 123456789), "EP0123456789"},
      {"EP9999999999", true, K(0x03455002, 0x540BE3FF), "EP9999999999"},  // 34 bits
      {"SHX23456", true, 0, "NULL"},
      {"SH12345", true, 0, "NULL"},
      {"A123", false, K(0x04000000, 123), "A123"},
      {"A", false, 0, "NULL"},
      {"Ax1", false, 0, "NULL"},
      {"CR12", false, 0, "NULL"},
      {"JG5", false, 0, "NULL"},
      {"42", false, K(0x01000000, 42), "42"},
      // The sign bits stop below the kind byte: the key stays of kind 1.
      {"-5", false, K(0x01FFFFFF, 0xFFFFFFFB), "4294967291"},
      {"A-7", false, 0, "NULL"},
  };
  for (const Case& c : cases) {
    uint64_t key = c.tms ? TvDbUtil::PackTmsId(c.text) : TvDbUtil::PackServerId(c.text);
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(TvDbUtil::FormatPackedId(key), c.formatted) << c.text;
  }
  // A kind that the formatter does not know gives question marks; NULL is kept for key 0.
  EXPECT_EQ(TvDbUtil::FormatPackedId(K(0x09000000, 1)), "???");
}

TEST(PackedKeys, TagsPrefixesAndNumbers) {
  // An EP number that ends in four zeros names a series: 1230000 / 10000 = 123, packed in the
  // short SH form.
  uint64_t series = TvDbUtil::PackTagProgramId('E', 'P', 1230000);
  EXPECT_EQ(TvDbUtil::FormatPackedId(series), "SH00000123");
  // The last four digits are 9999, so this one stays an episode.
  uint64_t episode = TvDbUtil::PackTagProgramId('E', 'P', 9999999999ull);
  EXPECT_EQ(TvDbUtil::FormatPackedId(episode), "EP9999999999");
  // 20000 ends in four zeros too, but an MV number is not folded into a series.
  EXPECT_EQ(TvDbUtil::FormatPackedId(TvDbUtil::PackTagProgramId('M', 'V', 20000)), "MV0000020000");

  int32_t isShort = -1;
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(series, &isShort), 123u);
  EXPECT_EQ(isShort, 1);
  // More than 32 bits, so the number has to be put together from both words of the key.
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(episode, &isShort), 9999999999ull);
  EXPECT_EQ(isShort, 0);
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(TvDbUtil::PackServerId("A77"), &isShort), 77u);
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(0, &isShort), 0u);
  EXPECT_EQ(TvDbUtil::GetPackedIdPrefix(episode), "EP");
  EXPECT_EQ(TvDbUtil::GetPackedIdPrefix(TvDbUtil::PackServerId("42")), "???");
}

// The answer is 1 when the text ends up as SH with six digits, and the text is rewritten in place.
// EP0012340000 ends in 0000, so its first six digits remain as SH001234; EP0012345678 does not and
// is left alone with answer 0. The letters SH are not enough: with eight digits the answer is 0 as
// well.
TEST(PackedKeys, NormalizedTmsIds) {
  struct Case {
    const char* in;
    int32_t answer;
    const char* out;
  } cases[] = {{"SH123456", 1, "SH123456"},
               {"EP0012340000", 1, "SH001234"},
               {"EP0012345678", 0, "EP0012345678"},
               {"MV123456", 0, "MV123456"},
               {"SH12345678", 0, "SH12345678"}};
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(TvDbUtil::NormalizeTmsId(&text), c.answer) << c.in;
    EXPECT_EQ(text, c.out);
  }
}

TEST(TvDbUtilText, CaptureRequestIdsAndErrorTexts) {
  // 'a' = 0x61; rotl(0x61, 5) ^ 'b' = 0xC42.
  EXPECT_EQ(TvDbUtil::MakeCaptureRequestProgramId("ab"), "CRProgram3138");
  // The number is printed in decimal, 0xC42 being 3138; without characters the hash keeps its
  // start of 0.
  EXPECT_EQ(TvDbUtil::MakeCaptureRequestProgramId(""), "CRProgram0");

  // No earlier text, whether null or empty, means no line break in front.
  EXPECT_EQ(TvDbUtil::CombineErrorText(nullptr, "x"), "x");
  EXPECT_EQ(TvDbUtil::CombineErrorText("", "x"), "x");
  EXPECT_EQ(TvDbUtil::CombineErrorText("a", "b"), "a\nb");
  // Joined, the texts take 1999 + 1 + 3 = 2003 characters, above the limit of 2000. The last 2000
  // are kept behind three dots, which makes 2003 again, so the length alone could not show the
  // cut; the checks of both ends do.
  std::string old(1999, 'o');
  std::string combined = TvDbUtil::CombineErrorText(old.c_str(), "new");
  EXPECT_EQ(combined.size(), 2003u);
  EXPECT_EQ(combined.substr(0, 4), "...o");
  EXPECT_EQ(combined.substr(combined.size() - 4), "\nnew");
  // 1000 + 1 + 999 is exactly the limit and passes uncut.
  EXPECT_EQ(TvDbUtil::CombineErrorText(std::string(1000, 'o').c_str(), std::string(999, 'n').c_str()).size(), 2000u);

  int32_t day = 0, seconds = -1;
  TvDbUtil::MaxTime().ToDaySeconds(&day, &seconds);
  EXPECT_EQ(day, 24855);
  EXPECT_EQ(seconds, 0);
}

struct ErrorFilter : rectest::RecorderVolume {};

TEST_F(ErrorFilter, OnlyLastingErrorsAreLogged) {
  // Takes away what set-up has logged, so the single line counted below belongs to this test.
  Logged();
  // LogError hands its status back unchanged, so a caller can wrap a return value in it. Success
  // leaves no line, nor do a lock conflict and a request to retry, which call for another try.
  for (ZelStatus s : {ZelStatus{kZelOk}, ZelStatus{errTmActiveLockConflict}, ZelStatus{errDbRetryNow}})
    EXPECT_EQ(TvDbUtil::LogError(885, s), s);
  EXPECT_EQ(TvDbUtil::LogError(985, errDbNotFound), errDbNotFound);
  std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("TvDbUtil"), std::string::npos);
  EXPECT_NE(lines[0].find(" at line 985"), std::string::npos);
}

// A lineup of one source with channels 2 and 3; numbers typed on the remote
// come from the list as they would on the screens.
struct FakeChannels : rectest::RecorderVolume {
  ref<DbChannelList> list;
  void SetUp() override {
    RecorderVolume::SetUp();
    // The lineup is committed before the cache manager is built anew below, so the channel list is
    // loaded from a database that already has both channels.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (int32_t n : {2, 3}) {
                  ref<DbStation> station;
                  if (ZelStatus s = DbStation::New(Text("OLD").get(), Text("n").get(), &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), n, station.get(), &channel)) return s;
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &manager);
    ASSERT_EQ(Job([&] { return DbGetChannelList(&list); }), 0);
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    list = nullptr;
    // The satellite test writes this file. The probe is reset after the removal, so later tests
    // probe without it; for the other tests the unlink finds nothing and its result is ignored.
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    RecorderVolume::TearDown();
  }
  // The list answers even for a number outside the lineup, and that entry is what the function
  // turns into a stored channel. The two texts become the new station's name and call sign, in
  // this order; for a number of the lineup they go unused. The NoRetry function leaves repeating
  // to its caller, hence the retry job.
  ZelStatus Fake(uint32_t number, ref<DbChannelListItem>* out) {
    ref<DbChannelListItem> typed = list->GetBestChannelForNumber(number, 0);
    return DbRetryJob(pool, [&] {
      return TvDbUtil::GetOrCreateFakeChannelNoRetry(list.get(), typed.get(), Text("Antenna").get(),
                                                     Text("Channel 9").get(), out);
    });
  }
  int32_t SourceChannels() {
    int32_t n = -1;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                n = source->GetChannelCount();
                return kZelOk;
              }),
              0);
    return n;
  }
};

TEST_F(FakeChannels, ATypedNumberGetsOneStationAndChannelThatTheNextCallFinds) {
  ref<DbChannelListItem> first;
  ASSERT_EQ(Fake(9, &first), 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetNumber(), 9u);
  EXPECT_EQ(first->GetSource(), 0);
  EXPECT_NE(first->GetStationRef(), DbNullObjId);
  EXPECT_EQ(SourceChannels(), 3);
  ref<DbStation> station;
  ASSERT_EQ(Job([&] { return DbStation::Fetch(first->GetStationRef(), &station); }), 0);
  ref<ZelString> callSign, name;
  station->GetCallSign(&callSign);
  station->GetName(&name);
  EXPECT_STREQ(callSign->Utf8(), "Channel 9");
  EXPECT_STREQ(name->Utf8(), "Antenna");

  // The list has it now: a second call finds the same channel, makes none.
  ref<DbChannelListItem> second;
  ASSERT_EQ(Fake(9, &second), 0);
  ASSERT_TRUE(second);
  EXPECT_GE(second->indexM, 0);
  EXPECT_EQ(second->GetStationRef(), first->GetStationRef());
  EXPECT_EQ(second->GetChannelRef(), first->GetChannelRef());
  EXPECT_EQ(SourceChannels(), 3);

  // A number of the lineup is its own entry.
  ref<DbChannelListItem> two;
  ASSERT_EQ(Fake(2, &two), 0);
  EXPECT_STREQ(two->GetCallsign(), "OLD");
  EXPECT_EQ(SourceChannels(), 3);
}

// Where the probe finds a satellite tuner, a typed number gets no stored channel: the call answers
// errDbNotFound, leaves out empty, and the source keeps its two channels.
TEST_F(FakeChannels, SatelliteUnitsMakeNone) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1\n");
  // The probe's result is kept between uses, so the order is fixed: write the file, drop the kept
  // result, then make the new ZelHwCap.
  ZelHwCap::ResetProbeForTesting();
  ref<ZelHwCap> probe = new (pool) ZelHwCap();  // probes again
  ASSERT_EQ(probe->GetDigitalTunerCount(), 1);
  ref<DbChannelListItem> out;
  EXPECT_EQ(Fake(9, &out), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_FALSE(out);
  EXPECT_EQ(SourceChannels(), 2);
}

// Favourite, record and surf marks of channel 2, from a given start.
TEST_F(FakeChannels, FavoriteAndRecordSurfMarksMoveTogether) {
  // The two calls do not mirror each other. A new favourite turns record and surf on, but clearing
  // it leaves them. Clearing record takes surf and favourite along, while setting it raises surf
  // and leaves favourite as it was.
  struct Marks {
    int32_t favorite, record, surf;
    bool operator==(const Marks&) const = default;
  };
  // Setting a flag that is already set differs too: for a favourite nothing moves, but the record
  // call still turns surf on, as {1, 1, 0} becoming {1, 1, 1} shows.
  struct Case {
    bool favoriteCall;
    int32_t flag;
    Marks before, after;
  } cases[] = {
      {true, 1, {0, 0, 0}, {1, 1, 1}},   // a new favourite is recorded and surfed
      {true, 0, {1, 1, 1}, {0, 1, 1}},
      {true, 1, {1, 0, 0}, {1, 0, 0}},   // unchanged favourite: nothing else moves
      {false, 0, {1, 1, 1}, {0, 0, 0}},  // no longer recorded: no longer a favourite
      {false, 1, {1, 1, 0}, {1, 1, 1}},
      {false, 1, {0, 1, 1}, {0, 1, 1}},
  };
  ref<DbChannelListItem> two = list->GetChannelAtIndex(0);
  // Given marks are written and read back in one transaction; with null it just reads. The null
  // read after the call under test therefore shows what was stored.
  auto marks = [&](const Marks* set) {
    Marks m{};
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbChannel> channel;
                if (ZelStatus s = two->FetchChannel(&channel)) return s;
                if (set) {
                  channel->SetFavorite(set->favorite);
                  channel->SetRecord(set->record);
                  channel->SetSurf(set->surf);
                }
                m = {channel->GetFavorite(), channel->GetRecord(), channel->GetSurf()};
                return kZelOk;
              }),
              0);
    return m;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.favoriteCall << c.flag << c.before.favorite << c.before.record);
    marks(&c.before);
    EXPECT_EQ(Job([&] {
                return c.favoriteCall ? TvDbUtil::SetChannelFavoriteNoRetry(two.get(), c.flag)
                                      : TvDbUtil::SetChannelRecordSurfNoRetry(two.get(), c.flag);
              }),
              0);
    EXPECT_TRUE(marks(nullptr) == c.after);
  }
}

TEST_F(FakeChannels, AShowingsChannelNumberIsItsStationsEntry) {
  ref<DbShowing> showing;
  // The duration comes before the start in this call: 1800 seconds long, from second 0.
  DbShowingBase::NewDetached(&showing, pool, 20000, 1800, 0);
  showing->SetStationRef(list->GetChannelAtIndex(1)->GetStationRef());
  EXPECT_EQ(TvDbUtil::GetChannelNumber(pool, showing.get()), 3);
  // This station is in the database, but no channel of the lineup carries it, so the answer is -1,
  // the same as for a null showing.
  ref<DbStation> stray;
  ASSERT_EQ(Commit([&] { return DbStation::New(Text("X").get(), Text("x").get(), &stray); }), 0);
  showing->SetStationRef(stray->GetObjectRef());
  EXPECT_EQ(TvDbUtil::GetChannelNumber(pool, showing.get()), -1);
  EXPECT_EQ(TvDbUtil::GetChannelNumber(pool, nullptr), -1);
}

// A satellite channel's logo is its guide channel's LogoIndex; a channel
// the guide does not describe, or describes without one, has none.
TEST_F(FakeChannels, ASatelliteLogoIsTheGuideChannelsLogoIndex) {
  // Builds the list entry by hand from raw words. Each call stores one more channel 700; that is
  // no conflict here, because the lookup follows the entry's channel reference and not its number.
  auto entry = [&](int32_t logo, bool guide) {
    ref<DbChannel> channel;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbStation> station;
                if (ZelStatus s = DbSetup::FetchByPath("/Setup", &setup)) return s;
                if (ZelStatus s = DbStation::New(Text("SAT").get(), Text("s").get(), &station)) return s;
                if (ZelStatus s = DbChannel::New(setup.get(), 700, station.get(), &channel)) return s;
                ref<DbSignalSource> source;
                if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                source->AddChannel(channel.get());
                if (!guide) return kZelOk;
                ref<DbApgChannel> apg;
                if (ZelStatus s = DbApgChannel::New(7, &apg)) return s;
                // A negative logo leaves the field unset, which must answer -1 just as a channel
                // without a guide channel does.
                if (logo >= 0) apg->SetLogoIndex(logo);
                channel->SetApgChannel(apg.get());
                return kZelOk;
              }),
              0);
    uint32_t words[kDbEntryWords] = {};
    words[kDbEntryNumber] = 700;
    words[kDbEntryChannelFile] = channel->GetObjectRef().idFile;
    words[kDbEntryChannelSub] = static_cast<uint32_t>(channel->GetObjectRef().idSubobject);
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, words, nullptr));
  };
  EXPECT_EQ(TvDbUtil::GetSatelliteLogoIndex(pool, entry(0x20005, true).get()), 0x20005);
  EXPECT_EQ(TvDbUtil::GetSatelliteLogoIndex(pool, entry(-1, true).get()), -1);
  EXPECT_EQ(TvDbUtil::GetSatelliteLogoIndex(pool, entry(0, false).get()), -1);
  EXPECT_EQ(TvDbUtil::GetSatelliteLogoIndex(pool, nullptr), -1);
}

// Names in the history as recordings leave them, for four objects; the
// look-back is 30 days.
struct NoReRecord : rectest::RecorderVolume {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  void SetUp() override {
    RecorderVolume::SetUp();
    UseResources({{0x18, {{0x36, "30"}}}});
    uint32_t* ids[] = {&a, &b, &c, &d};
    for (uint32_t* id : ids) {
      // Stations are made simply to have four objects; the history holds their file numbers, so
      // their kind does not matter.
      ref<DbStation> object;
      ASSERT_EQ(Commit([&] { return DbStation::New(Text("S").get(), Text("s").get(), &object); }), 0);
      *id = object->GetObjectRef().idFile;
    }
    Name("A1f", 2, 99999, a);  // kept, or recorded and not cancelled
    Name("A1f", 2, 19950, b);  // cancelled long ago
    Name("A1f", 1, 19990, c);  // a loose one, cancelled lately
    Name("7", 2, 99999, d);
  }
  void Name(const char* id, int32_t kind, int32_t day, uint32_t object) {
    ref<ZelString> name;
    DbNoReRecordEntry(&name, pool, id, kind, day, object);
    ASSERT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, name->Utf8(), object); }), 0);
  }
  static ZelTime Day(int32_t day) {
    ZelTime t;
    t.FromDaySeconds(day, 3600);
    return t;
  }
};

// Answer 0 means an entry was found, 1 that there was none. From day 20000 the 30 days reach back
// to 19970: a's 99999 and c's 19990 count, b's 19950 does not. From day 19960 they reach back to
// 19930, and b counts. c is of kind 1 and is considered when both is set.
TEST_F(NoReRecord, TheHistoryIsSearchedWithinTheLookBackAndWithoutTheOwnRecording) {
  // Letter and number as in the names above: 'A' with 0x1f is the text A1f, the number being in
  // hexadecimal.
  const DbProgramIdCode series{'A', 0x1f};
  struct Case {
    int32_t day, both;
    uint32_t NoReRecord::*excluded;  // null: none
    int32_t answer;
    uint32_t NoReRecord::*found;
  } cases[] = {
      {20000, 0, nullptr, 0, &NoReRecord::a},
      {20000, 0, &NoReRecord::a, 1, nullptr},  // b lies before the window
      {20000, 1, &NoReRecord::a, 0, &NoReRecord::c},
      {19960, 0, &NoReRecord::a, 0, &NoReRecord::b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.day << " " << k.both);
    DbObjId excluded{k.excluded ? this->*k.excluded : 0u, -1};
    DbObjId found{0, 0};
    EXPECT_EQ(TvDbUtil::FindNoReRecordEntry(pool, series, Day(k.day), k.both, excluded, &found), k.answer);
    if (k.found) {
      EXPECT_EQ(found, (DbObjId{this->*k.found, -1}));
    }
  }
  // 31 is 0x1f again but without the letter, so the entries of A1f must not match. With nothing
  // found, a null result pointer is accepted.
  EXPECT_EQ(TvDbUtil::FindNoReRecordEntry(pool, DbProgramIdCode{0, 31}, Day(20000), 1, DbObjId{0, -1}, nullptr), 1);

  // The first is 0 because b and c are entered for the series too. The second is 1, as d is the
  // sole entry of 7. The third is 0, as a has no entry there.
  EXPECT_EQ(TvDbUtil::FNoReRecordOnlyFor(pool, series, DbObjId{a, -1}), 0);
  EXPECT_EQ(TvDbUtil::FNoReRecordOnlyFor(pool, DbProgramIdCode{0, 7}, DbObjId{d, -1}), 1);
  EXPECT_EQ(TvDbUtil::FNoReRecordOnlyFor(pool, DbProgramIdCode{0, 7}, DbObjId{a, -1}), 0);
}

// Channel 2's guide airs News (series S1) from 1h to 2h on kGuideDay; a
// station outside the lineup airs it too.
struct GuideCheck : FakeChannels {
  static constexpr int32_t kGuideDay = 200;
  DbObjId news, sameSeries, otherSeries, noSeries, stray;
  // The order matters: the list comes from the base, programs name their series, and MakeDay puts
  // news into the guide, so news must exist before it.
  void SetUp() override {
    FakeChannels::SetUp();
    DbObjId s1 = NewSeries("S1"), s2 = NewSeries("S2");
    news = NewProgram("News", s1);
    sameSeries = NewProgram("News again", s1);
    otherSeries = NewProgram("Sport", s2);
    noSeries = NewProgram("Film", DbNullObjId);
    ref<DbStation> station;
    ASSERT_EQ(Commit([&] { return DbStation::New(Text("STRAY").get(), Text("s").get(), &station); }), 0);
    stray = station->GetObjectRef();
    MakeDay(list->GetChannelAtIndex(0)->GetStationRef());
    MakeDay(stray);
  }
  DbObjId NewSeries(const char* title) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&] { return DbSeries::New(Text(title).get(), &series); }), 0);
    return series->GetObjectRef();
  }
  DbObjId NewProgram(const char* title, DbObjId series) {
    ref<DbProgram> program;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgram::New(Text(title).get(), &program)) return s;
                if (series == DbNullObjId) return kZelOk;
                ref<DbSeries> object;
                if (ZelStatus s = DbSeries::Fetch(series, &object)) return s;
                program->SetSeries(object.get());
                return kZelOk;
              }),
              0);
    return program->GetObjectRef();
  }
  void MakeDay(DbObjId stationRef, int32_t dayNumber = kGuideDay) {
    // Declared outside the lambda so that it lasts through the commit.
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> station;
                ref<DbProgram> program;
                ref<DbStationDay> day;
                ref<DbShowing> showing;
                if (ZelStatus s = DbStation::Fetch(stationRef, &station)) return s;
                if (ZelStatus s = DbProgram::Fetch(news, &program)) return s;
                if (ZelStatus s = DbStationDay::New(dayNumber, station.get(), &day)) return s;
                // Should the body run again, the old Vouch has to go before the next is made;
                // plain assignment would build the new one first.
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(1);
                if (ZelStatus s = DbShowing::NewIn(day.get(), dayNumber, 3600, program.get(), station.get(), 3600,
                                                   &showing))
                  return s;
                return day->AddShowing(showing->GetObjectRef(), 3600);
              }),
              0);
    manager->Flush();
  }
};

// Reason 5 stands in both of its rows. Otherwise the guide must have a showing with the same start
// and length, on a station of the lineup. Then a different series ends it, unless the reason is 4,
// manual; a program without a series contradicts nothing and stands.
TEST_F(GuideCheck, APlannedShowingStandsWhileTheGuideAgrees) {
  struct Case {
    const char* name;
    int32_t reason, time, duration;
    DbObjId GuideCheck::*program;
    bool onStray;
    // The two answers are separate: another program of the same series stands with sameProgram 0,
    // while a station off the lineup gives sameProgram 1 and does not stand. When the length is
    // 1800 against the guide's 3600, both are 0 although the program is the same.
    int32_t stillValid, sameProgram;
  } cases[] = {
      {"made up, off the guide", 5, 10 * 3600, 3600, &GuideCheck::news, false, 1, 1},
      {"planned, off the guide", 3, 10 * 3600, 3600, &GuideCheck::news, false, 0, 0},
      {"made up, in the guide", 5, 3600, 3600, &GuideCheck::otherSeries, false, 1, 0},
      {"as aired", 3, 3600, 3600, &GuideCheck::news, false, 1, 1},
      {"times moved", 3, 3600, 1800, &GuideCheck::news, false, 0, 0},
      {"same series", 3, 3600, 3600, &GuideCheck::sameSeries, false, 1, 0},
      {"other series", 3, 3600, 3600, &GuideCheck::otherSeries, false, 0, 0},
      {"no series", 3, 3600, 3600, &GuideCheck::noSeries, false, 1, 0},
      {"manual", 4, 3600, 3600, &GuideCheck::otherSeries, false, 1, 0},
      {"station off the lineup", 3, 3600, 3600, &GuideCheck::news, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref<DbShowing> planned;
    DbShowingBase::NewDetached(&planned, pool, kGuideDay, c.duration, c.time);
    planned->SetReason(c.reason);
    planned->SetStationRef(c.onStray ? stray : list->GetChannelAtIndex(0)->GetStationRef());
    planned->SetProgramRef(this->*c.program);
    int32_t stillValid = -1, sameProgram = -1;
    ASSERT_EQ(TvDbUtil::CheckShowingInGuide(pool, planned.get(), &stillValid, &sameProgram), 0);
    EXPECT_EQ(stillValid, c.stillValid);
    EXPECT_EQ(sameProgram, c.sameProgram);
  }
}

TEST_F(GuideCheck, TheShowingAtATimeIsMadeUpWhereTheGuideHasNone) {
  ref<DbChannelListItem> two = list->GetChannelAtIndex(0);
  auto at = [](int32_t second) {
    ZelTime t;
    t.FromDaySeconds(kGuideDay, second);
    return t;
  };
  ref<DbShowing> aired;
  ASSERT_EQ(TvDbUtil::GetShowingAtTime(pool, two.get(), at(5400), &aired), 0);
  EXPECT_EQ(aired->GetTime(), 3600);
  EXPECT_EQ(aired->GetProgram(), news);

  ref<DbShowing> madeUp;
  // Nothing airs at 10:00, so the showing starts at the very second asked for, lasts half an hour
  // and gets reason 3, which the guide check above does not let stand without a matching airing.
  ASSERT_EQ(TvDbUtil::GetShowingAtTime(pool, two.get(), at(36000), &madeUp), 0);
  EXPECT_EQ(madeUp->GetDate(), kGuideDay);
  EXPECT_EQ(madeUp->GetTime(), 36000);
  EXPECT_EQ(madeUp->GetDuration(), 1800);
  EXPECT_EQ(madeUp->GetReason(), 3);
  EXPECT_EQ(madeUp->GetStation(), two->GetStationRef());
  ref<DbProgram> program;
  ASSERT_EQ(Job([&] { return DbProgram::Fetch(madeUp->GetProgram(), &program); }), 0);
  ref<ZelString> title;
  program->GetTitle(&title);
  EXPECT_STREQ(title->Utf8(), "");
}

// Equal starts go by the lineup's order: channel 2's station, channel 3's,
// then a station off the lineup.
TEST_F(GuideCheck, ShowingsSortByStartThenByChannelOrder) {
  DbObjId two = list->GetChannelAtIndex(0)->GetStationRef(), three = list->GetChannelAtIndex(1)->GetStationRef();
  auto at = [&](int32_t second, DbObjId station) {
    ref<DbShowing> s;
    DbShowingBase::NewDetached(&s, pool, kGuideDay, 1800, second);
    s->SetStationRef(station);
    return s;
  };
  struct Case {
    int32_t startA, stationA, startB, stationB, sign;  // station 0: off the lineup
  } cases[] = {
      {100, 3, 200, 2, -1}, {200, 2, 100, 3, 1}, {100, 2, 100, 3, -1}, {100, 3, 100, 2, 1},
      {100, 3, 100, 0, -1}, {100, 0, 100, 2, 1}, {100, 3, 100, 3, 0},
  };
  auto station = [&](int32_t n) { return n == 2 ? two : n == 3 ? three : stray; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startA << "/" << c.stationA << " " << c.startB << "/" << c.stationB);
    int32_t r = TvDbUtil::CompareShowings(at(c.startA, station(c.stationA)).get(),
                                          at(c.startB, station(c.stationB)).get());
    // Reduced to -1, 0 or 1, since just the sign of the comparison matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST_F(GuideCheck, ACopyKeepsTheAiringAndTheGuideMarksOnly) {
  // full has the marks set; bare lacks them and has no station either. The copy must keep unset
  // apart from 0, which is why the Has calls are compared and not just values.
  ref<DbShowing> full, bare;
  DbShowingBase::NewDetached(&full, pool, kGuideDay, 2700, 5400);
  full->SetStationRef(stray);
  full->SetProgramRef(news);
  full->SetPartIndex(2);
  full->SetPartCount(3);
  full->SetLive(1);
  full->SetPremiere(4);
  full->SetBits(0x20);
  full->SetTvRating(5);
  // Dolby and the reason are set on full to show that they do not come over: the copy has no Dolby
  // mark, and its reason is 2 instead of 5.
  full->SetDolby(1);
  full->SetReason(5);
  DbShowingBase::NewDetached(&bare, pool, kGuideDay, 600, 60);
  bare->SetProgramRef(noSeries);
  for (DbShowing* from : {full.get(), bare.get()}) {
    ref<DbShowing> copy;
    ASSERT_EQ(Job([&] { return TvDbUtil::CopyShowingNoRetry(from, pool, &copy); }), 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetDate(), from->GetDate());
    EXPECT_EQ(copy->GetTime(), from->GetTime());
    EXPECT_EQ(copy->GetDuration(), from->GetDuration());
    EXPECT_EQ(copy->GetStation(), from->GetStation());
    EXPECT_EQ(copy->GetProgram(), from->GetProgram());
    EXPECT_EQ(copy->GetPartIndex(), from->GetPartIndex());
    EXPECT_EQ(copy->GetPartCount(), from->GetPartCount());
    EXPECT_EQ(copy->GetReason(), 2);
    EXPECT_EQ(copy->HasLive(), from->HasLive());
    EXPECT_EQ(copy->HasPremiere(), from->HasPremiere());
    EXPECT_EQ(copy->HasBits(), from->HasBits());
    EXPECT_EQ(copy->HasTvRating(), from->HasTvRating());
    EXPECT_FALSE(copy->HasDolby());
    EXPECT_FALSE(copy->HasApgScheduleEvent());
  }
  ref<DbShowing> copy;
  ASSERT_EQ(Job([&] { return TvDbUtil::CopyShowingNoRetry(full.get(), pool, &copy); }), 0);
  EXPECT_EQ(copy->GetLive(), 1);
  EXPECT_EQ(copy->GetPremiere(), 4);
  EXPECT_EQ(copy->GetBits(), 0x20);
  EXPECT_EQ(copy->GetTvRating(), 5);
}

// The guide's satellite event stays readable from the copy once the copy's
// transaction has committed.
TEST_F(GuideCheck, ACopyNamesTheGuidesSatelliteEvent) {
  DbObjId stationRef = list->GetChannelAtIndex(0)->GetStationRef();
  ZelTime start;
  start.FromDaySeconds(kGuideDay, 3600);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbStationDay> day;
              ref<DbShowing> aired;
              ref<DbApgScheduleEvent> event;
              int32_t index = 0;
              if (ZelStatus s = DbFindShowingAtTime(stationRef, start, &day, &index, &aired)) return s;
              // The event is made in the guide's showing and saved before the showing names it;
              // saving the showing last stores the link.
              if (ZelStatus s = DbApgScheduleEventBase::NewIn(aired.get(), &event)) return s;
              event->SetEventPipIndicator(7);
              event->SetPipMessageNumber(12);
              if (ZelStatus s = DbJobSaveObject(event.get())) return s;
              aired->SetApgScheduleEvent(event.get());
              return DbJobSaveObject(aired.get());
            }),
            0);
  manager->Flush();
  ref<DbShowing> copy;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbStationDay> day;
              ref<DbShowing> aired;
              int32_t index = 0;
              if (ZelStatus s = DbFindShowingAtTime(stationRef, start, &day, &index, &aired)) return s;
              return TvDbUtil::CopyShowingNoRetry(aired.get(), pool, &copy);
            }),
            0);
  ASSERT_TRUE(copy->HasApgScheduleEvent());
  // Flushed again, so that the event is fetched through the copy's own reference and not met in a
  // cache filled by the transaction above.
  manager->Flush();
  int32_t indicator = -1, message = -1;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbApgScheduleEvent> event;
              if (ZelStatus s = copy->GetApgScheduleEventObject(&event)) return s;
              indicator = event->GetEventPipIndicator();
              message = event->GetPipMessageNumber();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(indicator, 7);
  EXPECT_EQ(message, 12);
}

// Second 3600 at -5 hours is 3600 - 18000 = -14400, wrapped by 86400 to 72000, hour 20 of the day
// before. In July summer time adds an hour, giving 21; in January the same setting adds none.
TEST_F(GuideCheck, TheLocalStartHourTakesTheZoneAndSummerTime) {
  struct Case {
    int32_t day, second, offset, dst, hour;
  } cases[] = {
      {20468, 3600, 0, 0, 1},           // 15 January
      {20468, 3600, -5 * 3600, 0, 20},  // the day before, locally
      {20468, 23 * 3600, 3600, 0, 0},   // the day after
      {20468, 3600, -5 * 3600, 1, 20},  // no summer time in January
      {20635, 3600, -5 * 3600, 1, 21},  // 1 July
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << " " << c.second << " " << c.offset << " " << c.dst);
    // Both settings belong to the process and not to the showing, so they go back to 0 after the
    // loop for the tests that follow.
    DbSetCachedTimeZoneOffset(c.offset);
    DbSetCachedDaylightSaving(c.dst);
    ref<DbShowing> s;
    DbShowingBase::NewDetached(&s, pool, c.day, 1800, c.second);
    EXPECT_EQ(TvDbUtil::GetLocalStartHour(s.get()), c.hour);
  }
  DbSetCachedTimeZoneOffset(0);
  DbSetCachedDaylightSaving(0);
}

// Data of day 100 reach the last second of day 101.
TEST(GuideDays, WholeDaysLeftAroundTheDayBoundary) {
  // The count is the whole days from now to that last second, less one and not below 0. Day 98,
  // second 86399 is exactly 3 days before it, which gives 2; one second later just 2 whole days
  // remain, which gives 1. The answer is 1 in the rows with a day left, otherwise 0.
  struct Case {
    int32_t day, second, current, daysLeft;
  } cases[] = {
      {98, 86399, 1, 2},  {99, 0, 1, 1},      {99, 86399, 1, 1}, {100, 0, 0, 0},
      {101, 86399, 0, 0},  // the very last second
      {102, 0, 0, 0},      // the data ran out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << " " << c.second);
    ZelTime now;
    now.FromDaySeconds(c.day, c.second);
    int32_t daysLeft = -1;
    EXPECT_EQ(TvDbUtil::GuideDaysLeftAt(100, now, &daysLeft), c.current);
    EXPECT_EQ(daysLeft, c.daysLeft);
  }
}

// percent is the third time's distance from now against the second's: 30 of 100 minutes is 30.
// half needs more than 50 percent, as exactly 50 gives 0. The time returned is the third one,
// after any raising.
TEST(GuideDays, CoverageProgressRaisesItsTimesToNow) {
  const int32_t day = 20000, minute = 600;  // now: 10:00
  struct Case {
    int32_t second, third;  // minutes from now
    uint32_t percent;
    // With the second time raised to now the span is 0 minutes; percent is then 0 rather than the
    // result of a division by zero, and the time is still 30 minutes on.
    int32_t half, timeMinutes;
  } cases[] = {
      {100, 30, 30, 0, 30}, {100, 60, 60, 1, 60}, {100, 50, 50, 0, 50},
      {-10, 30, 0, 0, 30},  // the second is raised to now
      {100, -5, 0, 0, 0},   // so is the third
  };
  ZelTime now;
  now.FromDaySeconds(day, minute * 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.second << " " << c.third);
    // Three times of four bytes, day and then minute of the day, high byte first: day 20000 is
    // 0x4E20, stored as 4E 20, and minute 700 is 0x2BC, stored as 02 BC.
    uint8_t times[12] = {};
    int32_t at[3] = {minute - 60, minute + c.second, minute + c.third};
    for (int32_t i = 0; i < 3; i++) {
      times[4 * i] = static_cast<uint8_t>(day >> 8);
      times[4 * i + 1] = static_cast<uint8_t>(day);
      times[4 * i + 2] = static_cast<uint8_t>(at[i] >> 8);
      times[4 * i + 3] = static_cast<uint8_t>(at[i]);
    }
    int32_t half = -1;
    uint32_t percent = 99;
    ZelTime until;
    ComputeGuideProgress(times, now, &half, &percent, &until);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(half, c.half);
    EXPECT_EQ(until, now + ZelTime(int64_t{c.timeMinutes} * 60 * ZelTime::kNsPerSec));
  }
}

TEST_F(GuideCheck, GuideDataStatusFollowsTheDataTheSetupAndTheReport) {
  DbSetCachedTimeZoneOffset(0);
  DbSetCachedDaylightSaving(0);
  ZelTime now;
  // The calls below are given no time and go by the clock, so the guide day and the report are
  // laid out from the present.
  now.SetNow();
  int32_t today = 0, second = 0;
  now.ToDaySeconds(&today, &second);
  // The guide's old days lie in the past: nothing left.
  int32_t daysLeft = -1;
  // Day 200 is long past, yet the days left stop at 0 and do not go negative.
  EXPECT_EQ(TvDbUtil::GetGuideDaysLeft(1, pool, &daysLeft), 0);
  EXPECT_EQ(daysLeft, 0);

  MakeDay(list->GetChannelAtIndex(0)->GetStationRef(), today + 3);
  ref<DbStationDayStatistics> statistics;
  manager->GetStationDayStatistics(&statistics);
  statistics->UpdateBounds();
  // Whatever the hour now, four whole days remain to the end of today + 4.
  EXPECT_EQ(TvDbUtil::GetGuideDaysLeft(1, pool, &daysLeft), 1);
  // The count is again one less than the whole days remaining: 4 - 1 = 3.
  EXPECT_EQ(daysLeft, 3);
  // Without the flag, guided set-up must be through its second step.
  EXPECT_EQ(TvDbUtil::GetGuideDaysLeft(0, pool, &daysLeft), 0);
  EXPECT_EQ(daysLeft, 0);

  // A coverage report three quarters of the way: the second time two hours
  // on, the third an hour and a half.
  int32_t minutes = second / 60;
  EvtEvent report(0x40039);
  // Day in the high half, minute in the low half. Near midnight the minute passes 1440 without a
  // carry into the day; it still fits its 16 bits.
  report.SetWord(2, static_cast<uint32_t>(today) << 16 | static_cast<uint32_t>(minutes + 121));
  report.SetWord(3, static_cast<uint32_t>(today) << 16 | static_cast<uint32_t>(minutes + 91));
  int32_t first = -1, percent = -1, refreshed = -1;
  EXPECT_EQ(TvDbUtil::GetGuideDataStatus(1, pool, &report, &first, &percent, &refreshed, &daysLeft), 1);
  EXPECT_EQ(first, 1);
  // With the cut seconds the ratio lies between 91 / 121, about 75.2 percent, and 90 / 120, which
  // is 75. If the clock reaches the next minute during the test it falls just below 75, so 74 is
  // allowed.
  EXPECT_GE(percent, 74);
  EXPECT_LE(percent, 75);
  EvtEvent other(0x10039);
  EXPECT_EQ(TvDbUtil::GetGuideDataStatus(1, pool, &other, &first, &percent, &refreshed, &daysLeft), 1);
  EXPECT_EQ(first, 1);
  // Another event code does not count as a coverage report: percent, still 74 or 75 from the call
  // before, must be written back to 0, while the answer and first are 1 as before.
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(refreshed, 0);  // this cache has no index readers
}

}  // namespace
