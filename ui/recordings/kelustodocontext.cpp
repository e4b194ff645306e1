// The To Do list screen: its rows, the fill from the to-do query, the
// highlight kept across refills, and CLEAR's cancellation.
#include "ui/recordings/kelustodocontext.h"

#include <algorithm>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbcachelist.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/query/dbtodolistquery.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

constexpr char kIdent[] = "ContextMgr";

const UiResourceText kTexts[] = {
    {KelusToDoContext::kTitleText, "To Do List"},
    {KelusToDoContext::kHelpText,
     "Nothing is scheduled to record. Programs you choose to record, and your Season Passes, are listed here."},
    {KelusToDoContext::kPassDateText, "Season Pass"},
    {KelusToDoContext::kHistoryRowText, "Recording History"},
};
// The count comes from the array's size, so a new text needs only its own entry in kTexts.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);
constexpr int32_t kFrameWidth = 640;
// SetActive asks for nine; the query keeps a neighbour either side.
constexpr int32_t kQueryCapacity = KelusToDoContext::kBatch + 2;

// Rectangles are given as x, y, width, height.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// The arrows and the bar stand 31 pixels into their rows' pitch, as a menu's
// over its list (the framework's selector and list rectangles): the
// control starts that far above the first row.
const Rect kArrowRect = XYWH(83, 36 - 31, 545, 37);

// The pointer to member lets one static table serve every screen object: Initialize applies it to
// this. A nonzero flag picks the small row style, 0 the large one.
struct ColumnPlace {
  ref<ListControl> KelusToDoContext::*slot;
  Rect rect;
  int32_t flag;
};

// Row styles: the same 37-pixel pitch, so the seven columns line up.
const ListLayout kSmallStyle{Rect(), 18, 8, 19};
// 22 + 15 gives the same 37 as 18 + 19 above. Another text size has to keep that sum, or its
// column drifts against the others further down the list.
const ListLayout kLargeStyle{Rect(), 22, 8, 15};

// Transient conflicts: the row's job runs again, nothing is logged.
bool FTransient(ZelStatus status) {
  // Used in two ways: LogRowError stays silent for these codes, and StationText passes them up so
  // that the row's job can run again.
  return status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 || status == 0x30021;
}

void LogRowError(ZelStatus status, int32_t line) {
  if (!FTransient(status)) ZelLog(0, 6, kIdent, "kelusToDo %s: line %d", ZelErrorName(status), line);
}

// A station text for a row; a lasting failure shows nothing.
ZelStatus StationText(ZelStatus (*get)(ref<ZelString>*, ZelMempool*, const DbObjId&), ZelMempool* pool,
                      const DbObjId& station, ref<ZelString>* out) {
  // After kZelOk *out is never null, even if get succeeded without giving a text, so
  // AddListRowNoRetry uses it unchecked.
  ZelStatus status = get(out, pool, station);
  if (status && FTransient(status)) return status;
  if (status || !*out) *out = new (pool) ZelString("");
  return kZelOk;
}

}  // namespace

// vExplicitIndexM starts empty, which FRefreshNeeded reads as never filled, so the first Enter
// runs UpdateData. With both ids null there is no item to look for during that fill.
KelusToDoContext::KelusToDoContext(const ContextRow* row)
    : VxContext(row),
      idCurrentRecordingM(DbNullObjId),
      idCurrentSourceM(DbNullObjId),
      nSourcePositionM(-1),
      nRememberedTopM(0),
      vExplicitIndexM(Pool()),
      nRecordingRowsM(0),
      nLastToDoRefreshCountM(-1),
      nLastEpisodiaListRefreshCountM(-1),
      fShowAllM(0),
      listedPassesM(Pool(), kOwnerOsd),
      fFillingM(0),
      fRedrawM(0),
      nNextItemM(0),
      nCompletedFillsM(0) {}

KelusToDoContext::~KelusToDoContext() {
  // The query holds this object as the datum of Filter, so it is stopped before the object goes
  // away.
  if (queryM) queryM->Stop();
  queryM = nullptr;
}

