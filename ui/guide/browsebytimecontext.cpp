// Browse by time and by channel: the date, time and channel fields inside
// the guide's extent, the showing list that grows at its ends, the channel
// number entry and the help texts.
#include "ui/guide/browsebytimecontext.h"

#include <algorithm>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listitem.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordingtexts.h"
#include "video/videomanager.h"

namespace {

constexpr char kTag[] = "BrowseByTime:";
constexpr uint32_t kFavoriteChannels = 0x11;
constexpr uint32_t kGuideChannels = 0x12;
constexpr int32_t kPerfNeedsRows = 0x50026;
constexpr int32_t kDelimiterKey = 37;

using B = BrowseByTimeContext;
const UiResourceText kTexts[] = {
    {B::kEmptyRow, "Nothing to list."},
    {B::kChannelDateHelp, "Choose a day with UP and DOWN, then press RIGHT to choose the channel."},
    {B::kTimeDateHelp, "Choose a day with UP and DOWN, then press RIGHT to choose the time."},
    {B::kChannelHelp, "Choose a channel with UP and DOWN or the number keys, then press RIGHT."},
    {B::kTimeHelp, "Choose a time with UP and DOWN, then press RIGHT to see the programs."},
    {B::kNothingHelp, "There are no programs to list for this choice."},
    {B::kNoChannelHelp, "There is no channel to browse."},
    {B::kExtentHelp, "The guide covers %s %s to %s %s."},
    {B::kNoFavoritesHelp, "No channels are marked as favourites."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

ref<ZelString> Str(ZelMempool* pool, const std::string& text) {
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

UiTime Local(const UiTime& gmt) {
  UiTime t = gmt;
  t.ToLocal();
  return t;
}

UiTime AtSeconds(int64_t seconds) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(seconds / 86400), static_cast<uint32_t>(seconds % 86400));
  return t;
}

UiTime ShowingStart(const DbShowing* showing) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(showing->GetDate()), static_cast<uint32_t>(showing->GetTime()));
  return t;
}

}  // namespace

BrowseByTimeContext::BrowseByTimeContext(const ContextRow* row)
    : VxContext(row),
      idBrowseModeM(BY_TIME),
      idActiveControlM(DATE),
      genresM(Pool(), 3),
      fFavoritesModeM(0),
      fRefreshNeededM(1),
      fGuideExtentBonkM(0),
      nLastKeluCentralEntryCountM(-1),
      showingItemsM(Pool(), 3),
      nLeadingRowsM(0),
      idGenreFilterM(kNoGenres) {
  selectedDateM.Clear();
  pastLimitM.Clear();
  futureLimitM.Clear();
}

BrowseByTimeContext::~BrowseByTimeContext() {
  showingItemsM.Remove(0, showingItemsM.Count());
  genresM.Remove(0, genresM.Count());
}

const char* BrowseByTimeContext::BrowseModeToString(int32_t mode) {
  return mode == BY_TIME ? "BY_TIME" : mode == BY_CHANNEL ? "BY_CHANNEL" : "???";
}

const char* BrowseByTimeContext::ControlTypeToString(int32_t control) {
  static const char* const kNames[] = {"DATE", "TIME_HOURS", "TIME_MINUTES", "CHANNEL", "SHOWING_LIST"};
  return control >= DATE && control <= SHOWING_LIST ? kNames[control] : "???";
}

