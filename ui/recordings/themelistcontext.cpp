// The list of standing searches.
#include "ui/recordings/themelistcontext.h"

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"
#include "ui/recordings/themestate.h"

namespace {

using L = ThemeListContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";

const UiResourceText kTexts[] = {
    {L::kRmHeader, "Yearnix"},
    {L::kRmNoneMessage, "You have no Yearnixes. A Yearnix finds the programs you want by words, people or "
                        "category, and can record them for you."},
    {L::kRmNewRow, "Create a new Yearnix"},
    {L::kRmAllRow, "View upcoming programs of all Yearnixes"},
};
// The count is worked out from the array, so a text added to kTexts is passed on without a second
// number to keep in step.
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

// Rect takes edges while the layout below is written in sizes: XYWH(131, 0, 497, 48) becomes
// Rect(131, 0, 628, 48).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// The header stands in the title band as every screen's title does; the
// rest is in the main region, which starts 100 pixels down the screen: eight
// rows from kTop end above its bottom, and so does the one row placed seven
// rows lower when there is no search yet.
const Rect kHeaderRect = XYWH(131, 0, 497, 48);
constexpr int32_t kTop = 40;
const Rect kMessageRect = XYWH(95, kTop, 530, 200);
const Rect kNameRect = XYWH(95, kTop, 505, L::kRowsShown * L::kRowPitch);
// Top, height and pitch must stay the same as those of kNameRect, because an icon belongs to a
// name only by having the same row number. Eight rows of 37 make 296 pixels, from 40 to 336.
const Rect kIconRect = XYWH(610, kTop, 40, L::kRowsShown * L::kRowPitch);
// The arrows and the bar stand 31 pixels into their rows' pitch, as a menu's
// over its list (the framework's selector and list rectangles): the
// control starts that far above the first row.
const Rect kArrowRect = XYWH(83, kTop - 31, 570, L::kRowsShown * L::kRowPitch);

// The cached list of standing searches; null (and 0) when the cache keeps
// none.
ZelStatus GetThemes(ref<DbGenericList>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNoJob;
  ref<DbCacheList> list;
  // A list that is null or of another type ends as a null out with kZelOk, so callers have to test
  // the reference as well as the status.
  if (ZelStatus s = manager->GetThemeList(&list)) return s;
  *out = dynamic_cast<DbGenericList*>(list.get());
  return kZelOk;
}

}  // namespace

ThemeListContext::ThemeListContext(const ContextRow* row) : VxContext(row) {}
ThemeListContext::~ThemeListContext() = default;

// Builds only the header, which stays the same for the life of the screen. The other controls
// depend on whether there are any searches, so Enter makes them anew on each visit.
ZelStatus ThemeListContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  // The main region is the fallback when the screen has no background region to hold the title.
  VxOsdRegion* band = GetBackgroundRegion() ? GetBackgroundRegion() : GetMainRegion();
  if (band) {
    pHeaderCtrlM = new (Pool()) TextControl(kHeaderRect, band, RmGetString(kRmHeader).get(), kFont, 48);
    pHeaderCtrlM->SetTransparent(1);
  }
  return kZelOk;
}

ThemeData* ThemeListContext::GetRowData(int32_t row) const {
  if (!pListCtrlM || row < 0 || row >= pListCtrlM->GetItemCount()) return nullptr;
  return dynamic_cast<ThemeData*>(pListCtrlM->GetItemData(row).get());
}

