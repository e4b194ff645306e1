// The grid guide over a real lineup and guide: cells placed from showings
// (edges, gaps, trailing placeholders, rows of very short showings), the
// wrap and scroll of rows, LEFT to the channel column, the cell layout's
// margins, arrows and ellipsis, the drawn rows and the throttled draw.
#include "ui/guide/gridguideguts.h"

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbquery.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

// UiTime counts seconds, so kDay * 86400 + kTen is 10:00 on the test day. Showings are stored with
// their second of that day: 10:28 is kTen + 28 * M.
constexpr int32_t kDay = 12000;
constexpr int32_t kTen = 10 * 3600;

// The query events, kept inside the element (it lives in the shared pool).
class QueryEvents : public EvtPipeElem {
 public:
  struct Seen {
    uint16_t kind;
    uint32_t serial;
    int32_t index;
  };
  // Room for the events of one poll round, since Settle sets count back to 0 once it has handed
  // them on. An event that finds the array full is still consumed but not kept.
  static constexpr int32_t kCapacity = 4096;
  explicit QueryEvents(EvtPipeControl* control) : EvtPipeElem(control, "gridquery") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    // The fields are copied out of the event here. Word 1 becomes the serial that Settle passes to
    // the grid as the query's id, and word 2 the index.
    if (event.Type() == kDbQueryEventType && count < kCapacity)
      seen[count++] = {event.SubCode(), event.Word(1), static_cast<int32_t>(event.Word(2))};
    return CONSUMED;
  }
  Seen seen[kCapacity];
  int32_t count = 0;
};

// The services the grid calls, over plain fields. The grid writes its channel and query time back
// through these setters, so a test can check both what the grid shows and what it told the screen.
class FakeGuide : public GuideScreenServices {
 public:
  VxOsdScreen* GuideOsdScreen() override { return screen; }
  VxOsdRegion* GuideRegion() override { return region; }
  void UpdateDisplay() override {}
  void UpdateDisplayFull() override {}
  DbChannelListItem* GetCurrentChannel() override { return channel.get(); }
  void SetCurrentChannel(DbChannelListItem* c) override { channel = c; }
  DbShowing* GetCurrentShowing() override { return nullptr; }
  void SetCurrentShowing(DbShowing*) override {}
  void ForgetCurrentShowing() override {}
  void QueryBannerForShowing(DbChannelListItem*, const UiTime& time) override { bannerTimes.push_back(time.seconds); }
  void ShowChannelBanner(DbChannelListItem*) override { channelBanners++; }
  void ShowNoListingsMessage() override { noListings = 1; }
  void HideNoListingsMessage() override { noListings = 0; }
  void DrawNoListingsMessage(VxOsdRegion*) override {}
  int32_t GetGuideChannelSet() override { return 4; }
  // The filter is a category alone: the subcategory is -1 whatever the test sets. With filter at
  // its initial -1, channels whose programs have no genre get their rows too.
  void GetGenreFilter(int32_t* category, int32_t* subcategory) override {
    *category = filter;
    *subcategory = -1;
  }
  UiTime GetQueryTime() override { return queryTime; }
  void SetQueryTime(const UiTime& t) override { queryTime = t; }
  // Whole division drops the part past the half hour: second 36420 of a day (10:07) gives 20 *
  // 1800 = 36000 (10:00). It works on absolute seconds because a day is a whole number of half
  // hours.
  UiTime FloorToHalfHour(const UiTime& t) override {
    UiTime out;
    out.seconds = t.seconds / 1800 * 1800;
    return out;
  }
  void RequestUpdateAfterIdle() override {}
  void OnSelect() override {}

  VxOsdScreen* screen = nullptr;
  VxOsdRegion* region = nullptr;
  ref<DbChannelListItem> channel;
  UiTime queryTime;
  std::vector<uint32_t> bannerTimes;
  int32_t channelBanners = 0, noListings = 0, filter = -1;
};

