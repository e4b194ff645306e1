// Browse by time and by channel over a real lineup of two channels with a
// day of hour-long showings each: the guide's extent and the refusals at
// its ends, the half-hour steps that turn within the day, favourites mode
// without favourites, the channel list with its leading blank row, paging
// up past the first showing and the channel number entry.
#include "ui/guide/browsebytimecontext.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbshowingindex.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

constexpr int32_t kDay = 12000;
constexpr int32_t kHour = 3600;
using B = BrowseByTimeContext;

int64_t At(int32_t day, int32_t seconds) { return static_cast<int64_t>(day) * 86400 + seconds; }

// Every showing made, with its channel number.
struct Made {
  DbObjId showing;
  int32_t channel;
  int64_t start;
};
std::vector<Made> gShowings;

class ProbeBrowse : public BrowseByTimeContext {
 public:
  using BrowseByTimeContext::BrowseByTimeContext;
  int64_t now = At(kDay, 10 * kHour + 7 * 60);
  int32_t found = 1, first = kDay, last = kDay + 1, favorites = 1, bonks = 0;
  ref<DbChannelListItem> watched;
  std::vector<int32_t> sounds;

 protected:
  void Now(UiTime* out) override {
    out->SetDaysSeconds(static_cast<uint32_t>(now / 86400), static_cast<uint32_t>(now % 86400));
  }
  void GuideBounds(int32_t* f, int32_t* a, int32_t* b) override { *f = found, *a = first, *b = last; }
  ref<DbChannelListItem> WatchedChannel() override { return watched; }
  int32_t FAnyFavorite() override { return favorites; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { bonks++; }
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
  // The guide's order: start, then channel; from the anchor's entry on
  // (forward) or up to it (backward), both ends included.
  ZelStatus BrowseByTime(int32_t, const ZelArray*, const UiTime& start, DbChannelListItem* after, int32_t forward,
                         int32_t max, ZelCoreArray* out) override {
    out->Remove(0, out->Count());
    const int64_t t = start.GetSeconds();
    const int32_t c = after ? static_cast<int32_t>(after->GetNumber() & 0xFFFF) : (forward ? 0 : 1 << 30);
    std::vector<const Made*> picked;
    for (const Made& m : gShowings) {
      const bool from = m.start > t || (m.start == t && m.channel >= c);
      const bool upTo = m.start < t || (m.start == t && m.channel <= c);
      if (forward ? from : upTo) picked.push_back(&m);
    }
    std::sort(picked.begin(), picked.end(), [](const Made* a, const Made* b) {
      return a->start != b->start ? a->start < b->start : a->channel < b->channel;
    });
    if (!forward && static_cast<int32_t>(picked.size()) > max) picked.erase(picked.begin(), picked.end() - max);
    if (forward && static_cast<int32_t>(picked.size()) > max) picked.resize(max);
    for (const Made* m : picked) {
      ref<DbShowing> showing;
      if (ZelStatus e = DbShowing::Fetch(m->showing, &showing)) return e;
      ref<DbChannelListItem> channel;
      ref<DbChannelList> list;
      if (ZelStatus e = DbGetChannelList(&list)) return e;
      if (ZelStatus e = list->GetChannelByNumber(static_cast<uint32_t>(m->channel), -1, &channel)) return e;
      out->Append(new (Pool()) DbSimpleQuery::BrowseByTimeItem(showing.get(), channel.get()));
    }
    return kZelOk;
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeBrowse(row);
  return 0;
}

// The genre filter screen's side: no genres, the selector and title set.
int32_t gSelector = -1;
class FilterScreen : public VxContext, public BrowseGenreSource {
 public:
  explicit FilterScreen(const ContextRow* row) : VxContext(row) {}
  void AppendChosenGenres(ZelCoreArray*) override {}
  void GetFilterTitle(ref<ZelString>* out) override { *out = new (Pool()) ZelString("Browse"); }
  int32_t GetGenreSelector() override { return gSelector; }
};
ZelStatus MakeFilter(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) FilterScreen(row);
  return 0;
}

struct BrowseTest : rectest::RecBox {
  void SetUp() override {
    RecBox::SetUp();
    gShowings.clear();
    for (int32_t number : {10, 11}) AddChannel(number);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList, 0, 0, &manager);
    contexts->FindContextStatus(B::kGenreFilterContext)->rowM.factory = MakeFilter;
    contexts->FindContextStatus(36)->rowM.factory = MakeProbe;
    contexts->FindContextStatus(B::kActionsContext)->rowM.factory = rectest::MakeProbeScreen;
    gSelector = -1;
  }
  void TearDown() override {
    Logged();
    RecBox::TearDown();
  }
  // Station "S<n>" on channel n with showings "S<n> h<k>" at hour k of kDay.
  void AddChannel(int32_t number) {
    const std::string call = "S" + std::to_string(number);
    DbObjId station = LineupStation(call.c_str(), number);
    Vouch vouch;
    std::vector<Made> made;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                made.clear();
                ref<DbStation> s;
                ref<DbStationDay> day;
                if (ZelStatus e = DbStation::Fetch(station, &s)) return e;
                if (ZelStatus e = DbStationDay::New(kDay, s, &day)) return e;
                day->ReserveShowings(24);
                for (int32_t h = 0; h < 24; h++) {
                  ref<DbProgram> program;
                  std::string title = call + " h" + std::to_string(h);
                  if (ZelStatus e = DbProgram::New(Text(title.c_str()).get(), &program)) return e;
                  ref<DbShowing> showing;
                  if (ZelStatus e = DbShowing::NewIn(day.get(), kDay, kHour, program, s, h * kHour, &showing)) return e;
                  if (ZelStatus e = day->AddShowing(showing->GetObjectRef(), h * kHour)) return e;
                  made.push_back({showing->GetObjectRef(), number, At(kDay, h * kHour)});
                }
                return kZelOk;
              }),
              0);
    gShowings.insert(gShowings.end(), made.begin(), made.end());
  }
  static ref<DbChannelListItem> ByNumber(int32_t number) {
    ref<DbChannelListItem> item;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelByNumber(static_cast<uint32_t>(number), -1, &item);
              }),
              0);
    return item;
  }
  // The screen entered from the filter screen with the mode code.
  ProbeBrowse* Enter(int32_t code) {
    contexts->GotoContext(B::kGenreFilterContext, 0, nullptr);
    contexts->GotoContext(36, code, nullptr);
    return Screen();
  }
  // Back through the filter screen in the other mode and again in code:
  // the mode change makes the screen start afresh with the seams set.
  void Reenter(int32_t code) {
    Enter(code == B::kModeCodeTime ? B::kModeCodeChannel : B::kModeCodeTime);
    Enter(code);
  }
  ProbeBrowse* Screen() { return dynamic_cast<ProbeBrowse*>(contexts->FindContextStatus(36)->screenM.get()); }
  static std::string Shown(const TextControl* c) { return UiText(c->GetText()); }
  static std::string Row(ListControl* list, int32_t i) { return UiText(list->GetString(i)); }
};

