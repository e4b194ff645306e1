// The recorder core: start-up clean-up, the heartbeat, stop and start
// requests from other threads, events and the space report.
#include "pvr/recorder/recordercore.h"

#include <cinttypes>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/config/dbdiskspaceallocation.h"
#include "db/core/dbidlist.h"
#include "graphics/resourcemanager.h"
#include "media/tags/tvtaghandler.h"
#include "media/tags/tvtagmanager.h"
#include "db/cache/dbwatchtable.h"
#include "mfs/fsinit.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "pvr/recorder/checkschedule.h"
#include "pvr/recorder/diskmanager.h"
#include "pvr/recorder/livecache.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/deadline.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "pvr/recorder/videospaceproxy.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kEvtStateDump = 20;
constexpr int32_t kEvtTagData = 75;
constexpr int32_t kEvtStreamFileSize = 78;
constexpr int32_t kEvtStateReply = 0x3001b;
constexpr uint32_t kRmVideoCacheTime = 0x180029;
// In milliseconds; crossing it only writes a log line and changes nothing in the schedule.
constexpr int32_t kLateMs = 10000;

// Initialize empties these before an action exists, so what is found there belongs to no action of
// this process.
const char* const kCleanupDirs[] = {"/Recording/Allocated", "/Recording/InProgress", "/Recording/LiveCache"};
const char* const kOldStreams[] = {"/tmp/ShowingRecorderFile", "/cachefile", "/tmp/AllocatedStream"};

// Converts time-base units to nanoseconds and then to whole milliseconds, cutting the rest:
// 2,500,000 ns give 2.
int64_t MsSince(uint64_t start) { return ZelTimeBaseInterval(ZelReadTimeBase() - start).Value() / 1000000; }

// May be null, so callers test it before taking, checking or freeing a watch.
FsDibs* Watches() { return DbWatchTable(); }

// The recording the item names now, which is not necessarily the one the action was scheduled
// with.
DbObjId RecordingOf(const TvRecorderAction* action) { return action->CurrentRecording(); }

}  // namespace

// nextCheckM starts at the greatest time, so no timed check is due until one is set.
// lastHeartbeatEndM starts at the present, so the first heartbeat measures its idle time from
// construction.
TvRecorder::TvRecorder(EvtPipeControl* control)
    : EvtPipeElem(control, "TvRecorder"),
      nWatchOwnerM(0),
      nWatchedIdM(kRecordingWatchId),
      nGuidedSetupM(0),
      nextCheckM(TvDbUtil::MaxTime()),
      fStopRequestM(0),
      stopRecordingM(DbNullObjId),
      nStopReasonM(0),
      actionsM(Pool(), kOwnerRecorder),
      finishedM(Pool(), kOwnerRecorder),
      liveCachesM(Pool(), kOwnerRecorder),
      nHeartbeatsM(0),
      lastHeartbeatEndM(ZelReadTimeBase()),
      tagHandlersM(Pool(), kOwnerRecorder),
      nRecordingAllowedM(0),
      pSpaceStoreM(nullptr),
      pProxyMakerM(nullptr),
      dbStoreM(Pool(), this),
      stopQueueM(Pool(), kOwnerRecorder) {
  // The default store is a member of this object, so the plain pointer stays valid as long as the
  // recorder does.
  pSpaceStoreM = &dbStoreM;
  loggerM = new (Pool()) ZelLogger();
  loggerM->nLogIdM = 3;
  loggerM->nDefaultLevelM = priinfo;
  loggerM->pNameM = new (Pool()) ZelString("Recorder");
  pLockM = new (Pool()) ZelLockUnshared();
  if (FsDibs* dibs = Watches()) nWatchOwnerM = dibs->NewOwnerId();
  // Starts at 0, so StartNow and StopNow block until a heartbeat raises it.
  heartbeatSemaM = new (Pool()) ZelSema(0);
  // Its own lock lets RequestStop hand over a stop without waiting for pLockM, which is held
  // throughout an event.
  stopQueueLockM = new (Pool()) ZelLockUnshared();
  pLockM->Lock();
  schedulerM = new (Pool()) ZelDeadlineScheduler();
  pLockM->Unlock();
  diskManagerM = new (Pool()) TvDiskManager(Pool());
}

