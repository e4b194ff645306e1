// The list-style guide over the guide-index lineup (channels 10 to 12) with
// a day of hour-long showings each, its queries running on the cache's task
// manager, driven through a small stand-in of the guide screen: the lists'
// windows and edges, page turns, the schedule that follows list 1, the
// half-hour steps and roll-over, typed channels and the genre filter.
#include "ui/watch/keluguideguts.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "db/query/dbwhatsonchannel.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbshowing.h"
#include "graphics/osddrawlist.h"
#include "graphics/resourcemanager.h"
#include "graphics/osdregion.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using guidebox::GuideBox;
using guidetest::kDay;
using guidetest::kHour;

// What the guide screen does for its engine, recorded.
class FakeScreen : public GuideScreenServices {
 public:
  VxOsdScreen* GuideOsdScreen() override { return osd; }
  VxOsdRegion* GuideRegion() override { return region; }
  void UpdateDisplay() override { updates++; }
  void UpdateDisplayFull() override { fullUpdates++; }
  DbChannelListItem* GetCurrentChannel() override { return channel.get(); }
  void SetCurrentChannel(DbChannelListItem* c) override { channel = c; }
  DbShowing* GetCurrentShowing() override { return showing.get(); }
  void SetCurrentShowing(DbShowing* s) override { showing = s; }
  void ForgetCurrentShowing() override {
    showing = nullptr;
    forgets++;
  }
  void QueryBannerForShowing(DbChannelListItem* c, const UiTime& time) override {
    bannerAsks.push_back(static_cast<int32_t>(time.GetSecondOfDay()));
    bannerChannel = c;
  }
  void ShowChannelBanner(DbChannelListItem* c) override {
    channelBanners++;
    bannerChannel = c;
  }
  void ShowNoListingsMessage() override { noListings = true; }
  void HideNoListingsMessage() override { noListings = false; }
  void DrawNoListingsMessage(VxOsdRegion*) override { noListingsDrawn++; }
  int32_t GetGuideChannelSet() override { return channelSet; }
  void GetGenreFilter(int32_t* category, int32_t* subcategory) override {
    *category = genre;
    *subcategory = genre2;
  }
  UiTime GetQueryTime() override { return queryTime; }
  void SetQueryTime(const UiTime& t) override { queryTime = t; }
  UiTime FloorToHalfHour(const UiTime& t) override {
    UiTime out;
    out.SetDaysSeconds(t.GetDay(), t.GetHour() * 3600 + (t.GetMinute() >= 30 ? 1800 : 0));
    return out;
  }
  void RequestUpdateAfterIdle() override { idleUpdates++; }
  void OnSelect() override { selects++; }

  VxOsdScreen* osd = nullptr;
  VxOsdRegion* region = nullptr;
  ref<DbChannelListItem> channel, bannerChannel;
  ref<DbShowing> showing;
  UiTime queryTime;
  int32_t channelSet = kGuideDefaultChannelSet, genre = -1, genre2 = -1;
  int32_t updates = 0, fullUpdates = 0, forgets = 0, channelBanners = 0, noListingsDrawn = 0, idleUpdates = 0,
          selects = 0;
  bool noListings = false;
  std::vector<int32_t> bannerAsks;  // seconds of the day
};

class ProbeGuts : public KeluGuideGuts {
 public:
  ProbeGuts(GuideScreenServices* screen, EvtPipeElem* listener) : KeluGuideGuts(screen, nullptr), listenerM(listener) {}
  std::vector<int32_t> sounds;
  int32_t bonks = 0, delimiter = 1;
  uint32_t highest = 12;
  UiTime now;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Bonk() override { bonks++; }
  UiTime Now() override { return now; }
  int32_t FRemoteHasDelimiter() override { return delimiter; }
  uint32_t HighestChannelNumber() override { return highest; }
  EvtPipeElem* QueryListener() override { return listenerM; }

 private:
  EvtPipeElem* listenerM;
};

