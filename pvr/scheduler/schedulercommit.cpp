// The commit step: single events of a simulation's outcome become stored
// recordings, cancelled and shortened ones, unscheduled records that say
// why, and the loser's note of the recording kept instead of it.
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbrecording.h"
#include "events/evtevent.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

// A macro so that __LINE__ is the line of the failing call; a function would report its own. It
// yields the status, so it can wrap a return value.
#define COMMIT_ERR(s) SchedulerLogError((s), "TvScheduler", __LINE__)

namespace {

constexpr uint32_t kPerfProcessSources = 0xb0007;
constexpr uint16_t kSubcodeSourcesChanged = 13;

// Null only when both halves are 0: {0, 0} is null, while {57, -1}, the shape
// ProcessProgramSources builds from an id, is not.
bool IsNullRef(const DbObjId& id) { return id.idFile == 0 && id.idSubobject == 0; }

// The stored recording a simulated one is, or stands for.
DbObjId StoredRefOf(const SimRecordingInfo* info) {
  // The recording's own reference wins over the stored one. The result can still be null, so
  // callers test it.
  DbObjId id = info->GetRecordingRef();
  return IsNullRef(id) ? info->GetStoredRecordingRef() : id;
}

}  // namespace

// Notes on the loser's stored record which recording was kept. Answers 0 without writing when
// nothing was kept or when either side has no stored record.
ZelStatus TvScheduler::SaveConflictsWithInfo(SimulatorEvent* event) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  ref<SimRecordingInfo> kept = info->GetGotInstead();
  if (!kept) return kZelOk;
  DbObjId keptRef = StoredRefOf(kept.get());
  if (IsNullRef(keptRef)) return kZelOk;
  ref<DbRecording> keptRecording;
  if (ZelStatus s = DbRecordingBase::Fetch(keptRef, &keptRecording)) return COMMIT_ERR(s);
  if (!keptRecording) return kZelOk;
  DbObjId loser = StoredRefOf(info);
  if (IsNullRef(loser)) {
    ZelLog(0, prierr, "Scheduler", "SaveConflictsWithInfo couldn't get victim");
    return kZelOk;
  }
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbCacheList> list;
  if (ZelStatus s = manager->GetRecordingList(&list)) return COMMIT_ERR(s);
  ref<DbRecordingListUpdater> updater =
      DbRecordingListUpdater::Create(static_cast<DbRecordingList*>(list.get()), loser);
  if (ZelStatus s = updater->GetError()) return COMMIT_ERR(s);
  ref<DbRecording> recording = updater->GetRecording();
  // Clearing first leaves a single entry, so committing the same event again replaces the note
  // instead of adding to it.
  recording->ClearConflictsWithRecording();
  // By the fetched object: a reference by id alone to an object this job has
  // not opened fails the save (0x10014) on every retry.
  recording->AddConflictsWithRecording(keptRecording.get());
  return COMMIT_ERR(updater->Update());
}

// Finds or creates the record of a recording that will not happen, then marks it cancelled with a
// reason and a text. Kinds whose outcome has save unset write nothing.
ZelStatus TvScheduler::SaveUnscheduledNoRetry(SimulatorEvent* event) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  ref<ZelString> keptText;
  if (ZelStatus s = SimRecordingInfo::Describe(info->GetGotInstead().get(), Pool(), &keptText)) return s;
  TvUnscheduledOutcome outcome = TvUnscheduledOutcomeFor(event->nKindM);
  if (!outcome.save) return kZelOk;
  ref<ZelString> text;
  // Two kinds name the recording kept instead: a kept text of "News" gives "Tuner conflict with
  // News". For the others the outcome's text is an argument, not the format, so a percent sign in
  // it stays literal.
  if (event->nKindM == kSimEventCancelledTuner)
    ZelString::Format(&text, Pool(), "Tuner conflict with %s", keptText->Utf8());
  else if (event->nKindM == kSimEventCancelledDuplicate)
    ZelString::Format(&text, Pool(), "Duplicate of - %s", keptText->Utf8());
  else
    ZelString::Format(&text, Pool(), "%s", outcome.errorFormat);

  ref<DbRecording> recording;
  bool created = false;
  DbObjId stored = info->GetStoredRecordingRef();
  // With no stored record, one is made only if the policy says the item is shown; without a policy
  // nothing is written and the answer is 0.
  if (IsNullRef(stored)) {
    ref<TvRecordingPolicy> policy;
    TvRecordingPolicy::Get(&policy);
    if (!policy || !policy->FPresentationShown(info->GetItem())) return kZelOk;
    ZelStatus s = TvSchedulerUtil::CreateDbRecordingNoRetry(Pool(), kRecStateCancelled, outcome.reason, DbNullObjId,
                                                            info, &recording);
    if (s) return COMMIT_ERR(s);
    created = true;
  } else if (ZelStatus s = DbRecordingBase::Fetch(stored, &recording)) {
    return COMMIT_ERR(s);
  }
  int32_t state = recording->GetState();
  // Records in these states are left as they are, so an unscheduled event cannot turn them into
  // cancelled ones. This is logged and answered with 0, not as a failure.
  if (state == kRecStateRecording || state == kRecStateCompleted || state == kRecStateDeleted ||
      state == kRecStateActive7) {
    ZelLog(0, priinfo, "Scheduler", "Trying to SaveUnscheduled recordingId %ld state %ld",
           static_cast<long>(recording->GetObjectRef().idFile), static_cast<long>(state));
    return kZelOk;
  }
  if (recording->GetProgramSourceCount() > 0) recording->ClearProgramSource();
  if (state != kRecStateCancelled) recording->SetState(kRecStateCancelled);
  // A new record is made with the reason already set; it still needs the
  // text that says why, or the viewer is never told.
  if (created || recording->GetCancelReason() != outcome.reason) {
    recording->SetErrorString(text.get());
    recording->SetCancelReason(outcome.reason);
  }
  return COMMIT_ERR(DbJobSaveObject(recording.get()));
}

