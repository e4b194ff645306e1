// The To Do list over a real database and the to-do query on the task
// manager: row order by state, filtered presentations, pass rows, batches
// of nine, the highlight kept across a refill, the entry that does not
// refill, the keys and the column lists.
#include "ui/recordings/kelustodocontext.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/osdregion.h"
#include "runtime/tests/logdrain.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

using todotest::ProbeToDo;
// The cache's poll task logs at every pass: the socket is read all along,
// or a test that enters the screen often blocks on a full socket.
struct ToDoTest : todotest::ToDoBox {
  void SetUp() override {
    ToDoBox::SetUp();
    drain = std::make_unique<logtest::LogDrain>(log.get());
  }
  void TearDown() override {
    drain.reset();
    ToDoBox::TearDown();
  }
  std::vector<std::string> TakeLog() override { return drain->Take(); }
  std::unique_ptr<logtest::LogDrain> drain;
};
using todotest::kDay;

enum Column { kIcon, kWeekday, kDate, kTime, kNumber, kCallSign, kTitle };

TEST_F(ToDoTest, RowThirtyTwoIsTheToDoListWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(KelusToDoContext::kContextId)->factory, MakeKelusToDoContext);
}

// Entering slides the list in once; the fill's redraws do not.
TEST_F(ToDoTest, EnteringSlidesInOnce) {
  ProbeToDo* s = EnterAndFill();
  EXPECT_EQ(slidetest::Slides(), slidetest::SlidInto(s));
}

// The title is the band's amber on every drawing, also after a dialog over
// the screen left the band's ramp grey.
TEST_F(ToDoTest, TheTitleIsAmberOnEveryDrawing) {
  ProbeToDo* s = EnterAndFill();
  ASSERT_NE(s->TitleRegion(), s->GetMainRegion());
  OsdRegion* band = s->TitleRegion()->GetOsdRegion();
  const OsdColor amber(218, 149, 73, 255);
  const int32_t ink = OsdRegion::RampFirstEntry(0) + 3;  // a ramp's last entry: its foreground
  band->SetColorRamp(0, OsdColor(175, 175, 175, 255), OsdColor(80, 80, 80, 255));
  s->DisplayEverything(1, 0, 0);
  EXPECT_EQ(band->GetColor(ink), amber);
}

TEST_F(ToDoTest, WithNothingScheduledOnlyTheHistoryRowAndTheHelpText) {
  ProbeToDo* s = EnterAndFill();
  EXPECT_EQ(s->GetRowCount(), 1);
  EXPECT_EQ(Index(s), std::vector<DbObjId>{DbNullObjId});
  EXPECT_EQ(Cell(s, kWeekday, 0), Res(KelusToDoContext::kHistoryRowText));
  EXPECT_EQ(Cell(s, kTitle, 0), "");
  EXPECT_FALSE(s->FFilling());
  // Once the fill ends the help text is on screen (its area of the list's
  // region holds text); entering drew the screen while the query still owed.
  OsdRegion* list = s->GetMainRegion()->GetOsdRegion();
  int32_t inked = 0;
  for (int32_t y = 111; y < 111 + 222; y++)
    for (int32_t x = 130; x < 130 + 395; x++) inked += list->GetPixel(x, y) != list->GetPixel(0, 0);
  EXPECT_GT(inked, 1000);
  // SELECT on the history row opens the recording history.
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), KelusToDoContext::kHistoryContext);
}

