// The series-pass prioritizer over a real database: numbered rows and their
// icons, browse and move modes, the refused moves at either end, the dense
// priorities written only where they differ, the re-planning from the first
// change, the empty list, and a save that fails.
#include "ui/recordings/episodiaprioritizercontext.h"

#include <string>
#include <vector>

#include "db/schema/dbepisodia.h"
#include "db/schema/dbtheme.h"
#include "pvr/scheduler/themepass.h"
#include "ui/recordings/themestate.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

class ProbePrioritizer : public EpisodiaPrioritizerContext {
 public:
  explicit ProbePrioritizer(const ContextRow* row) : EpisodiaPrioritizerContext(row) {}
  int32_t bonks = 0, backs = 0, cancelAnswer = 0;
  std::vector<int32_t> replans;
  std::vector<ZelStatus> saveErrors;
  std::vector<DbObjId> cancelled;
  std::function<void(const DbObjId&)> cancel;
  std::vector<DbObjId> themesCancelled;

 protected:
  ZelStatus Replan(int32_t first) override {
    replans.push_back(first);
    return kZelOk;
  }
  void ShowSaveError(ZelStatus status) override { saveErrors.push_back(status); }
  int32_t CancelSource(TvProgramSource* source) override {
    cancelled.push_back(source->GetId());
    if (cancelAnswer && cancel) cancel(source->GetId());
    return cancelAnswer;
  }
  int32_t CancelTheme(DbTheme* theme) override {
    themesCancelled.push_back(theme->GetObjectRef());
    return 0;
  }
  void GoBack() override { backs++; }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

// The standing search's actions screen as far as this list sees it.
class ThemeArrival : public VxContext {
 public:
  explicit ThemeArrival(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override { object = args ? args->object : nullptr; }
  ref<ZelCore> object;
};

ZelStatus MakeThemeArrival(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeArrival(row);
  return 0;
}

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbePrioritizer(row);
  return 0;
}

using P = EpisodiaPrioritizerContext;

struct PrioritizerTest : todotest::ToDoBox {
  // Drawing logs; a full log socket would block the screen.
  std::unique_ptr<rectest::LogDrain> drain;
  void SetUp() override {
    ToDoBox::SetUp();
    drain = std::make_unique<rectest::LogDrain>(log.get());
  }
  void TearDown() override {
    drain.reset();
    log->Drain(0);
    ToDoBox::TearDown();
  }
  ProbePrioritizer* Enter() {
    ContextStatus* status = contexts->GetStatus(P::kContextId);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(P::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), P::kContextId);
    return static_cast<ProbePrioritizer*>(status->screenM.get());
  }
  void Leave() { contexts->GotoContext(2, 0, nullptr); }
  DbObjId Pass(const char* title, int32_t priority) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title), &series); }), 0);
    ref<TvEpisodia> pass;
    TvEpisodia::Create(pool, 50, priority, 0, 0, series->GetObjectRef(), station, &pass);
    EXPECT_EQ(TvProgramSource::Save(pass.get()), 0);
    return pass->GetId();
  }
  int32_t StoredPriority(const DbObjId& id) {
    int32_t out = -100;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbEpisodia> object;
                if (ZelStatus s = DbEpisodia::Fetch(id, &object)) return s;
                out = object->GetPriority();
                return kZelOk;
              }),
              0);
    return out;
  }
  // The rows' texts without the passes' common " on KABC".
  static std::vector<std::string> Rows(P* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetNameList()->GetItemCount(); i++) {
      const ZelString* text = s->GetNameList()->GetString(i);
      std::string row = text ? text->Utf8() : "<none>";
      if (size_t at = row.find(" on KABC"); at != std::string::npos) row.erase(at);
      out.push_back(row);
    }
    return out;
  }
  static std::vector<uint32_t> Icons(P* s) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < s->GetEntryCount(); i++) out.push_back(s->GetEntry(i)->nIconM);
    return out;
  }
  void Press(P* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  void Keys(P* s, std::initializer_list<int32_t> keys) {
    for (int32_t key : keys) Press(s, key);
  }
};

TEST_F(PrioritizerTest, RowSeventyOneIsThePrioritizerWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(P::kContextId)->factory, MakeEpisodiaPrioritizerContext);
}

TEST_F(PrioritizerTest, EnteringSlidesInOnce) {
  Pass("Alpha", 0);
  Pass("Beta", 1);
  ProbePrioritizer* s = Enter();
  EXPECT_EQ(slidetest::Slides(), slidetest::SlidInto(s));
  Press(s, kKeyDown);
  EXPECT_EQ(slidetest::Slides().size(), 1u);
  Leave();
}