// Replaces the grid's clock, its nanosecond counter, its sounds and its recording status. Time
// stands still until a test moves now or ns, so half-hour and redraw limits can be checked to the
// exact step.
class ProbeGrid : public GridGuideGuts {
 public:
  using GridGuideGuts::GridGuideGuts;
  DbObjId recording = DbNullObjId;
  UiTime now;
  int64_t ns = 0;
  int32_t bonks = 0;
  std::vector<int32_t> sounds;

 protected:
  UiTime Now() override { return now; }
  int64_t TimeBaseNs() override { return ns; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Refuse() override { bonks++; }
  // Both lists are cleared first, so a null recording answers with two empty lists and not with
  // what the caller had in them. One id serves as channel and as showing.
  void ReadRecordingStatus(DbIdList* channels, DbIdList* showings) override {
    channels->Clear();
    showings->Clear();
    if (recording == DbNullObjId) return;
    channels->Append(recording);
    showings->Append(recording);
  }
};

struct Showing {
  int32_t start, length;  // seconds of the day
};

struct GridTest : rectest::RecBox {
  void SetUp() override {
    RecBox::SetUp();
    // The reference goes before Destroy, and the new manager keeps just the channel list and the
    // poll task.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCachePollTask, 0, 1, &manager);
    events = new (pool) QueryEvents(graph.get());
    events->Subscribe(kDbQueryEventType);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(54, 42, 600, 394);
    guide.screen = screen.get();
    guide.region = region.get();
    // The screen's query time is set before a grid exists, because the grid asks the guide for it.
    guide.queryTime.seconds = static_cast<uint32_t>(kDay) * 86400 + kTen;
  }
  void TearDown() override {
    // The grid leaves guide mode while its region, the events element and the database are still
    // there; the fixture's own references go next, and the base class takes down the rest last.
    if (grid) grid->ExitGuideMode(false);
    grid = nullptr;
    guide.channel = nullptr;
    region = nullptr;
    events = nullptr;
    RecBox::TearDown();
  }

