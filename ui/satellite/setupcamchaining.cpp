// The card chaining screen.
#include "ui/satellite/setupcamchaining.h"

#include "graphics/resourcemanager.h"
#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"

namespace {

constexpr RmId kRmTitle = 0x220085;
constexpr RmId kRmSelectHint = 0x2003B;
constexpr int32_t kStateEntry = 2;
constexpr uint32_t kStateByte = 12;
constexpr int32_t kItemCentral = 2;
constexpr int32_t kSoundChained = 5;

struct StateRow {
  RmId text;
  int32_t sound;  // 0 none, 5 the chained sound, -1 the error sound
  int32_t chain;  // SELECT chains (again); else it leaves for live TV
};

// By state 0 to 10 (10: any value the card is not known to send).
constexpr StateRow kStates[11] = {
    {0x220049, kSoundChained, 0}, {0x220043, 0, 1}, {0x220042, 0, 1},  {0x220046, -1, 0},
    {0x220047, -1, 0},            {0x220047, -1, 0}, {0x220048, -1, 1}, {0x220044, 0, 1},
    {0x220045, -1, 1},            {0x220044, -1, 1}, {0x220047, -1, 0},
};

const StateRow& RowOf(int32_t state) { return kStates[state >= 0 && state <= 10 ? state : 10]; }

}  // namespace

SetupCamChainingContext::SetupCamChainingContext(const ContextRow* row)
    : SetupBaseContext(row), nStateM(kStateEntry) {}

SetupCamChainingContext::~SetupCamChainingContext() = default;

ZelStatus MakeSetupCamChainingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupCamChainingContext(row);
  return 0;
}

ZelStatus SetupCamChainingContext::Initialize() {
  ref<ZelString> title = RmGetString(kRmTitle);
  if (ZelStatus status = SetUp(title.get())) return status;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  ref<ZelString> empty = new (Pool()) ZelString("");
  pInfoCtrlM = new (Pool()) TextControl(region, CamChainingTextStyle, empty.get());
  ref<ZelString> hint = RmGetString(kRmSelectHint);
  pSelectCtrlM = new (Pool()) TextControl(region, CamChainingHintStyle, hint.get());
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetArrowState(7, 0, 0, 0, 1, 1);
  return 0;
}

const ZelString* SetupCamChainingContext::GetInfoText() const {
  return pInfoCtrlM ? pInfoCtrlM->GetText() : nullptr;
}

void SetupCamChainingContext::ShowStateText() {
  if (!pInfoCtrlM) return;
  ref<ZelString> text = RmGetString(RowOf(nStateM).text);
  pInfoCtrlM->SetText(text.get());
}

void SetupCamChainingContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  nStateM = kStateEntry;
  ShowStateText();
  DisplayEverything(0, 0, 1);
  if (drawingM) drawingM->Update();
}

void SetupCamChainingContext::Exit(ContextArgs* args) { SetupBaseContext::Exit(args); }

void SetupCamChainingContext::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  PlayBonk();
}

void SetupCamChainingContext::OnSelect() {
  if (!RowOf(nStateM).chain) {
    NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
    if (navigation) navigation->ResetTo(kItemCentral);
    if (pContextsM) pContextsM->GotoContext(kContextLiveTv, 0, nullptr);
    return;
  }
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (cam) {
    ref<CopyCard> request = new (Pool()) CopyCard(0);
    ref<CopyStatus> response = new (Pool()) CopyStatus();
    // Blocks the event thread for up to the card's time-out.
    // A short or foreign answer says nothing about the chaining.
    if (cam->SendAndWait(0, request.get(), response.get()) && response->GetCommand() == kCamCopyStatus &&
        response->GetLength() > kStateByte) {
      nStateM = response->GetCopyStatus();
    } else {
      nStateM = kStateNoAnswer;
    }
    ZelLog(0, 6, "Vismora", "Cam Chaining Status = %d", nStateM);
  }
  UpdateData();
}

void SetupCamChainingContext::UpdateData() {
  ShowStateText();
  const int32_t sound = RowOf(nStateM).sound;
  if (sound > 0) PlaySound(sound);
  if (sound < 0) PlayBonk();
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
}

void SetupCamChainingContext::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  if (VxOsdRegion* region = GetBackgroundRegion()) region->GetOsdRegion()->FillClip(0);
  if (VxOsdRegion* region = GetMainRegion()) region->GetOsdRegion()->FillClip(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (pInfoCtrlM) pInfoCtrlM->Draw();
  if (pSelectCtrlM) pSelectCtrlM->Draw();
  if (slideIn) SlideIn(0);
}

void SetupCamChainingContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpInt("nStateM", nStateM);
  if (pInfoCtrlM) BaseControl::DumpNamedControl(dumper, "pInfoCtrlM", pInfoCtrlM.get());
  if (pSelectCtrlM) BaseControl::DumpNamedControl(dumper, "pSelectCtrlM", pSelectCtrlM.get());
}
