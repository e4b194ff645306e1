#pragma once
// Grids: list items laid out in rows and columns with a framed selection
// that moves by cell, row and page (GridListControl, and GridControl with
// text items), and the letter keyboard of the text-entry screens
// (TextGridControl), whose selection leaves the grid at its edges.
#include <cstdint>

#include "runtime/zelarray.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/listitem.h"

class ZelString;

struct GridLayout {
  Rect rect;
  int32_t columns;
  int32_t visibleRows;
  int32_t frameWidth;
};

// A move's answer.
struct GridMove {
  int32_t selection;
  int32_t changed;
};

class GridListControl : public BaseControl {
 public:
  static constexpr uint32_t kDefaultMoreBelow = 0xc0017;
  static constexpr uint32_t kDefaultMoreAbove = 0xc0018;

  // REQUIRES: made by operator new (size, pool); layout columns and
  // visible rows at least 1.
  GridListControl(VxOsdRegion* region, const GridLayout& layout);
  ~GridListControl() override;
  // REQUIRES: a region (assertion "Draw").
  void Draw() override;
  // "iSelection".
  void DumpState(ZelDumper* dumper) override;

  void AddItem(ListItem* item);
  void AddImageItem(uint32_t imageId, int32_t xOffset, int32_t yOffset);
  void AddImageFileItem(uint32_t fileId, int32_t format, int32_t xOffset, int32_t yOffset);
  void RemoveAll();
  void SetTopRow(int32_t row);
  void SetSelection(int32_t index);
  // (row, column) of the selection.
  void GetRowColumn(int32_t* row, int32_t* column) const;
  GridMove MoveUp(bool redraw);
  GridMove MoveDown(bool redraw);
  GridMove MoveLeft(bool redraw);
  GridMove MoveRight(bool redraw);
  GridMove PageUp(bool redraw);
  GridMove PageDown(bool redraw);
  void SetHighlight(int32_t flag, uint32_t colour);
  void SetFill(int32_t flag, uint32_t colour);
  void SetArrows(int32_t flag, int32_t xOffset, int32_t upOffset, int32_t downOffset);
  // 0 for the "more" images takes the default arrows; 0 for the "no more"
  // images draws nothing.
  void SetArrowImages(uint32_t noMoreAbove, uint32_t noMoreBelow, uint32_t moreAbove, uint32_t moreBelow);
  void DrawHighlight(uint32_t colour);
  void EraseHighlight() { DrawHighlight(0); }

  int32_t GetSelection() const { return iSelection; }
  int32_t GetTopRow() const { return nTopRowM; }
  int32_t GetRows() const { return nRowsM; }
  int32_t GetCount() const { return nItemsM; }

 protected:
  // The placing rule every move ends with.
  GridMove Place(int32_t row, int32_t column, bool redraw);

  ZelCoreArray itemsM;
  int32_t nItemsM;
  int32_t iSelection;
  int32_t nTopRowM;
  int32_t nRowsM;
  int32_t nVisibleRowsM;
  int32_t nColumnsM;
  int32_t nColumnWidthM;
  int32_t nRowHeightM;
  int32_t fHighlightM;
  uint32_t nHighlightColourM;
  int32_t nFrameWidthM;
  int32_t fFillM;
  uint32_t nFillColourM;
  int32_t fArrowsM;
  int32_t nArrowXM;
  int32_t nUpArrowOffsetM;
  int32_t nDownArrowOffsetM;
  uint32_t nNoMoreAboveM;
  uint32_t nNoMoreBelowM;
  uint32_t nMoreAboveM;
  uint32_t nMoreBelowM;
};

class GridControl : public GridListControl {
 public:
  GridControl(VxOsdRegion* region, const GridLayout& layout);
  // A text item in the grid's font, alignments 2 and 2; data is kept with it.
  void AddTextItem(ZelString* text, int32_t fontSize, ZelCore* data);
};

class TextGridControl : public BaseControl {
 public:
  static constexpr int32_t kColumns = 4;
  static constexpr int32_t kRows = 10;
  static constexpr uint8_t kClear = 12;
  static constexpr uint8_t kSpace = 32;
  static constexpr uint8_t kDelete = 8;

  // REQUIRES: made by operator new (size, pool). The built-in letters.
  TextGridControl(const Rect& rect, VxOsdRegion* region);
  // REQUIRES: a region (assertion "Draw").
  void Draw() override;
  // "iSelection".
  void DumpState(ZelDumper* dumper) override;

  // cells: columns x rows bytes, row by row, kept by the caller.
  void SetLayout(const uint8_t* cells, int32_t columns, int32_t rows);
  int32_t MoveUp(bool redraw);
  int32_t MoveDown(bool redraw);
  int32_t MoveLeft(bool redraw);
  int32_t MoveRight(bool redraw);
  void SetRowColumn(int32_t row, int32_t column, bool redraw);
  // (-1, -1) without a selection.
  void GetRowColumn(int32_t* row, int32_t* column) const;
  // The selected cell's character, 0 without a selection.
  uint8_t GetChar() const;
  void SelectFirst() { iSelection = 0; }
  int32_t GetSelection() const { return iSelection; }
  void SetSelection(int32_t cell) { iSelection = cell; }
  int32_t GetRows() const { return nRowsM; }
  int32_t GetColumns() const { return nColumnsM; }
  int32_t GetCellHeight() const { return nCellHeightM; }
  void SetColors(int32_t word, uint32_t frameColour) {
    nColourWordM = word;
    nHighlightColourM = frameColour;
  }
  void RedrawSelection() { DrawHighlight(nHighlightColourM); }
  void DrawHighlight(uint32_t colour);

 private:
  // Moves onto cell, the empty cell 3 going to 2 (or leaving with leave3).
  int32_t MoveTo(int32_t cell, bool leave3, bool redraw);

  int32_t iSelection;
  int32_t fHighlightM;
  int32_t nCellWidthM;
  int32_t nCellHeightM;
  int32_t nRowsM;
  int32_t nColumnsM;
  int32_t nWordM;
  const char* pFontM;
  uint8_t nFontSizeM;
  int32_t nColourWordM;
  uint32_t nHighlightColourM;
  const uint8_t* pCellsM;
};
