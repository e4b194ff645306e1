#pragma once
// The scheduler of the user-interface process: the one TvScheduler, which
// keeps the stored schedule consistent with the program sources, and the
// SchedulerController, the master-control client whose thread runs the
// rebuilds. The screens call the TvScheduler from their own thread; its
// lock keeps them and the rebuild apart (the rebuild only passes through
// it at its sync points, never holding it across its own work).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/mcpclient.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"

class DbRecording;
class DbRecordingListItem;
class DbShowing;
class SchedulerController;
class SimConflictInfo;
class SimRecordingInfo;
class SimulatorEvent;
class TvCaptureRequestProcessor;
class TvSchedDiskManager;
class TvProgramSource;
class ZelMempool;
class ZelString;

// The scheduler's statuses.
constexpr ZelStatus errTvSchedAborted = 0x90009;    // the abort check said stop
constexpr ZelStatus errTvSchedMissing = 0x9000a;    // no source, no hook, bad proposal
constexpr ZelStatus errTvSchedSimBudget = 0x90019;  // the simulator's budget ran out

// Abort reasons as the abort-check hook answers them.
enum TvAbortReason : int32_t {
  kAbortNone = 0,
  kAbortExternal = 1,
  kAbortUi = 2,
  kAbortGuideSetup = 3,
  kAbortApgBoot = 4,
  kAbortVrClient = 5,
  kAbortUiThreadGone = 6,
};
// "None", "External", ..., "UIThreadGone"; "?" outside 0 to 6.
const char* TvAbortReasonName(int32_t reason);

// The data-changed bits a rebuild is run with.
enum : uint32_t {
  kSchedChangedGuide = 0x1,       // the guide index was rebuilt
  kSchedChangedSchedule = 0x2,    // sub-codes 0, 1, 2, 4, 18: recount and re-simulate
  kSchedChangedMessages = 0x8,    // sub-code 12: the hook only
  kSchedChangedSources = 0x10,    // sub-code 13: the source passes
  kSchedChangedHook20 = 0x20,     // sub-code 14: the hook only
  kSchedChangedHook40 = 0x40,     // sub-code 15: the hook only
  kSchedChangedHook80 = 0x80,     // sub-code 16: the hook only
  kSchedChangedCapture = 0x100,   // a capture request was written
};
// The bit of a data-changed sub-code, 0 for one without (3, 5 to 11, 17,
// above 18).
uint32_t SchedulerBitForSubcode(uint32_t subcode);

// Event type 23 (data changed) and the scheduler's own notice, sub-code 3.
constexpr uint16_t kEvtSchedDataChanged = 23;
constexpr uint16_t kEvtSchedShutdown = 2;
constexpr uint32_t kEvtScheduleChanged = 0x30017;

// Installed by the user interface's start-up. The abort check answers a
// status and, through reason, a TvAbortReason; the other-data-changed hook
// gets the scheduler's pool and the rebuild's bits.
using TvAbortCheckHook = ZelStatus (*)(int32_t* reason);
using TvOtherDataChangedHook = ZelStatus (*)(ZelMempool* pool, uint32_t bits);

// Logs status at level 3 under ident "Scheduler" as "Error %s: %s line %d"
// (name, where, line) unless it is a quiet one (0x21001, 0x21005, 0x10014,
// 0x10001, 0x30021, 0x90009). Answers status.
ZelStatus SchedulerLogError(ZelStatus status, const char* where, int32_t line);
bool SchedulerQuietStatus(ZelStatus status);

class TvScheduler : public ZelCore {
 public:
  // Make with operator new (size, pool). Counts the tuners and computes the
  // disk space; controller (not counted) may be null in tests.
  explicit TvScheduler(SchedulerController* controller);
  ~TvScheduler() override;

  // The process's scheduler (PVRGlobals), empty before start-up.
  static ref<TvScheduler> Get();

  // One rebuild with the bits of the controller. 0, 0x90009 when an abort
  // check stopped it (resume point kept), or the failure (logged).
  ZelStatus DataChanged(uint32_t bits);
  // Sleeps 5 ms, asks the hook; *abort 1 when its reason is not 0.
  ZelStatus CheckAbort(int32_t* abort);
  // The other-data-changed hook's answer; 0x9000a without a hook.
  ZelStatus CallOtherDataChanged(uint32_t bits);
  // Posts 0x30017 through the controller; nothing without one.
  void NotifyScheduleChanged();

