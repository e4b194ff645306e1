// The grid guide's model: rows over the channel query, cells over each
// row's showings, the selection and the keys that move it.
#include "ui/guide/gridguideguts.h"

#include <algorithm>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "input/tvkeycode.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/recicons.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/showingtext.h"
#include "video/videomanager.h"

namespace {

constexpr uint32_t kHalfHour = 1800;
// A row is covered when its showings reach beyond this value, so one that ends exactly at the
// window's end is enough.
constexpr uint32_t kCoverSeconds = GridGuideGuts::kWindowSeconds - 1;
// The trailing cell ends one unit past the window, which makes LayoutCell give it a right arrow.
constexpr uint32_t kTrailingEnd = GridGuideGuts::kWindowSeconds + GridGuideGuts::kUnitSeconds;
constexpr uint32_t kGenreSpan = 21600;
// The genre query spans 21600 seconds. ScrollTime asks again once the window starts more than
// 16200 seconds after the query's start, while 5400 seconds of the span are still left.
constexpr uint32_t kGenreRequery = 16200;
constexpr int32_t kFirstExtend = 4;
constexpr int32_t kPerfFirstDraw = 0x50037;

UiTime Plus(const UiTime& t, int64_t seconds) {
  UiTime out = t;
  out.AddFields(0, 0, 0, static_cast<int32_t>(seconds), 0);
  return out;
}

UiTime Seconds(uint32_t s) {
  UiTime t;
  t.seconds = s;
  return t;
}

// Integer division drops the remainder, so a time moves back to its unit's start and one already
// on a boundary stays.
UiTime TruncateToUnit(const UiTime& t) {
  return Seconds(t.seconds / GridGuideGuts::kUnitSeconds * GridGuideGuts::kUnitSeconds);
}

void ShowingTimes(DbShowing* showing, UiTime* start, UiTime* end) {
  ZelTime t;
  showing->GetStartTime(&t);
  start->FromZelTime(t);
  showing->GetEndTime(&t);
  end->FromZelTime(t);
}

// Compares number and call sign rather than pointers, so two objects for the same channel count as
// equal. A null item equals nothing, not even another null; a null call sign counts as empty.
bool SameChannel(DbChannelListItem* a, DbChannelListItem* b, ZelMempool* pool) {
  if (!a || !b) return false;
  if (a->GetNumber() != b->GetNumber()) return false;
  (void)pool;
  const char* na = a->GetCallsign();
  const char* nb = b->GetCallsign();
  return std::strcmp(na ? na : "", nb ? nb : "") == 0;
}

}  // namespace

GridGuideElement::GridGuideElement() : ZelCore(kOwnerExecutive) {}

GridGuideCell::GridGuideCell(ZelMempool* pool) : ZelCore(kOwnerExecutive), iconIdsM(pool, kOwnerExecutive) {}

GridGuideRow::GridGuideRow(ZelMempool* pool)
    : ZelCore(kOwnerExecutive), elementsM(pool, kOwnerExecutive), cellsM(pool, kOwnerExecutive) {}

// Returns the row to its unloaded state for reuse. The value -1 in nHighestM means that no item
// has arrived, and the dirty flags make the next draw blank the row's old picture.
void GridGuideRow::Empty() {
  fLoadedM = 0;
  channelM = nullptr;
  fChannelDirtyM = 1;
  fCellsDirtyM = 1;
  fElementsChangedM = 1;
  fIncompleteM = 0;
  nRequestedM = 0;
  nHighestM = -1;
  elementsM.Remove(0, elementsM.Count());
  cellsM.Remove(0, cellsM.Count());
}

// The context manager is passed twice: once as itself and once as the listener that the queries
// are created with.
ZelStatus MakeGridGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts) {
  *out = new (pool) GridGuideGuts(screen, contexts, contexts);
  return kZelOk;
}

GridGuideGuts::GridGuideGuts(GuideScreenServices* screen, ContextManager* contexts, EvtPipeElem* listener)
    : pScreenM(screen),
      pContextsM(contexts),
      pListenerM(listener),
      rowQueriesM(Pool(), kOwnerExecutive),
      recordingChannelsM(Pool()),
      previousRecordingChannelsM(Pool()),
      recordingShowingsM(Pool()),
      previousRecordingShowingsM(Pool()),
      rowsM(Pool(), kOwnerExecutive) {}

GridGuideGuts::~GridGuideGuts() {
  if (pChannelQueryM) pChannelQueryM->Stop();
  for (int32_t i = 0; i < rowQueriesM.Count(); i++) StopRowQuery(i);
}

GridGuideRow* GridGuideGuts::GetRow(int32_t i) const {
  if (i < 0 || i >= rowsM.Count()) return nullptr;
  return static_cast<GridGuideRow*>(rowsM.Get(i).get());
}

DbWhatsOnChannelQuery* GridGuideGuts::GetRowQuery(int32_t i) const {
  if (i < 0 || i >= rowQueriesM.Count()) return nullptr;
  return static_cast<DbWhatsOnChannelQuery*>(rowQueriesM.Get(i).get());
}

// Gives null for a row or index outside the present cells, so callers can pass an old selection
// whose cells are gone.
GridGuideCell* GridGuideGuts::CellAt(int32_t row, int32_t cell) const {
  GridGuideRow* r = GetRow(row);
  if (!r || cell < 0 || cell >= r->cellsM.Count()) return nullptr;
  return static_cast<GridGuideCell*>(r->cellsM.Get(cell).get());
}

UiTime GridGuideGuts::WindowEnd() const { return Plus(tWindowStartM, kWindowSeconds); }

// --- seams ---

UiTime GridGuideGuts::Now() {
  UiTime t;
  t.Now();
  return t;
}

int64_t GridGuideGuts::TimeBaseNs() { return ZelTimeBaseInterval(ZelReadTimeBase()).Value(); }

void GridGuideGuts::PlaySound(int32_t effect) { PlaySoundEffect(effect); }

void GridGuideGuts::Refuse() { Bonk(); }

int32_t GridGuideGuts::FRemoteHasDelimiter() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  return ir ? ir->HasKey(TVKEY_DELIMITER) : 0;
}