// Running (3) before scheduled (6), after state 7's class; recorded and in
// progress (4, 5) and presentations 4 to 8 are left out; a pass with a
// listed recording has no row, the others follow with the pass texts.
TEST_F(ToDoTest, RowsComeByStateClassThenTimeAndPassesWithoutRecordingsFollow) {
  DbObjId listedPass = SeriesPass("Soap");
  DbObjId lonePass = SeriesPass("Quiz");
  DbObjId manual = ManualPass();
  DbObjId later = Recording(6, 20, 1, listedPass);
  DbObjId earlier = Recording(6, 9);
  DbObjId now = Recording(3, 22);
  DbObjId seven = Recording(7, 23);
  Recording(4, 1);
  Recording(5, 2);
  for (int32_t presentation : {4, 8}) Recording(6, 3 + presentation, presentation);
  DbObjId nine = Recording(6, 10, 9);

  ProbeToDo* s = EnterAndFill();
  EXPECT_EQ(Index(s), (std::vector<DbObjId>{DbNullObjId, seven, now, earlier, nine, later, lonePass, manual}));
  EXPECT_EQ(s->GetRecordingRowCount(), 6);
  EXPECT_EQ(s->GetRowCount(), 8);
  for (int32_t row = 6; row < 8; row++) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(s, kWeekday, row), Res(KelusToDoContext::kPassDateText));
    EXPECT_EQ(Cell(s, kDate, row), "");
    EXPECT_EQ(Cell(s, kTime, row), "");
    EXPECT_EQ(Cell(s, kCallSign, row), "KABC");
    auto* icon = static_cast<ImageListItem*>(s->GetColumn(kIcon)->GetItem(row).get());
    EXPECT_EQ(icon->GetResourceId(), KelusToDoContext::kPassIcon);
  }
  EXPECT_EQ(Cell(s, kTitle, 6), "Quiz");
  // The rows are built inside their own jobs, without a nested retry block.
  EXPECT_FALSE(FillLogged("Nested RETRY"));
  EXPECT_NE(Cell(s, kTitle, 7), "");
  EXPECT_EQ(Cell(s, kCallSign, 3), "KABC");
  EXPECT_NE(Cell(s, kTime, 3), "");
  EXPECT_NE(Cell(s, kWeekday, 3), Res(KelusToDoContext::kPassDateText));
  // The weekday column is 40 pixels wide: the short name, clear of the date.
  bool shortName = false;
  for (RmId day = 0x50011; day < 0x50018; day++) shortName |= Cell(s, kWeekday, 3) == Res(day);
  EXPECT_TRUE(shortName) << Cell(s, kWeekday, 3);
}

TEST_F(ToDoTest, ShowAllBehindTheMaintenanceSequenceListsFilteredRecordings) {
  DbObjId hidden = Recording(6, 5, 6);
  ProbeToDo* s = EnterAndFill();
  EXPECT_EQ(s->GetRowCount(), 1);
  // 0, 3, 2, ENTER: refused without maintenance mode.
  const int32_t keys[] = {kKeyNum0, kKeyNum0 + 3, kKeyNum0 + 2, kKeyEnter};
  for (int32_t key : keys) Press(s, key);
  EXPECT_EQ(s->bonks, 1);
  EXPECT_FALSE(s->FShowAll());
  s->backdoors = 1;
  int32_t before = s->CompletedFills();
  for (int32_t key : keys) Press(s, key);
  EXPECT_TRUE(s->FShowAll());
  ASSERT_TRUE(UntilFilled(s, before));
  EXPECT_EQ(Index(s), (std::vector<DbObjId>{DbNullObjId, hidden}));
  EXPECT_EQ(std::count(s->sounds.begin(), s->sounds.end(), 5), 3);
}

// Thirty recordings take four batches; the keys wait for the first.
TEST_F(ToDoTest, FillsInBatchesIgnoringKeysUntilTheFirstAndEnterRefillsOnlyAfterAChange) {
  std::vector<DbObjId> ids;
  for (int32_t i = 0; i < 30; i++) ids.push_back(Recording(6, 0) );
  ProbeToDo* s = Enter();
  EXPECT_TRUE(s->FFilling());
  Press(s, kKeyDown);
  Press(s, kKeySelect);
  Press(s, kKeyClear);
  EXPECT_EQ(s->GetSelection(), 0);
  EXPECT_EQ(contexts->GetCurrentContextId(), KelusToDoContext::kContextId);
  EXPECT_TRUE(s->cancelledRecordings.empty());
  ASSERT_TRUE(UntilFilled(s, 0));
  EXPECT_EQ(s->GetRowCount(), 31);
  EXPECT_EQ(s->GetLastToDoRefreshCount() >= 0, true);

  // Back from the program actions with nothing changed: the same rows.
  Press(s, kKeyDown);
  Press(s, kKeyDown);
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), KelusToDoContext::kProgramActionsContext);
  EXPECT_EQ(s->GetCurrentRecording(), ids[1]);
  Enter(0);
  EXPECT_EQ(s->CompletedFills(), 1);
  EXPECT_EQ(s->GetQuery(), nullptr);
  EXPECT_EQ(s->GetSelection(), 2);

  // A new recording moves the list's change count: the next entry refills.
  Recording(6, 23);
  contexts->GotoContext(2, 0, nullptr);
  EnterAndFill(0);
  EXPECT_EQ(s->CompletedFills(), 2);
  EXPECT_EQ(s->GetRowCount(), 32);
  EXPECT_EQ(s->GetCurrentRecording(), ids[1]);
  EXPECT_EQ(s->GetSelection(), 2);
}