// Gives back the owner id the constructor took. Without a watch table there was none to take.
TvRecorder::~TvRecorder() {
  if (FsDibs* dibs = Watches(); dibs && nWatchOwnerM) dibs->FreeOwnerId(nWatchOwnerM);
}

// The caller gets a counted reference, which keeps the recorder alive while it is held.
ref<TvRecorder> TvRecorder::Get() {
  ref<TvRecorder> out;
  PVRGlobals::GetRecorder(&out);
  return out;
}

// A borrowed pointer without a range check: hold a reference before removing the entry if the
// action is still needed. The cast relies on the array holding recording actions only.
TvRecorderAction* TvRecorder::ActionAt(int32_t i) const {
  return static_cast<TvRecorderAction*>(actionsM.Get(i).get());
}

TvLiveCacheAction* TvRecorder::LiveCacheAt(int32_t i) const {
  return static_cast<TvLiveCacheAction*>(liveCachesM.Get(i).get());
}

// ---- start-up

void TvRecorder::CleanupOldStreams() {
  ZelMempool* pool = Pool();
  // The names are unlinked in one transaction, and the job may run it again from the first name.
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard txn;
    ZelStatus s = kZelOk;
    for (const char* name : kOldStreams) {
      s = NmPath::Unlink(pool, name, false);
      // A name that is not there is the wanted result, so it is turned into success and the loop
      // goes on. Other errors end the loop and reach txn.End.
      if (s == errNmNameNotFound) s = kZelOk;
      if (s) break;
    }
    return txn.End(s);
  });
  if (status && status != errNmNameNotFound) loggerM->Log(priinfo, "Error %s cleaning up old streams", ZelErrorName(status));
}

void TvRecorder::CleanupRecordingDirectories() {
  for (const char* dir : kCleanupDirs) {
    NmScanNoTrans scan(Pool(), dir, nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) {
      uint32_t fsid = scan.GetFsId();
      loggerM->Log(priinfo, "Found recording to clean up: %s/%s %ld", dir, scan.GetName(), static_cast<long>(fsid));
      ZelStatus s = CleanupRecording(Pool(), DbObjId{fsid, -1}, this);
      // One recording that cannot be cleaned up is logged and passed over; it does not keep the
      // recorder from starting.
      if (s) loggerM->Log(priinfo, "Error cleaning up recording %ld: %s", static_cast<long>(fsid), ZelErrorName(s));
    }
  }
}

// Makes one live cache, one stream and one tag handler for each video input, at the same index in
// each list. OnTagEvent and ReplaceLiveCache depend on that. Without a video manager there are no
// inputs and the answer is success.
ZelStatus TvRecorder::CreateLiveCaches(ZelArray* streams) {
  ref<TvVideoManager> video = GetVideoManager();
  int32_t inputs = 0;
  if (video) inputs = video->GetVideoStatus(Pool())->nInputM;
  for (int32_t input = 0; input < inputs; input++) {
    ref<TvLiveCacheAction> cache = new (Pool()) TvLiveCacheAction(this);
    liveCachesM.Append(cache.get());
    int32_t stream = 0;
    ZelStatus s = cache->CreateRecordingObject(&stream);
    // Leaves before the video manager is initialised; the caches made so far stay in the list.
    if (s) return s;
    cache->Associate();
    streams->Append(static_cast<uint32_t>(stream));
    tagHandlersM.Append(ref<TvTagHandler>(new (Pool()) TvTagHandler()).get());
  }
  // Waits until the loop is done, since the video manager takes the streams of all inputs in one
  // call.
  if (video) video->Initialize(*streams, RmGetTime(kRmVideoCacheTime));
  return kZelOk;
}

ZelStatus TvRecorder::Initialize() {
  loggerM->Log(priinfo, "TvRecorder::Initialize");
  pLockM->Lock();
  // The clean-up has to come before CreateLiveCaches: it scans the live cache directory too and
  // cleans up whatever it finds there, fresh or old.
  CleanupOldStreams();
  CleanupRecordingDirectories();
  ZelArray streams(Pool(), kOwnerRecorder);
  ZelStatus status = CreateLiveCaches(&streams);
  if (!status) status = CreateTagManager(Pool());
  if (!status) {
    // Only a recorder that came up completely gets a thread and events. Events that arrive now
    // wait in Handle, as pLockM is held until the end.
    StartSecondaryThread("TvRecorder", 0);
    const int32_t types[] = {EVT_TICK, kEvtRecorder, kEvtVideoSession, EVT_FLUSH, kEvtStateDump, kEvtTagData,
                             kEvtStreamFileSize};
    for (int32_t type : types) Subscribe(type);
    if (Control())
      if (ref<EvtPipeElem> master = Control()->Master()) master->Subscribe(76);
  }
  pLockM->Unlock();
  return status;
}

