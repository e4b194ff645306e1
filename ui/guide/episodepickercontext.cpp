// The upcoming-showings list: loading the showings of series or standing
// searches in start order, the header texts by mode and count, the icons,
// and the way back along the record chain.
#include "ui/guide/episodepickercontext.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/query/tvdbcomplexqueryshowings.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listitem.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"
#include "ui/recordings/themestate.h"
#include "ui/satellite/tvapgutil.h"

namespace {

// Fills and runs a scrolling list of coming showings, found either from series ids or from
// standing searches. Enter takes the EpisodePickerData it is handed, UpdateData reloads when
// fReloadM is 1, and LoadList sends both modes through AddShowingRows, which drops ended showings,
// sorts the rest and caps them. The text and icon lists run in parallel, so row n of one belongs
// to row n of the other; nRowsM counts header rows too, nShowingsM only showings. The key handlers
// read the EpisodeMenu of the selected row to decide what to do. SetTexts words the header from
// the counts, so it has to follow the load.
constexpr char kTag[] = "EpisodePicker:";
constexpr ZelStatus kNoSuchObject = 0x30001;
constexpr int32_t kMoveDown = 74;
constexpr int32_t kSlideOutX = 640;

using E = EpisodePickerContext;
// The %s marks are filled in order by the UiFormatRes calls below, so a change to the marks in a
// text needs the same change in the arguments there.
const UiResourceText kTexts[] = {
    {E::kNoShowings, "No upcoming showings match."},
    {E::kOneShowing, "One upcoming showing matches."},
    {E::kShowings, "%s upcoming showings match."},
    {E::kThemeName, "%s"},
    {E::kEpisodes, "Upcoming episodes of %s"},
    {E::kNoEpisodes, "No upcoming episodes of %s"},
    {E::kEpisodesTitle, "Upcoming Episodes"},
    {E::kThemesTitle, "Upcoming Programs"},
    {E::kShowingsTitle, "Upcoming Showings"},
    {E::kSeriesShowings, "Upcoming showings of %s"},
    {E::kSeriesOneShowing, "The one upcoming showing of %s"},
    {E::kEmptyList, "There are no upcoming showings."},
    {E::kFirstShowings, "The first %s of %s upcoming showings."},
    {E::kPerThemeShowings, "%s upcoming showings, at most %s for each search."},
    {E::kFirstPerTheme, "The first %s upcoming showings, at most %s for each search."},
};
// The count comes from the array itself, so a text added above is passed on without a second edit.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Rect takes edges, not sizes: the title's (35, 0, 685, 60) becomes left 35, top 0, right 720,
// bottom 60.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// The framework's rectangles, the list's three moved down by 74.
const Rect kTitleRect = XYWH(35, 0, 685, 60);
// The offset is added to the top and taken from the height, so the bottom edge stays put: 31 + 292
// = 323 before, 105 + 218 = 323 now.
const Rect kListRect = XYWH(125, 31 + kMoveDown, 489, 292 - kMoveDown);
const Rect kIconRect = XYWH(80, 26 + kMoveDown, 46, 298 - kMoveDown);
// Fills the space the list gave up, from y 31 to 105, which is exactly where the list begins.
const Rect kHeaderRect = XYWH(125, 31, 489, kMoveDown);
const Rect kArrowRect = XYWH(49, kMoveDown, 652, 331 - kMoveDown);

// The returned reference keeps the string alive to the end of the calling expression, which is
// what lets callers pass Str(...).get() straight into SetText or AddTextItem.
ref<ZelString> Str(ZelMempool* pool, const std::string& text) {
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

}  // namespace

// Only the counters are set here; the controls and the behaviour stay null until Initialize, which
// is why some methods test them first.
EpisodePickerContext::EpisodePickerContext(const ContextRow* row)
    : VxContext(row), nShowingsM(0), nRowsM(0), fPerThemeLimitM(0), nPerThemeLeftM(0) {}

EpisodePickerContext::~EpisodePickerContext() = default;

// The base class goes first and its failure ends the set-up. The controls are made before the
// behaviour because the behaviour is handed the arrows and both lists.
ZelStatus EpisodePickerContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* region = GetMainRegion();
  TextStyle title{kTitleRect, kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTextCtrlM = new (Pool()) TextControl(TitleRegion(), title);
  pTextCtrlM->SetShadow(2, 5);
  // The 24 and 13 add up to kRowPitch, 37. The icon list below uses the same pair, so each icon
  // stays level with its text; change all three together.
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{kListRect, 24, kVisibleRows, 13});
  pListCtrlM->SetFont(kTextFontFranklin);
  // The more-rows marks at the list's right end.
  pListCtrlM->SetArrowOffsets(kMoreMarksX, 0, 0);
  pIconListCtrlM = new (Pool()) ListControl(region, ListLayout{kIconRect, 24, kVisibleRows, 13});
  pHeaderTextCtrlM = new (Pool()) TextControl(kHeaderRect, region, nullptr, kTextFontFranklin, 22);
  pHeaderTextCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pHeaderTextCtrlM->SetWordWrap(1);
  arrowM = new (Pool()) ArrowControl(kArrowRect, region, kVisibleRows, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetRowHeight(kRowPitch);  // the lists' pitch
  behaviorM = new (Pool()) ScrollListBehavior(kVisibleRows, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetWrap(1);
  behaviorM->SetSelection(0);
  // Both lists hang on one behaviour, so a single selection and top index scroll them together.
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pIconListCtrlM.get());
  behaviorM->UpdateArrowStates(0);
  behaviorM->SetItemCount(0);
  listBehaviorM = behaviorM.get();
  return 0;
}

void EpisodePickerContext::Now(ZelTime* out) { out->SetNow(); }

ZelStatus EpisodePickerContext::QueryShowingsOf(const DbObjId& id, const ZelTime& now, const ZelString* affiliation,
                                                int32_t limit, ZelCoreArray* out) {
  return DbQueryFilterShowingsByChannel(Pool(), id, now, ZelTime(), 1, affiliation, limit, out);
}

// A new query object is made for each run, so a repeated job does not start from the state of the
// failed one.
ZelStatus EpisodePickerContext::QueryThemeShowings(DbTheme* theme, const ZelTime& now, DbIdList* out) {
  ref<TvDbComplexQueryShowings> query = new (Pool()) TvDbComplexQueryShowings(Pool(), theme);
  return query->GetShowings(out, now, 1);
}

// Gives null for a row out of range and also for the empty-list message, which carries no data
// object. The pointer holds no reference of its own, so don't keep it across a reload of the list.
EpisodeMenu* EpisodePickerContext::GetRowMenu(int32_t row) const {
  if (!pListCtrlM || row < 0 || row >= pListCtrlM->GetItemCount()) return nullptr;
  return dynamic_cast<EpisodeMenu*>(pListCtrlM->GetItemData(row).get());
}

// Selecting alone may leave the row outside the six visible ones, so it is scrolled into view as
// well.
void EpisodePickerContext::SetSelection(int32_t row) {
  behaviorM->SetSelection(row);
  behaviorM->EnsureVisible(row);
}

void EpisodePickerContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (args && args->object)
    if (auto* data = dynamic_cast<EpisodePickerData*>(args->object.get())) pDataM = data;
  // Without a data object in the arguments the one from the last visit stays in use, which is how
  // a return from another screen finds its list again. A blank one is made only when there has
  // been none.
  if (!pDataM) pDataM = new (Pool()) EpisodePickerData();
  if (pDataM->idBackContextM == 0) pDataM->idBackContextM = previousId;
  // GoBack leaves by way of the parent record, so a chain that starts here gets one that points at
  // the screen the viewer came from.
  if (!pDataM->pParentM) {
    ref<EpisodePickerData> parent = new (Pool()) EpisodePickerData();
    parent->idBackContextM = previousId;
    pDataM->pParentM = parent;
  }
  // The order matters: the load sets nShowingsM, SetTexts words the header from it, and only then
  // is anything drawn.
  UpdateData();
  SetTexts();
  PlayLeadIn(args);
  DisplayEverything(0, 0, 1);
  fDisplayedM = 1;
}

void EpisodePickerContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

// Header and title by the mode and the number just loaded.
void EpisodePickerContext::SetTexts() {
  const int32_t n = nShowingsM;
  const std::string count = std::to_string(n), max = std::to_string(kMaxShowings), each = std::to_string(kPerTheme);
  if (pDataM->nModeM == EpisodePickerData::kModeThemes) {
    // Several searches share the list at kPerTheme rows each, so their texts name that limit. With
    // 23 showings from three searches the header reads "23 upcoming showings, at most 10 for each
    // search."
    const bool several = pDataM->idsM.Count() > 1;
    std::string header;
    if (pDataM->pHeaderNameM) header = UiFormatRes(kThemeName, {UiText(pDataM->pHeaderNameM.get())}) + "\n";
    if (n == 0)
      header += UiRes(kNoShowings);
    else if (n == 1)
      header += UiRes(kOneShowing);
    else if (n < kMaxShowings)
      header += several ? UiFormatRes(kPerThemeShowings, {count, each}) : UiFormatRes(kShowings, {count});
    else
      header += several ? UiFormatRes(kFirstPerTheme, {max, each}) : UiFormatRes(kFirstShowings, {max, count});
    pHeaderTextCtrlM->SetText(Str(Pool(), header).get());
    pTextCtrlM->SetText(RmGetString(kThemesTitle).get());
    return;
  }
  // With no id, or when the series can't be fetched below, the header and title keep the text they
  // already had.
  if (pDataM->idsM.Count() == 0) return;
  ref<DbSeries> series;
  // Only the first id names the header, even when the list was loaded from several series.
  const DbObjId id = pDataM->idsM.GetAt(0);
  if (DbRetryJob(Pool(), [&]() { return DbSeries::Fetch(id, &series); }) || !series) return;
  ref<ZelString> raw, title;
  series->GetTitle(&raw);
  TvApgUtil::ApgTextToString(&title, Pool(), raw.get());
  const std::string name = UiText(title.get());
  if (series->GetEpisodic()) {
    pHeaderTextCtrlM->SetText(Str(Pool(), UiFormatRes(n == 0 ? kNoEpisodes : kEpisodes, {name})).get());
    pTextCtrlM->SetText(RmGetString(kEpisodesTitle).get());
  } else {
    pHeaderTextCtrlM->SetText(Str(Pool(), UiFormatRes(n == 1 ? kSeriesOneShowing : kSeriesShowings, {name})).get());
    pTextCtrlM->SetText(RmGetString(kShowingsTitle).get());
  }
}

