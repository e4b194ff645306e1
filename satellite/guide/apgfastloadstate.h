#pragma once
// FAST_LOAD: every network of interest in turn, network 0 first: tuned by
// its tuning mode, its update list received, until everything listed is
// here or stored, or the network's time runs out without a new object.
// Channels only go into the channel cache; PREP_SETUP makes them.
#include <cstdint>

#include "satellite/guide/apgnetworks.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/apgulomonitor.h"

class ApgManager;

class ApgFastLoadState : public ApgManagerState {
 public:
  enum : int32_t { kSkippedMode0 = 5, kSkippedByPoke = 6, kSkippedMode3 = 7 };
  // The manager outlives its states.
  ApgFastLoadState(ApgStateMachine* machine, ApgManager* manager);
  ~ApgFastLoadState() override;

  ZelStatus DoBackgroundWork() override;
  ref<ApgManagerState> GetNextState() override;
  void Enter() override;
  void HandleObject(ApgObject* object) override;
  void OnTimer() override;
  void OnPoke() override;
  int32_t WantsObjectType(uint8_t type) override { return monitorM.WantsObjectType(type); }
  // Channels go into the cache and answer 0; other objects 1.
  int32_t ShouldWriteChannel(ApgObject* object) override;
  int32_t AlwaysContinue() override { return monitorM.IsScanning(); }
  void Dump(ZelLogger* logger) override;

  // The seconds a network may go without a new object: 20 boot cycles, at
  // least 11.
  static int64_t TimeoutSecs(const ApgNetworkInfo* network);

  ApgULOMonitor monitorM;
  ref<ApgNetworkInfo> pCurrentNetworkM;
  int32_t nNetworksStartedM = 0;
  ZelTime tStartM;
  int32_t fNoMoreNetworksM = 0;
  int32_t fNewUloSeenM = 0;
  int32_t fTimeoutLoggedM = 0;
  uint8_t nUloBootVersionM = 0;

 private:
  void NextNetwork();
  void TransitionOnULOComplete();
  void PostProgress(uint32_t received, uint32_t expected);
  ApgManager* pManagerM;
};