// Both lists are cleared first, so without a manager or a status they come out empty rather than
// keeping old entries.
void GridGuideGuts::ReadRecordingStatus(DbIdList* channels, DbIdList* showings) {
  channels->Clear();
  showings->Clear();
  ref<TvVideoManager> manager = GetVideoManager();
  if (!manager) return;
  ref<TvVideoManager::VideoStatus> status = manager->GetVideoStatus(Pool());
  if (!status) return;
  channels->Assign(status->recordedChannelsM);
  showings->Assign(status->recordedShowingsM);
}

void GridGuideGuts::ReadProgramFeatures(DbProgram*, ZelArray* codes, ZelCoreArray* texts) {
  codes->Remove(0, codes->Count());
  texts->Remove(0, texts->Count());
}

// --- the interface ---

void GridGuideGuts::Initialize(VxOsdRegion* region) {
  pRegionM = region;
  pOsdScreenM = pScreenM ? pScreenM->GuideOsdScreen() : nullptr;
  if (!pOsdScreenM && region) pOsdScreenM = region->GetScreen();
  CreateControls(region);
  rowsM.Remove(0, rowsM.Count());
  rowQueriesM.Remove(0, rowQueriesM.Count());
  // Rows and row queries are parallel arrays indexed by position on the page. The query slots
  // start as null and are filled by ExtendRow.
  for (int32_t i = 0; i < kRows; i++) {
    rowsM.Append(new (Pool()) GridGuideRow(Pool()));
    rowQueriesM.Append(nullptr);
  }
  nChannelSetM = kGuideDefaultChannelSet;
  nFilterGenreM = -1;
  nEnclosingGenreM = -1;
  fFirstEntryM = 1;
}

void GridGuideGuts::EnterGuideMode(DbChannelListItem* channel, bool fresh) {
  ZelLog(0, 6, "ContextManager", "GridGuideGuts::EnterGuideMode");
  if (!channel) return;
  // The first entry after Initialize is treated as fresh whatever the caller asked, because there
  // is no earlier page to return to.
  if (fFirstEntryM) fresh = true;
  fFirstEntryM = 0;
  // Back without starting afresh the page and the row stay: the query
  // starts again from the page's top row.
  const bool keep = !fresh && firstChannelM;
  const int32_t row = keep ? nActiveRowM : 0;
  if (!keep) firstChannelM = channel;
  if (fresh) {
    // When the guide was not entered before, fEnteredM is still clear here, so the Rebuild inside
    // this call returns at once and the one further down does the work.
    OnOptionsChanged();
    tCursorM = Now();
    tCursorM.microseconds = 0;
    tLastHalfHourM.Clear();
    // One-shot request: the next cell that FindCell hits pulls the cursor back to its start.
    fSnapM = 1;
    if (UiTime::Less(tCursorM, tWindowStartM)) tCursorM = tWindowStartM;
    // A time at or past the window's end is placed a minute before it, so that it falls in a cell
    // inside the window.
    if (!UiTime::Less(tCursorM, WindowEnd())) tCursorM = Plus(tWindowStartM, kWindowSeconds - 60);
  }
  // Must be set before Rebuild, which does nothing outside guide mode.
  fEnteredM = 1;
  if (pEntryCtrlM) {
    pEntryCtrlM->ClearEntry();
    pEntryCtrlM->SetDisplayStationId(0);
  }
  if (pRegionM) pRegionM->GetOsdRegion()->SetCurrentRamp(0);
  // A null channel tells JumpToChannel to start from the page's own top row, so coming back keeps
  // the page.
  Rebuild(keep ? nullptr : channel, row);
  ClearRecordingLists();
  fDrawingEnabledM = 1;
  nLastDrawM = TimeBaseNs();
  fFirstDrawPendingM = 1;
  fFirstDrawCompleteM = 0;
}

// Stops the queries but leaves the rows, the active row and firstChannelM as they are, which is
// what lets EnterGuideMode return to the same page.
void GridGuideGuts::ExitGuideMode(bool) {
  fEnteredM = 0;
  fDrawingEnabledM = 0;
  if (pChannelQueryM) pChannelQueryM->Stop();
  pChannelQueryM = nullptr;
  for (int32_t i = 0; i < rowQueriesM.Count(); i++) StopRowQuery(i);
  ClearRecordingLists();
}

bool GridGuideGuts::FWantClearEvents() { return pEntryCtrlM && pEntryCtrlM->IsActive(); }

void GridGuideGuts::OnOptionsChanged() {
  UiTime query = pScreenM->GetQueryTime();
  tWindowStartM = pScreenM->FloorToHalfHour(query);
  tWindowStartM.microseconds = 0;
  // The rounded time goes back to the screen, so both work from the same half hour.
  pScreenM->SetQueryTime(tWindowStartM);
  nChannelSetM = pScreenM->GetGuideChannelSet();
  pScreenM->GetGenreFilter(&nFilterGenreM, &nEnclosingGenreM);
  nActiveRowM = 0;
  nActiveCellM = kNoCell;
  tCursorM = tWindowStartM;
  Rebuild(nullptr);
}

void GridGuideGuts::OnUpDown(int32_t down) {
  PlaySound(2);
  if (down) {
    Down();
  } else {
    Up();
  }
}

void GridGuideGuts::OnLeftRight(int32_t right) {
  PlaySound(2);
  if (right) {
    Right();
  } else {
    Left();
  }
}

void GridGuideGuts::OnSurf(int32_t up) {
  if (up) {
    PlaySound(3);
    PageUp();
  } else {
    PlaySound(4);
    PageDown();
  }
}

void GridGuideGuts::OnNumber(int32_t digit) {
  PlaySound(2);
  if (!pEntryCtrlM) return;
  pEntryCtrlM->AddDigit(digit);
  DrawEntryBox();
}

void GridGuideGuts::OnClear() {
  if (!pEntryCtrlM) return;
  pEntryCtrlM->EndEntry();
  DrawEntryBox();
}

// Returns false when no number is being entered, which tells the caller that the key was not used
// here. With an entry active it returns true even if no such channel exists.
bool GridGuideGuts::OnEnter() {
  if (!pEntryCtrlM || !pEntryCtrlM->IsActive()) return false;
  PlaySound(7);
  // The control forms its number only at the time-out: form it now.
  pEntryCtrlM->PrimeChannelNum(pEntryCtrlM->FormNumber());
  ref<DbChannelListItem> channel = pEntryCtrlM->GetChannel(1);
  if (channel) {
    pEntryCtrlM->EndEntry();
    JumpToChannel(channel.get());
  } else {
    Refuse();
    pEntryCtrlM->EndEntry();
    DrawEntryBox();
  }
  return true;
}

