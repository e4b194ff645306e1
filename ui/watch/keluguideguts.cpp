// The list-style guide: two lists over video, each filled by a query that
// keeps the page before, the visible page and the page after, so one-row
// moves and page turns usually find their items loaded.
#include "ui/watch/keluguideguts.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/imagecache.h"
#include "graphics/osdregion.h"
#include "input/irdevice.h"
#include "input/tvkeycode.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"

namespace {

// Takes width and height, unlike the Rect constructor, which takes the right and bottom edges.
Rect Box(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

constexpr int32_t kHeaderSize = 14;
constexpr int32_t kRowHeight = 18;
constexpr int32_t kRowGap = 6;
// Equals kRowHeight plus kRowGap, 18 + 6, so that the selection mark steps exactly with the rows.
// Change the three together.
constexpr int32_t kMarkPitch = 24;
constexpr uint32_t kEraseColour = 215;
constexpr int32_t kBarColour = 13;
// In list mode an arrow control places its value 5 pixels below the row.
constexpr int32_t kMarkRowDrop = 5;

constexpr RmId kNoChannelRow = 0x2003C;
constexpr RmId kLeftCap = 0x140011;
constexpr RmId kRightCap = 0x140012;
constexpr RmId kLeftPanel = 0x140014;
constexpr RmId kRightPanel = 0x140015;
constexpr RmId kHeaderBar = 0x140016;
constexpr RmId kList1MarkActive = 0x140018;
constexpr RmId kList1MarkInactive = 0x140019;
constexpr RmId kList2Mark = 0x14001A;
constexpr RmId kList2Background = 0x14001B;

constexpr uint32_t kPerfHeartbeat = 0x50022;
constexpr uint32_t kPerfDraw = 0x50023;
constexpr uint32_t kPerfDigit = 0x50024;
constexpr uint32_t kPerfFirstSchedule = 0x50036;
constexpr uint32_t kPerfFirstScheduleAs = 0x50033;

const char* Utf8Or(const ZelString* s) { return s ? s->Utf8() : ""; }

// A null channel and a missing or empty call sign all end in the same resource text, so the row's
// name column is not left blank.
void ChannelName(DbChannelListItem* channel, ref<ZelString>* out, ZelMempool* pool) {
  const char* name = channel ? channel->GetCallsign() : nullptr;
  if (name && *name)
    ZelString::Create(out, pool, name);
  else
    *out = RmGetString(0x2003D);
}

// FormatShowingTitle: the program's title, or the channel's alone, read in
// the job that fetched the row's objects rather than a job of its own. A
// failure a retry may mend is the job's to retry; any other leaves the title
// empty, as a title whose reads gave up always was.
ZelStatus ShowingTitleInJob(ZelMempool* pool, DbProgram* program, DbShowing* showing, int32_t kind,
                            DbChannelListItem* channel, ref<ZelString>* out) {
  *out = nullptr;
  // Both calls run inside the caller's DbRetryJob, which is why the program's title is read by the
  // variant that does not retry by itself.
  ZelStatus s = program ? GetProgramTitleTextNoRetry(out, pool, program, showing, kind, channel)
                        : GetNoProgramTitleText(out, pool, channel, showing);
  if (s == kZelOk) return s;
  *out = nullptr;
  // A retryable status goes back to the caller so that its job runs again. Any other becomes
  // kZelOk with a null title, and the row is still shown.
  return DbJobFRetryable(s) ? s : ZelStatus{kZelOk};
}

// The result is not local time. It can be used for queries as it is, while FormatList2Row converts
// its copy before printing.
UiTime StartOf(DbShowing* showing) {
  ZelTime start;
  showing->GetStartTime(&start);
  UiTime t;
  t.FromZelTime(start);
  return t;
}

// Two nulls count as the same channel, and a null and a channel as different. FSameShowing
// differs: there two nulls are not the same.
bool FSameChannel(DbChannelListItem* a, DbChannelListItem* b) { return a && b ? a->FEqual(b) : a == b; }

// The program must not be null; FMatchesGenreFilter tests that before calling.
bool FHasGenre(DbProgram* program, int32_t genre) {
  for (int32_t i = 0; i < program->GetGenreCount(); i++)
    if (program->GetGenre(i) == genre) return true;
  return false;
}

}  // namespace

ZelStatus MakeKeluGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts) {
  *out = new (pool) KeluGuideGuts(screen, contexts);
  return kZelOk;
}

// No control exists yet, and EnterGuideMode and Draw use the controls unchecked, so Initialize
// must come first. It also replaces the zeros given here for the column, the filters, the channel
// set and the row counts.
KeluGuideGuts::KeluGuideGuts(GuideScreenServices* screen, ContextManager* contexts)
    : pGuideM(screen),
      pContextMgrM(contexts),
      fFirstEnterM(false),
      fRefreshBannerM(false),
      iActiveColumnM(0),
      fNeedToDoDelayedUpdateM(false),
      fList2ReadyM(false),
      fList1ChangedM(false),
      fList2ChangedM(false),
      fNoListingsShownM(false),
      nChannelSetM(0),
      nFilterGenreM(0),
      nFilterGenre2M(0),
      nList1TopM(0),
      nList1RowsM(0),
      nList2TopM(0),
      nList2RowsM(0) {}

// Queries are stopped explicitly, so that none goes on working for an engine that is gone.
KeluGuideGuts::~KeluGuideGuts() { StopQueries(); }

// --- set-up -----------------------------------------------------------------

ref<ChannelTextControl> KeluGuideGuts::MakeChannelEntry(VxOsdRegion* region) {
  // Has the same rectangle as the second list's header, since Draw shows either the typed number
  // or the header there.
  return new (Pool()) ChannelTextControl(Box(369, 138, 150, 20), region, nullptr, kTextFontArialBlack, kHeaderSize);
}

// Only builds controls and sets starting values; no query runs until EnterGuideMode. The three
// local helpers keep both lists and both marks alike, which matters because rows and marks must
// share one pitch.
void KeluGuideGuts::Initialize(VxOsdRegion* region) {
  ZelMempool* pool = Pool();
  auto header = [&](const Rect& rect) {
    ref<TextControl> text = new (pool) TextControl(rect, region, nullptr, kTextFontArialBlack, kHeaderSize);
    text->SetAlignment(kTextAlignCenter, kTextVAlignTop);
    return text;
  };
  auto list = [&](const Rect& rect) {
    ref<ListControl> l = new (pool) ListControl(region, ListLayout{rect, kRowHeight, kRows, kRowGap});
    l->SetColumnMode(1);
    l->SetHighlight(0, kBarColour);
    l->SetBackgroundColor(kEraseColour);
    return l;
  };
  auto mark = [&](const Rect& rect, RmId image, int32_t dx, int32_t dy) {
    ref<ArrowControl> a = new (pool) ArrowControl(rect, region, kRows, 1);
    a->SetRowHeight(kMarkPitch);
    a->SetBackgroundColor(kEraseColour);
    a->SetValueImages(image, 0);
    // The drop is taken off again, so the first mark's offset of 5 becomes 0 and the second's 9
    // becomes 4.
    a->SetValueOffsets(dx, dy - kMarkRowDrop);
    a->SetArrowState(0, 0, 0, 0, 0, 1);
    return a;
  };
  pList1HeaderM = header(Box(89, 138, 130, 20));
  pList1CtrlM = list(Box(19, 171, 265, 220));
  pList1ArrowCtrlM = mark(Box(9, 155, 282, 219), kList1MarkActive, -6, 5);
  pList2HeaderM = header(Box(369, 138, 150, 20));
  pChannelTextCtrlM = MakeChannelEntry(region);
  pChannelTextCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pList2CtrlM = list(Box(327, 171, 262, 220));
  pList2ArrowCtrlM = mark(Box(287, 155, 312, 219), kList2Mark, 28, 9);

  // Makes the next EnterGuideMode a fresh one whatever its caller asks for.
  fFirstEnterM = true;
  RememberList1Drawn(false);
  iActiveColumnM = 1;
  queryTimeM.Clear();
  queryTimeDisplayedM.Clear();
  halfHourM.Clear();
  nFilterGenreM = nFilterGenre2M = -1;
  nChannelSetM = kGuideDefaultChannelSet;
  nList1RowsM = nList2RowsM = kRows;
  // Both lists count as changed, so the first idle pass draws them.
  fList1ChangedM = fList2ChangedM = true;
}

