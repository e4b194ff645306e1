// The find-actions record over a real database: which recording of a
// showing it takes, the program sources it lists and their titles, whether
// a recording or series pass can be offered, the on-now and past flags at
// the edges of a showing, pay-per-view, and the dump.
#include "ui/recordings/findactionsinfo.h"

#include <unistd.h>

#include <string>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbtheme.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "satellite/card/channeldef.h"
#include "testing/kelutest.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/themepass.h"
#include "runtime/zeldumper.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

// Each helper does its database work in a job of its own and hands back an id or a reference, so a
// test can store rows first and then build the record from what was stored. The helpers check with
// EXPECT, which does not stop the test: after a failed job the caller goes on with a null id or an
// empty reference.
class FindActionsTest : public rectest::RecBox {
 protected:
  void SetUp() override {
    RecBox::SetUp();
    ZelTime now;
    now.SetNow();
    // The division drops the fraction, so nowSeconds is at or before the moment it was read and
    // falls further behind while the test runs.
    nowSeconds = now.Value() / ZelTime::kNsPerSec;
    station = LineupStation("KAAA", 5);
  }
  void TearDown() override {
    KeluClockSetOffset(0);
    RecBox::TearDown();
  }
  // A series with the Episodic value, and a program of it.
  DbObjId SeriesProgram(int32_t episodic, DbObjId* series = nullptr) {
    // Stays null if the job fails. Series and program are made in one commit, so the program is
    // never stored without its series.
    DbObjId out = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSeries> s;
                if (ZelStatus st = DbSeries::New(Text("Serial").get(), &s)) return st;
                s->SetEpisodic(episodic);
                ref<DbProgram> p;
                if (ZelStatus st = DbProgram::New(Text("Show").get(), &p)) return st;
                p->SetSeries(s.get());
                out = p->GetObjectRef();
                if (series) *series = s->GetObjectRef();
                return kZelOk;
              }),
              0);
    return out;
  }
  // A recording in state of program on where from start (seconds since
  // 1970) for duration, with its behaviors.
  DbObjId Recording(int32_t state, const DbObjId& program, const DbObjId& where, int64_t start, int32_t duration,
                    int32_t presentation = 5, int32_t guide = 6) {
    // Declared outside the job so that the id can be read after the commit; it stays empty if the
    // program or the station cannot be fetched.
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(where, &st)) return s;
                // A showing stores its start as a day number and the seconds into that day: a
                // start of 90000 gives day 1 and second 3600. Only the start is split, so a
                // showing may run past midnight.
                const int32_t day = static_cast<int32_t>(start / 86400);
                if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 0, 6, state, &r)) return s;
                ref<DbShowing> showing;
                // The showing is created inside the recording's own object, so the recording must
                // exist first; SetShowing then links the two.
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, duration, p, st,
                                                       static_cast<int32_t>(start % 86400), &showing))
                  return s;
                r->SetShowing(showing.get());
                r->SetRecordQuality(75);
                ref<DbRecordingBehavior> b;
                // The tests vary only presentation and guide. The defaults 5 and 6 make a
                // recording that a showing's record accepts, and guide 3 makes one that counts as
                // manual.
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 10, presentation, guide, 7, &b)) return s;
                r->SetRecordingBehavior(b.get());
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  ref<DbRecording> FetchRecording(const DbObjId& id) {
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&]() { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  ref<DbShowing> ShowingOf(const DbObjId& recording) {
    ref<DbShowing> s;
    // FetchRecording starts a job inside this one, so InJob has to allow nesting. The recording
    // must exist, since the result is used without a check.
    EXPECT_EQ(InJob([&]() { return FetchRecording(recording)->GetShowingObject(&s); }), 0);
    return s;
  }
  ref<FindActionsInfo> ForShowing(DbShowing* showing) {
    ref<FindActionsInfo> info;
    EXPECT_EQ(InJob([&]() { return FindActionsInfo::CreateForShowing(pool, showing, &info); }), 0);
    return info;
  }
  ref<FindActionsInfo> ForRecording(const DbObjId& id) {
    ref<DbRecording> r = FetchRecording(id);
    ref<FindActionsInfo> info;
    EXPECT_EQ(InJob([&]() { return FindActionsInfo::CreateForRecording(pool, r.get(), &info); }), 0);
    return info;
  }
  std::string Title(TvProgramSource* source) {
    ref<ZelString> title;
    EXPECT_EQ(InJob([&]() { return GetDisplayTitleNoRetry(pool, source, &title); }), 0);
    return UiText(title.get());
  }

  int64_t nowSeconds = 0;
  DbObjId station = DbNullObjId;
};

