#pragma once
// TvRecorder: the recorder core of the user-interface process. A pipe
// element with its own thread that owns the running recording actions, one
// live cache per input, the disk manager and the deadline scheduler on which
// every timed step of the recorder runs. A 100 ms tick drives its heartbeat:
// due tasks, stop requests from other threads, schedule checks.
//
// Threads are processes here: the recorder and everything it owns live in
// a shared pool, and other threads reach its thread only through the stop
// request slot, the queue of handed-over stops, the check request and the
// heartbeat semaphore.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/evtpipe.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/spacestore.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class DbIdList;
class DbRecordingListItem;
class TvCheckScheduleTask;
class TvDiskManager;
class TvLiveCacheAction;
class TvRecorderAction;
class ZelDeadlineScheduler;
class ZelDeadlineTask;
class ZelDumper;
class ZelLockUnshared;
class ZelLogger;
class ZelSema;
class ZelString;

// Recorder statuses of the reclaim.
constexpr ZelStatus kErrRecordingBusy = 0x9000b;
// The type code of Recording: a watch on its negative breaks on every write.
constexpr int32_t kRecordingWatchId = -14;
// Resources: the check's lead time, the reclaim's look-ahead, the live
// caches' length (handed to the video manager).
constexpr uint32_t kRmCreationLead = 0x180014;
constexpr uint32_t kRmEmergencyLookahead = 0x180018;

class TvRecorder : public EvtPipeElem, public TvRecorderSpace, public TvRecorderActionHost {
 public:
  // REQUIRES: made by operator new (size, pool) in a shared pool; a thread
  // context. Nothing runs until Initialize.
  explicit TvRecorder(EvtPipeControl* control);
  ~TvRecorder() override;

  // The recorder registered in PVRGlobals (null before start-up).
  static ref<TvRecorder> Get();
  ZelLockUnshared* GetLock() const { return pLockM.get(); }

  // Clears what an earlier run left, makes a live cache per input, hands
  // their streams to the video manager, makes the tag manager and starts
  // the thread. The first failure of a live cache or the tag manager.
  ZelStatus Initialize();
  // Opens the check-schedule gate (the video start after guided setup).
  void EnableRecording() { nRecordingAllowedM = 1; }
  int32_t FRecordingAllowedFlag() const { return nRecordingAllowedM; }

  // From another thread (never the recorder's own, never under the lock):
  // asks for a check and answers the recording of the action made for the
  // scheduled recording, or the nil id, once the next heartbeat has run.
  void StartNow(DbObjId recording, DbObjId* out);
  // From another thread: stops that recording's action; returns after the
  // heartbeat that carried the stop out.
  void StopNow(DbObjId recording, int32_t reason, const char* text);
  // From any thread, also inside a database job or under locks that the
  // heartbeat may wait on (StopNow there would never return): queues the
  // stop and returns at once. The next heartbeat stops the action unless it
  // is already stopping or over, then releases the recording's id.
  void RequestStop(DbObjId recording, int32_t reason, const char* text);
  int32_t QueuedStopCount();
  // Outputs that play the recording catch up to live: 1 when one did, 0
  // when none plays it or no video manager runs.
  static int32_t ReleaseRecordingId(DbObjId recording);
  // On the recorder's thread: the action of that recording gets the cancel
  // reason and is aborted with the note (nothing without an action).
  void AbortRecordingNow(DbObjId recording, int32_t reason, const char* note);

  // Borrowed; null when none matches.
  TvRecorderAction* FindActionForRecording(DbObjId recording);
  TvRecorderAction* FindActionForScheduled(DbObjId scheduled);
  TvRecorderAction* FindActionForSession(int32_t session);
  // Running actions, then live caches, then finished actions; the
  // receiver's tag operation is called through the answer.
  ZelCore* FindActionForStream(int32_t streamId);

  // "nAction", the actions, "nCache" and the caches' recordings.
  void DumpState(ZelDumper* dumper);
  // Refreshes the partitions' used space and charges live caches and
  // running recordings to it; logs the user and clip partitions.
  void ReportSpace();

  // Schedule checks (checkschedule.cpp). A check runs within delay + 10 s;
  // a pending one stays when it is due no later.
  void AddCheckScheduleTask(int32_t delaySeconds);
  void AddDeadlineTask(ZelDeadlineTask* task) override;
  void RemoveDeadlineTask(ZelDeadlineTask* task) override;
  // The body of the check task, on the recorder's thread.
  ZelStatus RunCheckSchedule();
  // The gate: recording enabled and guided setup complete (logs a change).
  int32_t FRecordingAllowed();
  // Inside a database job: makes the actions whose creation time has come.
  ZelStatus CheckScheduleNoRetry();
  // Makes and appends the action of one scheduled item.
  ZelStatus CreateRecorderAction(DbRecordingListItem* item);
  // Appends an action made elsewhere (tests, conversions).
  void AppendAction(TvRecorderAction* action);

  // Disk reclaim (diskreclaim.cpp), on the recorder's thread.
  ZelStatus DeleteSomething(TvPriority toBeat, DbRecordingListItem* needing, int32_t userSaidOk, int32_t partition,
                            int32_t* needToAsk, ref<DbRecordingListItem>* ask, DbIdList* skip);
  ZelStatus FindLiveCacheToDelete(TvLiveCacheAction** out, TvPriority* priority);
  // Inside a job: the item of the partition with the lowest deletion
  // priority at time, among the made recordings; 0x30001 without one.
  ZelStatus PickRecordingToDeleteNoRetry(ZelTime time, int32_t partition, DbIdList* skip,
                                         ref<DbRecordingListItem>* out);
  ZelStatus DeleteForSpace(DbRecordingListItem* item, DbRecordingListItem* needing);
  ZelStatus DeleteLiveCacheChunk(TvLiveCacheAction* cache);

