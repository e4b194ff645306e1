// The dish type page.
#include "ui/satellite/setupdishtype.h"

#include "db/cache/dbjob.h"
#include "db/schema/dbsatconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"

const uint8_t SingleDishPorts[1][kNetworkPortEntryBytes] = {{0, 0, 0, 3, 1, 2, 2, 0}};
const uint8_t DualDishPorts[2][kNetworkPortEntryBytes] = {{0, 0, 0, 3, 1, 2, 2, 0}, {0, 3, 0, 3, 3, 2, 4, 0}};
const uint8_t TripleDishPorts[3][kNetworkPortEntryBytes] = {
    {0, 0, 0, 3, 1, 2, 2, 0}, {0, 3, 0, 3, 3, 2, 4, 0}, {0, 2, 0, 0, 0, 2, 4, 0}};

namespace {

constexpr RmId kRmTitle = 0x220016;
constexpr RmId kRmPageText = 0x22002A;
constexpr RmId kRmChoices[SetupDishType::kChoices] = {0x220027, 0x220028, 0x220029};
constexpr RmId kRmInternalErrorTitle = 0x200C4;
constexpr uint32_t kImageSingle = 0x1A0038;
constexpr uint32_t kImageDual = 0x1A0039;
constexpr uint32_t kImageThird = 0x1A003A;
constexpr int32_t kItemFirstSequence = 175;
constexpr int32_t kArrowValueWidth = 445;
constexpr int32_t kChoiceTextSize = 22;

struct Choice {
  int32_t dishType;
  int32_t connectionType;
  const uint8_t* ports;
  int32_t count;
  const char* log;
};

const Choice kChoiceTable[SetupDishType::kChoices] = {
    {1, 2, SingleDishPorts[0], 1, "Satellite Setup: Single Dish Type"},
    {2, 1, DualDishPorts[0], 2, "Satellite Setup: Dual Dish Type"},
    {3, 1, TripleDishPorts[0], 3, "Satellite Setup: Triple Dish Type"},
};

}  // namespace

SetupDishType::SetupDishType(const ContextRow* row) : SetupBaseContext(row) {}

SetupDishType::~SetupDishType() { pChoicesCtrlM = nullptr; }

ZelStatus SetupDishType::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupDishType(row);
  return 0;
}

ZelStatus MakeSetupDishType(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return SetupDishType::Create(out, pool, row);
}

ZelStatus SetupDishType::Initialize() {
  ref<ZelString> title = RmGetString(kRmTitle);
  if (ZelStatus status = SetUp(title.get())) return status;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  // The choices are the base's menu, so its moves and check mark serve them.
  pChoicesCtrlM = new (Pool()) ListControl(region, DishTypeListLayout);
  pChoicesCtrlM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  pChoicesCtrlM->SetHighlight(1, 4);
  pListCtrlM = pChoicesCtrlM;
  pMarkListM = new (Pool()) ListControl(region, DishTypeMarkLayout);
  ref<ZelString> text = RmGetString(kRmPageText);
  pInstructionsCtrlM = new (Pool()) TextControl(region, SatellitePageTextStyle, text.get());
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetWidth(kArrowValueWidth);
  pArrowCtrlM->SetArrowState(7, 0, 0, 1, 0, 1);
  return 0;
}

NavigationMgr* SetupDishType::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

int32_t SetupDishType::GetSelection() const { return pChoicesCtrlM ? pChoicesCtrlM->GetSelection() : -1; }

void SetupDishType::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  NavigationMgr* navigation = Navigation();
  const int32_t first = navigation && navigation->GetCurrentItem() == kItemFirstSequence;
  if (pArrowCtrlM) pArrowCtrlM->SetArrowState(pArrowCtrlM->GetSelectedRow(), 1, 1, first, 1, 1);
  UpdateData();
  ref<DbSatConfig> config;
  int32_t dish = 1;
  if (DbRetryJob(Pool(), [&]() { return GetSatConfigNoRetry(&config); }) == kZelOk && config)
    dish = config->GetDishType();
  const int32_t row = dish - 1;
  if (pChoicesCtrlM) pChoicesCtrlM->SetSelection(row >= 0 && row < kChoices ? row : 0);
  MarkItem(row >= 0 && row < kChoices ? row : -1);
  DisplayEverything(0, 0, 1);
  if (drawingM) drawingM->Update();
  fDisplayedM = 1;
}

void SetupDishType::Exit(ContextArgs* args) {
  FillSegmentList(args);
  if (pChoicesCtrlM) pChoicesCtrlM->RemoveAll();
  SetupBaseContext::Exit(args);
}

