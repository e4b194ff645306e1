// The recording history list: rows from the history directory's names,
// titles and statuses read lazily round the selection.
#include "ui/recordings/recordinghistorycontext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "mfs/nmscan.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

constexpr char kIdent[] = "RecordingHistoryContext";
// A scan that ends with this status found no such name. FillList takes that as an empty history
// and does not log it.
constexpr ZelStatus kNameNotFound = 0x70001;

const UiResourceText kTexts[] = {
    {RecordingHistoryContext::kHeadingText, "Recording History"},
    {RecordingHistoryContext::kColumnHeaderText, "Day    Date    Time    Program                      Status"},
    // The empty row of every list screen (history, recordings, showcases, clips).
    {RecordingHistoryContext::kEmptyText, "Nothing to list."},
    {RecordingHistoryContext::kStatusCancelledText, "Deleted"},
    {RecordingHistoryContext::kStatusUpcomingText, "Upcoming"},
    {RecordingHistoryContext::kStatusNotRecordedText, "Not recorded"},
};
// Built during static initialisation, so the texts are handed over before any screen asks
// RmGetString for them. The count comes from the array, so a new row needs no second edit.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// The arrows and the bar stand 31 pixels into their rows' pitch, as a menu's
// over its list (the framework's selector and list rectangles): the
// control starts that far above the first row.
// The behaviour puts the arrows two rows below the selected row's own (its
// arrow row offset), so their rectangle starts two row pitches higher: the
// selected row's arrow then stands beside it as in the menus.
const Rect kArrowRect(76, 105 - 31 - 2 * 37, 630, 325);

}  // namespace

// The loaded range starts at -1, which LoadRows reads as "nothing read yet". The controls stay
// null until Initialize, so GetSelection and GetTopRow check behaviorM first.
RecordingHistoryContext::RecordingHistoryContext(const ContextRow* row)
    : VxContext(row),
      idCurrentRecordingM(DbNullObjId),
      nEnteredFromM(0),
      entryIdsM(Pool()),
      nFirstLoadedM(-1),
      nLastLoadedM(-1) {}

RecordingHistoryContext::~RecordingHistoryContext() = default;

// Builds the controls only and puts no rows in them; Enter does that through FillList and
// UpdateData. Those use the columns and behaviorM unchecked, so this has to succeed first.
ZelStatus RecordingHistoryContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  idCurrentRecordingM = DbNullObjId;
  VxOsdRegion* region = GetMainRegion();
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(), RmGetString(kHeadingText).get(), nullptr, 48);
  const RecordingHistoryLayout& layout = RecordingHistoryConstants;
  // Display order, left to right, which is also the index into layout.columns. It differs from the
  // field order in the class and must match GetColumn.
  ref<ListControl>* columns[] = {&pDayListCtrlM, &pDateListCtrlM, &pTimeListCtrlM, &pTitleListCtrlM,
                                 &pDeletedListCtrlM};
  for (int32_t i = 0; i < 5; i++) *columns[i] = new (Pool()) ListControl(region, layout.columns[i]);
  pHeaderCtrlM = new (Pool()) TextControl(region, layout.header, RmGetString(kColumnHeaderText).get());
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 2);
  arrowM = new (Pool()) ArrowControl(kArrowRect, region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  // Row height plus gap is the pitch from one row to the next, so the arrows step exactly as far
  // as the text does.
  arrowM->SetRowHeight(layout.columns[0].rowHeight + layout.columns[0].rowGap);
  // All five columns join one behaviour, so they scroll and select as a single table.
  for (ListControl* list : {pDeletedListCtrlM.get(), pDayListCtrlM.get(), pDateListCtrlM.get(), pTimeListCtrlM.get(),
                            pTitleListCtrlM.get()})
    behaviorM->AddRow(list);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  return 0;
}

// Null outside 0 to 4. FillList uses the answer unchecked because its loop stays within that
// range.
ListControl* RecordingHistoryContext::GetColumn(int32_t i) const {
  const ref<ListControl>* columns[] = {&pDayListCtrlM, &pDateListCtrlM, &pTimeListCtrlM, &pTitleListCtrlM,
                                       &pDeletedListCtrlM};
  return i >= 0 && i < 5 ? columns[i]->get() : nullptr;
}