  // Channel number n on station "S<n>" with the showings on kDay.
  void AddChannel(int32_t number, const std::vector<Showing>& showings, int32_t genre = -1) {
    // LineupStation puts the channel in the lineup before the early return, so an empty list gives
    // a channel whose station has no station day.
    const std::string call = "S" + std::to_string(number);
    DbObjId station = LineupStation(call.c_str(), number);
    if (showings.empty()) return;
    Vouch vouch;
    // A failed assertion returns from AddChannel only; the test that called it goes on. Any error
    // inside the lambda ends it early with that status, which is compared with 0 here.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> s;
                ref<DbStationDay> day;
                if (ZelStatus e = DbStation::Fetch(station, &s)) return e;
                if (ZelStatus e = DbStationDay::New(kDay, s, &day)) return e;
                day->ReserveShowings(static_cast<int32_t>(showings.size()));
                int32_t n = 0;
                for (const Showing& w : showings) {
                  ref<DbProgram> program;
                  std::string title = call + " show " + std::to_string(n++);
                  if (ZelStatus e = DbProgram::New(Text(title.c_str()).get(), &program)) return e;
                  // Without a genre the program is stored with none, so it can't match a category
                  // filter.
                  if (genre != -1) program->AddGenre(genre);
                  ref<DbShowing> showing;
                  if (ZelStatus e = DbShowing::NewIn(day.get(), kDay, w.length, program, s, w.start, &showing))
                    return e;
                  if (ZelStatus e = day->AddShowing(showing->GetObjectRef(), w.start)) return e;
                }
                return kZelOk;
              }),
              0);
  }
  // Enter calls this after the test has stored its channels, so that the channel list cache starts
  // from the finished lineup.
  void Reload() {
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCachePollTask, 0, 1, &manager);
  }
  // A number that is not found is recorded as a failure but does not stop the test, and the item
  // may then be null; Enter checks for that before it uses the channel.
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
  static int32_t Number(const ref<DbChannelListItem>& item) {
    return item ? static_cast<int32_t>(item->GetNumber() & 0xFFFF) : -1;
  }
  // The grid entered on channel `number` at 10:07 on kDay, settled.
  void Enter(int32_t number) {
    Reload();
    grid = new (pool) ProbeGrid(&guide, contexts.get(), events.get());
    // The clock says 10:07 while the guide's query time is 10:00. It is set before EnterGuideMode
    // so that the grid starts with both times in place.
    grid->now.seconds = static_cast<uint32_t>(kDay) * 86400 + kTen + 420;
    grid->Initialize(region.get());
    ref<DbChannelListItem> channel = ByNumber(number);
    ASSERT_TRUE(channel);
    grid->EnterGuideMode(channel.get(), true);
    ASSERT_TRUE(Settle());
  }
  // Settled means that the channel list is complete and that no row is still loading or short of
  // the window's end. A complete list with no rows counts as settled too, which the empty genre
  // filter needs.
  bool Quiet() {
    if (!grid->FChannelListComplete()) return false;
    for (int32_t i = 0; i < grid->GetRowCount(); i++) {
      GridGuideRow* row = grid->GetRow(i);
      if (!row->fLoadedM || row->fIncompleteM) return false;
    }
    return true;
  }
  // Hands every query event to the grid until each row covers the window.
  bool Settle() {
    for (int32_t i = 0; i < 600; i++) {
      // A poll waits at most a twentieth of a second, so 600 rounds give up after about 30
      // seconds.
      ZelTime wait(ZelTime::kNsPerSec / 20);
      events->PollEvent(&wait);
      for (int32_t k = 0; k < events->count; k++) {
        const QueryEvents::Seen& s = events->seen[k];
        // Only kinds 0 and 1 are handed to the grid; other query events are dropped.
        if (s.kind <= 1) grid->OnQuery(s.kind, static_cast<int32_t>(s.serial), s.index);
      }
      events->count = 0;
      if (Quiet()) {
        // One draw after the last result, so tests can read pixels, boxes and text flags straight
        // after Enter.
        grid->Draw(region.get(), false);
        return true;
      }
    }
    return false;
  }
  // One entry per cell: kind, start and end, in seconds from 10:00, so 9:50 is -600. The kinds met
  // here are 0 for a showing, 1 for a gap and 6 for the placeholder that ends a row. Seconds of
  // the day wrap at midnight, so the cells must stay within one day.
  static std::vector<std::vector<int32_t>> Cells(GridGuideRow* row) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < row->cellsM.Count(); i++) {
      auto* c = static_cast<GridGuideCell*>(row->cellsM.Get(i).get());
      out.push_back({c->nKindM, static_cast<int32_t>(c->tStartM.GetSecondOfDay()) - kTen,
                     static_cast<int32_t>(c->tEndM.GetSecondOfDay()) - kTen});
    }
    return out;
  }
  // The pointer is borrowed from the row's own cell list, so the tests fetch the cell afresh for
  // each check.
  GridGuideCell* Cell(int32_t row, int32_t i) {
    return static_cast<GridGuideCell*>(grid->GetRow(row)->cellsM.Get(i).get());
  }
  uint32_t Pixel(int32_t x, int32_t y) { return region->GetOsdRegion()->GetPixel(x, y); }

  ref<QueryEvents> events;
  ref<VxOsdRegion> region;
  FakeGuide guide;
  ref<ProbeGrid> grid;
};

constexpr int32_t M = 60;

