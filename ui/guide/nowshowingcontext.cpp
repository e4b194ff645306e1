// The recordings list: rows from the cached now-showing list, kept in step
// with the list's revision, and the keys that play, open and delete.
#include "ui/guide/nowshowingcontext.h"

#include <algorithm>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/imagecache.h"
#include "graphics/vxosdscreen.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/listitem.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"

namespace {

constexpr char kTag[] = "NowShowing:";
constexpr char kErrorTag[] = "Error NowShowing:";

// The sort choices must keep consecutive ids in the order of the sort orders: ChooseSortOrder
// reaches them as kSortChoice + i, and OnNumber maps digit 1 to order 0.
const UiResourceText kTexts[] = {
    {NowShowingContext::kTitleText, "Now Playing"},
    {NowShowingContext::kSortChoice, "Classic"},
    {NowShowingContext::kSortChoice + 1, "By expiration"},
    {NowShowingContext::kSortChoice + 2, "By title"},
    {NowShowingContext::kSortTitle, "Sort Order"},
    {NowShowingContext::kSortText, "Choose how the recordings are listed. "},
    {NowShowingContext::kSortText2, "Digits 1 to 3 choose the order at once."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// The process-wide pace of the periodic check.
int32_t gHeartbeats = 0;

// Rect takes edges, not sizes: XYWH(35, 0, 685, 60) becomes Rect(35, 0, 720, 60).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// Statuses that the row builders hand up to the enclosing DbRetryJob. Where this test is made,
// other statuses cost just a logo or one extra recording.
bool FTransient(ZelStatus status) {
  return status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 || status == 0x30021;
}

// The ids and revision of the cached list of sort order; inside a job.
ZelStatus LoadList(int32_t order, DbIdList* ids, int32_t* revision) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNotFound;
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetNowShowingList(order, &list)) return s;
  if (!list) return errDbNotFound;
  auto* generic = static_cast<DbGenericList*>(list.get());
  // Held while both the ids and the change count are read, so the revision returned belongs to
  // exactly these ids. It is released on return, before callers fetch the recordings.
  DbCacheListLock hold(generic);
  // The caller's list may hold ids from an earlier run of the same job, so it is emptied before
  // filling.
  ids->Clear();
  for (int32_t i = 0; i < generic->idsM.Count(); i++) ids->Append(generic->idsM.GetAt(i));
  *revision = generic->GetChangeCount();
  return kZelOk;
}

}  // namespace

// The data revision starts at -1, which stands for "nothing loaded" and makes the first
// DoEnterHelper load the rows.
NowShowingContext::NowShowingContext(const ContextRow* row)
    : VxContext(row),
      fShowAllM(0),
      aExtraRecordingsM(Pool()),
      nRevisionDataM(-1),
      nRevisionCurrentRecordingM(-1),
      nSortOrderM(0),
      fHeartbeatRefreshM(0),
      fSortingM(0),
      rowIdsM(Pool()) {}

NowShowingContext::~NowShowingContext() = default;