struct GutsTest : GuideBox {
  void SetUp() override {
    GuideBox::SetUp();
    fake.osd = screen.get();
    fake.region = region.get();
    fake.queryTime = AtUi(9 * kHour + 600);
    guts = new (pool) ProbeGuts(&fake, forwarder.get());
    guts->now = AtUi(9 * kHour + 600);
    forwarder->owner = guts.get();
    forwarder->callback = [](void* owner, int32_t kind, int32_t id, int32_t index) {
      static_cast<ProbeGuts*>(owner)->OnQuery(kind, id, index);
    };
    guts->Initialize(region.get());
  }
  void TearDown() override {
    if (guts) guts->ExitGuideMode(false);
    forwarder->callback = nullptr;
    guts = nullptr;
    fake.channel = fake.bannerChannel = nullptr;
    fake.showing = nullptr;
    GuideBox::TearDown();
  }
  static bool Settled(DbQuery* q) { return !q || (q->FActiveSettled() && q->completeM); }
  // Both lists' windows loaded and every event handled.
  void Settle() {
    ASSERT_TRUE(PumpUntil([&] {
      return Settled(guts->GetWhatsOnNowQuery()) && Settled(guts->GetWhatsOnChannelQuery());
    }));
  }
  void Enter(int32_t station = 0) {
    guts->EnterGuideMode(Channel(station).get(), true);
    Settle();
  }
  std::string Row(int32_t column, int32_t row) {
    const ZelString* s = guts->GetList(column)->GetString(row);
    return s ? s->Utf8() : "";
  }
  // The number of the channel the screen's selection is on (-1 for none).
  int32_t CurrentNumber() { return fake.channel ? static_cast<int32_t>(fake.channel->GetNumber() & 0xFFFF) : -1; }
  // What the banner query would answer: the list-1 selection's showing.
  void BannerAnswers() {
    DbWhatsOnNowRecord item;
    int32_t index = guts->GetList1Top() + guts->GetSelectedRow(1);
    ASSERT_EQ(Job([&] { return guts->GetWhatsOnNowQuery()->GetItemObjects(index, &item); }), 0);
    fake.showing = item.showing;
  }
  FakeScreen fake;
  ref<ProbeGuts> guts;
};

TEST_F(GutsTest, FreshEntryListsEveryChannelAndFollowsTheFirst) {
  Enter();
  EXPECT_EQ(Row(1, 0), "10\t<66>S0\t<126>S0 h9");
  EXPECT_EQ(Row(1, 2), "12\t<66>S2\t<126>S2 h9");
  EXPECT_EQ(Row(1, 3), "") << "three channels: the rest stays blank";
  EXPECT_EQ(guts->GetList1Top(), 0) << "the start of the data is known: the top stays at the first channel";
  EXPECT_EQ(CurrentNumber(), 10);
  EXPECT_EQ(fake.bannerAsks, std::vector<int32_t>{9 * kHour});
  // The schedule of channel 10 from the showing on now.
  EXPECT_EQ(Row(2, 0), "9:00 am\t<80>S0 h9");
  EXPECT_EQ(Row(2, 1), "10:00 am\t<80>S0 h10");
  EXPECT_EQ(guts->GetList1Header()->GetText()->Utf8(), std::string("Mon 9:00 am"));
  EXPECT_TRUE(UiTime::Equal(fake.queryTime, AtUi(9 * kHour))) << "the screen keeps the half hour shown";

  guts->OnUpDown(0);
  EXPECT_EQ(guts->bonks, 1) << "UP on the first channel";
  EXPECT_EQ(guts->GetSelectedRow(1), 0);
  guts->OnUpDown(1);
  Settle();
  EXPECT_EQ(guts->GetSelectedRow(1), 1);
  EXPECT_EQ(CurrentNumber(), 11);
  EXPECT_EQ(Row(2, 0), "9:00 am\t<80>S1 h9") << "the schedule follows the channel";
  guts->OnUpDown(1);
  Settle();
  guts->OnUpDown(1);
  EXPECT_EQ(guts->bonks, 2) << "DOWN on the last channel";
  EXPECT_EQ(CurrentNumber(), 12);
}

// A page turn starts the schedule from the row it lands on, and the query
// announces that row again once it has prepared it: the schedule already
// asked for is kept (one fetch, its rows as they were).
TEST_F(GutsTest, TheSelectedRowAnnouncedAgainKeepsItsSchedule) {
  Enter();
  DbWhatsOnChannelQuery* schedule = guts->GetWhatsOnChannelQuery();
  ASSERT_NE(schedule, nullptr);
  const int32_t list1 = static_cast<int32_t>(guts->GetWhatsOnNowQuery()->nSerialM);
  const size_t asks = fake.bannerAsks.size();
  EXPECT_TRUE(guts->OnQuery(kGuideQueryItemReady, list1, guts->GetList1Top() + guts->GetSelectedRow(1)));
  EXPECT_EQ(guts->GetWhatsOnChannelQuery(), schedule) << "the same channel from the same showing";
  EXPECT_EQ(fake.bannerAsks.size(), asks + 1) << "the banner, not yet answered, is asked again";
  Settle();
  EXPECT_EQ(Row(2, 0), "9:00 am\t<80>S0 h9");
  EXPECT_EQ(Row(2, 1), "10:00 am\t<80>S0 h10");
}

