// The suggestions screen: the engine's stored suggestions one row per
// series, the thumbs keys that rate a row's series, and the program actions
// of a row.
#include "ui/recordings/suggestscontext.h"

#include <cstring>
#include <memory>
#include <string>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "pvr/suggestions/top100.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listitem.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"

namespace {

constexpr char kIdent[] = "TvDbUtil";
constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";
constexpr char kNoReRecordDirectory[] = "/Recording/NoReRecord";

const UiResourceText kTexts[] = {
    {SuggestsContext::kTitleText, "Suggestions"},
    {SuggestsContext::kHelpText, "Rate programs with the Thumbs Up and Thumbs Down buttons and suggestions will appear here."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Rect takes edges, not sizes, so the far corner is worked out here: (83, 28, 60, 297) becomes
// left 83, top 28, right 143, bottom 325.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// The list region's columns, all at the rows' pitch of 37.
const ListLayout kThumbsLayout{XYWH(83, 28, 60, 297), 37, SuggestsContext::kVisibleRows, 0};
// Each column's second and last numbers must add up to kRowPitch: 24 + 13 here, 22 + 15 for the
// two date columns, 37 + 0 for the icons. A change to one that breaks the sum lets that column
// drift away from the selector bar, which moves by kRowPitch.
const ListLayout kTitlesLayout{XYWH(148, 31, 298, 292), 24, SuggestsContext::kVisibleRows, 13};
const ListLayout kDaysLayout{XYWH(450, 33, 40, 292), 22, SuggestsContext::kVisibleRows, 15};
const ListLayout kDatesLayout{XYWH(525, 33, 75, 292), 22, SuggestsContext::kVisibleRows, 15};
const Rect kHelpRect = XYWH(130, 74, 489, 222);
// The weekday's text size: a short name at 22 is wider than its 40-pixel
// column in this face and would be cut.
constexpr int32_t kWeekdaySize = 20;

// Retryable errors stay out of the log because they are part of a job's normal course. The status
// goes no further than this, so callers carry on with whatever the job left in their variables.
void LogJob(ZelStatus status, int32_t line) {
  if (!status || DbJobFRetryable(status)) return;
  ZelLog(0, 6, kIdent, "%s at line %d", ZelErrorName(status), line);
}

// The cached object of a reference, none for one only in the cache.
template <class T>
ZelStatus FetchStored(const DbObjId& id, ref<T>* out) {
  *out = nullptr;
  ref<T> object;
  // A missing object and a failed read are told apart: an error comes back as the status, while an
  // object that is still new gives kZelOk with out left null. Callers have to test the pointer as
  // well as the status.
  if (ZelStatus s = T::Fetch(id, &object)) return s;
  if (!object->FIsNew()) *out = object;
  return kZelOk;
}

// The change count of this process's snapshot of "/Recording/Pending": it
// moves once a writer changed a recording, the engine's flush among them.
uint32_t StoreGeneration(ZelMempool* pool) {
  // Stays 0 when there is no cache manager, no pending list, or the read fails, so the caller
  // always gets a number to compare.
  int32_t count = 0;
  auto read = [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbCacheList> list;
    if (!manager) return kZelOk;
    if (ZelStatus s = manager->GetPendingList(&list)) return s;
    if (list) count = list->GetChangeCount();
    return kZelOk;
  };
  // This is called both inside jobs and outside them. An open job is used as it stands; otherwise
  // the read gets a job of its own.
  LogJob(DbFInJob() ? read() : DbRetryJob(pool, read), __LINE__);
  return static_cast<uint32_t>(count);
}

}  // namespace

// The table is indexed by level + 3: level -3 reads entry 0, level 1 reads entry 4 (0x1d0026).
// Level 0 and anything out of range give 0, which SetRowIcon turns into a row without a picture.
uint32_t SuggestsThumbsIcon(int32_t level) {
  static const uint32_t kIcons[] = {0x1d0025, 0x1d0024, 0x1d0023, 0, 0x1d0026, 0x1d0027, 0x1d0028};
  if (level < -3 || level > 3) return 0;
  return kIcons[level + 3];
}

// A missing or empty id counts as not listed, so the caller keeps the suggestion.
int32_t FNotInNoReRecord(ZelMempool* pool, const ZelString* programId) {
  if (!programId || !*programId->Utf8()) return 1;
  // The directory's key form of the id: the part of an entry before ":".
  ref<ZelString> entry;
  DbNoReRecordEntry(&entry, pool, programId->Utf8(), 0, 0, 0);
  // Drops the directory and the slash after it, which is the + 1, because the scan takes the
  // directory and the key separately.
  std::string key = entry->Utf8() + strlen(kNoReRecordDirectory) + 1;
  // The colon is put back after the cut so that only the whole id matches. With key "AB:" an entry
  // "AB:5" is found but "ABC:5" is not; the bare "AB" would match both.
  key = key.substr(0, key.find(':')) + ":";
  DbReadOnlyTxnGuard readOnly;
  NmPrefixScan scan(pool, kNoReRecordDirectory, key.c_str());
  return scan.FValid() ? 0 : 1;
}

Top100Series::Top100Series(ZelMempool* pool)
    : ZelCore(kOwnerOsd),
      nUpdateCountM(0),
      titlesM(pool, kOwnerOsd),
      nGenerationSeenM(kNothingBuilt),
      showingsM(pool),
      programsM(pool),
      seriesM(pool, kOwnerOsd),
      nLockDepthM(0),
      nBumpsM(0),
      pPoolM(pool) {}

Top100Series::~Top100Series() {
  while (nLockDepthM > 0) Unlock();
}

void Top100Series::Lock() { nLockDepthM++; }

// An Unlock without a matching Lock is ignored, so the depth never drops below 0.
void Top100Series::Unlock() {
  if (nLockDepthM > 0) nLockDepthM--;
}

// The sum lets a change in the store and a rating made on this screen both show up as one number.
// With a store count of 12 and rows built at 12, one Invalidate gives 13 and the rows are stale.
uint32_t Top100Series::Generation() const { return StoreGeneration(pPoolM) + nBumpsM; }

// A new object has kNothingBuilt as its seen generation, which makes the first check come out
// stale unless the real generation happens to equal it. Each call reads the pending list's change
// count, possibly in a job of its own.
int32_t Top100Series::FStale() const { return Generation() != nGenerationSeenM; }

// Runs one entry through the filters and returns 0 at the first that rejects it. The ids and
// series may already be written by then, and the title is set only on the way to returning 1, so
// the caller may use the results only after a 1.
int32_t Top100Series::TakeEntry(const Top100* list, int32_t i, ZelCore* channels, ref<ZelString>* title,
                                DbObjId* showingId, DbObjId* programId, uint32_t* series) {
  *showingId = list->GetShowingRefAt(i);
  *programId = list->GetProgramRefAt(i);
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ref<ZelString> idText;
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    *series = 0;
    if (ZelStatus s = DbShowing::Fetch(*showingId, &showing)) return s;
    if (ZelStatus s = DbProgram::Fetch(*programId, &program)) return s;
    // The series is reset at the start of each attempt because a job can run more than once. A
    // program with either flag set, or without a series, leaves it 0 and is rejected below.
    if (!program->FBitsFlag0() && !program->FBitsFlag1() && program->HasSeries()) *series = program->GetSeries().idFile;
    return kZelOk;
  });
  LogJob(status, __LINE__);
  if (status || !*series) return 0;
  ZelTime end, now;
  showing->GetEndTime(&end);
  now.SetNow();
  // A showing that has already started still qualifies; only one whose end has passed is dropped.
  if (end.Value() < now.Value()) return 0;
  // Keeps one row per series. Rebuild adds a series only once its entry is accepted, so an entry
  // rejected by another test does not use up the series: if the first showing has ended, a later
  // one can still take the row.
  if (seriesM.Contains(*series)) return 0;
  // Without a channel list this test is skipped, so a failed channel read shows more rows rather
  // than none. The cast relies on Rebuild passing a DbChannelList.
  if (channels && !static_cast<DbChannelList*>(channels)->FInGuideForStation(showing->GetStation(), true)) return 0;
  if (list->GetRatingAt(i).GetLevel() < 0) return 0;
  TvGetProgramIdString(pPoolM, program.get(), &idText);
  // Starts at 1 so that a lookup which never gets an answer keeps the suggestion instead of hiding
  // it.
  int32_t fresh = 1;
  status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    fresh = FNotInNoReRecord(pPoolM, idText.get());
    return kZelOk;
  });
  if (!fresh) return 0;
  std::string text = list->GetTitleAt(i);
  if (text.empty()) {
    *title = RmGetString(SuggestsContext::kUntitledText);
  } else {
    ZelString::Create(title, pPoolM, text.c_str());
  }
  return 1;
}

