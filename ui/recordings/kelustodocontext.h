#pragma once
// The To Do list (context 32): what the recorder is going to record. Row 0
// leads to the recording history; then one row per active recording in the
// to-do query's order; then the series passes and repeating manual passes
// that no listed recording belongs to. The list fills nine items at a time
// from a background query and keeps the highlighted item across refills.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class ArrowControl;
class DbRecording;
class DbRecordingBehavior;
class DbToDoListQueryImpl;
class EvtPipeElem;
class TextControl;
class TvProgramSource;
class TvRepeatingManual;

class KelusToDoContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 32;
  static constexpr int32_t kHistoryContext = 92;
  static constexpr int32_t kProgramActionsContext = 12;
  static constexpr int32_t kBatch = 9;
  static constexpr int32_t kVisibleRows = 8;
  static constexpr int32_t kColumnCount = 7;  // the icon column first
  static constexpr int32_t kRowPitch = 37;
  static constexpr RmId kTitleText = 0x2001c;
  static constexpr RmId kHelpText = 0x20077;
  static constexpr RmId kPassDateText = 0x200a5;
  static constexpr RmId kHistoryRowText = 0x201c5;
  static constexpr RmId kPassIcon = 0xc0011;
  static constexpr uint32_t kPerfEnter = 0x50027;
  static constexpr uint32_t kIconFlags = 120;

  explicit KelusToDoContext(const ContextRow* row);
  ~KelusToDoContext() override;

  // The controls, the shared list and its arrow; the hidden sequence.
  ZelStatus Initialize() override;
  // A fresh entry (value -1) highlights row 0; refills when a change count moved.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Stops and drops the running query; the rows stay for the next entry.
  void Exit(ContextArgs* args) override;
  // Starts a new fill: row 0, then the query's first nine items.
  void UpdateData() override;
  // The running query's progress; other queries' events are passed on.
  void OnQuery(int32_t subCode, const EvtEvent& event) override;
  void OnUpDown(int32_t down) override;
  void OnSurf(int32_t up) override;
  // RIGHT acts as SELECT; LEFT leaves through the navigation.
  void OnLeftRight(int32_t right) override;
  // Row 0: the recording history; another row: the program actions.
  void OnSelect() override;
  void OnRecord() override;
  // Offers to cancel the highlighted recording or pass.
  void OnClear() override;
  // Action 0 toggles the show-all filter (hidden maintenance mode only).
  int32_t OnBackDoor(int32_t action) override;
  void DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t slideIn) override;
  int32_t FShowsGuideStatus() override { return 1; }
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // For the highlighted recording or pass, with both neighbour flags.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;
  // One row that way and UpdateCurrent, 1; 0 without a neighbour.
  int32_t MoveToNeighbor(int32_t forward, VxOsdRegion* region) override;
  void DumpState(ZelDumper* dumper) override;

  // Backwards: the highlight is past row 1; forwards: it is not the last row.
  // REQUIRES: a highlighted recording or pass.
  int32_t HasNeighbor(int32_t forward);

  // One text column in slot: row style small (18, 8, 19) with flag set,
  // large (22, 8, 15) with it clear; the rectangle stays the one given.
  static void MakeColumnList(KelusToDoContext* screen, ref<ListControl>* slot, const Rect& rect, int32_t flag);
  // AddListRowNoRetry in a retried job of its own; no result (a row that
  // cannot be added is left out).
  static void AddListRow(KelusToDoContext* screen, int32_t imageId, const UiTime& start, const DbObjId& station,
                         ZelString* title);
  // One row on every column: all look-ups first, so a failure (a transient
  // conflict only) leaves every column unchanged. REQUIRES: a job.
  static ZelStatus AddListRowNoRetry(KelusToDoContext* screen, int32_t imageId, const UiTime& start,
                                     const DbObjId& station, ZelString* title);

  // Test and neighbour views.
  int32_t GetRowCount() const;
  int32_t GetSelection() const;
  int32_t GetTopRow() const;
  int32_t GetRecordingRowCount() const { return nRecordingRowsM; }
  int32_t FFilling() const { return fFillingM; }
  int32_t FShowAll() const { return fShowAllM; }
  const DbIdList& GetExplicitIndex() const { return vExplicitIndexM; }
  DbObjId GetCurrentRecording() const { return idCurrentRecordingM; }
  DbObjId GetCurrentSource() const { return idCurrentSourceM; }
  DbToDoListQueryImpl* GetQuery() const { return queryM.get(); }
  ListControl* GetColumn(int32_t i) const;
  // Fills that reached the query's end (a test's and a benchmark's wait).
  int32_t CompletedFills() const { return nCompletedFillsM; }
  int32_t GetLastToDoRefreshCount() const { return nLastToDoRefreshCountM; }
  int32_t GetLastEpisodiaListRefreshCount() const { return nLastEpisodiaListRefreshCountM; }

 protected:
  // Where the query reports: the context manager. A seam for tests.
  virtual EvtPipeElem* QueryListener();
  // The program-actions screen's confirmations and cancellations; 1 when
  // something was cancelled.
  virtual int32_t CancelRecordingRow(DbRecording* recording);
  virtual int32_t CancelPassRow(TvProgramSource* source);
  // The hidden maintenance mode.
  virtual int32_t FBackdoorsEnabled();
  virtual void GoBack();
  virtual void Pause(int32_t ticks);

  // The row of one recording, inside the caller's job.
  ZelStatus AddRecordingRow(DbRecording* recording);
  void AddPassRows();
  // 1 when pass added a row.
  int32_t AddPassRow(TvProgramSource* source);
  // The row through AddListRow; inside a job, the job's own status.
  ZelStatus FillRow(int32_t imageId, const UiTime& start, const DbObjId& station, ZelString* title);
  // A repeating manual pass's title.
  virtual void DisplayTitle(TvRepeatingManual* source, ref<ZelString>* out);
  void UpdateCurrent();
  int32_t SelectIfCurrent(int32_t row, int32_t lastRow);
  void SelectRow(int32_t row);
  int32_t FRefreshNeeded();
  void OnItemReady(int32_t index);
  void OnBatchDone();
  // The change count of the recording list (passes 0) or the series-pass list.
  ZelStatus ReadChangeCount(int32_t passes, int32_t* count);
  void SetItemCount(int32_t n);
  void ClearRows();
  void DrawRows();
  // The recording and its showing's start of an index entry; 0 with both.
  ZelStatus FetchStart(const DbObjId& id, UiTime* start);
  // The query's filter.
  static int32_t Filter(DbRecording* recording, DbRecordingBehavior* behavior, void* datum);

  // Fields in order.
  DbObjId idCurrentRecordingM;
  UiTime tCurrentStartM;
  DbObjId idCurrentSourceM;
  int32_t nSourcePositionM;
  int32_t nRememberedTopM;
  ref<TextControl> pTextCtrlM;
  ref<ListControl> pWeekdayListM;
  ref<ListControl> pMonthDayListM;
  ref<ListControl> pTimeListM;
  ref<ListControl> pChannelNumListM;
  ref<ListControl> pCallSignListM;
  ref<ListControl> pExplicitListM;
  ref<ListControl> pProgramListM;
  DbIdList vExplicitIndexM;
  int32_t nRecordingRowsM;
  int32_t nLastToDoRefreshCountM;
  int32_t nLastEpisodiaListRefreshCountM;
  int32_t fShowAllM;
  ref<TextControl> pHelpTextCtrlM;
  ref<DbToDoListQueryImpl> queryM;
  ZelArray listedPassesM;  // object ids
  int32_t fFillingM;
  int32_t fRedrawM;
  ref<ScrollListBehavior> behaviorM;
  ref<ArrowControl> arrowM;
  int32_t nNextItemM;  // the query index the next row comes from
  int32_t nCompletedFillsM;
};

// The registry's factory of row 32.
ZelStatus MakeKelusToDoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
