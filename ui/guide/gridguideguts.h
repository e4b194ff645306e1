#pragma once
// The grid style of the program guide body: eight channel rows against a
// 90-minute window of three half-hour columns, one cell per showing on a
// five-minute raster. Channels come from one what's-on-now query that starts
// at a channel; each row's showings from a what's-on-channel query of its
// own that is extended until the row covers the window. The screen reaches
// us only through GuideGuts, we reach it only through GuideScreenServices.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "graphics/osdcolor.h"
#include "graphics/osdgeometry.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "ui/framework/uitime.h"
#include "ui/watch/guideengine.h"

class ChannelTextControl;
class DbChannelListItem;
class DbProgram;
class DbQuery;
class DbShowing;
class DbWhatsOnChannelQuery;
class DbWhatsOnNowQuery;
class EvtPipeElem;
class ListControl;
class SelectorControl;
class TextControl;

ZelStatus MakeGridGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts);

// One showing as the row's query delivered it.
class GridGuideElement : public ZelCore {
 public:
  GridGuideElement();
  ref<DbShowing> showingM;
  ref<DbProgram> programM;
  int32_t flagsM = 0;
};

// Cell kinds.
constexpr int32_t kGridCellShowing = 0;
constexpr int32_t kGridCellGap = 1;
constexpr int32_t kGridCellTrailing = 6;

class GridGuideCell : public ZelCore {
 public:
  explicit GridGuideCell(ZelMempool* pool);
  int32_t fPlaceholderM = 0;
  int32_t fGeneratedM = 0;
  ref<DbShowing> showingM;
  ref<DbProgram> programM;
  int32_t nKindM = kGridCellShowing;
  UiTime tStartM;    // truncated to five minutes
  UiTime tEndM;
  UiTime tPrevEndM;  // placeholders: the exact end of the showing before
  int32_t fMatchesFilterM = 1;
  // Layout, recomputed while fNeedsLayoutM is set.
  int32_t fNeedsLayoutM = 1;
  int32_t fVisibleM = 0;
  Rect boxM;
  int32_t fHasTextM = 0;
  Rect textBoxM;
  ref<ZelString> textM;
  int32_t fHasIconsM = 0;
  Rect iconBoxM;
  ZelArray iconIdsM;
  int32_t fStartsBeforeM = 0;
  int32_t fEndsAfterM = 0;
};

class GridGuideRow : public ZelCore {
 public:
  explicit GridGuideRow(ZelMempool* pool);
  // Not loaded, no channel, no showings; channel cell and cells dirty.
  void Empty();
  int32_t fLoadedM = 0;
  int32_t fChannelDirtyM = 0;
  int32_t fCellsDirtyM = 1;
  int32_t fIncompleteM = 0;
  int32_t fElementsChangedM = 1;
  int32_t nRequestedM = 0;
  int32_t nHighestM = -1;
  ref<DbChannelListItem> channelM;
  ZelCoreArray elementsM;  // GridGuideElement by query index
  ZelCoreArray cellsM;     // GridGuideCell, left to right
};

// What a cell's text and icons are made from; widths in the cell font.
struct GridCellWords {
  int32_t titleWidth = 0;       // m
  int32_t shortTitleWidth = 0;  // o
  int32_t separatorWidth = 0;
  int32_t ellipsisWidth = 0;
  int32_t iconCount = 0;
  int32_t extraCount = 0;
  const int32_t* extraWidths = nullptr;
};
// Where the text goes and which extra words follow the title.
struct GridCellPlan {
  int32_t visible = 0;
  Rect box;  // inside the row
  int32_t hasText = 0;
  Rect textBox;
  int32_t hasIcons = 0;
  Rect iconBox;
  int32_t extrasUsed = 0;  // extra words appended, each after a separator
  int32_t ellipsis = 0;
};
// d, e: the cell's start and end in five-minute units from the window
// start (0..18); before, after: it runs past the window's edges.
GridCellPlan PlanGridCell(int32_t d, int32_t e, int32_t before, int32_t after, const GridCellWords& words);