// Both recordings of a case share program, station and start, and the record is built from the
// later one's showing. Getting the earlier one back therefore proves that the later was rejected,
// not merely that it was not found.
TEST_F(FindActionsTest, ShowingTakesTheLastRecordingThatIsNeitherHiddenNorManual) {
  const DbObjId program = SeriesProgram(1);
  int64_t start = nowSeconds + 7200;
  // The first case is the control: with two acceptable recordings the later wins. The next three
  // change only the presentation and the last only the guide, so each rejection has a single
  // cause.
  struct Case {
    int32_t presentation, guide;
    bool taken;
  } cases[] = {{5, 6, true}, {4, 6, false}, {6, 6, false}, {7, 6, false}, {5, 3, false}};
  for (const Case& c : cases) {
    const DbObjId kept = Recording(6, program, station, start, 1800);
    const DbObjId later = Recording(6, program, station, start, 1800, c.presentation, c.guide);
    ref<FindActionsInfo> info = ForShowing(ShowingOf(later).get());
    ASSERT_TRUE(info->pRecordingM);
    // The list is sorted by its key: the later-made one comes last among equals.
    const DbObjId want = c.taken ? later : kept;
    EXPECT_EQ(info->pRecordingM->GetObjectRef(), want) << c.presentation << " " << c.guide;
    start += 7200;  // the next case's showings overlap none of these
  }
}

