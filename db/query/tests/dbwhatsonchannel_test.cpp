// A channel's showings around a time over StationDays in "/Schedule".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbstatus.h"
#include "db/core/dbunloader.h"
#include "db/query/dbsimplequery.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/query/tests/queryfixture.h"
#include "runtime/zelsema.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/schema/tests/guidefixture.h"

namespace {

constexpr int32_t kDay = 200;
constexpr int32_t kHour = 3600;

struct WhatsOnChannelTest : schematest::GuideVolume {
  // One StationDay on kDay with showings at the start seconds, each an hour
  // unless durations says otherwise.
  void MakeDay(const std::vector<int32_t>& starts, const std::vector<int32_t>& durations = {},
               int32_t date = kDay) {
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> station;
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
                if (ZelStatus s = DbStationDayBase::New(date, station, &day)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(starts.size()));
                for (size_t i = 0; i < starts.size(); i++) {
                  ref<DbShowing> showing;
                  int32_t duration = i < durations.size() ? durations[i] : kHour;
                  if (ZelStatus s = NewShowingIn(day, date, duration, starts[i], &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), starts[i])) return s;
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
  ref<DbChannelListItem> Channel() {
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 9, 0, 0, stationM.idFile, 0};
    return new (pool) DbChannelListItem(0, 1, words, nullptr);
  }
  static ZelTime At(int32_t seconds) {
    ZelTime t;
    t.FromDaySeconds(kDay, seconds);
    return t;
  }
  static int InOtherProcess(const std::function<ZelStatus()>& body) { return querytest::InOtherProcess(body); }
  // A query warmed up over rows rows, as its first run does.
  ref<DbWhatsOnChannelUnfiltered> Warmed(int32_t at, int32_t rows) {
    ref<DbWhatsOnChannelUnfiltered> q = Make(Channel().get(), at);
    q->SetActive(0, rows);
    q->Run();
    return q;
  }
  ref<DbWhatsOnChannelUnfiltered> Make(DbChannelListItem* channel, int32_t at) {
    return DbWhatsOnChannelUnfiltered::Create(pool, nullptr, 5, 1, 0, 1, 0, channel, At(at));
  }
  static int32_t StartOf(const ref<DbQueryItem>& item) {
    int32_t day = 0, seconds = 0;
    static_cast<DbWhatsOnChannelItem*>(item.get())->startM.ToDaySeconds(&day, &seconds);
    return seconds;
  }
  // The starts of the first item and then of steps in direction, until the end.
  static ZelStatus Walk(DbWhatsOnChannelUnfiltered* q, int32_t direction, std::vector<int32_t>* starts) {
    return Job([&]() -> ZelStatus {
      starts->clear();
      ref<DbQueryItem> item;
      if (ZelStatus s = q->FetchFirst(&item)) return s;
      // Bounded: a step that answers its own anchor must fail, not hang.
      while (item && starts->size() < 32) {
        starts->push_back(StartOf(item));
        ref<DbQueryItem> next;
        ZelStatus s = q->FetchNext(item.get(), direction, &next);
        if (s && s != errDbNotFound) return s;
        item = next;
      }
      return kZelOk;
    });
  }
};

TEST_F(WhatsOnChannelTest, FirstItemIsTheShowingOnTheAirAndStepsGoBothWays) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  struct Case {
    int32_t at, direction;
    std::vector<int32_t> starts;
  } cases[] = {
      {2 * kHour + 600, 1, {2 * kHour, 3 * kHour}},    // inside a showing
      {2 * kHour, -1, {2 * kHour, kHour}},             // backwards to the top
      {3 * kHour, 1, {3 * kHour}},                     // at an end: the next one
      {kHour - 60, 1, {kHour, 2 * kHour, 3 * kHour}},  // before the guide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<int32_t> starts;
    ASSERT_EQ(Walk(Make(Channel().get(), c.at).get(), c.direction, &starts), 0);
    EXPECT_EQ(starts, c.starts);
  }
}

TEST_F(WhatsOnChannelTest, NoChannelOrNoGuideListsNothingUntilDataArrives) {
  std::vector<int32_t> starts;
  EXPECT_EQ(Walk(Make(nullptr, kHour).get(), 1, &starts), errDbNotFound);
  ref<DbWhatsOnChannelUnfiltered> q = Make(Channel().get(), kHour);
  EXPECT_EQ(Walk(q.get(), 1, &starts), errDbNotFound);
  EXPECT_EQ(q->FQueryValid(), 1);
  MakeDay({kHour});
  EXPECT_EQ(q->FQueryValid(), 0);
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  EXPECT_EQ(starts, std::vector<int32_t>{kHour});
  EXPECT_EQ(q->FQueryValid(), 1);
}