  // What the space side asks of the recorder.
  ZelMempool* GetSpacePool() override { return Pool(); }
  ZelLogger* GetLogger() override { return loggerM.get(); }
  ZelDeadlineScheduler* GetDeadlineScheduler() override { return schedulerM.get(); }
  TvSpaceStore* GetSpaceStore() override { return pSpaceStoreM; }
  int32_t GetFreeSpace(int32_t partition) override;
  ZelStatus DeleteSomethingRetry(const TvPriority& toBeat, DbRecordingListItem* needing, int32_t userSaidOk,
                                 int32_t partition, int32_t* needToAsk, ref<DbRecordingListItem>* ask) override;
  void OpenLiveCacheProxy(ref<TvSpaceProxy>* out) override;
  void SendRecorderEvent(const EvtEvent& event) override { Send(event); }
  // What the actions ask of the recorder.
  EvtPipeElem* GetPipeElem() override { return this; }
  TvRecorderSpace* GetRecorderSpace() override { return this; }
  ZelStatus SendEvent(const EvtEvent& event) override {
    Send(event);
    return kZelOk;
  }
  TvLiveCacheAction* FindLiveCacheForRecording(DbObjId recording) override;
  void ReplaceLiveCache(TvLiveCacheAction* old, TvLiveCacheAction* fresh) override;
  int32_t FHasSatelliteTuner() override;

  // The store and the live caches' proxy maker the space side uses: the
  // database's and the video manager's unless a test sets stand-ins.
  void SetSpaceStore(TvSpaceStore* store) { pSpaceStoreM = store; }
  using ProxyMaker = void (*)(TvRecorder* recorder, ref<TvSpaceProxy>* out);
  void SetLiveCacheProxyMaker(ProxyMaker maker) { pProxyMakerM = maker; }

  // Slots 6 to 8: aborts actions that have not begun and stops the rest
  // keeping what they wrote, ends the thread and drops what it owns.
  void StopSecondaryThread() override;
  void Shutdown() { StopSecondaryThread(); }
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // The heartbeat (tick sub-code 0), on the recorder's thread under the lock.
  void RunDeadlineTasks();
  // Moves actions in state 5 or 6 to the finished ones; drops finished
  // actions in state 6, and in state 5 once they are ready.
  void RetireActions();

  int32_t ActionCount() const { return actionsM.Count(); }
  TvRecorderAction* ActionAt(int32_t i) const;
  int32_t LiveCacheCount() const { return liveCachesM.Count(); }
  TvLiveCacheAction* LiveCacheAt(int32_t i) const;
  int32_t HeartbeatCount() const { return nHeartbeatsM; }
  ZelTime NextCheckTime() const { return nextCheckM; }
  TvDiskManager* DiskManager() const { return diskManagerM.get(); }
  int32_t FCheckPending() const { return checkTaskM ? 1 : 0; }

  // Fields in order, after the bases.
  ref<ZelLogger> loggerM;
  ref<ZelLockUnshared> pLockM;
  uint32_t nWatchOwnerM;
  int32_t nWatchedIdM;
  ref<ZelSema> heartbeatSemaM;
  ref<TvCheckScheduleTask> checkTaskM;
  int32_t nGuidedSetupM;
  ZelTime nextCheckM;
  volatile int32_t fStopRequestM;
  DbObjId stopRecordingM;
  int32_t nStopReasonM;
  ref<ZelString> stopTextM;
  ref<ZelDeadlineScheduler> schedulerM;
  ZelCoreArray actionsM;
  ZelCoreArray finishedM;
  ZelCoreArray liveCachesM;
  ref<TvDiskManager> diskManagerM;
  int32_t nHeartbeatsM;
  ZelTime lastNextCreationM;
  ref<ZelString> lastNextNameM;
  uint64_t lastHeartbeatEndM;
  ZelCoreArray tagHandlersM;
  int32_t nRecordingAllowedM;
  TvSpaceStore* pSpaceStoreM;
  ProxyMaker pProxyMakerM;
  // Held in the recorder itself: the recorder's thread shares it.
  TvDbSpaceStore dbStoreM;
  // Queued stops: a lock of their own, never held across other work, so
  // that queueing never waits for a heartbeat.
  ref<ZelLockUnshared> stopQueueLockM;
  ZelCoreArray stopQueueM;
  // StartNow's request, answered by the check that runs for it (under the
  // recorder lock).
  int32_t fStartRequestM = 0;
  int32_t fStartAnsweredM = 0;
  DbObjId startRequestM = DbNullObjId;
  DbObjId startAnswerM = DbNullObjId;

 private:
  void StopNowInternal(DbObjId recording, int32_t reason, const char* text);
  void RunQueuedStops();
  void AnswerStartRequest();
  void OnStateDump(const EvtEvent& event);
  void OnRecorderEvent(const EvtEvent& event);
  void OnVideoSessionEvent(const EvtEvent& event);
  void OnTagEvent(const EvtEvent& event);
  void OnStreamFileSizeEvent(const EvtEvent& event);
  void StopAllForShutdown();
  void CleanupOldStreams();
  void CleanupRecordingDirectories();
  ZelStatus CreateLiveCaches(ZelArray* streams);
};