void GridGuideGuts::OnPlayDirection(int32_t forward) {
  PlaySound(2);
  ScrollTime(forward, kWindowSeconds);
  // With no cell selected, BuildCells looks for one under the cursor when the active row's new
  // showings come in.
  if (nActiveCellM != kChannelColumn) nActiveCellM = kNoCell;
}

void GridGuideGuts::OnHeartbeat() {
  UiTime now = Now();
  nHeartbeatsM++;
  if (pEntryCtrlM && pEntryCtrlM->IsActive()) {
    ref<DbChannelListItem> found;
    // The lookup can succeed without a channel, when the entry is over but the number matches
    // none; that case is refused.
    if (pEntryCtrlM->LookupChannel(&found, 1)) {
      PlaySound(7);
      pEntryCtrlM->EndEntry();
      if (found) {
        JumpToChannel(found.get());
      } else {
        Refuse();
      }
      DrawEntryBox();
    }
  }
  UiTime half = pScreenM->FloorToHalfHour(now);
  half.microseconds = 0;
  if (UiTime::NotEqual(half, tLastHalfHourM)) {
    // The window follows the clock only if it starts exactly one half hour behind: at 20:30 a
    // window at 20:00 moves on, while one the user moved to 22:00 stays.
    if (tWindowStartM.seconds + kHalfHour == half.seconds) {
      nActiveCellM = kNoCell;
      ScrollTime(1, kHalfHour);
    }
    // Remembered so that the test above runs once per half hour and not on each heartbeat.
    tLastHalfHourM = half;
  }
  if (nHeartbeatsM % 30 == 0) RefreshRecordingMarks();
  ThrottledDraw();
}

void GridGuideGuts::OnCatchup() {
  // The remote's own delimiter key does this where it has one.
  if (FRemoteHasDelimiter()) return;
  OnDelimiter();
}

void GridGuideGuts::OnDelimiter() {
  if (!pEntryCtrlM) return;
  PlaySound(2);
  pEntryCtrlM->RestartEntryTimeout();
  DrawEntryBox();
}

// The channel column counts as "now", since it stands for the channel and not for a showing. For a
// cell, the present time must lie from its start up to, but not including, its end.
bool GridGuideGuts::FSelectionOnNow() {
  Normalize();
  if (nRowCountM == 0) return false;
  if (nActiveCellM == kChannelColumn) return true;
  GridGuideCell* cell = ActiveCell();
  if (!cell) return false;
  UiTime now = Now();
  return UiTime::LessOrEqual(cell->tStartM, now) && UiTime::Greater(cell->tEndM, now);
}

// --- selection ---

void GridGuideGuts::ClampCursor() {
  if (UiTime::Less(tCursorM, tWindowStartM)) tCursorM = tWindowStartM;
  if (!UiTime::Less(tCursorM, WindowEnd())) tCursorM = WindowEnd();
}

// Repairs a selection that no longer fits the rows, and is called before keys and updates use it.
// It does nothing while there are no rows, so the clamp below has a valid range.
void GridGuideGuts::Normalize() {
  if (nRowCountM == 0) return;
  if (nActiveRowM < 0 || nActiveRowM >= kRows) {
    nActiveCellM = kNoCell;
    nActiveRowM = std::clamp(nActiveRowM, 0, nRowCountM - 1);
    ClampCursor();
    FindCell();
    return;
  }
  if (nActiveCellM == kChannelColumn) return;
  GridGuideRow* row = GetRow(nActiveRowM);
  // The cells may have been rebuilt or removed since this index was set, so it is dropped and the
  // cell is found again by time.
  if (nActiveCellM >= 0 && (!row || !row->fLoadedM || nActiveCellM >= row->cellsM.Count())) {
    nActiveCellM = kNoCell;
    ClampCursor();
    FindCell();
    return;
  }
  if (nActiveCellM == kNoCell) {
    UiTime before = tCursorM;
    ClampCursor();
    // Searches again only if clamping moved the cursor; otherwise the earlier search with the same
    // time already failed, and BuildCells will repeat it when cells arrive.
    if (UiTime::NotEqual(before, tCursorM)) FindCell();
  }
}

void GridGuideGuts::FindCell() {
  // A channel selection survives scrolls of the window and of the rows.
  if (nActiveCellM == kChannelColumn) return;
  GridGuideRow* row = GetRow(nActiveRowM);
  nActiveCellM = kNoCell;
  if (!row || !row->fLoadedM) return;
  for (int32_t i = 0; i < row->cellsM.Count(); i++) {
    auto* cell = static_cast<GridGuideCell*>(row->cellsM.Get(i).get());
    // The start is included and the end is not, so neighbouring cells never both match: with cells
    // 20:00 to 20:30 and 20:30 to 21:00, a cursor at 20:30 picks the second.
    if (UiTime::LessOrEqual(cell->tStartM, tCursorM) && UiTime::Greater(cell->tEndM, tCursorM)) {
      nActiveCellM = i;
      // Without a snap request the cursor keeps its exact time, so moving through several rows
      // stays at the same point in time even across long cells.
      if (fSnapM) {
        tCursorM = cell->tStartM;
        ClampCursor();
        fSnapM = 0;
      }
      return;
    }
  }
}

void GridGuideGuts::SnapToCell() {
  if (GridGuideCell* cell = ActiveCell()) {
    tCursorM = cell->tStartM;
    ClampCursor();
  }
}

// With kNoCell the cell is looked up under the given time, as for moves between rows. A given cell
// index instead pulls the cursor to that cell's start.
void GridGuideGuts::MoveTo(int32_t row, int32_t cell, const UiTime& cursor) {
  // Kept because the steps below change the selection, and the old place must be repainted too.
  const int32_t oldRow = nActiveRowM, oldCell = nActiveCellM;
  nActiveRowM = row;
  nActiveCellM = cell;
  tCursorM = cursor;
  if (cell == kNoCell) {
    FindCell();
  } else {
    SnapToCell();
  }
  UpdateSelection();
  RedrawSelection(oldRow, oldCell);
  RedrawSelection(nActiveRowM, nActiveCellM);
}