// Filled on the task manager: the program is known, there is no series,
// and the objects come back by index only for held items.
TEST_F(WhatsOnChannelTest, FilledItemsKnowTheirProgramAndWatchTheShowing) {
  MakeDay({kHour, 2 * kHour});
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCachePollTask, 0, 1, &manager);
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ref<querytest::Listener> listener = new (pool) querytest::Listener(control.get());
  listener->Subscribe(kDbQueryEventType);
  ref<DbWhatsOnChannelUnfiltered> q =
      DbWhatsOnChannelUnfiltered::Create(pool, listener.get(), 5, 1, 0, 1, 0, Channel().get(), At(kHour));
  q->SetActive(0, 2);
  ASSERT_TRUE(listener->UntilSettled());
  q->Stop();
  EXPECT_TRUE(q->FAtEnd());
  auto* item = static_cast<DbWhatsOnChannelItem*>(q->GetItem(0).get());
  EXPECT_EQ(item->programM, programM);
  EXPECT_EQ(item->seriesM, DbNullObjId);
  EXPECT_EQ(item->FStillValid(), 1);
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ASSERT_EQ(Job([&] { return q->GetItemObjects(1, &showing, &program); }), 0);
  EXPECT_EQ(showing->GetTime(), 2 * kHour);
  EXPECT_EQ(program->GetObjectRef(), programM);
  EXPECT_EQ(Job([&] { return q->GetItemObjects(5, &showing, &program); }), errDbNotFound);
  EXPECT_FALSE(showing);
  ASSERT_EQ(Change<DbShowing>(item->showingM, [](DbShowing* s) { s->SetDuration(kHour - 60); }), 0);
  EXPECT_EQ(item->FStillValid(), 0);
}

// The warm-up reads ahead what each window row's fill fetches, and the fill
// answers from it without a job, but only while nothing it read has changed
// since: another process's commit to the showing's day or to its program
// between the warm-up and the fill, or the program's deletion, sends the
// fill to the database.
TEST_F(WhatsOnChannelTest, FillsReadAheadStandOnlyWhileWhatTheyReadIsUnchanged) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  DbObjId series, other;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSeries> s;
              ref<DbProgram> p;
              if (ZelStatus st = DbSeries::New(Text("Serial").get(), &s)) return st;
              if (ZelStatus st = DbProgram::New(Text("Other").get(), &p)) return st;
              p->SetSeries(s.get());
              series = s->GetObjectRef();
              other = p->GetObjectRef();
              return kZelOk;
            }),
            0);
  DbObjId second = DbNullObjId;
  auto remove = [](uint32_t fsid) {
    ref<DbUnloader> unloader = new (pool) DbUnloader();
    uint16_t type = 0;
    return DbDeleteObject(unloader.get(), fsid, &type);
  };
  struct Case {
    const char* what;
    std::function<ZelStatus()> change;  // in another process; null: none
    int32_t fromReadAhead;
    DbObjId program, series;
    // The item watched its showing from the start, the rest from its fill.
    int32_t valid;
  } cases[] = {
      {"unchanged", nullptr, 1, programM, DbNullObjId, 1},
      {"the program gains a series",
       [&] { return Change<DbProgram>(programM, [&](DbProgram* p) { p->SetSeriesRef(series); }); }, 0, programM,
       series, 1},
      {"the showing moves to another program",
       [&] { return Change<DbShowing>(second, [&](DbShowing* sh) { sh->SetProgramRef(other); }); }, 0, other, series,
       0},
      {"its program deleted", [&] { return remove(other.idFile); }, 0, DbNullObjId, DbNullObjId, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first run warms up and fills the first row; the next step
    // fetches the second row from the kept showings.
    ref<DbWhatsOnChannelUnfiltered> q = Warmed(kHour + 600, 2);
    q->DbQuery::Run();
    ref<DbQueryItem> held = q->GetItem(1);
    ASSERT_TRUE(held);
    auto* item = static_cast<DbWhatsOnChannelItem*>(held.get());
    second = item->showingM;
    if (c.change) {
      ASSERT_EQ(InOtherProcess(c.change), 0);
    }
    int32_t more = -1;
    EXPECT_EQ(item->FFillWithoutJob(0, &more), c.fromReadAhead);
    // The fill in a job (the query's next step), when the read-ahead did not stand.
    if (!c.fromReadAhead) q->DbQuery::Run();
    EXPECT_EQ(item->programM, c.program);
    EXPECT_EQ(item->seriesM, c.series);
    EXPECT_EQ(item->FStillValid(), c.valid);
  }
}

}  // namespace

