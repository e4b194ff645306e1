// The music channel's song title box.
#include "ui/watch/songtitlewidget.h"

#include "graphics/resourcemanager.h"
#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/widgetmanager.h"
#include "video/videoproxy.h"

namespace {

// Keeps numbered title lines, joins those that are set into one text and sizes a framed box around
// it. Changes to the lines or to the armed flag go through Layout, which decides whether the box
// wants to be shown, rebuilds the text and asks for a rectangle. Draw then paints that stored text
// inside the rectangle the widget actually has. Heartbeats run the countdown that SetActive
// started.
const Rect kDefaultRect{95, 284, 95 + 552, 284 + 152};
constexpr int32_t kLineHeight = 23;
constexpr int32_t kMinHeight = 152;
constexpr int32_t kTopRoom = 47;

}  // namespace

SvxSongTitleWidget::SvxSongTitleWidget(VxOsdRegion* region)
    : BaseWidget(kDefaultRect, region), fArmedM(0), nCountdownMsM(0), nPageFlagM(-1) {
  pTextCtrlM = new (Pool()) TextControl(Rect{0, 0, 10, 10}, region, nullptr,
                                        "file:///tvlib/font/FranklinGothicLight.ttf", 20);
  SetPriority(WIDGET_PRI_SONGTITLE);
  SetMovable(1);
  SetClaimedKeys(WidgetKeyBit(TVKEY_CLEAR));
  SetBackgroundKeys(WidgetKeyBit(TVKEY_CLEAR) | WidgetKeyBit(TVKEY_RIGHT) | WidgetKeyBit(TVKEY_DISPLAY));
}

SvxSongTitleWidget::~SvxSongTitleWidget() {
  pTextCtrlM = nullptr;
  pVideoSessionM = nullptr;
}

void SvxSongTitleWidget::SetLine(int32_t index, const char* text) {
  if (index < 0 || index >= kMaxLines) return;
  if (static_cast<int32_t>(vLinesM.size()) <= index) {
    vLinesM.resize(index + 1);
    vSetM.resize(index + 1, 0);
  }
  vLinesM[index] = text ? text : "";
  vSetM[index] = 1;
  Layout();
}

void SvxSongTitleWidget::Clear() {
  vLinesM.clear();
  vSetM.clear();
  textM.clear();
  // Layout starts from the last requested top and never moves it down, so the default must come
  // back here or a short title would stay at a tall one's height.
  SetRequestedRect(kDefaultRect);
  Layout();
}

void SvxSongTitleWidget::SetActive(int32_t flag) {
  fArmedM = flag;
  Layout();
  if (flag) nCountdownMsM = ShowMinutes() * 60000;
}

void SvxSongTitleWidget::SetVideoSession(TvVideoWatchProxy* session) { pVideoSessionM = session; }

int32_t SvxSongTitleWidget::BuildText() {
  textM.clear();
  int32_t lines = 0;
  for (size_t i = 0; i < vLinesM.size(); i++) {
    if (!vSetM[i]) continue;
    textM += vLinesM[i];
    textM += '\n';
    lines++;
  }
  return lines;
}

void SvxSongTitleWidget::Layout() {
  SetWantShown(fArmedM && !vLinesM.empty());
  if (GetWantShown()) {
    int32_t n = BuildText();
    // Up to six lines fit the minimum (6 × 23 = 138, so 152); seven need 161 and nine 207.
    int32_t h = kLineHeight * n > kMinHeight ? kLineHeight * n : kMinHeight;
    Rect r = GetRequestedRect();
    int32_t top = r.top;
    // Grow upwards, keeping the bottom edge, while there is room above.
    if (top + h > kBottom && h + kTopRoom <= kBottom) top = kBottom - h;
    // At the default top of 284, seven lines would end at 445, past kBottom, so the top becomes
    // 436 - 161 = 275.
    SetRequestedRect(Rect{r.left, top, r.right, top + h});
  }
  SetDirty(1);
  if (GetManager()) GetManager()->MarkChanged();
}

void SvxSongTitleWidget::OnHeartbeat(int32_t elapsedMs) {
  if (!GetWantShown()) return;
  nCountdownMsM -= elapsedMs;
  // Only the wish to be shown is dropped; the lines and fArmedM stay, so RIGHT or DISPLAY can
  // bring the same title back.
  if (nCountdownMsM <= 0) SetWantShown(0);
}

void SvxSongTitleWidget::HandleRemoteKeyEvent(int32_t key) {
  if (key == TVKEY_CLEAR) return SetActive(0);
  if ((key == TVKEY_RIGHT || key == TVKEY_DISPLAY) && WatchMode() != 2) SetActive(1);
}

int32_t SvxSongTitleWidget::WatchMode() {
  // 0 is live or no session, 1 a recording still being made, 2 a finished one, the mode in which
  // RIGHT and DISPLAY are ignored.
  if (!pVideoSessionM || pVideoSessionM->FIsLive()) return 0;
  return pVideoSessionM->FPlayingRecordingInProgress() ? 1 : 2;
}

int32_t SvxSongTitleWidget::ShowMinutes() { return RmGetInteger(kMinutesResource); }

void SvxSongTitleWidget::Draw() {
  if (!GetDrawRegion()) return;
  Invalidate();
  const Rect& r = GetRect();
  pTextCtrlM->SetRect(Rect{r.left + 10, r.top + 5, r.right - 10, r.bottom - 5});
  // The frame: its top, one-pixel rows down to 12 above the bottom, its foot.
  DrawFrameImage(kFrameTop, r.left, r.top);
  int32_t row = r.top + 12;
  for (; row < r.bottom - 12; row++) DrawFrameImage(kFrameRow, r.left, row);
  // The loop leaves row at the foot's place: a box from 284 to 436 has rows 296 to 423 and its
  // foot at 424.
  DrawFrameImage(kFrameBottom, r.left, row);
  pTextCtrlM->SetTextCStr(textM.c_str());
  pTextCtrlM->Draw();
}

void SvxSongTitleWidget::DrawFrameImage(RmId id, int32_t x, int32_t y) {
  UiDrawResourceImage(GetDrawRegion(), id, x, y, 1);
}

void SvxSongTitleWidget::DumpState(ZelDumper* dumper) { pTextCtrlM->DumpState(dumper); }