void GridGuideGuts::UpdateSelection() {
  Normalize();
  // Done before the early returns, so a row or cell that isn't there yet leaves no earlier showing
  // behind as current.
  pScreenM->ForgetCurrentShowing();
  GridGuideRow* row = GetRow(nActiveRowM);
  if (!row || !row->fLoadedM) return;
  pScreenM->SetCurrentChannel(row->channelM.get());
  if (nActiveCellM == kChannelColumn) {
    pScreenM->ShowChannelBanner(nullptr);
    return;
  }
  GridGuideCell* cell = ActiveCell();
  if (!cell) return;
  UiTime at = cell->tStartM;
  // Cell times are rounded down to units, so the banner is asked with exact ones: the end of the
  // preceding showing for a placeholder, the showing's own start otherwise.
  if (cell->fPlaceholderM) {
    at = cell->tPrevEndM;
  } else if (cell->showingM) {
    UiTime end;
    ShowingTimes(cell->showingM.get(), &at, &end);
  }
  pScreenM->QueryBannerForShowing(row->channelM.get(), at);
}

void GridGuideGuts::NewCellAfterRowMove(int32_t row) {
  if (nActiveCellM == kChannelColumn) {
    MoveTo(row, kChannelColumn, tCursorM);
  } else {
    MoveTo(row, kNoCell, tCursorM);
  }
}

void GridGuideGuts::Up() {
  if (nRowCountM == 0) return Refuse();
  Normalize();
  // Inside the page only the selection moves. At the top, a list of more than 7 rows scrolls by
  // one and a shorter one wraps to its last row, but neither happens until the list is complete.
  if (nActiveRowM > 0) return NewCellAfterRowMove(nActiveRowM - 1);
  if (!fChannelListCompleteM) return Refuse();
  if (nRowCountM > 7) return ScrollRows(-1, 0);
  NewCellAfterRowMove(nRowCountM - 1);
}

void GridGuideGuts::Down() {
  if (nRowCountM == 0) return Refuse();
  Normalize();
  if (nActiveRowM < nRowCountM - 1) return NewCellAfterRowMove(nActiveRowM + 1);
  if (!fChannelListCompleteM) return Refuse();
  // Mirrors Up: the selection stays on the bottom row while the channels move up beneath it.
  if (nRowCountM > 7) return ScrollRows(1, kRows - 1);
  NewCellAfterRowMove(0);
}

void GridGuideGuts::PageUp() {
  if (!fChannelListCompleteM || nRowCountM == 0) return Refuse();
  Normalize();
  // Moving by 7 puts the old top row at position 7, so a channel from the old page remains
  // visible. A list that does not fill the page cannot scroll, and there the key goes to the first
  // row.
  if (nRowCountM == kRows) return ScrollRows(-7, kRows - 1);
  if (nActiveRowM == 0) return Refuse();
  NewCellAfterRowMove(0);
}

void GridGuideGuts::PageDown() {
  if (!fChannelListCompleteM || nRowCountM == 0) return Refuse();
  Normalize();
  // The old position 7 becomes the new top row and is selected.
  if (nRowCountM == kRows) return ScrollRows(7, 0);
  if (nActiveRowM == nRowCountM - 1) return Refuse();
  NewCellAfterRowMove(nRowCountM - 1);
}

void GridGuideGuts::Right() {
  if (nRowCountM == 0) {
    // With no channels for this window, the key moves on by a whole window, which looks for
    // listings at another time.
    if (fChannelListCompleteM) {
      nActiveCellM = kNoCell;
      ScrollTime(1, kWindowSeconds);
    }
    return;
  }
  Normalize();
  // Leaving the channel column picks the cell under the window's left edge.
  if (nActiveCellM == kChannelColumn) return MoveTo(nActiveRowM, kNoCell, tWindowStartM);
  GridGuideCell* cell = ActiveCell();
  if (!cell) return;
  // A cell that reaches the window's end has nothing to its right on the page, so the window moves
  // half an hour instead.
  if (!UiTime::Less(cell->tEndM, WindowEnd())) return ScrollTime(1, kHalfHour);
  GridGuideRow* row = GetRow(nActiveRowM);
  if (nActiveCellM + 1 < row->cellsM.Count()) MoveTo(nActiveRowM, nActiveCellM + 1, tCursorM);
}

void GridGuideGuts::Left() {
  if (nRowCountM == 0) {
    if (fChannelListCompleteM) {
      nActiveCellM = kNoCell;
      ScrollTime(0, kWindowSeconds);
    }
    return;
  }
  Normalize();
  if (nActiveCellM == kChannelColumn) return Refuse();
  GridGuideCell* cell = ActiveCell();
  if (!cell) return;
  if (UiTime::Greater(cell->tStartM, tWindowStartM)) {
    if (nActiveCellM == 0) return Refuse();
    return MoveTo(nActiveRowM, nActiveCellM - 1, tCursorM);
  }
  UiTime current = pScreenM->FloorToHalfHour(Now());
  // The window does not scroll back past the present half hour; there the key goes to the channel
  // column. At 20:40 a window at 20:30 does so, while one at 21:00 scrolls back to 20:30.
  if (tWindowStartM.seconds <= current.seconds) return MoveTo(nActiveRowM, kChannelColumn, tCursorM);
  ScrollTime(0, kHalfHour);
}

// Paints into the region without updating the screen. Positions off the page and cells that no
// longer exist are skipped.
void GridGuideGuts::RedrawSelection(int32_t row, int32_t cell) {
  if (!fDrawingEnabledM || !pRegionM || row < 0 || row >= kRows) return;
  if (cell == kChannelColumn) {
    DrawChannelCell(row);
  } else if (GridGuideCell* c = CellAt(row, cell)) {
    if (c->fNeedsLayoutM) LayoutCell(GetRow(row), c);
    DrawCell(row, cell, c);
  }
}

// --- scrolling ---

void GridGuideGuts::EmptyRowAt(int32_t position) {
  StopRowQuery(position);
  if (GridGuideRow* row = GetRow(position)) row->Empty();
}

void GridGuideGuts::StopRowQuery(int32_t position) {
  if (position < 0 || position >= rowQueriesM.Count()) return;
  if (DbWhatsOnChannelQuery* q = GetRowQuery(position)) q->Stop();
  // With the slot empty, OnQuery no longer finds the stopped query's serial, so its late events
  // are not applied to the row.
  rowQueriesM.Set(position, nullptr);
}