// The time read from the screen passes through SetQueryTime, which sets the header text and hands
// the screen back the half hour.
void KeluGuideGuts::ReadGuideSettings() {
  SetQueryTime(pGuideM->GetQueryTime());
  nChannelSetM = pGuideM->GetGuideChannelSet();
  pGuideM->GetGenreFilter(&nFilterGenreM, &nFilterGenre2M);
  // A subcategory means nothing without its category. FFiltered and the genre list can then rely
  // on the second genre being -1 whenever the first is.
  if (nFilterGenreM == -1) nFilterGenre2M = -1;
}

void KeluGuideGuts::EnterGuideMode(DbChannelListItem* channel, bool fresh) {
  ZelLog(0, 6, "ContextManager", "KeluGuideGuts::EnterGuideMode");
  if (!channel) return Bonk();
  // Kept as the last resort for GoToChannel, when the screen has no current channel.
  pChannelM = channel;
  // Back from another screen the region may hold anything.
  RememberList1Drawn(false);
  if (fFirstEnterM) {
    fFirstEnterM = false;
    fresh = true;
  }
  fList2ReadyM = false;
  // A fresh start forgets rows, tops and both queries. Otherwise the tops and the selections stay,
  // and the queries started below fill the lists from where they were.
  if (fresh) {
    ReadGuideSettings();
    fNoListingsShownM = false;
    halfHourM.Clear();
    SetActiveColumn(1);
    ResetList(pList1CtrlM.get(), nList1RowsM);
    // Without this the old schedule query would go on filling list 2, which has just been emptied.
    // StartWhatsOnNowQuery stops only the query of list 1.
    StopQueries();
    nList1TopM = 0;
    pList2HeaderM->SetTextCStr("");
    pChannelTextCtrlM->ClearEntry();
    ResetList(pList2CtrlM.get(), nList2RowsM);
    nList2TopM = 0;
  }
  // Makes UpdateList1Element ask for the banner even when the selected row holds the showing the
  // screen already has.
  fRefreshBannerM = true;
  // Comes after the settings are read, because the query is built from the query time, the channel
  // set and the genres.
  StartWhatsOnNowQuery(channel);
  // Back with the schedule's list active: its rows come again from where
  // they were, and the selection's channel stays the guide's.
  if (!fresh && iActiveColumnM == 2 && pList2ChannelM) {
    // Held in a reference of its own, since StartWhatsOnChannelQuery assigns pList2ChannelM while
    // it uses the channel.
    ref<DbChannelListItem> scheduled = pList2ChannelM;
    pGuideM->SetCurrentChannel(scheduled.get());
    StartWhatsOnChannelQuery(scheduled.get(), list2FromM);
  }
}

void KeluGuideGuts::ExitGuideMode(bool toLiveTv) {
  (void)toLiveTv;
  // Drops the queries but keeps tops, selections, active column, list 2's channel and its start
  // time. Those are what an EnterGuideMode that is not fresh resumes from.
  StopQueries();
  RememberList1Drawn(false);
}

bool KeluGuideGuts::FWantClearEvents() { return pChannelTextCtrlM && pChannelTextCtrlM->IsActive(); }

// The changed settings need a new query, so list 1 starts again at the current channel, or at the
// one the guide was entered on when there is none.
void KeluGuideGuts::OnOptionsChanged() {
  ReadGuideSettings();
  GoToChannel(nullptr);
}

// --- queries ----------------------------------------------------------------

EvtPipeElem* KeluGuideGuts::QueryListener() { return pContextMgrM; }

// The pointers are cleared as well as the queries stopped, so a late event from either finds no
// matching serial in OnQuery and is answered with false.
void KeluGuideGuts::StopQueries() {
  if (pWhatsOnNowQueryM) pWhatsOnNowQueryM->Stop();
  pWhatsOnNowQueryM = nullptr;
  if (pWhatsOnChannelQueryM) pWhatsOnChannelQueryM->Stop();
  pWhatsOnChannelQueryM = nullptr;
}

// A list's visible window with a row either side; the page before and the
// page after are asked for once its rows are in and drawn (AskForPages).
// Until then the query task fetches only rows the screen is about to read,
// and the screen's reads and its draw do not queue behind the task's
// fetches of rows nobody sees yet.
void KeluGuideGuts::SetQueryWindow(int32_t column) {
  // The column's query must exist and its top must already be set. With 8 rows and a top of 16,
  // rows 16 to 23 become active and 15 to 24 are prefetched.
  DbQuery* query = QueryOf(column);
  const int32_t top = *TopOf(column), rows = RowsOf(column);
  query->SetPrefetch(top - 1, rows + 2);
  query->SetActive(top, rows);
  *PagesAskedOf(column) = false;
  if (column == 1) fList1PagesSettlingM = false;
}

// Called after each draw and when list 2's query reports a range change. Whichever comes last, the
// rows being drawn or the query settling, lets the pages be asked for, once per window.
void KeluGuideGuts::AskForPages(int32_t column) {
  DbQuery* query = QueryOf(column);
  bool* asked = PagesAskedOf(column);
  const bool changed = column == 1 ? fList1ChangedM : fList2ChangedM;
  // The changed flag is cleared by Draw, so while it is set the rows are not on the screen yet and
  // the wider fetch has to wait.
  if (*asked || changed || !query || !query->FActiveSettled()) return;
  *asked = true;
  // The query says it settled again for this: news of nothing to draw.
  if (column == 1) fList1PagesSettlingM = true;
  const int32_t rows = RowsOf(column);
  // With 8 rows and a top of 16 this widens the prefetch to 24 rows, 8 to 31. The active window
  // stays as it is.
  query->SetPrefetch(*TopOf(column) - rows, 3 * rows);
}

// Replaces any query of list 1 but leaves the rows and the top alone; a caller that moves the list
// sets nList1TopM first, since SetQueryWindow reads it.
void KeluGuideGuts::StartWhatsOnNowQuery(DbChannelListItem* channel) {
  if (!channel) return Bonk();
  if (pWhatsOnNowQueryM) pWhatsOnNowQueryM->Stop();
  pWhatsOnNowQueryM = nullptr;
  ZelMempool* pool = Pool();
  uint32_t flags = static_cast<uint32_t>(nChannelSetM) | kWhatsOnNowFlags;
  ZelTime at = queryTimeM.ToZelTime();
  if (!FFiltered()) {
    // Three pages are asked for in both forms, the same span that AskForPages later widens the
    // prefetch to.
    pWhatsOnNowQueryM = DbWhatsOnNowQueryImpl::CreateAllChannels(pool, QueryListener(), 3 * nList1RowsM, 1, 1, 11,
                                                                flags, at, channel)
                            .get();
  } else {
    // Holds one genre, or two when a subcategory is set. Unlike the unfiltered query, this one
    // also gets an end time, kGenreWindowSeconds after the query time.
    ZelArray genres(pool, kOwnerOsd);
    genres.Append(static_cast<uint32_t>(nFilterGenreM));
    if (nFilterGenre2M != -1) genres.Append(static_cast<uint32_t>(nFilterGenre2M));
    UiTime end = queryTimeM;
    end.AddFields(0, 0, 0, kGenreWindowSeconds, 0);
    pWhatsOnNowQueryM = DbWhatsOnNowQueryImpl::CreateForGenres(pool, QueryListener(), 3 * nList1RowsM, 1, 1, 11,
                                                              flags, genres, at, at, end.ToZelTime(), channel)
                            .get();
  }
  SetQueryWindow(1);
}

