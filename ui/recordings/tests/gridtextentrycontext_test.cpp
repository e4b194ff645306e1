// The standing-search screen base and its letter grid: the abandon question
// before global keys, STANDBY and the idle switch (and never for keys that
// stay), no entry straight from Live TV, the text's refusals and limits,
// moves over the grid's edges and across to the list, and the text kept
// between visits unless the main menu came in between.
#include "ui/recordings/gridtextentrycontext.h"

#include <string>
#include <vector>

#include "ui/framework/centralstandin.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/tests/recordingsfixture.h"

namespace {

// Both ids get test factories in SetUp. The second is a plain screen to leave to, and to arrive
// from when an entry must not follow Live TV directly.
constexpr int32_t kEntryId = 62;
constexpr int32_t kLaterId = 63;

// Hooks are counted or recorded instead of acted on, so a test can tell which path a key took.
// Demo mode is fixed at 0 and the idle time comes from a field, which leaves both under the test's
// control.
class ProbeEntry : public GridTextEntryContext {
 public:
  explicit ProbeEntry(const ContextRow* row) : GridTextEntryContext(row) {}
  // Counts first, then lets the base class ask, so the real dialog still runs and its answer still
  // decides.
  bool FAbandonTheme() override {
    questions++;
    return GridTextEntryContext::FAbandonTheme();
  }
  void OnLeftOfGrid() override { leftHooks++; }
  void OnSelectInList() override { picks++; }
  // A list from a larger source: paging down shows item 8 onwards.
  int32_t OnListPage(int32_t direction) override { return direction == 0 ? 8 : -1; }
  // n rows in the list.
  void Fill(int32_t n) {
    // The rows and the behavior's count must agree. The count is set to n, not added to, so each
    // test fills a given screen once.
    for (int32_t i = 0; i < n; i++) pListCtrlM->AddTextItemCStr(("match " + std::to_string(i)).c_str(), nullptr, -1, 22);
    behaviorM->SetItemCount(n);
  }
  void Place(int32_t row, int32_t column) { pGridCtrlM->SetRowColumn(row, column, false); }
  // Gives {-1, -1} while the highlight is in the list and no grid cell holds it.
  std::vector<int32_t> Cell() const {
    int32_t row, column;
    pGridCtrlM->GetRowColumn(&row, &column);
    return {row, column};
  }
  int32_t questions = 0, leftHooks = 0, picks = 0, bonks = 0;
  std::vector<int32_t> sounds;
  int32_t idle = 0;

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  int32_t FDemoMode() override { return 0; }
  int32_t IdleSeconds() override { return idle; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeEntry(row);
  return 0;
}

struct GridEntryTest : rectest::RecordingsVolume {
  void SetUp() override {
    RecordingsVolume::SetUp();
    // The main menu is left out here; the last test gives it a counting factory of its own.
    for (int32_t id : {kContextLiveTv, kLaterId}) contexts->FindContextStatus(id)->rowM.factory = rectest::MakePlainScreen;
    contexts->FindContextStatus(kEntryId)->rowM.factory = MakeProbe;
  }
  // Every first visit logs the resources it misses: an unread log blocks.
  void Go(int32_t id) {
    log->Drain(0);
    contexts->GotoContext(id, 0, nullptr);
  }
  // The cast holds only while the entry screen is current, so the screen before it must not be
  // Live TV. Only bonks and sounds are reset: questions, picks and the left hook count carry on
  // when the same screen is visited again.
  ProbeEntry* Visit() {
    Go(kEntryId);
    EXPECT_EQ(contexts->GetCurrentContextId(), kEntryId);
    auto* s = static_cast<ProbeEntry*>(contexts->GetCurrentContext());
    s->bonks = 0;
    s->sounds.clear();
    return s;
  }
  void Type(ProbeEntry* s, const std::string& text) {
    for (char c : text) s->AddChar(c);
  }
  // Reads the text on display, which ends in the underscore cursor; GetEntryText gives it without
  // one.
  static std::string Shown(ProbeEntry* s) { return s->GetEntryControl()->GetText()->Utf8(); }
};

TEST_F(GridEntryTest, GlobalKeysAskBeforeAbandoningAndStayingKeepsTheText) {
  struct Case {
    const char* name;
    std::vector<int32_t> dialogKeys;
    int32_t landsOn;
  } cases[] = {
      {"time-out", {}, kEntryId},
      {"first choice", {kKeySelect}, kEntryId},
      {"second choice", {kKeyDown, kKeySelect}, kContextMainMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeEntry* s = Visit();
    // The text is kept between visits, so without this the second case would hold "MOONMOON".
    s->OnClear();
    Type(s, "MOON");
    s->questions = 0;
    // The answer has to be waiting before the key is handled, because the question is asked and
    // settled inside OnMainMenuKey. With no keys the dialog times out, which counts as staying.
    for (int32_t key : c.dialogKeys) Press(key);
    s->OnMainMenuKey();
    Logged();
    EXPECT_EQ(s->questions, 1);
    EXPECT_EQ(contexts->GetCurrentContextId(), c.landsOn);
    if (c.landsOn == kEntryId) {
      EXPECT_STREQ(s->GetEntryText(), "MOON");
      EXPECT_EQ(Shown(s), "MOON_");
    }
  }
}

TEST_F(GridEntryTest, StandbyAndTheIdleSwitchAskAndAnUnansweredQuestionStays) {
  ProbeEntry* s = Visit();
  Type(s, "AB");
  // No answer is waiting, so the question times out and standby is refused.
  EXPECT_EQ(s->FAllowStandby(), 0);
  Logged();
  // Down and Select take the second choice, to leave. That only permits standby: the screen and
  // its text are still there below.
  Press(kKeyDown), Press(kKeySelect);
  EXPECT_EQ(s->FAllowStandby(), 1);
  Logged();
  EXPECT_EQ(s->questions, 2);

  SetRememberedIdleTime(0);
  // One second past the timeout is enough for the heartbeat to try the idle switch. No key is
  // waiting, so the third question times out too.
  s->idle = s->GetIdleTimeout() + 1;
  s->OnHeartbeat();
  Logged();
  EXPECT_EQ(s->questions, 3);
  EXPECT_EQ(contexts->GetCurrentContextId(), kEntryId);
  EXPECT_STREQ(s->GetEntryText(), "AB");
  // The screensaver's question is not the theme's.
  EXPECT_EQ(s->FAllowScreensaver(), 1);
  EXPECT_EQ(s->questions, 3);
}

TEST_F(GridEntryTest, KeysThatStayNeverAsk) {
  ProbeEntry* s = Visit();
  s->Fill(3);
  s->questions = 0;
  // The calls share state from left to right. OnSurf(0) moves the highlight into the filled list,
  // so OnClear then runs from the list and not from the grid.
  s->OnUpDown(1), s->OnUpDown(0), s->OnLeftRight(1), s->OnLeftRight(0), s->OnSelect();
  s->OnNumber(4), s->OnSurf(0), s->OnClear(), s->OnPlayDirection(1), s->OnThumbs(1);
  EXPECT_EQ(s->questions, 0);
}

TEST_F(GridEntryTest, AVisitStraightFromLiveTvShowsTheMainMenu) {
  Go(kContextLiveTv);
  Go(kEntryId);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
  // Passing through another screen lifts the refusal: only the screen directly before the entry
  // matters.
  Go(kLaterId);
  Go(kEntryId);
  EXPECT_EQ(contexts->GetCurrentContextId(), kEntryId);
}

TEST_F(GridEntryTest, RefusedCharactersAndTheLengthLimit) {
  ProbeEntry* s = Visit();
  // An empty text takes no space (SP cell, the forward key) and no delete.
  s->Place(0, 1);
  s->OnSelect();
  s->OnPlayDirection(1);
  s->Place(0, 2);
  s->OnSelect();
  s->OnPlayDirection(0);
  s->AddChar(0);
  EXPECT_STREQ(s->GetEntryText(), "");
  // One bonk for each refusal: the SP cell, the forward key, the DEL cell, the back key and the
  // zero character.
  EXPECT_EQ(s->bonks, 5);
  s->Place(1, 0);
  s->OnSelect();
  s->Place(0, 1);
  s->OnSelect();
  s->OnNumber(7);
  EXPECT_STREQ(s->GetEntryText(), "A 7");
  s->OnPlayDirection(0);
  EXPECT_STREQ(s->GetEntryText(), "A ");
  // Only the low byte counts.
  s->AddChar(0x100 + 'Q');
  // 0x100 + 'Q' is 0x151, whose low byte 0x51 is 'Q'.
  EXPECT_STREQ(s->GetEntryText(), "A Q");

  s->OnClear();
  s->bonks = 0;
  Type(s, std::string(GridTextEntryContext::kTextMax, 'Z'));
  EXPECT_EQ(s->bonks, 0);
  // Character 256 is refused with a bonk and the text stays as it was. The cursor is outside the
  // limit, so the display holds 256 characters.
  s->AddChar('Y');
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(std::string(s->GetEntryText()), std::string(255, 'Z'));
  EXPECT_EQ(Shown(s), std::string(255, 'Z') + "_");

  // CLR empties from the grid; CLEAR from the list also puts the highlight on A.
  s->Place(0, 0);
  s->OnSelect();
  EXPECT_STREQ(s->GetEntryText(), "");
  Type(s, "KEY");
  s->Fill(2);
  s->FocusList(0);
  ASSERT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveList);
  s->bonks = 0;
  s->OnNumber(3);  // digits are refused in the list
  EXPECT_EQ(s->bonks, 1);
  EXPECT_STREQ(s->GetEntryText(), "KEY");
  s->OnClear();
  EXPECT_STREQ(s->GetEntryText(), "");
  EXPECT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveGrid);
  EXPECT_EQ(s->Cell(), (std::vector<int32_t>{1, 0}));
}

TEST_F(GridEntryTest, MovesOverTheGridEdgesAndAcrossToTheList) {
  enum Key { kUp, kDown, kLeft, kRight };
  struct Case {
    const char* name;
    int32_t items, row, column;
    Key key;
    std::vector<int32_t> cell;  // the grid cell after; {-1, -1} when the list took it
    // A listSelection of -1 means the grid kept the highlight. Grid and list rows do not match by
    // number: grid row 5 leads to list row 3, and row 9 with three items stops at index 2.
    int32_t listSelection, bonks, leftHooks;
  } cases[] = {
      {"up on row 0", 0, 0, 1, kUp, {0, 1}, -1, 1, 0},
      {"down on row 9", 0, 9, 2, kDown, {9, 2}, -1, 1, 0},
      {"up from D lands on DEL", 0, 1, 3, kUp, {0, 2}, -1, 0, 0},
      {"right from DEL, empty list", 0, 0, 2, kRight, {0, 2}, -1, 1, 0},
      {"right from D, empty list", 0, 1, 3, kRight, {1, 3}, -1, 1, 0},
      {"right from DEL into the list", 5, 0, 2, kRight, {-1, -1}, 0, 0, 0},
      {"right from row 5 reaches list row 3", 5, 5, 3, kRight, {-1, -1}, 3, 0, 0},
      {"right from row 9 clamps to the last item", 3, 9, 3, kRight, {-1, -1}, 2, 0, 0},
      {"left from the first column", 5, 4, 0, kLeft, {4, 0}, -1, 0, 1},
      {"right inside the grid", 5, 4, 0, kRight, {4, 1}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the screen and its state has the next visit build a new one, so no rows or counts
    // leak in from the case before.
    contexts->FindContextStatus(kEntryId)->screenM = nullptr;
    contexts->FindContextStatus(kEntryId)->nStateM = 0;
    Go(kLaterId);
    ProbeEntry* s = Visit();
    s->Fill(c.items);
    s->Place(c.row, c.column);
    if (c.key == kUp || c.key == kDown)
      s->OnUpDown(c.key == kDown);
    else
      s->OnLeftRight(c.key == kRight);
    EXPECT_EQ(s->Cell(), c.cell);
    EXPECT_EQ(s->bonks, c.bonks);
    EXPECT_EQ(s->leftHooks, c.leftHooks);
    if (c.listSelection >= 0) {
      EXPECT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveList);
      EXPECT_EQ(s->GetListBehavior()->GetSelection(), c.listSelection);
    } else {
      EXPECT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveGrid);
    }
    if (c.key == kLeft) {
      EXPECT_EQ(s->sounds, (std::vector<int32_t>{2, 10}));
    }
  }
}