ZelStatus Top100Series::Rebuild() {
  if (!FStale()) return kZelOk;
  // The four arrays are parallel: index i in each belongs to the same row. They are emptied
  // together here and appended to together below, and GetCount, which reads only seriesM, depends
  // on that.
  titlesM.Remove(0, titlesM.Count());
  showingsM.Clear();
  programsM.Clear();
  seriesM.Remove(0, seriesM.Count());
  // Read before the store: a change that lands meanwhile leaves the rows
  // stale.
  const uint32_t generation = Generation();
  // Sorted as the engine sorts its own list.
  std::unique_ptr<Top100> list = ReadPendingSuggestions(pPoolM);
  ref<DbChannelList> channels;
  LogJob(DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbGetChannelList(&channels); }), __LINE__);
  for (int32_t i = 0; i < list->GetCount(); i++) {
    ref<ZelString> title;
    DbObjId showing, program;
    uint32_t series = 0;
    if (!TakeEntry(list.get(), i, channels.get(), &title, &showing, &program, &series)) continue;
    seriesM.Append(series);
    showingsM.Append(showing);
    programsM.Append(program);
    titlesM.Append(title.get());
  }
  nGenerationSeenM = generation;
  // Moves only when the rows were really rebuilt, since a call with fresh rows returned at the
  // top. SuggestsContext copies it into updateCounterM.
  nUpdateCountM++;
  return kZelOk;
}