ZelStatus BrowseByTimeContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  idBrowseModeM = BY_TIME;
  idActiveControlM = DATE;
  selectedDateM.Clear();
  pCurrentChannelM = pManualChannelM = nullptr;
  fFavoritesModeM = 0;
  fRefreshNeededM = 1;
  fGuideExtentBonkM = 0;
  showingItemsM.Remove(0, showingItemsM.Count());
  pSelectedItemM = nullptr;
  pTitleStringM = nullptr;
  nLeadingRowsM = 0;
  nLastKeluCentralEntryCountM = -1;
  VxOsdRegion* region = GetMainRegion();
  auto text = [&](const Rect& r, int32_t size) {
    ref<TextControl> c = new (Pool()) TextControl(r, region, nullptr, kTextFontFranklin, size);
    c->SetAlignment(kTextAlignCenter, kTextVAlignTop);
    return c;
  };
  pTitleCtrlM = new (Pool()) TextControl(XYWH(35, 0, 685, 60), TitleRegion(), nullptr, kTextFontFranklin, 48);
  pTitleCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pTitleCtrlM->SetShadow(2, 5);
  pDayTextCtrlM = text(XYWH(107, 114, 62, 40), 22);
  pDateTextCtrlM = text(XYWH(107, 136, 62, 40), 22);
  pTimeHoursCtrlM = text(XYWH(201, 114, 30, 40), 22);
  pTimeColonCtrlM = text(XYWH(226, 114, 15, 40), 22);
  pTimeColonCtrlM->SetText(RmGetString(kColon).get());
  pTimeMinutesCtrlM = text(XYWH(237, 114, 30, 40), 22);
  pTimeAmPmCtrlM = text(XYWH(221, 136, 30, 40), 22);
  pChannelTextCtrlM = new (Pool()) ChannelTextControl(XYWH(194, 126, 90, 40), region, nullptr, kTextFontFranklin, 22);
  pChannelCtrlM = text(XYWH(126, 222, 130, 40), 22);
  pTimeListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(315, 46, 76, 279), 18, kVisibleRows, 16});
  pTimeListCtrlM->SetAlignment(2, 0);
  pChannelnumListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(391, 36, 65, 279), 22, kVisibleRows, 12});
  pChannelnumListCtrlM->SetAlignment(2, 0);
  pSpacerListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(456, 42, 8, 279), 22, kVisibleRows, 12});
  pTitleListCtrlM = new (Pool()) ListControl(region, ListLayout{XYWH(464, 42, 180, 279), 22, kVisibleRows, 12});
  // The more-rows marks at the column's right end.
  pTitleListCtrlM->SetArrowOffsets(146, -11, 3);
  for (ListControl* c : {pTimeListCtrlM.get(), pChannelnumListCtrlM.get(), pTitleListCtrlM.get()})
    c->SetFont(kTextFontFranklin);
  pHelpTextCtrlM = text(XYWH(315, 74, 280, 198), 22);
  pHelpTextCtrlM->SetWordWrap(1);
  arrowM = new (Pool()) ArrowControl(XYWH(279, 10, 412, 307), region, kVisibleRows, 1);
  arrowM->SetSelector(MenuSelectorImages);
  arrowM->SetWidth(412);
  arrowM->SetRowHeight(kRowPitch);  // the columns' pitch
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->SetPageCallback(OnListNeedsRows);
  behaviorM->UpdateArrowStates(0);
  for (ListControl* c :
       {pTitleListCtrlM.get(), pTimeListCtrlM.get(), pSpacerListCtrlM.get(), pChannelnumListCtrlM.get()})
    behaviorM->AddRow(c);
  listBehaviorM = behaviorM.get();
  return 0;
}

void BrowseByTimeContext::Now(UiTime* out) { out->Now(); }

void BrowseByTimeContext::GuideBounds(int32_t* found, int32_t* firstDay, int32_t* lastDay) {
  *found = 0, *firstDay = 0, *lastDay = -1;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  if (statistics) statistics->GetBounds(found, firstDay, lastDay);
}

ref<DbChannelListItem> BrowseByTimeContext::WatchedChannel() {
  ref<TvVideoManager> video = GetVideoManager();
  return video ? video->GetCurrentChannelLocked() : nullptr;
}

int32_t BrowseByTimeContext::FAnyFavorite() { return FAnyFavoriteChannel(Pool()); }

ZelStatus BrowseByTimeContext::BrowseByTime(int32_t channels, const ZelArray* genres, const UiTime& start,
                                            DbChannelListItem* after, int32_t forward, int32_t max, ZelCoreArray* out) {
  return DbBrowseByTimeFromChannel(channels, genres, start.ToZelTime(), after, forward, max, out);
}

DbSimpleQuery::BrowseByTimeItem* BrowseByTimeContext::GetHeld(int32_t i) const {
  if (i < 0 || i >= showingItemsM.Count()) return nullptr;
  return static_cast<DbSimpleQuery::BrowseByTimeItem*>(showingItemsM.Get(i).get());
}

void BrowseByTimeContext::ScreenUpdate() {
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void BrowseByTimeContext::ShowBusyAt(int32_t x) {
  if (VxOsdRegion* region = GetMainRegion(); region && region->GetOsdRegion()) {
    const Rect size = UiDrawResourceImage(region, kBusyImage, 0, 0, 0, 1);
    UiDrawResourceImage(region, kBusyImage, x, (region->GetOsdRegion()->GetHeight() - size.Height()) / 2, 0);
  }
  ScreenUpdate();
}

void BrowseByTimeContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  pChannelTextCtrlM->EndEntry();
  bool refresh = false;
  if (GetKeluCentralEntryCount() != nLastKeluCentralEntryCountM) {
    nLastKeluCentralEntryCountM = GetKeluCentralEntryCount();
    refresh = true;
  }
  const int32_t oldMode = idBrowseModeM;
  if (previousId == kGenreFilterContext) {
    const int32_t code = args ? args->argument : 0;
    if (code == kModeCodeTime) idBrowseModeM = BY_TIME;
    if (code == kModeCodeChannel) idBrowseModeM = BY_CHANNEL;
  }
  if (previousId == kGenreFilterContext)
    if (auto* source = dynamic_cast<BrowseGenreSource*>(previous)) {
      idGenreFilterM = 0;
      ZelCoreArray old(Pool(), 3);
      for (int32_t i = 0; i < genresM.Count(); i++) old.Append(genresM.Get(i).get());
      genresM.Remove(0, genresM.Count());
      source->AppendChosenGenres(&genresM);
      source->GetFilterTitle(&pTitleStringM);
      pTitleCtrlM->SetText(pTitleStringM.get());
      if (genresM.Count() == 0) {
        ClearShowings();
        idGenreFilterM = source->GetGenreSelector();
      } else if (old.Count() != genresM.Count()) {
        refresh = true;
      } else {
        for (int32_t i = 0; i < old.Count() && !refresh; i++) {
          auto* a = static_cast<UniversalGenre*>(old.Get(i).get());
          auto* b = static_cast<UniversalGenre*>(genresM.Get(i).get());
          refresh = !a || !b || a->GetCode() != b->GetCode();
        }
      }
    }
  if (idBrowseModeM != oldMode) refresh = true;
  fFavoritesModeM = idGenreFilterM == kFavoritesOnly;
  if (refresh) UpdateData();
  if (pCurrentChannelM) pChannelTextCtrlM->PrimeChannelNum(static_cast<int32_t>(pCurrentChannelM->GetNumber()));
  SetLimits();
  PlayLeadIn(args);
  SetHelpText(0);
  DisplayEverything(previousId == kActionsContext, 0, 0);
  fDisplayedM = 1;
}

void BrowseByTimeContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

void BrowseByTimeContext::SetLimits() {
  int32_t found = 0, first = 0, last = -1;
  GuideBounds(&found, &first, &last);
  UiTime now;
  Now(&now);
  const int64_t n = now.GetSeconds();
  pastLimitM = AtSeconds(std::max<int64_t>(static_cast<int64_t>(first) * kDaySeconds, n - 48 * 3600));
  const int64_t future = static_cast<int64_t>(last) * kDaySeconds + 23 * 3600 + kHalfHour;
  futureLimitM = AtSeconds(future > n ? future : n + 2 * kDaySeconds);
}

void BrowseByTimeContext::UpdateData() {
  idActiveControlM = DATE;
  fRefreshNeededM = 1;
  SetDateTimeToNow();
  fFavoritesModeM = idGenreFilterM == kFavoritesOnly;
  if (!pCurrentChannelM) pCurrentChannelM = WatchedChannel();
  // Without any channel there is nothing to step from.
  if (fFavoritesModeM && pCurrentChannelM && (pCurrentChannelM->GetFlags() & kFavoriteChannels) != kFavoriteChannels) {
    ref<DbChannelListItem> next;
    GetNextChannel(&next, Pool(), pCurrentChannelM.get(), kFavoriteChannels);
    if (next) pCurrentChannelM = next;
  }
  ClearShowings();
}

void BrowseByTimeContext::SetDateTimeToNow() {
  UiTime now;
  Now(&now);
  selectedDateM = AtSeconds(now.GetSeconds() - now.GetSeconds() % kHalfHour);
}

void BrowseByTimeContext::ClearShowings() {
  showingItemsM.Remove(0, showingItemsM.Count());
  if (behaviorM) behaviorM->DrawRows(0);
  fRefreshNeededM = 1;
}

int32_t BrowseByTimeContext::FNoFavorites() { return fFavoritesModeM && !FAnyFavorite(); }

void BrowseByTimeContext::TakeTypedChannel(int32_t update) {
  if (idBrowseModeM != BY_CHANNEL || !pChannelTextCtrlM->IsInEntryMode()) return;
  pManualChannelM = pChannelTextCtrlM->GetChannel(1);
  CommitTypedChannel(update);
}

int32_t BrowseByTimeContext::CommitTypedChannel(int32_t update) {
  int32_t changed = 0;
  if (pManualChannelM) {
    if (!pCurrentChannelM || !pManualChannelM->FEqual(pCurrentChannelM.get())) {
      ClearShowings();
      changed = 1;
    }
    pCurrentChannelM = pManualChannelM;
    ShowChannel(pCurrentChannelM.get());
  }
  pChannelTextCtrlM->EndEntry();
  if (pCurrentChannelM) pChannelTextCtrlM->PrimeChannelNum(static_cast<int32_t>(pCurrentChannelM->GetNumber()));
  DisplayEverything(1, 0, 0);
  if (update) ScreenUpdate();
  fRefreshNeededM = 1;
  return changed;
}

void BrowseByTimeContext::MoveDate(int32_t down) {
  int64_t candidate = static_cast<int64_t>(selectedDateM.GetSeconds()) + (down ? kDaySeconds : -kDaySeconds);
  if (candidate < pastLimitM.GetSeconds()) {
    candidate = pastLimitM.GetSeconds();
    fGuideExtentBonkM = 1;
    PlayBonk();
  } else if (candidate > futureLimitM.GetSeconds()) {
    candidate = futureLimitM.GetSeconds();
    fGuideExtentBonkM = 1;
    PlayBonk();
  }
  selectedDateM = AtSeconds(candidate);
  ClearShowings();
  ShowDate(selectedDateM);
}

void BrowseByTimeContext::MoveTime(int32_t down) {
  int64_t candidate = static_cast<int64_t>(selectedDateM.GetSeconds()) + (down ? kHalfHour : -kHalfHour);
  // Hours and minutes turn within the day: the date field changes days.
  const uint32_t local = Local(AtSeconds(candidate)).GetSecondOfDay();
  if (down && local == 0) candidate -= kDaySeconds;
  if (!down && local == 23 * 3600 + kHalfHour) candidate += kDaySeconds;
  if (candidate < pastLimitM.GetSeconds() || candidate > futureLimitM.GetSeconds()) {
    fGuideExtentBonkM = 1;
    PlayBonk();
  } else {
    selectedDateM = AtSeconds(candidate);
  }
  ClearShowings();
  ShowTime(selectedDateM);
  ShowDate(selectedDateM);
}