void GridGuideGuts::ScrollRows(int32_t delta, int32_t newActive) {
  if (delta == 0) return;
  nActiveRowM = newActive;
  if (nActiveCellM != kChannelColumn) nActiveCellM = kNoCell;
  // Swaps position n with its source, and empties n when the source is off the page. With delta 1,
  // the old row 0 is passed down one step at a time to the last position and emptied there, so no
  // row is lost or created.
  auto move = [&](int32_t n) {
    const int32_t other = n + delta;
    if (other < 0 || other >= kRows) return EmptyRowAt(n);
    ref<ZelCore> row = rowsM.Get(n), query = rowQueriesM.Get(n);
    rowsM.Set(n, rowsM.Get(other).get());
    // The query travels with its row. OnQuery finds the position by searching the slots, so
    // answers still reach the right channel.
    rowQueriesM.Set(n, rowQueriesM.Get(other).get());
    rowsM.Set(other, row.get());
    rowQueriesM.Set(other, query.get());
    GridGuideRow* moved = GetRow(n);
    moved->fChannelDirtyM = 1;
    moved->fCellsDirtyM = 1;
  };
  // The walk runs towards the source side, so a row is fetched before its position is emptied. The
  // opposite order would clear rows still to be moved.
  if (delta > 0) {
    for (int32_t n = 0; n < kRows; n++) move(n);
  } else {
    for (int32_t n = kRows - 1; n >= 0; n--) move(n);
  }
  FindCell();
  DrawAndUpdate();
  // List index is this offset plus the position. It can go negative, because the list starts at 0
  // with the channel last jumped to and the user can scroll above that.
  nChannelOffsetM += delta;
  UpdateSelection();
  AimChannelQuery();
}

void GridGuideGuts::ScrollTime(int32_t forward, uint32_t seconds) {
  Normalize();
  const UiTime oldStart = tWindowStartM, oldEnd = WindowEnd();
  const UiTime target = Plus(tWindowStartM, forward ? static_cast<int64_t>(seconds) : -static_cast<int64_t>(seconds));
  // A genre query covers a limited span of time. Leaving it on either side means that the list of
  // channels itself must be fetched again.
  const bool requery = nFilterGenreM != -1 && (UiTime::Less(target, tChannelQueryTimeM) ||
                                               UiTime::Greater(target, Plus(tChannelQueryTimeM, kGenreRequery)));
  GridGuideCell* cell = nActiveCellM >= 0 ? ActiveCell() : nullptr;
  if (!cell) {
    // With no cell selected, the cursor enters from the side the user comes from: the new start
    // going forward, a minute before the new end going back.
    tCursorM = forward ? target : Plus(target, kWindowSeconds - 60);
    if (!forward) fSnapM = 1;
  } else if (forward && UiTime::Equal(cell->tEndM, oldEnd)) {
    // The selected cell ended at the old edge, so this time belongs to the next showing, which
    // becomes the selection.
    tCursorM = oldEnd;
  } else if (!forward && UiTime::Equal(cell->tStartM, oldStart)) {
    // One minute before the old start lies in the preceding showing; the snap then moves the
    // cursor to that cell's start.
    tCursorM = Plus(oldStart, -60);
    fSnapM = 1;
  } else {
    // Otherwise the same showing stays selected. If it began before the new window, the cursor
    // takes the new left edge: for a cell from 19:30 to 22:30 and a target of 20:30, that is
    // 20:30.
    tCursorM = UiTime::Greater(cell->tStartM, target) ? cell->tStartM : target;
    const UiTime limit = Plus(target, kWindowSeconds);
    if (UiTime::Greater(tCursorM, limit)) tCursorM = limit;
  }
  tWindowStartM = pScreenM->FloorToHalfHour(target);
  tWindowStartM.microseconds = 0;
  pScreenM->SetQueryTime(tWindowStartM);
  for (int32_t i = 0; i < kRows; i++) {
    // Row queries begin at the window's start, so the running ones no longer fit. The rows keep
    // their channels and lose only their showings.
    StopRowQuery(i);
    GridGuideRow* row = GetRow(i);
    row->elementsM.Remove(0, row->elementsM.Count());
    row->cellsM.Remove(0, row->cellsM.Count());
    row->nRequestedM = 0;
    row->nHighestM = -1;
    row->fIncompleteM = 1;
    row->fCellsDirtyM = 1;
    row->fElementsChangedM = 1;
  }
  if (nActiveCellM != kChannelColumn) nActiveCellM = kNoCell;
  FindCell();
  RenewHeaderTexts();
  DrawAndUpdate();
  // Rebuild starts a new channel query, which restarts the row queries itself, so the steps below
  // are not needed.
  if (requery) return Rebuild(nullptr);
  UpdateSelection();
  // Before the channel query's first range event there is nothing to restart; OnChannelRange will
  // do it.
  if (fChannelQueryInRangeM) RestartRowQueries();
}

// --- the channel query ---

void GridGuideGuts::StartChannelQuery(DbChannelListItem* channel) {
  if (!channel) return Refuse();
  if (pChannelQueryM) pChannelQueryM->Stop();
  pChannelQueryM = nullptr;
  for (int32_t i = 0; i < kRows; i++) {
    StopRowQuery(i);
    // Clearing the flag makes OnChannelItem take each row anew, even if the new query returns the
    // same channel.
    if (GridGuideRow* row = GetRow(i)) row->fLoadedM = 0;
  }
  const uint32_t flags = static_cast<uint32_t>(nChannelSetM) | kChannelQueryFlags;
  const ZelTime at = tWindowStartM.ToZelTime();
  if (nFilterGenreM == -1) {
    pChannelQueryM = DbWhatsOnNowQueryImpl::CreateAllChannels(Pool(), pListenerM, 24, 1, 1, 11, flags, at, channel).get();
  } else {
    ZelArray genres(Pool(), kOwnerExecutive);
    genres.Append(static_cast<uint32_t>(nFilterGenreM));
    if (nEnclosingGenreM != -1) genres.Append(static_cast<uint32_t>(nEnclosingGenreM));
    pChannelQueryM = DbWhatsOnNowQueryImpl::CreateForGenres(Pool(), pListenerM, 24, 1, 1, 11, flags, genres, at, at,
                                                            Plus(tWindowStartM, kGenreSpan).ToZelTime(), channel)
                         .get();
  }
  // ScrollTime measures from here whether the genre query's span still covers the window.
  tChannelQueryTimeM = tWindowStartM;
  AimChannelQuery();
  fChannelQueryInRangeM = 0;
}