ZelStatus Top100Series::GetShowing(int32_t i, ref<DbShowing>* out) const {
  *out = nullptr;
  int32_t n = showingsM.Count();
  if (n == 0) return kZelOk;
  return FetchStored(showingsM.GetAt(i < n ? i : n - 1), out);
}

ZelStatus Top100Series::GetProgram(int32_t i, ref<DbProgram>* out) const {
  *out = nullptr;
  int32_t n = programsM.Count();
  if (n == 0) return kZelOk;
  return FetchStored(programsM.GetAt(i < n ? i : n - 1), out);
}

ref<ZelString> Top100Series::GetTitle(int32_t i) const {
  int32_t n = titlesM.Count();
  if (n == 0) return nullptr;
  // The cast holds because Rebuild puts nothing but ZelString objects into titlesM. As with the
  // showings and programs, an index past the end is pulled back: with 5 rows, 7 gives row 4.
  ref<ZelCore> title = titlesM.Get(i < n ? i : n - 1);
  return ref<ZelString>(static_cast<ZelString*>(title.get()));
}

SuggestsContext::SuggestsContext(const ContextRow* row) : VxContext(row), updateCounterM(0), fEmptyM(0) {}

SuggestsContext::~SuggestsContext() = default;

// Only the objects are made here. The rows come with the first Enter, where the new Top100Series
// is still empty and so leads to UpdateData.
ZelStatus SuggestsContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  fEmptyM = 0;
  seriesM = new (Pool()) Top100Series(Pool());
  pSelectedProgramM = nullptr;
  pSelectedShowingM = nullptr;
  MakeControls();
  return kZelOk;
}

