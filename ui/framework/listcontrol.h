#pragma once
// Lists: ListBehavior is the model (count, top, selection, visible rows and
// the moves), ScrollListBehavior the screen's list that keys drive, with
// paging, a page callback and per-row arrows, and ScrollListControl /
// ListControl the drawn columns of ListItems. A list wraps only when its
// wrap option is set: UP on the first item goes to the last, DOWN on the
// last to the first.
#include <cstdint>

#include "runtime/zelarray.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/listitem.h"

class ArrowControl;
class ScrollListControl;
class ZelDumper;

class ListBehavior : public ZelCore {
 public:
  static constexpr int32_t kMaxRows = 8;

  // REQUIRES: made by operator new (size, pool).
  ListBehavior(int32_t itemCount, int32_t visibleRows);
  ~ListBehavior() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Each answers -1, or an index a page operation chose.
  virtual int32_t SelectPrevious();
  virtual int32_t SelectNext();
  virtual int32_t ScrollDown(int32_t moveSelection, int32_t rows);
  virtual int32_t ScrollUp(int32_t moveSelection, int32_t rows);

  // The value, or -1 refused (nothing changes).
  int32_t SetTopIndex(int32_t index);
  int32_t SetSelection(int32_t index);
  int32_t SetVisibleRows(int32_t n);
  // Shrinking by d moves top and selection up by d (not below 0).
  int32_t SetItemCount(int32_t n);

  // The row's index, or -1 when eight are registered; the control then
  // follows this behaviour.
  int32_t AddRow(ScrollListControl* row);
  // The index the row had, or -1 when it is not registered.
  int32_t RemoveRow(ScrollListControl* row);
  ScrollListControl* GetRow(int32_t index) const;
  int32_t GetRowCount() const { return nRowsM; }
  // Empties every row; keepPosition restores count, top and selection.
  void ClearRows(int32_t keepPosition);
  // True when the list fits, or the selection cannot go further that way.
  int32_t AtLimit(int32_t up) const;
  // True when a move would scroll: the selection is on the edge row and
  // can still go on.
  int32_t CanScroll(int32_t down) const;
  void DumpState(ZelDumper* dumper);

  int32_t GetItemCount() const { return nItemMax; }
  int32_t GetTopIndex() const { return iTop; }
  int32_t GetSelection() const { return iCurrent; }
  int32_t GetVisibleRows() const { return nVisible; }
  int32_t GetSelectedRow() const { return iCurrent - iTop; }
  int32_t GetPaging() const { return fPage; }
  void SetPaging(int32_t flag) { fPage = flag; }
  // Top and selection back to item 0 (the rows were emptied).
  void ResetPosition() {
    iTop = 0;
    iCurrent = 0;
  }
  int32_t GetMoreIcon() const { return fMoreIconM; }
  void SetMoreIcon(int32_t flag) { fMoreIconM = flag; }
  int32_t GetWrap() const { return fWrapM; }
  void SetWrap(int32_t flag) { fWrapM = flag; }

 protected:
  ScrollListControl* aRowsM[kMaxRows];
  int32_t nRowsM;
  int32_t nItemMax;
  int32_t iTop;
  int32_t iCurrent;
  int32_t nVisible;
  int32_t fPage;
  int32_t fMoreIconM;
  int32_t fWrapM;
};

class ScrollListBehavior : public ListBehavior {
 public:
  // direction 0 down, 1 up; the new selection, or negative for none.
  using PageCallback = int32_t (*)(void* owner, int32_t direction);
  using UpdateCallback = void (*)(void* owner);

  ScrollListBehavior(int32_t itemCount, int32_t visibleRows, int32_t arrowRowOffset);
  ~ScrollListBehavior() override;

  // The list moves of the base, under the names the screens call.
  int32_t SelectPrevious() final { return LineUp(); }
  int32_t SelectNext() final { return LineDown(); }
  int32_t ScrollDown(int32_t moveSelection, int32_t rows) final { return PageDown(moveSelection, rows); }
  int32_t ScrollUp(int32_t moveSelection, int32_t rows) final { return PageUp(moveSelection, rows); }
  virtual int32_t LineUp();
  virtual int32_t LineDown();
  virtual int32_t PageDown(int32_t moveSelection, int32_t rows);
  virtual int32_t PageUp(int32_t moveSelection, int32_t rows);