void GridGuideGuts::AimChannelQuery() {
  if (!pChannelQueryM) return;
  pChannelQueryM->SetActive(nChannelOffsetM, kRows);
  // Asks for two channels above the page as well as those below: with offset 5 the visible range
  // starts at 5 and the prefetch at 3.
  pChannelQueryM->SetPrefetch(nChannelOffsetM - 2, 24);
}

// Makes one channel the new index 0 and reloads the page from it. With null it keeps the present
// top row's channel, which has to be read before the rows are emptied below, or else the one
// remembered earlier.
void GridGuideGuts::JumpToChannel(DbChannelListItem* channel, int32_t row) {
  if (channel) {
    firstChannelM = channel;
  } else if (GridGuideRow* row0 = GetRow(0); row0 && row0->channelM) {
    firstChannelM = row0->channelM;
  }
  nChannelOffsetM = 0;
  nActiveRowM = row;
  nActiveCellM = kNoCell;
  for (int32_t i = 0; i < kRows; i++) EmptyRowAt(i);
  Draw(pRegionM, false);
  StartChannelQuery(firstChannelM.get());
  UpdateSelection();
}

// Starts over with an unknown list: until the channel query reports its range again,
// fChannelListCompleteM stays off, so paging and scrolling past the page's ends are refused.
void GridGuideGuts::Rebuild(DbChannelListItem* channel, int32_t row) {
  if (!fEnteredM) return;
  nRowCountM = 0;
  fChannelListCompleteM = 0;
  RenewHeaderTexts();
  fRedrawNowM = 1;
  fRedrawPendingM = 0;
  JumpToChannel(channel, row);
}

// Finds the receiver by serial number, the channel query first and then the rows. It returns false
// if no present query matches, as for a late event of one already replaced.
bool GridGuideGuts::OnQuery(int32_t kind, int32_t queryId, int32_t index) {
  if (pChannelQueryM && static_cast<uint32_t>(queryId) == pChannelQueryM->nSerialM) {
    OnChannelQuery(kind, index);
    return true;
  }
  for (int32_t i = 0; i < std::min(nRowCountM, kRows); i++) {
    DbWhatsOnChannelQuery* q = GetRowQuery(i);
    if (q && static_cast<uint32_t>(queryId) == q->nSerialM) {
      OnRowQuery(i, kind, index);
      return true;
    }
  }
  return false;
}

bool GridGuideGuts::OnChannelQuery(int32_t kind, int32_t index) {
  if (kind == kGuideQueryItemReady) {
    OnChannelItem(index);
  } else if (kind == kGuideQueryRangeChanged) {
    OnChannelRange();
  }
  return true;
}

void GridGuideGuts::OnChannelItem(int32_t index) {
  // With offset 3, index 5 belongs to position 2. Prefetched channels outside the page fall out of
  // range and are ignored until the page scrolls.
  const int32_t position = index - nChannelOffsetM;
  if (position < 0 || position >= kRows || !pChanListCtrlM) return;
  DbWhatsOnNowRecord item;
  if (DbRetryJob(Pool(), [&]() { return pChannelQueryM->GetItemObjects(index, &item); }) != kZelOk) return;
  if (!item.channel) return;
  nRowCountM = std::max(nRowCountM, position + 1);
  GridGuideRow* row = GetRow(position);
  // The same channel delivered again keeps its showings and cells, which avoids a new query and a
  // repaint.
  if (row->fLoadedM && SameChannel(row->channelM.get(), item.channel.get(), Pool())) return;
  if (position == 0) firstChannelM = item.channel;
  StopRowQuery(position);
  row->channelM = item.channel;
  row->fLoadedM = 1;
  row->elementsM.Remove(0, row->elementsM.Count());
  row->cellsM.Remove(0, row->cellsM.Count());
  row->fIncompleteM = 1;
  row->fElementsChangedM = 1;
  row->fCellsDirtyM = 1;
  if (position == nActiveRowM) UpdateSelection();
  row->fChannelDirtyM = 1;
  RequestRedraw();
  // Once the range event has come, a row loaded later, such as after a scroll, must start its own
  // query. Before that, OnChannelRange starts them together.
  if (fChannelQueryInRangeM) {
    RestartRowQuery(position);
    Draw(pRegionM, false);
  }
}

void GridGuideGuts::OnChannelRange() {
  // Only the first range event after a new channel query starts the row queries; later ones just
  // check the selection and the message.
  if (!fChannelQueryInRangeM) {
    fChannelQueryInRangeM = 1;
    RestartRowQueries();
  }
  fChannelListCompleteM = 1;
  if (nRowCountM > 0 && nActiveRowM >= nRowCountM) nActiveRowM = nRowCountM - 1;
  Normalize();
  const int32_t none = nRowCountM == 0;
  // Show and hide are called only on a change, so repeated range events do not repeat them.
  if (none != fNoListingsShownM) {
    fNoListingsShownM = none;
    if (none) {
      pScreenM->ShowNoListingsMessage();
    } else {
      pScreenM->HideNoListingsMessage();
    }
  }
}

// --- row queries ---

void GridGuideGuts::RestartRowQueries() {
  for (int32_t i = 0; i < kRows; i++) {
    GridGuideRow* row = GetRow(i);
    if (row && row->fLoadedM && row->fIncompleteM) RestartRowQuery(i);
  }
}

void GridGuideGuts::RestartRowQuery(int32_t position) {
  GridGuideRow* row = GetRow(position);
  if (!row || !row->fLoadedM) return;
  row->elementsM.Remove(0, row->elementsM.Count());
  row->nRequestedM = 0;
  row->nHighestM = -1;
  ExtendRow(position, kFirstExtend);
}

// Replaces the row's query with a longer one that again starts at the window's beginning. The
// total grows, for example from 4 to 4 + n, and showings already held are recognised in OnRowItem.
void GridGuideGuts::ExtendRow(int32_t position, int32_t n) {
  GridGuideRow* row = GetRow(position);
  StopRowQuery(position);
  row->nRequestedM += n;
  ref<DbWhatsOnChannelUnfiltered> q =
      DbWhatsOnChannelUnfiltered::Create(Pool(), pListenerM, row->nRequestedM + 2, 1, 2, 12, 0, row->channelM.get(),
                                         tWindowStartM.ToZelTime());
  if (!q) return;
  rowQueriesM.Set(position, q.get());
  q->SetActive(0, row->nRequestedM);
}