TEST_F(BrowseTest, EntersFromTheFilterAtNowRoundedWithTheGuideExtent) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetMode(), B::BY_TIME);
  EXPECT_EQ(b->GetFocus(), B::DATE);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), At(kDay, 10 * kHour));
  EXPECT_EQ(b->GetPastLimit().GetSeconds(), At(kDay, 0));
  EXPECT_EQ(b->GetFutureLimit().GetSeconds(), At(kDay + 1, 23 * kHour + 1800));
  EXPECT_EQ(Shown(b->GetHelpText()), Res(B::kTimeDateHelp));
}

TEST_F(BrowseTest, TheArrowsStepWithTheColumnsRows) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  ASSERT_TRUE(b);
  EXPECT_EQ(arrowtest::ArrowPitch(b->GetBehavior()), b->GetTitleList()->GetPitch());
  EXPECT_EQ(b->GetTimeList()->GetPitch(), B::kRowPitch);
}

TEST_F(BrowseTest, LimitsWithoutGuideDataFollowNow) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->found = 0, b->first = 0, b->last = -1;
  b->now = At(kDay, 5 * kHour);
  Enter(B::kModeCodeTime);
  EXPECT_EQ(b->GetPastLimit().GetSeconds(), At(kDay, 5 * kHour) - 48 * kHour);
  EXPECT_EQ(b->GetFutureLimit().GetSeconds(), At(kDay + 2, 5 * kHour));
}

