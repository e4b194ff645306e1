/*
 * Checks the texts the interface shows and logs: capitalised words, debug lines, channel names,
 * recording and slot titles, dates, genres and guide descriptions. Many tests store a program,
 * station, recording and showing through UiText::Stored, then compare the text made from them with
 * a literal or with Res, which reads the resource table directly. Whether the box counts as a
 * satellite unit depends on /dev/mswitch0 and a hardware probe, so the probe is reset after that
 * file is written or removed. The second half keeps the file in place for whole tests and adds a
 * genre mapper, so that satellite guide data feeds the same functions.
 */
#include "ui/framework/uitext.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgprogram.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "platform/kelupath.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitime.h"
#include "ui/satellite/apggenremapper.h"

namespace {

TEST(UiTextPlain, CapitalizeWords) {
  // A space, a hyphen or an apostrophe starts a new word. An ordinary word gets one capital and
  // the rest in lower case, so "SAN" becomes "San", while some words come out wholly in capitals,
  // such as "ABC", "TV" and "MAR". In "2go" the digit takes the first place and the letters after
  // it are raised.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"the lord of the rings", "The Lord Of The Rings"},
      {"abc news at nine", "ABC News At Nine"},
      {"SAN JOSE-del mar, inc.", "San Jose-Del MAR, Inc."},
      {"tv 2go a", "TV 2GO A"},  // "go" matches nothing; "a" matches
      {"o'brien", "O'Brien"},  // "o" is a prefix of "on"
      {"", ""},
  };
  for (const Case& c : cases) {
    // CapitalizeWords changes the text in place, so it needs a writable copy and not the literal.
    // Inputs must stay below 64 characters or snprintf cuts them before the test begins.
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    CapitalizeWords(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

struct UiText : uitest::UiVolume {
  // A stored program, station, recording and its showing; the showing's reference.
  DbObjId Stored(const std::string& title, const char* callSign = "KXYZ", DbObjId* recordingRef = nullptr,
                 int32_t guideBehavior = -1) {
    ref<DbShowing> showing;
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> program;
                ref<DbStation> station;
                if (ZelStatus s = DbProgramBase::New(Text(title.c_str()), &program)) return s;
                program->SetTmsId(Text("EP0001"));
                if (ZelStatus s = DbStationBase::New(Text(callSign), Text("Channel Nine"), &station)) return s;
                station->SetTmsId(Text("10001"));
                // The recording is made first because the showing is created inside it; SetShowing
                // then links the recording back to that showing. The showing starts at second 3600
                // of day 11386 and lasts 1800 seconds, which is the 1:00 to 1:30 on 3/5 that the
                // debug line test expects.
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                if (ZelStatus s = DbShowingBase::NewIn(r, 11386, 1800, program, station, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                // The default of -1 stores no behavior object at all, which is a different case
                // from a stored behavior of 0.
                if (guideBehavior >= 0) {
                  ref<DbRecordingBehavior> b;
                  if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r, 0, 0, guideBehavior, 0, &b)) return s;
                  r->SetRecordingBehavior(b.get());
                }
                return kZelOk;
              }),
              0);
    if (recordingRef) *recordingRef = r->GetObjectRef();
    return showing ? showing->GetObjectRef() : DbNullObjId;
  }
};

