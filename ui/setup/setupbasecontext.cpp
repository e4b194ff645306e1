// The setup screens' common base.
#include "ui/setup/setupbasecontext.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/watch/setupprogresscontrol.h"

namespace {

constexpr uint32_t kGuidedSetupBit = 2;

// Asked afresh on each call, so the held global keys and the step indicator both follow the set-up
// state of the moment.
int32_t GuidedSetupComplete() { return TestSetupCompleteBits(kGuidedSetupBit, 1) != 0; }

}  // namespace

SetupBaseContext::SetupBaseContext(const ContextRow* row)
    : VxContext(row), fNewScrollM(0), nTextListOffsetM(0), nMarkedRowM(-1), fProgressDrawnM(0) {}

SetupBaseContext::~SetupBaseContext() = default;

// A failing Initialize ends the call before a title control exists. Having no region to draw on is
// not a failure: the answer is 0 and pTextCtrlM stays as it was.
ZelStatus SetupBaseContext::SetUp(ZelString* title) {
  if (ZelStatus status = BaseContext::Initialize()) return status;
  // The title prefers the background region; SlideIn moves the main region, so the title shares
  // that movement only in the fallback case.
  VxOsdRegion* strip = GetBackgroundRegion() ? GetBackgroundRegion() : GetMainRegion();
  if (!strip) return 0;
  TextStyle style{};
  style.rect = ScreenTitleRect;
  style.font = kTextFontFranklin;
  style.size = kTitleSize;
  style.wordWrap = 0;
  style.hAlign = kTextAlignCenter;
  style.vAlign = kTextVAlignTop;
  pTextCtrlM = new (Pool()) TextControl(strip, style, title);
  return 0;
}

void SetupBaseContext::CreateMenu(const Rect& area, int32_t rowHeight, int32_t gap, int32_t slots,
                                  int32_t checkShift) {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  // At least one row is kept even when the offset uses up the slots. With 8 slots and an offset of
  // 2, the list has 6 rows, starts 74 pixels below area.top and is 222 pixels high; area.bottom is
  // not read. nTextListOffsetM must therefore be set before this call.
  const int32_t rows = slots - nTextListOffsetM > 0 ? slots - nTextListOffsetM : 1;
  const int32_t top = area.top + nTextListOffsetM * kRowSlotHeight;
  ListLayout layout{Rect(area.left, top, area.right, top + rows * kRowSlotHeight), rowHeight, rows, gap};
  pListCtrlM = new (Pool()) ListControl(region, layout);
  pListCtrlM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  pListCtrlM->SetHighlight(1, 4);
  pListCtrlM->SetArrowsFlag(1);
  // The marks copy the menu's layout and change only the left and right edges, so both lists have
  // the same rows at the same heights. Both edges move by checkShift, which keeps the column's
  // width.
  ListLayout marks = layout;
  marks.rect.left = MenuIconColumnRect.left - checkShift;
  marks.rect.right = MenuIconColumnRect.right - checkShift;
  pMarkListM = new (Pool()) ListControl(region, marks);
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetArrowState(7, 0, 0, 1, 0, 1);
}

// FProgressDrawn starts again at 0 on each entry, while pProgressM keeps the last bar.
void SetupBaseContext::Enter(ContextArgs*, int32_t, BaseContext*) { fProgressDrawnM = 0; }

void SetupBaseContext::Exit(ContextArgs* args) { VxContext::Exit(args); }

int32_t SetupBaseContext::GetMenuSelection() const { return pListCtrlM ? pListCtrlM->GetSelection() : -1; }

void SetupBaseContext::OnLeftRight(int32_t right) {
  if (right) return PlayBonk();
  // pNavigationM is used only without a context manager; a manager that returns no navigation
  // leads to the bonk.
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) return navigation->PopEntry(1);
  PlayBonk();
}

void SetupBaseContext::OnUpDown(int32_t down) {
  if (!pListCtrlM) return PlayBonk();
  // The list reports no failed move, so an unchanged selection is taken as the end of the menu,
  // and nothing is redrawn.
  const int32_t before = pListCtrlM->GetSelection();
  if (down) {
    pListCtrlM->SelectNext();
  } else {
    pListCtrlM->SelectPrevious();
  }
  if (pListCtrlM->GetSelection() == before) return PlayBonk();
  pListCtrlM->Draw();
  if (drawingM) drawingM->Update();
}

// 1 means the key has been used up with a bonk and the caller must not pass it on; 0 lets the
// VxContext handler run. The screen's own choice is tested first, so the set-up state is read only
// for screens that hold keys.
int32_t SetupBaseContext::RefuseGlobalKey() {
  if (!FHoldGlobalKeysInSetup() || GuidedSetupComplete()) return 0;
  PlayBonk();
  return 1;
}

