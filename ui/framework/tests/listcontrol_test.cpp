// Lists: refused setters and the shrink rule, line and page moves with and
// without a page callback, the scroll test, rows, items with gaps,
// separators, option cycling, dumps and drawing.
#include "ui/framework/listcontrol.h"

#include <cstdio>
#include <string>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbchannellist.h"
#include "input/usersource.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// Offers two levels to test: a bare behaviour, which holds only counts, top index and selection,
// and a full list control in the fixture's region, whose items, dump and pixels can be examined.
class ListTest : public UiScreenFixture {
 protected:
  // A negative top or current leaves that value as constructed, which the empty lists use. The
  // other values must be accepted by the setters, otherwise the test would start from a state it
  // did not ask for.
  ref<ScrollListBehavior> Behavior(int32_t count, int32_t visible, int32_t top, int32_t current) {
    ref<ScrollListBehavior> b = new (pool) ScrollListBehavior(count, visible, 0);
    b->SetKeySounds(0);
    if (top >= 0) {
      EXPECT_EQ(b->SetTopIndex(top), top);
    }
    if (current >= 0) {
      EXPECT_EQ(b->SetSelection(current), current);
    }
    return b;
  }
  ref<ListControl> List(int32_t visible = 4) {
    // Each visible row takes 30 pixels from y = 100, so row 1 begins at 130; the drawing test
    // samples its pixels by this.
    ListLayout layout{Rect(100, 100, 500, 100 + visible * 30), 25, visible, 5};
    return new (pool) ListControl(region.get(), layout);
  }
  std::string Dump(ScrollListControl* list) {
    std::string path = kelutest::Root() + "/dump.txt";
    {
      // The inner scope destroys the dumper before the file is read back, so the text is not read
      // while the dumper still has the file in use.
      ZelDumper d(path.c_str());
      list->DumpState(&d);
    }
    return kelutest::ReadFile(path);
  }
};