// Builds the controls and registers the key sequences, but loads no recordings; Enter does that.
// The base class comes first, and its failure ends the set-up before any control is made.
ZelStatus NowShowingContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  ZelPerfScope perf(0x50008);
  VxOsdRegion* region = GetMainRegion();
  TextStyle title{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pPageTitleCtrlM = new (Pool()) TextControl(TitleRegion(), title, RmGetString(kTitleText).get());
  pPageTitleCtrlM->SetShadow(2, 5);
  // The two row numbers of each column add up to the same 37: 24 + 13 here, 22 + 15 for day and
  // date, 37 + 0 for icons and logos. Change one column and the others must follow, or the rows no
  // longer line up.
  pTitleListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(130, 31, 289, 292), 24, kVisibleRows, 13});
  pDayListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(425, 33, 40, 292), 22, kVisibleRows, 15});
  pDateListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(470, 33, 65, 292), 22, kVisibleRows, 15});
  pDayListCtrlM->SetAlignment(kTextAlignRight, kTextVAlignTop);
  pDateListCtrlM->SetAlignment(kTextAlignRight, kTextVAlignTop);
  pImageCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(80, 26, 46, 298), 37, kVisibleRows, 0});
  pLogoListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(575, 31, 144, 296), 37, kVisibleRows, 0});
  arrowM = new (Pool()) ArrowControl(XYWH(49, 0, 652, 331), region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(pTitleListCtrlM->GetPitch());  // the arrows step with the rows
  behaviorM = new (Pool()) ScrollListBehavior(kVisibleRows, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->UpdateArrowStates(0);
  // One behavior scrolls all five columns together, so row i must be item i in each of them.
  // AddLineItemNoRetry keeps this by adding to every column, even when there is no icon or logo.
  for (ListControl* column : {pLogoListCtrlM.get(), pImageCtrlM.get(), pTitleListCtrlM.get(), pDayListCtrlM.get(),
                              pDateListCtrlM.get()})
    behaviorM->AddRow(column);
  behaviorM->SetItemCount(0);
  listBehaviorM = behaviorM.get();
  // Maintenance: show all, the clips screen; and the sort feature.
  AddKeySequence(std::u16string{kKeyNum0, kKeyNum0 + 7, kKeyNum0 + 7, kKeyEnter}, 0);
  AddKeySequence(std::u16string{kKeyNum0, kKeyNum0 + 8, kKeyNum0 + 8, kKeyEnter}, 1);
  AddKeySequence(std::u16string{kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsDown, kKeyEnter}, 2);
  return 0;
}

// Loads the whole list just for its revision and drops the ids. A failure gives -1, which
// DoEnterHelper treats as a reason to reload.
int32_t NowShowingContext::ReadRevision() {
  int32_t revision = -1;
  DbIdList ids(Pool());
  if (DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadList(nSortOrderM, &ids, &revision); })) return -1;
  return revision;
}

void NowShowingContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(0x50000);
  VxContext::Enter(args, previousId, previous);
  // Argument -2 drops the top navigation entry, but only if it is the recordings list entry that
  // OnLeftRight pushes; another entry on top stays.
  if (args && args->argument == -2 && pNavigationM) {
    const NamedEntry* top = pNavigationM->GetNamedAt(0);
    if (top && top == pNavigationM->FindNamed(kRecordingsListEntry)) pNavigationM->Pop();
  }
  // Must precede DoEnterHelper, which reads the list of this order. Stored values are forced into
  // 0 to 2, so a stored 7 gives 2; with sorting switched off the order is 0.
  nSortOrderM = fSortingM ? std::clamp(GetNowShowingSortOrder(Pool()), 0, 2) : 0;
  PlayLeadIn(args);
  ZelLog(0, 6, kTag, "Before DoEnterHelper");
  ZelLog(0, 6, "snsl", "Dump: nRevisionDataM=%d, nRevisionCurrentRecordingM=%d nSortOrderM=%d", nRevisionDataM,
         nRevisionCurrentRecordingM, nSortOrderM);
  DoEnterHelper();
  ZelLog(0, 6, kTag, "After DoEnterHelper");
  // DoEnterHelper fills rows but draws nothing, so the full drawing is done whether or not it
  // reloaded.
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void NowShowingContext::Exit(ContextArgs* args) {
  ZelLog(0, 6, "snsl", "Dump: nRevisionDataM=%d, nRevisionCurrentRecordingM=%d nSortOrderM=%d", nRevisionDataM,
         nRevisionCurrentRecordingM, nSortOrderM);
  FillSegmentList(args);
  VxContext::Exit(args);
}

// Reloads when the list's revision differs from the one the rows were built from: rows of revision
// 12 stay while the list is at 12 and are rebuilt at 13. A held -1 forces a reload even if reading
// also gave -1. The result 1 means a reload was tried, not that it succeeded; callers use it to
// decide what to redraw.
int32_t NowShowingContext::DoEnterHelper() {
  int32_t revision = ReadRevision();
  if (revision == nRevisionDataM && nRevisionDataM != -1) return 0;
  ZelLog(0, 6, kTag, "DoEnterHelper Need to UpdateData");
  UpdateData();
  return 1;
}

