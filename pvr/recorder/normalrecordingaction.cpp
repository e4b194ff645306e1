// The normal recording action: what each phase does for a recording.
#include "pvr/recorder/normalrecordingaction.h"

#include <cstdio>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "events/evtevent.h"
#include "input/tuningdata.h"
#include "media/tags/tvtagmanager.h"
#include "mfs/fslock.h"
#include "mfs/fsstream.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/smartdoers.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/recorder/videospaceproxy.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

constexpr int32_t kTunerDataCapture = 5;
constexpr int32_t kSessionUnnamed = 12;
constexpr int32_t kPolicyMayRecord = 4, kPolicyGoesAhead = 5, kPolicyStarted = 6, kPolicyAborted = 7,
                  kPolicyStopPending = 8, kPolicyComplete = 9, kPolicyCancel = 10;
// A finished action waits this long past the padded end before it goes.
constexpr int64_t kRetireDelaySeconds = 30;
// Bounds the retries in DeleteThisRecording. Ten attempts have nine pauses of 15 ticks between
// them, so a recording that stays in use holds the caller for about 135 ticks before the error
// comes back.
constexpr int32_t kInUseAttempts = 10;
constexpr int32_t kInUseWaitTicks = 15;

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}
ZelTime Sec(int64_t s) { return ZelTime(s * ZelTime::kNsPerSec); }
// Truncates toward zero, so 90.9 s gives 90. Start relies on this to store a start time without a
// fraction.
int32_t WholeSeconds(const ZelTime& t) { return static_cast<int32_t>(t.Value() / ZelTime::kNsPerSec); }

}  // namespace

// Joins the action to its two helpers. Both get this object as their owner and call back through
// the owner methods below, and convM also works on allocM, so allocM has to stay declared before
// it. The watch owner id taken here belongs to this action until the destructor frees it. A
// watchedIdM of 0 means no watch is held, and recordingInputM stays at kVideoNoInput until a
// recording has really started.
TvNormalRecording::TvNormalRecording(DbRecordingListItem* item, TvRecorderActionHost* recorder)
    : TvRecorderAction(item, recorder),
      allocM(this, item->Pool()),
      convM(this, &allocM),
      watchOwnerM(static_cast<int32_t>(DbWatchTable()->NewOwnerId())),
      watchedIdM(0),
      fTuneM(0),
      recordingInputM(kVideoNoInput) {}

// The watch is dropped before the owner id is freed, because Unwatch still needs that id to name
// whose watch it is.
TvNormalRecording::~TvNormalRecording() {
  if (watchedIdM) DbWatchTable()->Unwatch(static_cast<uint32_t>(watchOwnerM), static_cast<uint32_t>(watchedIdM));
  DbWatchTable()->FreeOwnerId(static_cast<uint32_t>(watchOwnerM));
  currentShowingM = nullptr;
  spaceProxyM = nullptr;
}

// ---- the clip allocation's owner -----------------------------------------

TvRecorderSpace* TvNormalRecording::GetRecorderSpace() { return pRecorderM->GetRecorderSpace(); }

// Builds the wrapper on first use and again whenever proxyM has become a different object, so
// positions are never read from a replaced session. The pointer is borrowed: spaceProxyM owns it,
// and it is null while there is no proxy. What it points to is always a TvVideoSpaceProxy, which
// the casts in Cleanup and RecordFinalClipTimes depend on.
TvSpaceProxy* TvNormalRecording::GetSpaceProxy() {
  if (!proxyM) return nullptr;
  if (!spaceProxyM || static_cast<TvVideoSpaceProxy*>(spaceProxyM.get())->Proxy() != proxyM.get())
    spaceProxyM = new (Pool()) TvVideoSpaceProxy(proxyM.get());
  return spaceProxyM.get();
}

DbObjId TvNormalRecording::GetRecordingId() { return CurrentRecording(); }
const char* TvNormalRecording::GetRecordingName() { return Name(); }
int32_t TvNormalRecording::GetDiskBehavior() { return itemM->GetDiskBehavior(); }
int32_t TvNormalRecording::GetDiskPartition() { return itemM->GetDiskPartitionId(); }

// Ranks any item at the moment this recording begins: the item may be another recording's, but the
// time is always this action's padded start. A null item means this action's own. Without a policy
// a default priority is returned.
TvPriority TvNormalRecording::GetDeletionPriorityAtStart(DbRecordingListItem* item) {
  ref<TvRecordingPolicy> policy;
  PVRGlobals::GetRecordingPolicy(&policy);
  if (!policy) return TvPriority{};
  return policy->GetDeletionPriority(item ? item : itemM.get(), itemM->GetPaddedStartTime());
}