bool GridGuideGuts::OnRowQuery(int32_t position, int32_t kind, int32_t index) {
  GridGuideRow* row = GetRow(position);
  if (!row || !GetRowQuery(position)) return true;
  if (kind == kGuideQueryItemReady) {
    // The query is created with a capacity two larger than the number asked for, so items beyond
    // that number are ignored.
    if (index < 0 || index >= row->nRequestedM) return true;
    OnRowItem(position, index);
  } else if (kind == kGuideQueryRangeChanged && row->fIncompleteM) {
    CheckCoverage(position);
  }
  return true;
}

void GridGuideGuts::OnRowItem(int32_t position, int32_t index) {
  GridGuideRow* row = GetRow(position);
  DbWhatsOnChannelQuery* q = GetRowQuery(position);
  ref<DbShowing> showing;
  ref<DbProgram> program;
  if (DbRetryJob(Pool(), [&]() { return q->GetItemObjects(index, &showing, &program); }) != kZelOk) return;
  // Counted even for an item that turns out to be unchanged, because CheckCoverage uses it to tell
  // whether the whole request has arrived.
  row->nHighestM = std::max(row->nHighestM, index);
  if (index < row->elementsM.Count()) {
    auto* old = static_cast<GridGuideElement*>(row->elementsM.Get(index).get());
    if (old) {
      bool sameShowing = !old->showingM && !showing;
      if (old->showingM && showing) {
        UiTime a0, a1, b0, b1;
        ShowingTimes(old->showingM.get(), &a0, &a1);
        ShowingTimes(showing.get(), &b0, &b1);
        sameShowing = UiTime::Equal(a0, b0) && UiTime::Equal(a1, b1);
      }
      bool sameProgram = !old->programM && !program;
      if (old->programM && program) {
        ref<ZelString> ta, tb;
        old->programM->GetTitle(&ta);
        program->GetTitle(&tb);
        sameProgram = ZelString::Equals(ta.get(), tb.get()) != 0;
      }
      // A longer query delivers the earlier showings again. With the same times and title they are
      // left alone, so the cells need not be rebuilt.
      if (sameShowing && sameProgram) return;
    }
  }
  ref<GridGuideElement> element = new (Pool()) GridGuideElement();
  element->showingM = showing;
  element->programM = program;
  // Items may arrive out of order. The array grows up to the index, and CheckCoverage and
  // BuildCells skip places that hold no element.
  if (row->elementsM.Count() <= index) row->elementsM.SetCount(index + 1);
  row->elementsM.Set(index, element.get());
  if (!showing) return;
  UiTime start, end;
  ShowingTimes(showing.get(), &start, &end);
  const UiTime windowEnd = WindowEnd();
  if (UiTime::GreaterEqual(start, tWindowStartM) && UiTime::LessOrEqual(start, windowEnd)) {
    row->fCellsDirtyM = 1;
    row->fElementsChangedM = 1;
    RequestRedraw();
    // A showing that ends inside the window cannot complete the row, so it is only drawn for now.
    // One that reaches the edge may do so, and the coverage is checked at once.
    if (UiTime::GreaterEqual(end, tWindowStartM) && UiTime::LessOrEqual(end, Plus(tWindowStartM, kCoverSeconds)) &&
        row->fIncompleteM) {
      ThrottledDraw();
    } else {
      CheckCoverage(position);
    }
  }
}

void GridGuideGuts::CheckCoverage(int32_t position) {
  GridGuideRow* row = GetRow(position);
  int64_t covered = -1;
  bool any = false;
  for (int32_t i = 0; i < row->elementsM.Count(); i++) {
    auto* element = static_cast<GridGuideElement*>(row->elementsM.Get(i).get());
    if (!element || !element->showingM) continue;
    UiTime start, end;
    ShowingTimes(element->showingM.get(), &start, &end);
    // Signed, because a showing may have ended before the window starts.
    const int64_t e = static_cast<int64_t>(end.seconds) - tWindowStartM.seconds;
    covered = any ? std::max(covered, e) : e;
    any = true;
  }
  // More is requested only when the last item asked for has arrived and still falls short. If
  // fewer came than asked for, the row is taken as complete and BuildCells fills the rest.
  if (covered <= static_cast<int64_t>(kCoverSeconds) && row->nHighestM == row->nRequestedM - 1) {
    const int64_t minutes = covered / 60;
    // Estimates how many more showings reach the window's end. With 4 items, so nHighestM 3,
    // covering 60 minutes, the average is 20 and more is (20 - 60 + 89) / 20 + 1 = 3, making 7 in
    // all.
    const int64_t average = row->nHighestM > 0 ? minutes / row->nHighestM : 0;
    // Showings shorter than a minute on average (or none that reach the
    // window) leave no average to divide by: ask for a first step's worth.
    const int64_t more = average > 0 ? (average - minutes + 89) / average + 1 : kFirstExtend;
    return ExtendRow(position, static_cast<int32_t>(more));
  }
  row->fIncompleteM = 0;
  row->fCellsDirtyM = 1;
  row->fElementsChangedM = 1;
  RequestRedraw();
  bool anyIncomplete = false;
  for (int32_t i = 0; i < kRows; i++) {
    GridGuideRow* r = GetRow(i);
    if (r->fLoadedM && r->fIncompleteM) anyIncomplete = true;
  }
  // When no loaded row is waiting any longer, the picture is drawn without delay, and the first
  // such draw ends the performance interval in Draw.
  if (!anyIncomplete) {
    fRedrawNowM = 1;
    if (fFirstDrawPendingM) fFirstDrawCompleteM = 1;
  }
  ThrottledDraw();
}

// --- cells ---

int32_t GridGuideGuts::FCellMatches(DbProgram* program) const {
  if (nFilterGenreM == -1) return 1;
  if (!program) return 0;
  bool filter = false, enclosing = nEnclosingGenreM == -1;
  for (int32_t i = 0; i < program->GetGenreCount(); i++) {
    const int32_t g = program->GetGenre(i);
    if (g == nFilterGenreM) filter = true;
    if (g == nEnclosingGenreM) enclosing = true;
  }
  return filter && enclosing;
}