// Runs the row building as one retried job, then selects the current recording in a second job.
// Either failure ends in the error dialog. Reloads started by the heartbeat skip the busy
// indicator, since the viewer did not ask for them.
void NowShowingContext::UpdateData() {
  ZelLog(0, 6, kTag, "UpdateData Start");
  if (!fHeartbeatRefreshM && pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus { return UpdateDataNoRetry(); });
  if (status == kZelOk) status = UpdateCurrentRecording(0);
  if (status == kZelOk) {
    ZelLog(0, 6, kTag, "UpdateData End");
    return;
  }
  ZelLog(0, 6, kErrorTag, "Error from NowShowingContext::UpdateDataNoRetry: %s", ZelErrorName(status));
  RunInternalErrorDialog(Pool(), "Error loading the Now Playing list.", status);
  ZelLog(0, 6, kTag, "UpdateData End");
}

// Runs inside DbRetryJob and may be repeated, so it starts by emptying the rows and ids. The rule
// it keeps is that rowIdsM entry i names the recording shown in row i; a recording goes into both
// or neither.
ZelStatus NowShowingContext::UpdateDataNoRetry() {
  ZelPerfScope perf(0x50001);
  // Read before the rows are cleared, so that the highlight can be put back at the same row number
  // afterwards.
  int32_t oldSelection = GetSelection();
  behaviorM->ClearRows(0);
  rowIdsM.Clear();
  DbIdList ids(Pool());
  if (ZelStatus s = LoadList(nSortOrderM, &ids, &nRevisionDataM)) return s;
  const int32_t showHidden = fShowAllM || FBackdoorsEnabled();
  for (int32_t i = 0; i < ids.Count(); i++) {
    ref<DbRecording> recording;
    if (ZelStatus s = DbRecordingBase::Fetch(ids.GetAt(i), &recording)) {
      ZelLog(0, 6, kErrorTag, "WARNING: UpdateDataNoRetry: err %s from GetItemForData(%d)", ZelErrorName(s), i);
      return s;
    }
    if (recording->GetRecordingBehavior() != DbNullObjId) {
      ref<DbRecordingBehavior> behavior;
      if (ZelStatus s = recording->GetRecordingBehaviorObject(&behavior)) {
        ZelLog(0, 6, kErrorTag, "WARNING: GetRecordingBehavior: err %s on item %d", ZelErrorName(s), i);
        return s;
      }
      // Recordings with presentation behavior 8 stay out unless show-all or the backdoors are on.
      // Skipping before the row is added keeps rows and ids in step.
      if (!showHidden && behavior && behavior->GetPresentationBehavior() == 8) continue;
    }
    if (ZelStatus s = AddLineItemNoRetry(recording.get())) {
      ZelLog(0, 6, kErrorTag, "WARNING: AddLineItem: err %s from GetItemForData(%d)", ZelErrorName(s), i);
      return s;
    }
    // Appended after the row went in without error, so the id lands at the same index as the row.
    rowIdsM.Append(recording->GetObjectRef());
  }
  aExtraRecordingsM.Clear();
  if (fShowAllM)
    if (ZelStatus s = AddExtraRecordingsNoRetry()) return s;
  int32_t rows = GetRowCount();
  // An empty list still counts one item, which gives the placeholder text below a row to be drawn
  // in. That row has no entry in rowIdsM.
  behaviorM->SetItemCount(std::max(rows, 1));
  if (oldSelection < rows) behaviorM->SetSelection(oldSelection);
  if (rows == 0) {
    ZelLog(0, 6, kTag, "NowShowingContext::UpdateDataNoRetry: No recordings on disk!");
    pTitleListCtrlM->AddTextItem(RmGetString(kEmptyText).get(), nullptr, -1, 0, 0, 0, 0);
    behaviorM->SetSelection(0);
    behaviorM->SetTopIndex(0);
    return kZelOk;
  }
  // The list got shorter than the old highlight: with the highlight at 6 and 5 rows left, it goes
  // to row 4.
  if (oldSelection >= rows) {
    ZelLog(0, 6, kTag, "NowShowingContext::Enter: RecordingsOnDisk list has shrunk!");
    ZelLog(0, 6, kTag, "Selected item was %d, resetting to %d...", oldSelection, rows - 1);
    behaviorM->SetSelection(rows - 1);
  }
  // Goes through this class's SetSelection to move the top row too, since the calls above set just
  // the highlight.
  SetSelection(GetSelection());
  return kZelOk;
}