// Reloads only on request; otherwise the rows are kept and just the icons are refreshed, as a
// recording may have been set or cancelled on another screen meanwhile.
void EpisodePickerContext::UpdateData() {
  ZelStatus status = 0;
  if (pDataM && pDataM->fReloadM == 1) {
    behaviorM->SetSelection(0);
    // Cleared before the load, so a load that fails is not repeated by the next call.
    pDataM->fReloadM = 0;
    status = LoadList();
    if (status) ZelLog(0, 6, kTag, "LoadList: %s", ZelErrorName(status));
  }
  // After a failed load the rows keep the image 0 they were added with.
  if (status == 0) UpdateIcons();
  // Wipes the busy picture that the load put up; drawing the list is left to the caller.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Clear();
}

void EpisodePickerContext::DrawCentred(RmId image) {
  VxOsdRegion* region = GetMainRegion();
  if (!region || !region->GetOsdRegion()) return;
  // This call is made for the size it returns. The next one centres by it: an image 200 wide in a
  // region 640 wide goes to x = (640 - 200) / 2 = 220.
  const Rect size = UiDrawResourceImage(region, image, 0, 0, 0, 1);
  OsdRegion* osd = region->GetOsdRegion();
  UiDrawResourceImage(region, image, (osd->GetWidth() - size.Width()) / 2, (osd->GetHeight() - size.Height()) / 2, 0);
  // Pushed to the screen at once, because the load that follows runs on the same thread and
  // nothing else would show the picture before it ends.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// Empties both lists and all counters before loading, since the loaders only append and count up.
ZelStatus EpisodePickerContext::LoadList() {
  nShowingsM = nRowsM = fPerThemeLimitM = nPerThemeLeftM = 0;
  pListCtrlM->RemoveAll();
  pIconListCtrlM->RemoveAll();
  ZelStatus status = 0;
  if (pDataM->nModeM == EpisodePickerData::kModeSeries) {
    DrawCentred(kBusyImage);
    status = LoadSeriesShowings(pDataM->idsM);
  } else {
    status = LoadThemes();
  }
  // The message takes one list item but nRowsM stays 0. OnSelect relies on that 0 to treat SELECT
  // as going back.
  if (nRowsM == 0) {
    pIconListCtrlM->RemoveAll();
    pListCtrlM->RemoveAll();
    pListCtrlM->AddTextItem(RmGetString(kEmptyList).get(), nullptr, -1, 0, 0, 0, 0);
    behaviorM->SetItemCount(1);
  } else {
    behaviorM->SetItemCount(nRowsM);
  }
  return status;
}

// Loads the searches one after another. A search that fails or finds nothing is passed over and
// the rest are still loaded; the first failure kept is returned at the end.
ZelStatus EpisodePickerContext::LoadThemes() {
  const int32_t n = pDataM->idsM.Count();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Clear();
  DrawCentred(n > 1 ? kSearchingImage : kBusyImage);
  ZelStatus first = 0;
  for (int32_t i = 0; i < n; i++) {
    ref<DbTheme> theme;
    const DbObjId id = pDataM->idsM.GetAt(i);
    if (DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(id, &theme); }) || !theme) continue;
    // Decides what found will hold: for this type the showings themselves, for the others program
    // ids whose next showing has yet to be looked up.
    const bool category = theme->GetThemeType() == TvDbComplexQueryShowings::kGenreThemeType;
    DbIdList found(Pool());
    ZelTime now;
    Now(&now);
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // The job may run its body again, so the results of an earlier attempt are thrown away
      // first.
      found.Clear();
      DbIdList showings(Pool());
      if (ZelStatus s = QueryThemeShowings(theme.get(), now, &showings)) return s;
      if (category) {
        for (int32_t k = 0; k < showings.Count() && k < kMaxCollected; k++) found.Append(showings.GetAt(k));
        return kZelOk;
      }
      // Each program once: its next showing is looked up below.
      for (int32_t k = 0; k < showings.Count(); k++) {
        ref<DbShowing> showing;
        if (ZelStatus s = DbShowing::Fetch(showings.GetAt(k), &showing)) return s;
        DbObjId program = showing->GetProgram();
        // The subobject is set to one fixed value so that two showings of the same program give
        // equal ids in the comparison below.
        program.idSubobject = -1;
        bool seen = false;
        for (int32_t j = 0; j < found.Count() && !seen; j++) seen = found.GetAt(j) == program;
        if (!seen) found.Append(program);
      }
      return kZelOk;
    });
    if (status) {
      if (!first) first = status;
      continue;
    }
    if (found.Count() == 0) continue;
    // Turns on the budget in nPerThemeLeftM, which AddShowingRows counts down. It is turned off
    // again after each search.
    fPerThemeLimitM = 1;
    const int32_t headerRow = nRowsM;
    bool header = false;
    if (n == 1) {
      // A single search gets the whole list and no header row, as its name can stand in the header
      // text.
      nPerThemeLeftM = kMaxShowings;
    } else {
      nPerThemeLeftM = kPerTheme;
      if (i > 0 && nRowsM > 0) pListCtrlM->AddSeparator(nRowsM - 1);
      const int32_t before = nRowsM;
      AddThemeRow(theme.get());
      // AddThemeRow adds nothing for a search without a name, so the row count tells whether there
      // is a header to take back later.
      header = nRowsM > before;
    }
    const int32_t shown = nShowingsM;
    // The two calls match the two kinds of id in found; swapping them would fetch programs as
    // showings.
    status = category ? AddShowingRows(found) : LoadSeriesShowings(found);
    if (status && !first) first = status;
    fPerThemeLimitM = 0;
    // A header with no showing under it is taken out again, for instance when everything found has
    // ended or the list is already at 200. With five rows before it, the header is row 5 and its
    // separator sits at row 4; both go and nRowsM drops from 6 to 5.
    if (header && nShowingsM == shown) {
      pListCtrlM->RemoveRange(headerRow, 1);
      pIconListCtrlM->RemoveRange(headerRow, 1);
      nRowsM--;
      if (headerRow > 0) pListCtrlM->RemoveSeparator(headerRow - 1);
    }
  }
  return first;
}

