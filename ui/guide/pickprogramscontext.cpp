// The pick-programs menu: two static menus on one screen, chosen per visit
// from the navigation stack, with the guide gate on every choice.
#include "ui/guide/pickprogramscontext.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbindexreader.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/satellite/apgstatemachine.h"

namespace {

using P = PickProgramsContext;

// Both ends of the horizontal slide use this x: DisplayEverything slides in from it and LEFT
// slides out to it.
constexpr int32_t kSlideX = 640;
// The arrows step 37 pixels a row, the lists' pitch.
constexpr int32_t kRowPitch = 37;

// Rect takes edges, not sizes: XYWH(35, 0, 685, 60) becomes Rect(35, 0, 720, 60).
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kTitleRect = XYWH(35, 0, 685, 60);
const Rect kListRect = XYWH(125, 31, 489, 292);
const Rect kArrowRect = XYWH(49, 0, 652, 331);

// The table order is the row order. OnSelect uses the selected row directly as an index here,
// which holds because each item has a text id and so gets a row. The length, 6, is repeated by
// hand in nMenuItemsM and must change with the table.
const PickProgramsItem kMainItems[] = {
    {0x20023, 11}, {0x20026, 10}, {0x2002F, 9}, {0x2002A, P::kEntrySubmenu}, {0x20028, 8}, {0x2001C, P::kEntryToDoList},
};
// Three items, matching the nMenuItemsM that Enter sets for this menu.
const PickProgramsItem kSubItems[] = {{0x20025, 12}, {0x20024, 13}, {0x20027, P::kEntryManualRecording}};

const UiResourceText kTexts[] = {
    {0x2001B, "Pick Programs to Record"},
    {0x20023, "Search by Title"},
    {0x20026, "Yearnix"},
    {0x2002F, "Kelu's Suggestions"},
    {0x2002A, "Browse by Time or Channel"},
    {0x20029, "Browse or Record Manually"},
    {0x20025, "Browse by Time"},
    {0x20024, "Browse by Channel"},
    {0x20027, "Record by Time or Channel"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Not const, because Exit writes iSavedRow into whichever menu was shown.
PickProgramsMenu gMainMenu = {0x2001B, 0, kMainItems};
PickProgramsMenu gSubmenu = {0x20029, 0, kSubItems};

}  // namespace

// Returns 0 for each case without an answer (no cache manager, no statistics, no bounds, setup bit
// missing), so callers can't tell these from a guide that ends today.
int32_t GetGuideDaysLeft(int32_t satellite) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  // Covers a missing manager too, since the reference then stays null.
  if (!statistics) return 0;
  int32_t found = 0, firstDay = 0, lastDay = 0;
  statistics->GetBounds(&found, &firstDay, &lastDay);
  if (!found) return 0;
  // The setup bit is asked only of units without a satellite tuner; a satellite unit goes straight
  // on to the day count.
  if (!satellite && !FSetupCompleteBit2(1)) return 0;
  UiTime now;
  now.NowLocal();
  ZelTime localNow;
  localNow.FromDaySeconds(now.GetDay(), static_cast<int32_t>(now.GetSecondOfDay()));
  int32_t days = 0;
  TvDbUtil::GuideDaysLeftAt(lastDay, localNow, &days);
  return days;
}

// Passes on the result of the index refresh unchanged; Enter takes nonzero as readable.
int32_t FGuideIndexReadable(ZelMempool* pool) { return TvDbUtil::RefreshGenreIndex(pool); }

// Without a state machine this is 0, and Enter then decides by the genre index alone.
int32_t FGuideBooting() {
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  return machine ? machine->FBooting() : 0;
}

PickProgramsMenu& PickProgramsContext::MainMenu() { return gMainMenu; }
PickProgramsMenu& PickProgramsContext::Submenu() { return gSubmenu; }

PickProgramsContext::PickProgramsContext(const ContextRow* row)
    : VxContext(row), pMenuM(&gMainMenu), nMenuItemsM(6), fGuideUsableM(1) {}

// The behavior goes first because Initialize handed it the list as a row. listBehaviorM was set to
// the same object, so both are cleared before the controls.
PickProgramsContext::~PickProgramsContext() {
  listBehaviorM = nullptr;
  behaviorM = nullptr;
  pListCtrlM = nullptr;
  pTextCtrlM = nullptr;
}

// The text is fixed when the control is made, so a menu change needs a new control. pMenuM must
// already point at the wanted menu.
void PickProgramsContext::MakeTitle() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  TextStyle style{kTitleRect, kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTextCtrlM = new (Pool()) TextControl(TitleRegion(), style, RmGetString(pMenuM->idTitle).get());
  pTextCtrlM->SetShadow(2, 5);
}

// Without a main region this still succeeds but leaves the list and behaviorM null, which is why
// the other methods test them before use.
ZelStatus PickProgramsContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  pMenuM = &gMainMenu;
  nMenuItemsM = 6;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return kZelOk;
  MakeTitle();
  // The 24 and 13 add up to 37, the kRowPitch given to the arrows below. Change them together or
  // the arrows drift off the rows.
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{kListRect, 24, kVisibleRows, 13});
  pListCtrlM->SetFont(kTextFontFranklin);
  pArrowCtrlM = new (Pool()) ArrowControl(kArrowRect, region, 1, 1);
  pArrowCtrlM->SetSelector(MenuSelectorImages);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  behaviorM = new (Pool()) ScrollListBehavior(8, kVisibleRows, 0);
  behaviorM->SetSelection(0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->AddRow(pListCtrlM.get());
  listBehaviorM = behaviorM.get();
  // Has to follow the creation of both list and behavior, as UpdateData returns at once without
  // either.
  UpdateData();
  behaviorM->UpdateArrowStates(0);
  return kZelOk;
}