// Leaves list 2's rows and top to the caller: StopSchedule resets them for a new channel, while a
// return to the guide keeps them.
void KeluGuideGuts::StartWhatsOnChannelQuery(DbChannelListItem* channel, const UiTime& from) {
  if (!channel) return Bonk();
  if (pWhatsOnChannelQueryM) pWhatsOnChannelQueryM->Stop();
  pWhatsOnChannelQueryM = DbWhatsOnChannelUnfiltered::Create(Pool(), QueryListener(), 3 * nList2RowsM, 1, 2, 12, 0,
                                                             channel, from.ToZelTime())
                               .get();
  // Channel and start time record what the schedule was asked for; FScheduleRunning compares them
  // to avoid fetching the same one twice.
  pList2ChannelM = channel;
  list2FromM = from;
  // Any new schedule starts with both marks down, so a caller that starts one ahead must raise
  // fScheduleAheadM after this call.
  fScheduleAheadM = fCheckFirstRowM = false;
  SetQueryWindow(2);
}

// The start must match exactly. A schedule asked for from 8:10 does not count as running for a
// showing that began at 8:00; FKeepScheduleAhead covers that case.
bool KeluGuideGuts::FScheduleRunning(DbChannelListItem* channel, const UiTime& from) const {
  return pWhatsOnChannelQueryM && FSameChannel(pList2ChannelM.get(), channel) && UiTime::Equal(list2FromM, from);
}

// Settles whether a schedule started from a new query time will do for the row's showing. True
// means that the caller starts none: the schedule either begins with that showing or will be
// checked when its first row arrives. False means that none is usable.
bool KeluGuideGuts::FKeepScheduleAhead(DbChannelListItem* channel, DbShowing* showing) {
  if (!fScheduleAheadM || !pWhatsOnChannelQueryM || !FSameChannel(pList2ChannelM.get(), channel)) return false;
  UiTime start = StartOf(showing);
  ref<DbQueryItem> first = pWhatsOnChannelQueryM->GetItem(0);
  if (!first) {
    // Its first row is not in yet: that row decides.
    fScheduleAheadM = false;
    // Hands the decision to OnQueryWhatsOnChannel, which compares item 0 with expectedFirstM once
    // it is ready.
    fCheckFirstRowM = true;
    expectedFirstM = showing->GetObjectRef();
    list2FromM = start;
    return true;
  }
  // The schedule begins with another showing, so it is dropped, and the false answer makes
  // UpdateList1Element start one from the right place.
  if (!(static_cast<DbWhatsOnChannelItem*>(first.get())->showingM == showing->GetObjectRef())) {
    StopSchedule();
    return false;
  }
  fScheduleAheadM = false;
  // From here the schedule counts as starting with the showing. If it was asked for from 8:10 and
  // the showing began at 8:00, FScheduleRunning now matches 8:00 when the row is announced again.
  list2FromM = start;
  return true;
}

// Also empties list 2 and returns it to its first row. pList2ChannelM is not cleared, so it can
// name a channel whose schedule no longer runs.
void KeluGuideGuts::StopSchedule() {
  if (pWhatsOnChannelQueryM) pWhatsOnChannelQueryM->Stop();
  pWhatsOnChannelQueryM = nullptr;
  fScheduleAheadM = fCheckFirstRowM = false;
  ResetList(pList2CtrlM.get(), nList2RowsM);
  nList2TopM = 0;
  fList2ChangedM = true;
}

// Events are matched by serial number, so one from a query that has since been replaced touches
// neither list.
bool KeluGuideGuts::OnQuery(int32_t kind, int32_t queryId, int32_t index) {
  uint32_t id = static_cast<uint32_t>(queryId);
  if (pWhatsOnNowQueryM && id == pWhatsOnNowQueryM->nSerialM) {
    OnQueryWhatsOnNow(kind, index);
    return true;
  }
  if (pWhatsOnChannelQueryM && id == pWhatsOnChannelQueryM->nSerialM) {
    OnQueryWhatsOnChannel(kind, index);
    return true;
  }
  return false;
}

void KeluGuideGuts::OnQueryWhatsOnNow(int32_t kind, int32_t index) {
  if (kind == kGuideQueryRangeChanged)
    OnWhatsOnNowRangeChanged();
  else if (kind == kGuideQueryItemReady)
    UpdateList1Element(index);
}

bool KeluGuideGuts::FActiveWindowEmpty(DbQuery* query) {
  int32_t start = 0, count = 0;
  query->GetHeldActiveRange(&start, &count);
  return count == 0;
}

// The top may have been moved before the query knew where its items begin or end. Once it knows,
// the top is pulled back to those bounds, and the selection moves the other way to stay on its
// item.
void KeluGuideGuts::OnWhatsOnNowRangeChanged() {
  DbQuery* query = pWhatsOnNowQueryM.get();
  ListControl* list = pList1CtrlM.get();
  const int32_t rows = nList1RowsM;
  int32_t selection = list->GetSelection();
  int32_t newTop = nList1TopM;
  // The mark is good for one notice only. It tells a range change caused by AskForPages, which
  // alters no visible row, from one that needs a redraw.
  const bool pagesOnly = fList1PagesSettlingM;
  fList1PagesSettlingM = false;
  if (query->FAtStart()) {
    int32_t first = query->GetFirstIndex();
    // With a top of -7, a selection of 6 and a first index of -3, the top becomes -3 and the
    // selection 2: item -1 both times. If the item itself lies before the first index, the
    // selection stops at row 0.
    if (nList1TopM < first) {
      newTop = first;
      selection = std::max(0, selection - (newTop - nList1TopM));
    }
  } else if (query->FAtEnd()) {
    int32_t last = query->GetLastIndex();
    // With 8 rows, a top of 14 and a last index of 18, the top becomes 11 and a selection of 1
    // becomes 4, still item 15. The start is tested before the end, so a query at both ends is
    // only aligned to its first item.
    if (last < nList1TopM + rows - 1) {
      newTop = last - rows + 1;
      selection = std::min(rows - 1, selection + (nList1TopM - newTop));
    }
  }
  const bool moved = newTop != nList1TopM;
  if (moved) {
    // The new top is stored before SetQueryWindow reads it, and the selection is set after
    // ResetList has put blank rows in place.
    nList1TopM = newTop;
    ResetList(list, rows);
    SetQueryWindow(1);
    SelectRow(1, selection);
  }
  bool empty = FActiveWindowEmpty(query);
  // The screen is told only when the state changes, not at each notice. A change also forces a
  // redraw, even when the notice came from the pages.
  if (empty != fNoListingsShownM) {
    fNoListingsShownM = empty;
    if (empty)
      pGuideM->ShowNoListingsMessage();
    else
      pGuideM->HideNoListingsMessage();
  } else if (pagesOnly && !moved) {
    return;
  }
  fList1ChangedM = true;
}