ZelStatus KelusToDoContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* region = GetMainRegion();
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(), RmGetString(kTitleText).get(), nullptr, 48);
  pHelpTextCtrlM = new (Pool()) TextControl(ToDoRects[7], region, RmGetString(kHelpText).get(), nullptr, 22);
  pHelpTextCtrlM->SetWordWrap(1);
  static const ColumnPlace kColumns[] = {
      {&KelusToDoContext::pWeekdayListM, ToDoRects[1], 1},
      {&KelusToDoContext::pMonthDayListM, ToDoRects[2], 1},
      {&KelusToDoContext::pTimeListM, ToDoRects[3], 1},
      {&KelusToDoContext::pChannelNumListM, ToDoRects[4], 1},
      {&KelusToDoContext::pCallSignListM, ToDoRects[5], 1},
      {&KelusToDoContext::pProgramListM, ToDoRects[6], 0},
  };
  // Only the six text columns come from the table. The icon column is made separately below, with
  // rows as high as the full pitch and no gap.
  for (const ColumnPlace& column : kColumns) MakeColumnList(this, &(this->*column.slot), column.rect, column.flag);
  ListLayout icons{ToDoRects[0], kRowPitch, kVisibleRows, 0};
  pExplicitListM = new (Pool()) ListControl(region, icons);

  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  // One behaviour drives all the columns, so they scroll and highlight as one row. The lists must
  // exist by now, as GetColumn hands out whatever the slots hold.
  for (int32_t i = 0; i < kColumnCount; i++) behaviorM->AddRow(GetColumn(i));
  arrowM = new (Pool()) ArrowControl(kArrowRect, region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(kRowPitch);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  // The maintenance sequence: 0, 3, 2, ENTER (keys that do nothing here).
  AddKeySequence(std::u16string{kKeyNum0, kKeyNum0 + 3, kKeyNum0 + 2, kKeyEnter}, 0);
  return 0;
}

// The icon column comes first and the title last; an index out of range gives null. The array must
// name kColumnCount lists, since an entry left out would be a null pointer that columns[i]->get()
// follows.
ListControl* KelusToDoContext::GetColumn(int32_t i) const {
  const ref<ListControl>* columns[kColumnCount] = {&pExplicitListM, &pWeekdayListM, &pMonthDayListM, &pTimeListM,
                                                   &pChannelNumListM, &pCallSignListM, &pProgramListM};
  return i >= 0 && i < kColumnCount ? columns[i]->get() : nullptr;
}

// Both layouts get the rectangle, so the SetLayout at the end changes the row style and not the
// column's place.
void KelusToDoContext::MakeColumnList(KelusToDoContext* screen, ref<ListControl>* slot, const Rect& rect,
                                      int32_t flag) {
  ListLayout small = kSmallStyle, large = kLargeStyle;
  small.rect = rect;
  large.rect = rect;
  ref<ListControl> made = new (screen->Pool()) ListControl(screen->GetMainRegion(), small);
  *slot = made;  // the slot's old list goes with its last reference
  made->SetLayout(flag ? small : large);
}

// A start equal to the forever time marks a pass: "Season Pass" goes into the weekday column, and
// date and time stay empty. A null title is shown as empty text. A transient station error returns
// before any column is touched, so another run cannot leave half a row or a second one.
ZelStatus KelusToDoContext::AddListRowNoRetry(KelusToDoContext* screen, int32_t imageId, const UiTime& start,
                                              const DbObjId& station, ZelString* title) {
  ZelMempool* pool = screen->Pool();
  ref<ZelString> weekday, date, time, number, callSign;
  UiTime forever;
  forever.SetForever();
  if (UiTime::Equal(start, forever)) {
    weekday = RmGetString(kPassDateText);
    date = new (pool) ZelString("");
    time = new (pool) ZelString("");
  } else {
    UiTime local = start;
    local.ToLocal();
    // The short name: the long one runs over the date and time columns.
    GetWeekdayName(&weekday, local, pool, false);
    FormatDate(&date, local, pool, true, false);
    FormatTimeOfDay(&time, local, pool, false, false, 0, false, false);
  }
  if (ZelStatus s = StationText(GetStationChannelNumberTextNoRetry, pool, station, &number)) return s;
  if (ZelStatus s = StationText(GetStationCallSignNoRetry, pool, station, &callSign)) return s;
  // Every look-up is done: the row goes onto all seven columns or none.
  screen->pWeekdayListM->AddTextItem(weekday.get(), nullptr, -1, 18, 0, -4, -4);
  screen->pMonthDayListM->AddTextItem(date.get(), nullptr, -1, 18, 0, 0, 0);
  screen->pTimeListM->AddTextItem(time.get(), nullptr, -1, 18, 0, 0, 0);
  screen->pChannelNumListM->AddTextItem(number.get(), nullptr, -1, 18, 0, 0, 0);
  screen->pCallSignListM->AddTextItem(callSign.get(), nullptr, -1, 18, 0, 0, 0);
  screen->pExplicitListM->AddImageItem(static_cast<uint32_t>(imageId));
  ref<ZelString> empty;
  if (!title) empty = new (pool) ZelString("");
  screen->pProgramListM->AddTextItem(title ? title : empty.get(), nullptr, -1, 22, 0, 0, 0);
  return kZelOk;
}