TEST_F(UiText, DebugLinesAreCutToTheirBuffers) {
  // A guide title longer than the line's buffer: cut, never a stop.
  std::string title(600, 'T');
  DbObjId id = Stored(title);
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelStatus s = DbShowing::Fetch(id, &showing);
              return s ? s : showing->GetProgramObject(&program);
            }),
            0);
  const char* line = ShowingToString(pool, showing.get());
  // The 600-character title alone overfills the buffer, so the text must end exactly one byte
  // short of its size, leaving room for the terminating zero. The start of the line and of the
  // title must survive the cut.
  EXPECT_EQ(strlen(line), static_cast<size_t>(kShowingToStringBytes - 1));
  EXPECT_EQ(std::string(line).find("Showing 0x"), 0u);
  EXPECT_NE(std::string(line).find("'TTTT"), std::string::npos);
  line = ProgramToString(pool, program.get());
  EXPECT_EQ(strlen(line), static_cast<size_t>(kProgramToStringBytes - 1));

  DbObjId shortRef = Stored("News");
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelStatus s = DbShowing::Fetch(shortRef, &showing);
              return s ? s : showing->GetProgramObject(&program);
            }),
            0);
  std::string full = ShowingToString(pool, showing.get());
  EXPECT_NE(full.find(": 'News' (local time 3/5 1:00 " + Res(0x20054) + "->1:30 " + Res(0x20054) + " on "),
            std::string::npos)
      << full;
  // These setters change the fetched object in memory, and the line is made from that object. An
  // empty episode title prints the same placeholder as a missing one, and flag 0 puts the RUBBISH
  // mark in front of the title.
  program->SetEpisodeTitle(Text(""));
  program->SetBitsFlag0();
  std::string p = ProgramToString(pool, program.get());
  EXPECT_NE(p.find(": RUBBISH 'News' / '<NULL Ep Title>' (ApgProg 0/0)"), std::string::npos) << p;
  EXPECT_STREQ(ShowingToString(pool, nullptr), "Showing: NULL Showing!");
  EXPECT_STREQ(ProgramToString(pool, nullptr), "Program: NULL Program!");
  EXPECT_STREQ(ChannelToString(nullptr), "<NULL channel>");
  ref<DbShowing> fake;
  // A detached showing has no file in the database, so its id prints as 0 and the line marks it as
  // fake. Program and station are absent too, and each has its own placeholder.
  DbShowing::NewDetached(&fake, pool, 11386, 60, 0);
  std::string f = ShowingToString(pool, fake.get());
  EXPECT_NE(f.find(" *** FAKE! *** (0/"), std::string::npos) << f;
  EXPECT_NE(f.find("'<NULL Program>'"), std::string::npos);
  EXPECT_NE(f.find("on <No Station>)"), std::string::npos);
}

TEST_F(UiText, ShowingLogTextsAreCutAndCached) {
  DbObjId id = Stored(std::string(50, 'x'), "ABCDEFGHIJKLMNOPQRS");
  ShowingLogTexts t;
  // The counter runs on across calls, so its value is noted first and compared as a difference:
  // two lookups of one showing may add a single read. The texts are cut to 40 characters for the
  // title and 15 for the call sign.
  int32_t reads = ShowingLogTextsReads();
  ASSERT_EQ(GetShowingLogTexts(id, pool, &t), 0);
  EXPECT_EQ(Str(t.title), std::string(40, 'x'));
  EXPECT_EQ(Str(t.callSign), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(Str(t.programId), "EP0001");
  EXPECT_EQ(Str(t.stationId), "10001");
  EXPECT_EQ(Str(t.inputName), "?");  // no channel carries the station
  EXPECT_EQ(t.channelNumber, 0);
  ShowingLogTexts again;
  ASSERT_EQ(GetShowingLogTexts(id, pool, &again), 0);
  EXPECT_EQ(ShowingLogTextsReads(), reads + 1);
  EXPECT_EQ(Str(again.title), std::string(40, 'x'));
  EXPECT_NE(GetShowingLogTexts(DbObjId{0x7FFFFF, 3}, pool, &t), 0);
  // A failed lookup also empties the texts: t still held the forty x's from the first call.
  EXPECT_EQ(Str(t.title), "");
}

TEST_F(UiText, RecordingInProgressTitle) {
  DbObjId recording;
  Stored("", "KABC", &recording);
  ref<ZelString> title = Text("kept");
  GetRecordingInProgressTitle(pool, recording.idFile, &title);
  EXPECT_EQ(Str(title), Res(0x20099) + " ");
  Stored("Movie", "KABC", &recording);
  GetRecordingInProgressTitle(pool, recording.idFile, &title);
  EXPECT_EQ(Str(title), "Movie");
  // When the recording can't be read, a title the caller already has stays as it was and the
  // failure is logged. An empty title is replaced by the placeholder instead, as the last call
  // here shows.
  title = Text("kept");
  GetRecordingInProgressTitle(pool, 0x7FFFFF, &title);
  EXPECT_EQ(Str(title), "kept");
  EXPECT_TRUE(LoggedText("GetRecordingInProgressTitle failed ("));
  title = Text("");
  GetRecordingInProgressTitle(pool, 0x7FFFFF, &title);
  EXPECT_EQ(Str(title), Res(0x20099) + " ");
}

TEST_F(UiText, ChannelNamesFallBackToCallSignAndNumber) {
  auto station = [&](const char* name) {
    ref<DbStation> st;
    EXPECT_EQ(Commit([&]() { return DbStationBase::New(Text("KSTA"), Text(name), &st); }), 0);
    return st->GetObjectRef().idFile;
  };
  auto entry = [&](uint32_t stationFile, const char* callSign, uint32_t number) {
    // The words follow the channel list's entry layout: the source number in the top byte of the
    // first word, then the channel number, and the station's file in the fifth. ChannelToString
    // prints that top byte as "source #3".
    uint32_t words[kDbEntryWords] = {3u << 24, number, 0, 0, stationFile, 0};
    ref<ChannelListItemCachedData> data = new (pool) ChannelListItemCachedData();
    data->SetCallsign(callSign);
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, words, data.get()));
  };
  // The rows walk down the fallbacks: the station's name, then the cached call sign, then the
  // number. A plain 7 prints as it is. 0x80010002 has its top bit set and prints in two parts, the
  // low half 2 first and then the 1 from the half above.
  struct Case {
    const char* stationName;  // null: no station
    const char* callSign;
    uint32_t number;
    const char* want;
  } cases[] = {
      {"Channel Nine", "WXYZ", 9, "Channel Nine"},
      {"", "WXYZ", 9, "WXYZ"},
      {"", "", 7, "7"},
      {nullptr, "", 0x80010002u, "2-1"},
  };
  for (const Case& c : cases) {
    ref<DbChannelListItem> e = entry(c.stationName ? station(c.stationName) : 0x7FFFFF, c.callSign, c.number);
    ref<ZelString> out;
    ChannelDisplayName(&out, pool, e.get());
    EXPECT_EQ(Str(out), c.want);
  }
  ref<ZelString> out;
  ChannelDisplayName(&out, pool, nullptr);
  EXPECT_EQ(Str(out), "");
  ref<DbChannelListItem> two = entry(0, "", 0x80010002u);
  EXPECT_STREQ(ChannelToString(two.get()), "<channel 2-1 (source #3)>");  // the low 16 bits first
  ChannelNumberLabel(&out, pool, two.get());
  EXPECT_EQ(Str(out), "Channel 2-1");
  // Index 3, the entry's source number, is the one slot that holds kind 2, so the expected label
  // depends on the table being indexed by source.
  const int32_t kinds[] = {0, 0, 0, 2};
  SourceLabel(&out, pool, kinds, 4, two.get());
  EXPECT_EQ(Str(out), Res(0x200C1));
}

