#pragma once
// "Step n of m" of guided setup as a progress bar.
#include <cstdint>

#include "ui/framework/meter.h"

class SetupProgressControl : public ProgressControl {
 public:
  // REQUIRES: made by operator new (size, pool); region not null.
  SetupProgressControl(VxOsdRegion* region, const Rect& rect, int32_t steps, int32_t step);
  void DumpState(ZelDumper* dumper) override;

  // One step on (forward) or back, within 0 to the number of steps.
  void Step(int32_t forward);
  // At most the number of steps.
  void SetStep(int32_t step);
  // Lowers the current step to it when larger.
  void SetMaxStep(int32_t steps);
  // Step 0, the bar left as drawn.
  void ResetStep() { nStepM = 0; }
  int32_t GetStep() const { return nStepM; }
  int32_t GetMaxStep() const { return nMaxStepM; }
  // step × 100 / steps, at most 100; 0 without steps.
  int32_t GetPercent() const { return nPercentM; }

 private:
  void UpdatePercent();

  uint8_t nStepM;
  uint8_t nMaxStepM;
  int32_t nPercentM;
};