// Each run is a job of its own, repeated while DbJobFRetry asks for it, up to kDbMaxJobRuns times.
// A row that still fails is dropped without a result, so a caller that must know compares item
// counts, as AddPassRows does.
void KelusToDoContext::AddListRow(KelusToDoContext* screen, int32_t imageId, const UiTime& start,
                                  const DbObjId& station, ZelString* title) {
  for (int32_t run = 0; run < kDbMaxJobRuns; run++) {
    DbJobEndGuard guard;
    DbJobBegin(screen->Pool(), 1);
    ZelStatus status = AddListRowNoRetry(screen, imageId, start, station, title);
    DbJobEnd();
    guard.doneM = 1;
    if (!DbJobFRetry(&status)) return;
  }
}

// Within a job the status is the row's own. Outside one the answer is kZelOk even if AddListRow
// gave up, so it does not prove that a row was added.
ZelStatus KelusToDoContext::FillRow(int32_t imageId, const UiTime& start, const DbObjId& station,
                                    ZelString* title) {
  // Inside a row's job the retry belongs to that job: a nested RETRY block
  // would only log its stack for every row.
  if (DbFInJob()) return AddListRowNoRetry(this, imageId, start, station, title);
  AddListRow(this, imageId, start, station, title);
  return kZelOk;
}

// These three give 0 until Initialize has made the behaviour, so callers need no null test for
// reading.
int32_t KelusToDoContext::GetRowCount() const { return behaviorM ? behaviorM->GetItemCount() : 0; }
int32_t KelusToDoContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
int32_t KelusToDoContext::GetTopRow() const { return behaviorM ? behaviorM->GetTopIndex() : 0; }

void KelusToDoContext::SetItemCount(int32_t n) {
  if (behaviorM) behaviorM->SetItemCount(n);
}

// Row i of each column, entry i of vExplicitIndexM and the behaviour's item i describe the same
// thing, so they are emptied together. nRecordingRowsM marks where the recordings end and the
// passes begin.
void KelusToDoContext::ClearRows() {
  for (int32_t i = 0; i < kColumnCount; i++) GetColumn(i)->RemoveAll();
  vExplicitIndexM.Clear();
  listedPassesM.Remove(0, listedPassesM.Count());
  nRecordingRowsM = 0;
  SetItemCount(0);
}

// Only starts the fill: it puts up the history row and sets the query going. The recordings arrive
// later through OnQuery, and the passes follow once the query is at its end. The remembered item
// is left untouched, so that the fill can find it again.
void KelusToDoContext::UpdateData() {
  ClearRows();
  // The history row has no object. The null id holds its place, so that row numbers and positions
  // in vExplicitIndexM agree.
  vExplicitIndexM.Append(DbNullObjId);
  ZelMempool* pool = Pool();
  ref<ZelString> empty = new (pool) ZelString("");
  pWeekdayListM->AddTextItem(RmGetString(kHistoryRowText).get(), nullptr, -1, 18, 0, -4, -4);
  for (ListControl* column : {pMonthDayListM.get(), pTimeListM.get(), pChannelNumListM.get(), pCallSignListM.get(),
                              pExplicitListM.get()})
    column->AddTextItem(empty.get(), nullptr, -1, 18, 0, 0, 0);
  pProgramListM->AddTextItem(empty.get(), nullptr, -1, 22, 0, 0, 0);
  SetItemCount(1);
  nRecordingRowsM = 1;
  // The old query is stopped before it is replaced; events it has already sent carry another
  // serial number and no longer match in OnQuery.
  if (queryM) queryM->Stop();
  queryM = DbToDoListQueryImpl::Create(pool, QueryListener(), kQueryCapacity, 1, 0, 1, 0, Filter, this);
  // While this is 1 the highlight has not been placed yet, and the movement, SELECT and CLEAR
  // handlers do nothing.
  fFillingM = 1;
  fRedrawM = 0;
  nNextItemM = 0;
  queryM->SetActive(0, kBatch);
}

EvtPipeElem* KelusToDoContext::QueryListener() { return pContextsM; }

// Hides presentation values 4 to 8 unless fShowAllM is set: 3 and 9 are listed, 4 and 8 are not. A
// recording without a behaviour counts as 0 and is listed.
int32_t KelusToDoContext::Filter(DbRecording*, DbRecordingBehavior* behavior, void* datum) {
  auto* screen = static_cast<KelusToDoContext*>(datum);
  if (screen->fShowAllM) return 1;
  int32_t presentation = behavior ? behavior->GetPresentationBehavior() : 0;
  return presentation < 4 || presentation > 8;
}

