// What each channel shows at a time: how the showing was found (status
// bits), its program and series, the lineup check and the surfer the genre
// creators pick, over the guide-index fixture's lineup and StationDays.
#include "db/query/dbwhatsonnow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "db/query/dbchannelsurfer.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/query/tests/queryfixture.h"

namespace {

using namespace guidetest;

constexpr int32_t kHalf = 1800;

struct WhatsOnNowTest : ShowingIndexTest {
  // write() in another process, as the guide load writes beside the
  // screens: 0 when it ran without a failure of its own (the child inherits
  // the failures seen so far).
  static int WrittenInOtherProcess(const std::function<void()>& write) {
    return querytest::InOtherProcess([&] {
      bool failed = HasFailure();
      write();
      return HasFailure() && !failed ? static_cast<ZelStatus>(errDbNotFound) : static_cast<ZelStatus>(kZelOk);
    });
  }

  // Station 0's day: half-hour showings at hours 1 and 2 of a series' episode.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    ref<DbSeries> saga;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbSeries::New(Text("Saga"), &saga)) return s;
                saga->AddThumbData(0x1234);
                return kZelOk;
              }),
              0);
    series = saga->GetObjectRef();
    episode = NewProgram(series);
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                ref<DbStationDay> day;
                ref<DbProgram> program;
                if (ZelStatus s = DbStation::Fetch(stations[0], &st)) return s;
                if (ZelStatus s = DbProgram::Fetch(episode, &program)) return s;
                if (ZelStatus s = DbStationDay::New(kDay, st, &day)) return s;
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(2);
                for (int32_t at : {kHour, 2 * kHour}) {
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowing::NewIn(day, kDay, kHalf, program, st, at, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), at)) return s;
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
  ref<DbChannelListItem> Channel(int32_t k) {
    ref<DbChannelList> list;
    EXPECT_EQ(Job([&] { return DbGetChannelList(&list); }), 0);
    ref<DbChannelListItem> item;
    EXPECT_EQ(list->GetChannelForStation(stations[k], false, 0, nullptr, &item), 0);
    return item;
  }
  static ZelTime AtDay(int32_t day, int32_t seconds) {
    ZelTime t;
    t.FromDaySeconds(day, seconds);
    return t;
  }
  // The item of channel k's station at time, filled in a job.
  ref<DbWhatsOnNowQueryItem> Filled(const ZelTime& time, uint32_t flags = 0, int32_t k = 0) {
    ref<DbWhatsOnNowQueryItem> item = new (pool) DbWhatsOnNowQueryItem(Channel(k).get(), time, flags);
    int32_t more = 1;
    EXPECT_EQ(Job([&] { return item->Fill(0, &more); }), 0);
    EXPECT_EQ(more, 0);
    return item;
  }
  static int32_t StartSeconds(const DbWhatsOnNowQueryItem* item) {
    int32_t day = 0, seconds = 0;
    item->timeM.ToDaySeconds(&day, &seconds);
    return seconds;
  }
  DbObjId series, episode;
};