// Collects references from all ids first and hands them over in one go, so that showings of
// different series are sorted together by start. Series with 150 and 180 showings give 330
// references, of which the earliest 200 become rows.
ZelStatus EpisodePickerContext::LoadSeriesShowings(const DbIdList& ids) {
  ZelTime now;
  Now(&now);
  DbIdList refs(Pool());
  const bool themes = pDataM->nModeM == EpisodePickerData::kModeThemes;
  // The affiliation filter applies only when the way back leads to kFindActionsContext; otherwise,
  // or if the object is not a string, the query gets null.
  ref<ZelCore> filter = pDataM->idBackContextM == kFindActionsContext ? pDataM->pFilterObjectM : nullptr;
  ref<ZelString> affiliation = filter ? dynamic_cast<ZelString*>(filter.get()) : nullptr;
  for (int32_t i = 0; i < ids.Count() && nShowingsM < kMaxShowings && refs.Count() < kMaxCollected; i++) {
    // In search mode each id is a program and only its next showing is wanted. In series mode a
    // query may fill all the room that is left.
    const int32_t limit = themes ? 1 : kMaxShowings - nShowingsM;
    ZelCoreArray found(Pool(), kOwnerExecutive);
    const DbObjId id = ids.GetAt(i);
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // Emptied on each attempt, or a repeated query would add to what the failed one left behind.
      found.Remove(0, found.Count());
      return QueryShowingsOf(id, now, affiliation.get(), limit, &found);
    });
    if (status) return status;
    for (int32_t k = 0; k < found.Count() && refs.Count() < kMaxCollected; k++)
      if (auto* showing = static_cast<DbShowing*>(found.Get(k).get())) refs.Append(showing->GetObjectRef());
  }
  return AddShowingRows(refs);
}