TEST_F(BrowseTest, DateStopsAtTheLimitsAndShowsTheRange) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->OnUpDown(1);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), At(kDay + 1, 10 * kHour));
  EXPECT_EQ(b->bonks, 0);
  b->OnUpDown(1);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), b->GetFutureLimit().GetSeconds());
  EXPECT_EQ(b->bonks, 1);
  EXPECT_TRUE(b->FGuideExtentBonk());
  // The range shows when the screen is entered again with the flag set.
  contexts->GotoContext(B::kGenreFilterContext, 0, nullptr);
  b->OnUpDown(0);  // not current: only the flag matters below
  b->OnUpDown(0);
  b->OnUpDown(0);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), At(kDay, 0));
  EXPECT_TRUE(b->FGuideExtentBonk());
  contexts->GotoContext(36, B::kModeCodeTime, nullptr);
  EXPECT_NE(Shown(b->GetHelpText()).find("The guide covers"), std::string::npos) << Shown(b->GetHelpText());
}

TEST_F(BrowseTest, TimeStepsHalfHoursAndTurnsWithinTheDay) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->OnLeftRight(1);
  ASSERT_EQ(b->GetFocus(), B::TIME_MINUTES);
  struct Step {
    int32_t down;
    int32_t count;
    int64_t expected;
  };
  const Step steps[] = {
      {1, 1, At(kDay, 10 * kHour + 1800)},
      {1, 26, At(kDay, 23 * kHour + 1800)},
      {1, 1, At(kDay, 0)},                  // 23:30 down: 0:00 of the same day
      {0, 1, At(kDay, 23 * kHour + 1800)},  // and back up
  };
  for (const Step& s : steps) {
    for (int32_t i = 0; i < s.count; i++) b->OnUpDown(s.down);
    EXPECT_EQ(b->GetSelectedDate().GetSeconds(), s.expected);
  }
  EXPECT_EQ(b->bonks, 0);
}

TEST_F(BrowseTest, StepsBeforeThePastLimitAreRefused) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->first = kDay - 5;  // the past limit is then now - 48 h: 10:07
  Reenter(B::kModeCodeTime);
  ASSERT_EQ(b->GetPastLimit().GetSeconds(), At(kDay - 2, 10 * kHour + 7 * 60));
  b->OnUpDown(0);
  b->OnUpDown(0);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), b->GetPastLimit().GetSeconds());
  EXPECT_EQ(b->bonks, 1);
  b->OnLeftRight(1);
  b->OnUpDown(0);
  EXPECT_EQ(b->GetSelectedDate().GetSeconds(), b->GetPastLimit().GetSeconds());
  EXPECT_EQ(b->bonks, 2);
  EXPECT_TRUE(b->FGuideExtentBonk());
}

TEST_F(BrowseTest, FavouritesWithoutFavouriteChannelsRefuse) {
  gSelector = B::kFavoritesOnly;
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->favorites = 0;
  Enter(B::kModeCodeTime);
  EXPECT_EQ(Shown(b->GetHelpText()), Res(B::kNoFavoritesHelp));
  b->OnLeftRight(1);
  b->OnLeftRight(1);
  b->OnSelect();
  EXPECT_EQ(b->bonks, 2);
  EXPECT_EQ(b->GetHeldCount(), 0);
}

TEST_F(BrowseTest, ChannelListStartsWithABlankRowAndPagesUpPastTheFirstShowing) {
  ProbeBrowse* b = Enter(B::kModeCodeChannel);
  b->watched = ByNumber(10);
  ASSERT_TRUE(b->watched);
  Reenter(B::kModeCodeChannel);
  ASSERT_EQ(b->GetMode(), B::BY_CHANNEL);
  ASSERT_TRUE(b->GetCurrentChannel());
  b->OnLeftRight(1);
  ASSERT_EQ(b->GetFocus(), B::CHANNEL);
  b->OnLeftRight(1);
  ASSERT_EQ(b->GetFocus(), B::SHOWING_LIST);
  EXPECT_EQ(b->GetLeadingRows(), 1);
  ASSERT_EQ(b->GetHeldCount(), 9);
  EXPECT_EQ(b->GetBehavior()->GetItemCount(), 10);
  // The more-rows marks stand at the title column's right end.
  OsdRegion* osd = b->GetMainRegion()->GetOsdRegion();
  const Rect titles = b->GetTitleList()->GetRect();
  EXPECT_TRUE(arrowtest::MarkAt(osd, titles.left + 146, titles.bottom + 3, 700));
  EXPECT_FALSE(arrowtest::MarkAt(osd, titles.left, titles.bottom + 3, 700));
  EXPECT_EQ(Row(b->GetTitleList(), 0), "");
  EXPECT_EQ(Row(b->GetTitleList(), 1), "S10 h10");
  // Up from the first showing of the guide: only it lies at or before it.
  // The list reloads downward from it and the row to select is never
  // above the list.
  ref<DbSimpleQuery::BrowseByTimeItem> early;
  {
    UiTime zero;
    zero.SetDaysSeconds(kDay, 0);
    b->LoadShowings(zero, nullptr, 0);
    ASSERT_GT(b->GetHeldCount(), 0);
    early = b->GetHeld(0);
  }
  const int32_t row = b->LoadShowings(b->GetSelectedDate(), early.get(), 1);
  EXPECT_EQ(row, 0);
  EXPECT_GT(b->GetHeldCount(), 0);
  EXPECT_EQ(b->GetLeadingRows(), 0);
}

