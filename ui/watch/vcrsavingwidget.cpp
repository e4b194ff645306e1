// The VCR-saving picture.
#include "ui/watch/vcrsavingwidget.h"

#include <algorithm>

#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"

VCRSavingWidget::VCRSavingWidget(VxOsdRegion* region) : BaseWidget(Rect{0, 0, 75, 61}, region), nCountdownMsM(0) {
  SetPriority(WIDGET_PRI_VCRSAVING);
  SetClaimedKeys(WidgetKeyBit(TVKEY_CLEAR));
}

VCRSavingWidget::~VCRSavingWidget() = default;

void VCRSavingWidget::Draw() {
  VxOsdRegion* region = GetDrawRegion();
  if (!region) return;
  if (ref<ImageCacheItem> image = RmGetImage(kImage)) region->DrawImage(GetRect().left, GetRect().top, image.get(), false, false, false);
}

void VCRSavingWidget::SetActive(int32_t active) {
  if (GetWantShown() == active) return;
  SetWantShown(active);
  SetDirty(1);
}

int32_t VCRSavingWidget::HandleKey(int32_t key) {
  if (key == TVKEY_CLEAR) {
    SetActive(0);
    return 0;
  }
  SetActive(1);
  return 1;
}

void VCRSavingWidget::OnHeartbeat(int32_t elapsedMs) {
  if (!GetWantShown()) return;
  nCountdownMsM -= elapsedMs;
  if (nCountdownMsM <= 0) SetActive(0);
}

void VCRSavingWidget::Show() { SetActive(1); }

void VCRSavingWidget::MoveTo(int32_t x, int32_t y) {
  x = std::clamp(x, 0, kMaxX);
  y = std::clamp(y, 0, kMaxY);
  const Rect& now = GetRequestedRect();
  if (now.left == x && now.top == y) return;
  Rect moved{x, y, x + (now.right - now.left), y + (now.bottom - now.top)};
  SetRequestedRect(moved);
  BaseWidget::MoveTo(moved);
}

void VCRSavingWidget::DumpState(ZelDumper* dumper) {
  dumper->DumpBool("active", GetWantShown());
  dumper->DumpInt("countdownMs", nCountdownMsM);
  dumper->DumpInt("x", GetRequestedRect().left);
  dumper->DumpInt("y", GetRequestedRect().top);
}