TEST_F(UiText, SatelliteUnits) {
  // The file makes the box a satellite unit, but an earlier probe may already have answered, so
  // the reset must follow the write. The same pair of steps, with unlink, turns the box back
  // before the last check.
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
  ZelHwCap::ResetProbeForTesting();
  ref<ZelString> out;
  ASSERT_EQ(SlotProgramText(pool, nullptr, nullptr, 0, 0, nullptr, &out), 0);
  EXPECT_EQ(Str(out), Res(0x250029));
  ASSERT_EQ(GetNoProgramTitleText(&out, pool, nullptr, nullptr), 0);
  EXPECT_EQ(Str(out), Res(0x250029));
  // Genre code 2 gets its own wording on a satellite unit, "Movie" for "Movies", while code 3
  // keeps the name passed in. Once the file is gone, code 2 keeps the passed name as well.
  GetGenreText(&out, pool, 2, Text("Movies").get());
  EXPECT_EQ(Str(out), "Movie");
  GetGenreText(&out, pool, 3, Text("Movies").get());
  EXPECT_EQ(Str(out), "Movies");
  ShowingLogTexts t;
  // Each test's volume starts afresh, so the first showing may carry the
  // reference another test left in the process's cache.
  Stored("News");
  ASSERT_EQ(GetShowingLogTexts(Stored("News"), pool, &t), 0);
  EXPECT_EQ(Str(t.inputName), "SAT");
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
  GetGenreText(&out, pool, 2, Text("Movies").get());
  EXPECT_EQ(Str(out), "Movies");
}

