#pragma once
// The two states every acquisition starts with. ACQUIRE_MARKER steps through
// the transponders until a Marker names the boot transponder; BOOT drops the
// guide structure stored last time, reads the Boot object's networks and
// waits for the boot-level update list to arrive complete.
#include <cstdint>

#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/apgulomonitor.h"

class ApgManager;
class ApgObject;
struct ApgObjectHeader;

// The header of a realized object, as the update-list monitors take it.
ApgObjectHeader ApgHeaderOf(ApgObject* object);

// The trouble record (57/6) of the marker and boot states: no networks
// listed, the state code, byte 25 = 1.
EvtEvent ApgTroubleEvent(uint8_t state);
// The stream counters (57/2): frames total and dropped, then up to two
// objects the update list still lacks.
EvtEvent ApgStreamCountersEvent(uint32_t total, uint32_t dropped, const uint32_t ids[2], const uint8_t versions[2],
                                int32_t count);

class ApgAcquireMarkerState : public ApgManagerState {
 public:
  static constexpr uint16_t kMarkerScid = 0x810;
  static constexpr uint8_t kTransponders = 32;
  // The manager outlives its states.
  ApgAcquireMarkerState(ApgStateMachine* machine, ApgManager* manager);

  ref<ApgManagerState> GetNextState() override;
  void Enter() override;
  void HandleObject(ApgObject* object) override;
  void OnTimer() override;
  void OnPoke() override { fMarkerSeenM = 1; }
  int32_t WantsObjectType(uint8_t type) override { return type == 0x89; }
  void Dump(ZelLogger* logger) override;

  // "/State/Apg"'s MarkerTransponder when below 32, else 0; read once.
  void LoadMarkerTransponder();
  // Writes the current transponder when it differs from the stored one.
  void StoreMarkerTransponder();

  uint8_t nCurrentM = 0;
  uint8_t nStoredM = kTransponders;
  ZelTime tEntryM;
  int32_t nBootTransponderM = 0;
  int32_t fMarkerSeenM = 0;

 private:
  void Tune();
  ApgManager* pManagerM;
};

class ApgBootState : public ApgManagerState {
 public:
  static constexpr uint16_t kBootScid = 0x800;
  static constexpr int64_t kRetuneSecs = 60;
  ApgBootState(ApgStateMachine* machine, ApgManager* manager, int32_t bootTransponder);

  ZelStatus DoBackgroundWork() override;
  ref<ApgManagerState> GetNextState() override;
  void Enter() override;
  void HandleObject(ApgObject* object) override;
  void OnTimer() override;
  void OnPoke() override { fDoneM = 1; }
  int32_t WantsObjectType(uint8_t type) override;
  int32_t AlwaysContinue() override { return monitorM.IsScanning(); }
  void Dump(ZelLogger* logger) override;

  // "/ApgBoot", "/State/DealerPip" and the "/ApgNetwork" ULO entries become
  // rubbish; a failure is logged and acquisition goes on.
  void RemoveStoredBootData();
  ApgULOMonitor& Monitor() { return monitorM; }

  int32_t nBootTransponderM;
  ApgULOMonitor monitorM;
  int32_t fDoneM = 0;
  int32_t fTimeoutLoggedM = 0;

 private:
  void Tune();
  void PostProgress();
  void TakeBootObject(ApgObject* object);
  ApgManager* pManagerM;
};
