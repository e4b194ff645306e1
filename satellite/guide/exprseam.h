#pragma once
// The parse frames' way to the condition evaluator: one evaluator per
// mode (the parse frame's and the registers'), made on first use, and the
// expression a class keeps for later.
#include <cstdint>

#include "runtime/zelcore.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/condexpr.h"

class ApgCamInterfaceBase;
class ApgSystemInfoBase;
class ZelMempool;

class ApgGuideExprSeam : public ApgExpressionSeam {
 public:
  // Either service may be null. The seam belongs to one reader thread.
  ApgGuideExprSeam(ZelMempool* pool, ApgSystemInfoBase* systemInfo, ApgCamInterfaceBase* card);
  virtual ~ApgGuideExprSeam();
  ApgGuideExprSeam(const ApgGuideExprSeam&) = delete;
  ApgGuideExprSeam& operator=(const ApgGuideExprSeam&) = delete;

  // The evaluator's status; a malformed expression answers 0 with result 0.
  ZelStatus Evaluate(const uint8_t* bytes, uint32_t n, int32_t mode, uint32_t* result) override;
  ZelStatus SaveExpression(const uint8_t* bytes, uint32_t n) override;
  // The last saved expression (null when none), valid until the next save.
  const uint8_t* SavedExpression(uint32_t* n) const;

 private:
  ZelMempool* pPoolM;
  ref<ApgSystemInfoBase> systemInfoM;
  ref<ApgCamInterfaceBase> cardM;
  ref<ApgExprEvaluator> evaluatorsM[3];
  uint8_t* pSavedM = nullptr;
  uint32_t nSavedM = 0;
};