// Runs inside the retry job of OnItemReady and may be repeated from the top. The steps that can
// fail therefore come first, and the id is appended only once the row is in the columns.
ZelStatus KelusToDoContext::AddRecordingRow(DbRecording* recording) {
  ref<DbShowing> showing;
  if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
  DbObjId station = showing->GetStation();
  ref<ZelString> title;
  if (ZelStatus s = RecordingTitleToStringNoRetry(&title, Pool(), recording, false, false)) {
    LogRowError(s, 1035);
    return s;
  }
  UiTime start;
  start.SetDaysSeconds(showing->GetDate(), showing->GetTime());
  RmId icon = 0;
  if (ZelStatus s = GetShowingIcon(recording, kIconFlags, &icon)) {
    LogRowError(s, 1050);
    return s;
  }
  if (ZelStatus s = FillRow(static_cast<int32_t>(icon), start, station, title.get())) {
    LogRowError(s, 1058);
    return s;
  }
  vExplicitIndexM.Append(recording->GetObjectRef());
  // Collects the sources behind the listed recordings, each once, so that AddPassRows can leave
  // out passes that already have a recording here.
  for (int32_t i = 0; i < recording->GetProgramSourceCount(); i++) {
    uint32_t id = recording->GetProgramSource(i).idFile;
    if (!listedPassesM.Contains(id)) listedPassesM.Append(id);
  }
  SetItemCount(vExplicitIndexM.Count());
  return kZelOk;
}

// The result says whether the source is of a kind that gets a row, not that the row went in. If
// the series cannot be fetched, the title stays null and the row shows empty text beside the
// station.
int32_t KelusToDoContext::AddPassRow(TvProgramSource* source) {
  ref<ZelString> title;
  DbObjId station = DbNullObjId;
  if (source->GetSourceType() == kSourceSeriesPass) {
    auto* pass = static_cast<TvEpisodia*>(source);
    ref<DbSeries> series;
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // The job may run more than once, so each run drops what the one before it fetched.
      series = nullptr;
      return DbSeriesBase::Fetch(pass->GetSeries(), &series);
    });
    if (status == kZelOk) GetSeriesTitleText(&title, Pool(), series.get(), false, false);
    station = pass->GetStation();
  } else if (source->GetSourceType() == kSourceRepeatingManual) {
    auto* manual = static_cast<TvRepeatingManual*>(source);
    DisplayTitle(manual, &title);
    station = manual->GetStation();
  } else {
    return 0;
  }
  UiTime forever;
  forever.SetForever();
  FillRow(static_cast<int32_t>(kPassIcon), forever, station, title.get());
  return 1;
}

void KelusToDoContext::AddPassRows() {
  ZelArray ids(Pool(), kOwnerOsd);
  // If reading the ids fails, whatever was collected is thrown away and no pass rows are added.
  if (GetProgramSourceIds(Pool(), &ids)) ids.Remove(0, ids.Count());
  for (int32_t i = 0; i < ids.Count(); i++) {
    DbObjId id{ids.Get(i), -1};
    ref<TvProgramSource> source;
    if (TvProgramSource::OpenRetried(id, Pool(), &source) || !source) break;
    if (listedPassesM.Contains(id.idFile)) continue;
    // AddPassRow returns 1 even when the row was given up, so the title column's count decides.
    // Appending an id without a row would shift every later entry.
    int32_t rowsBefore = pProgramListM->GetItemCount();
    if (AddPassRow(source.get()) && pProgramListM->GetItemCount() > rowsBefore) {
      vExplicitIndexM.Append(id);
      SetItemCount(vExplicitIndexM.Count());
    }
  }
  // Notes the change count of the pass list; FRefreshNeeded compares against it on the next Enter.
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbCacheList> list;
    if (!manager) return errDbNotFound;
    if (ZelStatus s = manager->GetEpisodiaList(&list)) return s;
    if (list) nLastEpisodiaListRefreshCountM = list->GetChangeCount();
    return kZelOk;
  });
}

// *out is never null on return: a title that cannot be read becomes an empty string.
void KelusToDoContext::DisplayTitle(TvRepeatingManual* source, ref<ZelString>* out) {
  *out = nullptr;
  DbRetryJob(Pool(), [&]() -> ZelStatus { return GetDisplayTitleNoRetry(Pool(), source, out); });
  if (!*out) *out = new (Pool()) ZelString("");
}

