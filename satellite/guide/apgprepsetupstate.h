#pragma once
// PREP_SETUP: "Fast-Load Write-Once". The channel cache FAST_LOAD filled,
// the stored update lists of the loaded networks and the satellite source's
// channels are reconciled in one retried job: gone channels deleted,
// changed ones modified, new ones created. Then EXPRESSION_EVALUATION.
#include <cstdint>

#include "satellite/guide/apgstatemachine.h"

class ApgChannelEntry;
class ApgManager;
class DbSignalSource;

enum : ZelStatus {
  errApgEntryUnusable = 0x130024,  // shared with the reader's "already held"
  errApgNoStation = 0x130026,
  errApgNoStoredApgChannel = 0x130027,
};

class ApgPrepSetupState : public ApgManagerState {
 public:
  // The manager outlives its states.
  ApgPrepSetupState(ApgStateMachine* machine, ApgManager* manager);

  void Enter() override;
  // The whole job on the first call; always EXPRESSION_EVALUATION after it.
  ref<ApgManagerState> GetNextState() override;
  int32_t WantsObjectType(uint8_t) override { return 0; }

  // The retried job; its last status. REQUIRES: no current job.
  ZelStatus WriteChannels();
  ZelStatus WriteChannelsNoRetry();
  // The conversion pass over the stored update lists of the loaded networks.
  ZelStatus EliminateChannelEntriesNotInUloNoRetry();
  // The entry's ApgChannel and Station from the id-info cache; 0x130024
  // (the entry marked handled) when either is missing.
  ZelStatus ResolveEntry(ApgChannelEntry* entry);
  ZelStatus UpdateExistingChannelsNoRetry(DbSignalSource* source);
  ZelStatus AddChannelsNoRetry(DbSignalSource* source);

 private:
  ApgManager* pManagerM;
};