// CLEAR on the highlighted recording cancels it ("Cancelled by user" is the
// program actions' own) and the refill highlights the next one in time.
TEST_F(ToDoTest, ClearCancelsAndTheRefillHighlightsTheNextRecordingInTime) {
  std::vector<DbObjId> ids;
  for (int32_t hour = 1; hour <= 20; hour++) ids.push_back(Recording(6, hour));
  ProbeToDo* s = EnterAndFill();
  s->cancel = [&](const DbObjId& id) { SetState(id, 4); };
  for (int32_t i = 0; i < 14; i++) Press(s, kKeyDown);
  ASSERT_EQ(s->GetSelection(), 14);
  ASSERT_EQ(s->GetCurrentRecording(), ids[13]);
  int32_t before = s->CompletedFills();
  Press(s, kKeyClear);
  ASSERT_EQ(s->cancelledRecordings, std::vector<DbObjId>{ids[13]});
  ASSERT_TRUE(UntilFilled(s, before));
  EXPECT_EQ(s->GetRowCount(), 20);
  EXPECT_EQ(s->GetSelection(), 14);
  EXPECT_EQ(s->GetCurrentRecording(), ids[14]);
  int32_t top = s->GetTopRow();
  EXPECT_LE(top, 14);
  EXPECT_GT(top + KelusToDoContext::kVisibleRows, 14);

  // CLEAR on the history row is refused; LEFT leaves, RIGHT and RECORD select.
  s->GetColumn(0)->SetSelection(0);
  Press(s, kKeyClear);
  EXPECT_EQ(s->bonks, 1);
  Press(s, kKeyLeft);
  EXPECT_EQ(s->backs, 1);
  Press(s, kKeyRight);
  EXPECT_EQ(contexts->GetCurrentContextId(), KelusToDoContext::kHistoryContext);
}

// With nothing later than the cancelled last recording the highlight goes
// to the new last row, never to the history row that a tenth row puts at
// the probe's place.
TEST_F(ToDoTest, CancellingTheLastOfTenKeepsTheHighlightOnTheList) {
  std::vector<DbObjId> ids;
  for (int32_t hour = 1; hour <= 10; hour++) ids.push_back(Recording(6, hour));
  ProbeToDo* s = EnterAndFill();
  s->cancel = [&](const DbObjId& id) { SetState(id, 4); };
  for (int32_t i = 0; i < 10; i++) Press(s, kKeyDown);
  ASSERT_EQ(s->GetCurrentRecording(), ids[9]);
  int32_t before = s->CompletedFills();
  Press(s, kKeyClear);
  ASSERT_TRUE(UntilFilled(s, before));
  EXPECT_EQ(s->GetRowCount(), 10);
  EXPECT_EQ(s->GetSelection(), 9);
  EXPECT_EQ(s->GetCurrentRecording(), ids[8]);
}

