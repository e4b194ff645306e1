// The clips-on-disk screen: a recursive scan of "/Clips", one row per clip
// with the day of its recording, and the clip screen for the chosen one.
#include "ui/recordings/cliplineupcontext.h"

#include <cstring>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbrecording.h"
#include "graphics/vxosdscreen.h"
#include "mfs/nmscan.h"
#include "runtime/zeldumper.h"
#include "runtime/zellogger.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

// The list screens' one empty row: the same text wherever it is registered.
const UiResourceText kTexts[] = {
    {ClipLineupContext::kNoClipsText, "Nothing to list."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Row height shared by the arrow and the columns. Eight visible rows make a column 8 * 37 = 296
// high.
constexpr int32_t kRowPitch = 37;
// The entry type for which ScanDirectory descends instead of adding a row.
constexpr int32_t kDirEntryType = 4;
constexpr char kHeader[] = "Clips On Disk";
// The closing slash matters: a clip in "/Clips/Trip" is shown under "Trip", while one directly in
// "/Clips" does not match and keeps the whole directory name.
constexpr char kClipsPrefix[] = "/Clips/";

// Turns a size into edges: the day column's (100, 73, 60, 296) becomes (100, 73, 160, 369). The
// date column starts at that 160, and the clip column at 230 where the date column ends.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kTitleRect = XYWH(131, 0, 497, 36);
const Rect kArrowRect = XYWH(83, 73, 525, kRowPitch);
const Rect kDayRect = XYWH(100, 73, 60, kRowPitch * ClipLineupContext::kVisibleRows);
const Rect kDateRect = XYWH(160, 73, 70, kRowPitch * ClipLineupContext::kVisibleRows);
const Rect kClipRect = XYWH(230, 73, 370, kRowPitch * ClipLineupContext::kVisibleRows);

// The three columns differ only in their rectangle. The same row count and layout numbers keep a
// clip's title, day and date on one line.
ref<ListControl> MakeColumn(ZelMempool* pool, VxOsdRegion* region, const Rect& rect) {
  ListLayout layout{rect, 18, ClipLineupContext::kVisibleRows, 19};
  return new (pool) ListControl(region, layout);
}

}  // namespace

// The change count starts at -1, so the first heartbeat that reads a different count rescans, even
// straight after Enter.
ClipLineupContext::ClipLineupContext(const ContextRow* row)
    : VxContext(row), nLastNowShowingCountM(-1), clipIdsM(Pool(), kOwnerOsd), nClipsM(0) {}

ClipLineupContext::~ClipLineupContext() = default;

ZelStatus ClipLineupContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  ZelMempool* pool = Pool();
  ZelLogger* logger = new (pool) ZelLogger();
  logger->nLogIdM = 6;
  logger->nDefaultLevelM = 6;
  logger->pNameM = new (pool) ZelString("ClipLineupContext");
  pLoggerM = logger;
  VxOsdRegion* region = GetMainRegion();
  ref<ZelString> header = new (pool) ZelString(kHeader);
  pTextCtrlM = new (pool) TextControl(kTitleRect, region, header.get(), nullptr, 48);
  pTitleListCtrlM = MakeColumn(pool, region, kClipRect);
  pDayListCtrlM = MakeColumn(pool, region, kDayRect);
  pDateListCtrlM = MakeColumn(pool, region, kDateRect);
  arrowM = new (pool) ArrowControl(kArrowRect, region, 1, 1);
  arrowM->SetRowHeight(kRowPitch);
  // Starts with no items; UpdateData sets the real count after each scan.
  behaviorM = new (pool) ScrollListBehavior(0, kVisibleRows, 0);
  // All three columns hang on one behaviour, so they scroll and highlight together. This needs the
  // same number of rows in each, which AddClipRow provides.
  behaviorM->AddRow(pTitleListCtrlM.get());
  behaviorM->AddRow(pDayListCtrlM.get());
  behaviorM->AddRow(pDateListCtrlM.get());
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  return 0;
}

// Borrowed pointer to title (0), day (1) or date (2), null for any other index. UpdateData relies
// on this range to empty all three.
ListControl* ClipLineupContext::GetColumn(int32_t i) const {
  const ref<ListControl>* columns[] = {&pTitleListCtrlM, &pDayListCtrlM, &pDateListCtrlM};
  return i >= 0 && i < 3 ? columns[i]->get() : nullptr;
}

void ClipLineupContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  // Shown before the scan, which fetches a database object for each clip and can take a while.
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  UpdateData();
  // With no clip, UpdateData has already sent the viewer to Now Showing, so nothing of this screen
  // may be drawn over it. That is why the count is tested after the call.
  if (nClipsM > 0) PlayLeadIn(args);
  if (nClipsM > 0) DisplayEverything(1, 0, 1);
}

void ClipLineupContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