void BrowseByTimeContext::StepChannel(int32_t down) {
  const uint32_t filter = fFavoritesModeM ? kFavoriteChannels : kGuideChannels;
  ref<DbChannelListItem> next;
  if (down)
    FindNextChannel(&next, Pool(), pCurrentChannelM.get(), filter);
  else
    FindPrevChannel(&next, Pool(), pCurrentChannelM.get(), filter);
  if (next) {
    pCurrentChannelM = next;
    ClearShowings();
    pChannelTextCtrlM->PrimeChannelNum(static_cast<int32_t>(next->GetNumber()));
    ShowChannel(next.get());
  } else {
    PlayBonk();
  }
  fRefreshNeededM = 1;
}

void BrowseByTimeContext::OnUpDown(int32_t down) {
  fGuideExtentBonkM = 0;
  TakeTypedChannel(1);
  switch (idActiveControlM) {
    case DATE:
      MoveDate(down);
      break;
    case TIME_HOURS:
    case TIME_MINUTES:
      MoveTime(down);
      break;
    case CHANNEL:
      return StepChannel(down);
    default: {
      if (behaviorM->CanScroll(down)) ShowBusyAt(394);
      behaviorM->MoveLine(down);
      return;
    }
  }
  DisplayEverything(1, 0, 0);
  ScreenUpdate();
  fRefreshNeededM = 1;
}

void BrowseByTimeContext::OnLeftRight(int32_t right) {
  fGuideExtentBonkM = 0;
  const int32_t timeField = idBrowseModeM == BY_CHANNEL ? CHANNEL : TIME_MINUTES;
  switch (idActiveControlM) {
    case DATE:
      if (!right) {
        if (pContextsM) pContextsM->GotoContext(kGenreFilterContext, 0, nullptr);
        return;
      }
      idActiveControlM = timeField;
      break;
    case TIME_HOURS:
      idActiveControlM = right ? TIME_MINUTES : DATE;
      break;
    case TIME_MINUTES:
      if (!right) {
        idActiveControlM = DATE;
        break;
      }
      if (FNoFavorites()) return PlayBonk();
      if (fRefreshNeededM) RebuildShowingList();
      if (showingItemsM.Count() > 0) {
        idActiveControlM = SHOWING_LIST;
        break;
      }
      SetHelpText(1);
      DisplayEverything(1, 0, 0);
      ScreenUpdate();
      return PlayBonk();
    case CHANNEL:
      TakeTypedChannel(1);
      if (right) {
        if (FNoFavorites()) return PlayBonk();
        if (fRefreshNeededM) RebuildShowingList();
        if (showingItemsM.Count() == 0) return;
        idActiveControlM = SHOWING_LIST;
      } else {
        idActiveControlM = DATE;
      }
      DisplayEverything(1, 0, 0);
      return ScreenUpdate();
    default:
      if (right) return OnSelect();
      idActiveControlM = timeField;
      break;
  }
  SetHelpText(0);
  DisplayEverything(1, 0, 0);
  ScreenUpdate();
}

void BrowseByTimeContext::OnRecord() {
  if (idActiveControlM != SHOWING_LIST) return PlayBonk();
  PlaySound(7);
  OnSelect();
}

void BrowseByTimeContext::OnSelect() {
  TakeTypedChannel(0);
  if (idActiveControlM != SHOWING_LIST) {
    if (FNoFavorites()) return PlayBonk();
    return RebuildShowingList();
  }
  const int32_t index = behaviorM->GetSelection() - nLeadingRowsM;
  DbSimpleQuery::BrowseByTimeItem* item = GetHeld(index);
  if (!item) return PlayBonk();
  pSelectedItemM = item;
  if (pContextsM) pContextsM->GotoContext(kActionsContext, 0, nullptr);
}

void BrowseByTimeContext::OnSurf(int32_t up) {
  TakeTypedChannel(1);
  if (behaviorM->GetItemCount() == 0 || showingItemsM.Count() == 0) return PlayBonk();
  if (idActiveControlM != SHOWING_LIST) {
    idActiveControlM = SHOWING_LIST;
    DisplayEverything(1, 0, 0);
    ScreenUpdate();
  }
  PlaySound(up ? 3 : 4);
  ShowBusyAt(394);
  behaviorM->MovePage(up);
  behaviorM->DrawRows(1);
  DrawArrows();
  ScreenUpdate();
}

void BrowseByTimeContext::OnNumber(int32_t digit) {
  fGuideExtentBonkM = 0;
  if (idBrowseModeM != BY_CHANNEL || idActiveControlM != CHANNEL) return PlayBonk();
  PlaySound(2);
  if (!pChannelTextCtrlM->IsInEntryMode()) pManualChannelM = pCurrentChannelM;
  pChannelTextCtrlM->AddDigit(digit);
  DrawEntryFields();
  ScreenUpdate();
}

