// The suggestions screen over the engine's stored suggestions on a real
// database with guide days: the stored recordings in the engine's order,
// one row per series, the entries that are never shown, a removed or
// re-written store noticed on the next move, the engine's held-back passes
// from Enter to Exit, the thumbs keys with their icons and the rebuild they
// cause, the empty screen, and the neighbours the program actions step
// through.
#include "ui/recordings/suggestscontext.h"

#include <memory>
#include <string>
#include <vector>

#include "db/core/dbnamepath.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstationday.h"
#include "graphics/osdregion.h"
#include "mfs/nmpath.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "ui/framework/layout.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/tests/titleink.h"

namespace {

constexpr int32_t kHour = 3600;

class ProbeSuggests : public SuggestsContext {
 public:
  explicit ProbeSuggests(const ContextRow* row) : SuggestsContext(row) {}
  int32_t bonks = 0, backs = 0;
  std::string titleInk;  // the band's ink once the entry drew the title, read as the notice comes

  void ShowGuideStatus(const EvtEvent& event) override {
    titleInk = rectest::TitleInk(TitleRegion()->GetOsdRegion());
    SuggestsContext::ShowGuideStatus(event);
  }

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
  void GoBack() override { backs++; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeSuggests(row);
  return 0;
}

using S = SuggestsContext;

DbThumbsRating Explicit(int32_t level) {
  DbThumbsRating r;
  r.SetFromLevel(level);
  return r;
}

struct SuggestsTest : rectest::RecBox {
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
  PrioritizerServices services;
  DbObjId guided = DbNullObjId;
  int32_t today = 0;

  void SetUp() override {
    RecBox::SetUp();
    services = MakeBoxPrioritizerServices(pool);
    control = new (pool) EvtPipeControl();
    engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    PVRGlobals::SetPrioritizer(engine.get());
    guided = LineupStation("KGDE", 5);
    ZelTime now;
    now.SetNow();
    int32_t second = 0;
    now.ToDaySeconds(&today, &second);
  }
  void TearDown() override {
    contexts->GotoContext(kProbeContext, 0, nullptr);
    PVRGlobals::SetPrioritizer(nullptr);
    engine = nullptr;
    control->Shutdown();
    control = nullptr;
    RecBox::TearDown();
  }
  // A series the viewer rated at level (none: unrated).
  DbObjId Series(const char* title, const DbThumbsRating* rating = nullptr) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title).get(), &series); }), 0);
    if (rating) {
      EXPECT_EQ(SetThumbsForSeries(series->GetObjectRef(), "", *rating), 0);
    }
    return series->GetObjectRef();
  }
  DbObjId Series(const char* title, int32_t level) {
    const DbThumbsRating rating = Explicit(level);
    return Series(title, &rating);
  }
  using Show = GuideShow;
  using Guided = GuideShowing;
  // The guide day of station on today + offset.
  std::vector<Guided> Day(DbObjId station, int32_t offset, const std::vector<Show>& shows) {
    return GuideDay(station, today + offset, shows);
  }
  // What the engine's flush writes for a guide showing: its pending
  // suggestion, scored with the series' rating.
  DbObjId Store(const Guided& g) {
    Top100Entry candidate;
    candidate.programM = g.program;
    candidate.showingM = g.showing;
    candidate.seriesM = g.series;
    DbThumbsRating rating;
    if (!(g.series == DbNullObjId)) {
      EXPECT_EQ(services.ratings(candidate, &rating), 0);
    }
    DbObjId made = DbNullObjId;
    EXPECT_EQ(services.pending.create(candidate, rating, &made), 0);
    return made;
  }
  ProbeSuggests* Enter(int32_t argument = -1) {
    ContextStatus* status = contexts->FindContextStatus(S::kContextId);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(S::kContextId, argument, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), S::kContextId);
    return static_cast<ProbeSuggests*>(status->screenM.get());
  }
  void Leave() { contexts->GotoContext(kProbeContext, 0, nullptr); }
  static std::vector<std::string> Rows(S* s) {
    std::vector<std::string> out;
    if (s->FEmpty()) return out;
    for (int32_t i = 0; i < s->GetTitleList()->GetItemCount(); i++) {
      const ZelString* text = s->GetTitleList()->GetString(i);
      out.push_back(text ? text->Utf8() : "<none>");
    }
    return out;
  }
  static uint32_t Icon(S* s, int32_t row) {
    ref<ListItem> item = s->GetThumbsList()->GetItem(row);
    auto* image = static_cast<ImageListItem*>(item.get());
    return image && image->GetKind() == ImageListItem::kKindResource ? image->GetResourceId() : 0;
  }
  static void Press(S* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
};