// Adds the recordings of the clip directory below the normal rows when show-all is on. The ids are
// collected first under a transaction, and the recordings are fetched after it has ended. It needs
// a current transaction and returns errDbNoJob without one.
ZelStatus NowShowingContext::AddExtraRecordingsNoRetry() {
  DbIdList ids(Pool());
  {
    DbTxnGuard guard;
    if (!TmTransaction::FCurrent()) return errDbNoJob;
    ZelStatus status;
    {
      // The inner block destroys the scan before the guard ends the transaction; its error is
      // saved first because the scan is gone by then.
      NmScan scan(Pool(), kDbPaths.keluClipNowShowing, nullptr);
      for (; scan.FValid(); scan.Next()) ids.Append(DbObjId{scan.GetFsId(), -1});
      status = scan.Error();
    }
    // A missing directory just means there are no extra recordings.
    if (status == errNmNameNotFound) status = kZelOk;
    if (ZelStatus s = guard.End(status)) return s;
  }
  for (int32_t i = 0; i < ids.Count(); i++) {
    ref<DbRecording> recording;
    ZelStatus s = DbRecordingBase::Fetch(ids.GetAt(i), &recording);
    if (s == kZelOk) s = AddLineItemNoRetry(recording.get());
    if (s) {
      ZelLog(0, 6, kErrorTag, "WARNING: AddLineItemNoRetry: err %s", ZelErrorName(s));
      // Transient errors go up so that the whole job can be repeated. With others this one
      // recording is left out and the rest still show, unlike in the main list, where a failing
      // recording ends the load.
      if (FTransient(s)) return s;
      continue;
    }
    aExtraRecordingsM.Append(ids.GetAt(i));
    rowIdsM.Append(ids.GetAt(i));
  }
  return kZelOk;
}

// Scrolls as little as needed to keep the row in view. If kVisibleRows were 8 and the top row 0,
// choosing row 10 would give top row 10 - 7 = 3, with row 10 at the bottom.
void NowShowingContext::SetSelection(int32_t row) {
  behaviorM->SetSelection(row);
  int32_t top = behaviorM->GetTopIndex();
  if (row < top) behaviorM->SetTopIndex(row);
  else if (row - top >= kVisibleRows) behaviorM->SetTopIndex(row - (kVisibleRows - 1));
}

// Does everything that can fail before touching a column, so an error return leaves no partly
// filled row behind.
ZelStatus NowShowingContext::AddLineItemNoRetry(DbRecording* recording) {
  ref<ZelString> title;
  if (ZelStatus s = RecordingTitleToStringNoRetry(&title, Pool(), recording, false, true)) {
    ZelLog(0, 6, kErrorTag, "WARNING: AddLineItemNoRetry: err %s from TitleForRecordingNoRetry()", ZelErrorName(s));
    return s;
  }
  RmId icon = 0;
  if (recording->GetRecordingBehavior() != DbNullObjId) {
    ref<DbRecordingBehavior> behavior;
    if (ZelStatus s = recording->GetRecordingBehaviorObject(&behavior)) return s;
    icon = GetRecordingExpiryIcon(Pool(), recording, behavior.get());
  }
  ref<DbShowing> showing;
  if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
  UiTime start;
  start.SetDaysSeconds(showing->GetDate(), showing->GetTime());
  // The weekday and date are taken after the change to local time. In a zone five hours behind,
  // 02:00 on Tuesday becomes 21:00 on Monday and the row must say Monday.
  start.ToLocal();
  start.RoundToMinute();
  ref<ZelString> weekday, date;
  GetWeekdayName(&weekday, start, Pool(), false);
  FormatDate(&date, start, Pool(), true, false);
  ref<ImageCacheItem> logo;
  if (RmGetInteger(kLogoSwitch) == 1) {
    ZelStatus s = GetNetworkLogoNoRetry(showing.get(), &logo);
    // A logo that cannot be read does not cost the recording its row; just the transient errors go
    // up for another try.
    if (s && FTransient(s)) return s;
    if (s) {
      ZelLog(0, 6, kErrorTag, "AddLineItemNoRetry: err %s from GetNetworkLogoNoRetry()", ZelErrorName(s));
      logo = nullptr;
    }
  }
  // Every look-up is done: the row goes onto all five columns.
  pImageCtrlM->AddImageItem(icon);
  pTitleListCtrlM->AddTextItem(title.get(), nullptr, -1, 0, 0, 0, 0);
  pDayListCtrlM->AddTextItem(weekday.get(), nullptr, -1, kWeekdaySize, 0, 0, 0);
  pDateListCtrlM->AddTextItem(date.get(), nullptr, -1, 0, 0, 0, 0);
  // Added even without a logo, since a missing item would shift the logos of all later rows up by
  // one.
  ref<ImageListItem> logoItem = new (Pool()) ImageListItem(0u);
  if (logo) logoItem->SetImageObject(logo.get());
  pLogoListCtrlM->AddItem(logoItem.get());
  return kZelOk;
}