// Counts history entries, not drawn lines: it is 0 while the "Nothing to list." line is shown.
int32_t RecordingHistoryContext::GetRowCount() const { return entryIdsM.Count(); }
int32_t RecordingHistoryContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }
int32_t RecordingHistoryContext::GetTopRow() const { return behaviorM ? behaviorM->GetTopIndex() : 0; }

// Time decides before the reason does: a showing that has not started, or starts exactly now, is
// "Upcoming" whatever its cancel reason. For a past start, reason 12 gives "Deleted" and reason 7
// "Not recorded".
RmId RecordingHistoryContext::StatusText(const UiTime& start, const UiTime& now, int32_t cancelReason) {
  if (!UiTime::Less(start, now)) return kStatusUpcomingText;
  switch (cancelReason) {
    case 6:
    case 12:
    case 15:
    case 33: return kStatusCancelledText;
    default: return kStatusNotRecordedText;
  }
}

// Row i must mean the same entry in all five columns and in entryIdsM, so they are emptied
// together and each scanned name adds one item to each. Only the name is used here; title and
// status get the kUnread mark for LoadRows to replace.
void RecordingHistoryContext::FillList() {
  for (int32_t i = 0; i < 5; i++) GetColumn(i)->RemoveAll();
  behaviorM->SetItemCount(0);
  behaviorM->ResetPosition();
  entryIdsM.Clear();
  // With both ends at -1, FNeedsRows answers 1 for any selection, so the next key press reads rows
  // even if the first read failed.
  nFirstLoadedM = nLastLoadedM = -1;
  ZelMempool* pool = Pool();
  UiTime now;
  now.Now();
  // The scan's starting name: the same second of the day, fourteen days back. Day 12000 and second
  // 3600 give "11986:03600". The zero padding makes text order agree with time order for numbers
  // of up to five digits.
  char start[32];
  snprintf(start, sizeof start, "%05ld:%05ld", static_cast<long>(static_cast<int32_t>(now.GetDay()) - kDaysBack),
           static_cast<long>(now.GetSecondOfDay()));
  ref<ZelString> dir;
  DbRecordingHistoryPath(&dir, pool);
  ref<ZelString> unread = new (pool) ZelString(kUnread);
  int32_t chosen = 0;
  NmScanNoTrans scan(pool, dir->Utf8(), start, nullptr);
  for (; scan.FValid(); scan.Next()) {
    int32_t day = 0, second = 0;
    DbParseHistoryLeaf(scan.GetName(), &day, &second);
    UiTime showing;
    showing.SetDaysSeconds(static_cast<uint32_t>(day), static_cast<uint32_t>(second));
    // Conversion and rounding are done on a copy for display. The unrounded showing is kept for
    // the comparison with now further down.
    UiTime local = showing;
    local.ToLocal();
    local.RoundToMinute();
    ref<ZelString> weekday, date, time;
    GetWeekdayName(&weekday, local, pool, true);
    FormatDate(&date, local, pool, true, false);
    FormatTimeOfDay(&time, local, pool, false, false, 0, false, false);
    pDayListCtrlM->AddTextItem(weekday.get(), nullptr, -1, 22, 0, 0, 0);
    pDateListCtrlM->AddTextItem(date.get(), nullptr, -1, 22, 0, 0, 0);
    pTimeListCtrlM->AddTextItem(time.get(), nullptr, -1, 22, 0, 0, 0);
    pTitleListCtrlM->AddTextItem(unread.get(), nullptr, -1, 24, 0, 0, 0);
    pDeletedListCtrlM->AddTextItem(unread.get(), nullptr, -1, 22, 0, 0, 0);
    // The count before the append is this row's index, so chosen ends as the last scanned row that
    // started before now, or stays 0 when none did.
    if (UiTime::Less(showing, now)) chosen = entryIdsM.Count();
    entryIdsM.Append(DbObjId{scan.GetFsId(), -1});
  }
  ZelStatus status = scan.Error();
  if (status && status != kNameNotFound)
    ZelLog(0, 3, "ScrollCacheList", "%s at %s line %d\n", ZelErrorName(status), kIdent, __LINE__);
  int32_t rows = entryIdsM.Count();
  behaviorM->SetItemCount(rows);
  if (rows == 0) {
    // The message goes into the title column only and entryIdsM stays empty, which is how the key
    // handlers know there is nothing to move to or open.
    pTitleListCtrlM->AddTextItem(RmGetString(kEmptyText).get(), nullptr, -1, 24, 0, 0, 0);
    behaviorM->SetTopIndex(0);
    behaviorM->SetSelection(0);
  } else {
    // Asks for three rows above the chosen one: chosen 8 gives top 5, so it stands fourth of the
    // six visible rows, with upcoming ones below. Chosen 2 would give -1 and is held at 0.
    behaviorM->SetTopIndex(std::max(chosen - 3, 0));
    behaviorM->SetSelection(chosen);
  }
  UpdateCurrent();
}