TEST_F(FindActionsTest, AvailabilityAndSeriesPassOffer) {
  // A station with no channel in the lineup, unlike the fixture's own; this alone makes the
  // recording unavailable in the last two cases.
  const DbObjId offLineup = NewStation("KOFF");
  const int64_t start = nowSeconds + 7200;
  // Availability follows the lineup alone and the manual flag follows guide 3 alone. A pass needs
  // availability and either an episodic series or a manual recording: {0, 3, true} offers one,
  // while {1, 3, false} does not, although it meets both of the other conditions.
  struct Case {
    int32_t episodic;
    int32_t guide;
    bool inLineup;
    int32_t available, episodia, manual;
  } cases[] = {
      {1, 6, true, 1, 1, 0},
      {0, 6, true, 1, 0, 0},
      {0, 3, true, 1, 1, 1},  // a manual recording offers a pass without a series
      {1, 6, false, 0, 0, 0},
      {1, 3, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The cases can share one start time because each recording gets a series and program of its
    // own.
    const DbObjId id = Recording(6, SeriesProgram(c.episodic), c.inLineup ? station : offLineup, start, 1800, 5, c.guide);
    ref<FindActionsInfo> info = ForRecording(id);
    // The message runs the three inputs together: "061" is the case with episodic 0, guide 6 and a
    // station in the lineup.
    EXPECT_EQ(info->fRecordingAvailableM, c.available) << c.episodic << c.guide << c.inLineup;
    EXPECT_EQ(info->fEpisodiaAvailableM, c.episodia) << c.episodic << c.guide << c.inLineup;
    EXPECT_EQ(info->fManualRecordingM, c.manual) << c.episodic << c.guide << c.inLineup;
  }
}

TEST_F(FindActionsTest, OnNowAndInPastAtTheShowingsEdges) {
  const DbObjId program = SeriesProgram(1);
  // The offsets keep their answers on a slow run: -1801 + 1800 ends at -1 and stays past, the
  // showing from 0 is on for 1800 seconds, and the one at 600 has ten minutes before it begins.
  // The two flags are never both set, and a future showing has neither.
  struct Case {
    int64_t startOffset;
    int32_t duration;
    int32_t onNow, inPast;
  } cases[] = {
      {0, 1800, 1, 0},      // started at the second the test began
      {-1801, 1800, 0, 1},  // ended a second before it
      {-3600, 1800, 0, 1},
      {600, 1800, 0, 0},
  };
  for (const Case& c : cases) {
    // "Now" moves on while the case runs: each showing edge is taken so that
    // the moment of the check falls on the side the case names.
    const DbObjId id = Recording(6, program, station, nowSeconds + c.startOffset, c.duration);
    ref<FindActionsInfo> info = ForRecording(id);
    EXPECT_EQ(info->fOnNowM, c.onNow) << c.startOffset;
    EXPECT_EQ(info->fInPastM, c.inPast) << c.startOffset;
  }
}

TEST_F(FindActionsTest, SourcesOfARecordingAndOfAShowing) {
  DbObjId series = DbNullObjId;
  const DbObjId program = SeriesProgram(1, &series);
  // The pass is for the same series and station as the recording made below, which is what ties
  // them together. It must be saved, since the record finds it in the database.
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 60, 0, 0, 0, series, station, &pass);
  ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
  ref<TvRepeatingManual> manual;
  ASSERT_EQ(TvRepeatingManual::CreateAndSave(pool, 40, 1, 0, 0, station, 1800, 3600, 0x7f, &manual), 0);
  const int64_t start = nowSeconds + 7200;
  const DbObjId id = Recording(6, program, station, start, 1800, 5, 6);

  // The pass includes the recording's showing: listed once, with its title.
  ref<FindActionsInfo> byRecording = ForRecording(id);
  // Two sources are stored for this station, yet only the pass is listed.
  ASSERT_EQ(byRecording->programSourcesM.Count(), 1);
  ASSERT_TRUE(byRecording->pEpisodiaSourceM);
  EXPECT_EQ(byRecording->pEpisodiaSourceM->GetId(), pass->GetId());
  EXPECT_EQ(UiText(byRecording->pEpisodiaTitleM.get()), Title(pass.get()));
  // The comparison above would also hold for two empty titles; this one requires the series' name
  // to be in the text.
  EXPECT_NE(Title(pass.get()).find("Serial"), std::string::npos) << Title(pass.get());
  // The recording's own quality, 75, wins over the pass's 60. Built from the pass alone, further
  // down, the record gives 60.
  EXPECT_EQ(byRecording->GetInitialRecordQuality(), 75);

  // From the showing, manual sources are passed over.
  ref<FindActionsInfo> byShowing = ForShowing(ShowingOf(id).get());
  EXPECT_FALSE(byShowing->pManualSourceM);
  ASSERT_TRUE(byShowing->pEpisodiaSourceM);
  EXPECT_EQ(byShowing->pEpisodiaSourceM->GetId(), pass->GetId());

  // A source alone: only its title, its series for a pass.
  ref<FindActionsInfo> bySource;
  ASSERT_EQ(InJob([&]() { return FindActionsInfo::CreateForProgramSource(pool, pass.get(), &bySource); }), 0);
  EXPECT_EQ(bySource->programSourcesM.Count(), 1);
  ASSERT_TRUE(bySource->pSeriesM);
  EXPECT_EQ(bySource->pSeriesM->GetObjectRef(), series);
  EXPECT_FALSE(bySource->pShowingM);
  EXPECT_EQ(bySource->GetInitialRecordQuality(), 60);
  ref<FindActionsInfo> none;
  // A null source is reported by the status, but the record is still handed out, so a caller must
  // test the status and not the reference.
  EXPECT_EQ(InJob([&]() { return FindActionsInfo::CreateForProgramSource(pool, nullptr, &none); }), 0x9000a);
  EXPECT_TRUE(none);
  EXPECT_EQ(InJob([&]() { return FindActionsInfo::CreateForProgram(pool, nullptr, &none); }), 0x9000a);
}

TEST_F(FindActionsTest, DisplayTitlesOfEachKind) {
  DbObjId named = DbNullObjId, unnamed = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbTheme> a, b;
              if (ZelStatus s = DbTheme::New(&a)) return s;
              a->SetName(Text("Westerns").get());
              if (ZelStatus s = DbTheme::New(&b)) return s;
              named = a->GetObjectRef();
              unnamed = b->GetObjectRef();
              return kZelOk;
            }),
            0);
  // These passes are never saved: the title is worked out from the object in memory and the theme
  // it refers to, so only the themes have to be stored.
  ref<TvThemePass> withName, withoutName;
  TvThemePass::Create(pool, 50, 0, 0, 0, named, kSourceThemePass, &withName);
  TvThemePass::Create(pool, 50, 0, 0, 0, unnamed, kSourceThemePass, &withoutName);
  EXPECT_EQ(Title(withName.get()), "Westerns");
  EXPECT_EQ(Title(withoutName.get()), "Untitled Yearnix");
  // A manual recording with no guide showing at its next time: its days.
  ref<TvRepeatingManual> manual;
  TvRepeatingManual::Create(pool, 50, 0, 0, 0, station, 1800, 3600, 0x7f, &manual);
  const std::string manualTitle = Title(manual.get());
  // With a start position of 0, rfind can match only at the very beginning, so 0 means the text is
  // a prefix.
  EXPECT_EQ(manualTitle.rfind("Manual: ", 0), 0u) << manualTitle;
  // The prefix has 8 characters, so at least one more must follow. The days themselves are not
  // compared.
  EXPECT_GT(manualTitle.size(), std::string("Manual: ").size());
}