TEST_F(PrioritizerTest, AnEmptyListShowsItsRowAndSelectLeavesWhileClearBonks) {
  ProbePrioritizer* s = Enter();
  EXPECT_EQ(s->GetEntryCount(), 0);
  EXPECT_EQ(Rows(s), std::vector<std::string>{Res(P::kEmptyRowText)});
  EXPECT_EQ(s->GetCountText()->GetText()->Utf8(), Res(P::kCountNoneText));
  Press(s, kKeyClear);
  EXPECT_EQ(s->bonks, 1);
  // RIGHT cannot enter move mode on one row: it opens, which leaves.
  Press(s, kKeyRight);
  Press(s, kKeySelect);
  EXPECT_EQ(s->backs, 2);
  ref<ZelCore> info;
  EXPECT_EQ(s->GetFindActionsInfo(&info), 0x30001);
  Leave();
  EXPECT_TRUE(s->replans.empty());
}

TEST_F(PrioritizerTest, RowsAreNumberedInListOrderWithTheirKindsIcons) {
  DbObjId a = Pass("Alpha", 0);
  ManualPass();  // priority 0 too: after Alpha by id
  DbObjId c = Pass("Gamma", 2);
  ProbePrioritizer* s = Enter();
  ASSERT_EQ(s->GetEntryCount(), 3);
  std::vector<std::string> rows = Rows(s);
  EXPECT_EQ(rows[0], "1. Alpha");
  EXPECT_EQ(rows[1].substr(0, 3), "2. ");
  EXPECT_EQ(rows[2], "3. Gamma");
  EXPECT_EQ(Icons(s), (std::vector<uint32_t>{P::kPassIcon, P::kPassIcon, P::kPassIcon}));
  EXPECT_EQ(s->GetCountText()->GetText()->Utf8(), Res(P::kCountManyText));
  EXPECT_EQ(s->GetEntry(0)->idSourceM, a);
  EXPECT_EQ(s->GetEntry(2)->idSourceM, c);
  // The actions screen opened from here cannot step through this list.
  ref<ZelCore> made;
  ASSERT_EQ(s->GetFindActionsInfo(&made), 0);
  auto* info = static_cast<FindActionsInfo*>(made.get());
  EXPECT_FALSE(info->fNeighborUpM);
  EXPECT_FALSE(info->fNeighborDownM);
  // SELECT (and RIGHT in move mode) opens a pass in the program actions.
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), P::kProgramActionsContext);
  EXPECT_EQ(s->backs, 0);
}

TEST_F(PrioritizerTest, MovesPastEitherEndBonkAndLeaveTheNumbersAlone) {
  Pass("Alpha", 0);
  Pass("Beta", 1);
  ProbePrioritizer* s = Enter();
  Press(s, kKeyRight);
  ASSERT_EQ(s->GetArrowRow(), 1);
  Press(s, kKeyUp);
  EXPECT_EQ(s->bonks, 1);
  Keys(s, {kKeyDown, kKeyDown});  // the second is past the end
  EXPECT_EQ(s->bonks, 2);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"1. Beta", "2. Alpha"}));
  EXPECT_EQ(s->GetSelection(), 1);
  // CHANNEL UP/DOWN is refused in move mode; LEFT goes back to browsing.
  Press(s, kKeyLeft);
  EXPECT_EQ(s->GetArrowRow(), 0);
  EXPECT_EQ(s->backs, 0);
}

// Stored priorities a 0, b 1, c 9: the first move pair restores the rows,
// so only c's priority differs (2) and re-planning starts there; a second
// entry that moves b to the top writes b and a from position 0.
TEST_F(PrioritizerTest, LeavingWritesDensePrioritiesOnlyWhereTheyDiffer) {
  DbObjId a = Pass("Alpha", 0), b = Pass("Beta", 1), c = Pass("Gamma", 9);
  ProbePrioritizer* s = Enter();
  Keys(s, {kKeyRight, kKeyDown, kKeyUp});
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"1. Alpha", "2. Beta", "3. Gamma"}));
  EXPECT_TRUE(s->FChanged());
  Leave();
  EXPECT_EQ(s->replans, std::vector<int32_t>{2});
  EXPECT_EQ((std::vector<int32_t>{StoredPriority(a), StoredPriority(b), StoredPriority(c)}),
            (std::vector<int32_t>{0, 1, 2}));

  s = Enter();
  Keys(s, {kKeyDown, kKeyRight, kKeyUp});
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"1. Beta", "2. Alpha", "3. Gamma"}));
  Leave();
  EXPECT_EQ(s->replans, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ((std::vector<int32_t>{StoredPriority(b), StoredPriority(a), StoredPriority(c)}),
            (std::vector<int32_t>{0, 1, 2}));
  // The next entry lists them in the new order.
  s = Enter();
  EXPECT_EQ(s->GetEntry(0)->idSourceM, b);
  // Already dense: a move and its undo re-plan every source.
  Keys(s, {kKeyRight, kKeyDown, kKeyUp});
  Leave();
  EXPECT_EQ(s->replans.back(), -1);
}