  ZelStatus ProcessProgramSources();
  ZelStatus ProcessSpecialProgramSources();
  ZelStatus ProcessAllProgramSources();
  ZelStatus CheckCaptureRequests(int32_t priorityClass);
  // The capture-request processor's scan of unprocessed requests; the
  // processor has none yet.
  void ProcessCaptureRequests();
  TvCaptureRequestProcessor* GetCaptureRequestProcessor() const { return pCaptureRequestProcessorM.get(); }
  // Removes the source from the scheduled recordings it no longer wants.
  // REQUIRES: a job.
  ZelStatus CheckUnwanted(TvProgramSource* source);
  ZelStatus ScheduleOne(TvProgramSource* source, int32_t onlyIfCandidates);
  // candidates: an array of SimRecordingInfo. REQUIRES: a job.
  ZelStatus GetCandidates(TvProgramSource* source, int32_t includeRunning, ZelCoreArray* candidates);
  // events gets the changes, unscheduled and scheduled events committed.
  // REQUIRES: a job.
  ZelStatus SimAndSched(TvProgramSource* source, int32_t takeExpiration, int32_t keepDeleted,
                        ZelCoreArray* candidates, ZelCoreArray* events);
  // A new outcome in *out. REQUIRES: a job.
  ZelStatus Simulate(TvProgramSource* source, ZelCoreArray* candidates, int32_t takeExpiration,
                     int32_t keepPast, int32_t keepDeleted, ref<SimConflictInfo>* out);
  // budgetNs 0: the scheduler thread's budget. REQUIRES: a job.
  ZelStatus RunSimulation(SimConflictInfo* outcome, ZelCoreArray* candidates, const DbObjId& idSource,
                          int32_t maxRecordings, int64_t budgetNs = 0);
  static void DropPastCandidates(ZelCoreArray* candidates);
  // Commits from the last event on, removing each. REQUIRES: a job.
  ZelStatus CancelChanges(ZelCoreArray* events, TvProgramSource* source, int32_t reason, const char* text);
  ZelStatus CommitScheduled(ZelCoreArray* events, TvProgramSource* source);
  ZelStatus SaveConflicts(ZelCoreArray* events);
  // Re-simulates the stored schedule alone and cancels what no longer fits
  // (reason 9). REQUIRES: a job.
  ZelStatus ResimulateSchedule();

  // Committing simulation events (the commit step's file). REQUIRES: a
  // job, except the retried ProcessProgramSources (lowestPriority), which
  // takes the lock itself.
  ZelStatus SaveConflictsWithInfo(SimulatorEvent* event);
  ZelStatus SaveUnscheduledNoRetry(SimulatorEvent* event);
  ZelStatus CommitConflict(SimulatorEvent* event, TvProgramSource* source, int32_t reason, const char* text);
  ZelStatus ProcessProgramSources(int32_t lowestPriority);
  void LowerResumePriority(int32_t priority);

  // Guide follow-up.
  ZelStatus CheckRecordingsAgainstGuide();
  ZelStatus RefreshShowing(DbRecordingListItem* item, DbShowing* showing);
  ZelStatus CheckManualRecording(DbRecording* recording);
  ZelStatus HandleGuideChange(DbRecordingListItem* item, DbShowing* showing);
  ZelStatus RescheduleForShowingChange(SimRecordingInfo* candidate);
  // REQUIRES: a job. 0x9000a without a source.
  ZelStatus CancelSource(TvProgramSource* source, int32_t reason, const char* text);
  ZelStatus CancelSourceRetried(TvProgramSource* source, int32_t reason, const char* text);

  // Tuners and disk space (schedulerfigures.cpp).
  void ComputeTunerCount();
  void ComputeDiskSpace();
  ZelStatus CalculateUnusableSizeHelper();
  int32_t GetLiveCacheSize();
  static ZelStatus DescribeRecording(ZelMempool* pool, const DbRecordingListItem* item, ref<ZelString>* out);
  static ZelStatus DescribeSource(ZelMempool* pool, TvProgramSource* source, ref<ZelString>* out);
  static ZelStatus DescribeShowing(ZelMempool* pool, const DbShowing* showing, ref<ZelString>* out);

  // Stops the recording (reason, "TvScheduler::StopRecording") through the
  // recorder when there is one, which carries it out on its own thread once
  // the caller's job has let go, then releases the recording's id; answers 0.
  static ZelStatus StopRecording(ZelMempool* pool, SimRecordingInfo* info, int32_t reason);

  // Holds or passes the lock (screens hold it; the rebuild passes).
  void Lock() { pLockM->Lock(); }
  void Unlock() { pLockM->Unlock(); }
  void Sync();