void BrowseByTimeContext::OnDelimiter() {
  if (idBrowseModeM != BY_CHANNEL || idActiveControlM != CHANNEL) return PlayBonk();
  PlaySound(2);
  pChannelTextCtrlM->RestartEntryTimeout();
  DrawEntryFields();
  ScreenUpdate();
}

void BrowseByTimeContext::OnCatchup() {
  // Remotes without a DELIMITER key use this one in its place.
  ref<ZelCore> device = GetIrDevice();
  if (auto* ir = dynamic_cast<IrDevice*>(device.get()); ir && ir->HasKey(static_cast<TvKeyCode>(kDelimiterKey))) return;
  OnDelimiter();
}

void BrowseByTimeContext::OnEnter() {
  if (idBrowseModeM != BY_CHANNEL || idActiveControlM != CHANNEL) return PlayBonk();
  if (!pChannelTextCtrlM->IsInEntryMode()) return;
  PlaySound(7);
  pManualChannelM = pChannelTextCtrlM->GetChannel(1);
  CommitTypedChannel(1);
}

void BrowseByTimeContext::OnHeartbeat() {
  VxContext::OnHeartbeat();
  if (!pChannelTextCtrlM || !pChannelTextCtrlM->IsInEntryMode()) return;
  ref<DbChannelListItem> found;
  if (pChannelTextCtrlM->LookupChannel(&found, 1) && found) {
    pManualChannelM = found;
    CommitTypedChannel(1);
  }
}

void BrowseByTimeContext::OnClear() {
  fGuideExtentBonkM = 0;
  if (idBrowseModeM == BY_CHANNEL && idActiveControlM == CHANNEL) {
    if (!pChannelTextCtrlM->IsInEntryMode()) return;
    pChannelTextCtrlM->ClearEntry();
    DrawEntryFields();
    return ScreenUpdate();
  }
  SetDateTimeToNow();
  idActiveControlM = DATE;
  ClearShowings();
  DisplayEverything(1, 0, 0);
  ScreenUpdate();
}

void BrowseByTimeContext::RebuildShowingList() {
  LoadShowings(selectedDateM, nullptr, 0);
  behaviorM->SetSelection(nLeadingRowsM);
  behaviorM->EnsureVisible(nLeadingRowsM);
  fRefreshNeededM = 0;
  DisplayEverything(1, 0, 0);
  ScreenUpdate();
}

int32_t BrowseByTimeContext::OnListNeedsRows(void* owner, int32_t direction) {
  ZelPerfScope perf(kPerfNeedsRows);
  ref<BrowseByTimeContext> self = static_cast<BrowseByTimeContext*>(owner);
  const int32_t up = direction == 1;
  int32_t anchorRow = 0;
  if (up)
    anchorRow = self->behaviorM->GetTopIndex() > 0 ? std::min(self->showingItemsM.Count(), 2) : 0;
  else
    anchorRow = self->behaviorM->GetItemCount() - 3;
  ref<DbSimpleQuery::BrowseByTimeItem> anchor =
      self->GetHeld(std::max(anchorRow, self->nLeadingRowsM) - self->nLeadingRowsM);
  return self->LoadShowings(self->selectedDateM, anchor.get(), up);
}

int32_t BrowseByTimeContext::LoadShowings(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up) {
  const int32_t requested = QueryShowings(time, anchor, up);
  int32_t held = showingItemsM.Count();
  int32_t back = -1;
  if (requested != held && up && held > 0) {
    // Fewer earlier showings than asked for: reload downward from the
    // earliest of them.
    back = held - 1;
    ref<DbSimpleQuery::BrowseByTimeItem> last = GetHeld(held - 1);
    QueryShowings(time, last.get(), 0);
    held = showingItemsM.Count();
  }
  const int32_t rows = held == 0 ? 0 : nLeadingRowsM + std::min(requested, held);
  behaviorM->SetItemCount(rows);
  int32_t result = -1;
  if (back >= 0) {
    behaviorM->SetTopIndex(0);
    if (behaviorM->GetItemCount() > kVisibleRows + 1) behaviorM->SetItemCount(kVisibleRows + 1);
    // Two rows above the old first one, or the first row when there are
    // fewer than two.
    result = std::max(back - 2, 0);
  } else {
    behaviorM->SetTopIndex(rows > 0 ? 1 : 0);
  }
  if (rows == 0) {
    behaviorM->SetTopIndex(0);
    behaviorM->SetSelection(0);
  }
  FillRows();
  if (rows > 0) {
    const int32_t top = std::clamp(behaviorM->GetTopIndex() - nLeadingRowsM, 0, held - 1);
    if (DbSimpleQuery::BrowseByTimeItem* item = GetHeld(top)) {
      const UiTime start = ShowingStart(item->GetShowing());
      const UiTime local = Local(start);
      selectedDateM = AtSeconds(start.GetSeconds() - (local.GetMinute() % 30) * 60 - local.GetSecond());
    }
    ShowDate(selectedDateM);
    if (idBrowseModeM == BY_TIME) ShowTime(selectedDateM);
    DrawEntryFields();
  }
  return result;
}

