#pragma once
// Replays, in time order, what the stored recordings and a set of candidate
// recordings would do to the tuners and disk partitions, and resolves each
// conflict by cancelling or deleting the least important recording at the
// point where it started and replaying from there. One simulator per
// simulation; committing the outcome is not its business.
#include <cstdint>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbobjid.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelskiplist.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

// Budgets: the scheduler's thread may plan for 72 s; a proposal runs on
// the interface's thread under the scheduler's lock, so it gets 2 s for
// its simulation and any re-simulation together.
constexpr int64_t kSimBudgetSchedulerNs = 72000000000LL;
constexpr int64_t kSimBudgetProposalNs = 2000000000LL;

// The simulation ran out of its budget; an internal inconsistency.
constexpr ZelStatus kSimErrTooLong = 0x90019;
constexpr ZelStatus kSimErrInternal = 0x9000a;

// The recorder's history of recorded programs: 1 when no other recording of
// the key lies within the no-re-record window before showingStart, else 0
// with *found the recording found. loose: ProgramGuideBehavior is 5.
using SimNoReRecordCheck = int32_t (*)(ZelMempool* pool, const DbProgramIdCode& key, ZelTime showingStart,
                                       int32_t loose, const DbObjId& own, DbObjId* found);
// Installs the process's history check; null (the default) finds nothing.
void SetSimNoReRecordCheck(SimNoReRecordCheck check);

class ScheduleSimulator : public ZelCore {
 public:
  // Make with operator new (size, pool). Copies every partition of
  // diskManager; the budget runs from here, not from Run.
  ScheduleSimulator(TvSchedDiskManager* diskManager, int32_t tunerCount, int64_t budgetNs = kSimBudgetSchedulerNs);
  ~ScheduleSimulator() override;

  // Fills outcome from the cached recording list and candidates (an array
  // of SimRecordingInfo); idSource is the proposed source (null reference
  // when none), maxRecordings its limit (0: none). Answers 0, 0x90019 when
  // the budget ran out (outcome not collected), 0x9000a on an internal
  // inconsistency, or the recording list's status. Afterwards the
  // simulator holds only its partition copies.
  ZelStatus Run(SimConflictInfo* outcome, ZelCoreArray* candidates, const DbObjId& idSource,
                int32_t maxRecordings);

  int64_t GetRollbackCount() const { return nRollbacksM; }
  TvSchedDiskManager* GetDiskManager() const { return pDiskManagerM.get(); }

  // The events' order: time, then start before stop before disk status for
  // one recording, stops and disk status before starts across recordings,
  // then the lower station id.
  static int32_t CompareEvents(const SimulatorEvent* a, const SimulatorEvent* b);

 private:
  ZelStatus BuildEvents(ZelCoreArray* candidates);
  void AddRecording(DbRecordingListItem* item, ZelCoreArray* candidates);
  void AddEvents(SimRecordingInfo* info);
  ZelStatus RunEvents(int32_t limit);
  ZelStatus ApplyEvent(SimulatorEvent* event);
  void UndoEvent(SimulatorEvent* event);
  ZelStatus Resolve(SimulatorEvent* event);
  // what null: the rollback form of the message.
  ZelStatus CheckBudget(const char* what, int32_t passes);

  void StartRecording(SimRecordingInfo* info);
  void StopRecording(SimRecordingInfo* info);
  void PutOnDisk(SimRecordingInfo* info);
  void TakeOffDisk(SimRecordingInfo* info);
  void SetRecordingFlag(SimRecordingInfo* info, int32_t flag);
  void SetExpiredFlag(SimRecordingInfo* info, int32_t flag);
  int32_t BelongsToProposal(const SimRecordingInfo* info) const;
  int32_t IsStarted(const SimRecordingInfo* info) const;

  ref<SimRecordingInfo> FindSameShowing(SimRecordingInfo* info);
  int32_t FindDuplicate(SimRecordingInfo* info, DbObjId* history);
  ZelStatus HandleDuplicate(SimRecordingInfo* info, const DbObjId& history, int32_t fromHistory,
                            int32_t* cancelled);
  ref<SimRecordingInfo> FindTunerVictim();
  ZelStatus HandleTunerConflict(SimulatorEvent* event);
  ZelStatus HandleDiskConflict(SimRecordingInfo* info);
  ref<SimRecordingInfo> FindRemovableForMax();
  ZelStatus HandleMaxRecordings(SimRecordingInfo* victim);
  void StopEarly(SimRecordingInfo* info);
  ZelStatus OfferLateStart(SimulatorEvent* stop);
  void RemoveFromDisk(SimRecordingInfo* info, int32_t kind);
  void FileVictim(int32_t index, SimRecordingInfo* info, int32_t kind, ZelTime when);

  ZelStatus CancelVictim(SimRecordingInfo* victim, int32_t kind);
  ZelStatus RollbackAndCancel(SimRecordingInfo* victim);
  ZelStatus RollBack(SimRecordingInfo* victim, ZelCoreArray* collected, int32_t* found);
  ZelStatus RollBackVictims(ZelCoreArray* collected);
  void StepBack(ZelCoreArray* collected, SimulatorEvent* event, int32_t isCurrent, int32_t keepVictims);

  void CollectResults();
  void RecordOutcome(SimulatorEvent* event);
  void CheckKeptSpace();
  void ResetCandidates(ZelCoreArray* candidates);
  void Clear();

  // Fields in order.
  ref<SimConflictInfo> pConflictInfoM;
  ZelSkipList* pDiskListM;
  ZelCoreArray startedM;
  ZelSkipList* pTunerListM;
  ZelSkipList* pDuplicateListM;
  ZelSkipList* pSourceListM;
  ZelCoreArray eventsM;
  ZelCoreArray deferredM;
  int32_t nTunersInUseM = 0;
  int32_t iEventM = 0;
  DbObjId idSourceM;
  int32_t nMaxRecordingsM = 0;
  int32_t nSourceOnDiskM = 0;
  int32_t nTunerCountM;
  ref<TvSchedDiskManager> pDiskManagerM;
  int64_t nRollbacksM = 0;
  uint64_t tStartM;
  int64_t tLimitM;
  ref<TvRecordingPolicy> pPolicyM;
  int32_t nDepthM = 0;  // nested RunEvents; only the outermost logs
};