// Fetches the general logo first and replaces it when the station has one of its own, so a station
// without a logo still shows something.
ZelStatus NowShowingContext::GetNetworkLogoNoRetry(DbShowing* showing, ref<ImageCacheItem>* out) {
  ZelPerfScope perf(0x50007);
  if (ZelStatus s = GetLogoNoRetry(Pool(), 0, 1, 2, out)) return s;
  ref<DbStation> station;
  if (ZelStatus s = showing->GetStationObject(&station)) return s;
  // Low 16 bits the table index, high 16 bits the variant.
  int32_t index = station ? station->GetLogoIndex() : 0;
  // An index of 0x00020005 asks for table entry 5 in variant 2. Zero and negative values keep the
  // general logo.
  if (index > 0) {
    ref<ImageCacheItem> own;
    if (ZelStatus s = GetLogoNoRetry(Pool(), index & 0xFFFF, (index >> 16) & 0xFFFF, 2, &own)) return s;
    if (own) *out = own;
  }
  return kZelOk;
}

// Makes one row both the highlighted one and the current recording in the globals, which playback
// and the actions screen work from. With keep 0 the highlight moves to the row of the recording
// that is already current, if it is listed; otherwise the highlighted row is used. An empty list
// returns success and leaves the globals alone.
ZelStatus NowShowingContext::UpdateCurrentRecording(int32_t keep) {
  ZelPerfScope perf(0x50006);
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  int32_t total = GetRowCount();
  if (total == 0) return kZelOk;
  int32_t index = GetSelection();
  if (keep == 0 && globals) {
    if (ref<DbRecording> current = globals->GetCurrentRecording()) {
      // The loop runs to the end, so if a recording is listed twice, as a show-all extra may be,
      // the last of its rows is chosen.
      for (int32_t i = 0; i < total; i++)
        if (rowIdsM.GetAt(i) == current->GetObjectRef()) index = i;
    }
  }
  index = std::min(index, total - 1);
  nRevisionCurrentRecordingM = nRevisionDataM;
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Cleared on each run, so a repeated job does not carry over objects from the failed one.
    recording = nullptr;
    showing = nullptr;
    if (ZelStatus s = DbRecordingBase::Fetch(rowIdsM.GetAt(index), &recording)) return s;
    // The first actual showing is preferred; the recording's own showing serves when there is
    // none.
    if (recording->GetActualShowingCount() > 0) {
      if (ZelStatus s = recording->GetActualShowingObject(0, &showing)) return s;
    } else if (ZelStatus s = recording->GetShowingObject(&showing)) {
      return s;
    }
    // A recording without parts counts as a failure, so the keys that open or play it answer with
    // the bonk sound.
    return recording->GetPartCount() > 0 ? kZelOk : static_cast<ZelStatus>(0x30020);
  });
  if (status) {
    // On failure nothing stays current, so later steps cannot act on the recording chosen before.
    // The highlight does not move.
    if (globals) globals->SetCurrentRecording(nullptr, nullptr);
    return status;
  }
  if (globals) globals->SetCurrentRecording(recording.get(), showing.get());
  SetSelection(index);
  return kZelOk;
}

