/*
 * Checks how an image grid, a letter grid and a message box respond to selection, scrolling and
 * drawing calls. A factory in the fixture builds image grids of a chosen shape; the tests then set
 * a top row and a selection, make a move and read back the selection, the top row or drawn pixels.
 * Both grids number their cells row by row, so a step of one row changes the index by the column
 * count. In both, -1 means that nothing is selected, and the message box uses -1 for a countdown
 * that is not running.
 */
#include "ui/framework/gridcontrol.h"

#include <gtest/gtest.h>

#include "ui/framework/messagecontrol.h"
#include "ui/framework/tests/uifixture.h"

namespace {

struct Grids : uitest::UiDrawVolume {
  // n image items in a grid of columns x visible rows, 40 x 30 cells.
  ref<GridListControl> Grid(int32_t n, int32_t columns, int32_t visible) {
    GridLayout layout{Rect(100, 100, 100 + 40 * columns, 100 + 30 * visible), columns, visible, 2};
    ref<GridListControl> g = new (pool) GridListControl(region.get(), layout);
    // The image ids repeat after six items but differ between neighbours, which lets the drawing
    // test tell item 0 from item 1 by a pixel.
    for (int32_t i = 0; i < n; i++) g->AddImageItem(0x1D0011 + static_cast<uint32_t>(i % 6), 0, 0);
    return g;
  }
  static std::pair<int32_t, int32_t> RowColumn(const GridListControl* g) {
    int32_t r, c;
    g->GetRowColumn(&r, &c);
    return {r, c};
  }
};

TEST_F(Grids, RowsMovesAndPages) {
  ref<GridListControl> g = Grid(10, 4, 2);
  // Ten items in four columns fill two rows and leave items 8 and 9 in a third, which counts as a
  // full row here.
  EXPECT_EQ(g->GetRows(), 3);
  g->SetSelection(9);
  EXPECT_EQ(g->GetTopRow(), 1);
  GridMove m = g->MoveRight(false);  // nothing follows item 9
  EXPECT_EQ(m.selection, 9);
  EXPECT_FALSE(m.changed);
  g->SetSelection(8);
  EXPECT_EQ(g->MoveRight(false).selection, 9);

  g->SetTopRow(0);
  g->SetSelection(3);
  m = g->PageDown(false);  // column 3 has items in rows 0 and 1 only
  EXPECT_EQ(RowColumn(g.get()), std::make_pair(1, 3));
  EXPECT_TRUE(m.changed);
  EXPECT_EQ(g->GetTopRow(), 1);

  // Each row is one move from a known state. With two visible rows a page moves the selection by
  // one row: 9 goes to 5, 1 goes to 5. Down from 7 would be 11, which does not exist, so it lands
  // on the last item, 9. Left from 4 stays, because a row's first item does not lead to the row
  // above.
  struct Case {
    int32_t start, top;
    GridMove (GridListControl::*move)(bool);
    int32_t selection, wantTop;
  } cases[] = {
      {0, 0, &GridListControl::MoveUp, 0, 0},      {4, 0, &GridListControl::MoveUp, 0, 0},
      {4, 1, &GridListControl::MoveUp, 0, 0},      {0, 0, &GridListControl::MoveDown, 4, 0},
      {4, 0, &GridListControl::MoveDown, 8, 1},    {7, 1, &GridListControl::MoveDown, 9, 1},
      {5, 0, &GridListControl::MoveLeft, 4, 0},    {4, 0, &GridListControl::MoveLeft, 4, 0},
      {9, 1, &GridListControl::PageUp, 5, 0},      {1, 0, &GridListControl::PageDown, 5, 1},
      {9, 1, &GridListControl::PageDown, 9, 1},
  };
  for (const Case& c : cases) {
    g->SetTopRow(c.top);
    g->SetSelection(c.start);
    // Selecting a hidden item scrolls the grid, so this confirms that the start item was visible
    // at the given top row before the move is judged.
    ASSERT_EQ(g->GetTopRow(), c.top) << c.start;
    m = (g.get()->*c.move)(false);
    EXPECT_EQ(m.selection, c.selection) << "from " << c.start;
    EXPECT_EQ(g->GetTopRow(), c.wantTop) << "from " << c.start;
  }
}

TEST_F(Grids, SelectionScrollsTheRowIntoViewAndTopRowIsBounded) {
  ref<GridListControl> g = Grid(24, 4, 2);  // 6 full rows
  g->SetSelection(17);                      // row 4: two rows below the visible ones
  EXPECT_EQ(g->GetTopRow(), 3);
  EXPECT_EQ(g->GetSelection(), 17);
  // An index past the end becomes the last item, 23, in row 5; the top row follows to 4. An index
  // of -1 clears the selection and leaves the top row alone.
  g->SetSelection(99);
  EXPECT_EQ(g->GetSelection(), 23);
  EXPECT_EQ(g->GetTopRow(), 4);
  g->SetSelection(-1);
  EXPECT_EQ(g->GetSelection(), -1);
  EXPECT_EQ(g->GetTopRow(), 4);
  // An existing row is taken as it is, so 5 is accepted though one row then fills the view. From 6
  // on, the top falls back to 6 rows - 2 visible = 4; negative rows become 0.
  struct Case {
    int32_t row, top;
  } cases[] = {{-3, 0}, {2, 2}, {5, 5}, {6, 4}, {40, 4}};
  for (const Case& c : cases) {
    g->SetTopRow(c.row);
    EXPECT_EQ(g->GetTopRow(), c.top) << c.row;
  }
  g->RemoveAll();
  EXPECT_EQ(g->GetRows(), 0);
  g->SetTopRow(3);
  EXPECT_EQ(g->GetTopRow(), 0);
}

TEST_F(Grids, DrawsItemsFrameAndArrows) {
  ref<GridListControl> g = Grid(10, 4, 2);
  g->SetArrows(1, 0, 0, 0);
  g->SetSelection(1);
  g->Draw();
  EXPECT_EQ(Pixel(100 + 5, 100 + 5), ImageValue(0x1D0011));
  EXPECT_EQ(Pixel(140 + 5, 100 + 5), ImageValue(0x1D0012));
  EXPECT_EQ(Pixel(140, 115), 4u);  // the frame round item 1
  EXPECT_EQ(Pixel(100 + 2, 160 + 2), ImageValue(0xC0017));  // rows follow: more below
  // The top row is 0, so nothing lies above and the image over the grid must be absent.
  EXPECT_NE(Pixel(100 + 2, 100 - 33 + 2), ImageValue(0xC0018));
}

TEST_F(Grids, LetterGridLeavesAtItsEdges) {
  ref<TextGridControl> t = new (pool) TextGridControl(Rect(0, 0, 200, 300), region.get());
  EXPECT_EQ(t->GetSelection(), -1);
  EXPECT_EQ(t->MoveUp(false), -1);  // without a selection nothing moves
  // The letter grid has four columns, so cell 5 is row 1, column 1 and down leads to 9. A move
  // over an edge returns -1.
  struct Case {
    int32_t from;
    int32_t (TextGridControl::*move)(bool);
    int32_t to;
  } cases[] = {
      {4, &TextGridControl::MoveUp, 0},      // A -> CLR
      {7, &TextGridControl::MoveUp, 2},      // D -> DEL: cell 3 is empty
      {2, &TextGridControl::MoveRight, -1},  // right from DEL leaves
      {0, &TextGridControl::MoveLeft, -1},   // left from CLR leaves
      {39, &TextGridControl::MoveDown, -1},  // down from 9 leaves
      {1, &TextGridControl::MoveUp, -1},
      {5, &TextGridControl::MoveRight, 6},
      {5, &TextGridControl::MoveDown, 9},
  };
  for (const Case& c : cases) {
    t->SetSelection(c.from);
    EXPECT_EQ((t.get()->*c.move)(false), c.to) << "from " << c.from;
  }
  t->SetRowColumn(1, 0, false);
  EXPECT_EQ(t->GetChar(), 'A');
  // Cell 39 is row 9, column 3, the last one; row 10 is outside and clears the selection.
  t->SetRowColumn(10, 0, false);
  EXPECT_EQ(t->GetSelection(), -1);
  EXPECT_EQ(t->GetChar(), 0);
  int32_t r, c;
  t->GetRowColumn(&r, &c);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(c, -1);
  t->SelectFirst();
  EXPECT_EQ(t->GetChar(), TextGridControl::kClear);
  t->DrawHighlight(4);  // CLR: (0, 1, 14) from the cell
  EXPECT_EQ(Pixel(0, 15), 4u);
  EXPECT_EQ(Pixel(50 - 2 + 14 - 1, 15), 4u);
}

TEST_F(Grids, MessageBoxTextAndCountDowns) {
  ref<MessageControl> m =
      new (pool) MessageControl(region.get(), Rect(50, 382, 665, 446), 0, Rect(0, 0, 615, 64), 3, 1, nullptr);
  EXPECT_EQ(m->GetPriority(), 3);
  EXPECT_EQ(m->GetMovable(), 1);
  EXPECT_EQ(m->GetTextControl()->GetHAlign(), kTextAlignCenter);
  EXPECT_EQ(m->GetTextControl()->GetVAlign(), kTextVAlignCenter);
  EXPECT_EQ(m->GetTextControl()->GetRect(), Rect(50, 382, 665, 446));
  // Cleared first, so that the 1 read below can come only from setting the text.
  m->SetDirty(0);
  m->SetTextId(0x20012);
  EXPECT_EQ(m->GetDirty(), 1);
  EXPECT_EQ(Str(ref<ZelString>(const_cast<ZelString*>(m->GetTextControl()->GetText()))), Res(0x20012));
  EXPECT_EQ(m->CountDown(), -1);
  // The call returns the value held before it counts down, so 2 yields 2, 1, 0 and then stays at
  // -1.
  m->SetCountDown(2);
  EXPECT_EQ(m->CountDown(), 2);
  EXPECT_EQ(m->CountDown(), 1);
  EXPECT_EQ(m->CountDown(), 0);
  EXPECT_EQ(m->CountDown(), -1);
  m->SetSecondCountDown(5);
  m->ResetCountDowns();
  EXPECT_EQ(m->GetSecondCountDown(), -1);
}

}  // namespace