TEST_F(PrioritizerTest, LeavingWithoutAMoveWritesNothingAndDoesNotReplan) {
  DbObjId a = Pass("Alpha", 5);
  Pass("Beta", 6);
  ProbePrioritizer* s = Enter();
  Keys(s, {kKeyDown, kKeyUp});
  EXPECT_FALSE(s->FChanged());
  Press(s, kKeyLeft);
  EXPECT_EQ(s->backs, 1);
  Leave();
  EXPECT_TRUE(s->replans.empty());
  EXPECT_EQ(StoredPriority(a), 5);
}

// A row whose source can no longer be opened fails the save: the viewer is
// told, and the scheduler still re-plans.
TEST_F(PrioritizerTest, AFailedSaveShowsTheErrorAndStillReplans) {
  Pass("Alpha", 0);
  DbObjId b = Pass("Beta", 1);
  ProbePrioritizer* s = Enter();
  Keys(s, {kKeyRight, kKeyDown});
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbEpisodia> object;
              if (ZelStatus st = DbEpisodia::Fetch(b, &object)) return st;
              object->SetType(99);
              return DbJobSaveObject(object.get());
            }),
            0);
  Leave();
  ASSERT_EQ(s->saveErrors.size(), 1u);
  EXPECT_EQ(s->saveErrors[0], errTvUnknownSourceType);
  EXPECT_EQ(s->replans, std::vector<int32_t>{-1});
  EXPECT_FALSE(s->FChanged());
}

// CLEAR saves the moves first; a cancelled entry leaves and the rest are
// renumbered at once, a declined one only redraws.
TEST_F(PrioritizerTest, ClearSavesFirstAndACancelledEntryIsRenumberedAway) {
  DbObjId a = Pass("Alpha", 0), b = Pass("Beta", 1);
  Pass("Gamma", 2);
  ProbePrioritizer* s = Enter();
  Keys(s, {kKeyRight, kKeyDown, kKeyLeft});
  Press(s, kKeyClear);
  EXPECT_EQ(s->cancelled, std::vector<DbObjId>{a});
  EXPECT_EQ(s->replans, std::vector<int32_t>{0});
  EXPECT_EQ(StoredPriority(b), 0);
  EXPECT_EQ(s->GetEntryCount(), 3);

  s->cancelAnswer = 1;
  s->cancel = [&](const DbObjId& id) {
    ref<TvProgramSource> source;
    ASSERT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
    ASSERT_EQ(DbRetryJob(pool, [&]() { return source->Remove(); }), 0);
  };
  Press(s, kKeyClear);
  EXPECT_EQ(s->cancelled.size(), 2u);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"1. Beta", "2. Gamma"}));
  EXPECT_EQ(s->GetSelection(), 1);
  // Nothing moved since the save: no second re-planning.
  EXPECT_EQ(s->replans.size(), 1u);
}

// A standing search's entry opens its actions screen with the search, and
// CLEAR hands the search to the standing-search delete.
TEST_F(PrioritizerTest, AStandingSearchEntryOpensAndCancelsItsSearch) {
  DbObjId theme = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbTheme> t;
              if (ZelStatus st = DbTheme::New(&t)) return st;
              t->SetName(Text("golf").get());
              t->AddKeywordPhrase(Text("golf").get());
              theme = t->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<TvThemePass> pass;
  ASSERT_EQ(TvThemePass::CreateAndSave(pool, 0, 0, 172800, 3, theme, kSourceThemePass, &pass), 0);
  contexts->GetStatus(P::kThemeActionsContext)->rowM.factory = MakeThemeArrival;
  ProbePrioritizer* s = Enter();
  ASSERT_EQ(s->GetEntryCount(), 1);
  Press(s, kKeyClear);
  ASSERT_EQ(s->themesCancelled.size(), 1u);
  EXPECT_EQ(s->themesCancelled[0].idFile, theme.idFile);
  EXPECT_TRUE(s->cancelled.empty());
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), P::kThemeActionsContext);
  auto* arrival = static_cast<ThemeArrival*>(contexts->GetCurrentContext());
  auto* state = dynamic_cast<ThemeState*>(arrival->object.get());
  ASSERT_TRUE(state && state->pThemeM);
  EXPECT_EQ(state->pThemeM->GetObjectRef().idFile, theme.idFile);
  EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginList);
}

}  // namespace
