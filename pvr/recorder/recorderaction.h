#pragma once
// A recording action carries out one scheduled recording inside the
// recorder, from shortly before its padded start until it is retired after
// its end. It never loops: each step of its life is a deadline task
// (TvRecordingPhaseTask) on the recorder's deadline scheduler, and each step
// plans the next one. The concrete actions supply what a phase does:
// TvNormalRecording records, TvWatchOnlyRecording admits a watch-only
// pay-per-view event. TvLiveCacheAction shares only TvBaseAction.
//
// Actions are touched only by the recorder's thread, under its lock.
#include <cstdint>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbobjid.h"
#include "runtime/deadline.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecordingListItem;
class EvtEvent;
class EvtPipeElem;
class TvRecorderAction;
class GXDataType;
class TvRecorderSpace;
class TvVideoRecordingProxy;
class ZelDumper;
class ZelLogger;
struct TvTagRecord;

// Recorder statuses of the actions.
constexpr ZelStatus errTvRecorderCancelled = 0x90001;   // not in the state the operation needs
constexpr ZelStatus errTvRecorderNotFound = 0x9000a;    // no item, part, clip or session
constexpr ZelStatus errTvRecorderInUse = 0x9000b;       // disk reclaim: the recording is in use
constexpr ZelStatus errTvRecorderNoCandidate = 0x9000c;  // nothing to delete for space
constexpr ZelStatus errTvRecorderAskedViewer = 0x9000d;  // the viewer was asked about a deletion

// Cancel reasons the recorder sets (the scheduler's numbering).
enum TvCancelReason : int32_t {
  kCancelStayOnLiveTv = 3,
  kCancelInternalError = 4,
  kCancelPowerWasOff = 5,
  kCancelConvertedLiveCache = 21,
  kCancelLiveCacheOnlySuccessful = 22,
  kCancelEmptyOnInput0 = 31,
  kCancelEmptyOnOtherInput = 32,
  kCancelTunerDenied = 34,
};

// What an action needs of the recorder that owns it. TvRecorder implements
// it; the action borrows it (the recorder outlives its actions).
class TvRecorderActionHost {
 public:
  virtual ~TvRecorderActionHost() = default;
  // Hand a phase task to, or take it from, the recorder's deadline
  // scheduler. The scheduler keeps its own reference.
  virtual void AddDeadlineTask(ZelDeadlineTask* task) = 0;
  virtual void RemoveDeadlineTask(ZelDeadlineTask* task) = 0;
  // The recorder's logger (borrowed; counted by the action).
  virtual ZelLogger* GetLogger() = 0;
  // The recorder's pipe element: the event target of recording proxies and
  // the element deletions send their usage event from. May be null.
  virtual EvtPipeElem* GetPipeElem() = 0;
  // Posts an event through the recorder's pipe graph from the recorder's
  // element; answers its status.
  virtual ZelStatus SendEvent(const EvtEvent& event) = 0;
  // The recorder's space side (free space, reclaim, live caches): the
  // recorder itself when it is one.
  virtual TvRecorderSpace* GetRecorderSpace();
};

// The later subsystems' program-source policy (TvProgramSourcePolicy),
// reached through this seam so the recorder does not depend on them. Empty
// (no lookup) until the scheduler's start fills it: every action then runs
// without a policy.
struct TvPolicySeam {
  // GetPolicyForItem: the item's policy, or null when the lookup failed.
  void (*getPolicyForItem)(DbRecordingListItem* item, ref<ZelCore>* out) = nullptr;
  // Policy slot `slot` (4 to 10) with the item and the recorder's element;
  // slots 4 and 10 fill *a (may-record / cancel flag) and *b (reason).
  ZelStatus (*call)(ZelCore* policy, int32_t slot, DbRecordingListItem* item, EvtPipeElem* recorder,
                    int32_t* a, int32_t* b) = nullptr;
};
TvPolicySeam* GetTvPolicySeam();

// The tuner behaviour of a watch-only pay-per-view event.
constexpr int32_t kTunerBehaviorWatchOnly = 4;

// The phase numbers (TaskType) of the phase tasks.
enum TvPhase : int32_t {
  kPhaseInitial = 0,
  kPhaseRequestTuner = 1,
  kPhaseAllocate = 2,
  kPhaseStart = 3,
  kPhaseCheck = 4,
  kPhaseUpdate = 5,
  kPhaseIncrementalAlloc = 6,
  kPhaseDeletion = 7,
  kPhaseStopPending = 8,
  kPhaseStop = 9,
  kPhaseCleanup = 10,
  kPhaseCount = 11,
};

