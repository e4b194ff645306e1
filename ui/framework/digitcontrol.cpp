// Code and number entry in a row of digit boxes.
#include "ui/framework/digitcontrol.h"

#include <cstdio>
#include <cstring>

#include "graphics/resourcemanager.h"
#include "input/tvkeycode.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/zeldumper.h"
#include "ui/framework/recicons.h"

namespace {

constexpr int32_t kBoxGap = 20;
constexpr uint32_t kMaskCharacterId = 0x180040;
constexpr SelectorImages kDigitBar = {0x1a0022, 0x1a001f, 0x1a0021, 0x1a001e, 0x1a0023, 0x1a0020, 0};
constexpr int32_t kSoundMove = 2;
constexpr int32_t kSoundDone = 7;
constexpr int32_t kSoundCancel = 10;

WidgetKeySet RequiredKeys() {
  WidgetKeySet keys = 0;
  for (int32_t k = TVKEY_UP; k <= TVKEY_SELECT; k++) keys |= WidgetKeyBit(k);
  for (int32_t k = TVKEY_THUMBSUP; k <= TVKEY_SURFDOWN; k++) keys |= WidgetKeyBit(k);
  for (int32_t k = TVKEY_NUM0; k <= TVKEY_CLEAR; k++) keys |= WidgetKeyBit(k);
  return keys;
}

}  // namespace

DigitControl::DigitControl(VxOsdRegion* region, const Rect& rect, int32_t n, int32_t masked, int32_t rightSound,
                           int32_t autoFinish, int32_t minimum, int32_t maximum)
    : BaseWidget(rect, region),
      nDigitsM(n < 1 ? 1 : n > kMaxDigits ? kMaxDigits : n),
      fMaskedM(masked),
      nIndentM(0),
      nCurrentHighlightM(0),
      fCancelledM(0),
      fRightSoundM(rightSound),
      fAutoFinishM(autoFinish),
      nMinimumM(minimum),
      nMaximumM(maximum) {
  for (int32_t& d : vDigitsM) d = kEmpty;
  SetRequiredKeys(RequiredKeys());
  fWantShownM = 1;
  const int32_t b = BoxWidth();
  const bool small = nDigitsM > 7;
  nIndentM = (rect.Width() - b * nDigitsM - kBoxGap * nDigitsM + kBoxGap) / 2;
  for (int32_t i = 0; i < nDigitsM; i++) {
    int32_t x = rect.left + nIndentM + i * (b + kBoxGap);
    Rect bar;
    bar.SetXYWH(x, rect.top, small ? 50 : 60, small ? 48 : 65);
    barsM[i] = new (Pool()) SelectorControl(bar, region);
    barsM[i]->SetImages(kDigitBar);
    Rect text = bar;
    text.right -= 10;
    if (small) text.Offset(2, 17);
    if (!masked) text.Offset(0, -5);
    textsM[i] = new (Pool()) TextControl(text, region, nullptr, kTextFontFranklin, b);
    textsM[i]->SetAlignment(kTextAlignCenter, kTextVAlignCenter);
  }
}

DigitControl::~DigitControl() = default;

void DigitControl::SetBoxText(int32_t i) {
  char text[8] = "";
  if (vDigitsM[i] != kEmpty) {
    if (!fMaskedM)
      snprintf(text, sizeof text, "%d", vDigitsM[i]);
    else if (fSatelliteM)
      snprintf(text, sizeof text, "*");
    else
      snprintf(text, sizeof text, "%c", static_cast<char>(RmGetInteger(kMaskCharacterId)));
  }
  textsM[i]->SetTextCStr(text);
}

void DigitControl::DrawBox(int32_t i, int32_t type) {
  textsM[i]->Invalidate();
  SetBoxText(i);
  barsM[i]->DrawHighlightBar(type, 1, 1, 0, 1);
  textsM[i]->Draw();
}

void DigitControl::Draw() {
  for (int32_t i = 0; i < nDigitsM; i++) DrawBox(i, i == nCurrentHighlightM ? 1 : 2);
  fDirtyM = 0;
}

void DigitControl::DumpState(ZelDumper* dumper) {
  for (int32_t i = 0; i < nDigitsM; i++) {
    char name[24];
    snprintf(name, sizeof name, "vDigitsM[%d]", i);
    // A code typed into a masked row never reaches the status file.
    if (fMaskedM && vDigitsM[i] != kEmpty)
      dumper->DumpField(name, "*");
    else
      dumper->DumpField(name, "%d", vDigitsM[i]);
  }
  dumper->DumpInt("nIndentM", nIndentM);
  dumper->DumpInt("nCurrentHighlightM", nCurrentHighlightM);
}

int32_t DigitControl::FAllEntered() const {
  for (int32_t i = 0; i < nDigitsM; i++)
    if (vDigitsM[i] < 0 || vDigitsM[i] > 9) return 0;
  return 1;
}