// The warm-up keeps the showings it read; the fetches that follow answer
// from them exactly as the database does, until the day they came from
// changes.
TEST_F(WhatsOnChannelTest, KeptShowingsAnswerAsTheDatabaseUntilTheirDayChanges) {
  // A gap at 4; more rows before 13 than the stretch keeps before its time.
  std::vector<int32_t> day = {kHour, 2 * kHour, 3 * kHour};
  for (int32_t h = 5; h <= 14; h++) day.push_back(h * kHour);
  MakeDay(day);
  std::vector<int32_t> fromFive(day.begin() + 3, day.end());
  auto warmed = [&](int32_t at, int32_t rows) {
    ref<DbWhatsOnChannelUnfiltered> q = Make(Channel().get(), at);
    q->SetActive(0, rows);
    q->Run();
    return q;
  };
  struct Case {
    int32_t at, rows;
  } cases[] = {{2 * kHour + 600, 1}, {3 * kHour + 3599, 1}, {4 * kHour + 10, 1}, {kHour, 1},
               {kHour - 60, 2},      {6 * kHour + 10, 3},    {13 * kHour + 10, 1}, {14 * kHour + 3599, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    for (int32_t direction : {1, -1}) {
      std::vector<int32_t> asked, kept;
      ASSERT_EQ(Walk(Make(Channel().get(), c.at).get(), direction, &asked), 0);
      ref<DbWhatsOnChannelUnfiltered> q = warmed(c.at, c.rows);
      EXPECT_TRUE(q->keptM.FValid());
      ASSERT_EQ(Walk(q.get(), direction, &kept), 0);
      EXPECT_EQ(kept, asked);
    }
  }

  // The 3 o'clock showing shortened to half an hour after the warm-up: a
  // time in its second half now finds the one at 5.
  ref<DbWhatsOnChannelUnfiltered> q = warmed(3 * kHour + 2000, 1);
  std::vector<int32_t> starts;
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  std::vector<int32_t> fromThree = fromFive;
  fromThree.insert(fromThree.begin(), 3 * kHour);
  EXPECT_EQ(starts, fromThree);
  DbObjId third = q->keptM.Id(2);
  ASSERT_EQ(Change<DbShowing>(third, [](DbShowing* showing) { showing->SetDuration(1800); }), 0);
  manager->Flush();
  EXPECT_FALSE(q->keptM.FValid());
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  EXPECT_EQ(starts, fromFive);
  ASSERT_EQ(Walk(q.get(), -1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{5 * kHour, 3 * kHour, 2 * kHour, kHour}));
}

// A schedule's window reaches as many rows back from the showing on the air
// as the stretch keeps before it: each of those steps is answered without a
// job, as the database answers it; the one past them is the database's.
TEST_F(WhatsOnChannelTest, AWindowsRowsBeforeTheShowingOnTheAirAreAllKept) {
  std::vector<int32_t> day;
  for (int32_t h = 1; h <= 12; h++) day.push_back(h * kHour);
  MakeDay(day);
  const int32_t at = 10 * kHour + 600;
  std::vector<int32_t> asked;
  ASSERT_EQ(Walk(Make(Channel().get(), at).get(), -1, &asked), 0);
  ASSERT_EQ(asked.size(), 10u);  // 10 o'clock back to 1
  // The list guide's schedule: eight rows shown, as many again either side.
  ref<DbWhatsOnChannelUnfiltered> q =
      DbWhatsOnChannelUnfiltered::Create(pool, nullptr, 24, 1, 0, 1, 0, Channel().get(), At(at));
  q->SetActive(0, 8);
  q->SetPrefetch(-8, 24);
  q->Run();
  ref<DbQueryItem> item;
  ASSERT_EQ(Job([&] { return q->FetchFirst(&item); }), 0);
  std::vector<int32_t> kept{StartOf(item)};
  for (int32_t i = 0; i < DbStationShowings::kBefore; i++) {
    ref<DbQueryItem> next;
    ASSERT_EQ(q->FFetchWithoutJob(item.get(), -1, &next), 1) << "step " << i + 1;
    item = next;
    kept.push_back(StartOf(item));
  }
  EXPECT_EQ(kept, std::vector<int32_t>(asked.begin(), asked.begin() + 1 + DbStationShowings::kBefore));
  ref<DbQueryItem> next;
  EXPECT_EQ(q->FFetchWithoutJob(item.get(), -1, &next), 0);
}

// A step past the last showing the stretch read answers "no more" without
// a job only where the database finds nothing after it.
struct StepForwardTest : WhatsOnChannelTest {
  // Each step forward from the warmed window's first row until the data
  // ends: the kept answer (1 a row, -1 none, 0 the database's), each checked
  // against the database's own lookup.
  ZelStatus StepsForward(DbWhatsOnChannelUnfiltered* q, std::vector<int32_t>* answers) {
    answers->clear();
    ref<DbQueryItem> item;
    if (ZelStatus s = Job([&] { return q->FetchFirst(&item); })) return s;
    while (item && answers->size() < 32) {
      ref<DbQueryItem> next;
      int32_t kept = q->FFetchWithoutJob(item.get(), 1, &next);
      int32_t found = 0;
      ZelTime from(static_cast<DbWhatsOnChannelItem*>(item.get())->endM.Value() + ZelTime::kNsPerSec);
      ZelStatus s = Job([&]() -> ZelStatus {
        ZelCoreArray showings(pool, kOwnerDatabase);
        ZelStatus e = DbFindShowingsOfStation(stationM.idFile, from, 1, 1, &showings);
        found = showings.Count();
        return e;
      });
      if (s) return s;
      EXPECT_TRUE(kept != -1 || found == 0) << "after " << StartOf(item);
      answers->push_back(kept);
      if (kept == 0 && (found == 0 || Job([&] { return q->FetchNext(item.get(), 1, &next); }) != kZelOk)) break;
      item = next;
    }
    return kZelOk;
  }
};

TEST_F(StepForwardTest, TheGuidesLastShowingEndsItWithoutTheDatabase) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  std::vector<int32_t> answers;
  ASSERT_EQ(StepsForward(Warmed(kHour + 600, 3).get(), &answers), 0);
  EXPECT_EQ(answers, (std::vector<int32_t>{1, 1, -1}));
}