TEST_F(GridEntryTest, TheListLeadsBackToItsGridRowAndChannelKeysPageIt) {
  ProbeEntry* s = Visit();
  s->OnSurf(0);  // an empty list is refused
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveGrid);

  // Twenty rows put item 8, which the page hook returns, beyond the start of the list, so the view
  // has to scroll.
  s->Fill(20);
  s->OnSurf(0);
  ASSERT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveList);
  ScrollListBehavior* list = s->GetListBehavior();
  EXPECT_GT(list->GetTopIndex(), 0);  // the page hook's item came into view
  EXPECT_EQ(list->GetSelection(), list->GetTopIndex());
  EXPECT_EQ(s->Cell(), (std::vector<int32_t>{-1, -1}));

  s->OnLeftRight(0);  // from visible row 0 to row 1, column 3 (D)
  EXPECT_EQ(s->GetActiveElement(), GridTextEntryContext::kActiveGrid);
  EXPECT_EQ(s->Cell(), (std::vector<int32_t>{1, 3}));

  // FocusList takes a visible row, not an item index: the selection becomes the top index plus 4.
  s->FocusList(4);
  EXPECT_EQ(list->GetSelection() - list->GetTopIndex(), 4);
  s->OnLeftRight(0);
  EXPECT_EQ(s->Cell(), (std::vector<int32_t>{6, 3}));
  // LEFT has just moved the highlight to the grid. It must be back in the list, or RIGHT would be
  // a grid move and not a pick.
  s->FocusList(2);
  s->OnLeftRight(1);  // RIGHT in the list picks
  s->OnSelect();
  EXPECT_EQ(s->picks, 2);
}

