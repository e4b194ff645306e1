// The satellite set-up's error page.
#include "ui/satellite/setupsaterrorcontext.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/setup/resourceformat.h"

namespace {

// MarkGuidedSetup writes the same bit that GuidedSetupComplete tests, so both must go through this
// constant; otherwise the third row would be worded from a different state than the one its choice
// records.
constexpr uint32_t kGuidedSetupBit = 2;
constexpr int32_t kRowTextSize = 22;

// Guide status and control events.
constexpr uint16_t kEvtApgControl = 50;
constexpr uint16_t kApgControlBootNow = 6;
constexpr uint16_t kApgStatusFinished = 0;

// Texts.
constexpr RmId kTitleGuide = 0x220071;
constexpr RmId kTitleDish = 0x220057;
constexpr RmId kTextNetworks = 0x220075;
constexpr RmId kTextBootFormat = 0x220072;
constexpr RmId kTextBootComplete = 0x220073;
constexpr RmId kTextBootGuided = 0x220074;
constexpr RmId kRowRetry = 0x220076;
constexpr RmId kRowDishType = 0x220077;
constexpr RmId kRowMainMenu = 0x220078;
constexpr RmId kRowContinueSetup = 0x220079;
constexpr RmId kRowLiveTv = 0x22007A;
constexpr RmId kRowSignal = 0x2200A4;
constexpr RmId kRowAcquire = 0x220056;

// Menu items.
constexpr int32_t kItemGuidedStart = 173;
constexpr int32_t kItemGuidedDishType = 175;
constexpr int32_t kItemDishType = 198;
constexpr int32_t kItemGuidedSignal = 180;
constexpr int32_t kItemSignal = 204;
constexpr int32_t kItemGuidedAcquire = 183;
constexpr int32_t kItemAcquire = 207;
constexpr int32_t kItemGuidedContinue = 172;
constexpr int32_t kItemLiveTv = 9;
constexpr int32_t kItemCentral = 2;

// Reduces the test to 0 or 1. It only words the third row in UpdateData; where that row leads is
// decided in OnSelect by the current navigation item.
int32_t GuidedSetupComplete() { return TestSetupCompleteBits(kGuidedSetupBit, 1) != 0; }

}  // namespace

SetupSatErrorContext::SetupSatErrorContext(const ContextRow* row) : SetupBaseContext(row), nErrorKindM(0) {}

SetupSatErrorContext::~SetupSatErrorContext() = default;

ZelStatus SetupSatErrorContext::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupSatErrorContext(row);
  return 0;
}

ZelStatus MakeSetupSatErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return SetupSatErrorContext::Create(out, pool, row);
}

// SetUp comes first because a failing status ends the initialization there, before the failure
// text and the menu are made.
ZelStatus SetupSatErrorContext::Initialize() {
  // The title starts empty since it depends on the error kind, which is known only in Enter.
  ref<ZelString> empty = new (Pool()) ZelString("");
  if (ZelStatus status = SetUp(empty.get())) return status;
  fNewScrollM = 1;
  failureTextM = new (Pool()) ZelString("");
  nTextListOffsetM = 5;
  CreateMenu(MenuListRect, 24, 13, 8, 0);
  return 0;
}

// The manager's navigation takes precedence over the page's own pointer. The result can still be
// null, so callers test it before use.
NavigationMgr* SetupSatErrorContext::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