TEST_F(UiText, RecordingTitles) {
  // A guideBehavior of -1 means that no behavior is stored. Behavior 3 puts "Manual: " before a
  // title and has its own placeholder when the title is empty; behavior 1 with an empty title
  // gives another. Station and time name the recording when it has neither title nor behavior.
  struct Case {
    const char* title;
    int32_t guideBehavior;
    bool stationAndTime;
    std::string want;
  } cases[] = {
      {"Movie", -1, false, "Movie"},
      {"Movie", 3, false, "Manual: Movie"},
      {"", 3, false, Res(0x2008A)},
      {"", 1, false, Res(0x20076)},
      // No channel list: the station's own name; 1:00 GMT at zone 0.
      {"", -1, true, "Channel Nine at 1:00 " + Res(0x20054)},
  };
  for (const Case& c : cases) {
    DbObjId recording;
    Stored(c.title, "KABC", &recording, c.guideBehavior);
    ref<ZelString> out;
    ASSERT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecording::Fetch(recording, &r);
                return s ? s : RecordingTitleToStringNoRetry(&out, pool, r.get(), true, c.stationAndTime);
              }),
              0);
    EXPECT_EQ(Str(out), c.want) << c.title << " " << c.guideBehavior;
  }
  ref<ZelString> out;
  // A missing recording is reported through the status and doesn't crash the call.
  EXPECT_EQ(RecordingTitleToStringNoRetry(&out, pool, nullptr, false, false), 0x30020);
  GetNameOrDefault(&out, pool, static_cast<const DbStation*>(nullptr));
  EXPECT_EQ(Str(out), Res(0x2003D));
}

TEST_F(UiText, DatesLabelsAndSlots) {
  UiTime t;
  t.SetDaysSeconds(11386, 0);  // Monday 5 March 2001
  ref<ZelString> s;
  // Standard sets TV_STD and resets the probe, so the same date can be formatted twice. PAL puts
  // the day before the month; NTSC puts the month first and adds commas.
  Standard(1);
  FormatLongDate(&s, t, pool);
  EXPECT_EQ(Str(s), Res(0x50012) + " 5 " + Res(0x40013) + " 2001");
  Standard(0);
  FormatLongDate(&s, t, pool);
  EXPECT_EQ(Str(s), Res(0x50012) + ", " + Res(0x40013) + " 5, 2001");

  UiTime today;
  today.NowLocal();
  DayLabel(&s, pool, today);
  EXPECT_EQ(Str(s), Res(0x20050));
  UiTime far = today;
  // Eight days ahead is too far for a day label, so the plain date is expected. The test works
  // from the current local day because DayLabel compares with the clock.
  far.seconds += 8 * 86400;
  DayLabel(&s, pool, far);
  ref<ZelString> date;
  FormatDate(&date, far, pool, false, false);
  EXPECT_EQ(Str(s), Str(date));

  EXPECT_EQ(Str(ChooseResourceText(0, 0x20014, 0x20076)), Res(0x20014));
  EXPECT_EQ(Str(ChooseResourceText(1, 0x20014, 0x20076)), Res(0x20076));
  EXPECT_FALSE(ChooseResourceText(2, 0x20014, 0x20076));

  const int32_t kinds[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(SlotProgramMode(nullptr, 0, 0), 1);
  ref<DbProgram> p;
  DbProgram::NewDetached(&p, pool, Text("Game"));
  struct Case {
    int32_t flags, span, mode;
    std::string text;
  } cases[] = {
      {0, 0, 0, "Game"}, {4, 0, 1, Res(0x20076)}, {1, 3600, 3, "Paid program: Game"}, {2, 3599, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlotProgramMode(p.get(), c.flags, c.span), c.mode);
    ASSERT_EQ(SlotProgramText(pool, p.get(), nullptr, c.flags, c.span, nullptr, &s), 0);
    EXPECT_EQ(Str(s), c.text);
  }
  // This bit on the program outranks the slot's flags: flag 1 with a long span gave mode 3 and
  // "Paid program: Game" above, but now mode 4's fixed text appears instead.
  p->SetBitsFlag1(1);
  EXPECT_EQ(SlotProgramMode(p.get(), 0, 0), 4);
  ASSERT_EQ(SlotProgramText(pool, p.get(), nullptr, 1, 7200, nullptr, &s), 0);
  EXPECT_EQ(Str(s), Res(0x20014));
  SourceLabel(&s, pool, kinds, 6, nullptr);  // outside the table: kind 1
  EXPECT_EQ(Str(s), Res(0x200C3));
  EXPECT_STREQ(ChannelNumberSeparator(), "-");
}

}  // namespace