  void SetAbortCheck(TvAbortCheckHook hook) { pfnAbortCheckM = hook; }
  void SetOtherDataChanged(TvOtherDataChangedHook hook) { pfnOtherDataChangedM = hook; }
  void RequestAbort() { fAbortRequestM = 1; }
  int32_t FAbortRequested() const { return fAbortRequestM; }
  int32_t GetResumePriority() const { return nResumePriorityM; }
  void SetResumePriority(int32_t priority) { nResumePriorityM = priority; }
  int32_t FRerun() const { return fRerunM; }
  ZelLogger* Logger() const { return pLoggerM.get(); }
  TvSchedDiskManager* GetDiskAllocations() const { return pDiskAllocationsM.get(); }
  int32_t GetPlanningSpace() const { return nPlanningSpaceM; }
  int32_t GetSimTunerCount() const { return nSimTunerCountM; }
  int32_t GetCacheTunerCount() const { return nCacheTunerCountM; }
  void SetSimTunerCount(int32_t count) { nSimTunerCountM = count; }
  SchedulerController* GetController() const { return pControllerM; }

  // Fields in order.
  ZelLockUnshared* pLockM;
  int32_t nResumePriorityM;
  int32_t fRerunM;
  ref<ZelLogger> pLoggerM;
  volatile int32_t fAbortRequestM;
  ref<TvSchedDiskManager> pDiskAllocationsM;
  int32_t nPlanningSpaceM;
  int32_t nSimTunerCountM;
  int32_t nCacheTunerCountM;
  ref<TvCaptureRequestProcessor> pCaptureRequestProcessorM;
  SchedulerController* pControllerM;
  TvAbortCheckHook pfnAbortCheckM;
  TvOtherDataChangedHook pfnOtherDataChangedM;

 private:
  ZelStatus CheckUnwantedRetried(TvProgramSource* source);
  ZelStatus EndDataChanged(ZelStatus status);
};

class HandleDataChangedAction : public McpAction {
 public:
  // Make with operator new (size, pool).
  explicit HandleDataChangedAction(uint8_t clientId);
  // Queued when classifying; else one rebuild with the pending bits.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override;
  void UnregisterComplete(McpClient*) override {}
  // Tick count 2, serialized; stays disabled.
  void RegisterComplete(McpClient* client) override;
};

class LogRecordingsAction : public McpAction {
 public:
  explicit LogRecordingsAction(uint8_t clientId);
  // The recording summary, then again after 72000 ticks.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override;
  void UnregisterComplete(McpClient*) override {}
  // Tick count 0, serialized, enabled at once.
  void RegisterComplete(McpClient* client) override;
};

// The recorder core's recording summary, installed by whoever has one;
// without it LogRecordingsAction logs nothing. Runs inside a job.
using SchedulerLogRecordingsHook = ZelStatus (*)(ZelMempool* pool);
void SetSchedulerLogRecordings(SchedulerLogRecordingsHook hook);

class SchedulerController : public McpClient {
 public:
  // Make with operator new (size, pool). Makes the TvScheduler, connects
  // to control's master, starts the thread "Scheduler", subscribes to 23
  // and 2. control may be null (no thread, no master) in tests.
  explicit SchedulerController(EvtPipeControl* control);
  ~SchedulerController() override;

  void StopSecondaryThread() override;
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // OnClientRegistered: makes and registers the two actions.
  void Start(uint8_t clientId) override;

  // One pass of the thread after its poll: the two watches and enabling
  // the data-changed action while bits are pending.
  void CheckWatchesAndPending();
  // The fsid of "/GuideIndexV2" once it exists as a directory, else 0.
  uint32_t GetGuideIndexFsId();
  // Takes and clears the pending bits; ORs bits back.
  uint32_t TakePendingFlags();
  void AddPendingFlags(uint32_t bits);
  uint32_t PeekPendingFlags();

  HandleDataChangedAction* DataChangedAction() const { return pDataChangedActionM.get(); }
  LogRecordingsAction* RecordingsAction() const { return pLogRecordingsActionM.get(); }

  // Fields in order.
  ref<ZelThread> pThreadM;
  volatile int32_t fStopM;
  uint32_t nPendingFlagsM;
  uint32_t idWatchOwnerM;
  ref<HandleDataChangedAction> pDataChangedActionM;
  ref<LogRecordingsAction> pLogRecordingsActionM;
  uint32_t fsidGuideIndexM;

 private:
  static int32_t ThreadBody(int32_t argument);
};

// Creates the controller in pool (its element in control's graph), stores
// it in PVRGlobals and registers the client with master control.
void StartScheduler(ZelMempool* pool, EvtPipeControl* control);
// Disconnects, stops the thread, clears PVRGlobals.
void StopScheduler();
ref<SchedulerController> GetSchedulerController();
