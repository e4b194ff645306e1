// Grid controls and the letter grid.
#include "ui/framework/gridcontrol.h"

#include <string>

#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zelthread.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"

namespace {

const uint8_t kLetters[TextGridControl::kColumns * TextGridControl::kRows] = {
    TextGridControl::kClear, TextGridControl::kSpace, TextGridControl::kDelete, 0,
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5',
    '6', '7', '8', '9',
};

int32_t Max0(int32_t v) { return v < 0 ? 0 : v; }

}  // namespace

// ---- GridListControl ----

GridListControl::GridListControl(VxOsdRegion* region, const GridLayout& layout)
    : BaseControl(layout.rect, region),
      itemsM(ZelThread::CurrentPool(), kOwnerOsd),
      nItemsM(0),
      iSelection(0),
      nTopRowM(0),
      nRowsM(0),
      nVisibleRowsM(layout.visibleRows),
      nColumnsM(layout.columns),
      nColumnWidthM(layout.columns > 0 ? layout.rect.Width() / layout.columns : 0),
      nRowHeightM(layout.visibleRows > 0 ? layout.rect.Height() / layout.visibleRows : 0),
      fHighlightM(1),
      nHighlightColourM(4),
      nFrameWidthM(layout.frameWidth),
      fFillM(0),
      nFillColourM(13),
      fArrowsM(0),
      nArrowXM(0),
      nUpArrowOffsetM(0),
      nDownArrowOffsetM(0),
      nNoMoreAboveM(0),
      nNoMoreBelowM(0),
      nMoreAboveM(kDefaultMoreAbove),
      nMoreBelowM(kDefaultMoreBelow) {}

GridListControl::~GridListControl() = default;

void GridListControl::AddItem(ListItem* item) {
  itemsM.Append(item);
  nItemsM++;
  nRowsM = (nItemsM + nColumnsM - 1) / nColumnsM;
}

void GridListControl::AddImageItem(uint32_t imageId, int32_t xOffset, int32_t yOffset) {
  ref<ImageListItem> item = new (ZelThread::CurrentPool()) ImageListItem(imageId);
  item->SetOffsets(xOffset, yOffset);
  AddItem(item.get());
}

void GridListControl::AddImageFileItem(uint32_t fileId, int32_t format, int32_t xOffset, int32_t yOffset) {
  ref<ImageListItem> item = new (ZelThread::CurrentPool()) ImageListItem(0);
  item->SetImageFile(fileId, format);
  item->SetOffsets(xOffset, yOffset);
  AddItem(item.get());
}

void GridListControl::RemoveAll() {
  if (itemsM.Count() > 0) itemsM.Remove(0, itemsM.Count());
  nItemsM = 0;
  nTopRowM = 0;
  iSelection = 0;
  nRowsM = 0;
}

void GridListControl::SetTopRow(int32_t row) {
  if (nRowsM == 0 || row < 0)
    nTopRowM = 0;
  else if (row < nRowsM)
    nTopRowM = row;
  else
    nTopRowM = Max0(nRowsM - nVisibleRowsM);
}

void GridListControl::GetRowColumn(int32_t* row, int32_t* column) const {
  *row = iSelection >= 0 ? iSelection / nColumnsM : -1;
  *column = iSelection >= 0 ? iSelection % nColumnsM : -1;
}

GridMove GridListControl::Place(int32_t row, int32_t column, bool redraw) {
  int32_t oldIndex = iSelection, oldTop = nTopRowM;
  int32_t index = 0, top = nTopRowM;
  if (row < 0 || row > nRowsM || column < 0 || column >= nColumnsM) {
    index = 0;
    top = 0;
  } else {
    index = column + nColumnsM * row;
    if (nItemsM > 0 && index > nItemsM - 1) {
      index = nItemsM - 1;
      top = Max0(nRowsM - nVisibleRowsM);
      int32_t lastRow = (nItemsM - 1) / nColumnsM, lastColumn = (nItemsM - 1) % nColumnsM;
      if (column < lastColumn) index = lastRow * nColumnsM + column;
    }
    if (index < 0) index = top = 0;
  }
  if (index < top * nColumnsM || index > (top + nVisibleRowsM) * nColumnsM) index = top = 0;
  GridMove move{index, index != oldIndex || top != oldTop};
  if (redraw && move.changed && regionM) EraseHighlight();
  iSelection = index;
  nTopRowM = top;
  if (redraw && move.changed && regionM) DrawHighlight(nHighlightColourM);
  return move;
}

