// The engine's removal walks, teaching and re-rating on a real guide: the
// suggestions it loaded from "/Recording/Pending" are dropped when their
// showing leaves the guide, when another recording of the program is in
// "/Recording/NoReRecord" or when their channel leaves the lineup, and
// their pending recordings go with them while the scheduler has not taken
// them on; a rating made on a program teaches without rating a showing;
// correlated series predict an unrated series' rating.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/core/dbtmskey.h"
#include "db/query/dbsimplequery.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "events/evtpipe.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/suggestions/prefsevents.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

using namespace guidetest;

DbThumbsRating Rating(int32_t level, int32_t kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);
  return r;
}

struct PrioritizerWalks : ShowingIndexTest {
  void SetUp() override {
    ShowingIndexTest::SetUp();
    // The pending recordings go through the recording list.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheRecordingList, 0, 0, &manager);
    saga = NewSeries("Saga", nullptr);
    ASSERT_EQ(SetThumbsForSeries(saga, "a", Rating(2, 3)), 0);
    services = MakeBoxPrioritizerServices(pool);
    // The guide's day lies ahead: nothing has ended yet.
    services.now = [] { return At(0).Value() - int64_t{86400} * ZelTime::kNsPerSec; };
  }
  void TearDown() override {
    engine = nullptr;
    if (control) control->Shutdown();
    control = nullptr;
    ShowingIndexTest::TearDown();
  }
  DbObjId NewSeries(const char* title, const char* tmsId) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbSeries::New(Text(title), &series)) return s;
                if (tmsId) series->SetTmsId(Text(tmsId).get());
                return kZelOk;
              }),
              0);
    return series->GetObjectRef();
  }
  // An episode of series with the server id as its id text.
  DbObjId Program(DbObjId series, const char* serverId) {
    DbObjId p = NewProgram(series);
    EXPECT_EQ(Change<DbProgram>(p,
                                [&](DbProgram* program) {
                                  program->SetServerId(Text(serverId).get());
                                  program->SetIsEpisode(1);
                                }),
              0);
    return p;
  }
  DbObjId GuideShowingAt(int32_t station, int32_t hour) {
    ref<DbStationDay> day;
    ref<DbShowing> showing;
    int32_t index = 0;
    EXPECT_EQ(Job([&]() { return DbFindShowingAtTime(stations[station], At(hour * kHour), &day, &index, &showing); }),
              0);
    return showing ? showing->GetObjectRef() : DbNullObjId;
  }
  // A pending suggestion of the guide's showing.
  DbObjId Suggest(DbObjId program, int32_t station, int32_t hour) {
    Top100Entry e;
    e.programM = program;
    e.showingM = GuideShowingAt(station, hour);
    DbObjId made = DbNullObjId;
    EXPECT_EQ(services.pending.create(e, Rating(2, 3), &made), 0);
    return made;
  }
  // The engine, initialised: its list loaded from "/Recording/Pending".
  Prioritizer* Engine() {
    control = new (pool) EvtPipeControl();
    engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    engine->Start(9);
    engine->Initialize();
    return engine.get();
  }
  std::vector<uint32_t> Programs() {
    Top100* list = engine->GetTop100();
    list->Lock();
    std::vector<uint32_t> out;
    for (int i = 0; i < list->GetCount(); i++) out.push_back(list->GetProgramRefAt(i).idFile);
    list->Unlock();
    std::sort(out.begin(), out.end());
    return out;
  }
  // State and cancel reason.
  std::pair<int32_t, int32_t> Fate(DbObjId recording) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&]() { return DbRecording::Fetch(recording, &r); }), 0);
    return r ? std::make_pair(r->GetState(), r->GetCancelReason()) : std::make_pair(-1, -1);
  }
  // A history name of the program's id naming object, as a recording
  // leaves behind.
  void NoReRecord(const char* id, uint32_t object) {
    char path[96];
    snprintf(path, sizeof path, "/Recording/NoReRecord/%s:2:99999:%08u", id, object);
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path, object); }), 0);
  }
  // The guide's new day for the station replaces the one that holds
  // showing: the old day's names go.
  void Replace(int32_t station, DbObjId showing, const std::vector<DbObjId>& programs) {
    MakeDay(station, programs);
    std::vector<std::string> names;
    const std::string prefix = std::to_string(stations[station].idFile) + ":";
    for (NmScanNoTrans scan(pool, "/Schedule", prefix.c_str(), prefix.c_str()); scan.FValid(); scan.Next())
      if (scan.GetFsId() == showing.idFile) names.push_back(std::string("/Schedule/") + scan.GetName());
    ASSERT_FALSE(names.empty());
    // Until the guide's clean-up the old day stays: its showings are still read.
    const std::string kept = "/Kept/" + std::to_string(showing.idFile);
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, kept.c_str(), showing.idFile); }), 0);
    for (const std::string& name : names)
      ASSERT_EQ(Tx([&]() { return NmPath::Unlink(pool, name.c_str()); }), 0);
    manager->Flush();
  }
  std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  DbObjId saga;
  PrioritizerServices services;
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
};