void KeluGuideGuts::UpdateList1Element(int32_t index) {
  // Prefetched items outside the visible page are announced too; they have no row to fill and are
  // ignored.
  const int32_t row = index - nList1TopM;
  if (row < 0 || row >= nList1RowsM) return;
  ZelMempool* pool = Pool();
  DbWhatsOnNowRecord item;
  DbWhatsOnNowQuery* query = pWhatsOnNowQueryM.get();
  ref<ZelString> title;
  bool fetched = false;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    // Set back at each attempt, since the job may run the lambda again. Afterwards it tells a
    // failed item, whose row is left as it is, from a failed title, whose row is shown without
    // one.
    fetched = false;
    if (ZelStatus s = query->GetItemObjects(index, &item)) return s;
    fetched = true;
    return item.channel ? ShowingTitleInJob(pool, item.program.get(), item.showing.get(), item.status,
                                            item.channel.get(), &title)
                        : ZelStatus{kZelOk};
  });
  // Only the title's reads gave up: the row without it.
  if (status != kZelOk && !fetched) return;
  if (status != kZelOk) title = nullptr;
  ref<ZelString> text;
  FormatList1Row(item.channel.get(), title.get(), &text);
  // Under a genre filter, ramp 1 sets off the rows whose program does not match; the others use
  // ramp 0.
  int32_t ramp = FFiltered() && !FMatchesGenreFilter(item.program.get()) ? 1 : 0;
  pList1CtrlM->InsertTextItem(row, text.get(), ramp);
  // With no redraw pending only this row is erased and painted, at once. Otherwise the coming Draw
  // paints it with the rest.
  if (!fList1ChangedM) {
    Rect r = pList1CtrlM->GetRect();
    // Rows lie one pitch apart: at a pitch of 24, row 3 covers 72 to 96 pixels below the list's
    // top.
    r.top += row * pList1CtrlM->GetPitch();
    r.bottom = r.top + pList1CtrlM->GetPitch();
    pList1CtrlM->GetOsdRegion()->FillRect(r, kEraseColour);
    pList1CtrlM->DrawItem(row, row);
    UpdateScreen();
  }
  // From here on the row drives the banner and list 2, which only the selected row may do, and
  // only while list 1 is active.
  if (row != pList1CtrlM->GetSelection() || iActiveColumnM != 1) return;
  // The selected row turned out to hold another channel than the screen has. Its schedule belongs
  // to the old channel and goes before the new one is set.
  if (!FSameChannel(pGuideM->GetCurrentChannel(), item.channel.get())) {
    ClearChannelSchedule();
    pGuideM->SetCurrentChannel(item.channel.get());
  }
  // A row can be announced repeatedly, and the same showing needs no second banner query. A row
  // without a showing does not stop here, so its channel banner is shown.
  if (!fRefreshBannerM && item.showing && FSameShowing(item.showing.get(), pGuideM->GetCurrentShowing())) return;
  fRefreshBannerM = false;
  pGuideM->ForgetCurrentShowing();
  DbChannelListItem* channel = pGuideM->GetCurrentChannel();
  if (channel && item.showing) {
    UiTime start = StartOf(item.showing.get());
    pGuideM->QueryBannerForShowing(channel, start);
    // A page turn starts the schedule from the row it lands on, and that
    // row is announced again when its query prepares it; a new query time
    // started it from that time. The schedule already asked for is kept
    // when it begins with this showing, rather than fetched twice.
    if (!FScheduleRunning(channel, start) && !FKeepScheduleAhead(channel, item.showing.get()))
      StartWhatsOnChannelQuery(channel, start);
  } else {
    // A schedule started ahead for a new query time goes: no showing, no
    // schedule.
    if (fScheduleAheadM) StopSchedule();
    pGuideM->ShowChannelBanner(channel);
  }
}

void KeluGuideGuts::OnQueryWhatsOnChannel(int32_t kind, int32_t index) {
  if (fCheckFirstRowM && kind == kGuideQueryItemReady && index == 0) {
    // A schedule started ahead of its showing's row is kept only when it
    // begins with that showing; else it starts again from the showing.
    fCheckFirstRowM = false;
    ref<DbQueryItem> first = pWhatsOnChannelQueryM->GetItem(0);
    if (!first || !(static_cast<DbWhatsOnChannelItem*>(first.get())->showingM == expectedFirstM)) {
      // Both are copied first, because StartWhatsOnChannelQuery takes the time by reference and
      // assigns the two members they come from.
      ref<DbChannelListItem> channel = pList2ChannelM;
      UiTime from = list2FromM;
      StopSchedule();
      StartWhatsOnChannelQuery(channel.get(), from);
      return;
    }
  }
  // The visible rows are in: when they are drawn already, their pages follow.
  if (kind == kGuideQueryRangeChanged) return AskForPages(2);
  const int32_t row = index - nList2TopM;
  // As in list 1, items outside the visible page are left to the query.
  if (kind != kGuideQueryItemReady || row < 0 || row >= nList2RowsM) return;
  ZelMempool* pool = Pool();
  ref<DbShowing> showing;
  ref<DbProgram> program;
  DbWhatsOnChannelQuery* query = pWhatsOnChannelQueryM.get();
  ref<ZelString> title;
  bool fetched = false;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    // The same use as in UpdateList1Element: it separates a row that could not be read from one
    // that lacks only its title.
    fetched = false;
    if (ZelStatus s = query->GetItemObjects(index, &showing, &program)) return s;
    fetched = true;
    if (!showing || !program) return kZelOk;
    return ShowingTitleInJob(pool, program.get(), showing.get(), 0, pGuideM->GetCurrentChannel(), &title);
  });
  if (status != kZelOk && !fetched) return;
  // Past the last showing there may be no objects; such a row keeps the blank item ResetList gave
  // it.
  if (!showing || !program) return;
  if (status != kZelOk) title = nullptr;
  ref<ZelString> text;
  FormatList2Row(showing.get(), title.get(), &text);
  int32_t ramp = FFiltered() && !FMatchesGenreFilter(program.get()) ? 1 : 0;
  pList2CtrlM->InsertTextItem(row, text.get(), ramp);
  if (!fList2ChangedM) {
    Rect r = pList2CtrlM->GetRect();
    r.top += row * pList2CtrlM->GetPitch();
    r.bottom = r.top + pList2CtrlM->GetPitch();
    pList2CtrlM->GetOsdRegion()->FillRect(r, kEraseColour);
    pList2CtrlM->DrawItem(row, row);
    UpdateScreen();
  }
  // After a move in list 2 the item may not have been readable, and then only the channel's banner
  // was shown. This asks for the showing's banner once the row is in.
  if (iActiveColumnM == 2 && row == pList2CtrlM->GetSelection() &&
      !FSameShowing(showing.get(), pGuideM->GetCurrentShowing()))
    pGuideM->QueryBannerForShowing(pGuideM->GetCurrentChannel(), StartOf(showing.get()));
}

// --- rows -------------------------------------------------------------------

void KeluGuideGuts::FormatList1Row(DbChannelListItem* channel, const ZelString* title, ref<ZelString>* out) {
  // A missing channel gets a text of its own, and the title is ignored.
  if (!channel) {
    *out = RmGetString(kNoChannelRow);
    return;
  }
  ZelMempool* pool = Pool();
  ref<ZelString> name;
  ChannelName(channel, &name, pool);
  // Number, name and title are separated by tabs, each followed by a number in angle brackets, 66
  // before the name and 126 before the title. Channel 7 gives "7", tab, "<66>NAME", tab,
  // "<126>Title".
  ZelString::Format(out, pool, "%s\t<%d>%s\t<%d>%s", ChannelNumberToString(static_cast<int32_t>(channel->GetNumber())),
                    66, Utf8Or(name.get()), 126, Utf8Or(title));
}