// Word 1 carries the query's serial number. Events of another query, or any that arrive after Exit
// has dropped queryM, go to the base class instead of adding rows.
void KelusToDoContext::OnQuery(int32_t subCode, const EvtEvent& event) {
  if (!queryM || event.Word(1) != queryM->nSerialM) return VxContext::OnQuery(subCode, event);
  if (subCode == kDbQueryItemReady) return OnItemReady(static_cast<int32_t>(event.Word(2)));
  if (subCode == kDbQuerySettled) OnBatchDone();
}

void KelusToDoContext::OnItemReady(int32_t index) {
  // A neighbour the query holds again after the window moved is not new.
  if (index < nNextItemM) return;
  // Moved on before the recording is read, so an item that cannot be shown counts as handled and
  // is not requested again.
  nNextItemM = index + 1;
  ref<DbRecording> recording = queryM->GetRecording(index);
  if (!recording) return;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus { return AddRecordingRow(recording.get()); });
  if (status) return;
  nRecordingRowsM = vExplicitIndexM.Count();
  int32_t rows = GetRowCount();
  // The row tested lies kBatch + 1 back from the count, so a batch of rows already follows it when
  // the highlight is placed. With a batch of 9, 14 rows test row 4 and leave rows 5 to 13 below
  // it. The redraw itself waits for OnBatchDone.
  if (fFillingM && rows >= kBatch + 1 && SelectIfCurrent(rows - (kBatch + 1), 0)) {
    fFillingM = 0;
    fRedrawM = 1;
  }
}

// Called when the query has delivered its current window. Before the end it draws if needed and
// asks for the next window; at the end it adds the passes, settles the highlight and notes the
// change count this fill stands for.
void KelusToDoContext::OnBatchDone() {
  if (!queryM->FAtEnd()) {
    // Once the highlight is placed, rows are drawn only while the new ones may be near the window.
    // With top row 0 and a batch of 9 that means fewer than 18 rows; later batches are added
    // without drawing.
    if ((!fFillingM && GetRowCount() - kBatch < GetTopRow() + kBatch) || fRedrawM) {
      DrawRows();
      fRedrawM = 0;
    }
    // From the next item the query owes: rows it could not show are not
    // asked for again.
    queryM->SetActive(nNextItemM, kBatch);
    return;
  }
  // Has to wait for the last recording: listedPassesM is complete only now, and pass rows must
  // follow all recordings for nRecordingRowsM to divide them.
  AddPassRows();
  if (fFillingM) {
    int32_t rows = GetRowCount();
    int32_t placed = 0;
    // Picks up where OnItemReady stopped: with 14 recording rows and a batch of 9 it has tested up
    // to row 4, so this starts at row 5. The last row is flagged so that SelectIfCurrent can
    // settle for a substitute.
    for (int32_t r = std::max(0, nRecordingRowsM - kBatch); r < rows && !placed; r++)
      placed = SelectIfCurrent(r, r == rows - 1);
    // The remembered item is gone and nothing later is listed: the last
    // row, and the current item follows it (else it names the cancelled one).
    if (!placed) {
      SelectRow(rows - 1);
      UpdateCurrent();
    }
  }
  fFillingM = 0;
  fRedrawM = 0;
  DrawRows();
  // Entering drew the screen while the query still owed its items: an
  // empty list's help text comes now.
  if (GetRowCount() == 1 && pHelpTextCtrlM) {
    pHelpTextCtrlM->Draw();
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  }
  int32_t count = 0;
  if (ReadChangeCount(0, &count) == kZelOk) nLastToDoRefreshCountM = count;
  nCompletedFillsM++;
}

// A nonzero passes reads the pass list's counter, 0 the recording list's. *count is written only
// on success.
ZelStatus KelusToDoContext::ReadChangeCount(int32_t passes, int32_t* count) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (!manager) return errDbNotFound;
    ref<DbCacheList> list;
    ZelStatus s = passes ? manager->GetEpisodiaList(&list) : manager->GetRecordingList(&list);
    if (s) return s;
    if (!list) return errDbNotFound;
    *count = list->GetChangeCount();
    return kZelOk;
  });
}

int32_t KelusToDoContext::FRefreshNeeded() {
  // Never filled: there is nothing to keep.
  if (vExplicitIndexM.Count() == 0) return 1;
  int32_t count = 0;
  // If the recording counter cannot be read, the rows on hand are kept; a failed read of the pass
  // counter below ends the same way.
  if (ReadChangeCount(0, &count)) return 0;
  if (count != nLastToDoRefreshCountM) return 1;
  return ReadChangeCount(1, &count) == kZelOk && count != nLastEpisodiaListRefreshCountM;
}