// ---- the heartbeat

void TvRecorder::RunDeadlineTasks() {
  // One heartbeat, called from Handle under pLockM. Stops come first, then the reasons for a
  // schedule check, then the due tasks. Retiring comes after them, so an action that ended in this
  // pass leaves at once.
  uint64_t start = ZelReadTimeBase();
  if (fStopRequestM) {
    StopNowInternal(stopRecordingM, nStopReasonM, stopTextM ? stopTextM->Utf8() : "");
    // Frees the only slot; a thread waiting in StopNow can place its request after this heartbeat.
    fStopRequestM = 0;
    stopTextM = nullptr;
  }
  RunQueuedStops();
  ZelTime now;
  now.SetNow();
  FsDibs* dibs = Watches();
  // A broken watch means that the watched object changed. The watch is dropped before the check is
  // planned, so the same break is not found again at the next heartbeat.
  if (dibs && nWatchOwnerM && dibs->CheckWatch(nWatchOwnerM, static_cast<uint32_t>(nWatchedIdM)) == errFsWatchBroken) {
    dibs->Unwatch(nWatchOwnerM, static_cast<uint32_t>(nWatchedIdM));
    AddCheckScheduleTask(10);
  }
  if (now >= nextCheckM) AddCheckScheduleTask(0);
  // Measured from the end of the previous task run to the start of this heartbeat, so long-running
  // tasks are not counted as idle time.
  int64_t idle = ZelTimeBaseInterval(start - lastHeartbeatEndM).Value() / 1000000;
  if (idle > kLateMs) loggerM->Log(priinfo, "Deadline scheduler wasn't run for %ld milliseconds", static_cast<long>(idle));
  uint64_t tasks = ZelReadTimeBase();
  schedulerM->RunDue();
  if (MsSince(tasks) > kLateMs)
    loggerM->Log(priinfo, "Deadline scheduler took %ld milliseconds", static_cast<long>(MsSince(tasks)));
  lastHeartbeatEndM = ZelReadTimeBase();
  RetireActions();
  nHeartbeatsM++;
  if (MsSince(start) > 10000) loggerM->Log(priinfo, "Heartbeat took %ld seconds", static_cast<long>(MsSince(start) / 1000));
  // Comes last, so that waiting threads find the results of this pass. They still have to take
  // pLockM, which Handle releases on return.
  heartbeatSemaM->UpAll();
}

void TvRecorder::RetireActions() {
  // Goes backwards because removing an entry shifts those behind it. The action is appended to
  // finishedM before it is removed, so a reference to it remains throughout.
  for (int32_t i = actionsM.Count() - 1; i >= 0; i--) {
    int32_t state = ActionAt(i)->GetState();
    if (state == 5 || state == 6) {
      finishedM.Append(ActionAt(i));
      actionsM.Remove(i, 1);
    }
  }
  for (int32_t i = finishedM.Count() - 1; i >= 0; i--) {
    auto* action = static_cast<TvRecorderAction*>(finishedM.Get(i).get());
    int32_t state = action->GetState();
    // An aborted action has nothing left to tidy and goes without PrepareForDeletion.
    if (state == 6) {
      finishedM.Remove(i, 1);
    } else if (state == 5 && action->FReadyForDeletion()) {
      // A state 5 action that is not ready stays in finishedM and is asked again at the next
      // heartbeat. Once it is ready it is removed even if this call fails, so the error is logged
      // only once.
      if (ZelStatus s = action->PrepareForDeletion())
        loggerM->Log(priinfo, "Error from action PrepareForDeletion: %s", ZelErrorName(s));
      finishedM.Remove(i, 1);
    }
  }
}

// ---- requests from other threads