void KeluGuideGuts::FormatList2Row(DbShowing* showing, const ZelString* title, ref<ZelString>* out) {
  ZelMempool* pool = Pool();
  ref<ZelString> clock;
  if (showing) {
    UiTime start = StartOf(showing);
    start.ToLocal();
    FormatTimeOfDay(&clock, start, pool, UiTwentyFourHourClock(), false, 0, false, false);
  }
  // Without a showing the time column holds one blank, and the title still follows at 80.
  ZelString::Format(out, pool, "%s\t<%d>%s", showing ? Utf8Or(clock.get()) : " ", 80, Utf8Or(title));
}

void KeluGuideGuts::FormatList2Header(ref<ZelString>* out) {
  ZelMempool* pool = Pool();
  DbChannelListItem* channel = pGuideM->GetCurrentChannel();
  if (!channel) {
    ZelString::Create(out, pool, "");
    return;
  }
  // The header is the number, then two spaces and the call sign when there is one, as in "7
  // NAME".
  ZelString::Format(out, pool, "%s", ChannelNumberToString(static_cast<int32_t>(channel->GetNumber())));
  const char* name = channel->GetCallsign();
  if (name && *name) {
    (*out)->Append("  ");
    (*out)->Append(name);
  }
}

// Refills the list with blank rows so that selections and InsertTextItem have rows to work on
// before any item arrives. The count must equal the column's row count, which FList1AsDrawn
// compares. Callers set the selection again afterwards.
void KeluGuideGuts::ResetList(ListControl* list, int32_t rows) {
  list->RemoveAll();
  for (int32_t i = 0; i < rows; i++) list->AddTextItemCStr("", nullptr, 0, kRowHeight);
}

bool KeluGuideGuts::FMatchesGenreFilter(DbProgram* program) {
  if (!FFiltered()) return true;
  if (!program) return false;
  // A subcategory narrows the category: the program must carry both genres, not either one.
  return FHasGenre(program, nFilterGenreM) && (nFilterGenre2M == -1 || FHasGenre(program, nFilterGenre2M));
}

// --- columns ----------------------------------------------------------------

DbQuery* KeluGuideGuts::QueryOf(int32_t column) const {
  ZelRtAssert(column == 1 || column == 2, "KeluGuideGuts");
  // The two queries have different types, so one is cast to the common base for the conditional to
  // compile. The result is null when that column has no query, and MoveSelection, MovePage and
  // AskForPages test for it.
  return column == 1 ? static_cast<DbQuery*>(pWhatsOnNowQueryM.get()) : pWhatsOnChannelQueryM.get();
}

ListControl* KeluGuideGuts::ListOf(int32_t column) const {
  ZelRtAssert(column == 1 || column == 2, "KeluGuideGuts");
  return column == 1 ? pList1CtrlM.get() : pList2CtrlM.get();
}

int32_t* KeluGuideGuts::TopOf(int32_t column) {
  ZelRtAssert(column == 1 || column == 2, "KeluGuideGuts");
  return column == 1 ? &nList1TopM : &nList2TopM;
}

int32_t KeluGuideGuts::RowsOf(int32_t column) const { return column == 1 ? nList1RowsM : nList2RowsM; }

bool* KeluGuideGuts::PagesAskedOf(int32_t column) { return column == 1 ? &fList1PagesAskedM : &fList2PagesAskedM; }

ListControl* KeluGuideGuts::GetList(int32_t column) const { return ListOf(column); }

int32_t KeluGuideGuts::GetSelectedRow(int32_t column) const { return ListOf(column)->GetSelection(); }

int32_t KeluGuideGuts::GetRowRamp(int32_t column, int32_t row) const {
  ref<ListItem> item = ListOf(column)->GetItem(row);
  auto* text = dynamic_cast<TextListItem*>(item.get());
  // A blank row answers -1, which keeps it apart from a filled row with ramp 0.
  return text && text->GetText() && text->GetText()->Length() > 0 ? text->GetRampType() : -1;
}

void KeluGuideGuts::SelectRow(int32_t column, int32_t row) { ListOf(column)->SetSelection(row); }

void KeluGuideGuts::SetActiveColumn(int32_t column) {
  ZelRtAssert(column == 1 || column == 2, "SetActiveColumn");
  iActiveColumnM = column;
}

void KeluGuideGuts::MoveSelection(int32_t down, int32_t column) {
  DbQuery* query = QueryOf(column);
  ListControl* list = ListOf(column);
  int32_t* top = TopOf(column);
  const int32_t rows = RowsOf(column);
  if (!query) return Bonk();
  int32_t selection = list->GetSelection();
  // The ends are consulted only once the query has settled. Before that the move is allowed, and
  // OnWhatsOnNowRangeChanged later corrects list 1 if it went too far.
  if (query->FActiveSettled()) {
    if (down && query->FAtEnd() && *top + selection >= query->GetLastIndex()) return Bonk();
    if (!down && query->FAtStart() && query->GetFirstIndex() >= *top + selection) return Bonk();
  }
  selection += down ? 1 : -1;
  // With 8 rows, going down from row 7 at top 0 gives top 7 and row 1: item 7 now stands in row 0
  // and item 8 is selected. Going up from row 0 there gives top 0 and row 6, item 6.
  if (selection >= rows || selection < 0) {
    // A page turn keeps the row that was at the edge.
    *top += down ? rows - 1 : -(rows - 1);
    ResetList(list, rows);
    SetQueryWindow(column);
    selection = down ? 1 : rows - 2;
  }
  SelectRow(column, selection);
  AfterMove(column);
}

// Turns by one row less than a page, so the edge row stays visible and becomes the selection. With
// 8 rows at top 0, a page down gives top 7 with row 0 selected, which is item 7. The first
// parameter means up, the reverse of MoveSelection's.
void KeluGuideGuts::MovePage(int32_t up, int32_t column) {
  DbQuery* query = QueryOf(column);
  ListControl* list = ListOf(column);
  int32_t* top = TopOf(column);
  const int32_t rows = RowsOf(column);
  if (!query) return Bonk();
  if (query->FActiveSettled() && (up ? query->FAtStart() : query->FAtEnd())) return Bonk();
  *top += up ? -(rows - 1) : rows - 1;
  ResetList(list, rows);
  SetQueryWindow(column);
  SelectRow(column, up ? rows - 1 : 0);
  AfterMove(column);
}

// Old state is cleared before the new row is read, so a row that cannot be read yet does not leave
// the previous showing behind. A move in list 2 keeps the channel and its schedule.
void KeluGuideGuts::AfterMove(int32_t column) {
  if (column == 1) ClearChannelSchedule();
  pGuideM->ForgetCurrentShowing();
  UpdateQueriesAfterMoving(column, *TopOf(column) + ListOf(column)->GetSelection());
  if (column == 1) fList1ChangedM = true;
  fList2ChangedM = true;
}

// Tries to read the selected item right away. When that fails only the channel banner is shown,
// and the event announcing the item does the rest.
void KeluGuideGuts::UpdateQueriesAfterMoving(int32_t column, int32_t index) {
  ZelMempool* pool = Pool();
  ref<DbShowing> showing;
  if (column == 1) {
    DbWhatsOnNowRecord item;
    DbWhatsOnNowQuery* query = pWhatsOnNowQueryM.get();
    // On failure the current channel stays null, as AfterMove left it.
    if (DbRetryJob(pool, [&]() { return query->GetItemObjects(index, &item); }) == kZelOk) {
      pGuideM->SetCurrentChannel(item.channel.get());
      showing = item.showing;
    }
  } else {
    ref<DbProgram> program;
    DbWhatsOnChannelQuery* query = pWhatsOnChannelQueryM.get();
    if (DbRetryJob(pool, [&]() { return query->GetItemObjects(index, &showing, &program); }) != kZelOk)
      showing = nullptr;
  }
  DbChannelListItem* channel = pGuideM->GetCurrentChannel();
  if (!channel || !showing) {
    pGuideM->ShowChannelBanner(channel);
    return;
  }
  UiTime start = StartOf(showing.get());
  pGuideM->QueryBannerForShowing(channel, start);
  // Only a move in list 1 changes the channel whose schedule is shown. In list 2 a new query would
  // throw away the rows being walked through.
  if (column == 1) StartWhatsOnChannelQuery(channel, start);
}