// Picks title, explanation and text size by the error kind, then fills the list and draws.
// nErrorKindM has to be stored before UpdateData runs, because the rows are chosen from it.
void SetupSatErrorContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  // Without arguments the kind becomes 0, which matches no case: title and explanation end up
  // empty and the list gets no rows.
  nErrorKindM = args ? args->argument : 0;
  ref<ZelString> title;
  ref<ZelString> text;
  int32_t size = 22;
  switch (nErrorKindM) {
    case kNetworksFailed:
      title = RmGetString(kTitleGuide);
      text = RmGetString(kTextNetworks);
      break;
    case kBootFailed: {
      title = RmGetString(kTitleGuide);
      // The reason is fetched first because it is inserted into the outer format; a string that
      // was not found goes in as empty text, since the format needs a valid pointer.
      ref<ZelString> reason = RmGetString(FSetupNotComplete(1) ? kTextBootGuided : kTextBootComplete);
      RmFormatChecked(&text, Pool(), kTextBootFormat, "s", reason ? reason->Utf8() : "");
      break;
    }
    case kDishFailed: {
      title = RmGetString(kTitleDish);
      size = 19;
      // Only the auto-configuration screen brings a summary; any other way
      // in shows the last one.
      if (previousId == kContextAutoConfig && args)
        if (auto* summary = dynamic_cast<ZelString*>(args->object.get()))
          failureTextM = new (Pool()) ZelString(summary->Utf8());
      text = failureTextM;
      break;
    }
    default:
      break;
  }
  // From here on both references hold a string, so the controls below are not handed a null
  // pointer.
  if (!title) title = new (Pool()) ZelString("");
  if (!text) text = new (Pool()) ZelString("");
  if (pTextCtrlM) pTextCtrlM->SetText(title.get());
  if (pListCtrlM) pListCtrlM->SetArrowsFlag(0);
  // The explanation control is made anew on each entry since its size belongs to its style: 19 for
  // a dish failure, 22 for the other kinds.
  if (VxOsdRegion* region = GetMainRegion()) {
    TextStyle style{};
    style.rect = SatErrorTextRect;
    style.font = kTextFontFranklin;
    style.size = size;
    style.wordWrap = 1;
    style.flags = 0;
    style.hAlign = kTextAlignLeft;
    style.vAlign = kTextVAlignTop;
    pInstructionsCtrlM = new (Pool()) TextControl(region, style, text.get());
  }
  // DisplayEverything draws the list as it stands, so rows added after it would not show until the
  // next drawing.
  UpdateData();
  DisplayEverything(0, 0, 1);
  if (drawingM) drawingM->Update();
}

void SetupSatErrorContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

// Rebuilds the list from nothing for the current kind. The order of the rows is a contract with
// OnSelect, which switches on the bare row index: a row moved here has to be moved there as well.
void SetupSatErrorContext::UpdateData() {
  if (!pListCtrlM) return;
  pListCtrlM->RemoveAll();
  // Zero marks an unused slot, which the loop below skips; an unknown kind therefore leaves the
  // list empty.
  RmId rows[3] = {0, 0, 0};
  const int32_t complete = GuidedSetupComplete();
  switch (nErrorKindM) {
    case kNetworksFailed:
      rows[0] = kRowRetry, rows[1] = kRowDishType, rows[2] = complete ? kRowLiveTv : kRowContinueSetup;
      break;
    case kBootFailed:
      // Differs from the network case only in offering the main menu instead of live TV, in step
      // with the item OnSelect opens for row 2 of each kind.
      rows[0] = kRowRetry, rows[1] = kRowDishType, rows[2] = complete ? kRowMainMenu : kRowContinueSetup;
      break;
    case kDishFailed:
      rows[0] = kRowDishType, rows[1] = kRowSignal, rows[2] = kRowAcquire;
      break;
    default:
      break;
  }
  for (RmId id : rows) {
    if (!id) continue;
    ref<ZelString> text = RmGetString(id);
    pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
  }
  ListBehavior* behavior = pListCtrlM->GetBehavior();
  if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->SetArrows(1, 1, 1, 1);
  // The behaviour needs the count of the rebuilt list, 3 for a known kind and 0 otherwise, before
  // its position and selection are set anew.
  behavior->SetItemCount(pListCtrlM->GetItemCount());
  behavior->ResetPosition();
  behavior->SetSelection(0);
  if (auto* scroll = dynamic_cast<ScrollListBehavior*>(behavior)) scroll->EnsureVisible(0);
}

// Both regions are cleared before anything is drawn. Each control is tested because it can be
// absent: Enter makes the explanation only when there is a main region.
void SetupSatErrorContext::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  if (VxOsdRegion* strip = GetBackgroundRegion()) strip->GetOsdRegion()->FillClip(0);
  if (VxOsdRegion* main = GetMainRegion()) main->GetOsdRegion()->FillClip(0);
  if (slideIn) SlideIn(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInstructionsCtrlM) pInstructionsCtrlM->Draw();
  if (pListCtrlM) pListCtrlM->Draw();
  DrawSetupProgress(0);
}