// Adapts the base method to the owner interface, which wants a status. The base class has to be
// named in the call, since the plain name would find this method again and recurse without end.
// The same holds for the next two methods.
ZelStatus TvNormalRecording::AddDeletionTask(ZelTime needed) {
  TvRecorderAction::AddDeletionTask(needed);
  return kZelOk;
}

ZelStatus TvNormalRecording::AddIncrementalAllocTask(ZelTime at) {
  TvRecorderAction::AddIncrementalAllocTask(at);
  return kZelOk;
}

ZelStatus TvNormalRecording::Abort(const char* text) {
  TvRecorderAction::Abort(text);
  return kZelOk;
}

void TvNormalRecording::AppendErrorString(const char* text) {
  TvDbUtil::AppendErrorString(Pool(), CurrentRecording(), text);
}

// ---- slots ----------------------------------------------------------------

ZelStatus TvNormalRecording::HandleTagData(GXDataType* tag, const TvTagRecord& context) {
  // A null tag is accepted and ignored.
  return tag ? convM.HandleTagData(tag, context) : kZelOk;
}

int32_t TvNormalRecording::FOwnsClip(int32_t clipId) { return allocM.FOwnsClip(clipId); }
ZelStatus TvNormalRecording::HandleRecorderEvent(const EvtEvent& event) { return allocM.HandleRecorderEvent(event); }
ZelStatus TvNormalRecording::IncrementalAlloc() { return allocM.IncrementalAlloc(); }
ZelStatus TvNormalRecording::DeletionTimeout() { return allocM.DeletionTimeout(); }

// Check and Stop use this as their test for a lost tuner. No proxy and no status both give
// kVideoNoInput, so a caller that got any other value knows that proxyM is set.
int32_t TvNormalRecording::ProxyInput() {
  // The video manager keeps the input in the session's status; the
  // recording proxy's own input id is never set.
  ref<SessionStatus> status = proxyM ? proxyM->GetStatus() : nullptr;
  return status ? status->nInputIdM : kVideoNoInput;
}

// Behaviours without a case of their own, known or new, become an ordinary recording session. For
// example, 5 gives kSessionDataCapturePlanY, while 8 falls to the default.
int32_t TvNormalRecording::GetSessionType() const {
  switch (itemM->GetTunerBehavior()) {
    case 5:
      return kSessionDataCapturePlanY;
    case 6:
      return kSessionUnnamed;
    case 7:
      return kSessionRecordingFuzzy;
    case 9:
      return kSessionDataCaptureRadizure;
    default:
      return kSessionRecording;
  }
}

// Leaves *out null on each failure and reports the cause only in the log. RequestTuner turns that
// null into errTvRecorderNotFound.
void TvNormalRecording::GetTuningData(ref<TuningData>* out) {
  *out = nullptr;
  ref<DbChannelListItem> channel;
  // Only behaviour 5 asks for a channel on any input; the others pass 0.
  int32_t anyInput = itemM->GetTunerBehavior() == kTunerDataCapture ? 1 : 0;
  ZelStatus s = ChooseChannelForRecording(Pool(), itemM->GetStationRef(), &channel, 0, anyInput);
  if (s == errDbNotFound) {
    Log(priinfo, "Channel not found in GetTuningData");
    return;
  }
  // A success status with no channel is treated as a failure too, and is logged as errDbNotFound
  // so that the line doesn't report success.
  if (s != kZelOk || !channel) {
    Log(prierr, "%s from ChooseChannelForRecording", ZelErrorName(s ? s : errDbNotFound));
    return;
  }
  *out = CreateTuningData(Pool(), channel.get());
}

// Success alone does not mean the recording goes ahead. When it is refused, InitialActionNoRetry
// deletes it, sets kActionAborted and still returns kZelOk, so the state has to be tested as well
// or a session would be opened for a deleted recording.
ZelStatus TvNormalRecording::Initial() {
  ZelStatus s = DbRetryJob(Pool(), [&] { return InitialActionNoRetry(); });
  if (s == kZelOk && stateM != kActionCleanedUp && stateM != kActionAborted) return OpenProxy();
  return s;
}

// Any earlier session is closed before its proxy is replaced, and the space wrapper is dropped
// because it refers to the old proxy. GetSpaceProxy makes a new one when next asked.
ZelStatus TvNormalRecording::OpenProxy() {
  if (proxyM) proxyM->Close();
  proxyM = CreateRecordingProxy(GetSessionType(), pRecorderM->GetPipeElem());
  spaceProxyM = nullptr;
  return kZelOk;
}