ZelStatus EpisodePickerContext::AddShowingRows(const DbIdList& refs) {
  // A search whose budget is used up costs no fetches.
  if (fPerThemeLimitM && nPerThemeLeftM == 0) return kZelOk;
  ZelTime now;
  Now(&now);
  // Start and channel order are copied out inside the job so that the sort needs no database
  // access.
  struct Kept {
    ref<DbShowing> showing;
    int64_t start;
    int32_t channel;
  };
  std::vector<Kept> kept;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    kept.clear();
    for (int32_t i = 0; i < refs.Count(); i++) {
      ref<DbShowing> showing;
      if (ZelStatus s = DbShowing::Fetch(refs.GetAt(i), &showing)) return s;
      ZelTime start, end;
      showing->GetStartTime(&start);
      showing->GetEndTime(&end);
      // Tests the end, not the start, so a showing in progress stays: one from 8:00 to 9:00 is
      // kept at 8:30 and dropped at 9:00 sharp.
      if (end.Value() <= now.Value()) continue;
      ref<DbChannelListItem> item;
      // A station without a channel in the list is no error; its showing sorts behind the others
      // that start at the same moment.
      int32_t order = INT32_MAX;
      if (GetChannelForStationNoRetry(Pool(), showing->GetStation(), &item) == 0 && item) order = item->indexM;
      kept.push_back({showing, start.Value(), order});
    }
    return kZelOk;
  });
  if (status) return status;
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.start != b.start ? a.start < b.start : a.channel < b.channel;
  });
  // std::unique compares neighbours only, so this has to come after the sort.
  kept.erase(
      std::unique(kept.begin(), kept.end(),
                  [](const Kept& a, const Kept& b) { return a.showing->GetObjectRef() == b.showing->GetObjectRef(); }),
      kept.end());
  for (const Kept& k : kept) {
    if (nShowingsM >= kMaxShowings) break;
    if (fPerThemeLimitM && nPerThemeLeftM <= 0) break;
    ref<ZelString> text;
    // A failure here leaves the rows added so far in place, and the counters agree with them.
    if (ZelStatus s = DbRetryJob(Pool(), [&]() { return FormatThisShowingNoRetry(k.showing.get(), &text); })) return s;
    ref<EpisodeMenu> menu = new (Pool()) EpisodeMenu(k.showing->GetObjectRef(), EpisodeMenu::kShowingRow);
    pListCtrlM->AddTextItem(text.get(), menu.get(), -1, 0, 0, 0, 0);
    // A blank icon goes in with each text row to keep the two lists the same length; UpdateIcons
    // puts in the real one.
    pIconListCtrlM->AddImageItem(0);
    nRowsM++;
    nShowingsM++;
    if (fPerThemeLimitM) nPerThemeLeftM--;
  }
  return kZelOk;
}