// The light redraw after a move or a heartbeat reload: rows and arrows, without clearing the
// region or drawing the title as DisplayEverything does.
void NowShowingContext::RedrawRows() {
  if (!behaviorM) return;
  behaviorM->UpdateArrowStates(1);
  behaviorM->DrawRows(1);
  behaviorM->DrawArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void NowShowingContext::DisplayEverything(int32_t clear, int32_t, int32_t) {
  ZelPerfScope perf(0x50002);
  if (!behaviorM) return;
  if (clear)
    if (VxOsdRegion* region = GetMainRegion())
      if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  behaviorM->UpdateArrowStates(0);
  behaviorM->DrawRows(0);
  behaviorM->DrawArrows();
  pPageTitleCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// Called before the highlight moves. If the old recording stayed current, the next
// UpdateCurrentRecording(0), for instance after a heartbeat reload, would pull the highlight back
// to it.
static void ClearCurrent() {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetCurrentRecording(nullptr, nullptr);
}

void NowShowingContext::OnUpDown(int32_t down) {
  ZelPerfScope perf(0x50003);
  ClearCurrent();
  int32_t before = GetSelection();
  if (GetRowCount() > 0) behaviorM->MoveLine(down);
  if (GetSelection() != before) RedrawRows();
}

void NowShowingContext::OnSurf(int32_t up) {
  ZelPerfScope perf(0x50004);
  ClearCurrent();
  PlaySound(up ? 3 : 4);
  int32_t before = GetSelection(), top = GetTopRow();
  if (GetRowCount() > 0) behaviorM->MovePage(up);
  // The top row is compared as well, because a change of page needs drawing even if the
  // highlighted row number is the same.
  if (GetSelection() != before || GetTopRow() != top) RedrawRows();
}

// Left leaves the screen: back along the navigation stack if this screen is on its top, else to
// the main menu. Right makes the highlighted recording current and opens its actions.
void NowShowingContext::OnLeftRight(int32_t right) {
  if (!right) {
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    if (pNavigationM && pNavigationM->FIsTopNamedContext(kContextNowShowing)) return pNavigationM->GoBack();
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 0, nullptr);
    return;
  }
  ZelPerfScope perf(0x5002D);
  if (GetRowCount() == 0) {
    ZelLog(0, 6, kTag, "NowShowing list is empty!");
    return PlayBonk();
  }
  // Passing 1 keeps the highlighted row; 0 could switch to the recording that was current before.
  if (ZelStatus s = UpdateCurrentRecording(1)) {
    ZelLog(0, 6, kErrorTag, "WARNING: NowShowingContext::OnLeftRight: UpdateCurrentRecording() returned %s!",
           ZelErrorName(s));
    return PlayBonk();
  }
  if (pNavigationM) {
    // The entry is pushed just when this screen is not on top yet, so opening actions repeatedly
    // does not stack it again.
    if (!pNavigationM->FIsTopNamedContext(kContextNowShowing)) pNavigationM->PushNamedEntry(kRecordingsListEntry);
    pNavigationM->GotoNamed(kProgramActionsEntry, nullptr);
  } else if (pContextsM) {
    pContextsM->GotoContext(8, 0, nullptr);
  }
}

void NowShowingContext::OnThumbs(int32_t) {
  if (GetRowCount() == 0) ZelLog(0, 6, kTag, "NowShowing list is empty!");
  PlayBonk();
}

void NowShowingContext::OnPlay() {
  PlaySound(7);
  if (GetRowCount() == 0) {
    ZelLog(0, 6, kTag, "NowShowingContext::OnPlay: NowShowing list is empty!");
    return PlayBonk();
  }
  // Must come before the globals are read below, since moving the highlight has cleared the
  // current recording.
  if (UpdateCurrentRecording(1)) return PlayBonk();
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<DbRecording> current = globals ? globals->GetCurrentRecording() : nullptr;
  // A recording in state 5 opens the actions screen instead of playing.
  if (current && current->GetState() == 5) return OnLeftRight(1);
  if (!MayPlay(current.get(), globals ? globals->GetCurrentShowing().get() : nullptr)) {
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    return;
  }
  if (pContextsM) pContextsM->GotoContext(kPlaybackContext, 0, nullptr);
}

// A showing that FShowingLocked reports as locked needs UnlockForLock to return 1 before it plays;
// its limits are passed on to that call.
int32_t NowShowingContext::MayPlay(DbRecording* recording, DbShowing* showing) {
  if (!recording || !showing) return 1;
  ref<RatingsLimits> result;
  if (!FShowingLocked(Pool(), showing, 0, 0, 0, &result)) return 1;
  // Kind 5 speaks of the several showings a recording spans.
  int32_t kind = recording->GetActualShowingCount() > 1 ? 5 : 4;
  return ContextUtil::UnlockForLock(Pool(), kind, result.get()) == 1;
}

int32_t NowShowingContext::ConfirmDelete(DbRecording* recording) {
  return ContextUtil::ConfirmDeleteRecording(Pool(), recording, 0, 0);
}

// Works on the current recording, not the highlighted row, so the caller must have run
// UpdateCurrentRecording first, as OnClear does.
ZelStatus NowShowingContext::DeleteCurrent() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<DbRecording> current = globals ? globals->GetCurrentRecording() : nullptr;
  if (!current) return errDbNotFound;
  return TvDbUtil::MarkDeletedByViewer(Pool(), current->GetObjectRef(), "One button delete", kDeleteReason);
}