TEST_F(GutsTest, PageTurnsKeepTheEdgeRow) {
  Enter();
  BannerAnswers();
  guts->OnLeftRight(1);
  ASSERT_EQ(guts->GetActiveColumn(), 2);
  EXPECT_EQ(guts->GetSelectedRow(2), 0);
  for (int32_t i = 0; i < 7; i++) guts->OnUpDown(1);
  Settle();
  EXPECT_EQ(guts->GetSelectedRow(2), 7);
  EXPECT_EQ(Row(2, 7), "4:00 pm\t<80>S0 h16");
  // DOWN from the bottom row: that row on top, the next one selected.
  guts->OnUpDown(1);
  Settle();
  EXPECT_EQ(guts->GetList2Top(), 7);
  EXPECT_EQ(Row(2, 0), "4:00 pm\t<80>S0 h16");
  EXPECT_EQ(guts->GetSelectedRow(2), 1);
  // UP from the top row: the old top row at the bottom, the one above selected.
  guts->OnUpDown(0);
  guts->OnUpDown(0);
  Settle();
  EXPECT_EQ(guts->GetList2Top(), 0);
  EXPECT_EQ(Row(2, 7), "4:00 pm\t<80>S0 h16");
  EXPECT_EQ(guts->GetSelectedRow(2), 6);
  // CHANNEL DOWN pages with sound 4.
  guts->OnSurf(0);
  Settle();
  EXPECT_EQ(guts->sounds.back(), 4);
  EXPECT_EQ(guts->GetList2Top(), 7);
  EXPECT_EQ(guts->GetSelectedRow(2), 0);
  EXPECT_EQ(fake.bannerAsks.back(), 16 * kHour) << "the banner follows list 2";
  EXPECT_EQ(CurrentNumber(), 10) << "list 2 moves leave the channel alone";
  // The schedule ends at midnight: 15 showings from 9 o'clock.
  guts->OnSurf(0);
  Settle();
  guts->OnSurf(0);
  Settle();
  int32_t bonks = guts->bonks;
  guts->OnSurf(0);
  EXPECT_EQ(guts->bonks, bonks + 1) << "no page after the end";
}

// A list's window is fetched first with a row either side; the page before
// and the page after follow its draw, and are then fetched.
TEST_F(GutsTest, EachListsPagesAroundItsWindowFollowItsDraw) {
  struct Case {
    const char* what;
    int32_t column;  // the list whose window the keys moved
    std::function<void(GutsTest*)> keys;
  };
  const Case cases[] = {
      {"entered", 2, nullptr},
      {"a page turn in list 2", 2, [](GutsTest* t) {
         t->BannerAnswers();
         t->guts->OnLeftRight(1);
         t->guts->OnSurf(0);
       }},
      {"a new query time", 1, [](GutsTest* t) { t->guts->OnPlayDirection(1); }},
  };
  auto range = [](DbQuery* q) {
    int32_t start = 0, count = 0;
    q->GetPrefetchRange(&start, &count);
    return std::pair(start, count);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Enter();
    if (c.keys) {
      guts->Draw(region.get(), false);
      c.keys(this);
      Settle();
    }
    DbQuery* query = c.column == 1 ? static_cast<DbQuery*>(guts->GetWhatsOnNowQuery()) : guts->GetWhatsOnChannelQuery();
    ASSERT_NE(query, nullptr);
    const int32_t top = c.column == 1 ? guts->GetList1Top() : guts->GetList2Top();
    const int32_t rows = KeluGuideGuts::kRows;
    EXPECT_EQ(range(query), std::pair(top - 1, rows + 2)) << "before the draw";
    guts->Draw(region.get(), false);
    EXPECT_EQ(range(query), std::pair(top - rows, 3 * rows)) << "after it";
    Settle();
    EXPECT_TRUE(PumpUntil([&] { return query->FPrefetchSettled() != 0; }));
    EXPECT_FALSE(guts->FUpdatePending()) << "the pages leave nothing to draw again";
    // List 1's three channels end within the window either way.
    if (c.column == 2) {
      EXPECT_GT(query->GetLastIndex() - query->GetFirstIndex() + 1, rows + 2) << "fetched";
    }
    guts->ExitGuideMode(false);
  }
}