// The walk stopped before the next day: the step past its rows is the
// database's, which finds the next day's first showing.
TEST_F(StepForwardTest, ADayPastTheWalkIsTheDatabases) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  MakeDay({kHour}, {}, kDay + 1);
  std::vector<int32_t> answers;
  ASSERT_EQ(StepsForward(Warmed(kHour + 600, 1).get(), &answers), 0);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.back(), 0);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), -1), 0);
}

TEST_F(StepForwardTest, ADayWrittenByAnotherProcessAfterTheWarmUpIsTheDatabases) {
  MakeDay({kHour, 2 * kHour});
  ref<DbWhatsOnChannelUnfiltered> q = Warmed(kHour + 600, 2);
  ref<DbQueryItem> first, second, none;
  ASSERT_EQ(Job([&] { return q->FetchFirst(&first); }), 0);
  ASSERT_EQ(q->FFetchWithoutJob(first.get(), 1, &second), 1);
  ASSERT_EQ(q->FFetchWithoutJob(second.get(), 1, &none), -1);
  ASSERT_EQ(InOtherProcess([&]() -> ZelStatus {
              MakeDay({0}, {}, kDay + 1);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(q->FFetchWithoutJob(second.get(), 1, &none), 0);
  ref<DbQueryItem> next;
  ASSERT_EQ(Job([&] { return q->FetchNext(second.get(), 1, &next); }), 0);
  ASSERT_TRUE(next);
  int32_t day = 0, seconds = 0;
  static_cast<DbWhatsOnChannelItem*>(next.get())->startM.ToDaySeconds(&day, &seconds);
  EXPECT_EQ(day, kDay + 1);
  EXPECT_EQ(seconds, 0);
}

// The kept rows' times come from the stored showings, not from the day's
// table: showings of unequal lengths, one inside a longer one, step from
// their own ends as the database's walks do.
TEST_F(WhatsOnChannelTest, KeptShowingsOfUnequalLengthsAnswerAsTheDatabase) {
  MakeDay({kHour, 2 * kHour, 4 * kHour, 5 * kHour, 8 * kHour},
          {3 * kHour, 1800, kHour, 2 * kHour + 3000, kHour});
  for (int32_t at : {2 * kHour + 600, 2 * kHour + 2400, 4 * kHour + 600, 7 * kHour + 2700, 7 * kHour + 3300}) {
    SCOPED_TRACE(at);
    for (int32_t direction : {1, -1}) {
      std::vector<int32_t> asked, kept;
      ASSERT_EQ(Walk(Make(Channel().get(), at).get(), direction, &asked), 0);
      ref<DbWhatsOnChannelUnfiltered> q = Make(Channel().get(), at);
      q->SetActive(0, 3);
      q->Run();
      EXPECT_TRUE(q->keptM.FValid());
      ASSERT_EQ(Walk(q.get(), direction, &kept), 0);
      EXPECT_EQ(kept, asked);
    }
  }
}

// What one query read is kept for the next, until a commit of another
// process changes it: a showing's times, its day's removal.
TEST_F(WhatsOnChannelTest, KeptShowingsGoWhenAnotherProcessChangesOrDeletesThem) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  std::vector<int32_t> starts;
  ref<DbWhatsOnChannelUnfiltered> q = Warmed(2 * kHour + 2000, 2);
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{2 * kHour, 3 * kHour}));
  DbObjId second = q->keptM.Id(1);

  ASSERT_EQ(InOtherProcess([&] { return Change<DbShowing>(second, [](DbShowing* showing) { showing->SetDuration(1800); }); }), 0);
  ASSERT_EQ(Walk(Warmed(2 * kHour + 2000, 2).get(), 1, &starts), 0);
  EXPECT_EQ(starts, std::vector<int32_t>{3 * kHour});

  ASSERT_EQ(InOtherProcess([&] {
              ref<DbUnloader> unloader = new (pool) DbUnloader();
              uint16_t type = 0;
              return DbDeleteObject(unloader.get(), second.idFile, &type);
            }),
            0);
  EXPECT_EQ(Walk(Warmed(2 * kHour + 2000, 2).get(), 1, &starts), errDbNotFound);
}