void TvRecorder::StartNow(DbObjId recording, DbObjId* out) {
  // Blocks until the schedule check has answered. It must not be called on the recorder's thread
  // or with pLockM held: the heartbeat it waits for could not run.
  loggerM->Log(priinfo, "TvRecorder::StartNow %ld", static_cast<long>(recording.idFile));
  pLockM->Lock();
  fStartRequestM = 1;
  fStartAnsweredM = 0;
  startRequestM = recording;
  startAnswerM = DbNullObjId;
  AddCheckScheduleTask(0);
  pLockM->Unlock();
  // The check answers in its own pass: by a later heartbeat the new
  // action's first phase may have run and ended it, which would answer nil
  // for a recording that did start.
  for (bool answered = false; !answered;) {
    // A heartbeat may pass without the check having answered, so the flag is tested under the lock
    // and the wait is repeated.
    heartbeatSemaM->Down();
    pLockM->Lock();
    if (fStartAnsweredM) {
      *out = startAnswerM;
      // Clearing both flags closes the request, so AnswerStartRequest does nothing until the next
      // StartNow.
      fStartRequestM = fStartAnsweredM = 0;
      answered = true;
    }
    pLockM->Unlock();
  }
  loggerM->Log(priinfo, "TvRecorder::StartNow finished %ld", static_cast<long>(recording.idFile));
}

// Blocks, and like StartNow must stay off the recorder's thread. There is one request slot; a
// caller that finds it taken waits for a heartbeat and tries again.
void TvRecorder::StopNow(DbObjId recording, int32_t reason, const char* text) {
  loggerM->Log(priinfo, "TvRecorder::StopNow %ld", static_cast<long>(recording.idFile));
  for (bool placed = false; !placed;) {
    pLockM->Lock();
    if (!fStopRequestM) {
      stopRecordingM = recording;
      nStopReasonM = reason;
      stopTextM = new (Pool()) ZelString(text);
      fStopRequestM = 1;
      placed = true;
    }
    pLockM->Unlock();
    // Waits in both cases: for the slot to come free, or, once the request is placed, for a
    // heartbeat to carry it out.
    heartbeatSemaM->Down();
  }
  loggerM->Log(priinfo, "TvRecorder::StopNow finished %ld", static_cast<long>(recording.idFile));
}

namespace {

// A stop handed over by RequestStop, made in the recorder's shared pool.
class TvStopRequest : public ZelCore {
 public:
  TvStopRequest(DbObjId recording, int32_t reason, ZelString* text)
      : ZelCore(kOwnerRecorder), recordingM(recording), nReasonM(reason), textM(text) {}
  DbObjId recordingM;
  int32_t nReasonM;
  // Counted, so the text lives on after RequestStop has returned, until the request has been
  // served.
  ref<ZelString> textM;
};

}  // namespace

// Does not wait for the stop, unlike StopNow: the request is queued and the next heartbeat serves
// it. Null text becomes an empty string, so RunQueuedStops can use it without a test.
void TvRecorder::RequestStop(DbObjId recording, int32_t reason, const char* text) {
  loggerM->Log(priinfo, "TvRecorder::RequestStop %ld", static_cast<long>(recording.idFile));
  ref<ZelString> copy = new (Pool()) ZelString(text ? text : "");
  ref<TvStopRequest> request = new (Pool()) TvStopRequest(recording, reason, copy.get());
  stopQueueLockM->Lock();
  stopQueueM.Append(request.get());
  stopQueueLockM->Unlock();
}

// Counts waiting requests only; one that RunQueuedStops has taken is no longer included, even
// while its stop is still running.
int32_t TvRecorder::QueuedStopCount() {
  stopQueueLockM->Lock();
  int32_t n = stopQueueM.Count();
  stopQueueLockM->Unlock();
  return n;
}

// The video lock is held for the length of the call. 0 stands for no video side, and
// RunQueuedStops treats 0 as not released.
int32_t TvRecorder::ReleaseRecordingId(DbObjId recording) {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return 0;
  TvVideoLocker hold(guts);
  return guts->ReleaseRecording(recording);
}