TEST_F(GutsTest, LeftAndRightSwitchListsOnlyWithAShowing) {
  Enter();
  guts->OnLeftRight(1);
  EXPECT_EQ(guts->bonks, 1) << "the banner has not answered: no current showing";
  EXPECT_EQ(guts->GetActiveColumn(), 1);
  guts->OnLeftRight(0);
  EXPECT_EQ(guts->bonks, 2) << "LEFT on list 1";
  BannerAnswers();
  guts->OnLeftRight(1);
  EXPECT_EQ(guts->GetActiveColumn(), 2);
  EXPECT_TRUE(guts->FList1Changed() && guts->FList2Changed());
  guts->OnLeftRight(1);
  EXPECT_EQ(fake.selects, 1) << "RIGHT on list 2 is SELECT";
  guts->OnUpDown(1);
  Settle();
  size_t asks = fake.bannerAsks.size();
  guts->OnLeftRight(0);
  EXPECT_EQ(guts->GetActiveColumn(), 1);
  ASSERT_EQ(fake.bannerAsks.size(), asks + 1) << "list 2 had moved the banner on: back to list 1's showing";
  EXPECT_EQ(fake.bannerAsks.back(), 9 * kHour);
  EXPECT_EQ(guts->sounds, (std::vector<int32_t>{2, 2, 2, 2, 2}));
}

// Back from the record options the guide enters again without starting
// afresh: the viewer is where the record key was pressed.
TEST_F(GutsTest, EnteringAgainNotFreshKeepsBothListsPlaces) {
  Enter();
  guts->OnUpDown(1);
  Settle();
  BannerAnswers();
  guts->OnLeftRight(1);
  guts->OnUpDown(1);
  Settle();
  guts->OnUpDown(1);
  Settle();
  ASSERT_EQ(guts->GetSelectedRow(2), 2);
  ASSERT_EQ(Row(2, 2), "11:00 am\t<80>S1 h11");
  guts->ExitGuideMode(false);
  fake.channel = nullptr;  // the screen drops it on leaving
  fake.showing = nullptr;
  const size_t asks = fake.bannerAsks.size();
  guts->EnterGuideMode(Channel(0).get(), false);
  Settle();
  EXPECT_EQ(guts->GetActiveColumn(), 2);
  EXPECT_EQ(guts->GetSelectedRow(1), 1);
  EXPECT_EQ(guts->GetSelectedRow(2), 2);
  EXPECT_EQ(Row(1, 1), "11\t<66>S1\t<126>S1 h9");
  EXPECT_EQ(Row(2, 2), "11:00 am\t<80>S1 h11");
  EXPECT_EQ(CurrentNumber(), 11);
  ASSERT_GT(fake.bannerAsks.size(), asks);
  EXPECT_EQ(fake.bannerAsks.back(), 11 * kHour) << "the banner describes the selected showing again";
}

TEST_F(GutsTest, HalfHourStepsStopAtTheCurrentHalfHour) {
  Enter();
  guts->OnPlayDirection(0);
  EXPECT_EQ(guts->bonks, 1) << "REVERSE at the current half hour";
  guts->OnPlayDirection(1);
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), AtUi(9 * kHour + 1800)));
  Settle();
  EXPECT_EQ(Row(1, 0), "10\t<66>S0\t<126>S0 h9") << "9:30 is still the 9 o'clock showing";
  EXPECT_EQ(guts->GetList1Header()->GetText()->Utf8(), std::string("Mon 9:30 am"));
  guts->OnPlayDirection(1);
  guts->OnPlayDirection(1);
  Settle();
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), AtUi(10 * kHour + 1800)));
  EXPECT_EQ(Row(1, 1), "11\t<66>S1\t<126>S1 h10");
  EXPECT_EQ(Row(2, 0), "10:00 am\t<80>S0 h10") << "the schedule starts again from the new time";
  guts->OnPlayDirection(0);
  guts->OnPlayDirection(0);
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), AtUi(9 * kHour + 1800)));
  guts->OnPlayDirection(0);
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), guts->now)) << "back onto the current half hour: now exactly";
  EXPECT_EQ(guts->bonks, 1);

  // A query time the clock has left behind goes no further back.
  guts->OnPlayDirection(1);
  guts->now = AtUi(10 * kHour + 600);
  guts->OnPlayDirection(0);
  EXPECT_EQ(guts->bonks, 2);
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), AtUi(9 * kHour + 1800)));
  Settle();
}