TEST_F(SuggestsTest, RowThirteenIsTheSuggestionsScreenWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(S::kContextId)->factory, MakeSuggestsContext);
}

// The eight rows of every column lie inside the list's region, the
// columns step together, and the first row stands where a menu's does.
TEST_F(SuggestsTest, EveryVisibleRowLiesInTheListRegion) {
  ProbeSuggests* s = Enter();
  const int32_t height = s->GetMainRegion()->GetOsdRegion()->GetHeight();
  for (ListControl* column : {s->GetTitleList(), s->GetThumbsList()}) {
    EXPECT_EQ(column->GetPitch(), S::kRowPitch);
    EXPECT_LE(column->GetRect().top + S::kVisibleRows * column->GetPitch(), height);
    EXPECT_LT(column->GetRect().top, S::kRowPitch);
  }
}

// The engine's list lives in the engine's process: a candidate it holds
// but has not stored is not shown.
// Entering slides the screen in once; redraws of the keys do not.
// The title is drawn in the band's amber on every visit, also after the
// guide status notice left the band on its grey ramp or a dialog left the
// band's ramp grey.
TEST_F(SuggestsTest, TheTitleIsAmberOnEveryVisit) {
  S* s = Enter();
  ASSERT_NE(s->TitleRegion(), s->GetMainRegion());
  EXPECT_EQ(static_cast<ProbeSuggests*>(s)->titleInk, "amber");
  for (int32_t ramp : {4, 0}) {
    SCOPED_TRACE(ramp);
    Leave();
    s->TitleRegion()->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(16, 16, 16, 255), 0, ramp);
    s = Enter();
    EXPECT_EQ(static_cast<ProbeSuggests*>(s)->titleInk, "amber");
  }
}

TEST_F(SuggestsTest, EnteringSlidesInOnce) {
  ProbeSuggests* s = Enter();
  EXPECT_EQ(rectest::Slides(), rectest::SlidInto(s));
  Press(s, kKeyDown);
  Press(s, kKeyThumbsUp);
  EXPECT_EQ(rectest::Slides().size(), 1u);
}

TEST_F(SuggestsTest, WithAnEmptyStoreTheHelpIsShownAndTheKeysAreRefused) {
  Guided held = Day(guided, 1, {{"Held", Series("H", 3)}})[0];
  Top100::Offered offer;
  offer.entry.programM = held.program;
  offer.entry.showingM = held.showing;
  offer.entry.seriesM = held.series;
  offer.entry.sTitleM = "Held";
  Top100* list = engine->GetTop100();
  list->Lock();
  ASSERT_EQ(list->Offer(offer, Explicit(3), true), 0);
  list->Unlock();
  ASSERT_EQ(list->GetCount(), 1);

  ProbeSuggests* s = Enter();
  EXPECT_TRUE(s->FEmpty());
  EXPECT_EQ(s->GetTitleList()->GetString(0)->Utf8(), RmGetString(S::kEmptyText)->Utf8());
  // The busy image drawn while entering is gone (it stands at the region's
  // centre, 81 left and 106 up; the test store's pictures are of one colour).
  OsdRegion* region = s->GetMainRegion()->GetOsdRegion();
  const int32_t x = region->GetWidth() / 2 - 81, y = region->GetHeight() / 2 - 106;
  const uint32_t busy = static_cast<uint32_t>(UiImagePaletteIndex(S::kBusyImage));
  int32_t left = 0;
  for (int32_t dy = 0; dy < 40; dy++)
    for (int32_t dx = 0; dx < 128; dx++) left += region->GetPixel(x + dx, y + dy) == busy;
  EXPECT_EQ(left, 0);
  // No row is highlighted: no bar across the first row.
  const uint32_t bar = static_cast<uint32_t>(UiImagePaletteIndex(MenuSelectorImages.middleSelected));
  int32_t barred = 0;
  for (int32_t row = 0; row < 60; row++) barred += region->GetPixel(300, row) == bar;
  EXPECT_EQ(barred, 0);
  for (int32_t key : {kKeyUp, kKeyDown, kKeyClear, kKeySelect, kKeyThumbsUp}) Press(s, key);
  EXPECT_EQ(s->bonks, 5);
  ref<ZelCore> info;
  EXPECT_EQ(s->GetFindActionsInfo(&info), 0x30001);
  Press(s, kKeyLeft);
  EXPECT_EQ(s->backs, 1);
}