TEST_F(FindActionsTest, AFailureIsLoggedWhereItHappensAndReturned) {
  // A pass whose series is gone: its title cannot be read.
  ref<TvEpisodia> pass;
  // No series has this id, and the pass is not saved, so the first thing to fail is reading its
  // title.
  TvEpisodia::Create(pool, 60, 0, 0, 0, DbObjId{999999, -1}, station, &pass);
  ref<FindActionsInfo> info;
  const ZelStatus s = InJob([&]() { return FindActionsInfo::CreateForProgramSource(pool, pass.get(), &info); });
  EXPECT_NE(s, 0);
  // The record exists even after the failure, but the source whose title failed is not in its
  // list.
  ASSERT_TRUE(info);
  EXPECT_EQ(info->programSourcesM.Count(), 0);
  // Built from the returned status, so the logged error and the returned one must be the same,
  // whichever error it is.
  const std::string line = std::string("InitNoRetry: GetDisplayTitleNoRetry, err: ") + ZelErrorName(s);
  EXPECT_TRUE(LoggedText(line)) << line;
}

TEST_F(FindActionsTest, PayPerViewSettlesOnceAndTheCardsRecordGivesThePrice) {
  ref<FindActionsInfo> info = new (pool) FindActionsInfo();
  // 2 means not yet settled. The first question turns it into 0 and answers no; the stray value 7
  // ends the same way, while 1 answers yes.
  EXPECT_EQ(info->ePpvM, 2);
  EXPECT_FALSE(info->FIsPayPerView());
  EXPECT_EQ(info->ePpvM, 0);
  info->ePpvM = 7;
  EXPECT_FALSE(info->FIsPayPerView());
  EXPECT_EQ(info->ePpvM, 0);
  info->SetPpv(1);
  EXPECT_TRUE(info->FIsPayPerView());
  // Pay-per-view is set but there is no card message yet: the price is -1, the cookie 0 and the
  // data all zeros.
  EXPECT_EQ(info->GetPpvPrice(), -1);
  EXPECT_EQ(info->GetPpvCookie(), 0u);
  uint8_t data[kPpvDataBytes];
  // Filled with a non-zero pattern first, so the zeros checked below must have been written by
  // GetPpvData.
  memset(data, 0xAA, sizeof data);
  info->GetPpvData(data);
  for (uint8_t b : data) EXPECT_EQ(b, 0);
  // A purchase offer from the card: its record from byte 13, the price at 48 of it.
  kelutest::Bytes payload(1 + kPpvDataBytes, 0);
  // One leading byte comes before the record, so payload[1 + n] is byte n of the record.
  payload[0] = 2;
  payload[1 + 47] = 0x77;  // the byte before the price stays out of it
  // The price is two bytes, high byte first: 0x01F4 is 500. Read one byte early it would be
  // 0x7701, or 30465.
  payload[1 + 48] = 0x01;
  payload[1 + 49] = 0xF4;
  kelutest::Bytes receive = kelutest::CardMessage(0x0401, 12 + 1 + kPpvDataBytes, 0xAB, payload);
  // HandlePurchaseOffer gets a bare pointer without a length, so the message is padded to the full
  // receive buffer. The non-zero padding would show up if it were read as data.
  receive.resize(kCamReceiveBufferBytes, 0xAA);
  info->SetPpvMessage(new (pool) HandlePurchaseOffer(receive.data()));
  EXPECT_EQ(info->GetPpvPrice(), 500);
  EXPECT_EQ(info->GetPpvCookie(), 0xABu);
  info->GetPpvData(data);
  EXPECT_EQ(data[48], 0x01);
  // The leading byte is 2, so a copy that started one byte early would put 2 here.
  EXPECT_EQ(data[0], 0);
}