// A new query time asks for the selected channel's schedule from that time
// at the key, beside list 1's rows; the row's showing keeps it when its
// first row is that showing. A row without a showing (past the listings)
// ends it, and under a genre filter, where the row's channel may change,
// the schedule waits for the row as before.
TEST_F(GutsTest, ANewQueryTimeAsksForTheScheduleAtTheKey) {
  struct Case {
    const char* what;
    int32_t genre;
    int32_t steps;  // FORWARD keys, the last one looked at
    bool askedAtTheKey;
    const char* firstRow;  // list 2's, "" for none
    const char* secondRow;
  } cases[] = {
      {"within the listings", -1, 3, true, "10:00 am\t<80>S0 h10", "11:00 am\t<80>S0 h11"},
      {"onto the last showing", -1, 29, true, "11:00 pm\t<80>S0 h23", ""},
      {"past the listings", -1, 30, true, "", ""},
      {"under a genre filter", 100, 3, false, "10:00 am\t<80>S0 h10", "11:00 am\t<80>S0 h11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.queryTime = AtUi(9 * kHour + 600);
    Enter();
    if (c.genre != -1) {
      fake.genre = c.genre;
      guts->OnOptionsChanged();
      Settle();
    }
    for (int32_t i = 1; i < c.steps; i++) {
      guts->OnPlayDirection(1);
      Settle();
    }
    guts->OnPlayDirection(1);
    DbWhatsOnChannelQuery* asked = guts->GetWhatsOnChannelQuery();
    EXPECT_EQ(asked != nullptr, c.askedAtTheKey);
    Settle();
    EXPECT_EQ(Row(2, 0), c.firstRow) << Row(1, 0);
    EXPECT_EQ(Row(2, 1), c.secondRow);
    if (*c.firstRow) {
      if (asked) {
        EXPECT_EQ(guts->GetWhatsOnChannelQuery(), asked) << "kept: its first row is the row's showing";
      }
    } else {
      EXPECT_EQ(guts->GetWhatsOnChannelQuery(), nullptr) << "no showing, no schedule";
      EXPECT_EQ(Row(1, 0).find("S0 h"), std::string::npos) << Row(1, 0);
    }
    EXPECT_EQ(CurrentNumber(), 10);
    guts->ExitGuideMode(false);
    fake.genre = -1;
  }
}

TEST_F(GutsTest, TheClockPassingAHalfHourMovesAListShowingTheOneThatEnded) {
  Enter();
  guts->OnHeartbeat();
  guts->now = AtUi(9 * kHour + 1800 + 5);
  guts->OnHeartbeat();
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), guts->now));
  Settle();
  EXPECT_EQ(Row(1, 0), "10\t<66>S0\t<126>S0 h9");
  // With the schedule paged on, the roll-over starts it again at the showing.
  BannerAnswers();
  guts->OnLeftRight(1);
  guts->OnSurf(0);
  Settle();
  ASSERT_EQ(guts->GetList2Top(), 7);
  guts->now = AtUi(10 * kHour + 5);
  guts->OnHeartbeat();
  Settle();
  EXPECT_EQ(guts->GetActiveColumn(), 1);
  EXPECT_EQ(guts->GetList2Top(), 0);
  EXPECT_EQ(Row(2, 0), "10:00 am\t<80>S0 h10");
  // A list showing a later half hour stays.
  guts->OnPlayDirection(1);
  guts->OnPlayDirection(1);
  UiTime later = guts->GetQueryTime();
  ASSERT_TRUE(UiTime::Equal(later, AtUi(11 * kHour)));
  guts->now = AtUi(10 * kHour + 1800 + 10);
  guts->OnHeartbeat();
  EXPECT_TRUE(UiTime::Equal(guts->GetQueryTime(), later));
  Settle();
}