void SuggestsContext::MakeControls() {
  VxOsdRegion* region = GetMainRegion();
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(), RmGetString(kTitleText).get(), kFont, 48);
  pThumbsListCtrlM = new (Pool()) ListControl(region, kThumbsLayout);
  pTitleListCtrlM = new (Pool()) ListControl(region, kTitlesLayout);
  pDayListCtrlM = new (Pool()) ListControl(region, kDaysLayout);
  pDateListCtrlM = new (Pool()) ListControl(region, kDatesLayout);
  for (ListControl* list : {pTitleListCtrlM.get(), pDayListCtrlM.get(), pDateListCtrlM.get()}) list->SetFont(kFont);
  const TextStyle help{kHelpRect, kFont, 22, 1, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pHelpTextCtrlM = new (Pool()) TextControl(region, help, RmGetString(kHelpText).get());
  behaviorM = new (Pool()) ScrollListBehavior(kVisibleRows, kVisibleRows, 0);
  arrowM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(kRowPitch);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetKeySounds(fKeySoundsM);
  // All four lists are tied to one behavior so that they scroll and select as a single row. The
  // thumbs list is missing from the font loop above because its items are images.
  for (ListControl* list : {pTitleListCtrlM.get(), pDayListCtrlM.get(), pDateListCtrlM.get(), pThumbsListCtrlM.get()})
    behaviorM->AddRow(list);
  listBehaviorM = behaviorM.get();
}

int32_t SuggestsContext::GetSelection() const { return behaviorM ? behaviorM->GetSelection() : 0; }

// Both references are cleared first, so a failed read cannot leave the previous row's objects
// selected. The showing may load and the program fail, which is why OnSelect and FNeighbor test
// both.
void SuggestsContext::ReadSelection() {
  pSelectedProgramM = nullptr;
  pSelectedShowingM = nullptr;
  if (seriesM->GetCount() == 0) return;
  int32_t row = GetSelection();
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    if (ZelStatus s = seriesM->GetShowing(row, &pSelectedShowingM)) return s;
    return seriesM->GetProgram(row, &pSelectedProgramM);
  });
  LogJob(status, __LINE__);
}

void SuggestsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  (void)previous;
  ref<Prioritizer> engine;
  PVRGlobals::GetPrioritizer(&engine);
  if (engine) engine->SetSuspended(1);
  if (args && args->argument == -1) {
    behaviorM->ResetPosition();
    ReadSelection();
  }
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  // Held until Exit. Nothing to wait for: a flush the engine is still
  // writing moves the store's generation, and the next move rebuilds.
  seriesM->Lock();
  // An empty list goes through UpdateData even when it is not stale, because that is where the
  // empty-list text and arrow state are set up. Rebuild itself then returns at once.
  if ((seriesM->FStale() && !seriesM->FBusy()) || seriesM->GetCount() == 0) {
    seriesM->Lock();
    UpdateData();
    seriesM->Unlock();
  } else {
    // The rows still match the stored list, but the generation follows the pending recordings and
    // this screen's own bumps, not every rating. The icons are therefore read again without
    // rebuilding the rows.
    RefreshThumbs();
  }
  // UpdateData reads the selection itself when there are rows, but RefreshThumbs does not, so the
  // selected objects are read again on the way back from the actions screen.
  if (previousId == kActionsContext && GetSelection() < seriesM->GetCount()) ReadSelection();
  PlayLeadIn(args);
  behaviorM->UpdateArrowStates(0);
  DisplayEverything(0, 0, 1);
  fDisplayedM = 1;
}

void SuggestsContext::Exit(ContextArgs* args) {
  ref<Prioritizer> engine;
  PVRGlobals::GetPrioritizer(&engine);
  if (engine) engine->SetSuspended(0);
  FillSegmentList(args);
  VxContext::Exit(args);
  // Releases the one level taken by Enter. The nested locks in UpdateData and RefreshIfStale are
  // paired within those methods.
  if (seriesM->GetLockDepth() >= 1) seriesM->Unlock();
}

void SuggestsContext::SetRowIcon(int32_t row, uint32_t icon) {
  ref<ImageListItem> item = new (Pool()) ImageListItem(icon);
  // No rating: a row that draws nothing.
  if (!icon) item->SetKind(ImageListItem::kKindText);
  pThumbsListCtrlM->InsertItem(row, item.get());
}