TEST_F(WhatsOnNowTest, StatusBitsSayHowTheShowingWasFound) {
  struct Case {
    const char* what;
    ZelTime at;
    int32_t status;
    int32_t start;  // -1: no showing
  } cases[] = {
      {"on the air", At(kHour + 600), 0, kHour},
      {"between two showings", At(kHour + kHalf + 60), kDbNowNextInDay, 2 * kHour},
      {"before the first day", AtDay(kDay - 1, 3600), kDbNowNoDay, kHour},
      {"after the guide", AtDay(kDay + 2, 0), kDbNowNoDay | kDbNowAfterGuide, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<DbWhatsOnNowQueryItem> item = Filled(c.at);
    EXPECT_EQ(item->statusM, c.status);
    if (c.start < 0) {
      EXPECT_EQ(item->showingM, DbNullObjId);
    } else {
      EXPECT_NE(item->showingM, DbNullObjId);
      EXPECT_EQ(StartSeconds(item.get()), c.start);
      EXPECT_EQ(item->programM, episode);
    }
  }
}

TEST_F(WhatsOnNowTest, SeriesAndItsRatingUnlessTheFlagsSayNot) {
  ref<DbWhatsOnNowQueryItem> item = Filled(At(kHour));
  ASSERT_TRUE(item->seriesM);
  EXPECT_EQ(item->seriesM->GetObjectRef(), series);
  EXPECT_EQ(item->thumbsM.Word(), 0x1234u);
  EXPECT_EQ(item->FStillValid(), 1);
  EXPECT_FALSE(Filled(At(kHour), kDbNowNoSeries)->seriesM);
  ref<DbWhatsOnNowQueryItem> bare = Filled(At(kHour), kDbNowNoObjects);
  EXPECT_EQ(bare->showingM, DbNullObjId);
  EXPECT_EQ(bare->programM, DbNullObjId);
  // A second rating leaves the row without one; the change makes it stale.
  ASSERT_EQ(Change<DbSeries>(series, [](DbSeries* s) { s->AddThumbData(0x99); }), 0);
  EXPECT_EQ(item->FStillValid(), 0);
  DbThumbsRating cleared;
  cleared.Clear();
  EXPECT_EQ(Filled(At(kHour))->thumbsM.Word(), cleared.Word());
}

TEST_F(WhatsOnNowTest, RowsFollowTheSurferAndTheLineupIsCheckedOncePerChange) {
  EXPECT_EQ(Job([&] {
              ref<DbQueryItem> first;
              return DbWhatsOnNowQueryImpl::CreateAllChannels(pool, nullptr, 5, 1, 0, 1, 0, At(kHour), nullptr)
                  ->FetchFirst(&first);
            }),
            errDbNotFound)
      << "no current channel";
  ref<DbWhatsOnNowQueryImpl> q =
      DbWhatsOnNowQueryImpl::CreateAllChannels(pool, nullptr, 5, 1, 0, 1, 0, At(kHour), Channel(1).get());
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbQueryItem> first, up, top;
              if (ZelStatus s = q->FetchFirst(&first)) return s;
              EXPECT_EQ(static_cast<DbWhatsOnNowQueryItem*>(first.get())->channelM->GetStationRef(), stations[1]);
              if (ZelStatus s = q->FetchNext(first.get(), -1, &up)) return s;
              EXPECT_EQ(static_cast<DbWhatsOnNowQueryItem*>(up.get())->channelM->GetStationRef(), stations[0]);
              EXPECT_EQ(q->ItemEquals(first.get(), up.get()), 0);
              EXPECT_EQ(q->ItemEquals(first.get(), first.get()), 1);
              EXPECT_EQ(q->FetchNext(up.get(), -1, &top), errDbNotFound);
              return kZelOk;
            }),
            0);
  DbWhatsOnNowRecord record;
  EXPECT_EQ(Job([&] { return q->GetItemObjects(0, &record); }), errDbNotFound) << "nothing held";
  EXPECT_EQ(q->FQueryValid(), 1);
  ref<DbChannel> channel;
  ASSERT_EQ(Job([&] { return Channel(1)->FetchChannel(&channel); }), 0);
  ASSERT_EQ(Change<DbChannel>(channel->GetObjectRef(), [](DbChannel* c) { c->SetFavorite(1); }), 0);
  manager->Flush();
  EXPECT_EQ(q->FQueryValid(), 0);
  EXPECT_EQ(q->FQueryValid(), 1);
}

// The genre creators' query over a Showing index of that many entries.
struct GenreCreatorTest : WhatsOnNowTest {
  ref<DbWhatsOnNowQueryImpl> MadeOver(int32_t entries) {
    std::vector<Bytes> index;
    for (int32_t i = 0; i < entries; i++) index.push_back(ShowingEntry(i, 0, 0, {0}));
    Build("Showing", 16, DbCompareKey12, index);
    manager->Flush();
    ref<DbWhatsOnNowQueryImpl> q = DbWhatsOnNowQueryImpl::CreateForGenre(pool, nullptr, 5, 1, 0, 1, 0, 100, At(0),
                                                                         At(0), At(kHour), Channel(0).get());
    EXPECT_EQ(q->flagsM, kDbSurfAll) << "no flags: all channels";
    return q;
  }
};

TEST_F(GenreCreatorTest, TheSlowSurferAloneUpTo999Entries) {
  ref<DbWhatsOnNowQueryImpl> q = MadeOver(999);
  EXPECT_TRUE(dynamic_cast<DbSlowGenreChannelSurfer*>(q->surferM.get()));
  EXPECT_FALSE(q->secondSurferM);
}

TEST_F(GenreCreatorTest, TheFastSurferFrom1000Entries) {
  ref<DbWhatsOnNowQueryImpl> q = MadeOver(1000);
  EXPECT_TRUE(dynamic_cast<DbGenreChannelSurfer*>(q->surferM.get()));
  EXPECT_TRUE(dynamic_cast<DbSlowGenreChannelSurfer*>(q->secondSurferM.get()));
}