TEST_F(BrowseTest, TimeListHasALeadingRowAndPagesEarlier) {
  ProbeBrowse* b = Enter(B::kModeCodeTime);
  b->OnLeftRight(1);
  b->OnLeftRight(1);
  ASSERT_EQ(b->GetFocus(), B::SHOWING_LIST);
  ASSERT_EQ(b->GetHeldCount(), 9);
  EXPECT_EQ(b->GetLeadingRows(), 1);
  EXPECT_EQ(b->GetBehavior()->GetItemCount(), 10);
  EXPECT_EQ(b->GetBehavior()->GetSelection(), 1);
  // Both channels' 10:00 showings, the start shown once.
  // The more-rows marks stand at the title column's right end.
  OsdRegion* osd = b->GetMainRegion()->GetOsdRegion();
  const Rect titles = b->GetTitleList()->GetRect();
  EXPECT_TRUE(arrowtest::MarkAt(osd, titles.left + 146, titles.bottom + 3, 700));
  EXPECT_FALSE(arrowtest::MarkAt(osd, titles.left, titles.bottom + 3, 700));
  EXPECT_EQ(Row(b->GetTitleList(), 0), "");
  EXPECT_EQ(Row(b->GetTitleList(), 1), "S10 h10");
  EXPECT_EQ(Row(b->GetTitleList(), 2), "S11 h10");
  EXPECT_NE(Row(b->GetTimeList(), 1), "");
  EXPECT_EQ(Row(b->GetTimeList(), 2), "");
  EXPECT_NE(Row(b->GetTimeList(), 3), "");

  // Selecting hands the showing to the program actions.
  b->GetBehavior()->SetSelection(2);
  b->OnSelect();
  EXPECT_EQ(contexts->GetCurrentContextId(), B::kActionsContext);
  ref<ZelCore> info;
  ASSERT_EQ(b->GetFindActionsInfo(&info), 0);
  auto* made = dynamic_cast<FindActionsInfo*>(info.get());
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->fNeighborUpM);
  EXPECT_TRUE(made->fNeighborDownM);
  // Back from there the list is kept.
  contexts->GotoContext(36, 0, nullptr);
  EXPECT_EQ(b->GetHeldCount(), 9);
  EXPECT_EQ(b->GetFocus(), B::SHOWING_LIST);

  // Paging up loads the showings before the first ones held.
  b->OnSurf(1);
  ASSERT_GT(b->GetHeldCount(), 0);
  EXPECT_LT(b->GetHeld(0)->GetShowing()->GetTime(), 10 * kHour);
  EXPECT_LE(b->GetSelectedDate().GetSeconds(), At(kDay, 10 * kHour));
}

TEST_F(BrowseTest, TypedChannelBecomesCurrentAndClearsTheList) {
  ProbeBrowse* b = Enter(B::kModeCodeChannel);
  b->watched = ByNumber(10);
  Reenter(B::kModeCodeChannel);
  b->OnLeftRight(1);
  b->OnSelect();
  ASSERT_GT(b->GetHeldCount(), 0);
  // The same channel typed keeps the list.
  b->OnNumber(1);
  b->OnNumber(0);
  b->OnEnter();
  EXPECT_GT(b->GetHeldCount(), 0);
  b->OnNumber(1);
  b->OnNumber(1);
  b->OnEnter();
  ASSERT_TRUE(b->GetCurrentChannel());
  EXPECT_EQ(b->GetCurrentChannel()->GetNumber() & 0xFFFF, 11u);
  EXPECT_EQ(b->GetHeldCount(), 0);
  EXPECT_TRUE(b->FRefreshNeeded());
  // Digits outside the channel field are refused.
  const int32_t before = b->bonks;
  b->OnLeftRight(0);
  b->OnNumber(3);
  EXPECT_EQ(b->bonks, before + 1);
}

}  // namespace