TEST_F(GridTest, CellsFollowTheShowingsEdgesGapsAndTheRowsEnd) {
  // The window is 10:00 to 11:30. The first showing runs 9:50 to 10:30; the second is stored from
  // 10:28 but its cell starts at 10:30, so cells do not overlap; the third starts at 11:15 and
  // leaves the gap from 11:00.
  AddChannel(2, {{kTen - 10 * M, 40 * M}, {kTen + 28 * M, 32 * M}, {kTen + 75 * M, 60 * M}});
  AddChannel(3, {{kTen + 3 * M, 4 * M}});
  AddChannel(4, {{kTen, 30 * M}, {kTen + 28 * M, 32 * M}, {kTen + 60 * M, 60 * M}});
  Enter(2);
  ASSERT_EQ(grid->GetRowCount(), 3);
  using V = std::vector<std::vector<int32_t>>;
  // Starts before the window; the next starts where it ended; a gap to 11:15.
  EXPECT_EQ(Cells(grid->GetRow(0)), (V{{0, -10 * M, 30 * M}, {0, 30 * M, 60 * M}, {1, 60 * M, 75 * M},
                                      {0, 75 * M, 135 * M}}));
  EXPECT_EQ(Cell(0, 2)->tPrevEndM.GetSecondOfDay(), static_cast<uint32_t>(kTen + 60 * M));
  // 10:03-10:07 is the unit 10:00-10:05; the rest of the row is a placeholder.
  EXPECT_EQ(Cells(grid->GetRow(1)), (V{{0, 0, 5 * M}, {6, 5 * M, 95 * M}}));
  // The same overlap without a gap. The last cell keeps its real end, 12:00, past the window, and
  // no placeholder is added.
  EXPECT_EQ(Cells(grid->GetRow(2)), (V{{0, 0, 30 * M}, {0, 30 * M, 60 * M}, {0, 60 * M, 120 * M}}));
  // The banner asks for a gap at the exact end of the showing before it.
  grid->OnLeftRight(1);
  grid->OnLeftRight(1);
  EXPECT_EQ(grid->GetActiveCell(), 2);
  // Stored seconds include the day, so the remainder by 86400 leaves the time of day: 11:00, where
  // the second cell ends.
  EXPECT_EQ(guide.bannerTimes.back() % 86400, static_cast<uint32_t>(kTen + 60 * M));
}

TEST_F(GridTest, ShowingsShorterThanAMinuteStillExtendTheRow) {
  std::vector<Showing> blips;
  // Showing i starts 30 * i seconds after 10:00, so the last one ends at 10:03 and they all lie
  // within the unit 10:00-10:05.
  for (int32_t i = 0; i < 6; i++) blips.push_back({kTen + 30 * i, 30});
  AddChannel(5, blips);
  Enter(5);
  GridGuideRow* row = grid->GetRow(0);
  // Four arrived covering 2 minutes: no average to divide by; four more asked.
  EXPECT_EQ(row->nRequestedM, 8);
  // Eight were asked for but six exist, so the highest index that arrived is 5. The row must still
  // count as complete, or Settle would wait in vain.
  EXPECT_EQ(row->nHighestM, 5);
  EXPECT_FALSE(row->fIncompleteM);
  ASSERT_GE(row->cellsM.Count(), 2);
  EXPECT_EQ(Cell(0, row->cellsM.Count() - 1)->nKindM, kGridCellTrailing);
}