// A refill after another process wrote the schedule answers from the time
// the item was asked for, with none of the earlier fill's status bits: a
// station whose day arrives later, and a gap closed by a longer showing.
TEST_F(WhatsOnNowTest, ARefillAfterAnotherProcessWroteTheScheduleAnswersAfresh) {
  DbObjId first = Filled(At(kHour))->showingM;
  struct Case {
    const char* what;
    int32_t channel;
    std::function<void()> write;  // in another process
    int32_t statusBefore, startBefore;  // -1: no showing
  } cases[] = {
      {"the station's day stored", 1, [&] { MakeDay(1, {episode, episode, episode}); },
       kDbNowNoDay | kDbNowAfterGuide, -1},
      {"the gap closed", 0,
       [&] { ASSERT_EQ(Change<DbShowing>(first, [](DbShowing* sh) { sh->SetDuration(kHour); }), 0); },
       kDbNowNextInDay, 2 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<DbWhatsOnNowQueryItem> item = Filled(At(kHour + kHalf + 60), 0, c.channel);
    EXPECT_EQ(item->statusM, c.statusBefore);
    if (c.startBefore < 0) {
      EXPECT_EQ(item->showingM, DbNullObjId);
    } else {
      EXPECT_EQ(StartSeconds(item.get()), c.startBefore);
    }
    ASSERT_EQ(WrittenInOtherProcess(c.write), 0);
    manager->Flush();
    EXPECT_EQ(item->FStillValid(), 0);
    int32_t more = 1;
    ASSERT_EQ(Job([&] { return item->Fill(0, &more); }), 0);
    EXPECT_EQ(item->statusM, 0);
    EXPECT_NE(item->showingM, DbNullObjId);
    EXPECT_EQ(StartSeconds(item.get()), kHour);
    EXPECT_EQ(item->programM, episode);
    EXPECT_EQ(item->FStillValid(), 1);
  }
}

// The banner's query for a channel whose schedule has not come yet: once
// another process stores the day, the query's next check of its items
// (after the idle time, shortened here) tells the screen, and the same
// query answers the showing.
TEST_F(WhatsOnNowTest, TheBannersQueryAnswersADayStoredLaterWithoutANewQuery) {
  struct IdleShortened {
    IdleShortened() { setenv("DB_QUERY_IDLE_MS", "20", 1); }
    ~IdleShortened() { unsetenv("DB_QUERY_IDLE_MS"); }
  } idle;
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCachePollTask, 0, 1, &manager);
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ref<querytest::Listener> listener = new (pool) querytest::Listener(control.get());
  listener->Subscribe(kDbQueryEventType);
  // As the banner makes it: three items, one shown, no neighbours wanted.
  ref<DbWhatsOnNowQueryImpl> q = DbWhatsOnNowQueryImpl::CreateAllChannels(pool, listener.get(), 3, 1, 0, 10, 0x10004,
                                                                         At(kHour + 600), Channel(1).get());
  q->SetActive(0, 1);
  ASSERT_TRUE(listener->UntilSettled());
  DbWhatsOnNowRecord record;
  ASSERT_EQ(Job([&] { return q->GetItemObjects(0, &record); }), 0);
  EXPECT_EQ(record.status, kDbNowNoDay | kDbNowAfterGuide);
  EXPECT_FALSE(record.showing);

  listener->seen.count = 0;
  ASSERT_EQ(WrittenInOtherProcess([&] { MakeDay(1, {episode, episode, episode}); }), 0);
  ASSERT_TRUE(listener->UntilSettled());
  bool told = false;
  for (size_t i = 0; i < listener->seen.size(); i++)
    told = told || (listener->seen[i].subCode == kDbQueryItemReady && listener->seen[i].index == 0);
  EXPECT_TRUE(told) << "the screen hears of the refilled row";
  ASSERT_EQ(Job([&] { return q->GetItemObjects(0, &record); }), 0);
  q->Stop();
  EXPECT_EQ(record.status, 0);
  ASSERT_TRUE(record.showing);
  EXPECT_EQ(record.showing->GetTime(), kHour);
  EXPECT_EQ(record.program->GetObjectRef(), episode);
}

