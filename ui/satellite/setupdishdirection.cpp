// The dish pointing page.
#include "ui/satellite/setupdishdirection.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbsatconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/setup/resourceformat.h"

namespace {

constexpr RmId kTitle = 0x220012;
constexpr RmId kInfo = 0x22002C;
constexpr RmId kInfoMultiDish = 0x22002D;
constexpr RmId kInfoNotFound = 0x22002E;
constexpr RmId kAzimuth = 0x22002F;
constexpr RmId kElevation = 0x220030;
constexpr RmId kTilt = 0x220031;
constexpr RmId kHint = 0x2003B;
constexpr RmId kDegreeCode = 0x180046;
constexpr RmId kAzimuthPicture = 0x280011;
constexpr RmId kElevationPicture = 0x280012;
constexpr RmId kTiltPicture = 0x280013;

constexpr int32_t kSingleDishShift = 120;

ref<ZelString> Empty(ZelMempool* pool) { return new (pool) ZelString(""); }

}  // namespace

SetupDishDirection::SetupDishDirection(const ContextRow* row) : SetupBaseContext(row), fValuesValidM(0) {}

SetupDishDirection::~SetupDishDirection() = default;

ZelStatus SetupDishDirection::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupDishDirection(row);
  return 0;
}

ZelStatus MakeSetupDishDirection(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return SetupDishDirection::Create(out, pool, row);
}

ZelStatus SetupDishDirection::Initialize() {
  ref<ZelString> title = RmGetString(kTitle);
  if (!title) title = Empty(Pool());
  if (ZelStatus status = SetUp(title.get())) return status;
  VxOsdRegion* region = GetMainRegion();
  if (!region) return 0;
  TextStyle info = DishDirectionTitleStyle;
  info.hAlign = kTextAlignCenter;
  pInfoCtrlM = new (Pool()) TextControl(region, info, Empty(Pool()).get());
  ref<ZelString> hint = RmGetString(kHint);
  pHintCtrlM = new (Pool()) TextControl(region, DishDirectionHintStyle, hint.get());
  pAzimuthCtrlM = new (Pool()) TextControl(region, DishDirectionColumn1Style, Empty(Pool()).get());
  pElevationCtrlM = new (Pool()) TextControl(region, DishDirectionColumn2Style, Empty(Pool()).get());
  pTiltCtrlM = new (Pool()) TextControl(region, DishDirectionColumn3Style, Empty(Pool()).get());
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetArrowState(7, 0, 0, 1, 1, 1);
  return 0;
}

NavigationMgr* SetupDishDirection::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

void SetupDishDirection::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  PlayLeadIn(args);
  fValuesValidM = 1;
  UpdateData();
  DisplayEverything(0, 0, 1);
  if (drawingM) drawingM->Update();
  fDisplayedM = 1;
}

void SetupDishDirection::Exit(ContextArgs* args) {
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

void SetupDishDirection::UpdateData() {
  if (!pInfoCtrlM) return;
  int32_t code = 0;
  // A missing or unreadable postal code looks up code 0.
  if (GetPostalCodeNumber(Pool(), &code) != 0) code = 0;
  DishDirectionRecord record{};
  ref<ZelString> text;
  if (ComputeDishDirection(Pool(), static_cast<uint32_t>(code), &record) != 0) {
    ZelLog(0, 6, "Vismora", "Error computing direction info for %ld", static_cast<long>(code));
    RmFormatChecked(&text, Pool(), kInfoNotFound, "d", code);
    pInfoCtrlM->SetText(text.get());
    fValuesValidM = 0;
    return;
  }
  ref<ZelString> name;
  const int32_t type = GetDishTypeName(&name);
  if (!name) name = Empty(Pool());
  ref<ZelString> extra = type == 1 ? Empty(Pool()) : RmGetString(kInfoMultiDish);
  if (!extra) extra = Empty(Pool());
  RmFormatChecked(&text, Pool(), kInfo, "dss", code, name->Utf8(), extra->Utf8());
  pInfoCtrlM->SetText(text.get());
  ref<ZelString> degree;
  MakeCharString(&degree, Pool(), static_cast<uint32_t>(RmGetInteger(kDegreeCode)));
  const char* deg = degree ? degree->Utf8() : "";
  RmFormatChecked(&text, Pool(), kAzimuth, "ds", static_cast<int>(record.azimuth), deg);
  pAzimuthCtrlM->SetText(text.get());
  RmFormatChecked(&text, Pool(), kElevation, "ds", static_cast<int>(record.elevation), deg);
  pElevationCtrlM->SetText(text.get());
  if (type != 1) {
    RmFormatChecked(&text, Pool(), kTilt, "ds", static_cast<int>(record.tilt), deg);
    pTiltCtrlM->SetText(text.get());
  }
}

void SetupDishDirection::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  VxOsdRegion* region = GetMainRegion();
  if (!region || !pInfoCtrlM) return;
  region->GetOsdRegion()->FillClip(0);
  if (pTextCtrlM) pTextCtrlM->Draw();
  pInfoCtrlM->Draw();
  if (fValuesValidM) {
    const int32_t single = GetDishTypeName(nullptr) == 1;
    const int32_t shift = single ? kSingleDishShift : 0;
    Rect column1 = DishDirectionColumn1Rect;
    Rect column2 = DishDirectionColumn2Rect;
    column1.Offset(shift, 0);
    column2.Offset(shift, 0);
    pAzimuthCtrlM->SetRect(column1);
    pElevationCtrlM->SetRect(column2);
    pAzimuthCtrlM->Draw();
    pElevationCtrlM->Draw();
    UiDrawResourceImage(region, kAzimuthPicture, single ? 195 : 75, 145, 1);
    UiDrawResourceImage(region, kElevationPicture, single ? 410 : 290, 144, 1);
    if (!single) {
      UiDrawResourceImage(region, kTiltPicture, 475, 150, 1);
      pTiltCtrlM->Draw();
    }
  }
  DrawSetupProgress(0);
  if (slideIn) SlideIn(0);
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (pHintCtrlM) pHintCtrlM->Draw();
}

void SetupDishDirection::OnSelect() {
  if (NavigationMgr* navigation = Navigation()) navigation->GotoMenuItem(-1, nullptr);
}

void SetupDishDirection::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  if (NavigationMgr* navigation = Navigation()) navigation->PopEntry(1);
}

void SetupDishDirection::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pInfoCtrlM", pInfoCtrlM.get());
}