GridMove GridListControl::MoveUp(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  row = Max0(row - 1);
  if (row < nTopRowM) nTopRowM--;
  return Place(row, column, redraw);
}

GridMove GridListControl::MoveDown(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  if (row + 1 <= nRowsM - 1) row++;
  if (row > nTopRowM + nVisibleRowsM - 1 && nTopRowM + 1 <= nRowsM - 1) nTopRowM++;
  return Place(row, column, redraw);
}

GridMove GridListControl::MoveLeft(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  return Place(row, Max0(column - 1), redraw);
}

GridMove GridListControl::MoveRight(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  if (iSelection + 1 < nItemsM && column + 1 <= nColumnsM - 1) column++;
  return Place(row, column, redraw);
}

GridMove GridListControl::PageUp(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  row = Max0(row - (nVisibleRowsM - 1));
  nTopRowM = Max0(nTopRowM - (nVisibleRowsM - 1));
  return Place(row, column, redraw);
}

GridMove GridListControl::PageDown(bool redraw) {
  int32_t row, column;
  GetRowColumn(&row, &column);
  int32_t lastColumn = nItemsM > 0 ? (nItemsM - 1) % nColumnsM : 0;
  int32_t rowsWithColumn = column > lastColumn ? nRowsM - 1 : nRowsM;
  if (nTopRowM + nVisibleRowsM < nRowsM) {
    if (row + nVisibleRowsM - 1 < rowsWithColumn) {
      row += nVisibleRowsM - 1;
      nTopRowM += nVisibleRowsM - 1;
    } else {
      if (row != rowsWithColumn - 1) {
        row = rowsWithColumn - 1;
      } else {
        row = nRowsM - 1;
        column = 0;
      }
      nTopRowM = nRowsM - nVisibleRowsM;
    }
    if (row >= nRowsM) row = nRowsM - 1;
    if (nTopRowM >= nRowsM) nTopRowM = nRowsM - 1;
    nTopRowM = Max0(nTopRowM);
  } else if (row < rowsWithColumn - 1) {
    row = rowsWithColumn - 1;
  }
  return Place(row, column, redraw);
}

void GridListControl::SetSelection(int32_t index) {
  if (index == -1) {
    iSelection = -1;
    return;
  }
  int32_t row = index / nColumnsM;
  if (row >= nTopRowM + nVisibleRowsM) {
    if (row == nRowsM - 2 && nItemsM % nColumnsM != 0)
      nTopRowM = nRowsM - nVisibleRowsM;
    else
      nTopRowM = row - nVisibleRowsM + 1;
    if (nTopRowM >= nRowsM) nTopRowM = nRowsM - 1;
  }
  if (index > nItemsM - 1) {
    index = nItemsM - 1;
    nTopRowM = Max0(nRowsM - nVisibleRowsM);
  }
  if (index < 0) index = nTopRowM = 0;
  if (index < nTopRowM * nColumnsM || index > (nTopRowM + nVisibleRowsM) * nColumnsM) index = nTopRowM = 0;
  iSelection = index;
}

void GridListControl::SetHighlight(int32_t flag, uint32_t colour) {
  fHighlightM = flag;
  nHighlightColourM = colour;
}

void GridListControl::SetFill(int32_t flag, uint32_t colour) {
  fFillM = flag;
  nFillColourM = colour;
}

void GridListControl::SetArrows(int32_t flag, int32_t xOffset, int32_t upOffset, int32_t downOffset) {
  fArrowsM = flag;
  nArrowXM = xOffset;
  nUpArrowOffsetM = upOffset;
  nDownArrowOffsetM = downOffset;
}