TEST_F(PrioritizerWalks, TheExplicitWalkDropsWhatLeftTheGuideOrWasRecordedBefore) {
  const DbObjId left = Program(saga, "101"), taken = Program(saga, "102"), own = Program(saga, "103"),
                recorded = Program(saga, "104"), offLineup = Program(saga, "105"), episode = Program(saga, "106");
  MakeDay(0, {left, taken, episode});
  MakeDay(1, {own, recorded});
  MakeDay(2, {offLineup});
  const DbObjId rLeft = Suggest(left, 0, 0), rTaken = Suggest(taken, 0, 1), rOwn = Suggest(own, 1, 0),
                rRecorded = Suggest(recorded, 1, 1), rOff = Suggest(offLineup, 2, 0), rEpisode = Suggest(episode, 0, 2);
  Engine();
  ASSERT_EQ(Programs(),
            Sorted({left.idFile, taken.idFile, own.idFile, recorded.idFile, offLineup.idFile, episode.idFile}));

  // The scheduler took one on; the guide replaced station 0's day (with
  // another episode of the same series on one's times); the history names
  // one program's own suggestion and another's other recording.
  ASSERT_EQ(Change<DbRecording>(rTaken, [](DbRecording* r) { r->SetState(6); }), 0);
  const DbObjId replacement = NewProgram(DbNullObjId);
  Replace(0, GuideShowingAt(0, 0), {replacement, replacement, Program(saga, "107")});
  NoReRecord("103", rOwn.idFile);
  NoReRecord("104", rLeft.idFile);

  engine->RunAction(PrioritizerAction::kRemoveExplicitRecordings);
  EXPECT_EQ(Programs(), Sorted({own.idFile, offLineup.idFile, episode.idFile}));
  EXPECT_EQ(Fate(rLeft), std::make_pair(2, 7));
  EXPECT_EQ(Fate(rTaken).first, 6);
  EXPECT_EQ(Fate(rRecorded), std::make_pair(2, 7));
  EXPECT_EQ(Fate(rOwn).first, 1);
  EXPECT_EQ(Fate(rOff).first, 1);
  EXPECT_EQ(Fate(rEpisode).first, 1);
}

TEST_F(PrioritizerWalks, AChannelOutOfTheLineupIsDroppedByTheUnrecordableWalkOnly) {
  const DbObjId inGuide = Program(saga, "201"), offLineup = Program(saga, "202");
  MakeDay(0, {inGuide});
  MakeDay(2, {offLineup});
  const DbObjId rIn = Suggest(inGuide, 0, 0), rOff = Suggest(offLineup, 2, 0);
  Engine();
  ASSERT_EQ(Programs(), Sorted({inGuide.idFile, offLineup.idFile}));

  engine->RunAction(PrioritizerAction::kRemoveExplicitRecordings);
  EXPECT_EQ(Programs(), Sorted({inGuide.idFile, offLineup.idFile}));
  engine->RunAction(PrioritizerAction::kRemoveUnrecordableEntries);
  EXPECT_EQ(Programs(), std::vector<uint32_t>{inGuide.idFile});
  EXPECT_EQ(Fate(rOff), std::make_pair(2, 7));
  EXPECT_EQ(Fate(rIn).first, 1);
}