// Runs inside DbRetryJob, so it has to bear being repeated: times and estimate are worked out from
// the item afresh on each run and nothing is added to an earlier result.
ZelStatus TvNormalRecording::InitialActionNoRetry() {
  if (!itemM) {
    Log(prierr, "No recording item in InitialActionNoRetry!");
    return errTvRecorderNotFound;
  }
  // Padding widens the window on both sides. A showing from 20:00 to 21:00 with 60 s before and
  // 120 s after gives 19:59 to 21:02. If it is already 20:10, only the start moves, to 20:10, so
  // that the clip size later covers just the time that is left.
  startTimeM = itemM->GetShowingStartTime() - Sec(itemM->GetStartPadding());
  endTimeM = itemM->GetShowingEndTime() + Sec(itemM->GetEndPadding());
  ZelTime now = Now();
  if (now > startTimeM) startTimeM = now;
  int32_t ok = 0, reason = 0;
  // The status declared in the condition counts as true for any error, so only kZelOk goes on.
  // This form is used throughout the file.
  if (ZelStatus s = FOkToRecord(&ok, &reason)) return s;
  // A refusal is a normal outcome. The recording is deleted with its reason, the pending tasks are
  // removed and the state tells Initial to stop; only a failed deletion is returned as an error.
  if (!ok) {
    std::string name;
    RecordingListItemNameNoRetry(Pool(), itemM.get(), &name);
    Log(priinfo, "Cancelling recording %s, reason code %ld", name.c_str(), static_cast<long>(reason));
    ZelStatus s = TvDbUtil::DeleteRecordingNoRetry(Pool(), CurrentRecording(), reason, nullptr, nullptr);
    if (s != kZelOk) return s;
    RemoveAllTasks();
    stateM = kActionAborted;
    return kZelOk;
  }
  if (ZelStatus s = CallPolicy(kPolicyGoesAhead)) return s;
  // The rate is rounded up by always adding 1, so it is never 0: a size of 1800000 over 3600 s
  // gives 501, and 1000 over 3600 s gives 1. A duration under one second would divide by zero and
  // takes the rate 1 instead.
  int32_t seconds = WholeSeconds(itemM->GetDuration());
  allocM.SetKbPerSecond(seconds > 0 ? itemM->GetSize() / seconds + 1 : 1);
  Log(priinfo, "Item %ld: estimate kb per second: %ld", static_cast<long>(CurrentRecording().idFile),
      static_cast<long>(allocM.kbPerSecondM));
  return kZelOk;
}

// A recording whose padded end has passed is refused without asking the policy. Otherwise the
// answer is preset to yes with reason 0, and the policy gets both pointers to change it.
ZelStatus TvNormalRecording::FOkToRecord(int32_t* ok, int32_t* reason) {
  if (Now() > itemM->GetPaddedEndTime()) {
    *ok = 0;
    *reason = kCancelPowerWasOff;
    return kZelOk;
  }
  *ok = 1;
  *reason = 0;
  return CallPolicy(kPolicyMayRecord, ok, reason);
}

// Needs the proxy that OpenProxy made. The time sent with the request lies 10 s before startTimeM,
// so a start at 20:00:00 is requested for 19:59:50.
ZelStatus TvNormalRecording::RequestTuner() {
  ref<TuningData> tuning;
  GetTuningData(&tuning);
  if (!tuning) {
    Log(priinfo, "No tuning data found!");
    return errTvRecorderNotFound;
  }
  if (!proxyM) return errTvRecorderNotFound;
  proxyM->RecordingTunerRequest(tuning.get(), recordingRefM, startTimeM - Sec(10));
  ref<TvRecordingPolicy> policy;
  PVRGlobals::GetRecordingPolicy(&policy);
  // Allocate reads this flag to decide whether the recording may take the tuner. Without a policy
  // it may, and a later kCodeRecordingGranted event sets the flag to 1 whatever the policy
  // answered.
  fTuneM = policy ? policy->FNotWatchOnly(itemM.get()) : 1;
  return kZelOk;
}

// Computes the clip size, then tries the live cache, and allocates a new clip only if the cache
// was not converted. The size covers the time from startTimeM to endTimeM, so a late start asks
// for less.
ZelStatus TvNormalRecording::Allocate() {
  allocM.ComputeClipSize(endTimeM - startTimeM);
  if (!fTuneM) {
    Log(priinfo, "Recording %s not allowed to tune", Name());
    // The reason has to be set before the abort, because OnAbort puts it into the usage record.
    // kZelOk is returned since the abort has already dealt with the case.
    cancelReasonM = kCancelStayOnLiveTv;
    TvRecorderAction::Abort("Default to NO in tuner query dialog");
    return kZelOk;
  }
  int32_t converted = 0;
  if (ZelStatus s = TryToConvertLiveCache(&converted)) {
    Log(priinfo, "%s from TryToConvertLiveCache", ZelErrorName(s));
    return s;
  }
  // The live cache has become this recording, so a clip of its own is not needed.
  if (converted) return kZelOk;
  ZelStatus s = allocM.AllocateClip(0, ZelTime());
  if (s != kZelOk)
    Log(s == errTvRecorderNoCandidate ? priinfo : prierr, "AllocateClip %s failed %s", Name(), ZelErrorName(s));
  return s;
}

