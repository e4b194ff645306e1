// Guided setup's step bar.
#include "ui/watch/setupprogresscontrol.h"

#include "runtime/zeldumper.h"

namespace {

// Turns a step count into the percentage that ProgressControl draws. The constructor, Step,
// SetStep and SetMaxStep change the step or the maximum and then call UpdatePercent, which hands
// the result to SetPercent; a new setter must do the same or the bar goes stale.
constexpr SelectorImages kDoneImages{0x2a0011, 0, 0x2a0013, 0, 0x2a0012, 0, 0};
constexpr SelectorImages kToDoImages{0x2a0011, 0, 0x2a0015, 0x2a0015, 0x2a0012, 0x2a0014, 0};

}  // namespace

SetupProgressControl::SetupProgressControl(VxOsdRegion* region, const Rect& rect, int32_t steps, int32_t step)
    : ProgressControl(rect, region, kDoneImages, kToDoImages),
      nStepM(static_cast<uint8_t>(step)),
      nMaxStepM(static_cast<uint8_t>(steps)),
      nPercentM(0) {
  UpdatePercent();
}

void SetupProgressControl::DumpState(ZelDumper* dumper) {
  ProgressControl::DumpState(dumper);
  dumper->DumpInt("nStepM", nStepM);
  dumper->DumpInt("nMaxStepM", nMaxStepM);
}

void SetupProgressControl::Step(int32_t forward) {
  if (forward && nStepM < nMaxStepM) nStepM++;
  else if (!forward && nStepM > 0) nStepM--;
  else return;
  UpdatePercent();
}

void SetupProgressControl::SetStep(int32_t step) {
  uint8_t n = static_cast<uint8_t>(step);
  nStepM = n < nMaxStepM ? n : nMaxStepM;
  UpdatePercent();
}

void SetupProgressControl::SetMaxStep(int32_t steps) {
  nMaxStepM = static_cast<uint8_t>(steps);
  // Lowered before the percentage is taken: step 6 with a new maximum of 4 becomes step 4, thus
  // 100.
  if (nStepM > nMaxStepM) nStepM = nMaxStepM;
  UpdatePercent();
}

void SetupProgressControl::UpdatePercent() {
  // A setup without steps has made no progress (and must not divide by 0).
  int32_t percent = nMaxStepM ? nStepM * 100 / nMaxStepM : 0;
  // The constructor takes its step unchecked, so the cap matters there: step 9 of 6 gives 150,
  // kept as 100.
  nPercentM = percent < 100 ? percent : 100;
  SetPercent(nPercentM);
}