// After a crash the volume comes back with a watch table of its own, and
// its disk may hold other showings than the ones read before (here the
// image as it was before a change): nothing the process kept is answered.
TEST_F(WhatsOnChannelTest, KeptShowingsAreNotTrustedAcrossARemount) {
  MakeDay({kHour, 2 * kHour, 3 * kHour});
  auto images = [&](const char* from, const char* to) {
    for (const std::string& image : {app, media})
      std::filesystem::copy_file(image + from, image + to, std::filesystem::copy_options::overwrite_existing);
  };
  auto remount = [&](const char* from, const char* to) {
    FsShutdown();
    images(from, to);
    return Mount(true);
  };
  ASSERT_EQ(remount("", ".before"), 0);
  std::vector<int32_t> starts;
  ref<DbWhatsOnChannelUnfiltered> q = Warmed(2 * kHour + 2000, 2);
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  DbObjId second = q->keptM.Id(1);
  q = nullptr;
  ASSERT_EQ(Change<DbShowing>(second, [](DbShowing* showing) { showing->SetDuration(1800); }), 0);
  ASSERT_EQ(Walk(Warmed(2 * kHour + 2000, 2).get(), 1, &starts), 0);
  ASSERT_EQ(starts, std::vector<int32_t>{3 * kHour});

  ASSERT_EQ(remount(".before", ""), 0);
  ASSERT_EQ(Walk(Warmed(2 * kHour + 2000, 2).get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{2 * kHour, 3 * kHour}));
}