void ClipLineupContext::AddClipRow(const char* dir, const char* name, uint32_t fsid) {
  ZelMempool* pool = Pool();
  ref<DbClip> clip;
  ref<DbRecording> recording;
  // The job may run its body more than once, so both refs are emptied at the start of a try. The
  // status is not looked at: a clip that cannot be fetched still gets its row, with no clip names
  // and "NR" for day and date.
  DbRetryJob(pool, [&]() -> ZelStatus {
    clip = nullptr;
    recording = nullptr;
    if (ZelStatus s = DbClipBase::Fetch(DbObjId{fsid, -1}, &clip)) return s;
    if (clip->HasRecording()) return clip->GetRecordingObject(&recording);
    return kZelOk;
  });
  // Rows and ids stay aligned whatever the fetch gave.
  clipIdsM.Append(fsid);
  size_t prefix = std::strlen(kClipsPrefix);
  const char* shown = std::strncmp(dir, kClipsPrefix, prefix) == 0 ? dir + prefix : dir;
  ref<ZelString> title;
  ZelString::Format(&title, pool, "%s/%s = ", shown, name);
  std::string text = title->Utf8();
  // Joins the clip names with semicolons: names A and B of entry 5 in "/Clips/Trip" give "Trip/5 =
  // A;B". A null name leaves its place empty but keeps the semicolon.
  for (int32_t i = 0; clip && i < clip->GetClipNameCount(); i++) {
    ref<ZelString> clipName;
    clip->GetClipName(i, &clipName);
    if (i > 0) text += ";";
    if (clipName) text += clipName->Utf8();
  }
  ref<ZelString> row = new (pool) ZelString(text.c_str());
  pTitleListCtrlM->AddTextItem(row.get(), nullptr, -1, 22, 0, 0, 0);
  ref<ZelString> day, date;
  if (recording) {
    UiTime start;
    // Converted to local time before rounding and formatting, so weekday and date are those of the
    // viewer's zone.
    start.FromZelTime(recording->GetStartTime());
    start.ToLocal();
    start.RoundToMinute();
    GetWeekdayName(&day, start, pool, false);
    FormatDate(&date, start, pool, true, false);
  }
  // A placeholder is added even without a recording; a skipped cell would shift the later days and
  // dates against their titles.
  if (!day) day = new (pool) ZelString("NR");
  if (!date) date = new (pool) ZelString("NR");
  pDayListCtrlM->AddTextItem(day.get(), nullptr, -1, 18, 0, 0, 0);
  pDateListCtrlM->AddTextItem(date.get(), nullptr, -1, 18, 0, 0, 0);
}

// Walks the tree depth first. A folder adds no row itself but contributes the count of its
// contents; every other entry adds one row, so the result equals the number of ids appended.
int32_t ClipLineupContext::ScanDirectory(const char* dir) {
  int32_t count = 0;
  NmScanNoTrans scan(Pool(), dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    if (scan.GetType() == kDirEntryType) {
      ref<ZelString> sub;
      ZelString::Format(&sub, Pool(), "%s/%s", dir, scan.GetName());
      count += ScanDirectory(sub->Utf8());
      continue;
    }
    AddClipRow(dir, scan.GetName(), scan.GetFsId());
    count++;
  }
  return count;
}

void ClipLineupContext::UpdateData() {
  // The highlight outlives the refresh: emptying the rows resets it.
  int32_t selection = behaviorM->GetSelection();
  int32_t top = behaviorM->GetTopIndex();
  nClipsM = 0;
  for (int32_t i = 0; i < 3; i++) GetColumn(i)->RemoveAll();
  clipIdsM.Remove(0, clipIdsM.Count());
  nClipsM = ScanDirectory(kClipsDir);
  // The count must be set before the top index and the selection, which are positions within it.
  behaviorM->SetItemCount(nClipsM);
  if (nClipsM == 0) {
    // The text row is not counted as an item: the count stays 0 and no id belongs to it.
    pTitleListCtrlM->AddTextItem(RmGetString(kNoClipsText).get(), nullptr, -1, 22, 0, 0, 0);
    selection = top = 0;
  } else if (selection >= nClipsM) {
    selection = nClipsM - 1;
  }
  // Brings the old window over the new rows. With selection 9, top 5 and only 4 clips left, the
  // selection becomes 3 and the top follows to 3. The next line covers the other side, a selection
  // below the eight visible rows.
  if (selection < top) top = selection;
  if (selection >= top + kVisibleRows) top = selection - (kVisibleRows - 1);
  behaviorM->SetTopIndex(top);
  behaviorM->SetSelection(selection);
  // This may change the current screen in the middle of a refresh, so Enter and OnHeartbeat test
  // nClipsM again before they draw.
  if (nClipsM == 0) {
    PlayBonk();
    if (pContextsM) pContextsM->GotoContext(kNowShowingContext, 0, nullptr);
    return;
  }
  if (ZelStatus status = UpdateCurrentClip()) {
    pLoggerM->Log(3, "Error from ClipLineupContext::UpdateData: %s\n", ZelErrorName(status));
    ShowLoadError(status);
  }
}

