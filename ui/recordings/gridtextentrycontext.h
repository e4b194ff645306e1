#pragma once
// Typing a word with the remote: a letter grid (CLR, SP, DEL, A to Z, 0 to
// 9) on the left, the typed text above it, and on the right a help text or
// the list of matches a subclass fills. The arrows move over the grid and
// across to the list, SELECT types the highlighted cell, digits type
// themselves. Subclasses give the title, the help, the list and what
// picking an entry or leaving the grid to the left means. The text
// survives visits; a main-menu visit in between starts it afresh.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "runtime/zelstring.h"
#include "ui/recordings/themebasecontext.h"

class ArrowControl;
class ListControl;
class ScrollListBehavior;
class TextControl;
class TextGridControl;
class ZelDumper;

class GridTextEntryContext : public ThemeBaseContext {
 public:
  static constexpr int32_t kGridColumns = 4;
  static constexpr int32_t kGridRows = 10;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kTextMax = 255;  // characters; the buffer holds 256 bytes
  static constexpr uint8_t kCharDelete = 8;
  static constexpr uint8_t kCharClear = 12;
  static constexpr int32_t kActiveGrid = 0;
  static constexpr int32_t kActiveList = 1;
  // The grid row moving right reaches for each list row, and back.
  static const int32_t kGridRowToListRow[kGridRows];
  static const int32_t kListRowToGridRow[kVisibleRows];

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit GridTextEntryContext(const ContextRow* row);
  // Frees the text buffer to its pool and releases the controls.
  ~GridTextEntryContext() override;

  ZelStatus Initialize() override;
  // Highlight on A; a main-menu visit since the last Enter empties the text.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnThumbs(int32_t up) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  void OnPlayDirection(int32_t forward) override;
  int32_t OnBackDoor(int32_t action) override;
  void UpdateData() override;
  // (full, keepBackground).
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t unused) override;
  void DumpState(ZelDumper* dumper) override;

  // The subclass's hooks.
  virtual void OnLeftOfGrid() {}
  // SELECT or RIGHT while the list is active.
  virtual void OnSelectInList() {}
  virtual ref<ZelString> GetTitleString() { return nullptr; }
  virtual ref<ZelString> GetHelpString() { return nullptr; }
  // Makes pListCtrlM and the list arrows (arrowRect: the arrows' place).
  virtual void CreateList(const Rect& arrowRect);
  // Registers pListCtrlM as the list behaviour's row control.
  virtual void AttachList();
  // Shows the text and its "_" mark and redraws; afterDelete is 1 after a
  // deletion. REQUIRES: the text is shorter than 256 (assertion "UpdateEntry").
  virtual void UpdateEntry(int32_t afterDelete);
  // The item to select when a list from a larger source is paged; -1 none.
  virtual int32_t OnListPage(int32_t direction) { (void)direction; return -1; }

  // The one way the text changes: 0 is refused, 8 deletes, 12 clears, any
  // other byte is appended (not a leading space, not beyond 255).
  void AddChar(int32_t character);
  // The list active at visibleRow (clamped to the last item).
  void FocusList(int32_t visibleRow);
  void EnterListFromGrid(int32_t up);
  void OnLeftRightInGrid(int32_t right);
  void OnLeftRightInList(int32_t right);
  void OnUpDownInGrid(int32_t down);
  void SelectInGrid();
  void UpdateGridArrows();

  // Views for subclasses and tests.
  const char* GetEntryText() const { return vEntryStringM ? vEntryStringM : ""; }
  int32_t GetActiveElement() const { return eActiveUiElementM; }
  ListControl* GetListControl() const { return pListCtrlM.get(); }
  TextGridControl* GetGridControl() const { return pGridCtrlM.get(); }
  ArrowControl* GetGridArrowControl() const { return pGridArrowCtrlM.get(); }
  TextControl* GetEntryControl() const { return pEntryTextCtrlM.get(); }
  ScrollListBehavior* GetListBehavior() const;

 protected:
  // Screen update of the drawing surface.
  void UpdateScreen();
  // The list exists, has items and the behaviour counts at least one.
  int32_t FListEnterable() const;
  // Puts the grid highlight on (row, column); a failure is an assertion
  // naming caller.
  void PlaceGrid(int32_t row, int32_t column, const char* caller);

  int32_t fBackdoormode;
  int32_t eActiveUiElementM;
  int32_t iLastGridXM;
  int32_t iLastGridYM;
  char* vEntryStringM;
  int32_t nLastKeluCentralEntryCountM;
  ref<ZelString> pTitleStringM;
  int32_t iKeywordListOffsetM;
  ref<TextControl> pTitleTextCtrlM;
  ref<TextControl> pEntryTextCtrlM;
  ref<TextControl> pHelpTextCtrlM;
  ref<ZelCore> pReservedCtrlM;
  ref<TextGridControl> pGridCtrlM;
  ref<ListControl> pListCtrlM;
  ref<ArrowControl> pGridArrowCtrlM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> listArrowM;
};