void SuggestsContext::RefreshThumbs() {
  int32_t top = behaviorM->GetTopIndex();
  int32_t last = seriesM->GetCount() - 1;
  // Satellite units ask for the satellite form of the icon.
  const bool satellite = FSatelliteUnit() > 0;
  // Covers the visible rows and one beyond them: from top 0 it runs through row 8, or through row
  // 4 when there are only 5 rows. Rows further down keep their icons.
  for (int32_t row = top; row <= top + kVisibleRows && row <= last; row++) {
    RmId icon = 0;
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      icon = 0;
      ref<DbProgram> program;
      if (ZelStatus s = seriesM->GetProgram(row, &program)) return s;
      if (program) GetSeriesThumbsIcon(Pool(), program->GetObjectRef(), satellite, &icon);
      return kZelOk;
    });
    LogJob(status, __LINE__);
    SetRowIcon(row, icon);
  }
}

void SuggestsContext::UpdateData() {
  // Has to be taken before ClearRows, since the selection is restored from it once the new rows
  // are in.
  int32_t remembered = GetSelection();
  behaviorM->ClearRows(0);
  seriesM->Lock();
  LogJob(seriesM->Rebuild(), __LINE__);
  updateCounterM = seriesM->GetUpdateCount();
  seriesM->Unlock();
  int32_t rows = seriesM->GetCount();
  behaviorM->SetItemCount(rows);
  const bool satellite = FSatelliteUnit() > 0;
  for (int32_t row = 0; row < rows; row++) {
    ref<ZelString> title = seriesM->GetTitle(row), weekday, date;
    RmId icon = 0;
    // Everything the job fills in is reset at its start, so an attempt that is repeated cannot mix
    // its results with those of the one before.
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      icon = 0;
      weekday = nullptr;
      date = nullptr;
      ref<DbProgram> program;
      ref<DbShowing> showing;
      if (ZelStatus s = seriesM->GetProgram(row, &program)) return s;
      if (ZelStatus s = seriesM->GetShowing(row, &showing)) return s;
      if (program) GetSeriesThumbsIcon(Pool(), program->GetObjectRef(), satellite, &icon);
      if (showing) {
        ZelTime start;
        showing->GetStartTime(&start);
        UiTime local;
        local.FromZelTime(start);
        // The conversion comes before the weekday and date are formatted, so that a showing near
        // midnight is listed under the local day.
        local.ToLocal();
        GetWeekdayName(&weekday, local, Pool(), false);
        FormatDate(&date, local, Pool(), true, false);
      }
      return kZelOk;
    });
    LogJob(status, __LINE__);
    SetRowIcon(row, icon);
    // Every list gets an item for every row, an empty text if need be. Skipping one would shift
    // the later items of that column against the other columns.
    ref<ZelString> none = new (Pool()) ZelString("");
    pTitleListCtrlM->AddTextItem(title ? title.get() : none.get(), nullptr, -1, 22, 0, 0, 0);
    pDayListCtrlM->AddTextItem(weekday ? weekday.get() : none.get(), nullptr, -1, kWeekdaySize, 0, 0, 0);
    pDateListCtrlM->AddTextItem(date ? date.get() : none.get(), nullptr, -1, 22, 0, 0, 0);
  }
  // The empty text is an item of the title list only and the item count stays 0, so it is not a
  // selectable row. fEmptyM makes OnUpDown refuse to move, and the cleared selection keeps
  // OnSelect from opening the actions screen.
  if (rows == 0) {
    arrowM = new (Pool()) ArrowControl(MenuSelectorRect, GetMainRegion(), 1, 1);
    arrowM->SetSelector(MenuSelectorImages);
    arrowM->SetRowHeight(kRowPitch);
    arrowM->SetArrowState(2, 0, 0, 1, 0, 0);
    behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
    fEmptyM = 1;
    pTitleListCtrlM->AddTextItem(RmGetString(kEmptyText).get(), nullptr, -1, 22, 0, 0, 0);
    pSelectedProgramM = nullptr;
    pSelectedShowingM = nullptr;
    return;
  }
  fEmptyM = 0;
  arrowM->SetArrowState(2, 0, 0, 0, 0, 0);
  // The row number is kept, not the series: with row 9 remembered and 6 rows now, the selection
  // lands on row 5. ReadSelection must follow, as the same number may now mean another program.
  behaviorM->EnsureVisible(remembered < rows ? remembered : rows - 1);
  ReadSelection();
}