// Both look-ups run in one job, and *start is written only when both succeed.
ZelStatus KelusToDoContext::FetchStart(const DbObjId& id, UiTime* start) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbRecording> recording;
    if (ZelStatus s = DbRecordingBase::Fetch(id, &recording)) return s;
    ref<DbShowing> showing;
    if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
    start->SetDaysSeconds(showing->GetDate(), showing->GetTime());
    return kZelOk;
  });
}

// Remembers the highlighted item by its id, because a refill can change the row numbers. The top
// row, a recording's start time and a pass's position are kept as well, for SelectIfCurrent to
// find the nearest substitute when the item is gone. The history row counts as no item.
void KelusToDoContext::UpdateCurrent() {
  nRememberedTopM = GetTopRow();
  int32_t row = GetSelection();
  if (row <= 0 || row >= vExplicitIndexM.Count()) {
    idCurrentRecordingM = DbNullObjId;
    idCurrentSourceM = DbNullObjId;
    return;
  }
  if (row < nRecordingRowsM) {
    idCurrentRecordingM = vExplicitIndexM.GetAt(row);
    idCurrentSourceM = DbNullObjId;
    FetchStart(idCurrentRecordingM, &tCurrentStartM);
    return;
  }
  idCurrentRecordingM = DbNullObjId;
  idCurrentSourceM = vExplicitIndexM.GetAt(row);
  // Counted from the first pass row: with 6 recording rows, history included, row 8 is position 2.
  nSourcePositionM = row - nRecordingRowsM;
}

// Returns 1 when the search for the remembered item is over and 0 when the caller should try a
// later row. With nothing remembered it ends at once and leaves the selection alone. After
// choosing a substitute it calls UpdateCurrent, so the remembered ids name the row now
// highlighted.
int32_t KelusToDoContext::SelectIfCurrent(int32_t row, int32_t lastRow) {
  bool noRecording = idCurrentRecordingM == DbNullObjId;
  if ((noRecording && idCurrentSourceM == DbNullObjId) || vExplicitIndexM.Count() == 0) return 1;
  if (row < 0 || row >= vExplicitIndexM.Count()) return 0;
  DbObjId entry = vExplicitIndexM.GetAt(row);
  // Row 0 (the history) stands for no remembered item.
  if (row > 0 && ((!noRecording && entry == idCurrentRecordingM) || (noRecording && entry == idCurrentSourceM))) {
    SelectRow(row);
    return 1;
  }
  if (noRecording) {
    // A missing pass is replaced only at the last row, when every pass has had its chance to
    // match. The highlight then takes the old position among the passes, and SelectRow limits it
    // to the rows there are.
    if (!lastRow) return 0;
    SelectRow(nRecordingRowsM + nSourcePositionM);
    UpdateCurrent();
    return 1;
  }
  // A missing recording gives way to the first one tested that starts later: if 8:00 is gone, a
  // row at 7:00 is refused and one at 9:00 taken. A row past the recordings is a pass, has no
  // start to compare and is accepted as it is.
  if (row < nRecordingRowsM) {
    UiTime start;
    if (FetchStart(entry, &start) || !UiTime::Less(tCurrentStartM, start)) return 0;
  }
  SelectRow(row);
  UpdateCurrent();
  return 1;
}

// Restores the remembered top row first, so the highlight reappears at its old height on the
// screen where it can. The top moves only if row would fall outside the visible rows. A row past
// the end becomes the last one.
void KelusToDoContext::SelectRow(int32_t row) {
  int32_t rows = GetRowCount();
  if (rows == 0) return;
  row = std::min(row, rows - 1);
  behaviorM->SetTopIndex(std::min(nRememberedTopM, rows - 1));
  behaviorM->SetSelection(row);
  // Read back, since the behaviour may have changed the top while taking the selection.
  int32_t top = behaviorM->GetTopIndex();
  if (row < top || row >= top + kVisibleRows)
    behaviorM->SetTopIndex(std::min(row, std::max(0, rows - kVisibleRows + 1)));
}