// Best rating first, the earlier end first at a tie, whatever order they
// were stored in; a suggestion the engine removed (reason 7) is not shown,
// and one it removes while the screen shows goes at the next move.
TEST_F(SuggestsTest, TheStoredSuggestionsShowInTheEnginesOrderAndRemovedOnesGo) {
  std::vector<Guided> day = Day(guided, 1,
                                {{"Charlie", Series("C", 2)},
                                 {"Dropped", Series("D", 3)},
                                 {"Bravo", Series("B", 2)},
                                 {"Alpha", Series("A", 3)},
                                 {"Echo", Series("E", 1)}});
  const DbObjId echo = Store(day[4]);
  Store(day[2]);
  const DbObjId dropped = Store(day[1]);
  Store(day[3]);
  Store(day[0]);
  services.pending.deleteRecording(dropped);

  ProbeSuggests* s = Enter();
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Alpha", "Charlie", "Bravo", "Echo"}));
  // The rows are the guide's showings, not the recordings' copies.
  ASSERT_NE(s->GetSelectedShowing(), nullptr);
  EXPECT_EQ(s->GetSelectedShowing()->GetObjectRef(), day[3].showing);
  EXPECT_EQ(s->GetSelectedProgram()->GetObjectRef(), day[3].program);
  EXPECT_FALSE(s->GetSeries()->FStale());

  services.pending.deleteRecording(echo);
  EXPECT_TRUE(s->GetSeries()->FStale());
  Press(s, kKeyDown);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
  EXPECT_EQ(s->GetSelection(), 1);
  EXPECT_EQ(s->GetSelectedShowing()->GetObjectRef(), day[0].showing);
}

// Each series once, with its best-placed entry; an ended showing, a station
// off the guide, a series rated below 0 or not rated, a program that is not
// to be recorded again and a program without a series are left out. The
// screen only reads: what it leaves out stays stored.
TEST_F(SuggestsTest, OneRowPerSeriesAndTheEntriesNeverShown) {
  DbObjId offGuide = NewStation("KOFF");
  DbObjId a = Series("A", 3), e = Series("E", 3), f = Series("F", 2);
  std::vector<Guided> shown = Day(guided, 1,
                                  {{"Alpha", a},
                                   {"Alpha Again", a},
                                   {"Disliked", Series("D", -1)},
                                   {"Done", e, "E1f"},
                                   {"Loose", DbNullObjId},
                                   {"Fine", f, "E20"},
                                   {"Unrated", Series("U")}});
  Guided ended = Day(guided, -2, {{"Ended", Series("B", 3)}})[0];
  Guided elsewhere = Day(offGuide, 1, {{"Elsewhere", Series("C", 3)}})[0];
  std::vector<DbObjId> stored;
  for (const Guided& g : shown) stored.push_back(Store(g));
  Store(ended);
  Store(elsewhere);
  ref<ZelString> entry;
  DbNoReRecordEntry(&entry, pool, "E1f", 2, today, shown[3].program.idFile);
  ASSERT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, entry->Utf8(), shown[3].program.idFile); }), 0);

  ProbeSuggests* s = Enter();
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Alpha", "Fine"}));
  EXPECT_EQ(s->GetSeries()->GetSeriesId(0), a.idFile);
  EXPECT_EQ(s->GetSelection(), 0);
  ASSERT_NE(s->GetSelectedProgram(), nullptr);
  EXPECT_EQ(s->GetSelectedShowing()->GetStation(), guided);
  for (const DbObjId& id : stored) {
    int32_t state = 0;
    EXPECT_EQ(services.pending.fetchState(id, &state), 0);
    EXPECT_EQ(state, 1);
  }
}

