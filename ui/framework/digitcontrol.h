#pragma once
// The overlay row of digit boxes for codes and numbers: typed digits, a
// highlighted box, masked rows that show "*" (or the box's mask character)
// and work LEFT as a backspace.
#include <cstdint>

#include "ui/framework/basewidget.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"

class DigitControl : public BaseWidget {
 public:
  static constexpr int32_t kMaxDigits = 11;
  static constexpr int32_t kEmpty = -9;

  // REQUIRES: made by operator new (size, pool); region not null. n is
  // kept within 1 to 11; minimum and maximum -1 for none. Wants to be
  // shown and requires the arrows, SELECT, thumbs, channel keys, digits,
  // ENTER and CLEAR.
  DigitControl(VxOsdRegion* region, const Rect& rect, int32_t n, int32_t masked, int32_t rightSound,
               int32_t autoFinish, int32_t minimum, int32_t maximum);
  ~DigitControl() override;

  void Draw() override;
  // "vDigitsM[i]" per digit ("*" for an entered digit of a masked row),
  // "nIndentM", "nCurrentHighlightM".
  void DumpState(ZelDumper* dumper) override;
  void HandleRemoteKeyEvent(int32_t key) override;

  // The number, or -1 when cancelled or not every digit is entered.
  int32_t GetValue() const;
  int32_t FAllEntered() const;
  // The digit at the highlight; the highlight moves on (it stays on the
  // last digit); with auto-finish a complete entry ends the widget.
  void SetDigitAndAdvance(int32_t digit);
  // -9 (empty) outside 0 to 10.
  int32_t GetDigit(int32_t i) const;
  // Stores the value only for an index 0 to 10.
  void SetDigit(int32_t index, int32_t value);
  // Digit i from character i for the first min(length, n); the rest empty.
  void SetDigits(const char* text);
  // Active, cursor on digit 0, nothing entered, the first bar drawn.
  void Start();
  void StepDigit(int32_t down);
  // 1 when the cursor moved; see the key rules for LEFT and RIGHT.
  int32_t MoveCursor(int32_t forward);
  // Moves the highlight, redrawing the two boxes.
  using BaseWidget::MoveTo;
  void MoveTo(int32_t index);
  void ClearDigits();
  // Width of the row of boxes.
  int32_t GetWidth() const;
  int32_t GetIndent() const { return nIndentM; }
  int32_t GetCursor() const { return nCurrentHighlightM; }
  int32_t GetCount() const { return nDigitsM; }
  int32_t GetCancelled() const { return fCancelledM; }
  int32_t GetMasked() const { return fMaskedM; }
  void SetClearOnBack(int32_t flag) { fMaskedM = flag; }

 private:
  void DrawBox(int32_t i, int32_t type);
  void SetBoxText(int32_t i);
  int32_t BoxWidth() const { return nDigitsM > 7 ? 28 : 52; }

  int32_t nDigitsM;
  int32_t fMaskedM;  // also clear-on-back
  ref<TextControl> textsM[kMaxDigits];
  ref<SelectorControl> barsM[kMaxDigits];
  int32_t vDigitsM[kMaxDigits];
  int32_t nIndentM;
  int32_t nCurrentHighlightM;
  int32_t fCancelledM;
  int32_t fRightSoundM;
  int32_t fAutoFinishM;
  int32_t nMinimumM;
  int32_t nMaximumM;
};