void KelusToDoContext::DrawRows() {
  if (!behaviorM) return;
  behaviorM->UpdateArrowStates(1);
  behaviorM->DrawRows(1);
  behaviorM->DrawArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void KelusToDoContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(kPerfEnter);
  VxContext::Enter(args, previousId, previous);
  // An argument of -1 asks for a start at the top. UpdateCurrent then forgets the old item, so a
  // refill below does not move the highlight back to it.
  if (args && args->argument == -1 && GetRowCount() > 0) {
    behaviorM->SetTopIndex(0);
    behaviorM->SetSelection(0);
    UpdateCurrent();
  }
  // Otherwise the rows and the highlight of the last visit are shown again without a query.
  if (FRefreshNeeded()) {
    if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
    UpdateData();
  }
  DisplayEverything(1, 0, 1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void KelusToDoContext::Exit(ContextArgs* args) {
  if (queryM) queryM->Stop();
  queryM = nullptr;
  // Cleared because no query is left to end the fill, and the keys would stay dead on the next
  // visit.
  fFillingM = 0;
  VxContext::Exit(args);
}

void KelusToDoContext::OnUpDown(int32_t down) {
  // Keys are ignored during a fill: UpdateCurrent would overwrite the remembered item while it is
  // still being looked for.
  if (fFillingM) return;
  if (GetRowCount() <= 1) return PlayBonk();
  behaviorM->MoveLine(down);
  UpdateCurrent();
}

void KelusToDoContext::OnSurf(int32_t up) {
  if (fFillingM) return;
  behaviorM->MovePage(up);
  UpdateCurrent();
}

void KelusToDoContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (arrowM) arrowM->SetVisible(0);
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(kArrowRect.left, 0, kFrameWidth, osd->GetHeight()), 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  GoBack();
}

void KelusToDoContext::GoBack() {
  if (pNavigationM) pNavigationM->GoBack();
}

void KelusToDoContext::OnSelect() {
  if (fFillingM) return;
  if (GetRowCount() == 0) return PlayBonk();
  if (GetSelection() == 0) {
    if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
    if (pContextsM) pContextsM->GotoContext(kHistoryContext, 0, nullptr);
    return;
  }
  // GetFindActionsInfo answers from the remembered ids, so they are brought up to date before the
  // actions screen opens.
  UpdateCurrent();
  if (pContextsM) pContextsM->GotoContext(kProgramActionsContext, 0, nullptr);
}

void KelusToDoContext::OnRecord() {
  PlaySound(7);
  OnSelect();
}

void KelusToDoContext::OnClear() {
  if (fFillingM) return;
  int32_t row = GetSelection();
  // The history row cannot be cancelled, and a row without an entry in vExplicitIndexM has nothing
  // to fetch.
  if (GetRowCount() == 0 || row <= 0 || row >= vExplicitIndexM.Count()) return PlayBonk();
  if (fKeySoundsM) PlaySound(7);
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  // Stores the item's start or position before it is cancelled, so that the refill can put the
  // highlight on a neighbour.
  UpdateCurrent();
  DbObjId entry = vExplicitIndexM.GetAt(row);
  int32_t cancelled = 0;
  if (row < nRecordingRowsM) {
    ref<DbRecording> recording;
    if (DbRetryJob(Pool(), [&]() -> ZelStatus {
          recording = nullptr;
          return DbRecordingBase::Fetch(entry, &recording);
        }) == kZelOk)
      cancelled = CancelRecordingRow(recording.get());
  } else {
    ref<TvProgramSource> source;
    if (TvProgramSource::OpenRetried(entry, Pool(), &source) == kZelOk && source)
      cancelled = CancelPassRow(source.get());
  }
  // Refills only after a cancellation. The rows are drawn in either case, since the question may
  // have covered them.
  if (cancelled) UpdateData();
  DrawRows();
}

// Returns 0 when the details cannot be read, which OnClear treats as nothing cancelled.
int32_t KelusToDoContext::CancelRecordingRow(DbRecording* recording) {
  ref<FindActionsInfo> info;
  if (DbRetryJob(Pool(), [&]() -> ZelStatus {
        info = nullptr;
        return FindActionsInfo::CreateForRecording(Pool(), recording, &info);
      }) != kZelOk || !info)
    return 0;
  return CancelRecordingWithConfirm(this, info.get());
}

int32_t KelusToDoContext::CancelPassRow(TvProgramSource* source) { return CancelEpisodiaWithConfirm(this, source); }

int32_t KelusToDoContext::FBackdoorsEnabled() { return AreBackdoorsEnabled(); }

void KelusToDoContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

// Action 0 is the number Initialize registers for its key sequence; it switches Filter between
// hiding and showing everything and refills the list. Any other action only sounds. The result is
// 1 on each path, refused or not.
int32_t KelusToDoContext::OnBackDoor(int32_t action) {
  if (!FBackdoorsEnabled()) {
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(5);
    Pause(25);
  }
  if (action == 0) {
    fShowAllM = !fShowAllM;
    UpdateData();
  }
  return 1;
}

void KelusToDoContext::DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t slideIn) {
  (void)draw;
  if (!behaviorM) return;
  behaviorM->UpdateArrowStates(0);
  // During a fill the highlight is not settled, so the rows are left for OnBatchDone to draw.
  if (!fFillingM) behaviorM->DrawRows(!onlyDirty);
  // True while the query still has items to deliver. The help text then waits, because one row
  // does not yet mean an empty list, and the busy sign takes the place of the arrows.
  bool owes = queryM && !queryM->FActiveSettled();
  if (GetRowCount() == 1 && !owes && pHelpTextCtrlM) pHelpTextCtrlM->Draw();
  if (slideIn) SlideIn(GetMainRegion(), GetDrawingScreen());
  if (owes) {
    if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  } else {
    behaviorM->DrawArrows();
  }
  if (!onlyDirty && pTextCtrlM) {
    // The title in the band's amber on every visit: a dialog drawn over
    // this screen (the cancel question) leaves the band's ramp grey.
    if (VxOsdRegion* title = TitleRegion(); title && title != GetMainRegion())
      title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
    pTextCtrlM->Draw();
  }
}