void KeluGuideGuts::ClearChannelSchedule() {
  // The screen may hold the last reference to the channel, so a caller that still needs it must
  // hold its own.
  pGuideM->SetCurrentChannel(nullptr);
  StopSchedule();
}

// --- keys -------------------------------------------------------------------

void KeluGuideGuts::OnUpDown(int32_t down) { MoveSelection(down, iActiveColumnM); }

// MovePage and this key share the sense of up, so the value is passed on unchanged.
void KeluGuideGuts::OnSurf(int32_t up) {
  PlaySound(up ? 3 : 4);
  MovePage(up, iActiveColumnM);
}

void KeluGuideGuts::OnLeftRight(int32_t right) {
  PlaySound(2);
  if (iActiveColumnM == 1) {
    // There is nothing left of list 1, and list 2 can be entered only when a channel and a showing
    // are selected.
    if (!right || !pGuideM->GetCurrentChannel() || !pGuideM->GetCurrentShowing()) return Bonk();
    SetActiveColumn(2);
    SelectRow(2, 0);
    fList1ChangedM = fList2ChangedM = true;
    return;
  }
  // Right from list 2 has no further column to go to and counts as SELECT.
  if (right) return pGuideM->OnSelect();
  SetActiveColumn(1);
  DbWhatsOnNowRecord item;
  // Stands when there is no query to read from, so the code below treats it like a failed read.
  ZelStatus status = errDbNotFound;
  if (DbWhatsOnNowQuery* query = pWhatsOnNowQueryM.get()) {
    int32_t index = nList1TopM + pList1CtrlM->GetSelection();
    status = DbRetryJob(Pool(), [&]() { return query->GetItemObjects(index, &item); });
  }
  if (status != kZelOk) item.showing = nullptr;
  if (!item.showing) Bonk();
  DbShowing* current = pGuideM->GetCurrentShowing();
  // The banner may show a later showing picked in list 2. It is asked for again unless it already
  // has the one in list 1's row; a missing showing on either side counts as different.
  if (!FSameShowing(item.showing.get(), current) || (!item.showing && !current)) {
    pGuideM->ForgetCurrentShowing();
    DbChannelListItem* channel = pGuideM->GetCurrentChannel();
    if (item.showing && channel)
      pGuideM->QueryBannerForShowing(channel, StartOf(item.showing.get()));
    else
      pGuideM->ShowChannelBanner(channel);
  }
  fList1ChangedM = fList2ChangedM = true;
}

// In list 1 the key steps the query time by half an hour. In list 2 it moves to the next or
// previous channel, while list 2 stays the active column.
void KeluGuideGuts::OnPlayDirection(int32_t forward) {
  PlaySound(2);
  if (iActiveColumnM == 1) {
    if (StepQueryTime(forward))
      RefreshForNewQueryTime();
    else
      Bonk();
    return;
  }
  // Moves list 1, not the active list. AfterMove then replaces the schedule, so list 2's selection
  // goes back to its first row.
  MoveSelection(forward, 1);
  SelectRow(2, 0);
}

void KeluGuideGuts::OnNumber(int32_t digit) {
  ZelPerformance::StartInterval(kPerfDigit);
  PlaySound(2);
  pChannelTextCtrlM->AddDigit(digit);
  // The typed number is drawn in place of list 2's header, so marking that list is enough to have
  // it painted on the next idle pass.
  fList2ChangedM = true;
}

void KeluGuideGuts::OnClear() {
  pChannelTextCtrlM->EndEntry();
  fList2ChangedM = true;
}

bool KeluGuideGuts::OnEnter() {
  // False tells the caller that no number was being typed and the key was not used.
  if (!pChannelTextCtrlM->IsInEntryMode()) return false;
  PlaySound(7);
  // Read before the entry ends, since the channel comes from the typed digits.
  ref<DbChannelListItem> channel = pChannelTextCtrlM->GetChannel(0);
  pChannelTextCtrlM->EndEntry();
  if (channel) {
    GoToChannelChecked(channel.get());
  } else {
    Bonk();
    fList1ChangedM = fList2ChangedM = true;
  }
  return true;
}

void KeluGuideGuts::OnCatchup() {
  // On a remote without a delimiter key this key takes over its work; on any other it does nothing
  // here.
  if (!FRemoteHasDelimiter()) OnDelimiter();
}

void KeluGuideGuts::OnDelimiter() {
  if (!pChannelTextCtrlM) return;
  PlaySound(2);
  pChannelTextCtrlM->RestartEntryTimeout();
  // The screen is redrawn at once rather than on the next idle pass.
  pGuideM->UpdateDisplayFull();
  UpdateScreen();
}

bool KeluGuideGuts::FSelectionOnNow() {
  UiTime now = Now();
  // Widened to signed 64 bits before subtracting, so a query time before now gives a negative
  // difference and the window reaches equally far both ways.
  int64_t apart = static_cast<int64_t>(queryTimeM.GetSeconds()) - static_cast<int64_t>(now.GetSeconds());
  if (iActiveColumnM == 1 && std::llabs(apart) <= kHalfHourSeconds) return true;
  Bonk();
  return false;
}

// --- time and channel jumps -------------------------------------------------

void KeluGuideGuts::SetQueryTime(const UiTime& t) {
  // The exact time is kept for the queries, while the header and the screen get its half hour:
  // 8:47 is queried as 8:47 but shown as 8:30.
  queryTimeM = t;
  queryTimeDisplayedM = pGuideM->FloorToHalfHour(t);
  UiTime local = queryTimeDisplayedM;
  local.ToLocal();
  ZelMempool* pool = Pool();
  ref<ZelString> day, clock, text;
  GetWeekdayName(&day, local, pool, false);
  FormatTimeOfDay(&clock, local, pool, false, false, 0, false, false);
  ZelString::Format(&text, pool, "%s %s", Utf8Or(day.get()), Utf8Or(clock.get()));
  pList1HeaderM->SetText(text.get());
  pGuideM->SetQueryTime(queryTimeDisplayedM);
}

// Going back stops at the half hour now lies in: the half hours are
// compared whole, so a query time already behind the clock cannot step
// further into the past either.
bool KeluGuideGuts::StepQueryTime(int32_t forward) {
  UiTime now = Now();
  UiTime nowHalf = pGuideM->FloorToHalfHour(now);
  // At 9:10 a query time of 9:10 has the half hour 9:00, the same as now, so a step back is
  // refused. One of 9:30 may still go back.
  if (!forward && UiTime::LessOrEqual(pGuideM->FloorToHalfHour(queryTimeM), nowHalf)) return false;
  UiTime t = queryTimeM;
  // The step is taken first and floored after: 9:10 forward gives 9:40, then 9:30.
  t.AddFields(0, 0, forward ? 30 : -30, 0, 0);
  t = pGuideM->FloorToHalfHour(t);
  // In the current half hour the query asks about this moment, not the half hour's start. At 9:10,
  // going back from 9:30 gives 9:10 and not 9:00.
  if (UiTime::Equal(t, nowHalf)) t = now;
  SetQueryTime(t);
  return true;
}

