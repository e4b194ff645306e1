#pragma once
// One collector run: a pass over every database object of the volume that
// feeds the indexers and, when collecting, marks roots and everything they
// reference; the objects visited but not marked are masked in the file
// system and deleted one by one.
#include <cstdint>

#include "db/maintenance/dbgcplugins.h"
#include "db/maintenance/dbgcstats.h"
#include "runtime/hash.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelflagset.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class EvtPipeElem;
class FsNotifier;
class ZelFlagSetIterator;
class ZelMempool;

enum DbGcState : int32_t {
  eGcVirgin = 0,
  eBefored = 1,
  eMarkingActive = 2,
  eMarkingReactive = 3,
  eTryingToInstallGcMask = 4,
  eInstallingGcMask = 5,
  eSweeping = 6,
  eFinished = 7,
};

// Outcomes and stop reasons.
enum DbGcOutcome : int32_t {
  eSucceeded = 0,
  eScanFailed = 1,
  eMfsTooFast = 2,
  eMcpStopped = 3,
  eFailed = 4,
  eFsDibsSaidStop = 5,
  eIndexNow = 6,
  eGcNow = 7,
  eTestMasterSaidStop = 8,
};

// Events a run sends: progress (phase << 16 | 56) and status text 30/9.
constexpr uint16_t kDbGcEvtProgress = 56;
constexpr uint32_t kDbGcEvtStatusText = 0x9001e;

// The completion record "/State/Database" and its attributes.
constexpr uint16_t kDbGcTypeDatabaseState = 74;
constexpr uint32_t kDbGcAttrGcCompletionDate = 0x4a0012;
constexpr uint32_t kDbGcAttrGcCompletionTime = 0x4a0013;
constexpr uint32_t kDbGcAttrGcIndexCompletionDate = 0x4a0014;
constexpr uint32_t kDbGcAttrGcIndexCompletionTime = 0x4a0015;

const char* DbGcStateName(int32_t state);
const char* DbGcOutcomeName(int32_t outcome);

// Failed visits of one fsid (other than not-found) after which the run
// gives up: an object it cannot read hides its references, so no sweep may
// follow.
constexpr int32_t kDbGcMaxVisitFailures = 20;
constexpr uint32_t kDbGcScanBlockBytes = 0x20000;
constexpr uint32_t kDbGcFallbackBlockBytes = 1024;

class DbGc : public ZelCore {
 public:
  // A bare run: no detectors, no indexers, no SwSystem check. Makes the
  // thread's database state and switches the process's database to its
  // collector mode. REQUIRES: made with operator new (size, pool).
  explicit DbGc(ZelMempool* pool);
  ~DbGc() override;
  // A run with the default root policy and the SwSystem check.
  static ref<DbGc> Create(ZelMempool* pool);
  // 1 when "DBGC_DEBUGMARKS" is set.
  static int32_t FDebugMarks();

  // --- settings (before Prepare) ---
  void SetIndex(int32_t on) { fIndexM = on; }
  void SetCollect(int32_t on) { fCollectM = on; }
  void SetDefaultRootAnswer(int32_t answer) { nDefaultRootM = answer; }
  void SetYoungObjectsAreRoots(int32_t on) { fYoungAreRootsM = on; }
  // Replaces the type's detector; null removes it. The table holds a reference.
  void SetDetector(uint16_t type, DbGcRootDetector* detector);
  DbGcRootDetector* Detector(uint16_t type);
  void AddIndexer(DbGcIndexer* indexer) { indexersM.Append(indexer); }
  // Progress and status events go from (and to) target; null sends none.
  void SetProgressTarget(EvtPipeElem* target, int32_t value1, int32_t value2, int32_t statusTexts);
  void EnableSwSystemCheck(int32_t on) { fSwCheckEnabledM = on; }

  // --- the run ---
  void Prepare();
  // Marking up to the installed mask (when collecting); answers the outcome.
  int32_t Go();
  int32_t FMoreToSweep();
  // Deletes the next garbage fsid; answers the outcome.
  int32_t SweepOne();
  // Ends the run: mask cleared, detectors and indexers finished, statistics.
  void Finish();
  // Prepare, Go, the whole sweep when sweepAll, Finish; answers the outcome.
  int32_t Run(int32_t sweepAll);
  // Any context: the first reason is kept; the run acts on it at its next check.
  void StopEarly(int32_t reason);
  int32_t FMoreToCollect() const { return nGarbageM >= 1; }
  int32_t State() const { return nStateM; }
  int32_t Outcome() const { return nOutcomeM; }
  int32_t StopReason() const { return nWhyStoppingM; }
  int32_t GarbageCount() const { return nGarbageM; }
  int32_t SweptCount() const { return nSweptM; }
  DbGcStats* Stats() { return pStatsM.get(); }
  ZelLogger* Logger() { return pLoggerM.get(); }

 private:
  void SetState(int32_t state);
  void SetOutcome(int32_t code);
  void CheckStop(const char* caller);
  void MarkActive();
  void ScanNode(const uint8_t* page);
  void VisitObject(uint32_t modDate, DbObject* object);
  int32_t IsRoot(DbObject* object, uint32_t modDate);
  void Enqueue(uint32_t fsid);
  void BurpQueue();
  void MaybeVisit(uint32_t fsid);
  void CountVisitFailure(uint32_t fsid);
  void AwaitNotification(int32_t milliseconds);
  int32_t FReactiveWork();
  int32_t FSwSystemCheckDue() const;
  void MarkReactive();
  void CheckActiveSwSystem();
  int32_t InstallGcMask();
  void BuildGarbageSet();
  void DeleteFsId(uint32_t fsid);
  void AfterIndexers();
  void StoreCompletionInDb();
  void Progress(int32_t phase, uint32_t done, uint32_t total);
  void DumpFlags();
  void MarkLive(uint32_t fsid, uint32_t bit) { marksM.SetFlag(fsid, bit, 1); }
  int32_t FLive(uint32_t fsid) const;
  static int32_t NowSeconds();

  ZelMempool* pPoolM;
  FsNotifier* pNotifierM;
  ZelHashIntToCore<DbGcRootDetector> detectorsM;
  ZelCoreArray indexersM;
  int32_t fIndexersDoneM;
  int32_t nDefaultRootM;
  int32_t nYoungHorizonM;
  int32_t nFutureMarginM;
  int32_t fYoungAreRootsM;
  int32_t fIndexM;
  int32_t fCollectM;
  ref<EvtPipeElem> pProgressTargetM;
  int32_t nRequester1M;
  int32_t nRequester2M;
  int32_t fStatusTextsM;
  int32_t nLastPhaseM;
  int32_t nLastPercentM;
  int32_t nLastStatusPercentM;
  int32_t fDebugMarksM;
  ZelArray queueAM;
  ZelArray queueBM;
  ZelArray* pCurrentQueueM;
  ZelFlagSet marksM;
  ZelFlagSet garbageM;
  int32_t fMaskInstalledM;
  int32_t nSweptM;
  int32_t nGarbageM;
  ref<ZelFlagSetIterator> pSweepM;
  int32_t nYoungLimitM;
  ref<ZelLogger> pLoggerM;
  int32_t nStateM;
  int32_t nOutcomeM;
  volatile int32_t nWhyStoppingM;
  int32_t fSwCheckEnabledM;
  int32_t fSwCheckDoneM;
  ref<ZelString> pActiveSwSystemM;
  ref<DbGcStats> pStatsM;
  ZelHashIntToInt visitFailuresM;
};
