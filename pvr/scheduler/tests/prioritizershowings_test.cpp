// The engine's side of the guide: the showings source (in-guide showings in
// start-time order, a genre's alone, a batch continuing after the last one
// handed out without repeating it) and the list rebuilt at start-up from
// the suggestions it wrote for guide showings.
#include <gtest/gtest.h>

#include "db/query/dbsimplequery.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstationday.h"
#include "events/evtpipe.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

using namespace guidetest;

// Checks the prioritizer's services against a small guide: two stations with three showings each
// and, where a test adds it, a day on station 2, which is outside the guide. SetUp rebuilds the
// cache manager, lays out the days and writes the showing index by hand. The tests then call the
// services directly in their own thread, with no prioritizer thread started. Changes are committed
// first and read back through jobs, and results are compared by file id and subobject id.
struct PrioritizerShowings : ShowingIndexTest {
  void SetUp() override {
    ShowingIndexTest::SetUp();
    // The pending recordings go through the recording list.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheRecordingList, 0, 0, &manager);
    MakeDay(0, {programM, programM, programM});
    MakeDay(1, {programM, programM, programM});
    // Station 0's day has three showings but its first two alone are indexed here, while station 1
    // has all three. The showing 0:2 can therefore be looked up and evaluated, yet it is absent
    // from the batches expected below.
    Build("Showing", 16, DbCompareKey12,
          {ShowingEntry(0, 0, 0, {1}), ShowingEntry(0, 1, 0, {2}), ShowingEntry(kHour, 0, 0, {2}),
           ShowingEntry(kHour, 1, 0, {1}), ShowingEntry(2 * kHour, 1, 0, {2})});
    services = MakeBoxPrioritizerServices(pool);
  }
  // "station:hour" of each.
  List Names(const std::vector<GuideShowing>& showings) {
    List out;
    for (const GuideShowing& g : showings) {
      int32_t station = -1;
      for (size_t k = 0; k < stations.size(); k++)
        if (stations[k].idFile == g.station) station = static_cast<int32_t>(k);
      // The start counts seconds and At(0) nanoseconds, so the latter is divided down before the
      // subtraction. A start two hours after At(0) on the second station gives "1:2"; a station
      // that is not found keeps -1 in front.
      out.push_back(std::to_string(station) + ":" + std::to_string((g.start - At(0).Value() / ZelTime::kNsPerSec) / kHour));
    }
    return out;
  }
  // A failed lookup is reported without stopping the test, and the null id is returned when no
  // showing came back.
  DbObjId GuideShowing0(int32_t hour) {
    ref<DbStationDay> day;
    ref<DbShowing> showing;
    int32_t index = 0;
    EXPECT_EQ(Job([&]() { return DbFindShowingAtTime(stations[0], At(hour * kHour), &day, &index, &showing); }), 0);
    return showing ? showing->GetObjectRef() : DbNullObjId;
  }
  // A recording that cannot be fetched gives -1, which cannot pass for the states 1 and 2 compared
  // below.
  int32_t State(DbObjId recording) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&]() { return DbRecording::Fetch(recording, &r); }), 0);
    return r ? r->GetState() : -1;
  }
  PrioritizerServices services;
};

// A rated series' showing on an in-guide channel joins the list with the
// viewer's own rating; one on a channel out of the guide is not rated.
TEST_F(PrioritizerShowings, AnEvaluatedShowingJoinsTheListOnlyFromTheGuide) {
  ref<DbSeries> series;
  ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Saga"), &series); }), 0);
  // The rating is stored on the series, so the program must point to the series before its
  // showings can be rated.
  ASSERT_EQ(Change<DbProgram>(programM, [&](DbProgram* p) { p->SetSeries(series.get()); }), 0);
  ASSERT_EQ(SetThumbsForSeries(series->GetObjectRef(), "a", DbThumbsRating(0x10030200)), 0);
  MakeDay(2, {programM});
  {
    ref<EvtPipeControl> control = new (pool) EvtPipeControl();
    ref<Prioritizer> engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    engine->Initialize();
    ASSERT_TRUE(engine->GetProfile());

    ref<DbStationDay> day;
    ref<DbShowing> off;
    int32_t index = 0;
    ASSERT_EQ(Job([&]() { return DbFindShowingAtTime(stations[2], At(0), &day, &index, &off); }), 0);
    GuideShowing outside;
    outside.showing = off->GetObjectRef();
    // A showing outside the guide also answers 0, because skipping it is not an error. The list's
    // count is what tells the two cases apart.
    EXPECT_EQ(services.evaluate(engine.get(), outside), 0);
    EXPECT_EQ(engine->GetTop100()->GetCount(), 0);

    GuideShowing inside;
    inside.showing = GuideShowing0(2);
    inside.start = At(2 * kHour).Value() / ZelTime::kNsPerSec;
    inside.end = inside.start + kHour;
    ASSERT_EQ(services.evaluate(engine.get(), inside), 0);
    Top100* list = engine->GetTop100();
    // The lock is held from the count to the last read, so that position 0 stays the same entry
    // throughout.
    list->Lock();
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetProgramRefAt(0).idFile, programM.idFile);
    // Showings of one station day share its file id, so the subobject id tells this hour from the
    // other two.
    EXPECT_EQ(list->GetShowingRefAt(0).idSubobject, inside.showing.idSubobject);
    // The candidate's rating is its series', read afresh.
    ASSERT_EQ(list->RefreshRatings(), 0);
    EXPECT_EQ(list->GetRatingAt(0).Word(), 0x10030200u);
    list->Unlock();
    control->Shutdown();
  }
}