// A header row counts in nRowsM but not in nShowingsM, and takes nothing from the search's budget.
void EpisodePickerContext::AddThemeRow(DbTheme* theme) {
  if (!theme->HasName()) return;
  ref<ZelString> name;
  theme->GetName(&name);
  ref<EpisodeMenu> menu = new (Pool()) EpisodeMenu(theme->GetObjectRef(), EpisodeMenu::kThemeRow);
  pListCtrlM->AddTextItem(Str(Pool(), UiFormatRes(kThemeName, {UiText(name.get())})).get(), menu.get(), -1, 0, 0, 0, 0);
  pIconListCtrlM->AddImageItem(0);
  nRowsM++;
}

// Its caller wraps it in a job, so database errors are returned as they are. The output is written
// only at the end, once every lookup has worked.
ZelStatus EpisodePickerContext::FormatThisShowingNoRetry(DbShowing* showing, ref<ZelString>* out) {
  UiTime start;
  start.SetDaysSeconds(static_cast<uint32_t>(showing->GetDate()), static_cast<uint32_t>(showing->GetTime()));
  // Date and time are converted together before either is formatted, because the shift to local
  // time can move a showing to the day before or after.
  start.ToLocal();
  ref<ZelString> date, time;
  FormatDateNumeric(&date, start, Pool(), false, false, false);
  FormatTimeOfDay(&time, start, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return s;
  ref<ZelString> title;
  // In series mode the header already names the series, so the row shows the episode title in
  // quotes. Search mode, a missing program, a program with either of these two bits set or one
  // without an episode title falls back to the general title.
  if (pDataM->nModeM == EpisodePickerData::kModeSeries && program && (program->GetBits() & (0x10 | 0x4)) == 0 &&
      program->HasEpisodeTitle()) {
    ref<ZelString> raw, episode;
    program->GetEpisodeTitle(&raw);
    TvApgUtil::ApgTextToString(&episode, Pool(), raw.get());
    UiOut(&title, Pool(), "\"" + UiText(episode.get()) + "\"");
  } else {
    ShowingTitleToString(&title, Pool(), program.get(), false, false, false);
  }
  ref<ZelString> station;
  if (ZelStatus s = GetStationName(Pool(), showing->GetStation(), &station)) return s;
  std::string row;
  UiAppendF(&row, "%s\t<185>%s\t<260>%s\t<370>%s", UiText(title.get()).c_str(), UiText(date.get()).c_str(),
            UiText(time.get()).c_str(), UiText(station.get()).c_str());
  UiOut(out, Pool(), row);
  return kZelOk;
}

// Rebuilds the icon list from the row data, one image per text item, with 0 where there is nothing
// to show.
void EpisodePickerContext::UpdateIcons() {
  // Read before the rebuild and put back after it, so that a refresh after CLEAR leaves the viewer
  // on the same row.
  const int32_t selection = behaviorM->GetSelection(), top = behaviorM->GetTopIndex();
  pIconListCtrlM->RemoveAll();
  for (int32_t row = 0; row < pListCtrlM->GetItemCount(); row++) {
    RmId icon = 0;
    EpisodeMenu* menu = GetRowMenu(row);
    if (menu && menu->nKindM == EpisodeMenu::kShowingRow) {
      DbRetryJob(Pool(), [&]() -> ZelStatus {
        icon = 0;
        ref<DbShowing> showing;
        ref<FindActionsInfo> info;
        if (DbShowing::Fetch(menu->idM, &showing) || !showing) return kZelOk;
        ZelStatus s = FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
        // A transient failure goes back to the job; any other just leaves this row without an
        // icon, so one bad showing does not hold up the rest.
        if (s) return UiFTransientStatus(s) ? s : kZelOk;
        if (info && info->pRecordingM) return GetShowingIcon(info->pRecordingM.get(), 0x78, &icon);
        return kZelOk;
      });
    } else if (menu && menu->nKindM == EpisodeMenu::kThemeRow) {
      ref<DbTheme> theme;
      if (DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(menu->idM, &theme); }) == 0 && theme &&
          theme->GetEpisodiaCount() > 0)
        icon = kPassesImage;
    }
    pIconListCtrlM->InsertImageItem(row, icon);
  }
  behaviorM->SetTopIndex(top);
  behaviorM->SetSelection(selection);
}