// Judges by the current navigation item, not by the completed bit. Item 182 counts for a dish
// failure, 184 and 185 for the other kinds, so kind 49 on item 184 gives 0. Without navigation the
// answer is 0 too.
int32_t SetupSatErrorContext::FInGuidedSequence() const {
  NavigationMgr* navigation = Navigation();
  if (!navigation) return 0;
  const int32_t item = navigation->GetCurrentItem();
  if (nErrorKindM == kDishFailed) return item == 182;
  return item == 184 || item == 185;
}

void SetupSatErrorContext::GoToItem(int32_t item) {
  NavigationMgr* navigation = Navigation();
  if (!navigation) return;
  if (!navigation->PopTo(item, 1)) navigation->GotoMenuItem(item, nullptr);
}

// OnSelect passes 0 when the dish type is to be chosen again outside the guided sequence, and 1
// when the user moves on from there.
void SetupSatErrorContext::MarkGuidedSetup(int32_t complete) { SetComplete(Pool(), kGuidedSetupBit, complete); }

void SetupSatErrorContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (NavigationMgr* navigation = Navigation()) navigation->PopEntry(1);
}

void SetupSatErrorContext::OnSelect() {
  NavigationMgr* navigation = Navigation();
  if (!navigation || !pListCtrlM) return;
  const int32_t row = pListCtrlM->GetSelection();
  // Taken once before any move, because popping entries changes the current item on which the
  // answer rests.
  const int32_t guided = FInGuidedSequence();
  if (nErrorKindM == kNetworksFailed || nErrorKindM == kBootFailed) {
    switch (row) {
      case 0:
        // The request is posted before the page pops itself, and nothing here waits for its
        // outcome.
        if (pContextsM) pContextsM->PostEvent(EvtEvent::Make(kEvtApgControl, kApgControlBootNow));
        return navigation->PopEntry(1);
      case 1:
        if (guided) {
          // Unwinding to item 173 first takes the later steps of the sequence off the stack, so
          // the dish type is reached from the start.
          navigation->PopToItem(kItemGuidedStart);
          return GoToItem(kItemGuidedDishType);
        }
        MarkGuidedSetup(0);
        return GoToItem(kItemDishType);
      case 2:
        if (guided) return navigation->GotoMenuItem(kItemGuidedContinue, nullptr);
        MarkGuidedSetup(1);
        return navigation->GotoMenuItem(nErrorKindM == kNetworksFailed ? kItemLiveTv : kItemCentral, nullptr);
      default:
        return;
    }
  }
  // An unknown kind has no rows and therefore no action.
  if (nErrorKindM != kDishFailed) return;
  switch (row) {
    case 0:
      if (guided) {
        navigation->PopToItem(kItemGuidedStart);
        return GoToItem(kItemGuidedDishType);
      }
      return GoToItem(kItemDishType);
    case 1:
      return GoToItem(guided ? kItemGuidedSignal : kItemSignal);
    case 2:
      // Opened directly and not through GoToItem, so an entry for this item already on the stack
      // is not looked for.
      return navigation->GotoMenuItem(guided ? kItemGuidedAcquire : kItemAcquire, nullptr);
    default:
      return;
  }
}

void SetupSatErrorContext::OnApgStatusFilter(const EvtEvent& event) {
  SetupBaseContext::OnApgStatusFilter(event);
  if (nErrorKindM != kNetworksFailed && nErrorKindM != kBootFailed) return;
  if (event.SubCode() != kApgStatusFinished) return;
  NavigationMgr* navigation = Navigation();
  if (!navigation) return;
  // Goes where row 2 would in the guided sequence. Outside it both kinds lead to item 2, although
  // row 2 of a network failure leads to item 9.
  if (FInGuidedSequence()) return navigation->GotoMenuItem(kItemGuidedContinue, nullptr);
  MarkGuidedSetup(1);
  navigation->GotoMenuItem(kItemCentral, nullptr);
}

// Read back from the control, not from a stored copy, so the answer is the text set for display,
// or null while there is no control.
const ZelString* SetupSatErrorContext::GetTitleText() const { return pTextCtrlM ? pTextCtrlM->GetText() : nullptr; }

const ZelString* SetupSatErrorContext::GetExplanationText() const {
  return pInstructionsCtrlM ? pInstructionsCtrlM->GetText() : nullptr;
}

void SetupSatErrorContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpInt("nErrorKindM", nErrorKindM);
  dumper->DumpString("failureTextM", failureTextM.get());
}