int32_t BrowseByTimeContext::QueryShowings(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up) {
  UiTime from = UiTime::Less(time, pastLimitM) ? pastLimitM : time;
  int32_t requested = 0;
  if (idBrowseModeM == BY_CHANNEL) {
    if (!pCurrentChannelM) {
      PlayBonk();
      return -1;
    }
    requested = QueryByChannel(from, anchor, up);
  } else {
    requested = QueryByTime(from, anchor, up);
  }
  behaviorM->SetItemCount(showingItemsM.Count());
  return requested;
}

int32_t BrowseByTimeContext::QueryByTime(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up) {
  ref<DbSimpleQuery::BrowseByTimeItem> hold = anchor;
  UiTime start = anchor ? ShowingStart(anchor->GetShowing()) : time;
  ref<DbChannelListItem> after = anchor ? anchor->GetChannel() : nullptr;
  nLeadingRowsM = anchor ? 0 : 1;
  const int32_t requested = anchor ? 10 : 9;
  const int32_t channels = idGenreFilterM == kFavoritesOnly ? 0 : 1;
  ZelArray genres(Pool(), 3);
  if (idGenreFilterM != kNoGenres)
    for (int32_t i = 0; i < genresM.Count(); i++) {
      auto* genre = static_cast<UniversalGenre*>(genresM.Get(i).get());
      if (!genre) break;
      genres.Append(static_cast<uint32_t>(genre->GetCode()));
    }
  ZelStatus status = DbRetryJob(Pool(), [&]() {
    return BrowseByTime(channels, genres.Count() ? &genres : nullptr, start, after.get(), up ? 0 : 1, requested,
                        &showingItemsM);
  });
  if (status) {
    ZelLog(0, 6, kTag, "BrowseByTime: %s", ZelErrorName(status));
    ClearShowings();
  }
  return requested;
}

int32_t BrowseByTimeContext::QueryByChannel(const UiTime& time, DbSimpleQuery::BrowseByTimeItem* anchor, int32_t up) {
  ref<DbSimpleQuery::BrowseByTimeItem> hold = anchor;
  ref<DbChannelListItem> channel;
  UiTime start = time;
  if (anchor) {
    channel = anchor->GetChannel();
    start = ShowingStart(anchor->GetShowing());
  } else if (GetChannelForStation(Pool(), pCurrentChannelM->GetStationRef(), &channel) || !channel) {
    return 0;
  }
  showingItemsM.Remove(0, showingItemsM.Count());
  nLeadingRowsM = anchor ? 0 : 1;
  const int32_t requested = anchor ? 10 : 9;
  ZelCoreArray found(Pool(), kOwnerExecutive);
  ZelStatus status = DbRetryJob(Pool(), [&]() {
    found.Remove(0, found.Count());
    return DbFindShowingsOfStation(channel->GetStationRef().idFile, start.ToZelTime(), up ? 0 : 1, requested, &found);
  });
  if (status) {
    ZelLog(0, 6, kTag, "BrowseByChannel: %s", ZelErrorName(status));
    ClearShowings();
    return requested;
  }
  StoreChannelShowings(found, channel.get());
  return requested;
}

void BrowseByTimeContext::StoreChannelShowings(const ZelCoreArray& showings, DbChannelListItem* channel) {
  for (int32_t i = 0; i < showings.Count(); i++) {
    ref<DbSimpleQuery::BrowseByTimeItem> item =
        new (Pool()) DbSimpleQuery::BrowseByTimeItem(static_cast<DbShowing*>(showings.Get(i).get()), channel);
    showingItemsM.Append(item.get());
  }
}

void BrowseByTimeContext::FillRows() {
  // The columns' items go; the behaviour keeps its counts and position.
  behaviorM->ClearRows(1);
  const int32_t count = behaviorM->GetItemCount();
  if (count == 0) {
    pTitleListCtrlM->AddTextItem(RmGetString(kEmptyRow).get(), nullptr, -1, 0, 0, 0, 0);
    return;
  }
  std::string lastTime;
  ref<ZelString> empty = Str(Pool(), "");
  for (int32_t i = 0; i < count; i++) {
    DbSimpleQuery::BrowseByTimeItem* item = i < behaviorM->GetTopIndex() ? nullptr : GetHeld(i - nLeadingRowsM);
    if (!item) {
      pTitleListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
      pTimeListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
      pSpacerListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
      pChannelnumListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
      continue;
    }
    ref<DbProgram> program;
    DbRetryJob(Pool(), [&]() {
      program = nullptr;
      return item->GetShowing()->GetProgramObject(&program);
    });
    ref<ZelString> title;
    if (program) ShowingTitleToString(&title, Pool(), program.get(), false, false, false);
    ref<ZelString> start;
    FormatTimeOfDay(&start, Local(ShowingStart(item->GetShowing())), Pool(), UiTwentyFourHourClock(), false, 0, false,
                    false);
    std::string startText = UiText(start.get());
    // A start shown on the row above is not repeated.
    if (startText == lastTime)
      startText.clear();
    else
      lastTime = startText;
    if (idBrowseModeM == BY_TIME) {
      ref<NumCallSignListItem> number =
          new (Pool()) NumCallSignListItem(item->GetChannel(), 22, kTextFontFranklin, 10, 1, 1);
      pChannelnumListCtrlM->AddItem(number.get());
    } else {
      pChannelnumListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
    }
    pSpacerListCtrlM->AddTextItem(empty.get(), nullptr, -1, 0, 0, 0, 0);
    pTimeListCtrlM->AddTextItem(Str(Pool(), startText).get(), nullptr, -1, 0, 0, 0, 0);
    pTitleListCtrlM->AddTextItem(title ? title.get() : empty.get(), nullptr, -1, 0, 0, 0, 0);
  }
}