TEST_F(ToDoTest, APassHighlightReturnsToItsPositionAndNeighboursStopAtTheEnds) {
  Recording(6, 1);
  DbObjId first = SeriesPass("Soap");
  DbObjId second = SeriesPass("Quiz");
  ProbeToDo* s = EnterAndFill();
  ASSERT_EQ(Index(s), (std::vector<DbObjId>{DbNullObjId, Index(s)[1], first, second}));
  for (int32_t i = 0; i < 3; i++) Press(s, kKeyDown);
  EXPECT_EQ(s->GetCurrentSource(), second);
  EXPECT_FALSE(s->HasNeighbor(1));
  EXPECT_TRUE(s->HasNeighbor(0));
  EXPECT_EQ(s->MoveToNeighbor(1, nullptr), 0);
  ref<ZelCore> found;
  ASSERT_EQ(s->GetFindActionsInfo(&found), 0);
  auto* info = static_cast<FindActionsInfo*>(found.get());
  ASSERT_TRUE(info->pEpisodiaSourceM);
  EXPECT_EQ(info->pEpisodiaSourceM->GetId(), second);
  EXPECT_EQ(info->fNeighborUpM, 1);
  EXPECT_EQ(info->fNeighborDownM, 0);
  EXPECT_EQ(s->MoveToNeighbor(0, nullptr), 1);
  EXPECT_EQ(s->GetCurrentSource(), first);
  ASSERT_EQ(s->MoveToNeighbor(0, nullptr), 1);
  EXPECT_EQ(s->GetSelection(), 1);
  EXPECT_FALSE(s->HasNeighbor(0));
  ASSERT_EQ(s->GetFindActionsInfo(&found), 0);
  info = static_cast<FindActionsInfo*>(found.get());
  ASSERT_TRUE(info->pRecordingM);
  EXPECT_EQ(info->pRecordingM->GetObjectRef(), Index(s)[1]);
  EXPECT_EQ(info->fNeighborUpM, 0);
  EXPECT_EQ(info->fNeighborDownM, 1);

  // A pass row's CLEAR goes to the series-pass cancellation.
  Press(s, kKeyDown);
  Press(s, kKeyClear);
  EXPECT_EQ(s->cancelledPasses, std::vector<DbObjId>{first});
}

TEST_F(ToDoTest, ColumnListsTakeTheirRowStyleAndReplaceTheSlotsList) {
  ProbeToDo* s = EnterAndFill();
  struct Case {
    int32_t flag, height, gap;
  } cases[] = {{1, 18, 19}, {7, 18, 19}, {0, 22, 15}};
  ref<ListControl> slot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    ref<ListControl> old = slot;
    Rect rect(10, 20, 110, 320);
    KelusToDoContext::MakeColumnList(s, &slot, rect, c.flag);
    ASSERT_TRUE(slot);
    EXPECT_NE(slot.get(), old.get());
    EXPECT_EQ(slot->GetRowHeight(), c.height);
    EXPECT_EQ(slot->GetRowGap(), c.gap);
    EXPECT_EQ(slot->GetPitch(), KelusToDoContext::kRowPitch);
    EXPECT_EQ(slot->GetRect(), rect);
    // Only this test holds the replaced list now.
    if (old) {
      EXPECT_EQ(old->RefCount(), 1);
    }
  }
  // The screen's own columns line up at the icon column's pitch.
  for (int32_t i = 0; i < KelusToDoContext::kColumnCount; i++)
    EXPECT_EQ(s->GetColumn(i)->GetPitch(), KelusToDoContext::kRowPitch) << i;
  EXPECT_EQ(s->GetColumn(kWeekday)->GetRect(), Rect(131, 36, 418, 328));
}

TEST_F(ToDoTest, DumpNamesItsFields) {
  Recording(6, 1);
  ProbeToDo* s = EnterAndFill();
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  {
    ZelDumper dumper(file);
    s->DumpState(&dumper);
  }
  fclose(file);
  std::string dump(text, size);
  free(text);
  for (const char* name : {"idCurrentRecordingM", "vExplicitIndexM", "nLastToDoRefreshCountM",
                           "nLastEpisodiaListRefreshCountM", "pTextCtrlM", "pWeekdayListM", "pMonthDayListM",
                           "pTimeListM", "pChannelNumListM", "pCallSignListM", "pExplicitListM", "pProgramListM",
                           "pHelpTextCtrlM"})
    EXPECT_NE(dump.find(name), std::string::npos) << name;
}

}  // namespace