// The rows and header are drawn before the slide so that they move in together; arrows and title
// follow once the list is in place.
void EpisodePickerContext::DisplayEverything(int32_t full, int32_t, int32_t slide) {
  if (!behaviorM) return;
  behaviorM->DrawRows(full);
  pHeaderTextCtrlM->Draw();
  if (slide) SlideIn(GetMainRegion(), GetDrawingScreen());
  behaviorM->UpdateArrowStates(0);
  behaviorM->DrawArrows();
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  pTextCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void EpisodePickerContext::OnUpDown(int32_t down) { behaviorM->MoveLine(down); }

void EpisodePickerContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  GoBack();
}

// Slides the list out, then makes the parent record current and goes to the context it names,
// passing it along.
void EpisodePickerContext::GoBack() {
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) {
      // Back in place unseen: the next visit slides in to where it was.
      const int32_t x = osd->GetX(), y = osd->GetY();
      region->SlideHorizontal(x, kSlideOutX);
      osd->SetPosition(x, y);
    }
  if (!pContextsM) return;
  ref<EpisodePickerData> data = pDataM;
  if (!data || !data->pParentM)
    return pContextsM->GotoContext(data ? data->idBackContextM : kContextMainMenu, 0, nullptr);
  ref<EpisodePickerData> parent = data->pParentM;
  // Must come before UpdateData, which loads whatever pDataM points to.
  pDataM = parent;
  if (parent->idOpenerContextM == kPickerContext) {
    parent->fReloadM = 1;
    UpdateData();
    // Done after the reload, which puts the selection at 0. The list may have shrunk meanwhile: a
    // saved row 12 in a list of 5 becomes row 4, and in an empty list row 0.
    SetSelection(std::clamp(parent->iSavedRowM, 0, std::max(nRowsM - 1, 0)));
    parent->fReloadM = 0;
  }
  pContextsM->GotoContext(parent->idBackContextM, 0, parent.get());
}

void EpisodePickerContext::OnSelect() {
  if (nRowsM == 0) return GoBack();
  const int32_t row = behaviorM->GetSelection();
  // Saved before leaving, for GoBack to restore when this record is the parent of a later one.
  pDataM->iSavedRowM = row;
  EpisodeMenu* menu = GetRowMenu(row);
  if (!menu || !pContextsM) return PlayBonk();
  if (menu->nKindM == EpisodeMenu::kShowingRow) return pContextsM->GotoContext(kActionsContext, 0, pDataM.get());
  ref<DbTheme> theme;
  ZelStatus status = DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(menu->idM, &theme); });
  // A theme marked by bit 0 of its Bits is not opened from here.
  if (status || !theme || theme->FBitsFlag0()) return PlayBonk();
  ref<ThemeState> state = new (Pool()) ThemeState(theme.get());
  state->nThemeOriginM = ThemeState::kOriginList;
  pContextsM->GotoContext(kThemeActionsContext, 0, state.get());
}