  virtual void EnsureVisible(int32_t index);
  // UP passes 0, DOWN 1; StepLine then Update(1).
  virtual void MoveLine(int32_t down);
  // -1 refused at the end, 1 when the top moved (or a paged list moved by
  // more than one), else 0.
  virtual int32_t StepLine(int32_t down);
  // CHANNEL UP passes 1, CHANNEL DOWN 0.
  virtual void MovePage(int32_t up);
  virtual int32_t StepPage(int32_t up);
  virtual void Update(int32_t redrawRows);
  virtual void UpdateArrowStates(int32_t eraseFirst);
  virtual void EraseArrows();
  virtual void DrawArrows();
  virtual void DrawRows(int32_t eraseFirst);
  virtual void DrawItem(int32_t index, int32_t holdRamp);
  virtual void GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down,
                             int32_t* left, int32_t* right);
  // 0 empty list, 1 the current arrow row, 2 any other.
  virtual int32_t GetRowDrawType(int32_t arrowRow);

  // Sets the owner, replaces the arrows by arrow (or none), takes screen.
  void SetControls(void* owner, ArrowControl* arrow, VxOsdScreen* screen);
  void AddArrow(ArrowControl* arrow);
  ArrowControl* GetArrow(int32_t i) const;
  int32_t GetArrowCount() const { return arrowsM.Count(); }
  void SetArrows(int32_t up, int32_t down, int32_t left, int32_t right);
  // Changes only to a different row below the arrow count.
  int32_t SetCurrentRow(int32_t row);
  int32_t GetCurrentRow() const { return nCurrentRowM; }

  void SetPageCallback(PageCallback callback) { pPageM = callback; }
  PageCallback GetPageCallback() const { return pPageM; }
  void SetUpdateCallbacks(UpdateCallback before, UpdateCallback after) {
    pBeforeM = before;
    pAfterM = after;
  }
  void SetOwner(void* owner) { pOwnerM = owner; }
  void* GetOwner() const { return pOwnerM; }
  void SetScreen(VxOsdScreen* screen) { screenM = screen; }
  void SetArrowRowOffset(int32_t offset) { nArrowRowOffsetM = offset; }
  int32_t GetArrowRowOffset() const { return nArrowRowOffsetM; }
  void SetItemIndexOffset(int32_t offset) { nItemOffsetM = offset; }
  int32_t GetItemIndexOffset() const { return nItemOffsetM; }
  void SetHighlightedColumn(int32_t column) { nHighlightedColumnM = column; }
  int32_t GetHighlightedColumn() const { return nHighlightedColumnM; }
  void SetKeepRegionRamp(int32_t flag) { fKeepRampM = flag; }
  // The owner screen's key-sound setting: a refused move bonks when set.
  void SetKeySounds(int32_t flag) { fKeySoundsM = flag; }

 protected:
  // The step ended: the selection did not change and nothing can load.
  int32_t AtEnd(int32_t oldSelection, int32_t newSelection) const;
  void Refuse() const;
  // Drops the keys queued while a page callback ran.
  static void FlushPendingInput();

  ZelCoreArray arrowsM;
  ref<VxOsdScreen> screenM;
  void* pOwnerM;
  PageCallback pPageM;
  UpdateCallback pBeforeM;
  UpdateCallback pAfterM;
  int32_t fUpM;
  int32_t fDownM;
  int32_t fLeftM;
  int32_t fRightM;
  int32_t nArrowRowOffsetM;
  int32_t nItemOffsetM;
  int32_t nCurrentRowM;
  int32_t nHighlightedColumnM;
  int32_t fKeepRampM;
  int32_t fKeySoundsM;
};

// The layout record of a list.
struct ListLayout {
  Rect rect;
  int32_t rowHeight;
  int32_t visibleRows;
  int32_t rowGap;
};

class ScrollListControl : public BaseControl {
 public:
  // REQUIRES: made by operator new (size, pool). Region may be null until
  // set; Draw needs one.
  ScrollListControl(VxOsdRegion* region, const ListLayout& layout);
  ~ScrollListControl() override;

  // REQUIRES: a region (assertion "Draw").
  void Draw() override;
  // The behaviour, "nItem" and a section per item.
  void DumpState(ZelDumper* dumper) override;
  virtual void AddItem(ListItem* item);
  // Grows with empty slots up to index, then replaces the item there.
  virtual void InsertItem(int32_t index, ListItem* item);
  virtual void SetItemData(ZelCore* data);
  virtual void SetItemDataAt(int32_t index, ZelCore* data);
  virtual void RemoveAll();
  virtual void RemoveLast();
  virtual void RemoveRange(int32_t first, int32_t count);
  virtual int32_t GetItemCount() const;
  // Null for an empty slot or an index out of range.
  virtual ref<ListItem> GetItem(int32_t index) const;
  virtual ref<ZelCore> GetItemData(int32_t index) const;
  virtual void DrawItem(int32_t index, int32_t row);
  virtual void DrawSeparator(int32_t index, int32_t row);
  virtual void DumpItem(ZelDumper* dumper, int32_t index);