TEST_F(GridTest, FewRowsWrapAndTheChannelColumnIsLeftOfTheCurrentHalfHour) {
  // Three channels fill fewer rows than the eight of a page, so the whole list is in view and UP
  // from the top row can wrap to the bottom.
  for (int32_t n = 2; n <= 4; n++) AddChannel(n, {{kTen, 90 * M}});
  Enter(2);
  ASSERT_EQ(grid->GetRowCount(), 3);
  grid->OnUpDown(0);
  EXPECT_EQ(grid->GetActiveRow(), 2);
  grid->OnUpDown(1);
  EXPECT_EQ(grid->GetActiveRow(), 0);
  EXPECT_EQ(grid->bonks, 0);
  EXPECT_EQ(grid->GetActiveCell(), 0);
  // The window starts at the current half hour: LEFT selects the channel.
  grid->OnLeftRight(0);
  // The channel column is a selection of its own left of cell 0, not a cell index. A second LEFT
  // has nowhere to go and is refused.
  EXPECT_EQ(grid->GetActiveCell(), GridGuideGuts::kChannelColumn);
  EXPECT_TRUE(grid->FSelectionOnNow());
  grid->OnLeftRight(0);
  EXPECT_EQ(grid->bonks, 1);
  // The channel selection stays through a scroll of the window.
  grid->OnPlayDirection(1);
  EXPECT_EQ(grid->GetActiveCell(), GridGuideGuts::kChannelColumn);
  // Back to 10:00 before the cells are used again; the rows must settle because a moved window
  // needs its showings anew.
  grid->OnPlayDirection(0);
  ASSERT_TRUE(Settle());
  grid->OnLeftRight(1);
  EXPECT_EQ(grid->GetActiveCell(), 0);
  // RIGHT on a cell that reaches the window end moves the window 30 minutes;
  // LEFT at the left edge of a later window moves it back.
  grid->OnLeftRight(1);
  // The only showing ends at 11:30, exactly the window's end. That is enough for RIGHT to move the
  // window to 10:30-12:00.
  EXPECT_EQ(grid->GetQueryTime().GetSecondOfDay(), static_cast<uint32_t>(kTen + 30 * M));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(grid->GetActiveCell(), 1);  // the placeholder after 11:30
  grid->OnLeftRight(0);
  EXPECT_EQ(grid->GetActiveCell(), 0);
  grid->OnLeftRight(0);
  EXPECT_EQ(grid->GetQueryTime().GetSecondOfDay(), static_cast<uint32_t>(kTen));
  ASSERT_TRUE(Settle());
  // REVERSE moves the window back 90 minutes regardless.
  grid->OnPlayDirection(0);
  // 8:30 lies before the current half hour, where LEFT would have gone to the channel column
  // instead.
  EXPECT_EQ(grid->GetQueryTime().GetSecondOfDay(), static_cast<uint32_t>(kTen - 90 * M));
}

TEST_F(GridTest, FullPagesScrollByOneRowAndBySeven) {
  for (int32_t n = 1; n <= 20; n++) AddChannel(n, {{kTen, 90 * M}});
  Enter(1);
  ASSERT_EQ(grid->GetRowCount(), 8);
  // Seven steps go from row 0 to row 7, the last of the page, without a scroll.
  for (int32_t i = 0; i < 7; i++) grid->OnUpDown(1);
  EXPECT_EQ(grid->GetActiveRow(), 7);
  grid->OnUpDown(1);
  ASSERT_TRUE(Settle());
  // The eighth step moves the page by one and leaves the selection on the bottom row, now channel
  // 9.
  EXPECT_EQ(grid->GetChannelOffset(), 1);
  EXPECT_EQ(grid->GetActiveRow(), 7);
  EXPECT_EQ(Number(grid->GetRow(0)->channelM), 2);
  EXPECT_EQ(Number(grid->GetRow(7)->channelM), 9);
  // Channel down: the old bottom row stays visible at the top.
  grid->OnSurf(0);
  ASSERT_TRUE(Settle());
  // Seven rows on from offset 1. With eight rows a page one row is shared: channel 9 moves from
  // row 7 to row 0 and stays selected.
  EXPECT_EQ(grid->GetChannelOffset(), 8);
  EXPECT_EQ(grid->GetActiveRow(), 0);
  EXPECT_EQ(Number(grid->GetRow(0)->channelM), 9);
  EXPECT_EQ(Number(grid->GetRow(7)->channelM), 16);
  EXPECT_EQ(grid->bonks, 0);
}

