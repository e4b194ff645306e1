// Option strings counted and read by bar, rows made on demand with their
// ids, FillOptions picking the current value, StepOption's answers and the
// value box following the row and its options.
#include "ui/recordings/optionlists.h"

#include <string>

#include "ui/framework/arrowcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/layout.h"
#include "ui/recordings/tests/optionsfixture.h"

namespace {

// Test double for the control: it opens the four arrow flags to the tests and counts refused steps
// where the control would play a sound. The flags are read after PlaceValueBox, which sets them
// for the row it is given.
class ProbeOptions : public OptionsControl {
 public:
  using OptionsControl::OptionsControl;
  int32_t bonks = 0;
  int32_t Up() const { return fUpM; }
  int32_t Down() const { return fDownM; }
  int32_t Left() const { return fLeftM; }
  int32_t Right() const { return fRightM; }

 protected:
  void PlayBonk() override { bonks++; }
};

class OptionListTest : public optionstest::OptionsVolume {
 protected:
  // Where S(...).get() is passed straight into a call, the temporary ref keeps the string until
  // the end of that statement; a string used again later is held in a named ref.
  ref<ZelString> S(const char* text) { return new (pool) ZelString(text); }
  ref<ProbeOptions> Make() {
    // Eight rows of 30 with a gap of 7 give a pitch of 37, so the list runs from 150 to 446. The
    // 230 passed below is the value column's offset from the left edge, which puts that column at
    // x 279.
    ListLayout layout{Rect(49, 150, 670, 150 + 8 * 37), 30, 8, 7};
    ref<ProbeOptions> c = new (pool) ProbeOptions(screen.get(), region.get(), layout, 230, 24, nullptr);
    c->SetKeySounds(0);
    return c;
  }
  std::string Label(OptionsControl* c, int32_t row) {
    OptionListItem* item = c->GetRowItem(row);
    return item && item->GetLabel() ? item->GetLabel()->Utf8() : "<none>";
  }
  std::string Choice(OptionsControl* c, int32_t row) {
    OptionListItem* item = c->GetRowItem(row);
    ref<ZelString> s = item ? item->GetCurrentChoice() : nullptr;
    return s ? s->Utf8() : "<none>";
  }
};

TEST_F(OptionListTest, OptionStringsCountByBarPairsAndReadLabelsAndValues) {
  // An option needs two closing bars, one after its label and one after its value, so the count is
  // the bars divided by two, rounded down: six bars make 3 options, one bar makes none.
  struct Case {
    const char* text;
    int32_t count;
  } cases[] = {
      {"Off|0|On|1|", 2},
      {"Off|0|On|1", 1},  // three bars: the unclosed last option is not one
      {"Only one|", 0},
      {"", 0},
      {"a|1|b|2|c|-3|", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(CountOptions(S(c.text).get()), c.count) << c.text;
  EXPECT_EQ(CountOptions(nullptr), 0);

  ref<ZelString> two = S("Off|0|On|1|");
  // 99 is neither a value nor an index in these strings, so an output that was left alone can be
  // told from one that was written.
  int32_t value = 99, index = 99;
  EXPECT_EQ(GetOptionValue(two.get(), 1, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(GetOptionText(pool, two.get(), 1)->Utf8(), std::string("On"));
  EXPECT_EQ(GetOptionText(pool, two.get(), 0)->Utf8(), std::string("Off"));
  EXPECT_EQ(FindOptionByValue(two.get(), 2, &index), 0);
  EXPECT_EQ(index, 99) << "nothing found leaves the index";
  EXPECT_EQ(GetOptionValue(two.get(), 2, &value), 0);
  // Index 2 equals the count and -1 lies before the first option; both ends of the range are
  // refused with 0.
  EXPECT_EQ(GetOptionValue(two.get(), -1, &value), 0);
  // Text out of range comes back as an empty string, not as null, so the result can be read
  // without a check.
  EXPECT_EQ(GetOptionText(pool, two.get(), 5)->Utf8(), std::string(""));

  // Values need not match positions: -1 is a real value here, found at index 2. That is why
  // success is told by the return value and not by a special index or value.
  ref<ZelString> days = S("Mon 12/28 8:00 pm|0|Tue 12/29 8:00 pm|1|Keep|-1|");
  EXPECT_EQ(FindOptionByValue(days.get(), -1, &index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(GetOptionText(pool, days.get(), 1)->Utf8(), std::string("Tue 12/29 8:00 pm"));
  ref<ZelString> unclosed = S("Off|0|On|1");
  EXPECT_EQ(GetOptionValue(unclosed.get(), 1, &value), 0) << "an option that does not count is not read";
}

TEST_F(OptionListTest, RowsAreMadeOnDemandAndKeepTheirIds) {
  ref<ProbeOptions> c = Make();
  EXPECT_EQ(c->GetRowCount(), 0);
  EXPECT_EQ(c->GetRowId(-1), -1);
  EXPECT_EQ(c->GetCurrentOption(-1), -1);
  // Ids start at 10 so that an id can't be mistaken for a row number.
  for (int32_t i = 0; i < 3; i++) c->SetRowLabel(i, S(("row " + std::to_string(i)).c_str()).get(), 10 + i);
  EXPECT_EQ(c->GetRowCount(), 3);
  EXPECT_EQ(c->GetItemCount(), 3);

  c->SetRowLabel(3, S("row 3").get(), 13);
  EXPECT_EQ(c->GetRowCount(), 4);
  EXPECT_EQ(c->GetItemCount(), 4);
  EXPECT_EQ(c->GetRowId(3), 13);

  c->SetRowLabel(1, S("again").get(), 21);
  EXPECT_EQ(c->GetRowCount(), 4) << "an existing row only changes";
  EXPECT_EQ(Label(c.get(), 1), "again");
  EXPECT_EQ(c->GetRowId(1), 21);

  // With four rows present, adding to row 5 also makes row 4, which brings the count to 6.
  c->AddOption(5, S("x").get());
  EXPECT_EQ(c->GetRowId(5), -1) << "a row whose id was never set";
  EXPECT_EQ(c->GetItemCount(), 6);
  EXPECT_EQ(c->GetRowId(-1), 10) << "-1 is the highlighted row";
  // Setting the choice never makes a row, unlike setting a label or adding an option, so the count
  // stays at 6.
  c->SetCurrentOption(9, 0);  // no such row: ignored
  EXPECT_EQ(c->GetRowCount(), 6);
}

TEST_F(OptionListTest, FillOptionsSelectsTheCurrentValueOrKeepsTheFirst) {
  ref<ProbeOptions> c = Make();
  ref<ZelString> keep = S("1 day|1|2 days|2|Until I delete|-1|");
  c->FillOptions(0, keep.get(), -1);
  // The options are still filled in when the value 7 matches none of them; only the choice stays
  // where a new row starts, at 0.
  c->FillOptions(1, keep.get(), 7);
  EXPECT_EQ(c->GetCurrentOption(0), 2);
  EXPECT_EQ(Choice(c.get(), 0), "Until I delete");
  EXPECT_EQ(c->GetCurrentOption(1), 0) << "no such value: unchanged";
  EXPECT_EQ(c->GetRowItem(1)->GetOptionCount(), 3);
}

TEST_F(OptionListTest, StepOptionAnswersAndWrapping) {
  ref<ProbeOptions> c = Make();
  EXPECT_EQ(c->StepOption(1), OptionsControl::kStepNoRow);
  // No row exists yet, so -1 stands in for the row number; the row that FillOptions makes next
  // stops at its ends.
  c->SetWrap(0, -1);
  ref<ZelString> three = S("a|0|b|1|c|2|");
  c->FillOptions(0, three.get(), 2);
  EXPECT_EQ(c->StepOption(1), OptionsControl::kStepAtLast);
  EXPECT_EQ(c->bonks, 1);
  EXPECT_EQ(c->GetCurrentOption(0), 2) << "a refused step does not move";
  // An argument of 0 steps back and 1 steps forward. From index 2 two steps back reach 0, and the
  // third is refused with a second bonk.
  EXPECT_EQ(c->StepOption(0), OptionsControl::kStepMoved);
  EXPECT_EQ(c->StepOption(0), OptionsControl::kStepMoved);
  EXPECT_EQ(c->StepOption(0), OptionsControl::kStepAtFirst);
  EXPECT_EQ(c->bonks, 2);

  // Turning wrap on again keeps the row's label, options, choice and id.
  c->SetRowLabel(0, S("Keep").get(), 4);
  c->SetCurrentOption(0, 1);
  c->SetWrap(1, 0);
  EXPECT_EQ(Label(c.get(), 0), "Keep");
  EXPECT_EQ(c->GetRowId(0), 4);
  EXPECT_EQ(Choice(c.get(), 0), "b");
  // From "b" at index 1 the two forward steps go to 2 and then round to 0.
  EXPECT_EQ(c->StepOption(1), OptionsControl::kStepMoved);
  EXPECT_EQ(c->StepOption(1), OptionsControl::kStepMoved);
  EXPECT_EQ(c->GetCurrentOption(0), 0) << "a wrapping row cycles";
  c->SetColumnMode(0);
  EXPECT_EQ(c->StepOption(0), OptionsControl::kStepMoved) << "column mode keeps the wrap";
  EXPECT_EQ(c->GetCurrentOption(0), 2);
}

TEST_F(OptionListTest, TheValueBoxFollowsTheRowAndItsOptions) {
  ref<ProbeOptions> c = Make();
  c->PlaceValueBox(nullptr, -1);
  // The flags count as 0 or 1, so a sum of 3 asks for all three at once.
  EXPECT_EQ(c->Up() + c->Down() + c->Left(), 3);
  EXPECT_EQ(c->Right(), 0) << "no row at all";

  c->SetWrap(0, -1);
  c->SetRowLabel(0, S("Record").get(), 7);
  c->FillOptions(1, S("a|0|b|1|c|2|").get(), 0);
  c->PlaceValueBox(nullptr, 0);
  EXPECT_EQ(c->Left() + c->Right(), 2) << "a row without options";
  EXPECT_EQ(c->GetValueBox()->GetRect().left, 49);

  c->PlaceValueBox(nullptr, 1);
  EXPECT_EQ(c->Left(), 0) << "at the first option";
  EXPECT_EQ(c->Right(), 1);
  // The cap's width is measured from the loaded picture, so the expected position follows the
  // artwork. A width of zero stops the test, as the sum below would then prove little.
  int32_t cap = UiDrawResourceImage(region.get(), MenuSelectorImages.leftSelected, 0, 0, 1, 1).Width();
  ASSERT_GT(cap, 0);
  int32_t left = c->GetValueBox()->GetRect().left;
  // The value column starts at 279; a cap 10 wide, for example, would put the box at 279 - 10 - 22
  // = 247.
  EXPECT_EQ(left, 49 + 230 - cap - 22) << "left of the value column by the cap and the gap";
  // The box keeps the list's full width of 621 although its left edge has moved in.
  EXPECT_EQ(c->GetValueBox()->GetRect().Width(), 670 - 49);
  c->SetCurrentOption(1, 2);
  c->PlaceValueBox(nullptr, 1);
  EXPECT_EQ(c->Left(), 1);
  EXPECT_EQ(c->Right(), 0) << "at the last option";
  c->SetWrap(1, 1);
  c->PlaceValueBox(nullptr, 1);
  EXPECT_EQ(c->Left() + c->Right(), 2) << "a wrapping row can always move";

  // DOWN moves the highlight and the box with it; drawing every row too.
  c->MoveLine(1);
  EXPECT_EQ(c->GetSelection(), 1);
  EXPECT_EQ(c->GetValueBox()->GetRect().left, left);
  // Row 1 has options and row 0 has none, so their boxes start at different places; a box left
  // behind by another row's drawing would show in the left edge.
  c->SetRedrawAllRows(1);
  c->MoveLine(0);
  EXPECT_EQ(c->GetSelection(), 0);
  EXPECT_EQ(c->GetValueBox()->GetRect().left, 49) << "back on the current row after the others";
}

// The box draws the menus' pictures, whose shapes sit low in them: each
// goes where a menu puts it for a row whose text stands 31 below the menu
// row's start (bar +3, side arrows +5, up arrow -28, down arrow +38), so the
// bar's band lies on the row's text and the arrows around it, whatever the
// list's row height; a row without options places its box the same way.
TEST_F(OptionListTest, TheValueBoxStandsOnItsRowsTextAsAMenusBarDoes) {
  for (int32_t rowHeight : {24, 30}) {
    // The gap makes up for the height, 13 for 24 and 7 for 30, so the pitch stays 37 and the same
    // positions are expected for both heights.
    ListLayout layout{Rect(49, 150, 670, 150 + 3 * 37), rowHeight, 3, 37 - rowHeight};
    ref<ProbeOptions> c = new (pool) ProbeOptions(screen.get(), region.get(), layout, 230, 24, nullptr);
    c->SetKeySounds(0);
    c->SetWrap(0, -1);
    c->SetRowLabel(0, S("Done").get(), 0);
    // The middle option is chosen, so this row can step both ways without wrapping.
    c->FillOptions(1, S("a|0|b|1|c|2|").get(), 1);
    c->SetRowLabel(2, S("Done").get(), 2);
    for (int32_t row : {0, 1}) {
      c->SetSelection(row);
      c->RedrawAll();
      ArrowControl* box = c->GetValueBox();
      // Row 0 gives 119, so its bar is expected at 122 and its down arrow at 157; row 1 gives 156,
      // with the bar at 159 and the up arrow at 128.
      const int32_t menuRow = 150 + 37 * row - 31;
      const std::string at = "row height " + std::to_string(rowHeight) + ", row " + std::to_string(row);
      EXPECT_EQ(box->GetArrowRect(4).top, menuRow + 3) << at << ": the bar";
      // The first row has nothing above it, so the up arrow's place is checked from row 1 on.
      if (row > 0) {
        EXPECT_EQ(box->GetArrowRect(0).top, menuRow - 28) << at << ": up";
      }
      EXPECT_EQ(box->GetArrowRect(1).top, menuRow + 38) << at << ": down";
      // One pixel lower than a menu's: the box's side arrows stand halfway
      // down its value.
      EXPECT_EQ(box->GetArrowRect(3).top, menuRow + 6) << at << ": right";
    }
  }
}

}  // namespace