  void SetLayout(const ListLayout& layout);
  ListBehavior* GetBehavior() const { return pBehaviorM; }
  // Called by ListBehavior::AddRow: the control follows behavior.
  void UseBehavior(ListBehavior* behavior);
  int32_t SetTopIndex(int32_t index) { return pBehaviorM->SetTopIndex(index); }
  int32_t SetSelection(int32_t index) { return pBehaviorM->SetSelection(index); }
  int32_t GetSelection() const { return pBehaviorM->GetSelection(); }
  int32_t GetSelectedRow() const { return pBehaviorM->GetSelectedRow(); }
  int32_t GetTopIndex() const { return pBehaviorM->GetTopIndex(); }
  int32_t ScrollUp(int32_t flag, int32_t rows) { return pBehaviorM->ScrollUp(flag, rows); }
  int32_t ScrollDown(int32_t flag, int32_t rows) { return pBehaviorM->ScrollDown(flag, rows); }
  int32_t SelectNext() { return pBehaviorM->SelectNext(); }
  int32_t SelectPrevious() { return pBehaviorM->SelectPrevious(); }
  void SetPaging(int32_t flag) { pBehaviorM->SetPaging(flag); }
  int32_t IsPageMode() const { return pBehaviorM->GetPaging(); }
  // REQUIRES: 0 <= index < count (assertion "GetString"). Null for a row
  // that holds no text.
  const ZelString* GetString(int32_t index) const;

  // -1 means after the last item; 0 on an empty list (nothing stored).
  int32_t AddSeparator(int32_t index);
  void RemoveSeparator(int32_t index);
  int32_t HasSeparator(int32_t index) const;
  void SetSeparatorShifts(int32_t below, int32_t above) {
    nShiftBelowM = below;
    nShiftAboveM = above;
  }

  void SetHighlight(int32_t flag, int32_t colour) {
    fHighlightM = flag;
    nHighlightColorM = colour;
  }
  void SetArrowsFlag(int32_t flag) { fArrowsM = flag; }
  int32_t GetArrowsFlag() const { return fArrowsM; }
  void SetArrowOffsets(int32_t x, int32_t top, int32_t bottom) {
    nArrowXM = x;
    nArrowTopM = top;
    nArrowBottomM = bottom;
  }
  void SetItemDrawArgument(int32_t argument) { nDrawArgM = argument; }
  int32_t GetRowHeight() const { return nRowHeightM; }
  int32_t GetRowGap() const { return nRowGapM; }
  int32_t GetPitch() const { return nRowHeightM + nRowGapM; }

 protected:
  ListBehavior* pBehaviorM;
  ref<ListBehavior> ownBehaviorM;
  int32_t nRowHeightM;
  int32_t nRowGapM;
  int32_t nHighlightColorM;
  int32_t fHighlightM;
  int32_t fArrowsM;
  int32_t nArrowXM;
  int32_t nArrowTopM;
  int32_t nArrowBottomM;
  ZelCoreArray itemsM;
  ZelCoreArray dataM;
  ZelArray separatorsM;  // item indices, unsorted
  int32_t nShiftBelowM;
  int32_t nShiftAboveM;
  int32_t nDrawArgM;
  int32_t fUpArrowDrawnM;
};

class ListControl : public ScrollListControl {
 public:
  static constexpr int32_t kMaxFontName = 128;

  ListControl(VxOsdRegion* region, const ListLayout& layout);
  ~ListControl() override;

  void AddTextItem(ZelString* text, ZelCore* data, int32_t rampType, int32_t size, uint32_t iconId,
                   int32_t xOffset, int32_t yOffset);
  void AddTextItemCStr(const char* text, ZelCore* data, int32_t rampType, int32_t size);
  void InsertTextItem(int32_t index, ZelString* text, int32_t rampType);
  void AddImageItem(uint32_t imageId);
  void InsertImageItem(int32_t index, uint32_t imageId);

  void SetFont(const char* font);
  void SetAlignment(int32_t hAlign, int32_t vAlign) {
    nHAlignM = hAlign;
    nVAlignM = vAlign;
  }
  void SetColumnMode(int32_t flag) { fColumnModeM = flag; }

 private:
  char aFontM[kMaxFontName];
  int32_t nHAlignM;
  int32_t nVAlignM;
  int32_t fColumnModeM;
};

// Screens' helpers: image rows appended or inserted.
void AddImageFileItem(ScrollListControl* list, uint32_t fileId, int32_t format);
void AddImageObjectItem(ScrollListControl* list, ImageCacheItem* image);
void InsertImageResourceItem(ScrollListControl* list, int32_t index, uint32_t resourceId, int32_t value,
                             int32_t word);