// A row the window moves onto again keeps its fill without a job while
// nothing the fill read has changed; another process's change to the
// showing, to its program or to the schedule's days makes it read again.
TEST_F(WhatsOnNowTest, ARowPreparedAgainKeepsItsFillUntilWhatItReadChanges) {
  int32_t more = 1;
  ref<DbWhatsOnNowQueryItem> fresh = new (pool) DbWhatsOnNowQueryItem(Channel(0).get(), At(kHour), 0);
  EXPECT_EQ(fresh->FFillWithoutJob(0, &more), 0) << "never filled";
  DbObjId showing = Filled(At(kHour))->showingM;
  struct Case {
    const char* what;
    std::function<void()> write;  // in another process
  } cases[] = {
      {"the showing", [&] { ASSERT_EQ(Change<DbShowing>(showing, [](DbShowing* sh) { sh->SetDuration(kHour); }), 0); }},
      {"its program", [&] { ASSERT_EQ(Change<DbProgram>(episode, [](DbProgram* p) { p->SetTitle(Text("New").get()); }), 0); }},
      {"another station's day", [&] { MakeDay(1, {episode}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<DbWhatsOnNowQueryItem> item = Filled(At(kHour + 60));
    more = 1;
    EXPECT_EQ(item->FFillWithoutJob(0, &more), 1);
    EXPECT_EQ(more, 0);
    ASSERT_EQ(WrittenInOtherProcess(c.write), 0);
    manager->Flush();
    EXPECT_EQ(item->FFillWithoutJob(0, &more), 0);
    ASSERT_EQ(Job([&] { return item->Fill(0, &more); }), 0);
    EXPECT_EQ(item->FFillWithoutJob(0, &more), 1) << "filled again";
  }
}

// A new time keeps the shown channels and finds their showings at it; a
// lineup changed meanwhile is read again, so a channel that joined or left
// the surfer's set shows at once.
TEST_F(WhatsOnNowTest, ANewTimeKeepsTheChannelsUnlessTheLineupChanged) {
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCachePollTask, 0, 1, &manager);
  MakeDay(1, {episode, episode, episode});
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ref<querytest::Listener> listener = new (pool) querytest::Listener(control.get());
  listener->Subscribe(kDbQueryEventType);
  ref<DbWhatsOnNowQueryImpl> q = DbWhatsOnNowQueryImpl::CreateAllChannels(pool, listener.get(), 6, 1, 0, 10,
                                                                         kDbSurfFavorite, At(kHour + 600),
                                                                         Channel(0).get());
  q->SetActive(0, 2);
  ASSERT_TRUE(listener->UntilSettled());
  // The rows' stations (-1: none held) and their showings' start hours.
  DbChannelListItem* secondRow = nullptr;  // the second row's channel object
  auto rows = [&](std::vector<int32_t>* hours) {
    std::vector<int32_t> shown;
    hours->clear();
    for (int32_t i = 0; i < 2; i++) {
      DbWhatsOnNowRecord record;
      if (Job([&] { return q->GetItemObjects(i, &record); }) != kZelOk) {
        shown.push_back(-1);
        continue;
      }
      int32_t station = -2;
      for (size_t k = 0; k < stations.size(); k++)
        if (record.channel->GetStationRef() == stations[k]) station = static_cast<int32_t>(k);
      shown.push_back(station);
      if (i == 1) secondRow = record.channel.get();
      hours->push_back(record.showing ? record.showing->GetTime() / kHour : -1);
    }
    return shown;
  };
  std::vector<int32_t> hours;
  EXPECT_EQ(rows(&hours), (std::vector<int32_t>{0, -1})) << "one favourite";
  EXPECT_EQ(hours, (std::vector<int32_t>{1}));

  auto favourite = [&](int32_t k, int32_t on) {
    ref<DbChannel> channel;
    ref<DbChannelListItem> item = Channel(k);
    ASSERT_EQ(Job([&] { return item->FetchChannel(&channel); }), 0);
    ASSERT_EQ(Change<DbChannel>(channel->GetObjectRef(), [on](DbChannel* c) { c->SetFavorite(on); }), 0);
    manager->Flush();
  };
  struct Step {
    const char* what;
    std::function<void()> before;
    int32_t at;
    std::vector<int32_t> stations, hours;
  } steps[] = {
      {"the same channel later", nullptr, 2 * kHour + 60, {0, -1}, {2}},
      {"a favourite added", [&] { favourite(1, 1); }, kHour + 60, {0, 1}, {1, 1}},
      {"both kept", nullptr, 2 * kHour + 60, {0, 1}, {2, 2}},
      {"a favourite removed", [&] { favourite(1, 0); }, kHour + 60, {0, -1}, {1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.before) step.before();
    DbChannelListItem* before = secondRow;
    listener->seen.count = 0;
    q->SetTime(At(step.at));
    ASSERT_TRUE(listener->UntilSettled());
    EXPECT_EQ(rows(&hours), step.stations);
    EXPECT_EQ(hours, step.hours);
    // Kept, a row holds the very channel it showed (read again, a new one).
    if (!step.before && step.stations[1] >= 0) {
      EXPECT_EQ(secondRow, before);
    }
  }
  q->Stop();
}

}  // namespace