NavigationMgr* PickProgramsContext::Navigation() const {
  // Asked each time: the manager may get its navigation after this screen.
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

void PickProgramsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  NavigationMgr* navigation = Navigation();
  const NamedEntry* top = navigation ? navigation->GetNamedAt(0) : nullptr;
  // Anything but entry 5 on top, including an empty stack or no navigation, shows the submenu.
  if (top && top->id == kEntryPickPrograms) {
    pMenuM = &gMainMenu;
    nMenuItemsM = 6;
  } else {
    pMenuM = &gSubmenu;
    nMenuItemsM = 3;
  }
  MakeTitle();
  if (behaviorM) {
    behaviorM->SetKeySounds(fKeySoundsM);
    // The rows are rebuilt before the selection is restored, because the item count may have
    // changed between 6 and 3.
    UpdateData();
    behaviorM->UpdateArrowStates(0);
    // With six items a saved row 5 is kept; 6 or more would fall back to the first row.
    const int32_t row = pMenuM->iSavedRow < nMenuItemsM ? pMenuM->iSavedRow : 0;
    behaviorM->SetSelection(row);
    behaviorM->EnsureVisible(row);
  }
  PlayLeadIn(args);
  // Drawn before the guide checks below, so the menu is already up while they run.
  DisplayEverything(0, 0, 1);
  fDisplayedM = 1;
  // Asked once per visit: a change of the guide's state shows at the next.
  fGuideUsableM = !FSatelliteGuideBooting() && FGuideReadable() ? 1 : 0;
  SetGuideStatusNotices(fGuideUsableM);
}

void PickProgramsContext::Exit(ContextArgs* args) {
  // pMenuM still names the menu being left here, so the row lands in the right one.
  if (behaviorM) pMenuM->iSavedRow = behaviorM->GetSelection();
  FillSegmentList(args);
  VxContext::Exit(args);
}

void PickProgramsContext::UpdateData() {
  if (!pListCtrlM || !behaviorM) return;
  pListCtrlM->RemoveAll();
  int32_t rows = 0;
  for (int32_t i = 0; i < nMenuItemsM; i++) {
    // Skipped items are not counted, so the behavior's item count matches the rows really added.
    if (!pMenuM->items[i].idText) continue;
    pListCtrlM->AddTextItem(RmGetString(pMenuM->items[i].idText).get(), nullptr, -1, 24, 0, 0, 0);
    rows++;
  }
  behaviorM->SetItemCount(rows);
}

void PickProgramsContext::DisplayEverything(int32_t full, int32_t, int32_t slide) {
  if (behaviorM) {
    if (full) behaviorM->DrawRows(1);
    behaviorM->Update(1);
  }
  VxOsdRegion* region = GetMainRegion();
  OsdRegion* osd = region ? region->GetOsdRegion() : nullptr;
  if (slide && osd) {
    const int32_t x = osd->GetX(), y = osd->GetY();
    // The first screen update happens with the region at kSlideX, so the new content does not
    // appear at its resting place before the slide. The resting x is read beforehand and put back
    // afterwards.
    osd->SetPosition(kSlideX, y);
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    osd->SetPosition(x, y);
    Slide(kSlideX, x);
  }
  if (behaviorM) behaviorM->DrawArrows();
  // The title in the band's amber on every visit: a dialog drawn over this
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* title = TitleRegion(); title && title != region)
    title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void PickProgramsContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

// Plays the bonk sound for each refused choice and navigates only when all the checks pass.
void PickProgramsContext::OnSelect() {
  if (!behaviorM) return PlayBonk();
  const int32_t row = behaviorM->GetSelection();
  if (row < 0 || row >= nMenuItemsM) return PlayBonk();
  const PickProgramsItem& item = pMenuM->items[row];
  const int32_t daysLeft = GuideDaysLeft();
  if (!fGuideUsableM) return PlayBonk();
  // With no satellite tuner and 0 days left, the main menu takes only rows 3 (submenu) and 5
  // (to-do list), and the submenu only row 2 (manual recording).
  if (FHasSatelliteTuner() != 1 && daysLeft == 0 && item.idEntry != kEntrySubmenu &&
      item.idEntry != kEntryToDoList && item.idEntry != kEntryManualRecording)
    return PlayBonk();
  if (NavigationMgr* navigation = Navigation()) navigation->GotoNamed(item.idEntry, nullptr);
}

void PickProgramsContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  // The arrows are erased and the screen updated before the slide; the navigation step comes last,
  // once the slide call has returned.
  if (behaviorM) behaviorM->EraseArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  VxOsdRegion* region = GetMainRegion();
  if (OsdRegion* osd = region ? region->GetOsdRegion() : nullptr) Slide(osd->GetX(), kSlideX);
  if (NavigationMgr* navigation = Navigation()) navigation->GoBack();
}

void PickProgramsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

int32_t PickProgramsContext::FHasSatelliteTuner() { return HasSatelliteTuner(); }
// Asks the virtual tuner check, so an override of that one also steers the day count.
int32_t PickProgramsContext::GuideDaysLeft() { return GetGuideDaysLeft(FHasSatelliteTuner()); }
int32_t PickProgramsContext::FGuideReadable() { return FGuideIndexReadable(Pool()); }
int32_t PickProgramsContext::FSatelliteGuideBooting() { return FGuideBooting(); }

void PickProgramsContext::Slide(int32_t fromX, int32_t toX) {
  if (VxOsdRegion* region = GetMainRegion()) region->SlideHorizontal(fromX, toX);
}

// Only constructs the screen; its controls are made in Initialize.
ZelStatus MakePickProgramsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) PickProgramsContext(row);
  return kZelOk;
}