ZelStatus TvNormalRecording::TryToConvertLiveCache(int32_t* converted) {
  return convM.TryToConvertLiveCache(converted, Now());
}

// Takes the place of Start when the live cache was converted: the data is already being recorded,
// so no pending recording is performed. A failed showing lookup is not allowed to stop the start.
// Setting fUpdateSoonM makes the first updates come early, until Update has stored clip times for
// more than one record.
ZelStatus TvNormalRecording::StartConverted(ZelTime start) {
  stateM = kActionRecording;
  recordingInputM = ProxyInput();
  LogRecordingStart();
  AddTask(kPhaseCheck);
  CheckShowing(start);
  fUpdateSoonM = 1;
  AddTask(kPhaseUpdate);
  return TvRecorderAction::ResetEndTime();
}

// Turns the allocated clip into a running recording, marks it in progress in the database, notes
// its first showing and tells the policy. The clip comes from allocM, so Allocate has to have
// succeeded first.
ZelStatus TvNormalRecording::Start() {
  if (!proxyM || proxyM->FClosed()) {
    Log(prierr, "No session open in TvNormalRecording::Start");
    return errTvRecorderNotFound;
  }
  ZelStatus s = proxyM->PerformPendingRecording(allocM.clipIdM, allocM.clipM.get(), itemM->GetRecordQuality());
  if (s == kVideoErrNotExpectedProxy) {
    Log(prierr, "Couldn't get a tuner lock, found late");
    // The tuner went to another proxy in the meantime. The action is aborted here, and the error
    // status is still returned at the end of the method.
    cancelReasonM = kCancelStayOnLiveTv;
    TvRecorderAction::Abort("Couldn't get a lock, found late");
  } else if (s != kZelOk) {
    Log(prierr, "%s from TvVideoManager::PerformPendingRecording", ZelErrorName(s));
  } else {
    // From here the recording holds records: a later failure stops and
    // keeps it instead of deleting it.
    stateM = kActionRecording;
    recordingInputM = ProxyInput();
    ZelTime now = Now();
    // The stored start is cut to whole seconds: 12.7 s is stored as 12 s.
    s = SetRecordingInProgress(Pool(), CurrentRecording(), Sec(WholeSeconds(now)));
    ref<DbRecording> recording;
    ref<DbShowing> showing;
    // Recording and showing are read in one job, so a retry reads both again and they belong
    // together.
    if (s == kZelOk) s = DbRetryJob(Pool(), [&]() -> ZelStatus {
                        if (ZelStatus e = itemM->FetchRecording(&recording)) return e;
                        return recording->GetShowingObject(&showing);
                      });
    if (s == kZelOk && showing) {
      ZelTime start;
      showing->GetStartTime(&start);
      // Looks up what is on the air when the padding begins, not when the showing does. With a
      // showing at 20:00 and 120 s of padding the lookup is for 19:58, so the end of the preceding
      // showing is noted as part of the recording.
      s = CheckShowing(start - Sec(recording->GetStartPadding()));
    }
    if (s == kZelOk && stateM != kActionCleanedUp && stateM != kActionAborted) {
      LogRecordingStart();
      s = CallPolicyRetried(kPolicyStarted);
      if (s == kZelOk) return kZelOk;
    }
  }
  Log(prierr, "Problem starting recording=%s state=%d err=%s", Name(), stateM, ZelErrorName(s));
  return s;
}

// The old item stays in place unless a fresh one was really found. Once it is replaced, a bare
// pointer from GetItem may no longer be valid, so don't keep one across a Check.
ZelStatus TvNormalRecording::RefreshItem() {
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbRecordingList> list;
    if (ZelStatus e = TvGetRecordingList(&list)) return e;
    ref<DbRecordingListItem> fresh;
    ZelStatus s = list->GetRecordingById(CurrentRecording().idFile, &fresh);
    if (s == kZelOk && fresh) itemM = fresh;
    return s;
  });
}

