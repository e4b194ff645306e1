// The suggestions screen over a real engine list and database: one row per
// series, the entries that are never shown, the list's lock and the
// engine's held-back passes from Enter to Exit, the thumbs keys with their
// icons and the rebuild they cause, the empty screen, and the neighbours
// the program actions step through.
#include "ui/recordings/suggestscontext.h"

#include <string>
#include <thread>
#include <vector>

#include "db/core/dbnamepath.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "mfs/nmpath.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

class ProbeSuggests : public SuggestsContext {
 public:
  explicit ProbeSuggests(const ContextRow* row) : SuggestsContext(row) {}
  int32_t bonks = 0, backs = 0;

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

struct SuggestsTest : rectest::RecBox {
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
  DbObjId guided = DbNullObjId;
  int32_t today = 0;
  int64_t ends = 0;

  void SetUp() override {
    RecBox::SetUp();
    control = new (pool) EvtPipeControl();
    PrioritizerServices services;
    // The engine's rating source: the series' stored rating.
    services.ratings = [](const Top100Entry& entry, DbThumbsRating* out) {
      if (GetThumbsForSeries(entry.seriesM, "", out)) *out = DbThumbsRating();
      return kZelOk;
    };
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
  DbObjId Series(const char* title) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title).get(), &series); }), 0);
    return series->GetObjectRef();
  }
  struct Entry {
    const char* title;
    DbObjId series;              // null: the program has none
    DbObjId station;
    int32_t dayOffset = 1;       // the showing's day from today
    const char* tmsId = nullptr;
  };
  // A Top100 entry: a program of the series with a showing on station,
  // placed after the ones before it.
  DbObjId Suggest(const Entry& e) {
    ref<DbProgram> program;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgram::New(Text(e.title).get(), &program)) return s;
                if (!(e.series == DbNullObjId)) {
                  ref<DbSeries> series;
                  if (ZelStatus s = DbSeries::Fetch(e.series, &series)) return s;
                  program->SetSeries(series.get());
                }
                if (e.tmsId) program->SetTmsId(Text(e.tmsId).get());
                return kZelOk;
              }),
              0);
    DbObjId recording = NewRecording(1, program->GetObjectRef(), e.station, today + e.dayOffset, 3600, 1800, 0);
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&] { return DbRecording::Fetch(recording, &r); }), 0);
    Top100::Offered offer;
    offer.entry.programM = program->GetObjectRef();
    offer.entry.showingM = r->GetShowing();
    offer.entry.seriesM = e.series;
    offer.entry.tEndM = ++ends;
    offer.entry.sTitleM = e.title;
    DbThumbsRating rating;
    rating.SetLevel(3, 3);
    Top100* list = engine->GetTop100();
    list->Lock();
    EXPECT_EQ(list->Offer(offer, rating, true), 0);
    list->Unlock();
    return program->GetObjectRef();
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

TEST_F(SuggestsTest, WithoutSuggestionsTheHelpIsShownAndTheKeysAreRefused) {
  ProbeSuggests* s = Enter();
  EXPECT_TRUE(s->FEmpty());
  EXPECT_EQ(s->GetTitleList()->GetString(0)->Utf8(), RmGetString(S::kEmptyText)->Utf8());
  for (int32_t key : {kKeyUp, kKeyDown, kKeyClear, kKeySelect, kKeyThumbsUp}) Press(s, key);
  EXPECT_EQ(s->bonks, 5);
  ref<ZelCore> info;
  EXPECT_EQ(s->GetFindActionsInfo(&info), 0x30001);
  Press(s, kKeyLeft);
  EXPECT_EQ(s->backs, 1);
}

// Each series once, with its best-placed entry; an ended showing, a station
// off the guide, a series rated below 0, a program that is not to be
// recorded again and a program without a series are left out.
TEST_F(SuggestsTest, OneRowPerSeriesAndTheEntriesNeverShown) {
  DbObjId offGuide = NewStation("KOFF");
  DbObjId a = Series("A"), b = Series("B"), c = Series("C"), d = Series("D"), e = Series("E"), f = Series("F");
  ASSERT_EQ(SetThumbsForSeries(d, "", [] {
              DbThumbsRating r;
              r.SetLevel(-1, 3);
              return r;
            }()),
            0);
  // The rating was written past the cache.
  manager->Flush();
  Suggest({"Alpha", a, guided});
  Suggest({"Alpha Again", a, guided});
  Suggest({"Ended", b, guided, -2});
  Suggest({"Elsewhere", c, offGuide});
  Suggest({"Disliked", d, guided});
  DbObjId done = Suggest({"Done", e, guided, 1, "E1f"});
  Suggest({"Loose", DbNullObjId, guided});
  Suggest({"Fine", f, guided, 2, "E20"});
  ref<ZelString> entry;
  DbNoReRecordEntry(&entry, pool, "E1f", 2, today, done.idFile);
  ASSERT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, entry->Utf8(), done.idFile); }), 0);

  ProbeSuggests* s = Enter();
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Alpha", "Fine"}));
  EXPECT_EQ(s->GetSeries()->GetSeriesId(0), a.idFile);
  EXPECT_EQ(s->GetSelection(), 0);
  ASSERT_NE(s->GetSelectedProgram(), nullptr);
  EXPECT_EQ(s->GetSelectedShowing()->GetStation(), guided);
}

// Held from Enter to Exit: the list's lock and the engine's suspension.
TEST_F(SuggestsTest, TheListStaysLockedAndTheEngineHeldWhileTheScreenShows) {
  Suggest({"Alpha", Series("A"), guided});
  ProbeSuggests* s = Enter();
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
  EXPECT_EQ(engine->FSuspended(), 1);
  Press(s, kKeyDown);  // a refresh nests inside
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
  Leave();
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 0);
  EXPECT_EQ(engine->FSuspended(), 0);
  // Another thread can take the list again.
  std::thread other([&] {
    engine->GetTop100()->Lock();
    engine->GetTop100()->Unlock();
  });
  other.join();
  // A second visit takes it again, once.
  s = Enter(0);
  EXPECT_EQ(s->GetSeries()->GetLockDepth(), 1);
}

// Rating shows the new level's icon at once; a level below 0 makes the
// list stale, and the next move rebuilds it without that series.
TEST_F(SuggestsTest, ThumbsKeysRateTheSeriesAndARatingBelowZeroDropsItOnTheNextMove) {
  DbObjId a = Series("A");
  Suggest({"Alpha", a, guided});
  Suggest({"Beta", Series("B"), guided});
  Suggest({"Gamma", Series("G"), guided});
  ProbeSuggests* s = Enter();
  ASSERT_EQ(Rows(s).size(), 3u);
  struct Step {
    int32_t key;
    uint32_t icon;
  } steps[] = {{kKeyThumbsUp, 0x1d0026}, {kKeyThumbsUp, 0x1d0027}, {kKeyThumbsUp, 0x1d0028},
               {kKeyThumbsDown, 0x1d0027}, {kKeyThumbsDown, 0x1d0026}, {kKeyThumbsDown, 0},
               {kKeyThumbsDown, 0x1d0023}};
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
  Suggest({"Alpha", Series("A"), guided});
  Suggest({"Beta", Series("B"), guided});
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
