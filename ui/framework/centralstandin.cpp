// The stand-in central menu: the named entries as a list.
#include "ui/framework/centralstandin.h"

#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/recicons.h"

namespace {

constexpr int32_t kVisibleRows = 10;
constexpr int32_t kRowHeight = 25;
constexpr int32_t kRowGap = 5;
constexpr int32_t kTextSize = 20;

const NamedEntry* Entries(int32_t* count) { return MenuNamedEntries(count); }

}  // namespace

CentralStandInContext::CentralStandInContext(const ContextRow* row) : StandInContext(row) {}

CentralStandInContext::~CentralStandInContext() = default;

const char* CentralStandInContext::EntryLabel(const NamedEntry& entry) {
  return entry.name ? entry.name : ContextClassName(entry.context);
}

int32_t CentralStandInContext::GetSelection() const { return listM ? listM->GetSelection() : 0; }

void CentralStandInContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  CountKeluCentralEntry();
  if (!listM && GetMainRegion()) {
    ListLayout layout{Rect(120, 50, 600, 50 + kVisibleRows * (kRowHeight + kRowGap)), kRowHeight, kVisibleRows,
                      kRowGap};
    listM = new (Pool()) ListControl(GetMainRegion(), layout);
    int32_t count = 0;
    const NamedEntry* entries = Entries(&count);
    for (int32_t i = 0; i < count; i++) listM->AddTextItemCStr(EntryLabel(entries[i]), nullptr, -1, kTextSize);
    listM->GetBehavior()->SetItemCount(listM->GetItemCount());
    listM->SetHighlight(1, 4);
  }
  if (!promotionM && MakeCentralPromotion) MakeCentralPromotion(&promotionM, Pool());
  StandInContext::Enter(args, previousId, previous);
  if (promotionM) {
    ref<ZelString> name = promotionM->Setup() ? promotionM->GetDisplayName() : nullptr;
    DrawLine(4, name ? name->Utf8() : "");
    if (RmId hint = name ? promotionM->GetPlayHint() : 0) DrawImageResource(hint, GetMainRegion(), 80, 380);
  }
  Draw();
}

void CentralStandInContext::Draw() {
  if (listM) listM->Draw();
  if (drawingM) drawingM->Update();
}

void CentralStandInContext::OnUpDown(int32_t down) {
  if (!listM) return;
  int32_t before = listM->GetSelection();
  if (down) {
    listM->SelectNext();
  } else {
    listM->SelectPrevious();
  }
  // The list does not wrap: a move past either end is refused.
  if (listM->GetSelection() == before) return PlayBonk();
  Draw();
}

void CentralStandInContext::OnSelect() {
  int32_t count = 0;
  const NamedEntry* entries = Entries(&count);
  int32_t i = GetSelection();
  if (i < 0 || i >= count) return PlayBonk();
  // Asked now: the manager may have been given its navigation after this screen was made.
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) return navigation->GotoNamed(entries[i].id, nullptr);
  if (pContextsM) pContextsM->GotoContext(entries[i].context, -1, nullptr);
}

void CentralStandInContext::OnPlay() {
  if (!promotionM) return PlayBonk();
  promotionM->OnPlay();
}

void CentralStandInContext::DumpState(ZelDumper* dumper) {
  StandInContext::DumpState(dumper);
  int32_t count = 0;
  const NamedEntry* entries = Entries(&count);
  int32_t i = GetSelection();
  dumper->DumpInt("selection", i);
  if (i >= 0 && i < count) dumper->DumpCString("entry", EntryLabel(entries[i]));
  if (ref<ZelString> name = promotionM ? promotionM->GetDisplayName() : nullptr) {
    dumper->DumpCString("promotion", name->Utf8());
    dumper->DumpHex("playHint", promotionM->GetPlayHint());
  }
}

ZelStatus MakeCentralStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) CentralStandInContext(row);
  return 0;
}