// Does nothing, not even drawing, while the rows are fresh, so the key handlers can call it on
// every press. After a rebuild the screen is drawn again without the slide-in.
void SuggestsContext::RefreshIfStale(VxOsdRegion* region) {
  if (!seriesM->FStale() || seriesM->FBusy()) return;
  seriesM->Lock();
  DrawImageResource(kBusyImage, region, -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  UpdateData();
  seriesM->Unlock();
  DisplayEverything(1, 0, 0);
}

void SuggestsContext::OnUpDown(int32_t down) {
  if (fEmptyM) return PlayBonk();
  // The rebuild comes before the move, so that the step starts from a selection already fitted to
  // the new rows.
  RefreshIfStale(GetMainRegion());
  behaviorM->MoveLine(down);
  ReadSelection();
}

void SuggestsContext::OnSurf(int32_t up) {
  RefreshIfStale(GetMainRegion());
  behaviorM->MovePage(up);
  ReadSelection();
}

void SuggestsContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  GoBack();
}

void SuggestsContext::GoBack() {
  if (pNavigationM) pNavigationM->GoBack();
}

void SuggestsContext::OnRecord() {
  PlaySound(7);
  OnSelect();
}

// There are three outcomes. A valid row with both objects loaded opens the actions screen; a
// selection outside the rows is ignored silently; an empty list, or a row whose objects could not
// be read, gives the error sound.
void SuggestsContext::OnSelect() {
  int32_t rows = seriesM->GetCount();
  bool valid = rows > 0 && GetSelection() >= 0 && GetSelection() < rows;
  if (valid && pSelectedShowingM && pSelectedProgramM) {
    if (pContextsM) pContextsM->GotoContext(kActionsContext, 0, nullptr);
    return;
  }
  if (rows > 0 && !valid) return;
  PlayBonk();
}

ZelStatus SuggestsContext::RateNoRetry(int32_t row, int32_t up, const std::string& viewer) {
  ref<DbProgram> program;
  if (ZelStatus s = seriesM->GetProgram(row, &program)) return s;
  // The same conditions under which TakeEntry refuses a program, checked again because the object
  // is read afresh. The error reaches the viewer as the error sound in OnThumbs.
  if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return errDbNotFound;
  DbObjId series = program->GetSeries();
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  DbThumbsRating current, next;
  if (ZelStatus s = GetThumbsForSeriesNoRetry(series, viewer, &current)) {
    // A series without a rating is an ordinary case and is stepped from a cleared one. Other
    // errors go back to the job, which decides whether to try again.
    if (s != errDbNotFound) return s;
    current.Clear();
  }
  StepThumbsRating(&next, current, up != 0);
  // The next rebuild drops a series rated below 0.
  if (next.GetLevel() < 0) seriesM->Invalidate();
  // The series' rating and the showing's are written in the one transaction opened by OnThumbs, so
  // a failure of the second write also fails the first.
  if (ZelStatus s = SetThumbsForSeriesNoRetry(series, viewer, next)) return s;
  ref<DbShowing> showing;
  if (ZelStatus s = seriesM->GetShowing(row, &showing)) return s;
  if (showing)
    if (ZelStatus s = SetThumbsForShowingNoRetry(showing->GetObjectRef(), viewer, next)) return s;
  // The row stays in place even when the new level is below 0; only its icon changes now. It
  // leaves the list at the next rebuild, which the Invalidate above brings about.
  SetRowIcon(row, SuggestsThumbsIcon(next.GetLevel()));
  return kZelOk;
}

void SuggestsContext::OnThumbs(int32_t up) {
  int32_t row = GetSelection();
  if (seriesM->GetCount() == 0 || row < 0 || row >= seriesM->GetCount()) return PlayBonk();
  ref<ZelString> profile;
  PVRGlobals::GetProfileName(&profile);
  const std::string viewer = profile ? profile->Utf8() : "";
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbTxnGuard txn;
    // The transaction is made inside the job's function so that each attempt gets its own, and
    // End's result is what the job sees.
    return txn.End(RateNoRetry(row, up, viewer));
  });
  LogJob(status, __LINE__);
  if (status) return PlayBonk();
  DisplayEverything(1, 0, 0);
  behaviorM->Update(1);
}

