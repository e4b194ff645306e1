#include "ui/framework/uitext.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitime.h"

namespace {

TEST(UiTextPlain, CapitalizeWords) {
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
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                if (ZelStatus s = DbShowingBase::NewIn(r, 11386, 1800, program, station, 3600, &showing)) return s;
                r->SetShowing(showing.get());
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
  program->SetEpisodeTitle(Text(""));
  program->SetBitsFlag0();
  std::string p = ProgramToString(pool, program.get());
  EXPECT_NE(p.find(": RUBBISH 'News' / '<NULL Ep Title>' (ApgProg 0/0)"), std::string::npos) << p;
  EXPECT_STREQ(ShowingToString(pool, nullptr), "Showing: NULL Showing!");
  EXPECT_STREQ(ProgramToString(pool, nullptr), "Program: NULL Program!");
  EXPECT_STREQ(ChannelToString(nullptr), "<NULL channel>");
  ref<DbShowing> fake;
  DbShowing::NewDetached(&fake, pool, 11386, 60, 0);
  std::string f = ShowingToString(pool, fake.get());
  EXPECT_NE(f.find(" *** FAKE! *** (0/"), std::string::npos) << f;
  EXPECT_NE(f.find("'<NULL Program>'"), std::string::npos);
  EXPECT_NE(f.find("on <No Station>)"), std::string::npos);
}

TEST_F(UiText, ShowingLogTextsAreCutAndCached) {
  DbObjId id = Stored(std::string(50, 'x'), "ABCDEFGHIJKLMNOPQRS");
  ShowingLogTexts t;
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
    uint32_t words[kDbEntryWords] = {3u << 24, number, 0, 0, stationFile, 0};
    ref<ChannelListItemCachedData> data = new (pool) ChannelListItemCachedData();
    data->SetCallsign(callSign);
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, words, data.get()));
  };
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
  const int32_t kinds[] = {0, 0, 0, 2};
  SourceLabel(&out, pool, kinds, 4, two.get());
  EXPECT_EQ(Str(out), Res(0x200C1));
}

TEST_F(UiText, SatelliteUnits) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
  ZelHwCap::ResetProbeForTesting();
  ref<ZelString> out;
  ASSERT_EQ(SlotProgramText(pool, nullptr, nullptr, 0, 0, nullptr, &out), 0);
  EXPECT_EQ(Str(out), Res(0x250029));
  ASSERT_EQ(GetNoProgramTitleText(&out, pool, nullptr, nullptr), 0);
  EXPECT_EQ(Str(out), Res(0x250029));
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
  EXPECT_EQ(RecordingTitleToStringNoRetry(&out, pool, nullptr, false, false), 0x30020);
  GetNameOrDefault(&out, pool, static_cast<const DbStation*>(nullptr));
  EXPECT_EQ(Str(out), Res(0x2003D));
}

TEST_F(UiText, DatesLabelsAndSlots) {
  UiTime t;
  t.SetDaysSeconds(11386, 0);  // Monday 5 March 2001
  ref<ZelString> s;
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
  p->SetBitsFlag1(1);
  EXPECT_EQ(SlotProgramMode(p.get(), 0, 0), 4);
  ASSERT_EQ(SlotProgramText(pool, p.get(), nullptr, 1, 7200, nullptr, &s), 0);
  EXPECT_EQ(Str(s), Res(0x20014));
  SourceLabel(&s, pool, kinds, 6, nullptr);  // outside the table: kind 1
  EXPECT_EQ(Str(s), Res(0x200C3));
  EXPECT_STREQ(ChannelNumberSeparator(), "-");
}

}  // namespace