int32_t DigitControl::GetValue() const {
  if (fCancelledM || !FAllEntered()) return -1;
  int64_t value = 0;
  for (int32_t i = 0; i < nDigitsM; i++) value = value * 10 + vDigitsM[i];
  if (nMinimumM >= 0 && value < nMinimumM) value = nMinimumM;
  if (nMaximumM >= 0 && value > nMaximumM) value = nMaximumM;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t DigitControl::GetDigit(int32_t i) const { return i >= 0 && i < kMaxDigits ? vDigitsM[i] : kEmpty; }

void DigitControl::SetDigit(int32_t index, int32_t value) {
  // A negative index would write in front of the digits.
  if (index < 0 || index >= kMaxDigits) return;
  vDigitsM[index] = value;
}

void DigitControl::SetDigits(const char* text) {
  int32_t length = text ? static_cast<int32_t>(strnlen(text, kMaxDigits)) : 0;
  for (int32_t i = 0; i < kMaxDigits; i++) vDigitsM[i] = i < length && i < nDigitsM ? text[i] - '0' : kEmpty;
}

void DigitControl::ClearDigits() {
  for (int32_t& d : vDigitsM) d = kEmpty;
}

void DigitControl::Start() {
  SetWantShown(1);
  nCurrentHighlightM = 0;
  fCancelledM = 0;
  ClearDigits();
  for (int32_t i = 0; i < nDigitsM; i++) {
    textsM[i]->Invalidate();
    barsM[i]->Invalidate();
  }
  barsM[0]->DrawHighlightBar(1, 1, 1, 0, 1);
}

void DigitControl::StepDigit(int32_t down) {
  if (nCurrentHighlightM >= nDigitsM) return;
  int32_t& d = vDigitsM[nCurrentHighlightM];
  if (d < -9 || d > 9) d = 0;
  if (!down)
    d = d == 9 || d == kEmpty ? 0 : d + 1;
  else
    d = d == 0 || d == kEmpty ? 9 : d - 1;
}

int32_t DigitControl::MoveCursor(int32_t forward) {
  int32_t moved = 0;
  if (forward) {
    if (nCurrentHighlightM < nDigitsM && vDigitsM[nCurrentHighlightM] != kEmpty) {
      nCurrentHighlightM++;
      moved = 1;
      if (nCurrentHighlightM == nDigitsM) SetWantShown(0);
    }
  } else if (nCurrentHighlightM == 0) {
    fCancelledM = 1;
    SetWantShown(0);
  } else {
    bool stay = fMaskedM && nCurrentHighlightM == nDigitsM - 1 && vDigitsM[nCurrentHighlightM] != kEmpty;
    if (!stay) {
      nCurrentHighlightM--;
      moved = 1;
    }
    if (fMaskedM) vDigitsM[nCurrentHighlightM] = kEmpty;
  }
  if (nCurrentHighlightM > nDigitsM - 1) nCurrentHighlightM = nDigitsM - 1;
  return moved;
}

void DigitControl::MoveTo(int32_t index) {
  if (index > nDigitsM - 1) {
    nCurrentHighlightM = nDigitsM - 1;
    return;
  }
  if (index < 0 || index == nCurrentHighlightM) return;
  DrawBox(nCurrentHighlightM, 2);
  nCurrentHighlightM = index;
  DrawBox(index, 1);
}

void DigitControl::SetDigitAndAdvance(int32_t digit) {
  vDigitsM[nCurrentHighlightM] = digit;
  if (nCurrentHighlightM < nDigitsM - 1) nCurrentHighlightM++;
  if (fAutoFinishM && FAllEntered()) SetWantShown(0);
}

int32_t DigitControl::GetWidth() const {
  return nDigitsM >= 8 ? nIndentM + nDigitsM * 48 - kBoxGap : nIndentM + nDigitsM * 72 - kBoxGap;
}

void DigitControl::HandleRemoteKeyEvent(int32_t key) {
  fDirtyM = 0;
  if (key >= TVKEY_NUM0 && key <= TVKEY_NUM9) {
    PlaySoundEffect(kSoundMove);
    SetDigitAndAdvance(key - TVKEY_NUM0);
    fDirtyM = 1;
    return;
  }
  switch (key) {
    case TVKEY_UP:
    case TVKEY_DOWN:
      if (fMaskedM) {
        Bonk();
        return;
      }
      StepDigit(key == TVKEY_DOWN);
      fDirtyM = 1;
      return;
    case TVKEY_LEFT: {
      bool first = nCurrentHighlightM == 0;
      PlaySoundEffect(first ? kSoundCancel : kSoundMove);
      MoveCursor(0);
      fDirtyM = 1;
      return;
    }
    case TVKEY_RIGHT:
      if (vDigitsM[nCurrentHighlightM] != kEmpty) {
        PlaySoundEffect(fRightSoundM ? kSoundDone : kSoundMove);
        MoveCursor(1);
        fDirtyM = 1;
      } else if (!FAllEntered()) {
        Bonk();
      }
      return;
    case TVKEY_SELECT:
    case TVKEY_ENTER:
      if (FAllEntered()) {
        PlaySoundEffect(kSoundDone);
        SetWantShown(0);
        fDirtyM = 1;
      } else {
        Bonk();
      }
      UiDelay(false);
      return;
    case TVKEY_CLEAR:
      PlaySoundEffect(kSoundMove);
      ClearDigits();
      nCurrentHighlightM = 0;
      fCancelledM = 0;
      SetWantShown(1);
      fDirtyM = 1;
      return;
    default:
      Bonk();
      return;
  }
}
