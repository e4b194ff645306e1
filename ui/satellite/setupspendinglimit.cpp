// The spending-limit page.
#include "ui/satellite/setupspendinglimit.h"

#include <cstdio>

#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/user.h"
#include "ui/satellite/satellitelayouts.h"

namespace {

// Shows the spending limit as three digit boxes and lets number keys rewrite it. Enter reads the
// stored limit through the user broker and splits it into digitsM, the key handlers change those
// digits and redraw, and Exit joins them back into one number. The limit is written only when
// OnSelect has confirmed an edit and the result differs from the value at entry, so leaving with
// LEFT keeps the stored one. A box without a digit holds kEmpty rather than 0.
constexpr RmId kRmTitle = 0x100155;
constexpr RmId kRmPageText = 0x100163;
constexpr RmId kRmHint = 0x100068;
constexpr int32_t kDigitSize = 52;
constexpr int32_t kSmallSize = 24;
constexpr int32_t kSoundDigit = 2;

}  // namespace

SetupSpendingLimit::SetupSpendingLimit(const ContextRow* row)
    : SetupPCBase(row), nValueM(0), nValueAtEntryM(0), digitsM{kEmpty, kEmpty, kEmpty, kEmpty}, fSaveM(0),
      fEditingM(0) {}

SetupSpendingLimit::~SetupSpendingLimit() = default;

ZelStatus MakeSetupSpendingLimit(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupSpendingLimit(row);
  return 0;
}

ZelStatus SetupSpendingLimit::Initialize() {
  ref<ZelString> title = RmGetString(kRmTitle);
  if (ZelStatus status = SetUp(title.get())) return status;
  VxOsdRegion* region = GetMainRegion();
  // Without a region the page still reports success and its controls stay null, which is why the
  // drawing code tests each control before using it.
  if (!region) return 0;
  ref<ZelString> page = RmGetString(kRmPageText);
  pInstructionsCtrlM = new (Pool()) TextControl(region, SatellitePageTextStyle, page.get());
  ref<ZelString> hint = RmGetString(kRmHint);
  pHintM = new (Pool()) TextControl(region, SpendingLimitHintStyle, hint.get());
  // Box 0 is the fixed dollar sign; the loops over digitsM therefore run from 1 (hundreds) to 3
  // (units).
  static const char* const kInitial[4] = {"$", " ", " ", " "};
  for (int32_t i = 0; i < 4; i++) {
    TextStyle style{};
    style.rect = SpendingLimitDigitRects[i];
    style.font = kTextFontFranklin;
    style.size = kDigitSize;
    style.hAlign = kTextAlignCenter;
    style.vAlign = kTextVAlignTop;
    pDigitsM[i] = new (Pool()) TextControl(region, style);
    pDigitsM[i]->SetTextCStr(kInitial[i]);
  }
  ref<ZelString> cents = new (Pool()) ZelString(".00");
  pCentsM = new (Pool()) TextControl(SpendingLimitCentsRect, region, cents.get(), kTextFontFranklin, kSmallSize);
  ref<ZelString> perEvent = new (Pool()) ZelString("per event");
  pPerEventM =
      new (Pool()) TextControl(SpendingLimitPerEventRect, region, perEvent.get(), kTextFontFranklin, kSmallSize);
  pArrowImagesM = new (Pool()) SelectorControl(SpendingLimitArrowsRect, region);
  pArrowImagesM->SetImages({0x1A001F, 0x1A001F, 0x1A0020, 0x1A0020, 0x1A001E, 0x1A001E, 0});
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, region, 1, 1);
  pArrowCtrlM->SetArrowState(7, 0, 0, 1, 1, 1);
  fNewScrollM = 1;
  return 0;
}

// A missing broker and a missing user both read as 0, which the page shows as a single "0" in the
// units box.
int32_t SetupSpendingLimit::ReadLimit() {
  ref<UserBroker> broker;
  PVRGlobals::GetUserBroker(&broker);
  if (!broker) return 0;
  ref<User> user = broker->GetUser();
  return user ? user->nSpendingLimitM : 0;
}

void SetupSpendingLimit::WriteLimit(int32_t limit) {
  ref<UserBroker> broker;
  PVRGlobals::GetUserBroker(&broker);
  if (broker) broker->SetSpendingLimit(limit);
}

void SetupSpendingLimit::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupPCBase::Enter(args, previousId, previous);
  fEditingM = 0;
  fSaveM = 0;
  UpdateData();
  // Taken after UpdateData has loaded nValueM, because Exit compares the edited number with it.
  nValueAtEntryM = nValueM;
  PlayLeadIn(args);
  DisplayEverything(0, 0, 1);
}

void SetupSpendingLimit::UpdateData() {
  nValueM = ReadLimit();
  int32_t value = nValueM;
  for (int32_t i = 3; i >= 1; i--) {
    // The test is on what is left of the value, so inner and trailing zeros stay while leading
    // places become empty: 105 gives 1, 0, 5; 40 gives kEmpty, 4, 0; and 0 gives three empty
    // boxes.
    digitsM[i] = value > 0 ? value % 10 : kEmpty;
    value /= 10;
  }
}