// Builds both lists in one pass: first the fixed rows, then one row per named search. The name
// list and the icon list are filled by the same row number, so a change to the order or number of
// the fixed rows must also be made in rows.
ZelStatus ThemeListContext::FillLists() {
  // DbRetryJob can run this again after a failure. Starting from empty lists keeps the rows of a
  // failed try from showing up twice.
  pListCtrlM->RemoveAll();
  pIconListM->RemoveAll();
  ref<DbGenericList> themes;
  if (ZelStatus s = GetThemes(&themes)) return s;
  // Counts the rows and is also the index of the next search's row. With three named searches the
  // all row is 0, the new row 1 and the searches 2, 3 and 4, which leaves rows at 5. With a single
  // search there is no all row and that search gets index 1.
  int32_t rows = 1;
  if (!themes) {
    pListCtrlM->AddTextItem(RmGetString(kRmNewRow).get(), new (Pool()) ThemeData(DbNullObjId, ThemeData::kNewTheme),
                            -1, 22, 0, 0, 0);
    behaviorM->SetItemCount(rows);
    return kZelOk;
  }
  if (ZelStatus s = themes->LoadInJob()) return s;
  ref<DbGenericList::Iterator> it = themes->CreateIterator();
  // Stepping over the first entry and asking for more tells whether there are at least two,
  // without walking the whole list.
  if (it->GetError() == kZelOk && it->FMore()) {
    it->Next();
    if (it->FMore()) {
      pListCtrlM->AddTextItem(RmGetString(kRmAllRow).get(), new (Pool()) ThemeData(DbNullObjId, ThemeData::kAllThemes),
                              -1, 22, 0, 0, 0);
      rows = 2;
    }
    // The probe has moved the old iterator past the first entry, so the loop below needs a fresh
    // one or it would lose that search.
    it = themes->CreateIterator();
  }
  pListCtrlM->AddTextItem(RmGetString(kRmNewRow).get(), new (Pool()) ThemeData(DbNullObjId, ThemeData::kNewTheme),
                          -1, 22, 0, 0, 0);
  if (rows == 2) pListCtrlM->AddSeparator(1);
  for (; it->FMore(); it->Next()) {
    ref<DbCached> current = it->GetCurrent();
    auto* theme = dynamic_cast<DbTheme*>(current.get());
    // A skipped entry must not advance rows, or later icons would land beside the wrong names.
    if (!theme || !theme->HasName()) continue;
    ref<ZelString> name;
    theme->GetName(&name);
    DbObjId id = theme->GetObjectRef();
    // The row keeps the id with -1 as its subobject, and that form is what FetchTheme and the
    // picker in OnSelect pass on.
    id.idSubobject = -1;
    pListCtrlM->AddTextItem(name.get(), new (Pool()) ThemeData(id, ThemeData::kTheme), -1, 22, 0, 0, 0);
    // Rows without a pass leave their icon slot empty.
    if (theme->GetEpisodiaCount() > 0) pIconListM->InsertImageItem(rows, kAutoRecordIcon);
    rows++;
  }
  behaviorM->SetItemCount(rows);
  // The item count is set before the iterator's error is returned, so the rows read up to that
  // point can still be shown and scrolled if the retries run out.
  return it->GetError();
}

void ThemeListContext::UpdateData() {
  // The job below runs to its end before this method goes on, so the busy image has to be drawn
  // and the screen updated first for the viewer to see it during the wait.
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  // A failure that outlasts the retries keeps the rows filled so far.
  DbRetryJob(Pool(), [&]() -> ZelStatus { return FillLists(); });
  // Takes the busy image away again. No rows are drawn here; Enter does that afterwards through
  // DisplayEverything.
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
}

// Builds the screen in a fixed order: find out whether there is any search, place the controls to
// suit, fill them, restore the highlight, then draw. OnClear also calls it with null args to
// rebuild the screen after a delete.
void ThemeListContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  (void)previous, (void)previousId;
  VxOsdRegion* region = GetMainRegion();
  // Must be read before behaviorM is replaced below, since the old behavior holds the highlight of
  // the last visit. The first visit has none and starts at row 0.
  const int32_t remembered = behaviorM ? behaviorM->GetSelection() : 0;
  int32_t any = 0;
  // This first job only answers whether the list has an entry, because the positions and the
  // number of visible rows must be known before the controls exist. The rows themselves are read
  // later, in UpdateData's own job.
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbGenericList> themes;
    if (ZelStatus s = GetThemes(&themes)) return s;
    if (!themes) return kZelOk;
    if (ZelStatus s = themes->LoadInJob()) return s;
    any = themes->CreateIterator()->FMore() ? 1 : 0;
    return kZelOk;
  });
  // Without any search the one row sits below the message explaining them.
  Rect names = kNameRect, icons = kIconRect, arrows = kArrowRect;
  // The message covers 40 to 240. Moving down by 7 * 37 = 259 puts the single row's top at 299,
  // clear of it. The three rectangles move together so that the selector stays on its row.
  if (!any) {
    names.Offset(0, 7 * kRowPitch);
    icons.Offset(0, 7 * kRowPitch);
    arrows.Offset(0, 7 * kRowPitch);
  }
  const int32_t visible = any ? kRowsShown : 1;
  pTextCtrlM = new (Pool()) TextControl(kMessageRect, region, any ? nullptr : RmGetString(kRmNoneMessage).get(), kFont,
                                        22);
  pTextCtrlM->SetWordWrap(1);
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{names, kRowPitch, visible, 0});
  pListCtrlM->SetFont(kFont);
  pIconListM = new (Pool()) ListControl(region, ListLayout{icons, kRowPitch, visible, 0});
  pArrowCtrlM = new (Pool()) ArrowControl(arrows, region, 1, 1);
  pArrowCtrlM->SetSelector(MenuSelectorImages);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  behaviorM = new (Pool()) ScrollListBehavior(0, visible, 0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->SetArrows(1, 1, 1, 1);
  behaviorM->SetKeySounds(fKeySoundsM);
  // Names and icons are added to the same behavior so that they scroll together.
  behaviorM->AddRow(pListCtrlM.get());
  behaviorM->AddRow(pIconListM.get());
  // The base's pointer has to be set on each visit, as the behavior it pointed to before has just
  // been replaced.
  listBehaviorM = behaviorM.get();
  // FillLists uses both lists and the behavior without testing them, so this call must come after
  // they are made.
  UpdateData();
  const int32_t rows = pListCtrlM->GetItemCount();
  // The list may have become shorter since the last visit. If row 4 of five was highlighted and
  // then deleted, four rows remain, 4 is out of range and the highlight goes to row 3.
  behaviorM->EnsureVisible(remembered < rows ? remembered : rows - 1);
  if (args) PlayLeadIn(args);  // not when it re-enters itself after a delete
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void ThemeListContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

void ThemeListContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  // With redraw 0 nothing happens at all, and slideIn is ignored too.
  if (!redraw) return;
  VxOsdRegion* region = GetMainRegion();
  if (region)
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (pHeaderCtrlM) pHeaderCtrlM->Draw();
  // Enter gives the message a null text when there are searches, and the message is then left out
  // so that it does not cover the rows.
  if (pTextCtrlM && pTextCtrlM->GetText()) pTextCtrlM->Draw();
  if (behaviorM) behaviorM->Update(1);
  // Comes after the drawing so that the region slides in with its contents complete.
  if (slideIn) SlideIn(region, GetDrawingScreen());
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ThemeListContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

// A row keeps only the id of its search, so the search itself is fetched when the viewer acts on
// it. The new and all rows give null without starting a job.
ref<DbTheme> ThemeListContext::FetchTheme(const ThemeData* data) {
  ref<DbTheme> theme;
  if (!data || data->nKindM != ThemeData::kTheme) return theme;
  DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(data->idThemeM, &theme); });
  return theme;
}