// Serves the requests in the order they came, including those added while it runs. The queue lock
// is dropped before a stop is carried out, so other threads can queue more in the meantime.
void TvRecorder::RunQueuedStops() {
  for (;;) {
    stopQueueLockM->Lock();
    ref<TvStopRequest> request;
    if (stopQueueM.Count() > 0) {
      // The counted reference is taken before the entry is removed, which would otherwise free the
      // request.
      request = static_cast<TvStopRequest*>(stopQueueM.Get(0).get());
      stopQueueM.Remove(0, 1);
    }
    stopQueueLockM->Unlock();
    if (!request) return;
    // A job that asked is retried whole and asks again: an action already
    // stopping or over keeps what it has (StopNow would abort it, deleting
    // a kept recording).
    TvRecorderAction* action = FindActionForRecording(request->recordingM);
    const int32_t state = action ? action->GetState() : -1;
    // State 3 is stopped and kept, 4 and above are left alone. Without an action the state is -1,
    // and StopNowInternal only logs. The recording id is released below in each of these cases.
    if (state < 4) StopNowInternal(request->recordingM, request->nReasonM, request->textM->Utf8());
    if (!ReleaseRecordingId(request->recordingM))
      loggerM->Log(priinfo, "Could not release recording id %ld", static_cast<long>(request->recordingM.idFile));
  }
}

// Matches the scheduled reference, since the action's current recording may have changed by now. A
// null answer means that the check started nothing. The flag keeps a later pass from replacing the
// answer before StartNow has fetched it.
void TvRecorder::AnswerStartRequest() {
  if (!fStartRequestM || fStartAnsweredM) return;
  startAnswerM = DbNullObjId;
  if (TvRecorderAction* action = FindActionForScheduled(startRequestM)) startAnswerM = RecordingOf(action);
  fStartAnsweredM = 1;
}

void TvRecorder::StopNowInternal(DbObjId recording, int32_t reason, const char* text) {
  loggerM->Log(priinfo, "StopNowInternal: %s", RecordingName(Pool(), recording).c_str());
  if (recording == DbNullObjId) {
    loggerM->Log(prierr, "Told to stop recordingId nil");
    return;
  }
  // A recording without a running action is passed over silently; it may have ended already.
  if (TvRecorderAction* action = FindActionForRecording(recording))
    if (ZelStatus s = action->StopNow(reason, text))
      loggerM->Log(prierr, "Error in StopNowInternal from StopNow: %s", ZelErrorName(s));
}

void TvRecorder::AbortRecordingNow(DbObjId recording, int32_t reason, const char* note) {
  loggerM->Log(priinfo, "Abr--Now: %s", RecordingName(Pool(), recording).c_str());
  if (recording == DbNullObjId) {
    loggerM->Log(prierr, "told to Abr--Now recordingId nil");
    return;
  }
  if (TvRecorderAction* action = FindActionForRecording(recording)) {
    // Must be set before Abort, which passes it to the deletion. An action that is already
    // recording is stopped and kept even here.
    action->SetCancelReason(reason);
    action->Abort(note);
  }
}

// ---- look-ups

TvRecorderAction* TvRecorder::FindActionForRecording(DbObjId recording) {
  // Looks only at running actions; one that RetireActions has moved to finishedM is not found.
  for (int32_t i = 0; i < actionsM.Count(); i++)
    if (RecordingOf(ActionAt(i)) == recording) return ActionAt(i);
  return nullptr;
}

TvRecorderAction* TvRecorder::FindActionForScheduled(DbObjId scheduled) {
  for (int32_t i = 0; i < actionsM.Count(); i++)
    if (ActionAt(i)->GetScheduledRecordingRef() == scheduled) return ActionAt(i);
  return nullptr;
}

TvRecorderAction* TvRecorder::FindActionForSession(int32_t session) {
  for (int32_t i = 0; i < actionsM.Count(); i++)
    if (ActionAt(i)->GetSessionId() == session) return ActionAt(i);
  return nullptr;
}

TvLiveCacheAction* TvRecorder::FindLiveCacheForRecording(DbObjId recording) {
  for (int32_t i = 0; i < liveCachesM.Count(); i++)
    if (LiveCacheAt(i)->GetRecordingId() == recording) return LiveCacheAt(i);
  return nullptr;
}

// Keeps the index, because a live cache's place in the list is its input number.
void TvRecorder::ReplaceLiveCache(TvLiveCacheAction* old, TvLiveCacheAction* fresh) {
  for (int32_t i = 0; i < liveCachesM.Count(); i++)
    if (LiveCacheAt(i) == old) liveCachesM.Set(i, fresh);
}

int32_t TvRecorder::FHasSatelliteTuner() { return UnitDigitalTunerCount() > 0 ? 1 : 0; }