void NowShowingContext::OnClear() {
  if (GetRowCount() == 0 || UpdateCurrentRecording(1)) return PlayBonk();
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<DbRecording> current = globals ? globals->GetCurrentRecording() : nullptr;
  // Recordings in states 3 and 5 are refused before any question is asked.
  if (!current || current->GetState() == 3 || current->GetState() == 5) return PlayBonk();
  PlaySound(7);
  if (ConfirmDelete(current.get()) == 1) {
    if (ZelStatus s = DeleteCurrent())
      ZelLog(0, 6, kErrorTag, "WARNING: NowShowingContext::OnClear: delete failed: %s", ZelErrorName(s));
    // Kept by row number, so the recording after the deleted one comes under the highlight.
    // Deleting row 3 of 10 leaves the highlight at 3. Deleting the last, row 9, leaves 9 rows; 9
    // is then out of range and the reload's choice of row 8 stands.
    int32_t remembered = GetSelection();
    UpdateData();
    if (remembered < GetRowCount()) SetSelection(remembered);
  }
  RedrawRows();
}

// Digits 1 to 3 stand for orders 0 to 2; others get the bonk sound. With sorting switched off,
// digits do nothing.
void NowShowingContext::OnNumber(int32_t digit) {
  if (!fSortingM) return;
  if (digit < 1 || digit > 3) return PlayBonk();
  PlaySound(2);
  ApplySortOrder(digit - 1);
}

void NowShowingContext::ApplySortOrder(int32_t order) {
  // Makes the highlighted recording current if none is, so that the reload finds it again at its
  // new place and the highlight follows it through the re-sort.
  UpdateCurrentRecording(0);
  if (order != nSortOrderM) {
    // The event carries the old and the new order, so it must be filled before nSortOrderM
    // changes.
    EvtEvent event = EvtEvent::Make(45, 25);
    event.SetWord(1, static_cast<uint32_t>(nSortOrderM));
    event.SetWord(2, static_cast<uint32_t>(order));
    if (pContextsM) pContextsM->PostEvent(event);
    // The list of the new order may have the same revision number as the old one; -1 makes
    // DoEnterHelper reload regardless.
    nRevisionDataM = -1;
    SetNowShowingSortOrder(Pool(), order);
    nSortOrderM = order;
  }
  if (DoEnterHelper()) {
    DisplayEverything(1, 0, 0);
  } else {
    RedrawRows();
  }
}

// Without a dialog manager, or with a result outside 0 to 2, the present order is returned and
// ApplySortOrder then changes no setting.
int32_t NowShowingContext::ChooseSortOrder() {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return nSortOrderM;
  std::string text = UiRes(kSortText) + UiRes(kSortText2);
  dialogs->PrepareDialog(RmGetString(kSortTitle).get(), new (Pool()) ZelString(text.c_str()), 3);
  for (int32_t i = 0; i < 3; i++) dialogs->AddMenuItem(RmGetString(kSortChoice + i).get(), i);
  dialogs->SetInitialSelection(nSortOrderM);
  dialogs->SetDefaultResult(nSortOrderM);
  int32_t chosen = dialogs->RunDialog(RmGetInteger(0x18004F), 1, 0, nullptr);
  return chosen >= 0 && chosen <= 2 ? chosen : nSortOrderM;
}