ZelStatus KelusToDoContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(kTitleText);
  return 0;
}

int32_t KelusToDoContext::HasNeighbor(int32_t forward) {
  int32_t row = GetSelection();
  // Row 0 is the history and no neighbour, so going back needs a row above 1. With 5 rows, row 1
  // has only a next item and row 4 only a previous one.
  return forward ? row < GetRowCount() - 1 : row > 1;
}

ZelStatus KelusToDoContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  // The case when the history row is highlighted: there is no item to describe, and *out stays
  // null.
  if (idCurrentRecordingM == DbNullObjId && idCurrentSourceM == DbNullObjId) return errDbNotFound;
  ref<FindActionsInfo> info;
  ZelStatus status;
  if (idCurrentRecordingM != DbNullObjId) {
    status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      info = nullptr;
      ref<DbRecording> recording;
      if (ZelStatus s = DbRecordingBase::Fetch(idCurrentRecordingM, &recording)) return s;
      return FindActionsInfo::CreateForRecording(Pool(), recording.get(), &info);
    });
  } else {
    ref<TvProgramSource> source;
    status = TvProgramSource::OpenRetried(idCurrentSourceM, Pool(), &source);
    if (status == kZelOk)
      status = DbRetryJob(Pool(), [&]() -> ZelStatus {
        info = nullptr;
        return FindActionsInfo::CreateForProgramSource(Pool(), source.get(), &info);
      });
  }
  if (status) return status;
  // The flags come from the selection and the details from the remembered ids; they agree because
  // the movement methods call UpdateCurrent after each change.
  info->fNeighborUpM = HasNeighbor(0);
  info->fNeighborDownM = HasNeighbor(1);
  *out = info.get();
  return kZelOk;
}

int32_t KelusToDoContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  (void)region;
  if (!HasNeighbor(forward)) return 0;
  // HasNeighbor has already ruled out the history row and the end of the list. UpdateCurrent then
  // makes GetFindActionsInfo answer for the new row.
  behaviorM->EnsureVisible(GetSelection() + (forward ? 1 : -1));
  UpdateCurrent();
  return 1;
}

void KelusToDoContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpId("idCurrentRecordingM", idCurrentRecordingM.idFile, idCurrentRecordingM.idSubobject);
  dumper->DumpIdList("vExplicitIndexM", &vExplicitIndexM);
  dumper->DumpInt("nLastToDoRefreshCountM", nLastToDoRefreshCountM);
  dumper->DumpInt("nLastEpisodiaListRefreshCountM", nLastEpisodiaListRefreshCountM);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pWeekdayListM", pWeekdayListM.get());
  BaseControl::DumpNamedControl(dumper, "pMonthDayListM", pMonthDayListM.get());
  BaseControl::DumpNamedControl(dumper, "pTimeListM", pTimeListM.get());
  BaseControl::DumpNamedControl(dumper, "pChannelNumListM", pChannelNumListM.get());
  BaseControl::DumpNamedControl(dumper, "pCallSignListM", pCallSignListM.get());
  BaseControl::DumpNamedControl(dumper, "pExplicitListM", pExplicitListM.get());
  BaseControl::DumpNamedControl(dumper, "pProgramListM", pProgramListM.get());
  BaseControl::DumpNamedControl(dumper, "pHelpTextCtrlM", pHelpTextCtrlM.get());
}

ZelStatus MakeKelusToDoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) KelusToDoContext(row);
  return 0;
}