// The action's stateM values.
enum TvActionState : int32_t {
  kActionCreated = 0,
  kActionTunerRequested = 1,
  kActionAllocated = 2,
  kActionRecording = 3,
  kActionStopping = 4,
  kActionCleanedUp = 5,
  kActionAborted = 6,
};

class TvBaseAction : public ZelCore {
 public:
  // Memory charged to the recorder (owner 20).
  TvBaseAction() : ZelCore(kOwnerRecorder) {}
  ~TvBaseAction() override;
  // A complete in-stream tag of this action's stream; the action releases
  // the tag. Answers a status the recorder logs.
  virtual ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& context) = 0;
  // Whether the clip (stream file id) is one of this action's.
  virtual int32_t FOwnsClip(int32_t clipId) = 0;
};

using TvPhaseMethod = ZelStatus (TvRecorderAction::*)();

class TvRecordingPhaseTask : public ZelDeadlineTask {
 public:
  // Make with operator new(size, pool). `name` is static text.
  TvRecordingPhaseTask(int32_t type, const char* name, const ZelTime& deadline, int32_t relative,
                       int32_t windowSeconds, int32_t priority, int32_t placement, TvRecorderAction* action,
                       TvPhaseMethod method);
  ~TvRecordingPhaseTask() override;
  // Runs the phase; a failure aborts the action with "Error in %s: %s".
  int32_t Run(int32_t argument) override;

  // Fields in order.
  int32_t TaskType;
  TvRecorderAction* pActionM;  // not counted
  TvPhaseMethod methodM;
};

class TvRecorderAction : public TvBaseAction {
 public:
  // REQUIRES: made by operator new(size, pool); item and recorder non-null.
  // Takes the item and the recorder's logger, copies the recording
  // reference and plans the Initial task.
  TvRecorderAction(DbRecordingListItem* item, TvRecorderActionHost* recorder);
  ~TvRecorderAction() override;