void RecordingHistoryContext::SetStatus(int32_t row, RmId text) {
  pDeletedListCtrlM->InsertTextItem(row, RmGetString(text).get(), -1);
}

// Reads up to 13 rows either side of the selection, cut at the list's ends. With 100 entries,
// selection 20 reads rows 7 to 33 and selection 95 reads 82 to 99.
ZelStatus RecordingHistoryContext::LoadRows() {
  int32_t count = entryIdsM.Count();
  if (count == 0) return kZelOk;
  int32_t s = GetSelection();
  int32_t first = std::max(s - kWindow, 0), last = std::min(s + kWindow, count - 1);
  UiTime now;
  now.Now();
  for (int32_t row = first; row <= last; row++) {
    const ZelString* title = pTitleListCtrlM->GetString(row);
    // The placeholder doubles as the "not read" flag, so overlapping windows fetch only their new
    // rows. kUnread must therefore be the very text FillList put in.
    if (!title || strcmp(title->Utf8(), kUnread) != 0) continue;
    ref<DbRecording> recording;
    ZelStatus status = DbRecordingBase::Fetch(entryIdsM.GetAt(row), &recording);
    if (status == errDbNotFound || (status == kZelOk && !recording)) continue;
    if (status) return status;
    ref<ZelString> text;
    if (ZelStatus s2 = RecordingTitleToStringNoRetry(&text, Pool(), recording.get(), false, false)) return s2;
    pTitleListCtrlM->InsertTextItem(row, text.get(), -1);
    ref<DbShowing> showing;
    status = recording->GetShowingObject(&showing);
    if (status == errDbNotFound || (status == kZelOk && !showing)) continue;
    if (status) return status;
    UiTime start;
    start.SetDaysSeconds(static_cast<uint32_t>(showing->GetDate()), static_cast<uint32_t>(showing->GetTime()));
    SetStatus(row, StatusText(start, now, recording->GetCancelReason()));
  }
  // Widens the known range to take in this window: 7 to 33 followed by 9 to 35 gives 7 to 35. An
  // error returns earlier and leaves the range as it was.
  nFirstLoadedM = nFirstLoadedM < 0 ? first : std::min(nFirstLoadedM, first);
  nLastLoadedM = nLastLoadedM < 0 ? last : std::max(nLastLoadedM, last);
  return kZelOk;
}

void RecordingHistoryContext::UpdateData() {
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadRows(); });
  if (status) ZelLog(0, 3, kIdent, "Error in RecordingHistoryContext::UpdateData: %s\n", ZelErrorName(status));
}

// The edge is one less than the window, so reads come before the selection reaches unread rows.
// After 7 to 33 is loaded round 20, selections 19 to 21 need nothing, while 22 does because 34 is
// past 33. Near the list's ends this stays 1, and LoadRows then skips the titles it already has.
int32_t RecordingHistoryContext::FNeedsRows(int32_t s) const {
  return s - kRefreshEdge < nFirstLoadedM || s + kRefreshEdge > nLastLoadedM;
}

// Must follow every selection change, since GetFindActionsInfo fetches by this id and not by row.
// An empty list gives DbNullObjId.
void RecordingHistoryContext::UpdateCurrent() {
  int32_t s = GetSelection();
  idCurrentRecordingM = s >= 0 && s < entryIdsM.Count() ? entryIdsM.GetAt(s) : DbNullObjId;
}

int32_t RecordingHistoryContext::FIsCurrentScreen() const {
  return pContextsM && pContextsM->GetCurrentContextId() == kContextId;
}

void RecordingHistoryContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  nEnteredFromM = previousId;
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  // Pushes the busy indicator to the screen before the directory scan and database reads below
  // hold up this call.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  // Back from the detail: the rows, what was read and the selection stay.
  if (previousId != kDetailContext || entryIdsM.Count() == 0) FillList();
  // Also runs on return from the detail, where channel up and down may have moved the selection
  // towards unread rows.
  UpdateData();
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
}