void SetupBaseContext::OnMainMenuKey() {
  if (!RefuseGlobalKey()) VxContext::OnMainMenuKey();
}
void SetupBaseContext::OnStelvixKey() {
  if (!RefuseGlobalKey()) VxContext::OnStelvixKey();
}
void SetupBaseContext::OnNowShowingKey() {
  if (!RefuseGlobalKey()) VxContext::OnNowShowingKey();
}
void SetupBaseContext::OnLiveTvKey() {
  if (!RefuseGlobalKey()) VxContext::OnLiveTvKey();
}
void SetupBaseContext::OnGuideKey() {
  if (!RefuseGlobalKey()) VxContext::OnGuideKey();
}
void SetupBaseContext::OnDisplayAndArrow(int32_t key) {
  if (!RefuseGlobalKey()) VxContext::OnDisplayAndArrow(key);
}

void SetupBaseContext::MarkItem(int32_t row) {
  // The row is remembered even without a menu, but no mark is built then; a menu created later
  // needs another call.
  nMarkedRowM = row;
  if (!pMarkListM || !pListCtrlM) return;
  pMarkListM->RemoveAll();
  // The mark column follows the menu row for row: blank rows up to the marked one.
  const int32_t count = pListCtrlM->GetItemCount();
  // Rows after the mark get blanks too, so both lists have equal counts: 4 items with row 2 give
  // blank, blank, mark, blank. Row -1 matches no item and leaves the column blank.
  for (int32_t i = 0; i < count; i++) {
    if (i == row) {
      pMarkListM->AddImageItem(kCheckMarkImage);
    } else {
      pMarkListM->AddTextItemCStr("", nullptr, -1, 20);
    }
  }
  ListBehavior* menu = pListCtrlM->GetBehavior();
  ListBehavior* marks = pMarkListM->GetBehavior();
  marks->SetItemCount(pMarkListM->GetItemCount());
  // Taking over the menu's scroll position and selection keeps each mark beside its own row in a
  // scrolled list.
  marks->SetTopIndex(menu->GetTopIndex());
  marks->SetSelection(menu->GetSelection());
}

void SetupBaseContext::SlideIn(int32_t) {
  if (VxOsdRegion* region = GetMainRegion())
    region->SlideHorizontal(MainRegionRect.right, MainRegionRect.left);
}

void SetupBaseContext::DrawSetupProgress(int32_t force) {
  if (!force && GuidedSetupComplete()) return;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  int32_t v[6];
  for (int32_t i = 0; i < 6; i++) v[i] = RmGetInteger(kProgressResourceFirst + static_cast<uint32_t>(i));
  Rect rect;
  rect.SetXYWH(v[0], v[1], v[2], v[3]);
  // The bar shows where the navigation is on the set-up's path; the
  // resources' step and count stand in only where it counts no steps.
  int32_t steps = v[4], step = v[5];
  // A saved depth of 5 at depth 2 gives step 2 of 5, whatever the resources say.
  if (NavigationMgr* navigation = GetNavigationMgr(); navigation && navigation->GetSavedDepth() > 0) {
    steps = navigation->GetSavedDepth();
    step = navigation->GetDepth();
  }
  pProgressM = new (Pool()) SetupProgressControl(region, rect, steps, step);
  pProgressM->Draw();
  // Set only once a bar is drawn; the early returns above leave the flag alone.
  fProgressDrawnM = 1;
}

void SetupBaseContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("fNewScrollM", fNewScrollM);
  dumper->DumpInt("nTextListOffsetM", nTextListOffsetM);
  dumper->DumpInt("nMarkedRowM", nMarkedRowM);
  dumper->DumpInt("fProgressDrawnM", fProgressDrawnM);
  // Each control under its member's name.
  struct {
    const char* name;
    BaseControl* control;
  } controls[] = {{"pTextCtrlM", pTextCtrlM.get()}, {"pInstructionsCtrlM", pInstructionsCtrlM.get()},
                  {"pListCtrlM", pListCtrlM.get()},  {"pMarkListM", pMarkListM.get()},
                  {"pArrowCtrlM", pArrowCtrlM.get()}, {"pProgressM", pProgressM.get()}};
  for (const auto& c : controls) {
    // Controls not created yet are skipped, so a dump works at any stage of the screen's set-up.
    if (!c.control) continue;
    dumper->Begin(c.name);
    c.control->DumpState(dumper);
    dumper->End();
  }
}