TEST_F(GridEntryTest, TheTextSurvivesALaterScreenButNotTheMainMenu) {
  ProbeEntry* s = Visit();
  Type(s, "JAZZ");
  Go(kLaterId);
  s = Visit();
  EXPECT_STREQ(s->GetEntryText(), "JAZZ");
  EXPECT_EQ(s->Cell(), (std::vector<int32_t>{1, 0}));

  // The main menu counts its visits.
  contexts->FindContextStatus(kContextMainMenu)->rowM.factory = MakeCentralStandInContext;
  // A main menu screen built earlier would bypass the new factory, so it is dropped before the
  // visit.
  contexts->FindContextStatus(kContextMainMenu)->screenM = nullptr;
  contexts->FindContextStatus(kContextMainMenu)->nStateM = 0;
  // The test compares with this starting value, so earlier entries do not matter.
  const int32_t before = GetKeluCentralEntryCount();
  Go(kContextMainMenu);
  EXPECT_EQ(GetKeluCentralEntryCount(), before + 1);
  // The main menu is no longer the screen directly before the entry, yet the text is gone: a visit
  // anywhere in between clears it.
  Go(kLaterId);
  s = Visit();
  EXPECT_STREQ(s->GetEntryText(), "");
  EXPECT_EQ(Shown(s), "_");
}

}  // namespace