// Periodic care of a running recording: fresh item, showings, then space. A lost tuner is no error
// here, and the check simply ends.
ZelStatus TvNormalRecording::Check() {
  if (ProxyInput() == kVideoNoInput) {
    Log(priinfo, "Tuner lost! Check giving up");
    return kZelOk;
  }
  if (ZelStatus s = RefreshItem()) return s;
  ZelTime now = Now();
  CheckShowing(now);
  // Looks up to 60 s ahead so that the next showing is noted before it begins, but not past the
  // last second of the recording. With an end at 21:00:00 and a check at 20:59:30, the lookup is
  // for 20:59:59 instead of 21:00:30, which would add a showing that is not recorded.
  ZelTime ahead = now + Sec(60);
  ZelTime last = endTimeM - Sec(1);
  CheckShowing(ahead < last ? ahead : last);
  // While a deletion task is pending, no further allocation is planned.
  if (FHasTask(kPhaseDeletion)) return kZelOk;
  TvSpaceProxy* space = GetSpaceProxy();
  TvClipPosition position;
  ZelStatus s = space->GetRecordPosition(&position);
  // The session can lose its input between the test at the top and this call, so this is treated
  // as a normal end.
  if (s == kVideoErrNoInput) {
    Log(priinfo, "Check while recording already stopped");
    return kZelOk;
  }
  if (s != kZelOk) {
    Log(prierr, "%s from GetRecordPostion", ZelErrorName(s));
    return s;
  }
  return allocM.PlanAllocation(position, now);
}

// Flushes first and stores the clip times afterwards, so that the database describes data already
// handed to the disk.
ZelStatus TvNormalRecording::Update() {
  if (!proxyM) return kZelOk;
  // The count before the flush: the header the flush writes holds at least
  // that many records.
  uint32_t records = 0;
  // Counts the first clip only, and only while early updates are wanted. At other times records
  // stays 0 and is not used.
  if (fUpdateSoonM) {
    TvClipPosition before;
    if (GetSpaceProxy()->GetRecordPosition(&before) == kZelOk && !before.clips.empty()) {
      DbReadOnlyTxnGuard guard;
      FsStream::GetRecordedCount(static_cast<uint32_t>(before.clips.front().clipId), &records);
    }
  }
  ZelStatus s = proxyM->FlushRecording();
  if (s != kZelOk) {
    Log(prierr, "%s returned from FlushRecording", ZelErrorName(s));
    return s;
  }
  TvClipPosition position;
  s = GetSpaceProxy()->GetRecordPosition(&position);
  if (s != kZelOk) {
    Log(prierr, "%s from GetRecordPosition", ZelErrorName(s));
    return s;
  }
  // A failure here is logged but not returned, so the recording goes on. fUpdateSoonM then keeps
  // its value and the early updates continue until one succeeds.
  s = UpdateRecordingClipTimes(Pool(), CurrentRecording(), position, 0);
  if (s != kZelOk) {
    Log(prierr, "Error from UpdateRecordingClipTimes: %s", ZelErrorName(s));
  } else if (fUpdateSoonM && records > 1) {
    // More than the header is on disk and counted: the update interval now.
    fUpdateSoonM = 0;
    Log(priinfo, "Clip times of %s stored, %lu records", Name(), static_cast<unsigned long>(records));
  }
  return kZelOk;
}

ZelStatus TvNormalRecording::StopPending() {
  if (ZelStatus s = CallPolicy(kPolicyStopPending)) return s;
  if (proxyM) proxyM->RecordingStopPending();
  return kZelOk;
}

// Only asks the session to stop. The kCodeRecordingEnded event that follows schedules the cleanup.
// A null proxy needs no test of its own, because ProxyInput reports it as no input.
ZelStatus TvNormalRecording::Stop() {
  if (ProxyInput() == kVideoNoInput) {
    Log(priinfo, "Tuner lost! Stop giving up");
    return kZelOk;
  }
  proxyM->StopRecording();
  return kZelOk;
}

// Order matters here: final clip times need the open proxy, the test for an empty recording comes
// next, and only what survives it is marked complete. A failure in the first two steps returns
// before the proxy is closed or any task is removed.
ZelStatus TvNormalRecording::Cleanup() {
  TvClipPosition position;
  ZelStatus s = proxyM ? static_cast<TvVideoSpaceProxy*>(GetSpaceProxy())->GetFinalClipPosition(&position)
                       : errTvRecorderNotFound;
  if (s != kZelOk) {
    Log(prierr, "%s from GetFinalClipPosition", ZelErrorName(s));
    return s;
  }
  if ((s = UpdateRecordingClipTimes(Pool(), CurrentRecording(), position, 1)) != kZelOk) {
    Log(prierr, "%s from UpdateRecordingClipTimes", ZelErrorName(s));
    return s;
  }
  // One second before the end, since the lookup at endTimeM itself could find the showing that
  // follows the recording.
  CheckShowing(endTimeM - Sec(1));
  int32_t cancelled = 0;
  s = DbRetryJob(Pool(), [&] {
    // Cleared on each attempt, so that a mark left by an attempt that is run again doesn't count.
    cancelled = 0;
    return CancelIfAppropriateNoRetry(&cancelled);
  });
  if (s != kZelOk) {
    Log(priinfo, "%s from CancelIfAppropriate", ZelErrorName(s));
    if (cancelled) Log(prierr, "CancelIfAppropriate err%s,claims it cancelled!", ZelErrorName(s));
    // If the cancel check failed, the recording is kept and marked complete rather than treated as
    // deleted.
    cancelled = 0;
  }
  if (!cancelled) {
    s = SetRecordingComplete(Pool(), CurrentRecording());
    if (s != kZelOk) Log(prierr, "%s from SetRecordingComplete", ZelErrorName(s));
  }
  pRecorderM->SendEvent(EvtEvent(kEvtRecordingDataChanged));
  // The recording is complete: a policy failure here is only logged, so
  // that the proxy still closes and nothing aborts what was kept.
  s = CallPolicyRetried(kPolicyComplete);
  if (s != kZelOk) Log(prierr, "%s from the policy's completion", ZelErrorName(s));
  if (proxyM) proxyM->Close();
  proxyM = nullptr;
  spaceProxyM = nullptr;
  RemoveAllTasks();
  LogRecordingEnd(0);
  return kZelOk;
}