void GridListControl::SetArrowImages(uint32_t noMoreAbove, uint32_t noMoreBelow, uint32_t moreAbove,
                                     uint32_t moreBelow) {
  nNoMoreAboveM = noMoreAbove;
  nNoMoreBelowM = noMoreBelow;
  nMoreAboveM = moreAbove ? moreAbove : kDefaultMoreAbove;
  nMoreBelowM = moreBelow ? moreBelow : kDefaultMoreBelow;
}

void GridListControl::DrawHighlight(uint32_t colour) {
  OsdRegion* r = GetOsdRegion();
  if (!r || iSelection < 0) return;
  int32_t row = iSelection / nColumnsM, column = iSelection % nColumnsM;
  r->SetLineWidth(nFrameWidthM);
  r->DrawRectOutline(rectM.left + column * nColumnWidthM, rectM.top + (row - nTopRowM) * nRowHeightM,
                     nColumnWidthM - nFrameWidthM / 2 + 1, nRowHeightM - nFrameWidthM / 2 + 1, colour);
}

void GridListControl::Draw() {
  ZelRtAssert(regionM != nullptr, "Draw");
  OsdRegion* r = GetOsdRegion();
  for (int32_t row = 0; row < nVisibleRowsM; row++) {
    for (int32_t column = 0; column < nColumnsM; column++) {
      int32_t index = column + nColumnsM * (row + nTopRowM);
      if (index >= nItemsM) continue;
      Rect cell;
      cell.SetXYWH(rectM.left + column * nColumnWidthM, rectM.top + row * nRowHeightM, nColumnWidthM, nRowHeightM);
      if (fFillM)
        r->FillRect(Rect(cell.left + nFrameWidthM, cell.top + nFrameWidthM, cell.right - nFrameWidthM,
                         cell.bottom - nFrameWidthM + 1),
                    nFillColourM);
      ref<ZelCore> item = itemsM.Get(index);
      static_cast<ListItem*>(item.get())->Draw(regionM.get(), cell, 1, 0);
    }
  }
  if (fHighlightM) DrawHighlight(nHighlightColourM);
  if (!fArrowsM) return;
  int32_t x = rectM.left + nArrowXM;
  uint32_t below = nTopRowM + nVisibleRowsM < nRowsM ? nMoreBelowM : nNoMoreBelowM;
  if (below) UiDrawResourceImage(regionM.get(), below, x, rectM.bottom + nDownArrowOffsetM, 1);
  uint32_t above = nTopRowM > 0 ? nMoreAboveM : nNoMoreAboveM;
  if (above) UiDrawResourceImage(regionM.get(), above, x, rectM.top + nUpArrowOffsetM - 33, 1);
}

void GridListControl::DumpState(ZelDumper* dumper) { dumper->DumpInt("iSelection", iSelection); }

GridControl::GridControl(VxOsdRegion* region, const GridLayout& layout) : GridListControl(region, layout) {}

void GridControl::AddTextItem(ZelString* text, int32_t fontSize, ZelCore* data) {
  ref<TextListItem> item = new (ZelThread::CurrentPool()) TextListItem(
      text, fontSize, kTextFontFranklin, kTextAlignLeft, kTextVAlignTop, 0, -1, 0);
  item->SetData(data);
  AddItem(item.get());
}

// ---- TextGridControl ----

TextGridControl::TextGridControl(const Rect& rect, VxOsdRegion* region)
    : BaseControl(rect, region),
      iSelection(-1),
      fHighlightM(1),
      nCellWidthM(0),
      nCellHeightM(0),
      nRowsM(0),
      nColumnsM(0),
      nWordM(-1),
      pFontM(kTextFontFranklin),
      nFontSizeM(22),
      nColourWordM(1),
      nHighlightColourM(4),
      pCellsM(nullptr) {
  SetLayout(kLetters, kColumns, kRows);
}

void TextGridControl::SetLayout(const uint8_t* cells, int32_t columns, int32_t rows) {
  pCellsM = cells;
  nColumnsM = columns;
  nRowsM = rows;
  nCellWidthM = columns > 0 ? rectM.Width() / columns : 0;
  nCellHeightM = rows > 0 ? rectM.Height() / rows : 0;
  iSelection = -1;
}