void ThemeListContext::OnSelect() {
  ThemeData* data = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  if (!data || !pContextsM) return;
  if (data->nKindM == ThemeData::kNewTheme) return pContextsM->GotoContext(kKindContext, 0, nullptr);
  if (data->nKindM == ThemeData::kAllThemes) {
    // The ids are gathered from the rows on the list, in their order. The kind test passes over
    // the all row and the new row, whose ids are null.
    ref<EpisodePickerData> picker = new (Pool()) EpisodePickerData();
    for (int32_t i = 0; i < pListCtrlM->GetItemCount(); i++)
      if (ThemeData* row = GetRowData(i); row && row->nKindM == ThemeData::kTheme) picker->idsM.Append(row->idThemeM);
    picker->nModeM = EpisodePickerData::kModeThemes;
    picker->fReloadM = 1;
    return pContextsM->GotoContext(kAllUpcomingContext, 0, picker.get());
  }
  ref<DbTheme> theme = FetchTheme(data);
  // When the fetch fails, the viewer stays on the list with nothing changed.
  if (!theme) return;
  ref<ThemeState> state = new (Pool()) ThemeState(theme.get());
  // Marks the theme as an existing one. Later screens test this flag to choose their way back, as
  // ThemeNameContext::OnLeftOfGrid does.
  state->nThemeOriginM = ThemeState::kOriginList;
  pContextsM->GotoContext(kActionsContext, 0, state.get());
}

void ThemeListContext::GoBack() {
  if (pNavigationM) pNavigationM->GoBack();
}

// RIGHT does the same as SELECT. LEFT first slides the region from where it stands to
// kSlideInFromX and only then navigates, so the movement is seen on this screen.
void ThemeListContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  VxOsdRegion* region = GetMainRegion();
  if (region && region->GetOsdRegion()) SlideRegion(region, region->GetOsdRegion()->GetX(), kSlideInFromX);
  GoBack();
}

void ThemeListContext::OnClear() {
  ThemeData* data = behaviorM ? GetRowData(behaviorM->GetSelection()) : nullptr;
  // The new and all rows stand for no stored search, so CLEAR on them only plays the refusal
  // sound.
  if (!data || data->nKindM != ThemeData::kTheme) return PlayBonk();
  ref<DbTheme> theme = FetchTheme(data);
  if (!theme) return;
  if (fKeySoundsM) PlaySound(7);
  // A nonzero result rebuilds the screen from the list, which may also remove the all row or bring
  // back the message. Otherwise the rows still hold and a plain redraw without a slide is enough.
  if (DeleteTheme(this, theme.get()))
    Enter(nullptr, 0, nullptr);
  else
    DisplayEverything(1, 0, 0);
}

void ThemeListContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeThemeListContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeListContext(row);
  return kZelOk;
}