// Days written by another process after the station's days were kept: a
// newer guide for the evening, and a new day for the hours after midnight
// that replaces the old one.
TEST_F(WhatsOnChannelTest, ShowingsWrittenByAnotherProcessAppearInTheWindow) {
  MakeDay({21 * kHour, 23 * kHour});
  MakeDay({0, kHour}, {}, kDay + 1);
  std::vector<int32_t> starts;
  ref<DbWhatsOnChannelUnfiltered> q = Warmed(22 * kHour + 10, 3);
  ASSERT_EQ(Walk(q.get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{23 * kHour, 0, kHour}));
  uint32_t evening = q->keptM.Id(0).idFile, nextDay = 0;
  for (int32_t i = 0; i < q->keptM.Count(); i++)
    if (q->keptM.Start(i) >= At(24 * kHour)) nextDay = q->keptM.Id(i).idFile;
  ASSERT_NE(nextDay, 0u);

  auto replace = [&](uint32_t old, const std::vector<int32_t>& slots, const std::vector<int32_t>& durations,
                     int32_t date) {
    return InOtherProcess([&]() -> ZelStatus {
      ref<DbUnloader> unloader = new (pool) DbUnloader();
      uint16_t type = 0;
      if (ZelStatus s = DbDeleteObject(unloader.get(), old, &type)) return s;
      MakeDay(slots, durations, date);
      return HasFailure() ? static_cast<ZelStatus>(errDbNotFound) : static_cast<ZelStatus>(kZelOk);
    });
  };
  // The gap at 22 filled.
  ASSERT_EQ(replace(evening, {20 * kHour, 22 * kHour, 23 * kHour}, {}, kDay), 0);
  ASSERT_EQ(Walk(Warmed(22 * kHour + 10, 3).get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{22 * kHour, 23 * kHour, 0, kHour}));

  // Past midnight.
  ASSERT_EQ(Walk(Warmed(23 * kHour + 10, 3).get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{23 * kHour, 0, kHour}));
  ASSERT_EQ(replace(nextDay, {0, 1800, 5400}, {1800, 3600, 3600}, kDay + 1), 0);
  ASSERT_EQ(Walk(Warmed(23 * kHour + 10, 3).get(), 1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{23 * kHour, 0, 1800, 5400}));
  ASSERT_EQ(Walk(Warmed(25 * kHour, 3).get(), -1, &starts), 0);
  EXPECT_EQ(starts, (std::vector<int32_t>{1800, 0, 23 * kHour, 22 * kHour, 20 * kHour}));
}

namespace {

// The showings and programs a query read leave the object cache as other
// records come in; the next query takes them back from the kept records,
// but never past a commit of another process that changed one of them.
TEST_F(WhatsOnChannelTest, EvictedShowingsAndProgramsComeBackUntilAnotherProcessChangesThem) {
  MakeDay({kHour, 2 * kHour});
  auto evictAll = [&] {
    manager->pLockM->Lock();
    while (manager->EvictOne()) {
    }
    manager->pLockM->Unlock();
  };
  ref<DbWhatsOnChannelUnfiltered> q = Warmed(kHour + 600, 2);
  DbObjId showingId = q->keptM.Id(0);
  evictAll();
  ASSERT_GE(manager->KeptCount(), 2);
  auto read = [&](int32_t* duration, std::string* title) {
    return Job([&]() -> ZelStatus {
      ref<DbShowing> showing;
      ref<DbProgram> program;
      if (ZelStatus s = DbShowingBase::Fetch(showingId, &showing)) return s;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      ref<ZelString> t;
      program->GetTitle(&t);
      *duration = showing->GetDuration();
      *title = t ? t->Utf8() : "";
      return kZelOk;
    });
  };
  int32_t duration = 0;
  std::string title, before;
  int32_t kept = manager->KeptCount();
  ASSERT_EQ(read(&duration, &before), 0);
  EXPECT_EQ(duration, kHour);
  EXPECT_EQ(manager->KeptCount(), kept - 2);  // both taken back, neither loaded

  evictAll();
  // Written straight to the objects, as a guide load's process does: the
  // other process takes nothing from the records kept here.
  ASSERT_EQ(InOtherProcess([&] {
              return Tx([&]() -> ZelStatus {
                ref<DbObject> showing, program;
                if (ZelStatus s = DbDatabase::OpenObjectByObjId(pool, showingId, &showing)) return s;
                if (ZelStatus s = DbDatabase::OpenObjectByObjId(pool, programM, &program)) return s;
                showing->SetInt(DbShowingBaseData::kAttrDuration, 1800);
                program->SetStringUtf8(DbProgramBaseData::kAttrTitle, "Changed");
                return kZelOk;
              });
            }),
            0);
  ASSERT_EQ(read(&duration, &title), 0);
  EXPECT_EQ(duration, 1800);
  EXPECT_EQ(title, "Changed");

  // Deleted while kept: the day and its showings are gone for the fetch too.
  evictAll();
  ASSERT_EQ(InOtherProcess([&] {
              ref<DbUnloader> unloader = new (pool) DbUnloader();
              uint16_t type = 0;
              return DbDeleteObject(unloader.get(), showingId.idFile, &type);
            }),
            0);
  EXPECT_NE(read(&duration, &title), 0);
}

}  // namespace