TEST_F(GutsTest, SelectionOnNowOnlyFromListOneWithinHalfAnHour) {
  Enter();
  struct Case {
    int32_t nowSeconds;
    bool onNow;
  } cases[] = {{9 * kHour + 600, true}, {9 * kHour + 600 + 1800, true}, {9 * kHour + 600 + 1801, false},
               {9 * kHour + 600 - 1801, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nowSeconds);
    guts->now = AtUi(c.nowSeconds);
    int32_t bonks = guts->bonks;
    EXPECT_EQ(guts->FSelectionOnNow(), c.onNow);
    EXPECT_EQ(guts->bonks, bonks + (c.onNow ? 0 : 1));
  }
  guts->now = AtUi(9 * kHour + 600);
  BannerAnswers();
  guts->OnLeftRight(1);
  EXPECT_FALSE(guts->FSelectionOnNow()) << "list 2";
}

TEST_F(GutsTest, TypedChannelsAboveTheLineupAreRefused) {
  Enter();
  guts->OnNumber(1);
  guts->OnNumber(3);
  EXPECT_TRUE(guts->FWantClearEvents());
  EXPECT_TRUE(guts->OnEnter());
  EXPECT_EQ(guts->bonks, 1) << "13 is above the highest channel";
  EXPECT_FALSE(guts->FWantClearEvents());
  EXPECT_EQ(CurrentNumber(), 10);

  guts->OnNumber(1);
  guts->OnNumber(2);
  EXPECT_TRUE(guts->OnEnter());
  Settle();
  EXPECT_EQ(guts->bonks, 1);
  EXPECT_EQ(Row(1, 0), "12\t<66>S2\t<126>S2 h9") << "the list starts at the typed channel";
  EXPECT_EQ(CurrentNumber(), 12);
  EXPECT_FALSE(guts->OnEnter()) << "nothing typed: the screen's key";

  // The entry's time-out on a heartbeat; without a lineup nothing is taken.
  guts->highest = kDbNoChannelNumber;
  guts->GetChannelEntry()->SetEntryTimeout(-1);
  guts->OnNumber(1);
  guts->OnNumber(1);
  int32_t full = fake.fullUpdates;
  guts->OnHeartbeat();
  EXPECT_EQ(guts->bonks, 2);
  EXPECT_EQ(fake.fullUpdates, full + 1);
  EXPECT_EQ(CurrentNumber(), 12);
}

TEST_F(GutsTest, ProgramsOutsideTheGenreFilterStayListedDimmed) {
  Enter();
  fake.genre = 100;
  guts->OnOptionsChanged();
  Settle();
  // Every even hour's program is in genre 100: the schedule alternates.
  ASSERT_EQ(Row(2, 0), "9:00 am\t<80>S0 h9");
  EXPECT_EQ(guts->GetRowRamp(2, 0), 1);
  EXPECT_EQ(Row(2, 1), "10:00 am\t<80>S0 h10");
  EXPECT_EQ(guts->GetRowRamp(2, 1), 0);
  fake.genre = -1;
  guts->OnOptionsChanged();
  Settle();
  EXPECT_EQ(guts->GetRowRamp(2, 0), 0) << "no filter: nothing dim";
}

TEST_F(GutsTest, AFilterNothingMatchesShowsTheNoListingsNotice) {
  fake.genre = 300;  // no program is in it
  Enter();
  EXPECT_TRUE(fake.noListings);
  guts->Draw(region.get(), true);
  EXPECT_EQ(fake.noListingsDrawn, 1);
  fake.genre = -1;
  guts->OnOptionsChanged();
  Settle();
  EXPECT_FALSE(fake.noListings);
  guts->Draw(region.get(), true);
  EXPECT_EQ(fake.noListingsDrawn, 1);
}

TEST_F(GutsTest, StoppedQueriesEventsAreNotItsOwn) {
  Enter();
  uint32_t old = guts->GetWhatsOnNowQuery()->nSerialM;
  EXPECT_TRUE(guts->OnQuery(kGuideQueryItemReady, static_cast<int32_t>(old), 0));
  guts->ExitGuideMode(false);
  EXPECT_FALSE(guts->GetWhatsOnNowQuery());
  EXPECT_FALSE(guts->OnQuery(kGuideQueryItemReady, static_cast<int32_t>(old), 0));
  EXPECT_EQ(Row(1, 0), "10\t<66>S0\t<126>S0 h9") << "the rows stay until the next fresh entry";
}