void NowShowingContext::OnEnter() {
  if (!fSortingM) return;
  ApplySortOrder(ChooseSortOrder());
}

void NowShowingContext::OnHeartbeat() {
  // The old count is compared and then raised. If the limit were 10, counts 0 to 10 would pass by
  // and the check would run on the 12th heartbeat, after which counting restarts at 0.
  if (gHeartbeats++ > kHeartbeatsPerCheck) {
    gHeartbeats = 0;
    // Tells UpdateData to leave out the busy indicator. It must be reset right after, or reloads
    // the viewer asks for would lose it too.
    fHeartbeatRefreshM = 1;
    if (DoEnterHelper()) RedrawRows();
    fHeartbeatRefreshM = 0;
  }
  VxContext::OnHeartbeat();
}

int32_t NowShowingContext::FBackdoorsEnabled() { return AreBackdoorsEnabled(); }

void NowShowingContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

// Action 2, the sort switch, works even with the backdoors off; actions 0 and 1 need them on.
// Every accepted action is answered with three sounds, and the pauses between them hold up this
// call.
int32_t NowShowingContext::OnBackDoor(int32_t action) {
  if (!FBackdoorsEnabled() && action != 2) {
    ZelLog(0, 6, kTag, "NowShowingContext::OnBackDoor: Backdoors aren't enabled!");
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(5);
    Pause(25);
  }
  if (action == 0) {
    fShowAllM = !fShowAllM;
    // Nothing is reloaded here: the -1 makes the next heartbeat check or Enter rebuild the rows
    // with the new show-all setting.
    nRevisionDataM = -1;
  } else if (action == 1) {
    if (pContextsM) pContextsM->GotoContext(kClipsContext, 0, nullptr);
  } else if (action == 2) {
    // Turns the digit and ENTER keys for sorting on or off. The rows keep their present order
    // until a key changes it or the next Enter reads the setting.
    fSortingM = !fSortingM;
    DisplayEverything(1, 0, 0);
  }
  return 1;
}

ZelStatus NowShowingContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(kTitleText);
  return 0;
}

ZelStatus NowShowingContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  if (!globals || !globals->GetCurrentRecording()) return 0x30001;
  // May move the highlight to the current recording's row, which the neighbor flags below depend
  // on.
  if (ZelStatus s = UpdateCurrentRecording(0)) return s;
  // Read again, because the call above has put a freshly fetched recording into the globals.
  ref<DbRecording> current = globals->GetCurrentRecording();
  ref<FindActionsInfo> info;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    info = nullptr;
    return FindActionsInfo::CreateForRecording(Pool(), current.get(), &info);
  });
  if (status) return status;
  // With 5 rows, row 0 has a neighbor below only, row 4 one above only, and a single row has
  // neither.
  info->fNeighborUpM = GetSelection() > 0;
  info->fNeighborDownM = GetSelection() < GetRowCount() - 1;
  *out = info.get();
  return kZelOk;
}

// Steps to the next row for forward, else to the previous one, and returns 0 without moving at
// either end of the list.
int32_t NowShowingContext::MoveToNeighbor(int32_t forward, VxOsdRegion*) {
  ZelPerfScope perf(0x50005);
  int32_t row = GetSelection() + (forward ? 1 : -1);
  if (row < 0 || row >= GetRowCount()) return 0;
  SetSelection(row);
  // Passes 1 because the recording just left is still current; 0 would send the highlight straight
  // back to it.
  UpdateCurrentRecording(1);
  return 1;
}

void NowShowingContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pPageTitleCtrlM", pPageTitleCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTitleListCtrlM", pTitleListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDayListCtrlM", pDayListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDateListCtrlM", pDateListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pImageCtrlM", pImageCtrlM.get());
}

// Just constructs the screen. Its controls are null until Initialize has run.
ZelStatus MakeNowShowingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) NowShowingContext(row);
  return 0;
}
