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
constexpr int32_t kContextCardChaining = 95;  // the screen of item 139
constexpr int32_t kRowTextSize = 22;

// Plain titles for the set-up pages that have no screen of their own yet.
struct StandInTitle {
  int32_t context;
  const char* title;
};
constexpr StandInTitle kTitles[] = {
    {14, "Settings"},          {20, "Your Area"},          {27, "Setup Is Complete"},
    {29, "System Information"}, {30, "Welcome"},            {53, "Parental Controls"},
    {74, "Setup"},             {105, "Reset Options"},
};
// Words for the rows that name a menu item without a text.
struct StandInRow {
  int32_t item;
  const char* text;
};
constexpr StandInRow kRowWords[] = {
    {155, "Turn locks on or off"}, {156, "Channel locks"}, {157, "Ratings locks"},
    {158, "Spending limit"},       {29, "System details"},        {60, "VCR settings"},
};

const char* TitleOf(int32_t context) {
  for (const StandInTitle& t : kTitles)
    if (t.context == context) return t.title;
  return "Setup";
}

const char* RowWordsOf(int32_t item) {
  for (const StandInRow& r : kRowWords)
    if (r.item == item) return r.text;
  return "Continue";
}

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

void SetupStandInContext::CheckEnter(int32_t* id, ContextArgs* args) {
  if (*id == kContextResetActions && args && args->argument == kResetActionCardChaining) *id = kContextCardChaining;
}

void SetupStandInContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  // The menus' loop video behind the page, as on every other set-up screen:
  // without its lead-in the first pages (the welcome, the first settings)
  // stood on black until a screen that plays one came.
  PlayLeadIn(args);
  nArgumentM = args ? args->argument : 0;
  BuildRows(nArgumentM);
  if (pTextCtrlM) {
    SetupGeneralPage* page = nullptr;
    int32_t count = 0;
    if (nPageM >= 0 && SetupGeneralSatellitePage(this, nPageM, &page, &count, nullptr) && page && page->title)
      pTextCtrlM->SetText(RmGetString(page->title).get());
    else
      pTextCtrlM->SetTextCStr(TitleOf(GetContextId()));
    pTextCtrlM->Draw();
  }
  if (pListCtrlM) {
    pListCtrlM->RemoveAll();
    for (const Row& row : rowsM) {
      if (row.text) {
        ref<ZelString> text = RmGetString(row.text);
        pListCtrlM->AddTextItem(text.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
      } else {
        pListCtrlM->AddTextItemCStr(RowWordsOf(row.item), nullptr, -1, kRowTextSize);
      }
    }
    // A page without choices still says what SELECT does: an empty list
    // drew only its highlight box.
    if (rowsM.empty()) pListCtrlM->AddTextItemCStr("Press SELECT to continue", nullptr, -1, kRowTextSize);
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