// Back from the record options the grid enters again without starting
// afresh: the page and the selected row are where they were.
TEST_F(GridTest, EnteringAgainNotFreshKeepsThePageAndTheRow) {
  for (int32_t n = 1; n <= 20; n++) AddChannel(n, {{kTen, 90 * M}});
  Enter(1);
  // Seven steps reach the bottom row and two more scroll, so the page is channels 3 to 10. The UP
  // that follows selects channel 9 on row 6.
  for (int32_t i = 0; i < 9; i++) grid->OnUpDown(1);
  ASSERT_TRUE(Settle());
  grid->OnUpDown(0);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(Number(grid->GetRow(0)->channelM), 3);
  ASSERT_EQ(grid->GetActiveRow(), 6);
  grid->ExitGuideMode(false);
  // The channel given here is 1, yet it must not move the page: without the fresh flag the grid's
  // own place counts.
  grid->EnterGuideMode(ByNumber(1).get(), false);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Number(grid->GetRow(0)->channelM), 3);
  EXPECT_EQ(grid->GetActiveRow(), 6);
  EXPECT_EQ(Number(grid->GetRow(6)->channelM), 9);
  // Afresh, the entry channel's page from its top.
  grid->ExitGuideMode(false);
  grid->EnterGuideMode(ByNumber(1).get(), true);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Number(grid->GetRow(0)->channelM), 1);
  EXPECT_EQ(grid->GetActiveRow(), 0);
}

TEST_F(GridTest, DrawnRowsShowCellsAndEmptyRowsTheBackground) {
  // The showing rounds out to one unit of 5 minutes, 25 pixels wide; the placeholder takes the
  // rest of the 450 pixels.
  AddChannel(3, {{kTen + 3 * M, 4 * M}});
  Enter(3);
  // The five-minute unit is a bar without text; the placeholder has text.
  EXPECT_TRUE(Cell(0, 0)->fVisibleM);
  EXPECT_FALSE(Cell(0, 0)->fHasTextM);
  EXPECT_EQ(Cell(0, 0)->boxM.Width(), 25);
  EXPECT_TRUE(Cell(0, 1)->fHasTextM);
  // Boxes are filled before their bars and texts; past the text area the
  // fill shows (this box has its right arrow inside, 16 pixels in).
  const int32_t rowY = 158 + 13;
  EXPECT_EQ(Pixel(139 + 12, rowY), 197u);
  // Text ends at 450 - 16 = 434, so 445 lies in the box to the right of it.
  EXPECT_EQ(Pixel(139 + 445, rowY), 197u);
  EXPECT_EQ(Cell(0, 1)->textBoxM.right, 450 - 16);
  // Rows without a channel are cleared to the background.
  EXPECT_EQ(Pixel(139 + 100, 158 + 27 * 3 + 13), 215u);
  EXPECT_EQ(Pixel(9 + 60, 158 + 27 * 3 + 13), 215u);
}

TEST_F(GridTest, ResultsRedrawAtMostEvery350Milliseconds) {
  AddChannel(3, {{kTen, 90 * M}});
  Enter(3);
  // This draw at 1 second starts the interval that the steps below are measured from.
  grid->ns = 1000000000;
  grid->Draw(region.get(), false);
  GridGuideRow* row = grid->GetRow(0);
  // Set by hand as a marker: drawing the row clears it, so it tells whether ThrottledDraw drew.
  row->fCellsDirtyM = 1;
  grid->ThrottledDraw();  // nothing asked for
  EXPECT_EQ(row->fCellsDirtyM, 1);
  grid->RequestRedraw();
  grid->ns += 349000000;
  grid->ThrottledDraw();
  // At 349 ms the request is kept and not dropped; at 351 ms it is carried out and cleared.
  EXPECT_EQ(row->fCellsDirtyM, 1);
  EXPECT_EQ(grid->FRedrawPending(), 1);
  grid->ns += 2000000;
  grid->ThrottledDraw();
  EXPECT_EQ(row->fCellsDirtyM, 0);
  EXPECT_EQ(grid->FRedrawPending(), 0);
  // An id the grid has not asked for is not taken.
  EXPECT_FALSE(grid->OnQuery(1, -12345, 0));
}