void KeluGuideGuts::RefreshForNewQueryTime() {
  if (!pWhatsOnNowQueryM) {
    ZelLog(0, 4, "ContextManager", "WARNING: KeluGuideGuts::RefreshForNewQueryTime: NULL pWhatsOnNowQueryM!");
    return;
  }
  // Read before the lists are emptied and set again at the end, so the selection stays in the same
  // rows. List 1's top does not change either.
  int32_t selection1 = pList1CtrlM->GetSelection(), selection2 = pList2CtrlM->GetSelection();
  ResetList(pList1CtrlM.get(), nList1RowsM);
  ResetList(pList2CtrlM.get(), nList2RowsM);
  pGuideM->ForgetCurrentShowing();
  SetActiveColumn(1);
  if (pWhatsOnChannelQueryM) pWhatsOnChannelQueryM->Stop();
  pWhatsOnChannelQueryM = nullptr;
  // The schedule starts again at the showing on at the new time.
  nList2TopM = 0;
  // The rows at the new time first, then the pages around them.
  pWhatsOnNowQueryM->SetPrefetch(nList1TopM - 1, nList1RowsM + 2);
  fList1PagesAskedM = fList1PagesSettlingM = false;
  // The running query is given the new time instead of being replaced, after its prefetch has been
  // narrowed to the visible rows and one either side.
  pWhatsOnNowQueryM->SetTime(queryTimeM.ToZelTime());
  // Unfiltered, the selected row keeps its channel across a new time: its
  // schedule from that time, which usually begins with the row's showing,
  // is asked for now, beside list 1's rows, not after the row comes back.
  // The row's showing then keeps it or starts it again from itself.
  if (DbChannelListItem* channel = pGuideM->GetCurrentChannel(); channel && !FFiltered()) {
    StartWhatsOnChannelQuery(channel, queryTimeM);
    // Has to follow the call above, which clears this mark.
    fScheduleAheadM = true;
  }
  SelectRow(1, selection1);
  SelectRow(2, selection2);
  fList1ChangedM = fList2ChangedM = true;
}

void KeluGuideGuts::GoToChannel(DbChannelListItem* channel) {
  // Held here: clearing the schedule drops the screen's reference.
  ref<DbChannelListItem> target = channel ? channel : pGuideM->GetCurrentChannel();
  // Without a current channel the list goes back to the one the guide was entered on.
  if (!target) target = pChannelM;
  SetActiveColumn(1);
  ClearChannelSchedule();
  pGuideM->ForgetCurrentShowing();
  StopQueries();
  ResetList(pList1CtrlM.get(), nList1RowsM);
  ResetList(pList2CtrlM.get(), nList2RowsM);
  // Set before the query starts, because its window is laid out from this top. The query is built
  // around the target, and row 0 is then selected.
  nList1TopM = 0;
  StartWhatsOnNowQuery(target.get());
  SelectRow(1, 0);
  fList1ChangedM = fList2ChangedM = true;
}

void KeluGuideGuts::GoToChannelChecked(DbChannelListItem* channel) {
  // Numbers above the lineup's highest are refused; one below it is accepted even if no channel
  // has exactly that number.
  uint32_t highest = HighestChannelNumber();
  // Without a lineup there is no highest number and nothing to go to.
  if (!channel || highest == kDbNoChannelNumber || DbCompareChannelNumbers(channel->GetNumber(), highest) > 0)
    return RefuseAndRedraw();
  GoToChannel(channel);
}

void KeluGuideGuts::RefuseAndRedraw() {
  // Used when a typed channel cannot be reached. The full update takes the typed digits off the
  // screen at once.
  Bonk();
  pGuideM->UpdateDisplayFull();
  UpdateScreen();
}

// --- heartbeat, idle and drawing --------------------------------------------

void KeluGuideGuts::OnIdle() {
  // Several changes between two idle passes cost a single redraw, and Draw takes both marks down
  // again.
  if (!fList1ChangedM && !fList2ChangedM) return;
  pGuideM->UpdateDisplay();
  pGuideM->RequestUpdateAfterIdle();
}

void KeluGuideGuts::OnHeartbeat() {
  ZelPerformance::StartInterval(kPerfHeartbeat);
  // Closes the timing of the first schedule once per entry; EnterGuideMode lowers the mark again.
  if (!fList2ReadyM && pWhatsOnChannelQueryM && pWhatsOnChannelQueryM->FActiveSettled()) {
    fList2ReadyM = true;
    ZelPerformance::EndInterval(kPerfFirstScheduleAs, kPerfFirstSchedule, 1);
  }
  if (fNeedToDoDelayedUpdateM) {
    UpdateScreen();
    fNeedToDoDelayedUpdateM = false;
  }
  ref<DbChannelListItem> typed;
  // A true answer ends the entry even if no channel was found. The number is then refused like one
  // that is too high.
  if (pChannelTextCtrlM->IsInEntryMode() && pChannelTextCtrlM->LookupChannel(&typed, 0)) {
    PlaySound(7);
    pChannelTextCtrlM->EndEntry();
    if (typed)
      GoToChannelChecked(typed.get());
    else
      RefuseAndRedraw();
  }
  UiTime half = pGuideM->FloorToHalfHour(Now());
  // Runs once for each new half hour. At 9:00 a guide showing 8:30 moves on to now, while one
  // showing 10:00 is left where the viewer put it.
  if (UiTime::NotEqual(half, halfHourM)) {
    UiTime ended = half;
    ended.AddFields(0, 0, -30, 0, 0);
    if (UiTime::Equal(queryTimeDisplayedM, ended) && StepQueryTime(1)) RefreshForNewQueryTime();
    halfHourM = half;
  }
}

void KeluGuideGuts::SetupColors(VxOsdRegion* region) {
  region->SetColorRamp(OsdColor(100, 100, 100, 255), OsdColor(80, 80, 80, 255), 0, 1);
}

