// The parse frames' evaluators.
#include "satellite/guide/exprseam.h"

#include <cstring>

#include "runtime/mempool.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/evalcontext.h"

ApgGuideExprSeam::ApgGuideExprSeam(ZelMempool* pool, ApgSystemInfoBase* systemInfo, ApgCamInterfaceBase* card)
    : pPoolM(pool), systemInfoM(systemInfo), cardM(card) {}

ApgGuideExprSeam::~ApgGuideExprSeam() {
  if (pSavedM) pPoolM->Free(pSavedM);
}

ZelStatus ApgGuideExprSeam::Evaluate(const uint8_t* bytes, uint32_t n, int32_t mode, uint32_t* result) {
  *result = 0;
  // Modes beyond the three known ones evaluate as the registers' mode.
  int32_t m = mode >= kApgExprModeUi && mode <= kApgExprModeRegister ? mode : kApgExprModeRegister;
  if (!evaluatorsM[m])
    evaluatorsM[m] = new (pPoolM) ApgExprEvaluator(pPoolM, systemInfoM.get(), cardM.get(), m, 1);
  ApgExprEvaluator* e = evaluatorsM[m].get();
  e->SetExpression(bytes, static_cast<int32_t>(n));
  return e->DoEvaluate(result);
}

ZelStatus ApgGuideExprSeam::SaveExpression(const uint8_t* bytes, uint32_t n) {
  if (pSavedM) pPoolM->Free(pSavedM);
  pSavedM = static_cast<uint8_t*>(pPoolM->Alloc(n + 1, kOwnerApg));
  memcpy(pSavedM, bytes, n);
  nSavedM = n;
  return kZelOk;
}

const uint8_t* ApgGuideExprSeam::SavedExpression(uint32_t* n) const {
  *n = nSavedM;
  return pSavedM;
}