TEST_F(GridTest, TheWindowFollowsTheClockOnlyFromTheHalfHourJustGone) {
  AddChannel(3, {{kTen - 60 * M, 240 * M}});
  Enter(3);
  const uint32_t day = static_cast<uint32_t>(kDay) * 86400;
  grid->OnHeartbeat();
  EXPECT_EQ(grid->GetQueryTime().seconds, day + kTen);
  grid->now.seconds = day + kTen + 31 * M;
  grid->OnHeartbeat();
  // At 10:31 the window still starts at 10:00, the half hour just gone, so it moves on to 10:30
  // and the guide's query time with it.
  EXPECT_EQ(grid->GetQueryTime().seconds, day + kTen + 30 * M);
  EXPECT_EQ(guide.queryTime.seconds, day + kTen + 30 * M);
  grid->OnPlayDirection(1);
  EXPECT_EQ(grid->GetQueryTime().seconds, day + kTen + 120 * M);
  grid->now.seconds = day + kTen + 61 * M;
  grid->OnHeartbeat();
  // The viewer has moved the window to 12:00, so the clock passing 11:00 leaves it there.
  EXPECT_EQ(grid->GetQueryTime().seconds, day + kTen + 120 * M);
}

TEST_F(GridTest, TypedNumbersJumpToTheirChannelOrAreRefused) {
  for (int32_t n = 1; n <= 20; n++) AddChannel(n, {{kTen, 90 * M}});
  Enter(1);
  grid->OnNumber(1);
  grid->OnNumber(5);
  // Digits 1 and 5 are held as a number not yet complete, during which CLEAR belongs to the grid.
  EXPECT_TRUE(grid->FWantClearEvents());
  EXPECT_TRUE(grid->OnEnter());
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(grid->FWantClearEvents());
  EXPECT_EQ(Number(grid->GetRow(0)->channelM), 15);
  // The offset counts from the channel jumped to, so it is 0 although channel 15 is far down the
  // lineup.
  EXPECT_EQ(grid->GetChannelOffset(), 0);
  EXPECT_EQ(Number(guide.channel), 15);
  EXPECT_EQ(grid->bonks, 0);
  EXPECT_FALSE(grid->OnEnter());  // no number typed: the screen's
}

TEST_F(GridTest, AGenreFilterMarksPlaceholdersOutsideAndEmptyListsSaySo) {
  AddChannel(3, {{kTen + 30 * M, 30 * M}}, 7);
  AddChannel(4, {{kTen, 90 * M}}, 8);
  guide.filter = 7;
  Enter(3);
  // Channel 4 has only genre 8 and gets no row.
  ASSERT_EQ(grid->GetRowCount(), 1);
  using V = std::vector<std::vector<int32_t>>;
  EXPECT_EQ(Cells(grid->GetRow(0)), (V{{1, 0, 30 * M}, {0, 30 * M, 60 * M}, {6, 60 * M, 95 * M}}));
  EXPECT_EQ(Cell(0, 0)->fMatchesFilterM, 0);
  EXPECT_EQ(Cell(0, 1)->fMatchesFilterM, 1);
  EXPECT_EQ(Cell(0, 2)->fMatchesFilterM, 0);
  EXPECT_EQ(guide.noListings, 0);
  guide.filter = 99;
  grid->OnOptionsChanged();
  ASSERT_TRUE(Settle());
  // No channel matches 99; Settle still succeeds because a complete list without rows counts as
  // settled.
  EXPECT_EQ(grid->GetRowCount(), 0);
  EXPECT_EQ(guide.noListings, 1);
}

