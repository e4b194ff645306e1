#pragma once
// The options screens' list: rows of a label and a value the viewer steps
// with LEFT and RIGHT, with a value box (an arrow control) drawn over the
// current row's value showing which ways it can still move. Also the
// option-string helpers: a row's options written as one text of
// "label|value|" pairs, as the resource file holds them.
//
// Lives on the user-interface event thread; nothing here is locked.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "ui/framework/listcontrol.h"

class ArrowControl;
class ListControl;
class OptionListItem;
class VxOsdRegion;
class VxOsdScreen;
class ZelMempool;

class OptionsControl : public ScrollListBehavior {
 public:
  // StepOption's answers.
  static constexpr int32_t kStepMoved = 0;
  static constexpr int32_t kStepNoRow = 1;
  static constexpr int32_t kStepAtFirst = 2;
  static constexpr int32_t kStepAtLast = 3;

  // REQUIRES: made by operator new (size, pool); region not null. screen is
  // the owner screen's drawing screen, flushed after a key step (may be
  // null). font is a font URL (null: the FranklinGothicLight face); every
  // new row takes valueOffset, fontSize, font and the wrap default (1).
  OptionsControl(VxOsdScreen* screen, VxOsdRegion* region, const ListLayout& layout, int32_t valueOffset,
                 int32_t fontSize, const char* font);
  ~OptionsControl() override;

  // Rows. EnsureRow creates the row when it does not exist yet (a default
  // row at that index; the item count becomes row + 1). InsertRow always
  // puts a new default row at the index. The setters create the row first.
  void EnsureRow(int32_t row);
  void InsertRow(int32_t row);
  void SetRowLabel(int32_t row, ZelString* text, int32_t rowId);
  void AddOption(int32_t row, ZelString* text);
  // The row shares list (null: no options) and stands on its first option.
  void SetRowOptions(int32_t row, ZelStringList* list);
  // Every option of the option string in order, then the first one whose
  // value is currentValue becomes current (none: unchanged).
  void FillOptions(int32_t row, const ZelString* options, int32_t currentValue);

  // Row settings: row -1 sets every row and the default of new rows
  // (column mode has no default: -1 sets every row).
  void SetWrap(int32_t flag, int32_t row);
  void SetValueOffset(int32_t offset, int32_t row);
  void SetColumnMode(int32_t row);

  void SetTransparent(int32_t flag);
  void SetRedrawAllRows(int32_t flag) { fRedrawAllRowsM = flag; }
  // With 1, a row's right arrow stays inside the list's rectangle (it
  // otherwise stands the list's width right of the value column).
  void SetArrowsInList(int32_t flag) { fArrowsInListM = flag; }

  // row -1 is the current row. The option index, or -1 without that row.
  int32_t GetCurrentOption(int32_t row) const;
  // The row id, or -1 without that row or when it was never set.
  int32_t GetRowId(int32_t row) const;
  // The rows of the list (hides ListBehavior's count of row controls,
  // which is always 1 here).
  int32_t GetRowCount() const;
  // Ignores a row that does not exist and an index outside its options.
  void SetCurrentOption(int32_t row, int32_t index);
  // The current row's option one step on (fNext) or back; kStepMoved, or
  // kStepNoRow, or with the refusal sound kStepAtFirst / kStepAtLast. Draws
  // nothing: the caller redraws.
  int32_t StepOption(int32_t fNext);

  // Draws the rows, the value box and the arrows (with the redraw-all flag,
  // every other row's value box too).
  void RedrawAll();
  // Puts box (null: the control's) over row's value (-1: the current row)
  // and sets the arrows the row allows.
  void PlaceValueBox(ArrowControl* box, int32_t row);
  void RedrawOtherRows();

  // UP/DOWN and the page keys: the base's step, then the value box follows.
  void MoveLine(int32_t down) override;
  void MovePage(int32_t up) override;

  ListControl* GetList() const { return pListM.get(); }
  ArrowControl* GetValueBox() const { return pValueBoxM.get(); }
  // The row's item, or null.
  OptionListItem* GetRowItem(int32_t row) const;

 protected:
  // The refusal of a step; a seam for tests.
  virtual void PlayBonk();

 private:
  ref<OptionListItem> MakeRow(int32_t wrap, int32_t columnMode) const;
  // The item at row made again with other wrap and column-mode flags (the
  // list row keeps neither as a setting).
  void RemakeRow(int32_t row, int32_t wrap, int32_t columnMode);
  int32_t RowIndex(int32_t row) const { return row < 0 ? iCurrent : row; }

  ref<ListControl> pListM;
  ref<ArrowControl> pValueBoxM;
  int32_t nValueOffsetM;
  uint8_t nFontSizeM;
  char pFontM[128];
  int32_t fWrapM;
  int32_t nRowHeightM;
  int32_t fRedrawAllRowsM;
  int32_t fArrowsInListM;
  ZelArray rowFlagsM;  // per row: bit 0 wrap, bit 1 column mode
};

// The option strings: "label|value|" pairs one after the other; the count
// is the number of vertical bars divided by 2. A null string has none.
int32_t CountOptions(const ZelString* options);
// A new string in pool with option i's label (empty outside the options).
ref<ZelString> GetOptionText(ZelMempool* pool, const ZelString* options, int32_t i);
// 1 and option i's decimal value, or 0 (value unchanged) outside the options.
int32_t GetOptionValue(const ZelString* options, int32_t i, int32_t* value);
// 1 and the index of the first option whose value is value, else 0.
int32_t FindOptionByValue(const ZelString* options, int32_t value, int32_t* index);