TEST_F(GutsTest, DrawClearsTheChangesAndTheDumpNamesItsMembers) {
  Enter();
  EXPECT_TRUE(guts->FUpdatePending());
  guts->OnIdle();
  EXPECT_EQ(fake.updates, 1);
  EXPECT_EQ(fake.idleUpdates, 1);
  guts->Draw(region.get(), false);
  EXPECT_FALSE(guts->FUpdatePending());
  guts->OnIdle();
  EXPECT_EQ(fake.updates, 1) << "nothing changed";
  std::string dump = DumpOf(guts.get());
  size_t at = 0;
  for (const char* name : {"iActiveColumnM", "queryTimeM", "queryTimeDisplayedM", "fNeedToDoDelayedUpdateM",
                           "pList1HeaderM", "pList1CtrlM", "pList1ArrowCtrlM", "pList2HeaderM", "pChannelTextCtrlM",
                           "pList2CtrlM", "pList2ArrowCtrlM"}) {
    size_t next = dump.find(name, at);
    EXPECT_NE(next, std::string::npos) << name << " in order";
    if (next != std::string::npos) at = next;
  }
}

}  // namespace

namespace {

// The marks and the caps by their stand-in pictures' palette indexes.
TEST_F(GutsTest, MarksAndCapsFollowTheActiveList) {
  Enter();
  OsdRegion* osd = region->GetOsdRegion();
  auto is = [&](int32_t x, int32_t y, RmId image) {
    return osd->GetPixel(x, y) == static_cast<uint32_t>(UiImagePaletteIndex(image));
  };
  guts->Draw(region.get(), true);
  // List 1's mark 6 left of and 5 below its row; row 0 of the mark is y 155.
  EXPECT_TRUE(is(9 - 6 + 2, 155 + 5 + 2, 0x140018));
  EXPECT_TRUE(is(75 + 2, 136 + 4, 0x140011));
  EXPECT_TRUE(is(219 + 2, 136 + 4, 0x140012));
  guts->OnUpDown(1);
  Settle();
  guts->Draw(region.get(), false);
  EXPECT_TRUE(is(9 - 6 + 2, 155 + 24 + 5 + 2, 0x140018)) << "one row down";
  EXPECT_FALSE(is(9 - 6 + 2, 155 + 5 + 2, 0x140018)) << "erased behind the old place";
  BannerAnswers();
  guts->OnLeftRight(1);
  guts->Draw(region.get(), false);
  EXPECT_TRUE(is(9 - 6 + 2, 155 + 24 + 5 + 2, 0x140019)) << "list 1 inactive";
  EXPECT_TRUE(is(287 + 28 + 2, 155 + 9 + 2, 0x14001A)) << "list 2's mark on its first row";
  EXPECT_TRUE(is(355 + 2, 136 + 4, 0x140011));
  EXPECT_TRUE(is(519 + 2, 136 + 4, 0x140012));
}

TEST_F(GutsTest, DelimiterAndCatchupRestartTheEntry) {
  Enter();
  guts->OnNumber(1);
  int32_t full = fake.fullUpdates;
  guts->delimiter = 1;
  guts->OnCatchup();
  EXPECT_EQ(fake.fullUpdates, full) << "the remote has a DELIMITER key: CATCHUP does nothing";
  guts->delimiter = 0;
  guts->OnCatchup();
  EXPECT_EQ(fake.fullUpdates, full + 1);
  guts->OnDelimiter();
  EXPECT_EQ(fake.fullUpdates, full + 2);
  EXPECT_EQ(guts->sounds, (std::vector<int32_t>{2, 2, 2}));
  EXPECT_TRUE(guts->FWantClearEvents()) << "the entry goes on";
  guts->OnClear();
  EXPECT_FALSE(guts->FWantClearEvents());
}

}  // namespace
namespace {

// What the screen shows of the region: every pixel and, sorted, the list
// of what is drawn where (each row's text control is made for its draw, so
// the widget's tag is left out).
struct Shown {
  std::vector<uint32_t> pixels;
  std::vector<std::string> drawn;
};

Shown ShownOf(VxOsdRegion* region) {
  Shown out;
  OsdRegion* osd = region->GetOsdRegion();
  for (int32_t y = 0; y < osd->GetHeight(); y++)
    for (int32_t x = 0; x < osd->GetWidth(); x++) out.pixels.push_back(osd->GetPixel(x, y));
  std::string lines = osddraws::Lines();
  for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = lines.substr(at, end - at);
    size_t tag = line.find('@');
    if (tag != std::string::npos) line.erase(tag, line.find(' ', tag) - tag);
    out.drawn.push_back(line);
  }
  std::sort(out.drawn.begin(), out.drawn.end());
  return out;
}