void TvRecorder::OpenLiveCacheProxy(ref<TvSpaceProxy>* out) {
  *out = nullptr;
  // An installed maker takes precedence over the video manager. Without either one *out stays
  // null, so callers must test it.
  if (pProxyMakerM) {
    pProxyMakerM(this, out);
    return;
  }
  if (!GetVideoManager()) return;
  if (ref<TvVideoRecordingProxy> proxy = CreateRecordingProxy(kSessionMaintainCache, this))
    *out = new (Pool()) TvVideoSpaceProxy(proxy.get());
}

// Finished actions are searched too, as late tags can belong to one that is not ready to go. The
// answer may be a live cache or a recording action; the caller must find out which before casting.
ZelCore* TvRecorder::FindActionForStream(int32_t streamId) {
  for (int32_t i = 0; i < actionsM.Count(); i++)
    if (ActionAt(i)->FOwnsClip(streamId)) return ActionAt(i);
  for (int32_t i = 0; i < liveCachesM.Count(); i++)
    if (LiveCacheAt(i)->FOwnsClip(streamId)) return LiveCacheAt(i);
  for (int32_t i = 0; i < finishedM.Count(); i++) {
    auto* action = static_cast<TvRecorderAction*>(finishedM.Get(i).get());
    if (action->FOwnsClip(streamId)) return action;
  }
  return nullptr;
}

// ---- space

int32_t TvRecorder::GetFreeSpace(int32_t partition) {
  // Refreshes the figures first, so a call costs a full report with its log lines. -1 stands for
  // an unknown partition and is not an amount.
  ReportSpace();
  ref<TvDiskPartitionInfo> p = diskManagerM->FindPartition(partition);
  return p ? p->GetFree() : -1;
}

void TvRecorder::ReportSpace() {
  // Must come before the AddUsed calls, which add the running actions' allocations to the figures
  // refreshed here.
  diskManagerM->RefreshUsed();
  int64_t cache = 0;
  for (int32_t i = 0; i < liveCachesM.Count(); i++) {
    int32_t kb = LiveCacheAt(i)->GetCacheSizeKb();
    loggerM->Log(priinfo, "Live cache size %d", kb);
    cache += kb;
  }
  // Added up in 64 bits and then capped: three caches of 1,000,000,000 KB make 3,000,000,000,
  // which is passed on as 2,147,483,647.
  diskManagerM->SetLiveCacheSize(static_cast<int32_t>(cache > INT32_MAX ? INT32_MAX : cache));
  for (int32_t i = 0; i < actionsM.Count(); i++) {
    TvRecorderAction* action = ActionAt(i);
    int32_t state = action->GetState();
    // Actions that are over can still be in the list until the next RetireActions; their space is
    // no longer added as allocated.
    if (state == 5 || state == 6) continue;
    loggerM->Log(priinfo, "Recording Id %ld size %d", static_cast<long>(RecordingOf(action).idFile),
                 action->GetAllocatedSize());
    int32_t partition = action->GetItem() ? action->GetItem()->GetDiskPartitionId() : -1;
    if (ref<TvDiskPartitionInfo> p = diskManagerM->FindPartition(partition))
      p->AddUsed(action->GetAllocatedSize());
  }
  for (int32_t id : {DbDiskSpaceAllocation::kUser, DbDiskSpaceAllocation::kClips}) {
    ref<TvDiskPartitionInfo> p = diskManagerM->FindPartition(id);
    if (!p) continue;
    if (id == DbDiskSpaceAllocation::kUser)
      loggerM->Log(priinfo, "User recording %ld free %ld\n", static_cast<long>(p->GetTotal()),
                   static_cast<long>(p->GetFree()));
    else
      loggerM->Log(priinfo, "KeluClip total %ld free %ld\n", static_cast<long>(p->GetTotal()),
                   static_cast<long>(p->GetFree()));
  }
}

// ---- dump