// Only slideIn has an effect. The order matters: the region is cleared before the rows are drawn,
// and the screen is updated last, after the title.
void SuggestsContext::DisplayEverything(int32_t draw, int32_t unused, int32_t slideIn) {
  (void)draw, (void)unused;
  // The busy image drawn while the list was built goes with the old rows.
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(osd->GetBounds(), 0);
  if (seriesM->GetCount() > 0) {
    behaviorM->DrawRows(1);
    behaviorM->DrawArrows();
  } else if (pHelpTextCtrlM) {
    pHelpTextCtrlM->Draw();
  }
  if (slideIn) SlideIn(GetMainRegion(), GetDrawingScreen());
  // An empty list highlights no row: the arrow control shows only its
  // left arrow, without the bar.
  if (fEmptyM && arrowM) arrowM->Draw(0);
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void SuggestsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  if (pSelectedProgramM) dumper->DumpInt("pSelectedProgramM->GetObjectId()", pSelectedProgramM->GetObjectRef().idFile);
  if (pSelectedShowingM) dumper->DumpInt("pSelectedShowingM->GetObjectId()", pSelectedShowingM->GetObjectRef().idFile);
  dumper->DumpInt("updateCounterM", updateCounterM);
  struct Named {
    const char* name;
    BaseControl* control;
  } controls[] = {{"pTextCtrlM", pTextCtrlM.get()},         {"pThumbsListCtrlM", pThumbsListCtrlM.get()},
                  {"pTitleListCtrlM", pTitleListCtrlM.get()}, {"pDayListCtrlM", pDayListCtrlM.get()},
                  {"pDateListCtrlM", pDateListCtrlM.get()},   {"pHelpTextCtrlM", pHelpTextCtrlM.get()}};
  for (const Named& c : controls) {
    // A control that has not been made is left out, so a dump also works before Initialize.
    if (!c.control) continue;
    dumper->Begin(c.name);
    c.control->DumpState(dumper);
    dumper->End();
  }
}

ZelStatus SuggestsContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(kTitleText);
  return kZelOk;
}

int32_t SuggestsContext::FNeighbor(int32_t down) const {
  if (!pSelectedProgramM || !pSelectedShowingM) return 0;
  // With 3 rows and the selection on 2 there is a neighbor above but none below; on row 0 it is
  // the other way round.
  return down ? GetSelection() < seriesM->GetCount() - 1 : GetSelection() > 0;
}

ZelStatus SuggestsContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  if (!pSelectedShowingM) return errDbNotFound;
  ref<FindActionsInfo> info;
  DbObjId id = pSelectedShowingM->GetObjectRef();
  // Fetches the showing again by id, so the info is built from an object read in the current job.
  // Resetting info keeps a repeated attempt from returning the earlier one's result.
  auto make = [&]() -> ZelStatus {
    ref<DbShowing> showing;
    info = nullptr;
    if (ZelStatus s = DbShowing::Fetch(id, &showing)) return s;
    return FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
  };
  if (ZelStatus s = DbFInJob() ? make() : DbRetryJob(Pool(), make)) return s;
  info->fNeighborUpM = FNeighbor(0);
  info->fNeighborDownM = FNeighbor(1);
  *out = info.get();
  return kZelOk;
}

int32_t SuggestsContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  // Must precede the neighbor check, because a rebuild can change both the row count and the
  // selection. A return of 0 means the selection was not moved to a neighbor, though the rows may
  // have been rebuilt.
  RefreshIfStale(region ? region : GetMainRegion());
  if (!FNeighbor(forward)) return 0;
  behaviorM->MoveLine(forward);
  ReadSelection();
  return 1;
}

// Only constructs the object; its controls and row list do not exist until Initialize has run.
ZelStatus MakeSuggestsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SuggestsContext(row);
  return 0;
}