namespace {

// Two names, the ones the satellite texts look up; the second part's.
class TwoGenres : public GenreMapper {
 public:
  void GetTopGenres(ref<UniversalGenre>* out) override { *out = nullptr; }
  // The result is cleared first, so an unknown code yields null and never leaves an earlier genre
  // in place. 104 and 106 are the codes the genre test below stores in its guide data.
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override {
    *out = nullptr;
    const char* name = code == 104 ? "Soap" : code == 106 ? "Quiz" : nullptr;
    if (!name) return;
    ref<ApgGenreData> data = new (Pool()) ApgGenreData(static_cast<uint16_t>(code), 0, DbObjId{1, 0});
    *out = new (Pool()) ApgGenre(data.get(), name);
  }
  // Reports success even for an unknown code, so a caller has to look at the result itself and not
  // at the status.
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override {
    GetGenre(out, code);
    return kZelOk;
  }
  int32_t GetSpecialGenreCode(int32_t) override { return -1; }
};

// Makes the box a satellite unit for the whole of each test. The base set-up comes first because
// it provides the pool the mapper is made in, and PVRGlobals must exist before the mapper is
// handed to it.
struct SatelliteTexts : UiText {
  void SetUp() override {
    UiText::SetUp();
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=0");
    ZelHwCap::ResetProbeForTesting();
    PVRGlobals::Create();
    mapper = new (pool) TwoGenres();
    PVRGlobals::SetGenreMapper(mapper.get());
  }
  void TearDown() override {
    // Takes things down in reverse: the globals go before the fixture drops its own reference to
    // the mapper, and both go before the base. The file is removed before UiText::TearDown because
    // that resets the probe, so the next probe no longer finds a satellite unit.
    PVRGlobals::Destroy();
    mapper = nullptr;
    unlink(KeluPath("/dev/mswitch0").c_str());
    UiText::TearDown();
  }
  // A lineup channel on its own station; with a satellite-guide channel
  // (long name, about text and a current program) when guide is set.
  ref<DbChannelListItem> Channel(const char* callSign, const char* name, int32_t number, bool guide) {
    ref<DbChannel> channel;
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                DbObjId setupId = DbNullObjId;
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = CreateSetupNoRetry(pool, &setupId, &setup)) return s;
                // A test may call Channel more than once, so a source the setup already has is
                // reused and a new one is added just when there is none.
                if (setup->GetSourceCount() == 0) {
                  if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                  setup->AddSource(source.get());
                } else if (ZelStatus s = setup->GetSourceObject(0, &source)) {
                  return s;
                }
                if (ZelStatus s = DbStation::New(Text(callSign).get(), Text(name).get(), &station)) return s;
                if (ZelStatus s = DbChannel::New(setup.get(), number, station.get(), &channel)) return s;
                source->AddChannel(channel.get());
                if (guide) {
                  ref<DbApgChannel> apg;
                  if (ZelStatus s = DbApgChannel::New(7, &apg)) return s;
                  apg->SetLongName(Text("Cinema&#65; One").get());
                  apg->SetAboutText(Text("Films<br>all day").get());
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::New(Text("Late &#65;Show").get(), &program)) return s;
                  apg->SetDefaultProgram(program.get());
                  channel->SetApgChannel(apg.get());
                }
                return kZelOk;
              }),
              0);
    const DbObjId channelRef = channel->GetObjectRef(), stationRef = station->GetObjectRef();
    // Words not set here stay zero, and the entry carries no cached data, so call sign and names
    // have to come from the stored channel and station.
    uint32_t entry[kDbEntryWords] = {};
    entry[kDbEntryNumber] = static_cast<uint32_t>(number);
    entry[kDbEntryStation] = stationRef.idFile;
    entry[kDbEntryChannelFile] = channelRef.idFile;
    entry[kDbEntryChannelSub] = static_cast<uint32_t>(channelRef.idSubobject);
    return new (pool) DbChannelListItem(0, 0, entry, nullptr);
  }
  ref<TwoGenres> mapper;
};