  // Slots 2 to 5: the base answers: the tag is released and 0; 0; 0; 1.
  ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& context) override;
  int32_t FOwnsClip(int32_t clipId) override;
  virtual ZelStatus PrepareForDeletion();
  virtual int32_t FReadyForDeletion();
  // Stop at once: before the recording runs the recording is cancelled
  // with `reason`; once it runs it is stopped and kept, with the text
  // appended to its error string (also when the stop is still under way).
  virtual ZelStatus StopNow(int32_t reason, const char* text);
  virtual ZelTime GetStartTime();
  virtual ZelTime GetEndTime();
  // Called first by Abort.
  virtual void OnAbort(const char* text);
  virtual void Spare() = 0;
  virtual void DumpMembers(ZelDumper* dumper) = 0;
  // EVT_RECORDER events naming this recording; EVT_VIDEO_SESSION events of
  // this action's proxy session.
  virtual ZelStatus HandleRecorderEvent(const EvtEvent& event) = 0;
  virtual ZelStatus HandleVideoSessionEvent(const EvtEvent& event) = 0;
  // The phases' work, slots 14 to 24.
  virtual ZelStatus Initial() = 0;
  virtual ZelStatus RequestTuner() = 0;
  virtual ZelStatus Allocate() = 0;
  virtual ZelStatus Start() = 0;
  virtual ZelStatus Check() = 0;
  virtual ZelStatus Update() = 0;
  virtual ZelStatus IncrementalAlloc() = 0;
  virtual ZelStatus StopPending() = 0;
  virtual ZelStatus Stop() = 0;
  virtual ZelStatus Cleanup() = 0;
  virtual ZelStatus DeletionTimeout() = 0;
  // The showing's end plus the end padding.
  virtual ZelStatus ComputeEndTime(ZelTime* out);
  // Replans Stop and StopPending when the computed end moved (state 3 only).
  virtual ZelStatus ResetEndTime();

  // Ends the action (state 6) and cancels its recording with the cancel
  // reason. A recording that already holds records is stopped and kept
  // instead (state 3 and later, or a live-cache conversion): only states 0
  // to 2 delete. Does nothing once the action is in state 6.
  void Abort(const char* text);
  // "recordingId", "stateM", every pending task, then DumpMembers.
  void DumpState(ZelDumper* dumper);
  // The item's recording reference; null without an item.
  void GetRecordingRef(DbObjId* out) const;
  DbObjId CurrentRecording() const { return itemM ? itemM->GetRecordingRef() : DbNullObjId; }
  int32_t GetAllocatedSize() const { return allocatedSizeM; }
  int32_t GetState() const { return stateM; }
  // The scheduled recording's reference as at construction.
  const DbObjId& GetScheduledRecordingRef() const { return recordingRefM; }
  // The proxy's session id, 0 without a proxy.
  int32_t GetSessionId() const;
  DbRecordingListItem* GetItem() const { return itemM.get(); }
  TvVideoRecordingProxy* GetProxy() const { return proxyM.get(); }
  void SetCancelReason(int32_t reason) { cancelReasonM = reason; }
  int32_t GetCancelReason() const { return cancelReasonM; }

  // Task list.
  void AddPhaseTask(int32_t type, const ZelTime& deadline, int32_t relative, int32_t windowSeconds,
                    int32_t priority, int32_t placement, TvPhaseMethod method);
  // Adds the phase task of `type` with the table's deadline and window;
  // `interval` is the given interval of IncrementalAlloc and deletion. An
  // Update comes after kFirstUpdateSeconds while fUpdateSoonM is set.
  void AddTask(int32_t type, const ZelTime& interval = ZelTime());
  TvRecordingPhaseTask* FindTask(int32_t type) const;
  void RemoveTask(TvRecordingPhaseTask* task);
  int32_t FHasTask(int32_t type) const;
  void RemoveAllTasks();
  // Only the pending tasks; for the phase task's Run.
  void ForgetTask(TvRecordingPhaseTask* task);

  // The phase methods the tasks run.
  ZelStatus InitialAction();
  ZelStatus RequestTunerAction();
  ZelStatus AllocateAction();
  ZelStatus StartAction();
  ZelStatus CheckAction();
  ZelStatus UpdateAction();
  void AddIncrementalAllocTask(const ZelTime& interval);
  ZelStatus IncrementalAllocAction();
  void AddDeletionTask(const ZelTime& interval);
  ZelStatus EmergencyDeleteTimeout();
  ZelStatus StopPendingAction();
  ZelStatus StopAction();
  void ScheduleCleanup();
  ZelStatus CleanupAction();

  // The phase table's name of a TaskType, "?" outside it.
  static const char* PhaseName(int32_t type);
  // "rec %ld" of the item's recording, "NULL" without an item (the text
  // lives until the next call).
  const char* Name();
  // To the recorder's logger (the runtime log without one).
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  ZelLogger* Logger() const { return loggerM.get(); }
  TvRecorderActionHost* Recorder() const { return pRecorderM; }
  // The policy's slot with item and recorder; 0 without a policy.
  ZelStatus CallPolicy(int32_t slot, int32_t* a = nullptr, int32_t* b = nullptr);
  // The same in a retried database job.
  ZelStatus CallPolicyRetried(int32_t slot);

 protected:
  // Abort of a recording that has begun: the policy and usage records of
  // an abort, no more tasks, state 6, the text appended to its error
  // string and the recording completed (State 3 -> 4) instead of deleted.
  void KeepRecording(const char* text);
  // Before a kept recording is completed: its parts' clip times as far as
  // they can still be read. The base has none.
  virtual void RecordFinalClipTimes() {}

  // Fields in order.
  ref<TvVideoRecordingProxy> proxyM;
  ref<ZelLogger> loggerM;
  ref<DbRecordingListItem> itemM;
  ref<ZelCore> policyM;
  DbObjId recordingRefM;
  TvRecorderActionHost* pRecorderM;  // not counted
  ZelTime startTimeM;
  ZelTime endTimeM;
  int32_t cancelReasonM;
  int32_t stateM;
  ZelCoreArray tasksM;
  int32_t allocatedSizeM;
  char nameTextM[96];
  // Set from the start until an update stored a clip holding records: till
  // then a crash would lose the whole recording.
  int32_t fUpdateSoonM;
};

// The first update's delay after the start: the clip's begin and its
// stream's count are on disk within it.
constexpr int64_t kFirstUpdateSeconds = 3;

// CreateRecorderAction: the action for one scheduled recording, a
// TvWatchOnlyRecording for tuner behaviour 4, else a TvNormalRecording. The
// action plans its own Initial phase; the caller appends it to the
// recorder's running actions. REQUIRES: item and recorder non-null.
ZelStatus CreateRecorderAction(TvRecorderActionHost* recorder, DbRecordingListItem* item,
                               ref<TvRecorderAction>* out);