// A rating made on a showing teaches and rates that showing again; one made
// on a program directly only teaches.
TEST_F(PrioritizerWalks, OnlyAShowingsRatingIsRatedAgain) {
  const DbObjId program = Program(saga, "301");
  ASSERT_EQ(Change<DbProgram>(program, [](DbProgram* p) { p->AddGenre(5); }), 0);
  MakeDay(0, {program});
  Engine();
  ASSERT_TRUE(Programs().empty());
  int32_t taught = 0;
  for (uint16_t kind : {1, 0}) {
    EvtEvent e = EvtEvent::Make(35, kind);
    const DbObjId ref = kind == 0 ? GuideShowingAt(0, 0) : DbObjId{program.idFile, -1};
    e.SetWord(1, ref.idFile);
    e.SetWord(2, static_cast<uint32_t>(ref.idSubobject));
    e.SetByte(12, 4);
    e.SetByte(13, 2);
    e.SetByte(14, 'a');
    TeachEvent decoded;
    ASSERT_TRUE(DecodeTeachEvent(e, &decoded));
    engine->Handle(e);
    engine->RunAction(PrioritizerAction::kTeachKelu);
    // Both teach the program's genre; only the showing's is offered again.
    EXPECT_EQ(engine->GetProfile()->Genre(5)->counts.Count(2 + 3), ++taught) << kind;
    EXPECT_EQ(Programs(), kind == 0 ? std::vector<uint32_t>{program.idFile} : std::vector<uint32_t>{}) << kind;
  }
}

// An unrated series takes its rating from the viewer's ratings of the
// series the guide correlates with it; only the viewer's own ratings count,
// and a re-rating follows them when they change.
TEST_F(PrioritizerWalks, CorrelatedSeriesPredictAnUnratedSeriesRating) {
  auto pack = [](const char* id) {
    uint32_t p[2];
    DbTmsHashKey(p, id);
    return p[0];
  };
  auto tms = [](const char* id, uint32_t fsid) {
    DbTmsKey key;
    key.Parse(id, fsid, 1);
    return Bytes(key.Bytes(), key.Bytes() + 16);
  };
  auto words = [](std::vector<uint32_t> w) {
    Bytes b;
    for (uint32_t v : w) Put32(&b, v);
    return b;
  };
  const DbObjId unrated = NewSeries("Unrated", "SH000100"), liked = NewSeries("Liked", "SH000200");
  Build("Tms", 16, DbCompareKey16, {tms("SH000200", liked.idFile)});
  Build("Correlation", 16, DbCompareKey16, {words({pack("SH000100"), 192u << 24 | pack("SH000200"), 0, 0})});
  const DbObjId program = Program(unrated, "401");
  MakeDay(0, {program, program, program});

  struct Case {
    DbThumbsRating liked;
    int32_t level, kind, value;
  } cases[] = {
      {Rating(1, 1), 0, 1, 0},  // a predicted rating is not the viewer's: the model answers
      {Rating(2, 3), 2, 1, 80},  // one entry and two phantoms of strength 192
  };
  Engine();
  int32_t hour = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(SetThumbsForSeries(liked, "a", c.liked), 0);
    GuideShowing g;
    g.showing = GuideShowingAt(0, hour++);
    g.start = At(0).Value() / ZelTime::kNsPerSec;
    g.end = g.start + kHour;
    ASSERT_EQ(services.evaluate(engine.get(), g), 0);
    DbThumbsRating stored;
    ASSERT_EQ(GetThumbsForSeries(unrated, "a", &stored), 0);
    EXPECT_EQ(stored.GetLevel(), c.level) << c.liked.Word();
    EXPECT_EQ(stored.GetKind(), c.kind) << c.liked.Word();
    EXPECT_EQ(stored.GetValue(), c.value) << c.liked.Word();
  }
  ASSERT_EQ(Programs(), std::vector<uint32_t>{program.idFile});

  // The viewer likes the correlated series more: the commit re-rates.
  ASSERT_EQ(SetThumbsForSeries(liked, "a", Rating(3, 3)), 0);
  engine->RunAction(PrioritizerAction::kPrefsCommit);
  DbThumbsRating stored;
  ASSERT_EQ(GetThumbsForSeries(unrated, "a", &stored), 0);
  EXPECT_EQ(stored.GetLevel(), 3);
  EXPECT_EQ(stored.GetKind(), 1);
}

}  // namespace