void SetupDishType::UpdateData() {
  if (!pChoicesCtrlM) return;
  pChoicesCtrlM->RemoveAll();
  for (RmId id : kRmChoices) {
    ref<ZelString> text = RmGetString(id);
    pChoicesCtrlM->AddTextItem(text.get(), nullptr, -1, kChoiceTextSize, 0, 0, 0);
  }
  pChoicesCtrlM->GetBehavior()->SetItemCount(kChoices);
}

void SetupDishType::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  VxOsdRegion* region = GetMainRegion();
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInstructionsCtrlM) pInstructionsCtrlM->Draw();
  if (pChoicesCtrlM) pChoicesCtrlM->Draw();
  if (region) {
    region->GetOsdRegion()->FillRect(DishTypePictureRect, 0);
    auto draw = [&](uint32_t id, int32_t x, int32_t y) {
      if (ref<ImageCacheItem> picture = RmGetImage(id)) region->DrawImage(x, y, picture.get(), true, false, false);
    };
    switch (GetSelection()) {
      case 0: draw(kImageSingle, 505, 150); break;
      case 1: draw(kImageDual, 505, 150); break;
      case 2:
        draw(kImageDual, 505, 150);
        draw(kImageThird, 517, 144);
        break;
      default: break;
    }
  }
  DrawSetupProgress(0);
  if (slideIn) SlideIn(0);
  if (pMarkListM) pMarkListM->Draw();
}

void SetupDishType::Redraw() {
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
}

void SetupDishType::OnUpDown(int32_t down) {
  if (!pChoicesCtrlM) return PlayBonk();
  const int32_t before = pChoicesCtrlM->GetSelection();
  if (down) {
    pChoicesCtrlM->SelectNext();
  } else {
    pChoicesCtrlM->SelectPrevious();
  }
  if (pChoicesCtrlM->GetSelection() == before) return PlayBonk();
  Redraw();
}

void SetupDishType::OnSurf(int32_t up) {
  if (!pChoicesCtrlM) return PlayBonk();
  // All three choices are one page: a page moves to the end.
  const int32_t to = up ? 0 : kChoices - 1;
  if (pChoicesCtrlM->GetSelection() == to) return PlayBonk();
  pChoicesCtrlM->SetSelection(to);
  Redraw();
}

void SetupDishType::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  NavigationMgr* navigation = Navigation();
  if (navigation && navigation->GetCurrentItem() == kItemFirstSequence) return navigation->PopEntry(1);
  PlayBonk();
}

ZelStatus SetupDishType::SaveDishType(SetupDishType*, int32_t row) {
  ref<DbSatConfig> config;
  if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
  if (row < 0 || row >= kChoices) {
    config->SetDishType(1);
    return DbJobSaveObject(config.get());
  }
  const Choice& c = kChoiceTable[row];
  config->SetDishType(c.dishType);
  config->SetConnectionType(c.connectionType);
  if (ZelStatus s = WriteNetworkPortInfo(config.get(), c.count, c.ports)) return s;
  ZelLog(0, 6, "Vismora", "%s", c.log);
  return DbJobSaveObject(config.get());
}

ZelStatus SetupDishType::StoreChoice(int32_t row) {
  return DbRetryJob(Pool(), [&]() { return SaveDishType(this, row); });
}

void SetupDishType::OnSelect() {
  const int32_t row = GetSelection();
  const int32_t marked = GetMarkedRow();
  MarkItem(row);
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
  if (pArrowCtrlM) pArrowCtrlM->Draw(1);
  const ZelStatus s = StoreChoice(row);
  if (s != kZelOk) {
    // The choice did not reach the database: say so and stay, the mark
    // back where the stored value is.
    ZelLog(0, 3, "Vismora", "Satellite Setup: dish type not saved (%s)", ZelErrorName(s));
    MarkItem(marked);
    Redraw();
    DialogManager* dialogs = pContextsM ? pContextsM->GetDialogManager() : pDialogsM;
    if (dialogs) {
      ref<ZelString> title = RmGetString(kRmInternalErrorTitle);
      ref<ZelString> text = new (Pool()) ZelString("An internal error occurred:\n\nThe dish type could not be saved.");
      dialogs->ShowOKDialog(title.get(), text.get(), 1, 0);
    }
    return;
  }
  if (NavigationMgr* navigation = Navigation()) navigation->GotoMenuItem(-1, nullptr);
}

void SetupDishType::DumpState(ZelDumper* dumper) { SetupBaseContext::DumpState(dumper); }