void BrowseByTimeContext::SetHelpText(int32_t which) {
  RmId id = 0;
  std::string text;
  const bool timeField = idActiveControlM == DATE || idActiveControlM == TIME_HOURS || idActiveControlM == TIME_MINUTES;
  if (which == 1) {
    id = kNothingHelp;
  } else if (idGenreFilterM == kFavoritesOnly && !FAnyFavorite()) {
    id = kNoFavoritesHelp;
  } else if (fGuideExtentBonkM && timeField) {
    auto parts = [&](const UiTime& t, std::string* clock, std::string* date) {
      ref<ZelString> a, b;
      FormatTimeOfDay(&a, Local(t), Pool(), UiTwentyFourHourClock(), false, 0, false, false);
      FormatDateLong(&b, Local(t), Pool(), false, false);
      *clock = UiText(a.get()), *date = UiText(b.get());
    };
    std::string t1, d1, t2, d2;
    parts(pastLimitM, &t1, &d1);
    parts(futureLimitM, &t2, &d2);
    text = UiFormatRes(kExtentHelp, {t1, d1, t2, d2});
  } else if (idBrowseModeM == BY_TIME) {
    id = idActiveControlM == DATE ? kTimeDateHelp : kTimeHelp;
  } else {
    id = idActiveControlM == DATE ? kChannelDateHelp : pCurrentChannelM ? kChannelHelp : kNoChannelHelp;
  }
  pHelpTextCtrlM->SetText(id ? RmGetString(id).get() : Str(Pool(), text).get());
}

void BrowseByTimeContext::ShowDate(const UiTime& time) {
  const UiTime local = Local(time);
  ref<ZelString> date, day;
  FormatDate(&date, local, Pool(), true, false);
  GetWeekdayName(&day, local, Pool(), true);
  pDateTextCtrlM->SetText(date.get());
  pDayTextCtrlM->SetText(day.get());
}

void BrowseByTimeContext::ShowTime(const UiTime& time) {
  const UiTime local = Local(time);
  const int32_t hour = static_cast<int32_t>(local.GetHour());
  std::string hours, minutes;
  UiAppendF(&hours, "%d", hour % 12 == 0 ? 12 : hour % 12);
  UiAppendF(&minutes, "%02d", static_cast<int32_t>(local.GetMinute()));
  pTimeHoursCtrlM->SetText(Str(Pool(), hours).get());
  pTimeMinutesCtrlM->SetText(Str(Pool(), minutes).get());
  pTimeAmPmCtrlM->SetText(RmGetString(hour < 12 ? kAm : kPm).get());
}

void BrowseByTimeContext::ShowChannel(DbChannelListItem* channel) {
  ref<ZelString> name;
  // The station's name; the absent-object text without a channel.
  if (channel)
    GetStationNameOrEmpty(&name, Pool(), channel->GetStationRef());
  else
    name = RmGetString(kNoName);
  pChannelCtrlM->SetText(name.get());
}

void BrowseByTimeContext::DisplayEverything(int32_t full, int32_t, int32_t) {
  if (!behaviorM) return;
  if (full)
    if (VxOsdRegion* region = GetMainRegion())
      if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  ShowDate(selectedDateM);
  if (idBrowseModeM == BY_TIME)
    ShowTime(selectedDateM);
  else
    ShowChannel(pCurrentChannelM.get());
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  pTitleCtrlM->Draw();
  DrawEntryFields();
  if (showingItemsM.Count() > 0)
    behaviorM->DrawRows(full);
  else
    pHelpTextCtrlM->Draw();
  DrawArrows();
}

void BrowseByTimeContext::DrawEntryFields() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  const bool dateFocus = idActiveControlM == DATE;
  const bool otherFocus =
      idActiveControlM == TIME_HOURS || idActiveControlM == TIME_MINUTES || idActiveControlM == CHANNEL;
  UiDrawResourceImage(region, dateFocus ? kFieldFocused : kField, 99, 89, 0);
  UiDrawResourceImage(region, otherFocus ? kFieldFocused : kField, 196, 89, 0);
  pDayTextCtrlM->Draw();
  pDateTextCtrlM->Draw();
  if (idBrowseModeM == BY_TIME) {
    for (TextControl* c : {pTimeHoursCtrlM.get(), pTimeColonCtrlM.get(), pTimeMinutesCtrlM.get(), pTimeAmPmCtrlM.get()})
      c->Draw();
  } else {
    pChannelTextCtrlM->Draw();
    pChannelCtrlM->Draw();
  }
}