void TvNormalRecording::RecordFinalClipTimes() {
  if (!proxyM) return;
  auto* space = static_cast<TvVideoSpaceProxy*>(GetSpaceProxy());
  TvClipPosition position;
  // The positions kept at the stop, else those of the recording still going.
  if (space->GetFinalClipPosition(&position) != kZelOk && space->GetRecordPosition(&position) != kZelOk) return;
  ZelStatus s = UpdateRecordingClipTimes(Pool(), CurrentRecording(), position, 1);
  if (s != kZelOk) Log(prierr, "%s from UpdateRecordingClipTimes", ZelErrorName(s));
}

// No parts means empty, and two or more mean not empty without any counting. A lone part is judged
// by its records: 5 are still empty, 6 are enough. A part that can't be had as an object counts as
// 0 records.
ZelStatus TvNormalRecording::FRecordingEmpty(int32_t* empty) {
  *empty = 0;
  Log(priinfo, "FRecordingEmpty: probing...");
  ref<DbRecording> recording;
  ZelStatus s = DbRecordingBase::Fetch(CurrentRecording(), &recording);
  if (s != kZelOk) {
    Log(prierr, "DbRecording::Open err = %s with %ld\n", ZelErrorName(s), static_cast<long>(CurrentRecording().idFile));
    return s;
  }
  int32_t parts = recording->GetPartCount();
  if (parts == 0) {
    *empty = 1;
  } else if (parts == 1) {
    ref<DbRecordingPart> part;
    if ((s = recording->GetPartObject(0, &part)) != kZelOk) return s;
    uint32_t records = 0;
    if (part) {
      DbReadOnlyTxnGuard guard;
      if ((s = FsStream::GetRecordedCount(part->GetFile(), &records)) != kZelOk) return s;
    }
    Log(priinfo, "FRecordingEmpty: nRecRecorded = %ld", static_cast<long>(records));
    *empty = static_cast<int32_t>(records) < kMinRecordsOfRecording;
  }
  return kZelOk;
}

// Only kErrRecordingInUse is worth waiting for; success and any other error end the loop at once.
// No pause follows the last attempt.
ZelStatus TvNormalRecording::DeleteThisRecording(int32_t reason, const char* text) {
  ZelStatus s = kZelOk;
  for (int32_t attempt = 0; attempt < kInUseAttempts; attempt++) {
    s = TvDbUtil::DeleteRecordingNoRetry(Pool(), CurrentRecording(), reason, nullptr, text);
    if (s != kErrRecordingInUse) break;
    if (attempt + 1 < kInUseAttempts) ZelSleepTicks(kInUseWaitTicks);
  }
  return s;
}

// Sets *cancelled only after a successful deletion and otherwise leaves it alone, so the caller
// has to clear it first. The policy is asked only about a recording that isn't empty.
ZelStatus TvNormalRecording::CancelIfAppropriateNoRetry(int32_t* cancelled) {
  ref<DbRecording> recording;
  if (ZelStatus s = DbRecordingBase::Fetch(CurrentRecording(), &recording)) return s;
  // Only a recording in progress can be cancelled here; any other state is left as it is and
  // reported as success.
  if (recording->GetState() != kRecStateInProgress) {
    Log(priinfo, "CancelIfAppropriateNoRetry skipped: recording %ld:%ld not in progress",
        static_cast<long>(CurrentRecording().idFile), static_cast<long>(CurrentRecording().idSubobject));
    return kZelOk;
  }
  int32_t empty = 0;
  if (ZelStatus s = FRecordingEmpty(&empty)) return s;
  if (empty) {
    Log(priinfo, "Recording id %ld was empty, will cancel", static_cast<long>(CurrentRecording().idFile));
    // The input it was recorded on: once stopped the session has none.
    int32_t input = recordingInputM;
    ZelStatus s = DeleteThisRecording(input == 0 ? kCancelEmptyOnInput0 : kCancelEmptyOnOtherInput,
                                      "recording was empty");
    if (s == kZelOk) *cancelled = 1;
    return s;
  }
  int32_t cancel = 0, reason = 0;
  if (ZelStatus s = CallPolicy(kPolicyCancel, &cancel, &reason)) return s;
  if (cancel) {
    Log(priinfo, "Recording policy says to cancel recording: reason %ld", static_cast<long>(reason));
    ZelStatus s = DeleteThisRecording(reason, nullptr);
    if (s == kZelOk) *cancelled = 1;
    return s;
  }
  return kZelOk;
}