void KeluGuideGuts::Draw(VxOsdRegion* region, bool full) {
  ZelPerformance::StartInterval(kPerfDraw);
  // An update the screen asks for without need ends here, before anything is erased.
  if (!full && !fList1ChangedM && !fList2ChangedM) return;
  ImageStampScope oneLook;
  // The pictures the last draw used have their files' stamps checked here
  // in one transaction, not each in a job of its own as it is drawn; a
  // file changed since is read again by its picture's own look.
  ImageUsesHold(Pool(), drawnImagesM);
  ImageUses uses;
  // Notes the pictures drawn from here on; at the end they replace drawnImagesM, for the next draw
  // to check together.
  ImageUseRecorder recordUses(&uses);
  OsdRegion* osd = region->GetOsdRegion();
  DbQuery* query = pWhatsOnNowQueryM.get();
  // Only a settled query can say that there are no listings; an empty window before that just
  // means the rows are still on their way.
  const bool noListings = query && query->FActiveSettled() && FActiveWindowEmpty(query);
  // List 1's rows as the last draw left them stand while the rows and
  // their top are the same (a move of the selection within the page, a
  // move in list 2, a switch of lists): its area is not erased and only
  // the rows that something drawn before them overlaps are drawn again,
  // in the same order, so the pixels are those of the whole redraw.
  const bool keepRows = !full && !noListings && !fNoListingsShownM && FList1AsDrawn();
  Rect touched[kTouchedMax];
  int32_t nTouched = 0;
  auto touch = [&](const Rect& r) {
    // A rectangle beyond the capacity is not stored. The count then stays at kTouchedMax, which
    // the row loop below reads as too many to tell and draws every row.
    if (nTouched < kTouchedMax) touched[nTouched++] = r;
  };
  osd->SetCurrentRamp(0);
  pList2ArrowCtrlM->Invalidate();
  touch(pList2ArrowCtrlM->GetRect());
  touch(UiDrawResourceImage(region, kRightPanel, 590, 57, 0));
  // List 1's mark reaches left of its control: the old one is erased itself.
  touch(pList1ArrowCtrlM->GetArrowRect(4));
  pList1ArrowCtrlM->EraseArrows(0, 0);
  // Erasing the whole area would take the kept rows with it, so it is done only when all of them
  // are drawn again.
  if (!keepRows) pList1ArrowCtrlM->Invalidate();
  touch(UiDrawResourceImage(region, kLeftPanel, 0, 57, 0));

  touch(UiDrawResourceImage(region, kHeaderBar, 9, 133, 0));
  // The entry field and the header share one place, so exactly one of them is drawn.
  if (pChannelTextCtrlM->IsInEntryMode()) {
    pChannelTextCtrlM->Draw();
    touch(pChannelTextCtrlM->GetRect());
  } else {
    ref<ZelString> header;
    FormatList2Header(&header);
    pList2HeaderM->SetText(header.get());
    pList2HeaderM->Draw();
    touch(pList2HeaderM->GetRect());
  }
  pList1HeaderM->Draw();
  touch(pList1HeaderM->GetRect());
  bool left = iActiveColumnM == 1;
  // The caps frame the active list's header. The left one starts 14 pixels before it, 75 against
  // 89 or 355 against 369, and the right one starts at its right edge, 219 or 519.
  touch(UiDrawResourceImage(region, kLeftCap, left ? 75 : 355, 136, 1));
  touch(UiDrawResourceImage(region, kRightCap, left ? 219 : 519, 136, 1));

  touch(UiDrawResourceImage(region, kList2Background, 300, 159, 0));
  // List 2 has a mark only while it is active. List 1 keeps its mark in both cases, with another
  // picture when inactive, so the selected channel stays visible.
  if (iActiveColumnM == 2) {
    pList2ArrowCtrlM->SetArrowState(pList2CtrlM->GetSelection(), 0, 0, 0, 0, 1);
    pList2ArrowCtrlM->Draw(1);
    touch(pList2ArrowCtrlM->GetArrowRect(4));
  }
  pList2CtrlM->Draw();
  touch(pList2CtrlM->GetRect());
  fList2ChangedM = false;

  osd->SetCurrentRamp(0);
  if (noListings) {
    pGuideM->DrawNoListingsMessage(region);
  } else {
    pList1ArrowCtrlM->SetValueImages(left ? kList1MarkActive : kList1MarkInactive, 0);
    pList1ArrowCtrlM->SetArrowState(pList1CtrlM->GetSelection(), 0, 0, 0, 0, 1);
    pList1ArrowCtrlM->Draw(1);
    touch(pList1ArrowCtrlM->GetArrowRect(4));
  }
  nList1RowsDrawnM = 0;
  if (keepRows) {
    // Every touched rectangle is kept, or the whole list is drawn.
    const bool all = nTouched >= kTouchedMax;
    const Rect list = pList1CtrlM->GetRect();
    const int32_t pitch = pList1CtrlM->GetPitch();
    for (int32_t row = 0; row < nList1RowsM && row < pList1CtrlM->GetItemCount(); row++) {
      // The row's whole pitch is tested, gap included, so whatever was painted between two rows
      // also counts against the row above it.
      Rect r(list.left, list.top + row * pitch, list.right, list.top + (row + 1) * pitch);
      bool over = all;
      for (int32_t i = 0; i < nTouched && !over; i++) over = FOverlap(r, touched[i]);
      if (!over) continue;
      pList1CtrlM->DrawItem(row, row);
      nList1RowsDrawnM++;
    }
  } else {
    // Draws the rows over an area that was erased above, so nothing of the earlier rows remains.
    pList1CtrlM->Draw();
    nList1RowsDrawnM = std::min(nList1RowsM, pList1CtrlM->GetItemCount());
  }
  // The screen draws its empty-guide notice over the lists after them.
  RememberList1Drawn(!noListings && !fNoListingsShownM);
  // Cleared only after the rows are drawn, and before AskForPages, which refuses a list that is
  // still marked as changed.
  fList1ChangedM = false;
  osd->SetCurrentRamp(0);
  drawnImagesM = std::move(uses);
  AskForPages(2);
  AskForPages(1);
}

bool KeluGuideGuts::FOverlap(const Rect& a, const Rect& b) {
  // Edges that only touch do not overlap: a row from 0 to 24 is untouched by a rectangle starting
  // at 24.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool KeluGuideGuts::FList1AsDrawn() const {
  if (!fList1DrawnM || nDrawnList1TopM != nList1TopM || pList1CtrlM->GetItemCount() != nList1RowsM) return false;
  // Compares the item objects and not their texts. aDrawnList1RowsM holds references, so a drawn
  // item stays alive and no new item can appear at its address and pass for it.
  for (int32_t row = 0; row < kRows; row++)
    if (aDrawnList1RowsM[row].get() != pList1CtrlM->GetItem(row).get()) return false;
  return true;
}

void KeluGuideGuts::RememberList1Drawn(bool drawn) {
  // The array has room for kRows items, so another row count is not remembered and the next draw
  // is a whole one. With drawn false the references are released, which forces a whole draw as
  // well.
  fList1DrawnM = drawn && nList1RowsM == kRows;
  nDrawnList1TopM = nList1TopM;
  for (int32_t row = 0; row < kRows; row++) aDrawnList1RowsM[row] = fList1DrawnM ? pList1CtrlM->GetItem(row) : nullptr;
}

void KeluGuideGuts::DumpState(ZelDumper* dumper) {
  static const char* const kFlagNames[] = {"false", "true"};
  dumper->DumpInt("iActiveColumnM", iActiveColumnM);
  dumper->DumpTime("queryTimeM", queryTimeM.ToZelTime());
  dumper->DumpTime("queryTimeDisplayedM", queryTimeDisplayedM.ToZelTime());
  // The flag is dumped through a table of names, so it reads as a word and not as 0 or 1.
  dumper->DumpEnum("fNeedToDoDelayedUpdateM", fNeedToDoDelayedUpdateM ? 1 : 0, kFlagNames, 2);
  BaseControl::DumpNamedControl(dumper, "pList1HeaderM", pList1HeaderM.get());
  BaseControl::DumpNamedControl(dumper, "pList1CtrlM", pList1CtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pList1ArrowCtrlM", pList1ArrowCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pList2HeaderM", pList2HeaderM.get());
  BaseControl::DumpNamedControl(dumper, "pChannelTextCtrlM", pChannelTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pList2CtrlM", pList2CtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pList2ArrowCtrlM", pList2ArrowCtrlM.get());
}

// --- seams ------------------------------------------------------------------

void KeluGuideGuts::PlaySound(int32_t effect) { PlaySoundEffect(effect); }

// The leading colons matter: without them the method would call itself without end.
void KeluGuideGuts::Bonk() { ::Bonk(); }

UiTime KeluGuideGuts::Now() {
  UiTime t;
  t.Now();
  return t;
}

int32_t KeluGuideGuts::FRemoteHasDelimiter() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  // When no remote device can be asked, the key is taken to exist, and OnCatchup then does
  // nothing.
  return ir ? ir->HasKey(TVKEY_DELIMITER) : 1;
}

uint32_t KeluGuideGuts::HighestChannelNumber() {
  // Keeps this value when the lookup does not write a number, and GoToChannelChecked refuses every
  // channel on it.
  uint32_t number = kDbNoChannelNumber;
  GetHighestChannelNumber(&number, Pool());
  return number;
}

bool KeluGuideGuts::FSameShowing(DbShowing* a, DbShowing* b) {
  // Showings are compared by their object reference, since the same one can be held in two
  // different objects. A null on either side, or on both, is not a match.
  return a && b && a->GetObjectRef() == b->GetObjectRef();
}

void KeluGuideGuts::UpdateScreen() {
  // Without a screen there is nothing to update, and the drawing stays in the region.
  if (VxOsdScreen* screen = pGuideM->GuideOsdScreen()) screen->Update();
}