int32_t SetupSpendingLimit::EditedValue() const {
  int32_t value = 0, place = 1;
  for (int32_t i = 3; i >= 1; i--) {
    // kEmpty is negative and would lower the sum, so it is skipped and the place does not advance.
    // 4, 0, 5 adds up as 5 + 0 + 400 = 405; three empty boxes give 0.
    if (digitsM[i] == kEmpty) continue;
    value += digitsM[i] * place;
    place *= 10;
  }
  return value;
}

void SetupSpendingLimit::Exit(ContextArgs* args) {
  nValueM = EditedValue();
  // Both conditions must hold before the broker is called: a confirmed edit that ends at the old
  // number writes nothing. The cap applies after the comparison, just before the write.
  if (fSaveM && nValueM != nValueAtEntryM) {
    if (nValueM > kMaxSpendingLimit) nValueM = kMaxSpendingLimit;
    WriteLimit(nValueM);
  }
  // The page plays no loop of its own: nothing to hand on.
  if (args) args->segments.clear();
  SetupPCBase::Exit(args);
}

void SetupSpendingLimit::OnLeftRight(int32_t right) {
  if (right) return OnSelect();
  // LEFT leaves fSaveM at 0, so Exit drops whatever was typed.
  if (pArrowCtrlM) pArrowCtrlM->Draw(1);
  SetupPCBase::OnLeftRight(0);
}

void SetupSpendingLimit::OnSelect() {
  ParentalLocksChanged = 1;
  // Set before navigating away, since Exit reads it to decide on the write. SELECT without an edit
  // just leaves the page.
  if (fEditingM) fSaveM = 1;
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->GotoMenuItem(-1, nullptr);
}

void SetupSpendingLimit::OnNumber(int32_t digit) {
  PlaySound(kSoundDigit);
  // The first digit replaces the old limit and later ones push in from the right. Typing 1, 2, 5
  // gives 0 0 1, then 0 1 2, then 1 2 5; a further 7 gives 2 5 7, the hundreds digit falling off.
  if (!fEditingM) {
    fEditingM = 1;
    digitsM[1] = digitsM[2] = 0;
  } else {
    digitsM[1] = digitsM[2];
    digitsM[2] = digitsM[3];
  }
  digitsM[3] = digit;
  DrawDigits();
}

void SetupSpendingLimit::OnClear() {
  // Clearing counts as an edit, so SELECT straight after it can store 0, and the next digit shifts
  // in instead of starting over: 4 then gives kEmpty, 0, 4, which is 4.
  fEditingM = 1;
  digitsM[1] = digitsM[2] = kEmpty;
  digitsM[3] = 0;
  DrawDigits();
}

void SetupSpendingLimit::OnPlayDirection(int32_t forward) {
  if (forward) return;
  PlaySound(kSoundDigit);
  // Copied from the units upwards so that no digit is overwritten before it has moved: 1, 2, 5
  // becomes kEmpty, 1, 2.
  digitsM[3] = digitsM[2];
  digitsM[2] = digitsM[1];
  digitsM[1] = kEmpty;
  DrawDigits();
}

const ZelString* SetupSpendingLimit::GetBoxText(int32_t i) const {
  return i >= 0 && i < 4 && pDigitsM[i] ? pDigitsM[i]->GetText() : nullptr;
}

void SetupSpendingLimit::DrawDigits() {
  for (auto& box : pDigitsM)
    if (box) box->Invalidate();
  if (pArrowImagesM) pArrowImagesM->Draw();
  if (pDigitsM[0]) pDigitsM[0]->SetTextCStr("$");
  int32_t shown = 0;
  // Leading zeros are blanked only in the texts, not in digitsM: 0, 0, 5 shows as "5" alone, while
  // 4, 0, 5 shows all three digits.
  for (int32_t i = 1; i <= 3; i++) {
    if (!pDigitsM[i]) continue;
    // A zero shows once a non-zero digit stands to its left.
    if (digitsM[i] == kEmpty || (digitsM[i] == 0 && !shown)) {
      pDigitsM[i]->SetTextCStr(" ");
      continue;
    }
    char text[16];
    snprintf(text, sizeof text, "%d", digitsM[i]);
    pDigitsM[i]->SetTextCStr(text);
    shown = 1;
  }
  // With every box blank, as for a limit of 0 or after OnClear, the units box still shows a zero.
  if (!shown && pDigitsM[3]) pDigitsM[3]->SetTextCStr("0");
  for (auto& box : pDigitsM)
    if (box) box->Draw();
  if (pCentsM) pCentsM->Draw();
  if (drawingM) drawingM->Update();
}

void SetupSpendingLimit::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInstructionsCtrlM) pInstructionsCtrlM->Draw();
  if (pPerEventM) pPerEventM->Draw();
  DrawDigits();
  if (slideIn) SlideIn(0);
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (pHintM) pHintM->Draw();
  DrawSetupProgress(0);
  if (drawingM) drawingM->Update();
}