void TextGridControl::Draw() {
  ZelRtAssert(regionM != nullptr, "Draw");
  osddraws::WidgetScope widget(this, "TextGridControl");
  OsdRegion* r = GetOsdRegion();
  r->SetFont(pFontM, nFontSizeM, 0, 0, 0);
  for (int32_t i = 0; i < nRowsM * nColumnsM; i++) {
    int32_t x = rectM.left + 8 + (i % nColumnsM) * nCellWidthM;
    int32_t baseline = rectM.top + (i / nColumnsM) * nCellHeightM + 22;
    uint8_t c = pCellsM[i];
    if (c == kDelete)
      r->DrawUtf8Text(x + 16, baseline, "DEL");
    else if (c == kClear)
      r->DrawUtf8Text(x, baseline, "CLR");
    else if (c == kSpace)
      r->DrawUtf8Text(x + 14, baseline, "SP");
    else if (c >= 33)
      r->DrawUtf8Text(x, baseline, UiCharUtf8(c).c_str());
  }
  if (fHighlightM) DrawHighlight(nHighlightColourM);
}

void TextGridControl::DrawHighlight(uint32_t colour) {
  OsdRegion* r = GetOsdRegion();
  if (!r || iSelection < 0) return;
  int32_t dx = 0, dy = 4, dw = 0;
  switch (pCellsM[iSelection]) {
    case kSpace: dx = 14, dy = 1, dw = 6; break;
    case kDelete: dx = 16, dy = 1, dw = 17; break;
    case kClear: dx = 0, dy = 1, dw = 14; break;
    default: break;
  }
  r->SetLineWidth(2);
  r->DrawRectOutline(rectM.left + (iSelection % nColumnsM) * nCellWidthM + dx,
                     rectM.top + (iSelection / nColumnsM) * nCellHeightM + dy, nCellWidthM - 2 + dw, nCellHeightM,
                     colour);
}

int32_t TextGridControl::MoveTo(int32_t cell, bool leave3, bool redraw) {
  if (cell == 3) cell = leave3 ? -1 : 2;
  if (redraw) DrawHighlight(0);
  iSelection = cell;
  if (redraw) DrawHighlight(nHighlightColourM);
  return iSelection;
}

int32_t TextGridControl::MoveUp(bool redraw) {
  if (iSelection < 0) return iSelection;
  return MoveTo(iSelection / nColumnsM == 0 ? -1 : iSelection - nColumnsM, false, redraw);
}

int32_t TextGridControl::MoveDown(bool redraw) {
  if (iSelection < 0) return iSelection;
  return MoveTo(iSelection / nColumnsM == nRowsM - 1 ? -1 : iSelection + nColumnsM, false, redraw);
}

int32_t TextGridControl::MoveLeft(bool redraw) {
  if (iSelection < 0) return iSelection;
  return MoveTo(iSelection % nColumnsM == 0 ? -1 : iSelection - 1, false, redraw);
}

int32_t TextGridControl::MoveRight(bool redraw) {
  if (iSelection < 0) return iSelection;
  return MoveTo(iSelection % nColumnsM == nColumnsM - 1 ? -1 : iSelection + 1, true, redraw);
}

void TextGridControl::SetRowColumn(int32_t row, int32_t column, bool redraw) {
  bool inside = row >= 0 && row < nRowsM && column >= 0 && column < nColumnsM;
  if (redraw) DrawHighlight(0);
  iSelection = inside ? row * nColumnsM + column : -1;
  if (redraw) DrawHighlight(nHighlightColourM);
}

void TextGridControl::GetRowColumn(int32_t* row, int32_t* column) const {
  *row = iSelection >= 0 ? iSelection / nColumnsM : -1;
  *column = iSelection >= 0 ? iSelection % nColumnsM : -1;
}

uint8_t TextGridControl::GetChar() const { return iSelection >= 0 ? pCellsM[iSelection] : 0; }

void TextGridControl::DumpState(ZelDumper* dumper) { dumper->DumpField("iSelection", "%d", iSelection); }