class GridGuideGuts : public GuideGuts {
 public:
  static constexpr int32_t kRows = 8;
  static constexpr uint32_t kWindowSeconds = 5400;
  static constexpr uint32_t kUnitSeconds = 300;
  static constexpr int32_t kUnits = 18;
  static constexpr int32_t kUnitPixels = 25;
  static constexpr int32_t kRowPixels = 27;
  static constexpr int32_t kCellsX = 139;
  static constexpr int32_t kRowsY = 158;
  static constexpr int32_t kChannelX = 9;
  static constexpr int32_t kChannelWidth = 130;
  static constexpr int64_t kDrawIntervalNs = 350000000;
  static constexpr uint32_t kChannelQueryFlags = 0x40100010u;
  static constexpr int32_t kColorComponents = 31;
  static constexpr int32_t kNoCell = -2;
  static constexpr int32_t kChannelColumn = -1;

  // REQUIRES: made by operator new (size, pool). Query events go to
  // listener (the context manager on the box); the screen outlives us.
  GridGuideGuts(GuideScreenServices* screen, ContextManager* contexts, EvtPipeElem* listener);
  ~GridGuideGuts() override;

  void Initialize(VxOsdRegion* region) override;
  void EnterGuideMode(DbChannelListItem* channel, bool fresh) override;
  void ExitGuideMode(bool toLiveTv) override;
  bool FWantClearEvents() override;
  void OnOptionsChanged() override;
  UiTime GetQueryTime() override { return tWindowStartM; }
  bool OnQuery(int32_t kind, int32_t queryId, int32_t index) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnClear() override;
  bool OnEnter() override;
  void OnPlayDirection(int32_t forward) override;
  void OnIdle() override {}
  void OnHeartbeat() override;
  void OnCatchup() override;
  void OnDelimiter() override;
  // "pChanListCtrlM" and the model's members.
  void DumpState(ZelDumper* dumper) override;
  bool FUpdatePending() override { return false; }
  bool FSelectionOnNow() override;
  void SetupColors(VxOsdRegion* region) override;
  void Draw(VxOsdRegion* region, bool full) override;

  // For the screen's state and for tests.
  int32_t GetRowCount() const { return nRowCountM; }
  int32_t GetActiveRow() const { return nActiveRowM; }
  int32_t GetActiveCell() const { return nActiveCellM; }
  int32_t GetChannelOffset() const { return nChannelOffsetM; }
  int32_t FChannelListComplete() const { return fChannelListCompleteM; }
  const UiTime& GetCursorTime() const { return tCursorM; }
  GridGuideRow* GetRow(int32_t i) const;
  DbWhatsOnNowQuery* GetChannelQuery() const { return pChannelQueryM.get(); }
  DbWhatsOnChannelQuery* GetRowQuery(int32_t i) const;
  ChannelTextControl* GetEntryControl() const { return pEntryCtrlM.get(); }
  int32_t FRedrawPending() const { return fRedrawPendingM; }
  int32_t FRedrawNow() const { return fRedrawNowM; }
  // The throttled draw: at most one draw per 350 ms of the time base.
  void ThrottledDraw();
  // A draw is wanted; the next throttled draw does it.
  void RequestRedraw() { fRedrawPendingM = 1; }

 protected:
  // Seams to the box: clock, time base, sounds, recorder status, features.
  virtual UiTime Now();
  // The processor time base in nanoseconds.
  virtual int64_t TimeBaseNs();
  virtual void PlaySound(int32_t effect);
  virtual void Refuse();
  virtual int32_t FRemoteHasDelimiter();
  // The channels and showings being recorded now.
  virtual void ReadRecordingStatus(DbIdList* channels, DbIdList* showings);
  // The program's feature codes (low 16 bits) and their texts (ZelString,
  // same index). None until the guide data carries features.
  virtual void ReadProgramFeatures(DbProgram* program, ZelArray* codes, ZelCoreArray* texts);