TEST_F(GridTest, RecordingMarksAreRefreshedEveryThirtyHeartbeats) {
  AddChannel(3, {{kTen, 90 * M}});
  Enter(3);
  EXPECT_EQ(Cell(0, 0)->iconIdsM.Count(), 0);
  // Enter runs no heartbeat itself, so the 29 below are the first, and the thirtieth reads the
  // status again.
  grid->recording = grid->GetRow(0)->channelM->GetChannelRef();
  for (int32_t i = 0; i < 29; i++) grid->OnHeartbeat();
  EXPECT_EQ(Cell(0, 0)->iconIdsM.Count(), 0);
  grid->OnHeartbeat();
  ASSERT_EQ(Cell(0, 0)->iconIdsM.Count(), 1);
  EXPECT_EQ(Cell(0, 0)->iconIdsM.Get(0), 0x140021u);
  EXPECT_TRUE(Cell(0, 0)->fHasIconsM);
}

// d and e are the cell's first and end unit of five minutes; before and after say that the showing
// runs past that side of the window.
struct PlanCase {
  const char* what;
  int32_t d, e, before, after, title, shortTitle, icons, extras;
  int32_t textX, textWidth, hasText, hasIcons, used, ellipsis;
};

TEST(GridCellPlan, MarginsArrowsIconsAndEllipsis) {
  // A unit is 25 pixels and the plain margin 5, so 0 to 6 is a box of 150 with 140 for text. A
  // side with an arrow takes 16: 12 to 18 is 300 to 450, its text 305 to 434, 129 wide. The icon
  // costs 34, so 0 to 12 leaves 290 - 34 = 256. In the last case 130 + 34 is more than 140 and the
  // icon is left out.
  const PlanCase cases[] = {
      {"30 minutes in the first column", 0, 6, 0, 0, 60, 40, 0, 0, 5, 140, 1, 0, 0, 0},
      {"runs past the window end", 12, 18, 0, 1, 60, 40, 0, 0, 305, 129, 1, 0, 0, 0},
      {"starts before the window", 0, 6, 1, 0, 60, 40, 0, 0, 16, 129, 1, 0, 0, 0},
      {"five minutes: a bar", 3, 4, 0, 0, 60, 40, 0, 0, 0, 0, 0, 0, 0, 0},
      {"25 minutes that do not fit", 0, 5, 0, 0, 90, 60, 1, 1, 5, 115, 1, 0, 0, 1},
      {"wide with room for an icon", 0, 12, 0, 0, 90, 60, 1, 1, 5, 256, 1, 1, 1, 0},
      {"wide, icon does not fit", 0, 6, 0, 0, 130, 125, 1, 0, 5, 140, 1, 0, 0, 1},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The words hold only a pointer to these widths, so the array must live until PlanGridCell
    // returns.
    const int32_t extraWidths[1] = {40};
    GridCellWords words;
    words.titleWidth = c.title;
    words.shortTitleWidth = c.shortTitle;
    words.separatorWidth = 10;
    words.ellipsisWidth = 12;
    words.iconCount = c.icons;
    words.extraCount = c.extras;
    words.extraWidths = extraWidths;
    GridCellPlan plan = PlanGridCell(c.d, c.e, c.before, c.after, words);
    EXPECT_TRUE(plan.visible);
    EXPECT_EQ(plan.box.left, 25 * c.d);
    EXPECT_EQ(plan.box.Width(), 25 * (c.e - c.d));
    EXPECT_EQ(plan.hasText, c.hasText);
    if (!c.hasText) continue;
    EXPECT_EQ(plan.textBox.left, c.textX);
    EXPECT_EQ(plan.textBox.Width(), c.textWidth);
    EXPECT_EQ(plan.hasIcons, c.hasIcons);
    EXPECT_EQ(plan.extrasUsed, c.used);
    EXPECT_EQ(plan.ellipsis, c.ellipsis);
  }
  // Unit 18 is 90 minutes in, the window's end, so nothing of the cell is inside.
  EXPECT_FALSE(PlanGridCell(18, 18, 0, 1, GridCellWords()).visible);
}

}  // namespace