void TvRecorder::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("nAction", actionsM.Count());
  char name[32];
  for (int32_t i = 0; i < actionsM.Count(); i++) {
    snprintf(name, sizeof name, "action%d", i);
    dumper->Begin(name);
    ActionAt(i)->DumpState(dumper);
    dumper->End();
  }
  dumper->DumpInt("nCache", liveCachesM.Count());
  for (int32_t i = 0; i < liveCachesM.Count(); i++) {
    snprintf(name, sizeof name, "cache%d", i);
    dumper->Begin(name);
    DbObjId id = LiveCacheAt(i)->GetRecordingId();
    dumper->DumpField("idRecording", "%ld/%ld", static_cast<long>(id.idFile), static_cast<long>(id.idSubobject));
    // Only a proxy that wraps a video session has an id to show; for another kind, or none, the
    // cast gives null and the line is left out.
    if (auto* proxy = dynamic_cast<TvVideoSpaceProxy*>(LiveCacheAt(i)->GetProxy()))
      dumper->DumpInt("idProxy", proxy->Proxy()->GetSessionId());
    dumper->End();
  }
}

// ---- events

int32_t TvRecorder::Classify(EvtEvent) { return QEVENT; }

// Holds pLockM for the whole event, which is what lets the action code below go without locks of
// its own. A slow handler therefore holds up StartNow, StopNow and shutdown, hence the timing
// line.
int32_t TvRecorder::Handle(EvtEvent event) {
  pLockM->Lock();
  uint64_t start = ZelReadTimeBase();
  int32_t answer = CONSUMED;
  switch (event.Type()) {
    case EVT_FLUSH:
      StopAllForShutdown();
      answer = DONE;
      break;
    case kEvtStateDump: OnStateDump(event); break;
    case EVT_TICK:
      // Only ticks with sub-code 0 are heartbeats; others are consumed without effect.
      if (event.SubCode() == 0) RunDeadlineTasks();
      break;
    case kEvtRecorder: OnRecorderEvent(event); break;
    case kEvtVideoSession: OnVideoSessionEvent(event); break;
    case kEvtTagData: OnTagEvent(event); break;
    case kEvtStreamFileSize: OnStreamFileSizeEvent(event); break;
    default: break;
  }
  if (MsSince(start) > 10000)
    loggerM->Log(priinfo, "SecondaryEventCallback took %ld seconds", static_cast<long>(MsSince(start) / 1000));
  pLockM->Unlock();
  return answer;
}

// A stopping or finished action is left alone: a stop now would cancel it.
void TvRecorder::StopAllForShutdown() {
  for (int32_t i = 0; i < actionsM.Count(); i++)
    if (ActionAt(i)->GetState() <= 3)
      if (ZelStatus s = ActionAt(i)->StopNow(5, "recorder shutdown"))
      ZelLog(0, prierr, "TvRecorder", "Error from TvRecorderAction::StopNow: %s", ZelErrorName(s));
  // Drops the recorder's references to the running list whatever their state; actions already in
  // finishedM are not touched.
  actionsM.Remove(0, actionsM.Count());
}

void TvRecorder::OnStateDump(const EvtEvent& event) {
  if (event.Word(1) == 6) {
    ZelDumper dumper(KeluPath(kZelStateDumpPath).c_str());
    dumper.Begin("recorder");
    DumpState(&dumper);
    dumper.End();
    if (ref<TvVideoManager> video = GetVideoManager()) video->DumpLocked(&dumper);
  } else if (event.Word(1) == 7) {
    EvtEvent reply(kEvtStateReply);
    // The request's word 2 is sent back unchanged, so the asker can match the reply to its
    // request.
    reply.SetWord(2, event.Word(2));
    Send(reply);
  }
}

void TvRecorder::OnRecorderEvent(const EvtEvent& event) {
  loggerM->Log(priinfo, "Got EVT_RECORDER %d", event.SubCode());
  // The event carries only the file id; -1 completes the reference so that it can equal the one an
  // action holds.
  DbObjId recording{event.Word(TvRecorderEventLayout::kWordRecording), -1};
  if (TvRecorderAction* action = FindActionForRecording(recording)) {
    if (ZelStatus s = action->HandleRecorderEvent(event))
      loggerM->Log(prierr, "Error %s on recorder event: recording %ld", ZelErrorName(s),
                   static_cast<long>(recording.idFile));
  } else {
    loggerM->Log(priinfo, "EVT_RECORDER event, but no action found");
  }
}

void TvRecorder::OnVideoSessionEvent(const EvtEvent& event) {
  loggerM->Log(priinfo, "Got EVT_VIDEO_SESSION %d", event.SubCode());
  if (TvRecorderAction* action = FindActionForSession(static_cast<int32_t>(event.Word(1)))) {
    if (ZelStatus s = action->HandleVideoSessionEvent(event))
      loggerM->Log(prierr, "Error %s on video session event", ZelErrorName(s));
  } else {
    loggerM->Log(priinfo, "EVT_VIDEO_SESSION event, but no action found");
  }
}