// The rows, their ids and the selection are left alone, which lets Enter skip FillList when the
// viewer returns from the detail.
void RecordingHistoryContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (arrowM) arrowM->Hide();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  VxContext::Exit(args);
}

void RecordingHistoryContext::OnUpDown(int32_t down) {
  if (entryIdsM.Count() == 0) return PlayBonk();
  // Reads round the old selection before moving; the margin of 12 covers a one-row step.
  if (FNeedsRows(GetSelection())) UpdateData();
  // The detail screen also moves this list, through MoveToNeighbor, while the list is not the
  // current context. The plain line steps are used then.
  if (FIsCurrentScreen()) {
    behaviorM->MoveLine(down);
  } else if (down) {
    behaviorM->LineDown();
  } else {
    behaviorM->LineUp();
  }
  UpdateCurrent();
}

void RecordingHistoryContext::OnSurf(int32_t up) {
  if (entryIdsM.Count() == 0) return PlayBonk();
  if (FNeedsRows(GetSelection())) UpdateData();
  behaviorM->MovePage(up);
  UpdateCurrent();
}

void RecordingHistoryContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (pContextsM) pContextsM->GotoContext(kToDoContext, 0, nullptr);
}

void RecordingHistoryContext::OnSelect() {
  if (entryIdsM.Count() == 0) return PlayBonk();
  // Refreshed before leaving, because the detail asks this list for its entry.
  UpdateCurrent();
  if (pContextsM) pContextsM->GotoContext(kDetailContext, 0, nullptr);
}

void RecordingHistoryContext::DisplayEverything(int32_t clear, int32_t unused, int32_t slide) {
  (void)unused;
  VxOsdScreen* screen = GetDrawingScreen();
  if (clear && screen) screen->Clear();
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pHeaderCtrlM) pHeaderCtrlM->Draw();
  if (behaviorM) {
    // An empty list's line has no bar behind it: it keeps the plain ramp
    // rather than the bar's dark ink.
    behaviorM->SetKeepRegionRamp(entryIdsM.Count() == 0);
    behaviorM->UpdateArrowStates(0);
    behaviorM->DrawRows(1);
    behaviorM->DrawArrows();
  }
  if (slide) SlideIn(GetMainRegion(), screen);
  if (screen) screen->Update();
}

ZelStatus RecordingHistoryContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(kActionsTitleText);
  return 0;
}

ZelStatus RecordingHistoryContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  if (idCurrentRecordingM == DbNullObjId) return errDbNotFound;
  ref<FindActionsInfo> info;
  auto body = [&]() -> ZelStatus {
    // The job may run this body more than once, so a result from an earlier attempt is dropped
    // first.
    info = nullptr;
    ref<DbRecording> recording;
    if (ZelStatus s = DbRecordingBase::Fetch(idCurrentRecordingM, &recording)) return s;
    if (!recording) return errDbNotFound;
    return FindActionsInfo::CreateForRecording(Pool(), recording.get(), &info);
  };
  // The detail asks inside its own retried job; the retry is that job's.
  ZelStatus status = DbFInJob() ? body() : DbRetryJob(Pool(), body);
  if (status) return status;
  int32_t s = GetSelection();
  // The flags follow list position: of 10 entries, row 0 has only a lower neighbour and row 9 only
  // an upper one.
  info->fNeighborUpM = s > 0;
  info->fNeighborDownM = s < entryIdsM.Count() - 1;
  *out = info.get();
  return kZelOk;
}

// Goes through OnUpDown, so unread rows are fetched and the current id is updated before the
// detail asks again. At either end of the list the selection stays put and the answer is 0.
int32_t RecordingHistoryContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  (void)region;
  int32_t before = GetSelection();
  OnUpDown(forward);
  return GetSelection() != before;
}

void RecordingHistoryContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpId("idCurrentRecordingM", idCurrentRecordingM.idFile, idCurrentRecordingM.idSubobject);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTitleListCtrlM", pTitleListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDayListCtrlM", pDayListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDateListCtrlM", pDateListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTimeListCtrlM", pTimeListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDeletedListCtrlM", pDeletedListCtrlM.get());
}

// Constructs only; Initialize must run before the screen is entered.
ZelStatus MakeRecordingHistoryContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) RecordingHistoryContext(row);
  return 0;
}
