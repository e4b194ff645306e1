// The kind choice of a new standing search.
#include "ui/recordings/themetypecontext.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbtheme.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"

namespace {

using K = ThemeTypeContext;

constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";

const UiResourceText kTexts[] = {
    {K::kRmHeader, "Create a Yearnix"},
    {K::kRmInstruction, "Choose what your new Yearnix looks for."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kHeaderRect = XYWH(131, 0, 497, 60);
const Rect kListRect = XYWH(90, 150, 420, K::kVisibleRows * K::kRowPitch);
// Starts 20 pixels left of the list and ends 20 pixels right of it, 70 to 530 around 90 to 510,
// with the same top and height so that the selector lines up with the rows.
const Rect kArrowRect = XYWH(70, 150, 460, K::kVisibleRows * K::kRowPitch);
const Rect kInstructionRect = XYWH(90, 70, 540, 60);

}  // namespace

// Each entry gives the row's value, its text, the theme type and the next screen. The value is not
// the position: the fifth row has 5 and the sixth has 4. The advanced kind must stay last, because
// UpdateData leaves it out by stopping after five.
const ThemeTypeContext::Kind ThemeTypeContext::kKinds[6] = {
    {0, 0x2019d, 2, 61}, {1, 0x2019e, 3, 69}, {2, 0x2019f, 5, 67},
    {3, 0x201a0, 1, 62}, {5, 0x201a1, 6, 110}, {4, 0x201a2, 4, 65},
};

ThemeTypeContext::ThemeTypeContext(const ContextRow* row) : ThemeBaseContext(row) {}
ThemeTypeContext::~ThemeTypeContext() = default;

// Makes the controls once, and later visits only refill the list. Without a main region it
// succeeds with no controls, which is why the other methods test their pointers.
ZelStatus ThemeTypeContext::Initialize() {
  if (ZelStatus s = ThemeBaseContext::Initialize()) return s;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return kZelOk;
  pHeaderCtrlM = new (Pool()) TextControl(kHeaderRect, region, RmGetString(kRmHeader).get(), kFont, 48);
  pListCtrlM = new (Pool()) ListControl(region, ListLayout{kListRect, kRowPitch, kVisibleRows, 0});
  pListCtrlM->SetFont(kFont);
  pArrowCtrlM = new (Pool()) ArrowControl(kArrowRect, region, 1, 1);
  pArrowCtrlM->SetRowHeight(kRowPitch);
  pTextCtrlM = new (Pool()) TextControl(kInstructionRect, region, RmGetString(kRmInstruction).get(), kFont, 22);
  pTextCtrlM->SetAlignment(1, 0);
  pTextCtrlM->SetWordWrap(1);
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, pArrowCtrlM.get(), GetDrawingScreen());
  behaviorM->SetArrows(1, 1, 1, 1);
  behaviorM->AddRow(pListCtrlM.get());
  listBehaviorM = behaviorM.get();
  return kZelOk;
}

int32_t ThemeTypeContext::FAdvancedOffered() { return GetAdvancedTheme(); }
int32_t ThemeTypeContext::FHiddenModes() { return AreBackdoorsEnabled(); }
// Leaves the check mark that OnSelect has drawn on the screen for a moment before the next screen
// opens.
void ThemeTypeContext::Pause() { UiDelay(false); }

void ThemeTypeContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  if (!behaviorM) return;
  behaviorM->SetKeySounds(fKeySoundsM);
  // Coming from the list of searches starts at the first row. Coming back from another screen
  // keeps the kind that was highlighted, which is read before UpdateData empties the list.
  const int32_t remembered = previousId == kListContext ? 0 : behaviorM->GetSelection();
  UpdateData();
  const int32_t rows = pListCtrlM->GetItemCount();
  behaviorM->ResetPosition();
  // The advanced row may have gone since the last visit: a remembered 5 with only five rows left
  // becomes 4.
  behaviorM->EnsureVisible(remembered < rows ? remembered : rows - 1);
  PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void ThemeTypeContext::UpdateData() {
  if (!pListCtrlM) return;
  pListCtrlM->RemoveAll();
  // Five leaves out the last entry of kKinds, the advanced kind.
  const int32_t count = FAdvancedOffered() ? 6 : 5;
  for (int32_t i = 0; i < count; i++)
    pListCtrlM->AddTextItem(RmGetString(kKinds[i].text).get(), new (Pool()) MenuId(kKinds[i].value), -1, 22, 0, 0,
                            0);
  behaviorM->SetItemCount(count);
}

void ThemeTypeContext::DisplayEverything(int32_t redraw, int32_t, int32_t slideIn) {
  if (!redraw) return;
  VxOsdRegion* region = GetMainRegion();
  // The header and the instruction share this region with the list, so clearing it means drawing
  // all of them again. This also wipes a check mark left by OnSelect.
  if (region)
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (pHeaderCtrlM) pHeaderCtrlM->Draw();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (behaviorM) behaviorM->Update(1);
  if (slideIn) SlideIn(region, GetDrawingScreen());
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ThemeTypeContext::OnUpDown(int32_t down) {
  if (behaviorM) behaviorM->MoveLine(down);
}

// Begins a new theme in memory and hands it to the next screen inside a ThemeState. The list row
// and the digit shortcut both come through here, so they start with the same origin.
void ThemeTypeContext::Start(int32_t themeType, int32_t nextContext) {
  ref<DbTheme> theme;
  DbTheme::NewDetached(&theme, Pool());
  theme->SetThemeType(themeType);
  ref<ThemeState> state = new (Pool()) ThemeState(theme.get());
  state->nThemeOriginM = ThemeState::kOriginNew;
  // Type 5 is the kind whose next screen in kKinds is 67, the genre screen, and a new theme has to
  // start there at the top level.
  if (themeType == 5) state->fGenreFromTopM = 1;
  if (pContextsM) pContextsM->GotoContext(nextContext, 0, state.get());
}

void ThemeTypeContext::OnSelect() {
  if (!behaviorM || !pListCtrlM) return;
  auto* row = dynamic_cast<MenuId*>(pListCtrlM->GetItemData(behaviorM->GetSelection()).get());
  if (!row) return;
  // The mark is placed by the row's position on the screen, while the row's data above is looked
  // up by its index in the list. The third visible row gives 150 + 2 * kRowPitch - 5.
  if (VxOsdRegion* region = GetMainRegion())
    UiDrawResourceImage(region, kCheckImage, 53, kListRect.top + kRowPitch * behaviorM->GetSelectedRow() - 5, 0);
  // Must come before Pause, or the wait would pass without the mark being visible.
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  Pause();
  // Looks the kind up by the row's value, as the values in kKinds do not follow the order of the
  // rows.
  for (const Kind& k : kKinds)
    if (k.value == row->nValueM) return Start(k.themeType, k.nextContext);
}

void ThemeTypeContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  // LEFT passes no object, so the list starts without any theme state from here.
  if (pContextsM) pContextsM->GotoContext(kListContext, 0, nullptr);
}

// Opens the advanced kind directly, even when its row is not offered, but only while FHiddenModes
// is nonzero. Type 4 is the same theme type that the last entry of kKinds uses.
void ThemeTypeContext::OnNumber(int32_t digit) {
  if (digit != kAdvancedDigit || !FHiddenModes()) return;
  Start(4, kAdvancedContext);
}

void ThemeTypeContext::DumpState(ZelDumper* dumper) {
  ThemeBaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
}

ZelStatus MakeThemeTypeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ThemeTypeContext(row);
  return kZelOk;
}