void GridGuideGuts::BuildCells(int32_t position) {
  GridGuideRow* row = GetRow(position);
  row->cellsM.Remove(0, row->cellsM.Count());
  const UiTime windowEnd = WindowEnd();
  // p is the rounded time up to which cells exist; e is the exact end of the showing before it.
  // The loop moves both forward and stops when p reaches the window's end.
  UiTime p = tWindowStartM, e = tWindowStartM;
  auto add = [&](int32_t kind, const UiTime& s, const UiTime& f, DbShowing* showing, DbProgram* program) {
    ref<GridGuideCell> cell = new (Pool()) GridGuideCell(Pool());
    cell->nKindM = kind;
    cell->fPlaceholderM = kind != kGridCellShowing;
    cell->fGeneratedM = cell->fPlaceholderM;
    cell->tStartM = s;
    cell->tEndM = f;
    // Captured by reference, so it is the end of the preceding showing as long as e is advanced
    // after the cell is added. UpdateSelection uses it for the banner of a placeholder.
    cell->tPrevEndM = e;
    cell->showingM = showing;
    cell->programM = program;
    cell->fMatchesFilterM = kind == kGridCellShowing ? FCellMatches(program) : nFilterGenreM == -1;
    row->cellsM.Append(cell.get());
  };
  for (int32_t i = 0; i < row->elementsM.Count() && UiTime::Less(p, windowEnd); i++) {
    auto* element = static_cast<GridGuideElement*>(row->elementsM.Get(i).get());
    if (!element || !element->showingM) continue;
    UiTime exactStart, exactEnd;
    ShowingTimes(element->showingM.get(), &exactStart, &exactEnd);
    UiTime s = TruncateToUnit(exactStart), f = TruncateToUnit(exactEnd);
    if (UiTime::Greater(s, p)) {
      // A hole before the showing becomes a cell of its own, cut at the window's end. It carries
      // the following showing and program, but its kind makes FormatGridTitle use the no-listings
      // text.
      add(kGridCellGap, p, UiTime::Less(s, windowEnd) ? s : windowEnd, element->showingM.get(),
          element->programM.get());
      p = s;
      e = s;
    }
    // An overlapping showing is pushed behind the one before it. The first element keeps its early
    // start, from which LayoutCell knows to draw the left arrow.
    if (UiTime::Less(s, p) && i != 0) s = p;
    // Rounding or an overlap can leave no length at all, so a showing gets at least one unit and p
    // always moves forward.
    if (UiTime::LessOrEqual(f, s)) f = Plus(s, kUnitSeconds);
    add(kGridCellShowing, s, f, element->showingM.get(), element->programM.get());
    p = f;
    e = exactEnd;
  }
  // An incomplete row may still receive showings for this time, so the filler is added only once
  // the row is complete.
  if (!row->fIncompleteM && UiTime::Less(p, windowEnd)) {
    const UiTime end = Plus(tWindowStartM, kTrailingEnd);
    ref<DbShowing> span;
    DbShowing::NewDetached(&span, Pool(), static_cast<int32_t>(p.GetDay()),
                           static_cast<int32_t>(end.seconds - p.seconds), static_cast<int32_t>(p.GetSecondOfDay()));
    add(kGridCellTrailing, p, end, span.get(), nullptr);
  }
  // Keys and scrolls can leave the selection open until showings arrive; here it is found under
  // the cursor and its banner requested.
  if (position == nActiveRowM && nActiveCellM == kNoCell) {
    FindCell();
    UpdateSelection();
  }
  row->fElementsChangedM = 0;
}

// --- recording marks ---

void GridGuideGuts::ClearRecordingLists() {
  recordingChannelsM.Clear();
  previousRecordingChannelsM.Clear();
  recordingShowingsM.Clear();
  previousRecordingShowingsM.Clear();
}

void GridGuideGuts::RefreshRecordingMarks() {
  ReadRecordingStatus(&recordingChannelsM, &recordingShowingsM);
  bool differ = recordingShowingsM.Count() != previousRecordingShowingsM.Count();
  // Compares entry by entry in order, and only if the counts agree, so a changed set of showings
  // triggers the work below.
  for (int32_t i = 0; !differ && i < recordingShowingsM.Count(); i++)
    differ = !(recordingShowingsM.GetAt(i) == previousRecordingShowingsM.GetAt(i));
  if (differ) {
    const UiTime now = Now();
    for (int32_t r = 0; r < kRows; r++) {
      GridGuideRow* row = GetRow(r);
      if (!row->channelM) continue;
      const DbObjId channel = row->channelM->GetChannelRef();
      // Channels recorded at the last reading count too, so that marks of finished recordings are
      // taken away.
      if (!recordingChannelsM.FContains(channel) && !previousRecordingChannelsM.FContains(channel)) continue;
      for (int32_t c = 0; c < row->cellsM.Count(); c++) {
        auto* cell = static_cast<GridGuideCell*>(row->cellsM.Get(c).get());
        // A minute of slack on each side also catches a cell that has just ended: at 20:30:20 the
        // cell ending 20:30 is still laid out again, and LayoutCell then leaves out its mark.
        if (UiTime::Less(Plus(cell->tStartM, -60), now) && UiTime::Greater(Plus(cell->tEndM, 60), now)) {
          // The mark takes room from the text, so the cell needs a new layout and not just a
          // repaint.
          cell->fNeedsLayoutM = 1;
          row->fCellsDirtyM = 1;
        }
      }
    }
    DrawAndUpdate();
  }
  // Saved after the comparison on each reading, so the next one sees only what has changed since.
  previousRecordingChannelsM.Assign(recordingChannelsM);
  previousRecordingShowingsM.Assign(recordingShowingsM);
}

void GridGuideGuts::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("nRowCountM", nRowCountM);
  dumper->DumpInt("nChannelOffsetM", nChannelOffsetM);
  dumper->DumpInt("nActiveRowM", nActiveRowM);
  dumper->DumpInt("nActiveCellM", nActiveCellM);
  dumper->DumpBool("fChannelListCompleteM", fChannelListCompleteM);
  dumper->DumpInt("tWindowStartM", static_cast<int32_t>(tWindowStartM.seconds));
  dumper->DumpInt("tCursorM", static_cast<int32_t>(tCursorM.seconds));
  BaseControl::DumpNamedControl(dumper, "pChanListCtrlM", pChanListCtrlM.get());
}