TEST_F(FindActionsTest, AudioOnlyChannelsOnASatelliteUnit) {
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
  // Must follow each change to the switch file, so that the next capability check sees the new
  // contents.
  ZelHwCap::ResetProbeForTesting();
  // Two channels whose guide definitions carry sound only, and sound with a picture.
  std::vector<DbObjId> stations;
  // {3} is sound only and {2, 3} adds a picture, so the size of the list is enough to tell the two
  // stations apart.
  for (const std::vector<int32_t>& types : {std::vector<int32_t>{3}, std::vector<int32_t>{2, 3}}) {
    const DbObjId where = LineupStation(types.size() == 1 ? "RADIO" : "TV", types.size() == 1 ? 901 : 902);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                ref<DbChannel> channel;
                if (ZelStatus st = DbSetup::FetchDefault(&setup)) return st;
                if (ZelStatus st = setup->GetSourceObject(0, &source)) return st;
                // Takes the last channel of the first source as the one LineupStation has just
                // added, so no other station may be added in between.
                if (ZelStatus st = source->GetChannelObject(source->GetChannelCount() - 1, &channel)) return st;
                ref<DbApgChannel> guide;
                if (ZelStatus st = DbApgChannel::New(7, &guide)) return st;
                ref<DbApgChannelDefinition> definition;
                if (ZelStatus st = DbApgChannelDefinition::NewIn(guide.get(), static_cast<int32_t>(types.size()), 0x40,
                                                                 127, &definition))
                  return st;
                definition->AddScid(0x444);
                for (int32_t t : types) definition->AddStreamType(t);
                definition->AddLanguageCode(kIsoEnglish);
                guide->AddChannelDefinition(definition.get());
                channel->SetApgChannel(guide.get());
                return kZelOk;
              }),
              0);
    stations.push_back(where);
  }
  for (size_t i = 0; i < stations.size(); i++) {
    const DbObjId id = Recording(6, SeriesProgram(1), stations[i], nowSeconds + 7200 + 3600 * int64_t(i), 1800);
    EXPECT_EQ(ForRecording(id)->fAudioOnlyM, i == 0 ? 1 : 0) << i;
  }
  // Without a satellite tuner no channel is audio-only.
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=1 digital=0 analog=2");
  ZelHwCap::ResetProbeForTesting();
  // The same station gave 1 in the loop above; only the switch file has changed, so the answer
  // depends on the tuner as well as on the guide data. The start at 20000 keeps clear of the
  // earlier showing.
  EXPECT_EQ(ForRecording(Recording(6, SeriesProgram(1), stations[0], nowSeconds + 20000, 1800))->fAudioOnlyM, 0);
  // The file goes before the last reset, so that later tests do not see this one's tuner.
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();
}

TEST_F(FindActionsTest, DumpNamesTheObjectsAndFlags) {
  const DbObjId id = Recording(6, SeriesProgram(1), station, nowSeconds + 7200, 1800);
  ref<FindActionsInfo> info = ForRecording(id);
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    // The inner block ends the dumper's life before the stream is closed, so anything it still
    // writes on destruction reaches the buffer.
    ZelDumper dumper(f);
    info->DumpState(&dumper);
  }
  // open_memstream guarantees text and size only after a flush or close, so the string is built
  // after this. The buffer belongs to the caller, who frees it.
  fclose(f);
  const std::string dump(text, size);
  free(text);
  const std::string recording = "pRecordingM {" + std::to_string(id.idFile) + "/" + std::to_string(id.idSubobject) + "}";
  EXPECT_NE(dump.find(recording), std::string::npos) << dump;
  EXPECT_NE(dump.find("pSeriesM {"), std::string::npos);
  // The name must be missing altogether, not printed with an empty value.
  EXPECT_EQ(dump.find("pBannerImageM"), std::string::npos);
  EXPECT_NE(dump.find("fRecordingAvailableM {true}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("fInPastM {false}"), std::string::npos);
  // Still 2: neither building the record nor dumping it settles the pay-per-view question.
  EXPECT_NE(dump.find("ePpvM {2}"), std::string::npos);
}

}  // namespace
