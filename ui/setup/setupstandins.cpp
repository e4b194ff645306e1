// Stand-ins for the setup screens: enough to walk the satellite set-up.
#include "ui/setup/setupstandins.h"

#include <cstdio>

#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"

namespace {

constexpr int32_t kContextSetupGeneral = 14;
constexpr int32_t kContextParentalControls = 53;
constexpr int32_t kContextSystemInfo = 29;
constexpr int32_t kContextResetActions = 105;
constexpr int32_t kResetActionCardChaining = 38;  // "User initiated cam chaining"
constexpr int32_t kItemCardChaining = 139;
constexpr int32_t kRowTextSize = 22;

}  // namespace

SetupStandInContext::SetupStandInContext(const ContextRow* row) : SetupBaseContext(row), nPageM(-1), nArgumentM(0) {}

ZelStatus SetupStandInContext::Initialize() {
  if (ZelStatus status = SetUp(nullptr)) return status;
  CreateMenu(MenuListRect, 24, 13, 8, 0);
  return 0;
}

void SetupStandInContext::BuildRows(int32_t argument) {
  rowsM.clear();
  nPageM = -1;
  switch (GetContextId()) {
    case kContextSetupGeneral: {
      SetupGeneralPage* page = nullptr;
      int32_t count = 0;
      if (SetupGeneralSatellitePage(this, argument, &page, &count, nullptr) && page) {
        nPageM = argument;
        for (int32_t i = 0; i < count; i++)
          rowsM.push_back({page->rows[i].target, page->rows[i].text, page->rows[i].callback});
      }
      break;
    }
    case kContextParentalControls:
      for (int32_t item = 155; item <= 158; item++) rowsM.push_back({item, 0, nullptr});
      break;
    case kContextSystemInfo:
      rowsM.push_back({29, 0, nullptr});
      break;
    default:
      break;
  }
}

void SetupStandInContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  nArgumentM = args ? args->argument : 0;
  BuildRows(nArgumentM);
  if (pTextCtrlM) {
    char caption[96];
    snprintf(caption, sizeof caption, "%s (%d)", ContextClassName(GetContextId()), GetContextId());
    pTextCtrlM->SetTextCStr(caption);
    pTextCtrlM->Draw();
  }
  if (pListCtrlM) {
    pListCtrlM->RemoveAll();
    for (const Row& row : rowsM) {
      char number[16];
      snprintf(number, sizeof number, "%d", row.item);
      if (row.text) {
        ref<ZelString> text = RmGetString(row.text);
        pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
      } else {
        pListCtrlM->AddTextItemCStr(number, nullptr, -1, kRowTextSize);
      }
    }
    pListCtrlM->GetBehavior()->SetItemCount(pListCtrlM->GetItemCount());
    pListCtrlM->SetSelection(0);
    pListCtrlM->Draw();
  }
  DrawSetupProgress(0);
  if (drawingM) drawingM->Update();
}

void SetupStandInContext::OnSelect() {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (GetContextId() == kContextResetActions && nArgumentM == kResetActionCardChaining && navigation)
    return navigation->GotoMenuItem(kItemCardChaining, nullptr);
  if (rowsM.empty()) {
    if (navigation) return navigation->GoNext(0, nullptr);
    return PlayBonk();
  }
  const int32_t i = GetMenuSelection();
  if (i < 0 || i >= static_cast<int32_t>(rowsM.size())) return PlayBonk();
  const Row& row = rowsM[static_cast<size_t>(i)];
  if (row.callback) {
    if (row.callback(this, i) != 0) PlayBonk();
    return;
  }
  if (!navigation) return PlayBonk();
  // A row without a target page (-1) goes on to the step after this one.
  navigation->GotoMenuItem(row.item, nullptr);
}

void SetupStandInContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpCString("class", ContextClassName(GetContextId()));
  dumper->DumpInt("page", nPageM);
  dumper->DumpInt("rows", static_cast<int32_t>(rowsM.size()));
}

ZelStatus MakeSetupStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupStandInContext(row);
  return 0;
}