// Releases the session before telling the policy. A policy error is only logged, so the usage
// record is posted in any case, with the cancelReasonM that was set before the abort.
void TvNormalRecording::OnAbort(const char*) {
  if (proxyM) proxyM->Close();
  proxyM = nullptr;
  spaceProxyM = nullptr;
  ZelStatus s = CallPolicyRetried(kPolicyAborted);
  if (s != kZelOk) Log(prierr, "%s from the policy's abort", ZelErrorName(s));
  LogRecordingEnd(cancelReasonM);
}

ZelStatus TvNormalRecording::CheckShowing(const ZelTime& time) {
  ZelStatus s = DbRetryJob(Pool(), [&] { return CheckShowingNoRetry(time); });
  // Having no showing for a time is normal and must not fail the caller.
  if (s == errDbNotFound) return kZelOk;
  if (s != kZelOk) Log(prierr, "Error checking showing: %s", ZelErrorName(s));
  return s;
}

// Keeps the recording's list of actual showings in step with the guide. The fast way out needs
// three things: a known showing, an unbroken watch on its station day, and an end later than the
// time asked for.
ZelStatus TvNormalRecording::CheckShowingNoRetry(const ZelTime& time) {
  FsDibs* dibs = DbWatchTable();
  const uint32_t owner = static_cast<uint32_t>(watchOwnerM);
  if (currentShowingM && watchedIdM && dibs->CheckWatch(owner, static_cast<uint32_t>(watchedIdM)) == kZelOk) {
    ZelTime end;
    currentShowingM->GetEndTime(&end);
    // Only the end is compared. After Check has looked ahead at 20:59:10 and noted a 21:00 to
    // 22:00 showing, a lookup for 20:59:40 still ends here and doesn't go back to the earlier one.
    // A showing ending exactly at the time asked for no longer covers it.
    if (end > time) return kZelOk;
  }
  // At most one watch is held, so the old one goes before a new day is looked up.
  if (watchedIdM) dibs->Unwatch(owner, static_cast<uint32_t>(watchedIdM));
  watchedIdM = 0;
  ref<DbStationDay> day;
  ref<DbShowing> found;
  int32_t index = 0;
  ZelStatus s = DbFindShowingAtTime(itemM->GetStationRef(), time, &day, &index, &found);
  if (s == errDbNotFound || (s == kZelOk && !found)) {
    Log(priinfo, "    no showing found");
    return kZelOk;
  }
  if (s != kZelOk) return s;
  Log(priinfo, "    found showing %ld/%ld (program %ld)", static_cast<long>(found->GetObjectRef().idFile),
      static_cast<long>(found->GetObjectRef().idSubobject), static_cast<long>(found->GetProgram().idFile));
  if (day) {
    uint32_t fsid = day->GetObjectRef().idFile;
    // Watches the file of the whole station day, so that a change to the guide makes the next call
    // look again. If the watch can't be set, watchedIdM stays 0 and the next call does the full
    // lookup.
    if (dibs->Watch(owner, fsid) == kZelOk) watchedIdM = static_cast<int32_t>(fsid);
  }
  ref<DbRecordingListUpdater> updater;
  if ((s = TvRecordingUpdater(CurrentRecording(), &updater)) != kZelOk) return s;
  ref<DbRecording> recording = updater->GetRecording();
  ZelTime foundStart;
  found->GetStartTime(&foundStart);
  // Removes entries from the end until the last one starts before the showing found, which keeps
  // the list in time order and free of duplicates. With 19:30 and 20:00 listed and 20:00 found,
  // the old 20:00 entry goes and its new copy is added after 19:30. An entry whose showing comes
  // back null is removed too.
  while (recording->GetActualShowingCount() > 0) {
    ref<DbShowing> last;
    if ((s = recording->GetActualShowingObject(recording->GetActualShowingCount() - 1, &last)) != kZelOk) return s;
    ZelTime lastStart;
    if (last) last->GetStartTime(&lastStart);
    if (last && lastStart < foundStart) break;
    Log(priinfo, "    deleting last previous actual showing");
    recording->RemoveActualShowingAt(recording->GetActualShowingCount() - 1);
  }
  ref<DbShowing> copy;
  // The recording gets a detached copy with its schedule event cleared; the showing in the guide
  // is not changed.
  DbShowingBase::NewDetached(&copy, Pool(), found->GetDate(), found->GetDuration(), found->GetTime());
  copy->AssignFrom(found.get());
  copy->ClearApgScheduleEvent();
  updater->AddActualShowing(copy.get());
  s = updater->Update();
  // Remembered only once it is stored. After a failed update the null sends the next call through
  // the full lookup again.
  if (s == kZelOk)
    currentShowingM = copy;
  else
    currentShowingM = nullptr;
  return s;
}