void TvRecorder::OnTagEvent(const EvtEvent& event) {
  int32_t first = event.SubCode() == 0;
  // The input number is the top two bits of a byte whose place differs between first and later
  // packets. A byte of 0x80 gives input 2. Inputs without a handler are ignored below.
  int32_t input = event.Byte(first ? 26 : 27) >> 6;
  if (input >= tagHandlersM.Count()) return;
  auto* handler = static_cast<TvTagHandler*>(tagHandlersM.Get(input).get());
  if (first)
    handler->FirstPacket(event);
  else
    handler->NextPacket(event);
  ref<GXDataType> tag = handler->RebuiltTag();
  // Null until the last packet of a tag has come; the handler keeps the partial tag for the next
  // event.
  if (!tag) return;
  // Taken before Reset, which readies the handler for the next tag.
  TvTagRecord record = handler->Record();
  handler->Reset();
  ZelCore* receiver = FindActionForStream(static_cast<int32_t>(record.nStreamIdM));
  if (!receiver) return;
  ZelStatus s = kZelOk;
  // FindActionForStream answers a plain ZelCore, and membership in liveCachesM tells which class
  // it is. The static casts depend on this test.
  if (liveCachesM.Contains(receiver))
    s = static_cast<TvLiveCacheAction*>(receiver)->HandleTagData(tag.get(), record);
  else
    s = static_cast<TvRecorderAction*>(receiver)->HandleTagData(tag.get(), record);
  if (s) loggerM->Log(priinfo, "Error from HandleTagData: %s", ZelErrorName(s));
}

void TvRecorder::OnStreamFileSizeEvent(const EvtEvent& event) {
  if (event.Word(3) != 1) return;
  DbObjId recording{event.Word(1), static_cast<int32_t>(event.Word(2))};
  if (ZelStatus s = SetRecordingStreamFileSize(Pool(), recording))
    loggerM->Log(prierr, "SetRecordingStreamFileSize %s", ZelErrorName(s));
}

// ---- shutdown

void TvRecorder::StopSecondaryThread() {
  // Shuts down in two locked halves with the thread stopped in between. The first ends the actions
  // while they can still work, the second takes the lists and the scheduler apart.
  pLockM->Lock();
  // Aborting deletes: only what has not begun is aborted; a recording that
  // runs is stopped and keeps what it wrote, one that stops is left to end.
  for (int32_t i = actionsM.Count() - 1; i >= 0; i--) {
    TvRecorderAction* action = ActionAt(i);
    int32_t state = action->GetState();
    if (state <= 2)
      action->Abort("TvRecorder::Shutdown");
    else if (state == 3)
      action->StopNow(5, "TvRecorder::Shutdown");
  }
  RetireActions();
  // Released before the flush is sent, because the recorder's thread needs this lock in Handle to
  // process it.
  pLockM->Unlock();
  if (Control() && SecondaryThread()) Control()->SendTo(this, EvtEvent::Make(EVT_FLUSH));
  EvtPipeElem::StopSecondaryThread();
  pLockM->Lock();
  if (FsDibs* dibs = Watches(); dibs && nWatchOwnerM) dibs->Unwatch(nWatchOwnerM, static_cast<uint32_t>(nWatchedIdM));
  if (checkTaskM) schedulerM->Remove(checkTaskM.get());
  checkTaskM = nullptr;
  // The live caches withdraw their tasks while the scheduler that holds them is still in place.
  for (int32_t i = 0; i < liveCachesM.Count(); i++) LiveCacheAt(i)->RemoveTasks();
  // An empty scheduler takes its place before the actions are dropped. Old tasks hold uncounted
  // action pointers and must not run any more, while an action's destructor may still ask the
  // recorder to remove a task.
  schedulerM = new (Pool()) ZelDeadlineScheduler();
  actionsM.Remove(0, actionsM.Count());
  finishedM.Remove(0, finishedM.Count());
  liveCachesM.Remove(0, liveCachesM.Count());
  tagHandlersM.Remove(0, tagHandlersM.Count());
  pLockM->Unlock();
}