 private:
  // --- model (gridguideguts.cpp) ---
  void Normalize();
  void ClampCursor();
  void FindCell();
  void SnapToCell();
  void MoveTo(int32_t row, int32_t cell, const UiTime& cursor);
  void UpdateSelection();
  void RedrawSelection(int32_t row, int32_t cell);
  void Up();
  void Down();
  void PageUp();
  void PageDown();
  void Right();
  void Left();
  void NewCellAfterRowMove(int32_t row);
  void ScrollRows(int32_t delta, int32_t newActive);
  void ScrollTime(int32_t forward, uint32_t seconds);
  void StartChannelQuery(DbChannelListItem* channel);
  void AimChannelQuery();
  // The page from channel down, the selection on row.
  void JumpToChannel(DbChannelListItem* channel, int32_t row = 0);
  void Rebuild(DbChannelListItem* channel, int32_t row = 0);
  void EmptyRowAt(int32_t position);
  void StopRowQuery(int32_t position);
  bool OnChannelQuery(int32_t kind, int32_t index);
  void OnChannelItem(int32_t index);
  void OnChannelRange();
  bool OnRowQuery(int32_t position, int32_t kind, int32_t index);
  void OnRowItem(int32_t position, int32_t index);
  void RestartRowQueries();
  void RestartRowQuery(int32_t position);
  void ExtendRow(int32_t position, int32_t n);
  void CheckCoverage(int32_t position);
  void BuildCells(int32_t position);
  int32_t FCellMatches(DbProgram* program) const;
  void RefreshRecordingMarks();
  void ClearRecordingLists();
  UiTime WindowEnd() const;
  GridGuideCell* CellAt(int32_t row, int32_t cell) const;
  GridGuideCell* ActiveCell() const { return CellAt(nActiveRowM, nActiveCellM); }

  // --- drawing (gridguidedraw.cpp) ---
  void CreateControls(VxOsdRegion* region);
  void RenewHeaderTexts();
  void DrawEntryBox();
  void DrawHeader();
  void DrawChannelCell(int32_t i);
  void DrawRowCells(int32_t i);
  void ClearRowArea(int32_t i);
  void LayoutCell(GridGuideRow* row, GridGuideCell* cell);
  void DrawCell(int32_t i, int32_t a, GridGuideCell* cell);
  void DrawAndUpdate();
  int32_t MeasureCellText(const char* utf8);
  void EnsureCachedWords();
  OsdColor ColorAt(int32_t component) const;
  void SetRamp(int32_t first, int32_t type);

  GuideScreenServices* pScreenM;
  VxOsdScreen* pOsdScreenM = nullptr;
  VxOsdRegion* pRegionM = nullptr;
  ContextManager* pContextsM;
  EvtPipeElem* pListenerM;
  int32_t fFirstEntryM = 0;
  int32_t fEnteredM = 0;
  int32_t fDrawingEnabledM = 0;
  int32_t fFirstDrawPendingM = 0;
  int32_t fFirstDrawCompleteM = 0;
  int32_t fChannelQueryInRangeM = 0;
  ref<DbWhatsOnNowQuery> pChannelQueryM;
  ZelCoreArray rowQueriesM;
  uint32_t nHeartbeatsM = 0;
  DbIdList recordingChannelsM;
  DbIdList previousRecordingChannelsM;
  DbIdList recordingShowingsM;
  DbIdList previousRecordingShowingsM;
  ref<DbChannelListItem> firstChannelM;
  int32_t nChannelOffsetM = 0;
  int32_t nRowCountM = 0;
  int32_t fChannelListCompleteM = 0;
  ZelCoreArray rowsM;
  UiTime tCursorM;
  int32_t nActiveRowM = 0;
  int32_t nActiveCellM = kNoCell;
  int32_t fSnapM = 0;
  UiTime tWindowStartM;
  UiTime tChannelQueryTimeM;
  int32_t nChannelSetM = kGuideDefaultChannelSet;
  int32_t nFilterGenreM = -1;
  int32_t nEnclosingGenreM = -1;
  UiTime tLastHalfHourM;
  int32_t fNoListingsShownM = 0;

  // Drawing fields.
  int32_t fRedrawAllM = 0;
  int32_t fRedrawNowM = 0;
  int32_t fRedrawPendingM = 0;
  int64_t nLastDrawM = 0;
  int32_t fEntryDirtyM = 0;
  int32_t fHeaderDirtyM = 0;
  ref<ChannelTextControl> pEntryCtrlM;
  ref<TextControl> pDateCtrlM;
  ref<TextControl> pTimeCtrlM[3];
  ref<ListControl> pChanListCtrlM;
  ref<SelectorControl> pChannelBarM;
  ref<SelectorControl> pMatchBarM;
  ref<SelectorControl> pNoMatchBarM;
  ref<TextControl> pCellTextM;
  int32_t nIconGapM = 4;
  int32_t nIconWidthM = 30;
  int32_t aColorsM[kColorComponents] = {};
  ref<ZelString> pSeparatorM;
  int32_t nSeparatorWidthM = -1;
  ref<ZelString> pEllipsisM;
  int32_t nEllipsisWidthM = -1;
  int32_t aFeatureCodesM[4] = {};
};