// Names, titles and descriptions on a satellite unit come from the
// satellite guide, its markup made plain; a channel it does not know keeps
// the placeholders.
TEST_F(SatelliteTexts, ChannelsAndTheirProgramsSpeakThroughTheSatelliteGuide) {
  ref<DbChannelListItem> sat = Channel("CIN1", "Cinema", 501, true);
  ref<DbChannelListItem> plain = Channel("PLN", "Plain Station", 502, false);
  auto text = [](const ref<ZelString>& s) { return std::string(s ? s->Utf8() : "<null>"); };
  ref<ZelString> s;
  ChannelDisplayName(&s, pool, sat.get());
  EXPECT_EQ(text(s), "CinemaA One");
  ChannelDisplayName(&s, pool, plain.get());
  EXPECT_EQ(text(s), "Plain Station");
  ChannelGuideText(&s, pool, sat.get(), 0);
  EXPECT_EQ(text(s), "Films\nall day");
  ChannelGuideText(&s, pool, plain.get(), 0);
  EXPECT_EQ(text(s), "No guide information for this channel");

  // The entries are bare pointers; sat and plain above keep them alive for the loop. Both rows
  // pass no program and no showing, so every text has to come from the channel: its default
  // program, its long name or its about text, or else a placeholder.
  struct Case {
    DbChannelListItem* entry;
    const char* title;      // SatelliteProgramTitle
    const char* slot;       // SlotProgramText mode 1
    const char* noProgram;  // GetNoProgramTitleText
    const char* about;      // the description of a showing without program
  } cases[] = {
      {sat.get(), "Late AShow", "Late AShow", "CinemaA One", "Films\nall day"},
      {plain.get(), "No description available.", "Satellite program", "Satellite program",
       "No description available."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Job([&]() -> ZelStatus {
                ref<ZelString> t;
                if (ZelStatus e = SatelliteProgramTitle(pool, c.entry, nullptr, &t)) return e;
                EXPECT_EQ(text(t), c.title);
                if (ZelStatus e = SlotProgramText(pool, nullptr, nullptr, 0, 0, c.entry, &t)) return e;
                EXPECT_EQ(text(t), c.slot);
                if (ZelStatus e = GetNoProgramTitleText(&t, pool, c.entry, nullptr)) return e;
                EXPECT_EQ(text(t), c.noProgram);
                return kZelOk;
              }),
              0);
    GetFullProgramDescription(&s, pool, nullptr, nullptr, true, true, true, false, kUiKindNoProgram, c.entry);
    EXPECT_EQ(text(s), c.about);
  }

  // The last argument chooses between plain text and the raw form. With false, "&#65;" becomes "A"
  // and "<br>" a line break; with true the markup comes back unchanged.
  ref<ZelString> marked = new (pool) ZelString("&#65;<br>B");
  GetGuideText(&s, pool, marked.get(), false);
  EXPECT_EQ(text(s), "A\nB");
  GetGuideText(&s, pool, marked.get(), true);
  EXPECT_EQ(text(s), "&#65;<br>B");
}

// A program with satellite-guide data: its main genre leads the
// description, its further genre and its advisory close it.
TEST_F(SatelliteTexts, AProgramsSatelliteGenresAndAdvisoriesAreDescribed) {
  DbObjId id = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> program;
              if (ZelStatus s = DbProgram::New(Text("Harbour").get(), &program)) return s;
              program->SetDescription(Text("A storm.").get());
              ref<DbApgProgram> apg;
              if (ZelStatus s = DbApgProgram::New(program.get(), &apg)) return s;
              // The first category is the main genre, Soap. The second has 106 in its low 16 bits,
              // which the mapper names Quiz, and a higher bit set beside it; it is listed after
              // the description and not before it.
              apg->AddCategory(104);
              apg->AddCategory(0x20000 | 106);
              apg->AddCwpDescription(Text("Strong &#65;language").get());
              program->SetApgProgram(apg.get());
              id = program->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<DbProgram> program;
  ASSERT_EQ(Job([&]() { return DbProgram::Fetch(id, &program); }), 0);
  ref<ZelString> s;
  // The text is built in order: main genre "Soap. ", description "A storm. ", then the further
  // genre and the advisory joined by a comma, with "&#65;" turned into "A". With all four switches
  // off, in the call after it, the description alone remains.
  GetFullProgramDescription(&s, pool, program.get(), nullptr, true, false, true, false, 0, nullptr);
  EXPECT_EQ(std::string(s->Utf8()), "Soap. A storm. Quiz, Strong Alanguage. ");
  GetFullProgramDescription(&s, pool, program.get(), nullptr, false, false, false, false, 0, nullptr);
  EXPECT_EQ(std::string(s->Utf8()), "A storm. ");
}

}  // namespace