// From Enter to Exit the engine holds back the passes that write the store;
// the rows' lock nests.
TEST_F(SuggestsTest, TheEngineIsHeldBackWhileTheScreenShows) {
  Store(Day(guided, 1, {{"Alpha", Series("A", 2)}})[0]);
  ProbeSuggests* s = Enter();
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
  EXPECT_EQ(engine->FSuspended(), 1);
  Press(s, kKeyDown);
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
  Leave();
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 0);
  EXPECT_EQ(engine->FSuspended(), 0);
  // A second visit takes it again, once.
  s = Enter(0);
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
  EXPECT_EQ(Rows(s), std::vector<std::string>{"Alpha"});
}

// Rating shows the new level's icon at once; a level below 0 makes the
// list stale, and the next move rebuilds it without that series.
TEST_F(SuggestsTest, ThumbsKeysRateTheSeriesAndARatingBelowZeroDropsItOnTheNextMove) {
  DbObjId a = Series("A", 1);
  for (const Guided& g : Day(guided, 1, {{"Alpha", a}, {"Beta", Series("B", 1)}, {"Gamma", Series("G", 1)}}))
    Store(g);
  ProbeSuggests* s = Enter();
  ASSERT_EQ(Rows(s), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Icon(s, 0), 0x1d0026u);
  struct Step {
    int32_t key;
    uint32_t icon;
  } steps[] = {{kKeyThumbsUp, 0x1d0027},   {kKeyThumbsUp, 0x1d0028},   {kKeyThumbsDown, 0x1d0027},
               {kKeyThumbsDown, 0x1d0026}, {kKeyThumbsDown, 0},        {kKeyThumbsDown, 0x1d0023}};
  for (const Step& step : steps) {
    Press(s, step.key);
    EXPECT_EQ(Icon(s, 0), step.icon) << step.key;
  }
  EXPECT_EQ(s->bonks, 0);
  DbThumbsRating stored;
  ASSERT_EQ(GetThumbsForSeries(a, "", &stored), 0);
  EXPECT_EQ(stored.GetLevel(), -1);
  EXPECT_TRUE(s->GetSeries()->FStale());
  EXPECT_EQ(Rows(s).size(), 3u) << "kept until the next move";
  Press(s, kKeyDown);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Beta", "Gamma"}));
  EXPECT_EQ(s->GetSelection(), 1);
  for (int32_t level : {-3, -2, -1, 0, 1, 2, 3})
    EXPECT_EQ(SuggestsThumbsIcon(level), level == 0 ? 0u : (level < 0 ? 0x1d0022u - level : 0x1d0025u + level));
}

// The actions screen steps through the rows: none above the first, none
// below the last; coming back keeps the selection.
TEST_F(SuggestsTest, TheActionsScreenStepsThroughTheRowsAndComingBackKeepsTheSelection) {
  for (const Guided& g : Day(guided, 2, {{"Alpha", Series("A", 2)}, {"Beta", Series("B", 2)}})) Store(g);
  ProbeSuggests* s = Enter();
  auto neighbours = [&](int32_t* up, int32_t* down) {
    ref<ZelCore> made;
    ASSERT_EQ(s->GetFindActionsInfo(&made), 0);
    auto* info = static_cast<FindActionsInfo*>(made.get());
    *up = info->fNeighborUpM;
    *down = info->fNeighborDownM;
  };
  int32_t up = -1, down = -1;
  neighbours(&up, &down);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(s->MoveToNeighbor(0, nullptr), 0);
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 1);
  neighbours(&up, &down);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 0);

  const DbObjId second = s->GetSelectedShowing()->GetObjectRef();
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), S::kActionsContext);
  contexts->GotoContext(S::kContextId, 0, nullptr);
  EXPECT_EQ(s->GetSelection(), 1);
  ASSERT_NE(s->GetSelectedShowing(), nullptr);
  EXPECT_EQ(s->GetSelectedShowing()->GetObjectRef(), second);
  // RECORD and RIGHT open the actions too; LEFT goes back.
  Press(s, kKeyRight);
  EXPECT_EQ(contexts->GetCurrentContextId(), S::kActionsContext);
}

}  // namespace
