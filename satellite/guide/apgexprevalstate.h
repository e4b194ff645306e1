#pragma once
// EXPRESSION_EVALUATION: audits every channel of the satellite source.
// Channels of no known guide channel or network go; for the others the
// guide channel's conditional expression decides CanBeViewed. The
// additional networks viewable channels need are collected; a new one
// starts acquisition again from ACQUIRE_MARKER, else STEADY_STATE.
#include <cstdint>

#include "runtime/zelarray.h"
#include "satellite/guide/apgstatemachine.h"

class ApgManager;
class DbSignalSource;

class ApgExprEvalState : public ApgManagerState {
 public:
  static constexpr int32_t kMaxPasses = 3;
  // The manager outlives its states.
  ApgExprEvalState(ApgStateMachine* machine, ApgManager* manager);
  ~ApgExprEvalState() override;

  void Enter() override {}
  // Up to three passes while the card's facts change; then STEADY_STATE, or
  // ACQUIRE_MARKER after a new network (57/5 posted).
  ref<ApgManagerState> GetNextState() override;
  int32_t WantsObjectType(uint8_t) override { return 0; }

  // One audit in a retried job; its status. REQUIRES: no current job.
  ZelStatus Pass();

  ZelArray aNetworksM;
  int32_t nRemovedM = 0;
  int32_t fNewNetworkM = 0;

 private:
  struct Info;
  ZelStatus PassNoRetry();
  void AddNetwork(uint16_t id);
  ApgManager* pManagerM;
};