void ClipLineupContext::ShowLoadError(ZelStatus status) {
  RunInternalErrorDialog(Pool(), "Error loading the Now Playing list.", status);
}

// Looks the clip up by the highlighted row's id. The cached clip is dropped first, so any failure
// leaves it null; a row outside the id array gives errDbNotFound without a fetch.
ZelStatus ClipLineupContext::UpdateCurrentClip() {
  pCurrentClipM = nullptr;
  int32_t row = behaviorM->GetSelection();
  if (row < 0 || row >= clipIdsM.Count()) return errDbNotFound;
  uint32_t fsid = clipIdsM.Get(row);
  ref<DbClip> clip;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    clip = nullptr;
    return DbClipBase::Fetch(DbObjId{fsid, -1}, &clip);
  });
  if (status) {
    pLoggerM->Log(6, "ClipLineupContext::UpdateCurrentClip %s", ZelErrorName(status));
    return status;
  }
  pCurrentClipM = clip;
  return kZelOk;
}

// Redraws after a rescan: all rows, since any of them may have changed, but without the title and
// the slide-in of DisplayEverything.
void ClipLineupContext::DrawRows() {
  behaviorM->UpdateArrowStates(1);
  behaviorM->DrawRows(1);
  behaviorM->DrawArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ClipLineupContext::DisplayEverything(int32_t redraw, int32_t onlyDirty, int32_t slideIn) {
  (void)redraw;
  behaviorM->UpdateArrowStates(0);
  behaviorM->DrawRows(!onlyDirty);
  behaviorM->DrawArrows();
  // Only a screen reached going forward slides in.
  if (slideIn && GetForwardMark()) SlideIn(GetMainRegion(), GetDrawingScreen());
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ClipLineupContext::OnUpDown(int32_t down) {
  // The cached clip belonged to the old row. OnLeftRight fetches the new one when it is needed.
  pCurrentClipM = nullptr;
  behaviorM->MoveLine(down);
}

void ClipLineupContext::OnSurf(int32_t up) {
  pCurrentClipM = nullptr;
  PlaySound(up ? 3 : 4);
  behaviorM->MovePage(up);
}

void ClipLineupContext::OnLeftRight(int32_t right) {
  if (!right) {
    if (pContextsM) pContextsM->GotoContext(kTopMenuContext, 0, nullptr);
    return;
  }
  // The clip is fetched afresh at the key press. A failed fetch or a clip without names only gives
  // the error sound, and the screen stays.
  if (UpdateCurrentClip() || !pCurrentClipM || pCurrentClipM->GetClipNameCount() < 1) return PlayBonk();
  ref<ZelString> first;
  pCurrentClipM->GetClipName(0, &first);
  ref<DbClipPlayList> list;
  DbClipPlayList::NewDetached(&list, Pool());
  ref<ZelString> entry;
  // Only the clip's first name is played; a null name leaves just the "NotAuth/" prefix.
  ZelString::Format(&entry, Pool(), "NotAuth/%s", first ? first->Utf8() : "");
  list->AddClipToPlay(entry.get());
  if (pContextsM) pContextsM->GotoContext(kWatchClipsContext, 0, list.get());
}

ZelStatus ClipLineupContext::ReadChangeCount(int32_t* count) {
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    // No manager or no list counts as an error, so *count is written only on success and
    // OnHeartbeat does not mistake the failure for a change.
    if (!manager) return errDbNotFound;
    ref<DbCacheList> list;
    if (ZelStatus s = manager->GetNowShowingList(0, &list)) return s;
    if (!list) return errDbNotFound;
    *count = list->GetChangeCount();
    return kZelOk;
  });
}

void ClipLineupContext::OnHeartbeat() {
  int32_t count = 0;
  if (ReadChangeCount(&count) == kZelOk && count != nLastNowShowingCountM) {
    // Stored before the refresh, so one change causes one rescan even when UpdateData leaves the
    // screen or fails to load the clip.
    nLastNowShowingCountM = count;
    UpdateData();
    if (nClipsM > 0) DrawRows();
  }
  VxContext::OnHeartbeat();
}

void ClipLineupContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("pCurrentClipM", pCurrentClipM ? static_cast<int32_t>(pCurrentClipM->GetObjectRef().idFile) : 0);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pTitleListCtrlM", pTitleListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDayListCtrlM", pDayListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pDateListCtrlM", pDateListCtrlM.get());
}

ZelStatus MakeClipLineupContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ClipLineupContext(row);
  return 0;
}