TEST_F(ListTest, SettersRefuseOutOfRangeAndShrinkingMovesTopAndSelectionUp) {
  ref<ListBehavior> b = new (pool) ListBehavior(10, 4);
  struct {
    // With ten items the valid indexes are 0 to 9. A setter returns the value it took, or -1 when
    // it refuses.
    int32_t value, top, selection;
  } cases[] = {{-1, -1, -1}, {0, 0, 0}, {9, 9, 9}, {10, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(b->SetTopIndex(c.value), c.top) << c.value;
    EXPECT_EQ(b->SetSelection(c.value), c.selection) << c.value;
  }
  EXPECT_EQ(b->GetTopIndex(), 9) << "a refused setter changes nothing";
  EXPECT_EQ(b->SetVisibleRows(-1), -1);
  EXPECT_EQ(b->SetItemCount(-1), -1);

  b->SetTopIndex(5);
  b->SetSelection(7);
  // Shrinking moves both values up by the number of items lost: from 10 to 7 is three, so top 5
  // becomes 2 and selection 7 becomes 4. The next shrink, from 7 to 4, would take both from 2 to
  // -1 and stops at 0.
  EXPECT_EQ(b->SetItemCount(7), 7);
  EXPECT_EQ(b->GetTopIndex(), 2);
  EXPECT_EQ(b->GetSelection(), 4);
  b->SetSelection(2);
  b->SetItemCount(4);
  EXPECT_EQ(b->GetTopIndex(), 0) << "not below 0";
  EXPECT_EQ(b->GetSelection(), 0);
  b->SetItemCount(20);
  EXPECT_EQ(b->GetTopIndex(), 0) << "growing changes nothing else";

  ref<ListBehavior> empty = new (pool) ListBehavior(0, 4);
  // Index 0 is accepted even without items, so a fresh list can be reset without a special case;
  // index 1 is refused.
  EXPECT_EQ(empty->SetTopIndex(0), 0);
  EXPECT_EQ(empty->SetSelection(0), 0);
  EXPECT_EQ(empty->SetSelection(1), -1);
}

TEST_F(ListTest, LinesMoveWithinTheListAndPageByVisibleMinusOne) {
  // Ten items, five rows, paging: DOWN off the bottom row scrolls four.
  ref<ScrollListBehavior> b = Behavior(10, 5, 0, 4);
  // StepLine takes 1 for down and 0 for up. It returns 1 when the page turned, 0 when only the
  // selection moved and -1 when the move was refused. Here the selection goes from 4 to 5 and the
  // top from 0 to 4, so the old bottom row is now the top one.
  EXPECT_EQ(b->StepLine(1), 1);
  EXPECT_EQ(b->GetSelection(), 5);
  EXPECT_EQ(b->GetTopIndex(), 4);
  // UP on the top row leaves the old top row visible at the bottom.
  EXPECT_EQ(b->SetSelection(4), 4);
  EXPECT_EQ(b->StepLine(0), 1);
  EXPECT_EQ(b->GetSelection(), 3);
  EXPECT_EQ(b->GetTopIndex(), 0);
  EXPECT_EQ(b->GetTopIndex() + b->GetVisibleRows() - 1, 4);
  // Never past nItemMax - nVisible; at either end the key is refused.
  b->SetTopIndex(5);
  // Top 5 is the last page of ten items with five rows, and item 9 is its bottom row, so there is
  // nowhere left to go.
  b->SetSelection(9);
  EXPECT_EQ(b->StepLine(1), -1);
  EXPECT_EQ(b->GetTopIndex(), 5);
  b->SetTopIndex(0);
  b->SetSelection(0);
  EXPECT_EQ(b->StepLine(0), -1);
  EXPECT_EQ(b->StepLine(1), 0) << "a move inside the page";

  // Without paging the list follows one row at a time.
  ref<ListBehavior> plain = new (pool) ListBehavior(10, 5);
  plain->SetSelection(4);
  plain->SelectNext();
  // The selection is now 5, and a top of 1 is the smallest scroll that shows it: rows 1 to 5.
  EXPECT_EQ(plain->GetTopIndex(), 1);

  // An empty list refuses every move.
  ref<ScrollListBehavior> empty = Behavior(0, 5, -1, -1);
  for (int32_t down : {0, 1}) {
    EXPECT_EQ(empty->StepLine(down), -1);
    EXPECT_EQ(empty->StepPage(down), -1);
  }
  int32_t up, down, left, right;
  empty->GetArrowState(0, 0, &up, &down, &left, &right);
  EXPECT_EQ(up + down + right, 0);
  // The left flag is set even though the list has no items; the other three are not.
  EXPECT_EQ(left, 1);
}

// Only a list with the wrap option goes round its ends; a list of one item
// and an empty one have nowhere to go.
TEST_F(ListTest, OnlyAWrappingListGoesRoundItsEnds) {
  // The step column is StepLine's answer. Ten items wrap with 1 because the page changes: from 9
  // to item 0 at top 0, or from 0 to item 9 at top 5. Three items fit in the five rows, so the
  // wrap moves only the selection and answers 0. A single item is refused even with wrap on.
  struct Case {
    int32_t count, wrap, from, down;
    int32_t step, selection, top;
  } cases[] = {
      {10, 1, 9, 1, 1, 0, 0},  {10, 1, 0, 0, 1, 9, 5}, {3, 1, 2, 1, 0, 0, 0},
      {3, 1, 0, 0, 0, 2, 0},   {10, 0, 9, 1, -1, 9, 5}, {10, 0, 0, 0, -1, 0, 0},
      {1, 1, 0, 1, -1, 0, 0},  {1, 1, 0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Picks a top row that shows the start item: from 9 of ten items gives min(9, 5) = 5. For
    // three items the minimum is -2, and without the lower bound of 0 the helper would take it as
    // a request to leave the top unset.
    ref<ScrollListBehavior> b = Behavior(c.count, 5, std::max(0, std::min(c.from, c.count - 5)), c.from);
    b->SetWrap(c.wrap);
    EXPECT_EQ(b->StepLine(c.down), c.step) << c.count << " " << c.wrap << " " << c.from;
    EXPECT_EQ(b->GetSelection(), c.selection) << c.count << " " << c.wrap << " " << c.from;
    EXPECT_EQ(b->GetTopIndex(), c.top) << c.count << " " << c.wrap << " " << c.from;
  }
  ref<ScrollListBehavior> empty = Behavior(0, 5, -1, -1);
  empty->SetWrap(1);
  EXPECT_EQ(empty->StepLine(1), -1);
  EXPECT_EQ(empty->StepLine(0), -1);
}

TEST_F(ListTest, ChannelKeysPageWithoutACallback) {
  // The direction runs opposite to StepLine: here 0 pages down and 1 pages up. A page turns by the
  // visible rows less one, four here, and the selection keeps its place at the edge: top 0 with
  // item 4 becomes top 4 with item 8. The answer is 1 for a turned page, 0 when only the selection
  // moved and -1 for a refusal.
  struct Case {
    const char* name;
    int32_t count, visible, top, current, up;
    int32_t answer, newTop, newCurrent;
  } cases[] = {
      {"down from the top row selects the new top row", 20, 5, 0, 0, 0, 1, 4, 4},
      {"down from the bottom row lands on the next bottom row", 20, 5, 0, 4, 0, 1, 4, 8},
      {"down at the end selects the last row", 20, 5, 15, 15, 0, 0, 15, 19},
      {"down on the last item is refused", 20, 5, 15, 19, 0, -1, 15, 19},
      {"up from the top row lands on the previous top row", 20, 5, 8, 8, 1, 1, 4, 4},
      {"up from the bottom row selects the new bottom row", 20, 5, 8, 12, 1, 1, 4, 8},
      {"up at the top selects the first item", 20, 5, 0, 3, 1, 0, 0, 0},
      {"up on the first item is refused", 20, 5, 0, 0, 1, -1, 0, 0},
      {"a list that fits: down selects the last row", 3, 5, 0, 0, 0, 0, 0, 2},
      {"a list that fits: up selects the first row", 3, 5, 0, 2, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref<ScrollListBehavior> b = Behavior(c.count, c.visible, c.top, c.current);
    EXPECT_EQ(b->StepPage(c.up), c.answer);
    EXPECT_EQ(b->GetTopIndex(), c.newTop);
    EXPECT_EQ(b->GetSelection(), c.newCurrent);
  }
}

// Stands in for a list's owner: it records each direction it is asked for and returns a preset
// answer. The default of -1 means that it has no selection to offer.
struct Pager {
  std::vector<int32_t> directions;
  int32_t answer = -1;
  static int32_t Page(void* owner, int32_t direction) {
    // The behaviour passes back the plain pointer given to SetOwner, so that pointer must be a
    // Pager whenever this callback is set.
    auto* p = static_cast<Pager*>(owner);
    p->directions.push_back(direction);
    return p->answer;
  }
};

TEST_F(ListTest, APageCallbackChoosesTheNewSelection) {
  Pager pager;
  ref<ScrollListBehavior> b = Behavior(30, 5, 0, 2);
  b->SetOwner(&pager);
  b->SetPageCallback(&Pager::Page);
  // Showing item 12 in five rows needs a top of 12 - 4 = 8. The page then selects its top row, so
  // the selection ends at 8 and not at the answered 12.
  pager.answer = 12;
  EXPECT_EQ(b->StepPage(0), 1);
  EXPECT_EQ(pager.directions, (std::vector<int32_t>{0}));
  // The answer is made visible, then the page's own rule picks its top row.
  EXPECT_EQ(b->GetTopIndex(), 8);
  EXPECT_EQ(b->GetSelection(), 8);
  pager.answer = 3;
  EXPECT_EQ(b->StepPage(1), 1);
  EXPECT_EQ(pager.directions.back(), 1);
  EXPECT_EQ(b->GetSelection(), 3);
  EXPECT_EQ(b->GetTopIndex(), 3);
  // Without an answer, the page down selects the new top (enough rows left).
  pager.answer = -1;
  EXPECT_EQ(b->StepPage(0), 1);
  // Item 3 was already the top row, so the selection stays the same although the call reports a
  // turned page.
  EXPECT_EQ(b->GetSelection(), 3);
}

TEST_F(ListTest, KeysQueuedWhileAPageCallbackRanAreDropped) {
  ref<ContextManager> contexts = new (pool) ContextManager(nullptr);
  // The behaviour is never handed a context manager, so the one whose queue it empties has to be
  // installed in the globals.
  GetUiLibGlobals()->SetContextManager(contexts.get());
  contexts->SetPolicy(nullptr);
  ZelTime now;
  now.SetNow();
  const EvtEvent key = MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(kKeyDown), 0, kKeySourceRemote, now);
  Pager pager;
  // A key is dropped only when the owner's callback ran. Its answer is still -1 here, so dropping
  // does not depend on the owner choosing an item. With 30 items and five rows the last page
  // starts at 25.
  struct Case {
    bool callback;
    int32_t top;
    int32_t direction;
    bool dropped;
  } cases[] = {
      {true, 0, 0, true},    // page forward through the owner
      {true, 10, 1, true},   // and back
      {false, 0, 0, false},  // the list pages itself: nothing waited
      {true, 25, 0, false},  // already on the last page: no callback
      {true, 0, 1, false},   // already on the first page
  };
  for (const Case& c : cases) {
    ref<ScrollListBehavior> b = Behavior(30, 5, c.top, c.top);
    b->SetOwner(&pager);
    if (c.callback) b->SetPageCallback(&Pager::Page);
    // Queued before the call, this key plays the part of one pressed while the callback was busy.
    contexts->Enqueue(key);
    b->StepPage(c.direction);
    EXPECT_EQ(contexts->HasQueued(key.Word(0)) == 0, c.dropped) << c.top << "/" << c.direction;
    // Removes a key that survived, which would otherwise still be queued in the next case.
    contexts->FlushInputEvents();
  }
  // The globals outlive this test, so later tests must not find its manager there.
  GetUiLibGlobals()->SetContextManager(nullptr);
}

TEST_F(ListTest, CanScrollOnlyWhenAnItemLiesBeyondTheEdgeRow) {
  // Both conditions must hold: the selection is on the edge row and an item lies beyond it. Top 0
  // with item 4 can scroll down, since items 5 to 9 follow. Top 2 with item 3 has items beyond
  // both edges but sits in the middle, so neither direction counts.
  struct {
    int32_t count, visible, top, current, down, up;
  } cases[] = {
      {1, 5, 0, 0, 0, 0},
      {10, 5, 0, 4, 1, 0},
      {10, 5, 5, 5, 0, 1},
      {10, 5, 5, 9, 0, 0},  // on the last item: nothing below to scroll to
      {5, 5, 0, 4, 0, 0},
      {10, 5, 2, 3, 0, 0},
  };
  for (const auto& c : cases) {
    ref<ListBehavior> b = new (pool) ListBehavior(c.count, c.visible);
    b->SetTopIndex(c.top);
    b->SetSelection(c.current);
    EXPECT_EQ(b->CanScroll(1), c.down) << c.count << " " << c.top << " " << c.current;
    EXPECT_EQ(b->CanScroll(0), c.up) << c.count << " " << c.top << " " << c.current;
  }
}

TEST_F(ListTest, RowsShareOneBehaviourUpToEight) {
  ref<ListBehavior> b = new (pool) ListBehavior(3, 4);
  std::vector<ref<ListControl>> rows;
  for (int32_t i = 0; i < 9; i++) rows.push_back(List());
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(b->AddRow(rows[i].get()), i);
  // The ninth row is refused and keeps a behaviour of its own, while the accepted rows now share
  // b.
  EXPECT_EQ(b->AddRow(rows[8].get()), -1);
  EXPECT_EQ(rows[8]->GetBehavior() == b.get(), false);
  EXPECT_EQ(rows[3]->GetBehavior(), b.get());
  EXPECT_EQ(b->RemoveRow(rows[8].get()), -1);
  EXPECT_EQ(b->GetRowCount(), 8);
  // Returns the index the row had. The rows after it move down by one, so slot 2 now holds rows[3]
  // and slot 7 is empty.
  EXPECT_EQ(b->RemoveRow(rows[2].get()), 2);
  EXPECT_EQ(b->GetRow(2), rows[3].get());
  EXPECT_EQ(b->GetRow(7), nullptr);

  rows[0]->AddTextItemCStr("one", nullptr, -1, 20);
  rows[0]->AddTextItemCStr("two", nullptr, -1, 20);
  b->SetItemCount(2);
  b->SetSelection(1);
  // Either argument empties the rows; 1 keeps the selection and 0 puts it back to the first item.
  b->ClearRows(1);
  EXPECT_EQ(rows[0]->GetItemCount(), 0);
  EXPECT_EQ(b->GetSelection(), 1) << "kept";
  b->ClearRows(0);
  EXPECT_EQ(b->GetSelection(), 0);
}

TEST_F(ListTest, ItemsWithGapsSeparatorsAndRemovals) {
  ref<ListControl> list = List();
  list->AddTextItemCStr("a", nullptr, -1, 20);
  list->AddTextItemCStr("b", nullptr, -1, 20);
  ref<ZelString> c = new (pool) ZelString("c");
  list->InsertTextItem(1, c.get(), -1);
  EXPECT_EQ(list->GetItemCount(), 2) << "inserting inside replaces";
  EXPECT_STREQ(list->GetString(1)->Utf8(), "c");
  // Index 5 lies beyond the two items, so the list grows to six and slots 2 to 4 are left empty.
  // Code that walks the items must expect null there.
  list->InsertTextItem(5, c.get(), -1);
  EXPECT_EQ(list->GetItemCount(), 6);
  EXPECT_FALSE(list->GetItem(3)) << "the slots between stay empty";
  EXPECT_EQ(list->GetString(3), nullptr);
  EXPECT_FALSE(list->GetItemData(4));

  // Data objects are kept beside the items; removing the last without data.
  ref<ListControl> bare = List();
  bare->AddImageItem(0xc0017);
  // An index of -1 means the last item, which is item 0 here. The call returns 1 when it marked an
  // item and 0 when there was none.
  EXPECT_EQ(bare->AddSeparator(-1), 1);
  EXPECT_TRUE(bare->HasSeparator(0));
  bare->RemoveLast();
  EXPECT_EQ(bare->GetItemCount(), 0);
  EXPECT_EQ(bare->AddSeparator(-1), 0) << "nothing to mark on an empty list";
  EXPECT_FALSE(bare->HasSeparator(-1));

  // The range runs past the six items and is cut at the end, so only item 0 remains.
  list->RemoveRange(1, 10);
  EXPECT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(list->GetItemData(0).get(), nullptr);
  list->RemoveAll();
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(ListTest, OptionsCycleOnlyWithWrap) {
  // The wrap value doubles as the expected result: 1 means the option moved, 0 means it stayed.
  // Without wrap, the third option is the last and a further step is refused; with wrap there is
  // no first or last, and the steps go from 2 to 0 and from 0 back to 2.
  for (int32_t wrap : {0, 1}) {
    ref<OptionListItem> o = new (pool) OptionListItem(200, 20, nullptr, wrap, 0);
    EXPECT_EQ(o->NextOption(), 0) << "no options";
    EXPECT_FALSE(o->GetCurrentChoice());
    for (const char* s : {"off", "low", "high"}) o->AddOptionCStr(s);
    o->SetCurrentOption(2);
    o->SetCurrentOption(3);
    EXPECT_EQ(o->GetCurrentOption(), 2) << "ignored outside the options";
    EXPECT_EQ(o->AtLastOption(), !wrap);
    EXPECT_EQ(o->NextOption(), wrap);
    EXPECT_EQ(o->GetCurrentOption(), wrap ? 0 : 2);
    o->SetCurrentOption(0);
    EXPECT_EQ(o->AtFirstOption(), !wrap);
    EXPECT_EQ(o->PreviousOption(), wrap);
    EXPECT_STREQ(o->GetCurrentChoice()->Utf8(), wrap ? "high" : "off");
  }
  ref<OptionListItem> single = new (pool) OptionListItem(200, 20, nullptr, 1, 0);
  single->AddOptionCStr("only");
  // With one option there is nowhere to step to, so it counts as both first and last even though
  // wrap is on.
  EXPECT_TRUE(single->AtLastOption() && single->AtFirstOption());
}

TEST_F(ListTest, DumpsTheBehaviourAndEveryItem) {
  ref<ListControl> list = List();
  list->AddTextItemCStr("News", nullptr, -1, 20);
  // Inserting at 2 after a single item leaves slot 1 empty, which gives three items. The
  // behaviour's nItemMax still reads 4, because it is kept apart from the number of items in the
  // control.
  list->InsertImageItem(2, 0xc0018);
  std::string dump = Dump(list.get());
  for (const char* line : {"iTop {0}", "iCurrent {0}", "nVisible {4}", "nItemMax {4}", "fPage {false}",
                           "fMoreIconM {false}", "nItem {3}", "string {News}", "type {2}", "idResource {0xc0018}",
                           "idFile {0}"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  EXPECT_NE(dump.find("1 {"), std::string::npos) << "an empty slot has its section";
}

TEST_F(ListTest, TheFrameMarksTheSelectedRowAndSeparatorsStopAtTheMiddle) {
  ref<ListControl> list = List(4);
  list->SetHighlight(1, 9);
  list->Draw();
  // Selection 0 of an empty list still counts as visible.
  EXPECT_EQ(Pixel(101, 101), 9u);
  // One row further down is still background, so the frame seen above belongs to row 0 alone.
  EXPECT_EQ(Pixel(101, 130), 0u);

  for (const char* s : {"a", "b", "c", "d", "e"}) list->AddTextItemCStr(s, nullptr, -1, 20);
  // Five items are now in the control, and the behaviour has to be told the new count.
  list->GetBehavior()->SetItemCount(5);
  list->SetSelection(1);
  list->AddSeparator(0);
  list->SetSeparatorShifts(2, 3);
  // Wipes the first drawing, so that the old frame round row 0 cannot be mistaken for part of the
  // second one.
  region->GetOsdRegion()->FillRect(Rect(0, 0, 720, 480), 0);
  list->Draw();
  EXPECT_EQ(Pixel(101, 131), 9u) << "row 1 framed";
  // Below row 0 at y = 100 + 30, moved up 3 since the next item is selected.
  EXPECT_EQ(Pixel(200, 127), 3u);
  EXPECT_EQ(Pixel(200, 128), 3u);
  // The list runs from x = 100 to 500, so its middle is 300: x = 200 lies on the line and 320
  // beyond its end.
  EXPECT_EQ(Pixel(320, 127), 0u) << "the line stops at the middle";
}

TEST_F(ListTest, ChannelRowsSplitTwoPartNumbersAndShrinkLongCallSigns) {
  // Builds a channel item without a database: word 1 of the entry carries the number, and the call
  // sign comes from the cached data beside it.
  auto channel = [&](uint32_t number, const char* callSign) {
    uint32_t entry[kDbEntryWords] = {0, number, 0, 0, 0, 0};
    ref<ChannelListItemCachedData> data = new (pool) ChannelListItemCachedData();
    data->SetCallsign(callSign);
    return ref<DbChannelListItem>(new (pool) DbChannelListItem(0, 0, entry, data.get()));
  };
  // In the first number the top bit marks two parts: 12 in the low bits and 1 from bit 16 up,
  // shown as 12- over 1. From the requested size of 18, such a number shrinks to 11 and a call
  // sign of five letters to 12; a plain number and four letters keep 18.
  struct {
    uint32_t number;
    const char* callSign;
    const char* text;
    int32_t numberSize, callSignSize;
    const char* dump;
  } cases[] = {
      {0x80000000u | 1u << 16 | 12u, "KQEDX", "12-\n1", 11, 12, "Channel 12-1 (KQEDX)"},
      {7, "KTVU", "7", 18, 18, "Channel 7 (KTVU)"},
  };
  for (const auto& c : cases) {
    ref<DbChannelListItem> ch = channel(c.number, c.callSign);
    ref<NumCallSignListItem> item = new (pool) NumCallSignListItem(ch.get(), 18, nullptr, 10, 0, 0);
    EXPECT_STREQ(item->GetNumberText()->Utf8(), c.text);
    EXPECT_EQ(item->GetNumberSize(), c.numberSize);
    EXPECT_EQ(item->GetCallSignSize(), c.callSignSize);
    ListLayout layout{Rect(0, 0, 300, 120), 30, 4, 0};
    ref<ScrollListControl> list = new (pool) ListControl(region.get(), layout);
    list->AddItem(item.get());
    EXPECT_NE(Dump(list.get()).find(std::string("string {") + c.dump + "}"), std::string::npos) << Dump(list.get());
  }
  // Columns: 40 % and 60 % of the width less the gap.
  ref<NumCallSignListItem> empty = new (pool) NumCallSignListItem(nullptr, 18, nullptr, 10, 0, 0);
  Rect number, callSign;
  // The width is 310 - 100 = 210, less the gap of 10 leaves 200. The number gets 80 and ends at
  // 180; the call sign starts after the gap at 190 and gets 120.
  empty->Columns(Rect(100, 0, 310, 30), &number, &callSign);
  EXPECT_EQ(number, Rect(100, 0, 180, 30));
  EXPECT_EQ(callSign, Rect(190, 0, 310, 30));
  ListLayout layout{Rect(0, 0, 300, 120), 30, 4, 0};
  ref<ScrollListControl> list = new (pool) ListControl(region.get(), layout);
  list->AddItem(empty.get());
  // An item without a channel must still draw, and it names itself EMPTY in the dump.
  list->Draw();
  EXPECT_NE(Dump(list.get()).find("string {Channel EMPTY}"), std::string::npos);
}

}  // namespace