// With the box's stand-in artwork: the side panel and the marks overlap.
struct ArtworkGutsTest : GutsTest {
  void SetUp() override {
    setenv("KELU_FIXTURE_ARTWORK", "1", 1);
    GutsTest::SetUp();
  }
  void TearDown() override {
    GutsTest::TearDown();
    unsetenv("KELU_FIXTURE_ARTWORK");
  }
};

// A draw after a key keeps list 1's rows when they did not change and
// draws again only those something drawn before them overlaps: what it
// shows is what the whole redraw shows over it, pixel for pixel and item
// for item.
TEST_F(ArtworkGutsTest, ADrawKeepsListOnesUnchangedRowsAndShowsTheWholeRedraw) {
  struct Case {
    const char* what;
    std::function<void(GutsTest*)> keys;
    int32_t rowsDrawn;
  };
  const Case cases[] = {
      {"DOWN", [](GutsTest* t) { t->guts->OnUpDown(1); }, 0},
      {"DOWN, then UP", [](GutsTest* t) {
         t->guts->OnUpDown(1);
         t->Settle();
         t->guts->Draw(t->region.get(), false);
         t->guts->OnUpDown(0);
       }, 0},
      {"RIGHT, then DOWN in list 2", [](GutsTest* t) {
         t->BannerAnswers();
         t->guts->OnLeftRight(1);
         t->guts->Draw(t->region.get(), false);
         t->guts->OnUpDown(1);
       }, 0},
      {"RIGHT, then LEFT", [](GutsTest* t) {
         t->BannerAnswers();
         t->guts->OnLeftRight(1);
         t->guts->Draw(t->region.get(), false);
         t->guts->OnLeftRight(0);
       }, 0},
      {"FORWARD: new rows", [](GutsTest* t) { t->guts->OnPlayDirection(1); }, KeluGuideGuts::kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Enter();
    guts->Draw(region.get(), true);
    screen->Update();
    c.keys(this);
    Settle();
    guts->Draw(region.get(), false);
    screen->Update();
    EXPECT_EQ(guts->GetList1RowsDrawn(), c.rowsDrawn);
    Shown kept = ShownOf(region.get());
    guts->Draw(region.get(), true);
    screen->Update();
    EXPECT_EQ(guts->GetList1RowsDrawn(), KeluGuideGuts::kRows);
    Shown whole = ShownOf(region.get());
    EXPECT_TRUE(kept.pixels == whole.pixels);
    EXPECT_EQ(kept.drawn, whole.drawn);
    EXPECT_FALSE(kept.drawn.empty());
    guts->ExitGuideMode(false);
  }
}

// A draw checks the files of the pictures the last draw used in one
// transaction: a file rewritten between two draws shows at the next, as
// the long way (nothing kept) draws it.
TEST_F(ArtworkGutsTest, APictureFileRewrittenBetweenDrawsShowsAtTheNext) {
  Enter();
  guts->Draw(region.get(), true);
  screen->Update();
  Shown before = ShownOf(region.get());
  // List 2's background, rewritten with the header bar's picture.
  const uint32_t background = RmGetImage(0x14001B)->GetFileId();
  ASSERT_NE(background, 0u);
  std::string other = uitest::UiVolume::Picture(0x140016);
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(Tx([&]() {
              return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, background, other.data(),
                                 static_cast<uint32_t>(other.size()));
            }),
            0);
  guts->Draw(region.get(), true);
  screen->Update();
  Shown after = ShownOf(region.get());
  OsdSetDrawShortcuts(false);
  guts->Draw(region.get(), true);
  screen->Update();
  Shown longWay = ShownOf(region.get());
  OsdSetDrawShortcuts(true);
  EXPECT_FALSE(after.pixels == before.pixels) << "the rewritten picture shows";
  EXPECT_TRUE(after.pixels == longWay.pixels);
  EXPECT_EQ(after.drawn, longWay.drawn);
}

}  // namespace