// The session's answers drive the action from here: a grant allows tuning, a refusal or loss
// aborts, and an end leads to cleanup or abort depending on how far the recording had come.
ZelStatus TvNormalRecording::HandleVideoSessionEvent(const EvtEvent& event) {
  switch (event.SubCode()) {
    case kCodeRecordingGranted:
      fTuneM = 1;
      Log(priinfo, "AquiredTunerLock event received");
      break;
    case kCodeRecordingDropped:
    case kCodeRecordingRefused:
      // The state only chooses how serious the log line is; the abort follows in both cases.
      if (stateM == kActionTunerRequested)
        Log(priinfo, "DeniedTunerLock event received");
      else
        Log(prierr, "DeniedTunerLock event was too late!");
      // The status word tells a refused recording, logged as staying on live TV, from any other
      // denial.
      cancelReasonM = event.Word(TvSessionEventLayout::kWordStatus) == static_cast<uint32_t>(kVideoErrRecordingRefused)
                          ? kCancelStayOnLiveTv
                          : kCancelTunerDenied;
      TvRecorderAction::Abort("DeniedTunerLock event in recording engine");
      break;
    case kCodeRecordingEnded:
      // Once recording has begun there is something to keep, so its end is cleaned up. Before
      // that, an end is an internal error and aborts the action.
      if (stateM == kActionRecording || stateM == kActionStopping) {
        ScheduleCleanup();
      } else {
        Log(prierr, "Recording stopped before it started");
        cancelReasonM = kCancelInternalError;
        TvRecorderAction::Abort("Recording stopped before it started");
      }
      break;
    default:
      break;
  }
  return kZelOk;
}

int32_t TvNormalRecording::FReadyForDeletion() {
  // Uses the item's own times, so an end changed by RefreshItem moves this moment too. A padded
  // end of 21:05:00 makes the action ready at 21:05:30.
  return Now() >= itemM->GetPaddedEndTime() + Sec(kRetireDelaySeconds);
}

// The state changes only after the tidying succeeded, so after an error the action is still in its
// former state.
ZelStatus TvNormalRecording::PrepareForDeletion() {
  ref<TvTagManager> tags;
  GetTagManager(&tags);
  if (tags) tags->RemoveList(recordingRefM);
  ZelStatus s = TvSmartTidyRecording(Pool(), CurrentRecording());
  if (s != kZelOk) return s;
  stateM = kActionAborted;
  return kZelOk;
}

void TvNormalRecording::DumpMembers(ZelDumper* dumper) {
  dumper->DumpInt("fTuneM", fTuneM);
  dumper->DumpInt("fDeleteM", allocM.fDeleteM);
}

void TvNormalRecording::LogRecordingStart() { PostUsageRecord(0, 0); }
void TvNormalRecording::LogRecordingEnd(int32_t endCode) { PostUsageRecord(1, endCode); }

// Posts one event for a start or an end, and none if the recording can't be fetched. A missing
// program is tolerated and leaves the key at 0.
void TvNormalRecording::PostUsageRecord(int32_t atEnd, int32_t code) {
  ref<DbRecording> recording;
  uint64_t key = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    key = 0;
    if (ZelStatus e = itemM->FetchRecording(&recording)) return e;
    ref<DbProgram> program;
    if (DbProgramBase::Fetch(itemM->GetProgramRef(), &program) == kZelOk) key = TvDbUtil::GetPackedProgramId(program.get());
    return kZelOk;
  });
  if (s != kZelOk) return;
  EvtEvent event(kEvtRecordingUsage);
  event.SetWord(1, itemM->GetStationRef().idFile);
  // The 64-bit key is split over two words, high half first: 0x0000000100000002 puts 1 in word 3
  // and 2 in word 4.
  event.SetWord(3, static_cast<uint32_t>(key >> 32));
  event.SetWord(4, static_cast<uint32_t>(key));
  // The start time goes into the end record as well, not the time of the end.
  event.SetWord(5, static_cast<uint32_t>(WholeSeconds(startTimeM)));
  event.SetByte(24, static_cast<uint8_t>(atEnd));
  event.SetByte(27, static_cast<uint8_t>(code));
  pRecorderM->SendEvent(event);
}