// Start kinds save the recording with its source, and the next two take tWhenM as the new
// expiration or stop time. Other kinds cancel if their outcome says so; reason and text matter
// only for those.
ZelStatus TvScheduler::CommitConflict(SimulatorEvent* event, TvProgramSource* source, int32_t reason,
                                      const char* text) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  switch (event->nKindM) {
    case kSimEventStart:
    case kSimEventStartLate:
      return COMMIT_ERR(TvSchedulerUtil::SaveSimulatedRecording(Pool(), info, source));
    case kSimEventShortenedDisk:
      return COMMIT_ERR(TvSchedulerUtil::ShortenExpiration(Pool(), info, event->tWhenM));
    case kSimEventStopEarly:
      return COMMIT_ERR(TvSchedulerUtil::SetStopTime(Pool(), info, event->tWhenM));
    default:
      break;
  }
  TvConflictOutcome outcome = TvConflictOutcomeFor(event->nKindM, reason);
  if (!outcome.cancel) return kZelOk;
  if (ZelStatus s = TvSchedulerUtil::CancelRecording(Pool(), info, outcome.reason, text)) return COMMIT_ERR(s);
  LowerResumePriority(info->GetSubPriority());
  return kZelOk;
}

// Keeps the lock for the whole pass and refreshes the tuner and disk figures before the first
// source is scheduled. The first failure or abort ends the pass, and later sources are not tried.
ZelStatus TvScheduler::ProcessProgramSources(int32_t lowestPriority) {
  ZelPerfScope perf(kPerfProcessSources);
  pLockM->Lock();
  ComputeTunerCount();
  ComputeDiskSpace();
  ZelArray ids(Pool(), kOwnerZel);
  ZelStatus status = GetProgramSourceIds(Pool(), &ids);
  for (int32_t i = 0; status == kZelOk && i < ids.Count(); i++) {
    int32_t abort = 0;
    if ((status = CheckAbort(&abort)) != kZelOk) break;
    if (abort) {
      status = errTvSchedAborted;
      break;
    }
    ref<TvProgramSource> source;
    if ((status = TvProgramSource::OpenRetried(DbObjId{static_cast<uint32_t>(ids.Get(i)), -1}, Pool(), &source)) != kZelOk) break;
    ref<ZelString> text;
    DescribeSource(Pool(), source.get(), &text);
    // The priority is read from the opened source. With lowestPriority 4, a source of 3 is opened
    // and passed over, while one of 4 is scheduled.
    if (source->GetPriority() >= lowestPriority) status = ScheduleOne(source.get(), 1);
  }
  // The loop is left only by break or by its condition, so this unlock is reached; a return inside
  // would leave the lock held.
  pLockM->Unlock();
  return COMMIT_ERR(status);
}

// Keeps the lowest priority seen and posts only when it drops. From 10, calls with 6, 6, 8 and 2
// store 6 and then 2, posting twice. Without a controller only the field changes.
void TvScheduler::LowerResumePriority(int32_t priority) {
  if (priority >= nResumePriorityM) return;
  nResumePriorityM = priority;
  if (pControllerM) pControllerM->SendToSelf(EvtEvent::Make(kEvtSchedDataChanged, kSubcodeSourcesChanged));
}