// Cancels the recording of the selected showing. Header rows, the empty message and showings
// without a recording only get the bonk.
void EpisodePickerContext::OnClear() {
  EpisodeMenu* menu = GetRowMenu(behaviorM->GetSelection());
  if (nShowingsM == 0 || !menu || menu->nKindM != EpisodeMenu::kShowingRow) return PlayBonk();
  ref<DbShowing> showing;
  if (DbRetryJob(Pool(), [&]() { return DbShowing::Fetch(menu->idM, &showing); }) || !showing)
    return DisplayEverything(1, 0, 0);
  ref<FindActionsInfo> info;
  ZelStatus status = DbRetryJob(Pool(), [&]() {
    // Reset on each attempt, so the test after the job can't see a result from an earlier one.
    info = nullptr;
    return FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
  });
  if (status || !info || !info->pRecordingM) return PlayBonk();
  if (fKeySoundsM) PlaySound(7);
  // The icons change only if the recording was really cancelled, but the screen is redrawn either
  // way because the confirmation may have covered it.
  if (CancelRecordingFromList(info.get())) UpdateIcons();
  DisplayEverything(1, 0, 0);
}

int32_t EpisodePickerContext::CancelRecordingFromList(FindActionsInfo* info) {
  return CancelRecordingWithConfirm(this, info);
}

// With several searches row 0 counts as a header, so moving up stops at row 1. An empty list
// allows neither direction, as 0 is not less than -1.
int32_t EpisodePickerContext::FCanMoveSelection(int32_t down) const {
  const int32_t selection = behaviorM->GetSelection();
  if (down) return selection < nRowsM - 1;
  const bool header = pDataM && pDataM->nModeM == EpisodePickerData::kModeThemes && pDataM->idsM.Count() > 1;
  return selection > (header ? 1 : 0);
}

ZelStatus EpisodePickerContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  EpisodeMenu* menu = GetRowMenu(behaviorM->GetSelection());
  if (!menu || menu->nKindM != EpisodeMenu::kShowingRow) return kNoSuchObject;
  ref<FindActionsInfo> info;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    info = nullptr;
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowing::Fetch(menu->idM, &showing)) return s;
    return FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
  });
  if (status) return status;
  // These use the same test as MoveToNeighbor, so the actions screen offers a neighbour just when
  // the move would succeed.
  info->fNeighborUpM = FCanMoveSelection(0);
  info->fNeighborDownM = FCanMoveSelection(1);
  *out = info.get();
  return kZelOk;
}

// With headers at rows 0 and 4, going forward from row 3 lands on 4 and steps on to 5; going back
// from 5 ends at 3. One extra step is enough because LoadThemes removes headers without showings,
// so two never follow each other.
int32_t EpisodePickerContext::MoveToNeighbor(int32_t forward, VxOsdRegion*) {
  if (!FCanMoveSelection(forward)) return 0;
  int32_t row = behaviorM->GetSelection() + (forward ? 1 : -1);
  if (EpisodeMenu* menu = GetRowMenu(row); menu && menu->nKindM == EpisodeMenu::kThemeRow) row += forward ? 1 : -1;
  SetSelection(std::clamp(row, 0, std::max(nRowsM - 1, 0)));
  return 1;
}

// The cast is needed because the control gives out a const string while the reference takes a
// plain one.
ZelStatus EpisodePickerContext::GetActionsTitle(ref<ZelString>* out) {
  *out = const_cast<ZelString*>(pTextCtrlM->GetText());
  return 0;
}

void EpisodePickerContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeEpisodePickerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) EpisodePickerContext(row);
  return 0;
}