// Two suggestions of one rated program and one of an unrated program are written as pending
// recordings, then loaded into an empty list. Loading must leave one entry with its recording
// still pending and move the other two recordings to state 2.
TEST_F(PrioritizerShowings, StartUpKeepsRatedSuggestionsAndDeletesTheRest) {
  ref<DbSeries> series;
  ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Saga"), &series); }), 0);
  DbObjId saga = series->GetObjectRef();
  ASSERT_EQ(Change<DbProgram>(programM, [&](DbProgram* p) { p->SetSeries(series.get()); }), 0);
  ASSERT_EQ(SetThumbsForSeries(saga, "a", DbThumbsRating(0x10030200)), 0);  // explicit +2
  DbObjId other = NewProgram(DbNullObjId);
  MakeDay(2, {other});

  Top100Entry first;
  first.programM = programM;
  first.showingM = GuideShowing0(0);
  Top100Entry second = first;
  // Changing just the showing in the copy makes a second suggestion of the same program, the
  // duplicate that loading has to drop.
  second.showingM = GuideShowing0(1);
  Top100Entry unrated;
  unrated.programM = other;
  ref<DbStationDay> day;
  ref<DbShowing> showing;
  int32_t index = 0;
  ASSERT_EQ(Job([&]() { return DbFindShowingAtTime(stations[2], At(0), &day, &index, &showing); }), 0);
  unrated.showingM = showing->GetObjectRef();
  DbObjId a, b, c;
  ASSERT_EQ(services.pending.create(first, DbThumbsRating(0x10030200), &a), 0);
  ASSERT_EQ(services.pending.create(second, DbThumbsRating(0x10030200), &b), 0);
  // This recording gets the same rating word as the other two, so its deletion comes from its
  // program having no rated series and not from a lower stored score.
  ASSERT_EQ(services.pending.create(unrated, DbThumbsRating(0x10030200), &c), 0);

  Top100 list(services.ratings);
  list.Lock();
  LoadPendingSuggestions(pool, &list, true);
  list.Unlock();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetProgramRefAt(0).idFile, programM.idFile);
  EXPECT_EQ(list.GetSeriesRefAt(0).idFile, saga.idFile);
  EXPECT_EQ(list.GetRatingAt(0).Word(), 0x10030200u);
  // One program is kept once; the other one was never rated.
  const DbObjId keptRecording = list.GetRecordingRefAt(0);
  const DbObjId keptShowing = list.GetShowingRefAt(0);
  // Either duplicate may survive, but the kept recording and showing must belong together. Both
  // showings lie in station 0's day, so the subobject id is enough to tell them apart.
  EXPECT_TRUE((keptRecording.idFile == a.idFile && keptShowing.idFile == first.showingM.idFile &&
               keptShowing.idSubobject == first.showingM.idSubobject) ||
              (keptRecording.idFile == b.idFile && keptShowing.idSubobject == second.showingM.idSubobject));
  EXPECT_EQ(State(keptRecording.idFile == a.idFile ? a : b), 1);
  EXPECT_EQ(State(keptRecording.idFile == a.idFile ? b : a), 2);
  EXPECT_EQ(State(c), 2);
}

TEST_F(PrioritizerShowings, BatchesFollowTheGuideInStartOrder) {
  ShowingQuery q;
  q.from = At(0).Value() / ZelTime::kNsPerSec;
  q.max = 3;
  std::vector<GuideShowing> batch;
  ASSERT_EQ(services.showings(q, &batch), 0);
  EXPECT_EQ(Names(batch), (List{"0:0", "1:0", "0:1"}));
  EXPECT_EQ(batch[0].end - batch[0].start, kHour);

  // The last showing handed out is 0:1, and 1:1 starts at the same hour. Continuing from the start
  // time alone would repeat the one or lose the other, so the whole showing is passed as the
  // position.
  q.fAfter = true;
  q.after = batch.back();
  // Five showings are indexed, so two remain and the batch ends below max. The vector is refilled,
  // not appended to.
  ASSERT_EQ(services.showings(q, &batch), 0);
  EXPECT_EQ(Names(batch), (List{"1:1", "1:2"}));

  ShowingQuery genre;
  genre.genre = 300;  // the code of genre byte 2
  genre.from = q.from;
  ASSERT_EQ(services.showings(genre, &batch), 0);
  // The index entries listing genre 2 are station 1 at hour 0, station 0 at hour 1 and station 1
  // at hour 2.
  EXPECT_EQ(Names(batch), (List{"1:0", "0:1", "1:2"}));
}

}  // namespace