void BrowseByTimeContext::DrawArrows() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  if (idActiveControlM == SHOWING_LIST) {
    behaviorM->UpdateArrowStates(0);
    return behaviorM->DrawArrows();
  }
  const bool date = idActiveControlM == DATE;
  const int32_t x = date ? 129 : 228;
  UiDrawResourceImage(region, kArrowUp, x, 67, 0);
  UiDrawResourceImage(region, kArrowDown, x, 198, 0);
  UiDrawResourceImage(region, kArrowLeft, date ? 77 : 178, 128, 0);
  UiDrawResourceImage(region, kArrowRight, date ? 180 : 278, 128, 0);
}

int32_t BrowseByTimeContext::FCanMoveSelection(int32_t down) const {
  const int32_t selection = behaviorM->GetSelection();
  return down ? selection < behaviorM->GetItemCount() - 1 : selection != 0;
}

ZelStatus BrowseByTimeContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  if (!pSelectedItemM) return 0x30001;
  const DbObjId id = pSelectedItemM->GetShowing()->GetObjectRef();
  ref<FindActionsInfo> info;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    info = nullptr;
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowing::Fetch(id, &showing)) return s;
    return FindActionsInfo::CreateForShowing(Pool(), showing.get(), &info);
  });
  if (status) return status;
  info->fNeighborUpM = FCanMoveSelection(0);
  info->fNeighborDownM = FCanMoveSelection(1);
  *out = info.get();
  return kZelOk;
}

int32_t BrowseByTimeContext::MoveToNeighbor(int32_t forward, VxOsdRegion* region) {
  if (!FCanMoveSelection(forward)) return 0;
  if (region && behaviorM->CanScroll(forward) && region->GetOsdRegion()) {
    OsdRegion* osd = region->GetOsdRegion();
    const Rect size = UiDrawResourceImage(region, kBusyImage, 0, 0, 0, 1);
    UiDrawResourceImage(region, kBusyImage, (osd->GetWidth() - size.Width()) / 2,
                        (osd->GetHeight() - size.Height()) / 2, 0);
    if (region->GetScreen()) region->GetScreen()->Update();
  }
  behaviorM->StepLine(forward);
  if (DbSimpleQuery::BrowseByTimeItem* item = GetHeld(behaviorM->GetSelection() - nLeadingRowsM)) pSelectedItemM = item;
  return 1;
}

ZelStatus BrowseByTimeContext::GetActionsTitle(ref<ZelString>* out) {
  *out = pTitleStringM;
  return 0;
}

void BrowseByTimeContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  auto when = [&](const char* name, const UiTime& t) {
    dumper->DumpField(name, "day %u second %u", t.GetDay(), t.GetSecondOfDay());
  };
  auto channel = [&](const char* name, DbChannelListItem* c) {
    if (c)
      dumper->DumpField(name, "%u (%s)", c->GetNumber(), c->GetCallsign());
    else
      dumper->DumpCString(name, "none");
  };
  dumper->DumpCString("idBrowseModeM", BrowseModeToString(idBrowseModeM));
  dumper->DumpCString("idActiveControlM", ControlTypeToString(idActiveControlM));
  when("selectedDateM", selectedDateM);
  when("pastLimitM", pastLimitM);
  when("futureLimitM", futureLimitM);
  channel("pCurrentChannelM", pCurrentChannelM.get());
  channel("pManualChannelM", pManualChannelM.get());
  dumper->DumpBool("fFavoritesModeM", fFavoritesModeM);
  dumper->DumpBool("fRefreshNeededM", fRefreshNeededM);
  dumper->DumpBool("fGuideExtentBonkM", fGuideExtentBonkM);
  dumper->DumpString("pTitleStringM", pTitleStringM.get());
  const std::pair<const char*, BaseControl*> controls[] = {{"pTitleCtrlM", pTitleCtrlM.get()},
                                                           {"pDateTextCtrlM", pDateTextCtrlM.get()},
                                                           {"pDayTextCtrlM", pDayTextCtrlM.get()},
                                                           {"pTimeHoursCtrlM", pTimeHoursCtrlM.get()},
                                                           {"pTimeMinutesCtrlM", pTimeMinutesCtrlM.get()},
                                                           {"pTimeAmPmCtrlM", pTimeAmPmCtrlM.get()},
                                                           {"pChannelCtrlM", pChannelCtrlM.get()},
                                                           {"pTimeListCtrlM", pTimeListCtrlM.get()},
                                                           {"pChannelnumListCtrlM", pChannelnumListCtrlM.get()},
                                                           {"pCallsignListCtrlM", pCallsignListCtrlM.get()},
                                                           {"pChannelTextCtrlM", pChannelTextCtrlM.get()},
                                                           {"pTitleListCtrlM", pTitleListCtrlM.get()},
                                                           {"pHelpTextCtrlM", pHelpTextCtrlM.get()}};
  for (const auto& [name, control] : controls) BaseControl::DumpNamedControl(dumper, name, control);
}

ZelStatus MakeBrowseByTimeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) BrowseByTimeContext(row);
  return 0;
}
