// Proposals from the screens and the commits that follow them.
#include "pvr/scheduler/schedulerproposals.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/recorderbridge.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/simrecords.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"

// Runs a viewer's request through the scheduler's simulator and later commits the outcome that was
// shown. A propose operation builds candidates, simulates them and lets FillConflictInfo put both
// the display lists and the simulation outcome into the request's record. The matching create or
// change operation takes that outcome back out of the record, so it depends on an earlier propose
// having filled it. CommitProposal then writes the displaced recordings, simulates the candidates
// a second time and writes what that run schedules. The lock is released between propose and
// commit, which is why the first outcome is not written as it stands.
#define PROPOSAL_ERR(s) SchedulerLogError((s), "TvScheduler", __LINE__)

namespace {

constexpr uint32_t kPerfProposeExplicit = 0xb0001;
constexpr uint32_t kPerfCreateExplicit = 0xb0002;
constexpr uint32_t kPerfProposeChange = 0xb0003;
constexpr uint32_t kPerfChangeRecording = 0xb0004;
constexpr uint32_t kPerfProposeSource = 0xb0005;
constexpr uint32_t kPerfCreateSource = 0xb0006;
constexpr int32_t kReasonUserRequestedEpisodia = 11;
constexpr int32_t kThresholdRequestSource = 4;
constexpr int32_t kPriorityFirst = 0;
constexpr int32_t kPriorityLast = 4999;
constexpr int32_t kReasonUserRequestedRecording = 10;
// The policy's threshold request kind of an explicit selection or change.
constexpr int32_t kThresholdRequestExplicit = 3;

// Ties the scheduler's lock to a scope, so the many early returns below all unlock. Copying is
// deleted because a second holder would unlock the same scheduler twice.
class LockHold {
 public:
  explicit LockHold(TvScheduler* scheduler) : schedulerM(scheduler) { schedulerM->Lock(); }
  ~LockHold() { schedulerM->Unlock(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  TvScheduler* schedulerM;
};

// The result is null when Get leaves it unset, so callers test it before use.
ref<TvRecordingPolicy> Policy() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy;
}

// A retried job whose writes go in one transaction, committed when body
// answers 0.
template <class Body>
ZelStatus WriteJob(ZelMempool* pool, Body body) {
  // The guard is created inside the lambda so that each attempt gets a transaction of its own.
  // Since body may run more than once, it has to reset whatever it gathers outside itself, as
  // CommitProposal does with its events.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    return guard.End(body());
  });
}

// The cast is unchecked, so the list must hold nothing but SimulatorEvent objects. The pointer is
// borrowed: it must not be used once the list has dropped the event.
SimulatorEvent* EventAt(const ZelCoreArray& list, int32_t i) { return static_cast<SimulatorEvent*>(list.Get(i).get()); }

// Prefers the recording's own reference and falls back to the stored one when its file id is 0.
// Both can be empty, so the caller still has to test the result.
DbObjId StoredRefOf(const SimRecordingInfo* info) {
  DbObjId id = info->GetRecordingRef();
  return id.idFile ? id : info->GetStoredRecordingRef();
}

}  // namespace

ScheduleEvent::~ScheduleEvent() = default;

// A kind without a counterpart becomes kScheduleEventNone, which ProposeChange reads as scheduled
// without any compromise.
int32_t ScheduleEvent::KindFor(int32_t kind) {
  switch (kind) {
    case kSimEventShortenedDisk: return kScheduleEventShortenedDisk;
    case kSimEventDeletedMaxRecordings: return kScheduleEventDeletedMaxRecordings;
    case kSimEventCancelledDisk: return kScheduleEventCancelledDisk;
    case kSimEventCancelledTuner: return kScheduleEventCancelledTuner;
    case kSimEventCancelledDuplicate: return kScheduleEventCancelledDuplicate;
    case kSimEventCancelledMaxRecordings: return kScheduleEventCancelledMaxRecordings;
    case kSimEventStartLate: return kScheduleEventStartLate;
    case kSimEventStopEarly: return kScheduleEventStopEarly;
    default: return kScheduleEventNone;
  }
}

ref<ScheduleEvent> ScheduleEvent::FromSimulatorEvent(ZelMempool* pool, const SimulatorEvent* event) {
  ref<ScheduleEvent> out = new (pool) ScheduleEvent();
  // An event without recording info still gives an entry, with its time and kind but no items.
  SimRecordingInfo* info = event->pRecInfoM.get();
  if (info) {
    out->pItemM = info->GetItem();
    if (ref<SimRecordingInfo> other = info->GetGotInstead()) out->pOtherItemM = other->GetItem();
  }
  out->tWhenM = event->tWhenM;
  out->nKindM = KindFor(event->nKindM);
  return out;
}

ZelStatus TvSchedulerProposals::CreateCandidate(ZelMempool* pool, const TvCandidateRequest& r,
                                                ref<SimRecordingInfo>* out) {
  *out = nullptr;
  const DbRecordingListItem* existing = r.existing;
  // A request without an existing entry counts as scheduled, so the cut to the present further
  // down applies to it.
  int32_t state = existing ? existing->GetState() : kRecStateScheduled;
  ZelTime start = TvShowingStart(r.showing);
  ZelTime end = start + TvSeconds(r.showing->GetDuration());
  // from and to serve only to plan the size; the item keeps the full showing times and paddings. A
  // showing at 20:00 lasting 1800 seconds with paddings of 60 and 120 gives 19:59 to 20:32. Asked
  // for at 20:10, from moves to 20:10 and the size is planned over 22 minutes.
  ZelTime from = start - TvSeconds(r.startPadding);
  ZelTime to = end + TvSeconds(r.endPadding);
  // A completed recording keeps both ends of its stored window. One in progress keeps only its
  // start, so a changed end padding still moves its end.
  if (existing && state == kRecStateCompleted) {
    from = existing->GetPaddedStartTime();
    to = existing->GetPaddedEndTime();
  } else if (existing && state == kRecStateRecording) {
    from = existing->GetPaddedStartTime();
  }
  ZelTime now;
  now.SetNow();
  // What has passed cannot be recorded any more. The live cache's share of
  // a tuned channel needs the video manager's tuned channels, which the
  // scheduler cannot ask yet: the window starts now.
  if (state == kRecStateScheduled && from < now) from = now;
  // This happens when the padded showing is already over. The window becomes empty, so the bit
  // rate choice gets a length of 0 and not a negative one.
  if (to < from) {
    ZelLog(0, priinfo, "Scheduler", "recording ends before it starts.");
    to = from;
  }
  // A completed entry keeps the size it has, because nothing more will be recorded. In the other
  // states the size is chosen from the window, the quality and the disk behavior.
  int32_t size = existing && state == kRecStateCompleted ? existing->GetSize() : 0;
  if (!(existing && state == kRecStateCompleted)) {
    DbObjId station = r.showing->GetStation();
    if (ZelStatus s = ChooseBitRateNoRetry(r.showing, station, to - from, r.quality, r.diskBehavior, &size))
      return PROPOSAL_ERR(s);
  }
  ref<DbProgram> program;
  // A showing may have no program; the builder is then handed a null one.
  if (r.showing->GetProgram().idFile) {
    if (ZelStatus s = r.showing->GetProgramObject(&program)) return PROPOSAL_ERR(s);
  }
  // The shared builder gives the program key the simulator's duplicate
  // checks match on; the state and the size are this request's.
  TvCandidateFields fields;
  fields.recordQuality = r.quality;
  fields.tunerBehavior = r.tunerBehavior;
  fields.diskBehavior = r.diskBehavior;
  fields.programGuideBehavior = r.programGuideBehavior;
  fields.presentationBehavior = r.presentationBehavior;
  fields.diskPartitionId = r.diskPartitionId;
  fields.createdBy = r.createdBy;
  fields.usedBy = r.usedBy;
  fields.score = r.sourcePriority;
  fields.startPadding = r.startPadding;
  fields.endPadding = r.endPadding;
  fields.showingStart = start;
  fields.showingEnd = end;
  fields.expiration = r.expiration;
  fields.station = r.showing->GetStation();
  fields.program = r.showing->GetProgram();
  fields.source = r.idSource;
  ref<DbRecordingListItem> built;
  if (ZelStatus s = TvBuildCandidate(pool, fields, r.showing, program.get(), &built)) return PROPOSAL_ERR(s);
  DbRecordingListItem::Values v{};
  v.state = state;
  v.recordQuality = r.quality;
  v.tunerBehavior = r.tunerBehavior;
  v.diskBehavior = r.diskBehavior;
  v.programGuideBehavior = r.programGuideBehavior;
  v.presentationBehavior = r.presentationBehavior;
  v.diskPartitionId = r.diskPartitionId;
  v.createdBy = r.createdBy;
  v.usedBy = r.usedBy;
  v.subPriority = r.sourcePriority;
  v.showingStart = start;
  v.showingEnd = end;
  v.expiration = r.expiration;
  v.startPadding = r.startPadding;
  v.endPadding = r.endPadding;
  v.size = size;
  // The one value taken from built, which is otherwise dropped on return.
  v.programIdCode = built->GetProgramIdCode();
  v.station = fields.station;
  v.program = fields.program;
  v.programSource = r.idSource;
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
  *out = new (pool) SimRecordingInfo(item.get());
  return kZelOk;
}

// Copies the outcome's events into the record's lists and tracks the highest deletion priority
// among the recordings that lose disk space. The lists are appended to and fRefusedM is only ever
// set, so callers clear the record first.
void TvSchedulerProposals::FillConflictInfo(SimConflictInfo* outcome, int32_t wto, uint32_t threshold,
                                            TvSchedulerConflictInfo* record) {
  ref<TvRecordingPolicy> policy = Policy();
  ZelMempool* pool = outcome->Pool();
  TvPriority worst{};
  // Without a policy nothing can be compared and worst stays at its zero value.
  auto raise = [&](const SimRecordingInfo* info) {
    TvPriority p = info->GetDiskPriority();
    if (policy && policy->CompareDeletionPriorities(p, worst) > 0) worst = p;
  };
  auto add = [&](ZelCoreArray* list, const SimulatorEvent* e) {
    list->Append(ScheduleEvent::FromSimulatorEvent(pool, e).get());
  };
  for (int32_t i = 0; i < outcome->scheduledM.Count(); i++) add(&record->scheduledM, EventAt(outcome->scheduledM, i));
  // Other kinds of unscheduled event, such as duplicates, are neither listed nor counted towards
  // the refusal. They stay in the outcome, though, and CommitProposal saves them with the rest.
  for (int32_t i = 0; i < outcome->unscheduledM.Count(); i++) {
    SimulatorEvent* e = EventAt(outcome->unscheduledM, i);
    if (e->nKindM == kSimEventCancelledDisk) {
      add(&record->unscheduledM, e);
      raise(e->pRecInfoM.get());
    } else if (e->nKindM == kSimEventCancelledTuner) {
      add(&record->unscheduledM, e);
    }
  }
  for (int32_t i = 0; i < outcome->conflictsM.Count(); i++) {
    SimulatorEvent* e = EventAt(outcome->conflictsM, i);
    const DbRecordingListItem* item = e->pRecInfoM->GetItem();
    // Being hidden affects only the list: raise runs regardless, so a request can be refused over
    // a recording the viewer is not shown. Without a policy no victims are listed.
    bool shown = policy && !policy->FPresentationHidden(item);
    switch (e->nKindM) {
      case kSimEventShortenedDisk:
        raise(e->pRecInfoM.get());
        if (shown) add(&record->victimsM, e);
        break;
      case kSimEventCancelledDisk:
        raise(e->pRecInfoM.get());
        // wto leaves out recordings cancelled for disk space, but shortened ones are still listed
        // and both kinds still count towards the refusal.
        if (shown && !wto) add(&record->victimsM, e);
        break;
      case kSimEventCancelledTuner:
      case kSimEventStartLate:
      case kSimEventStopEarly:
        if (shown) add(&record->victimsM, e);
        break;
      default:
        break;
    }
  }
  record->fKeptSpaceLowM = outcome->fKeptSpaceLowM;
  // Keeps the whole simulation outcome, since the create and change operations commit from it and
  // not from the display lists.
  record->pSimConflictM = outcome;
  // Reaching the threshold is enough: with a threshold of 5, a worst level of 5 refuses and 4 does
  // not. Tuner conflicts never raise worst, so they cannot cause a refusal here.
  if (worst.level >= threshold) record->fRefusedM = 1;
}

ZelStatus TvSchedulerProposals::ProposeExplicitSelection(TvScheduler* scheduler, TvExplicitSelectionInfo* record) {
  ZelPerfScope perf(kPerfProposeExplicit);
  LockHold hold(scheduler);
  scheduler->ComputeTunerCount();
  scheduler->ComputeDiskSpace();
  ZelMempool* pool = scheduler->Pool();
  // The whole proposal sits in one retried job, so the candidate and its list are made afresh
  // inside the lambda and a second attempt does not add to the first.
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<TvRecordingPolicy> policy = Policy();
    if (!policy || !record->pShowingM) return errTvSchedMissing;
    int32_t reason = record->pShowingM->GetReason();
    // These two showing reasons switch the flag on whatever the caller passed. ProposeChange puts
    // reason 4 on the showings it builds from new times.
    if (reason == 3 || reason == 4) record->fManM = 1;
    TvRecordingRequest request;
    // The order decides which slot of request.f each flag lands in, so an entry cannot be moved or
    // inserted without changing what the policy is asked. Nonzero values are normalised to 1.
    const int32_t flags[7] = {record->fManM, record->fPpvM, record->fWtoM, record->fKfM,
                              record->fKlM,  record->fBlzM, record->fAstM};
    for (int32_t i = 0; i < 7; i++) request.f[i] = flags[i] ? 1 : 0;
    TvCandidateRequest r;
    r.tunerBehavior = policy->ChooseTunerBehavior(request);
    r.diskBehavior = policy->ChooseDiskBehavior(request);
    r.programGuideBehavior = policy->ChooseProgramGuideBehavior(request);
    r.presentationBehavior = policy->ChoosePresentationBehavior(request);
    ref<ZelString> text;
    record->Describe(pool, &text);
    scheduler->Logger()->Log(priinfo, "ProposeExplicitSelection[%s] [T%d:D%d:PG%d:PS%d]", text->Utf8(),
                             r.tunerBehavior, r.diskBehavior, r.programGuideBehavior, r.presentationBehavior);
    record->nResultM = 0;
    r.showing = record->pShowingM.get();
    r.usedBy = record->fBlzM ? 3 : 1;
    r.startPadding = record->nStartPadM;
    r.endPadding = record->nEndPadM;
    r.quality = record->nQualityM;
    r.expiration = record->tExpireM;
    ref<SimRecordingInfo> candidate;
    if (ZelStatus s = CreateCandidate(pool, r, &candidate)) return s;
    // The entry keeps its expiration as an offset that cannot be negative:
    // the record's own time is the one to test.
    if (candidate->GetPaddedEndTime() < candidate->GetPaddedStartTime() ||
        record->tExpireM < candidate->GetPaddedStartTime())
      return errTvSchedMissing;
    ZelCoreArray candidates(pool, kOwnerZel);
    candidates.Append(candidate.get());
    {
      // The match scans "/Recording/Cancelled", which needs a transaction;
      // a proposal writes nothing, so it reads under one that never commits.
      DbReadOnlyTxnGuard reading;
      if (ZelStatus s = TvSchedulerUtil::MatchStoredRecordings(pool, 1, 0, &candidates)) return PROPOSAL_ERR(s);
    }
    ref<SimConflictInfo> outcome = new (pool) SimConflictInfo();
    // No source id and a limit of 0 are also what RescheduleProposal passes when it has no source,
    // so both runs are made on the same terms.
    ZelStatus s = scheduler->RunSimulation(outcome.get(), &candidates, DbNullObjId, 0, kSimBudgetProposalNs);
    if (s) return PROPOSAL_ERR(s);
    // Cleared only after the simulation has succeeded, so a failure leaves the lists of an earlier
    // proposal in place. It must precede FillConflictInfo, which appends.
    record->Clear();
    FillConflictInfo(outcome.get(), record->fWtoM, policy->GetLevelValue(kThresholdRequestExplicit), record);
    // Nothing scheduled is a refusal of its own, whatever the threshold said. It also protects the
    // read of the first entry below.
    if (record->scheduledM.Count() == 0) {
      record->fRefusedM = 1;
      return kZelOk;
    }
    auto* first = static_cast<ScheduleEvent*>(record->scheduledM.Get(0).get());
    // For a recording shortened for disk space the event's own time replaces the item's
    // expiration. The policy then grades how close that moment is to the start.
    ZelTime when = first->nKindM == kScheduleEventShortenedDisk ? first->tWhenM : first->pItemM->GetExpirationTime();
    record->nResultM = policy->GetStartProximity(first->pItemM.get(), when);
    return kZelOk;
  });
  return PROPOSAL_ERR(status);
}

ZelStatus TvSchedulerProposals::CreateExplicit(TvScheduler* scheduler, TvExplicitSelectionInfo* record,
                                               ref<DbRecording>* out) {
  ZelPerfScope perf(kPerfCreateExplicit);
  LockHold hold(scheduler);
  ZelMempool* pool = scheduler->Pool();
  if (out) *out = nullptr;
  scheduler->Logger()->Log(priinfo, "CreateExplicit");
  ref<ZelString> description, text;
  record->Describe(pool, &description);
  ZelString::Format(&text, pool, "User requested explicit %s", description->Utf8());
  // Holds a reference of its own because the record is cleared before the outcome's scheduled list
  // is read again.
  ref<SimConflictInfo> outcome = record->pSimConflictM;
  // Without a kept outcome an empty one goes through the same steps; it schedules nothing, so *out
  // stays null.
  if (!outcome) outcome = new (pool) SimConflictInfo();
  if (ZelStatus s = CommitProposal(scheduler, outcome.get(), nullptr, kReasonUserRequestedRecording, text->Utf8()))
    return PROPOSAL_ERR(s);
  // The commit is finished at this point. An error returned from here on concerns only finding or
  // starting the recording and does not undo the schedule change.
  scheduler->NotifyScheduleChanged();
  record->Clear();
  if (!out || outcome->scheduledM.Count() == 0) return kZelOk;
  // RescheduleProposal simulates this same info object, not a copy, so the reference is read from
  // it after the commit. An empty reference ends the call with success and a null *out.
  DbObjId id = StoredRefOf(EventAt(outcome->scheduledM, 0)->pRecInfoM.get());
  if (!id.idFile) return kZelOk;
  // This copy is the answer when SchedStartRecordingNow returns false; otherwise the second fetch
  // replaces it.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus { return DbRecordingBase::Fetch(id, out); });
  if (s != kZelOk) return PROPOSAL_ERR(s);
  // A due recording starts at once; the recorder answers the one it records
  // (null: the recording made stands). Without a recorder it is handed out.
  DbObjId started = DbNullObjId;
  if (!SchedStartRecordingNow(id, &started)) return kZelOk;
  // No action found: the recorder's first phase may already have run and
  // cancelled it, so the copy read before is read again.
  if (!started.idFile) started = id;
  s = DbRetryJob(pool, [&]() -> ZelStatus { return DbRecordingBase::Fetch(started, out); });
  // A recording that has gone by now is not an error: the caller gets success and a null *out.
  if (s == errDbNotFound) {
    *out = nullptr;
    return kZelOk;
  }
  if (s != kZelOk) return PROPOSAL_ERR(s);
  // A cancelled recording is not handed out.
  if (*out && (*out)->GetState() == kRecStateCancelled) *out = nullptr;
  return kZelOk;
}

ZelStatus TvSchedulerProposals::CreateExplicitAndFindItem(TvScheduler* scheduler, TvExplicitSelectionInfo* record,
                                                          ref<DbRecordingListItem>* out) {
  *out = nullptr;
  // Returns before anything is committed when the proposal scheduled nothing, whereas
  // CreateExplicit would go on to commit the outcome's other events.
  if (!record->pSimConflictM || record->pSimConflictM->scheduledM.Count() == 0) return kZelOk;
  ref<DbRecording> recording;
  // CreateExplicit takes the lock itself and has released it by the time the cached list is
  // searched below.
  if (ZelStatus s = CreateExplicit(scheduler, record, &recording)) return s;
  if (!recording) return kZelOk;
  ZelStatus s = DbRetryJob(scheduler->Pool(), [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (!manager) return errTvSchedMissing;
    ref<DbCacheList> list;
    if (ZelStatus e = manager->GetRecordingList(&list)) return e;
    return static_cast<DbRecordingList*>(list.get())->GetItemForRecording(recording.get(), out);
  });
  // The recording is already committed here, so an error from the look-up must not be taken to
  // mean that nothing was recorded.
  if (s != kZelOk)
    scheduler->Logger()->Log(priinfo, "Couldn't find item for recordingId %ld returned %s",
                             static_cast<long>(recording->GetObjectId().idFile), ZelErrorName(s));
  return s;
}

// Builds a candidate that stands for an existing entry with its new options and simulates it. The
// behaviors come from the policy's Keep methods, which are given the entry as well as the changed
// flags.
ZelStatus TvSchedulerProposals::ProposeChange(TvScheduler* scheduler, TvChangeRecordingInfo* record) {
  ZelPerfScope perf(kPerfProposeChange);
  LockHold hold(scheduler);
  scheduler->ComputeTunerCount();
  scheduler->ComputeDiskSpace();
  ZelMempool* pool = scheduler->Pool();
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<TvRecordingPolicy> policy = Policy();
    DbRecordingListItem* entry = record->pRecordingItemM.get();
    if (!policy || !entry) return errTvSchedMissing;
    TvRecordingChangeRequest change;
    change.options.f[5] = record->fKfM ? 1 : 0;
    change.options.f[6] = record->fKlM ? 1 : 0;
    change.item = entry;
    TvCandidateRequest r;
    r.tunerBehavior = policy->KeepTunerBehavior(change);
    r.diskBehavior = policy->KeepDiskBehavior(change);
    r.programGuideBehavior = policy->KeepProgramGuideBehavior(change);
    r.presentationBehavior = policy->KeepPresentationBehavior(change);
    ref<ZelString> text;
    record->Describe(pool, &text);
    scheduler->Logger()->Log(priinfo, "ProposeChange[%s] [T%d:D%d:PG%d:PS%d]", text->Utf8(), r.tunerBehavior,
                             r.diskBehavior, r.programGuideBehavior, r.presentationBehavior);
    ref<DbRecording> recording;
    if (ZelStatus s = entry->FetchRecording(&recording)) return PROPOSAL_ERR(s);
    ref<DbShowing> showing;
    if (ZelStatus s = recording->GetShowingObject(&showing)) return PROPOSAL_ERR(s);
    // New times are honored only for program guide behavior 3. For the others fNewTimeM is reset,
    // so the record tells the caller that the times were not used, and the stored showing stays.
    if (record->fNewTimeM && r.programGuideBehavior == 3) {
      int32_t day = 0, second = 0;
      record->tNewStartM.ToDaySeconds(&day, &second);
      ref<DbShowing> moved;
      // The moved showing is detached, in keeping with a proposal that stores nothing. It takes
      // the chosen station, or the old showing's when none was chosen.
      DbShowingBase::NewDetached(&moved, pool, day, record->nNewDurationM, second);
      moved->SetReason(4);
      if (record->pStationM) moved->SetStation(record->pStationM.get());
      else moved->SetStationRef(showing->GetStation());
      if (showing->GetProgram().idFile) {
        ref<DbProgram> program;
        // The program is optional: if it cannot be fetched the moved showing goes on without one
        // and the proposal continues.
        if (showing->GetProgramObject(&program) == kZelOk && program) moved->SetProgram(program.get());
      }
      showing = moved;
    } else if (r.programGuideBehavior != 3) {
      record->fNewTimeM = 0;
    }
    r.showing = showing.get();
    // Passing the entry makes CreateCandidate take over its state, and with it the stored window
    // of a completed or running recording.
    r.existing = entry;
    r.createdBy = entry->GetCreatedBy();
    r.usedBy = entry->GetUsedBy();
    r.diskPartitionId = entry->GetDiskPartitionId();
    r.startPadding = record->nStartPadM;
    r.endPadding = record->nEndPadM;
    r.quality = record->nQualityM;
    r.expiration = record->tExpireM;
    ref<SimRecordingInfo> candidate;
    if (ZelStatus s = CreateCandidate(pool, r, &candidate)) return s;
    // Has to be set before the simulation. It ties the candidate to the recording being changed,
    // which would otherwise be simulated as if it were an additional one.
    candidate->SetStoredRecordingId(entry->GetRecordingRef());
    ZelCoreArray candidates(pool, kOwnerZel);
    candidates.Append(candidate.get());
    ref<SimConflictInfo> outcome = new (pool) SimConflictInfo();
    ZelStatus s = scheduler->RunSimulation(outcome.get(), &candidates, DbNullObjId, 0, kSimBudgetProposalNs);
    if (s) return PROPOSAL_ERR(s);
    record->Clear();
    FillConflictInfo(outcome.get(), 0, policy->GetLevelValue(kThresholdRequestExplicit), record);
    // One candidate went in, so anything but one scheduled event means the change did not fit.
    if (record->scheduledM.Count() != 1) {
      record->fRefusedM = 1;
    } else {
      auto* first = static_cast<ScheduleEvent*>(record->scheduledM.Get(0).get());
      // A changed expiration is accepted only without compromise. If the viewer sets a new
      // expiration and the event says it will start late, the change is refused; with the
      // expiration left alone, the same event passes this test.
      if (record->tExpireM.Value() != entry->GetExpirationTime().Value() && first->nKindM != kScheduleEventNone)
        record->fRefusedM = 1;
    }
    return kZelOk;
  });
  return PROPOSAL_ERR(status);
}

// Commits in the same way and with the same reason code as CreateExplicit, but hands no recording
// back and does not ask the recorder to start.
ZelStatus TvSchedulerProposals::ChangeRecording(TvScheduler* scheduler, TvChangeRecordingInfo* record) {
  ZelPerfScope perf(kPerfChangeRecording);
  LockHold hold(scheduler);
  ZelMempool* pool = scheduler->Pool();
  scheduler->Logger()->Log(priinfo, "ChangeRecording");
  ref<ZelString> description, text;
  record->Describe(pool, &description);
  ZelString::Format(&text, pool, "Recording options changed %s", description->Utf8());
  ref<SimConflictInfo> outcome = record->pSimConflictM;
  if (!outcome) outcome = new (pool) SimConflictInfo();
  if (ZelStatus s = CommitProposal(scheduler, outcome.get(), nullptr, kReasonUserRequestedRecording, text->Utf8()))
    return PROPOSAL_ERR(s);
  scheduler->NotifyScheduleChanged();
  record->Clear();
  return kZelOk;
}

ZelStatus TvSchedulerProposals::ProposeSource(TvScheduler* scheduler, TvProgramSourceInfo* record) {
  ZelPerfScope perf(kPerfProposeSource);
  LockHold hold(scheduler);
  scheduler->ComputeTunerCount();
  scheduler->ComputeDiskSpace();
  ZelMempool* pool = scheduler->Pool();
  TvProgramSource* source = record->pSourceM.get();
  ref<TvRecordingPolicy> policy = Policy();
  if (!source || !policy) return PROPOSAL_ERR(errTvSchedMissing);
  ref<ZelString> text;
  record->Describe(pool, &text);
  scheduler->Logger()->Log(priinfo, "ProposeSource[%s]", text->Utf8());
  bool isNew = source->GetId().idFile == 0;
  // Set on the source object before its candidates are gathered; saving it is left to
  // CreateSource, which sets the same value again.
  if (isNew) source->SetPriority(record->fMax ? kPriorityFirst : kPriorityLast);
  ZelCoreArray candidates(pool, kOwnerZel);
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard reading;  // the guide's look-ups scan the name space
    return scheduler->GetCandidates(source, 1, &candidates);
  });
  if (s) return PROPOSAL_ERR(s);
  // With fMax the candidates compete for tuners at the level of an explicit recording. Their tie2
  // is carried over, so it can still separate them from one another.
  if (record->fMax) {
    for (int32_t i = 0; i < candidates.Count(); i++) {
      auto* info = static_cast<SimRecordingInfo*>(candidates.Get(i).get());
      TvPriority own = info->GetTunerPriority();
      info->SetTunerPriority(TvPriority{policy->GetExplicitRecordingLevel(0), 0, own.tie2});
    }
  }
  ref<SimConflictInfo> outcome;
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard reading;  // its stored-recording match scans a directory; nothing is written
    return scheduler->Simulate(source, &candidates, 0, 1, isNew ? 1 : 0, &outcome);
  });
  if (s) return PROPOSAL_ERR(s);
  record->Clear();
  // Without an outcome the record stays cleared. The wto argument is 0, so recordings displaced
  // for disk space are listed as well.
  if (outcome) FillConflictInfo(outcome.get(), 0, policy->GetLevelValue(kThresholdRequestSource), record);
  return kZelOk;
}

ZelStatus TvSchedulerProposals::CreateSource(TvScheduler* scheduler, TvProgramSourceInfo* record) {
  ZelPerfScope perf(kPerfCreateSource);
  LockHold hold(scheduler);
  ZelMempool* pool = scheduler->Pool();
  scheduler->Logger()->Log(priinfo, "CreateSource");
  TvProgramSource* source = record->pSourceM.get();
  if (!source) return PROPOSAL_ERR(errTvSchedMissing);
  // Read before Save, because a saved source can no longer be told from one that existed before.
  bool hadNoId = source->GetId().idFile == 0;
  if (hadNoId) source->SetPriority(record->fMax ? kPriorityFirst : kPriorityLast);
  // The source has to be saved before CommitProposal, which uses its id for the second simulation.
  // This job is separate from the commit, so the source remains stored if the commit fails.
  ZelStatus s = DbRetryJob(pool, [&]() { return TvProgramSource::Save(source); });
  if (s) return PROPOSAL_ERR(s);
  if (hadNoId) {
    s = DbRetryJob(pool, [&]() { return TvProgramSource::SetPriorityOrder(pool, source, record->fMax ? 1 : 0); });
    if (s) return PROPOSAL_ERR(s);
  }
  ref<SimConflictInfo> outcome = record->pSimConflictM;
  if (!outcome) outcome = new (pool) SimConflictInfo();
  // The candidates were built while a new source still had its provisional priority of 0 or 4999,
  // so they now take the one it holds after ordering. Candidates that already have a stored
  // recording keep theirs.
  for (int32_t i = 0; i < outcome->scheduledM.Count(); i++) {
    SimRecordingInfo* info = EventAt(outcome->scheduledM, i)->pRecInfoM.get();
    if (info->IsCandidate() && !info->GetStoredRecordingRef().idFile)
      info->GetItem()->SetSubPriority(source->GetPriority());
  }
  ref<ZelString> description, text;
  record->Describe(pool, &description);
  ZelString::Format(&text, pool, "User requested episodia: %s", description->Utf8());
  if ((s = CommitProposal(scheduler, outcome.get(), source, kReasonUserRequestedEpisodia, text->Utf8())))
    return PROPOSAL_ERR(s);
  scheduler->NotifyScheduleChanged();
  record->Clear();
  return kZelOk;
}

// Displaced and unscheduled recordings are written first, so the second simulation runs against a
// schedule that already reflects them. Each of these events has its own transaction, so a failure
// part way leaves the earlier ones written.
ZelStatus TvSchedulerProposals::CommitProposal(TvScheduler* scheduler, SimConflictInfo* outcome,
                                               TvProgramSource* source, int32_t reason, const char* text) {
  ZelMempool* pool = scheduler->Pool();
  for (int32_t i = 0; i < outcome->conflictsM.Count(); i++) {
    SimulatorEvent* e = EventAt(outcome->conflictsM, i);
    ZelStatus s = WriteJob(pool, [&]() { return scheduler->CommitConflict(e, source, reason, text); });
    if (s) return PROPOSAL_ERR(s);
  }
  for (int32_t i = 0; i < outcome->unscheduledM.Count(); i++) {
    SimulatorEvent* e = EventAt(outcome->unscheduledM, i);
    ZelStatus s = WriteJob(pool, [&]() { return scheduler->SaveUnscheduledNoRetry(e); });
    if (s) return PROPOSAL_ERR(s);
  }
  ZelCoreArray events(pool, kOwnerZel);
  ZelStatus s = WriteJob(pool, [&]() -> ZelStatus {
    // A failed attempt may have left events behind; without this a retry would save them twice.
    events.Remove(0, events.Count());
    return RescheduleProposal(scheduler, outcome, source, reason, text, &events);
  });
  if (s) return PROPOSAL_ERR(s);
  // The conflict events are saved only after the new schedule is committed, outside its
  // transaction, so a failure here leaves the schedule in place.
  if ((s = scheduler->SaveConflicts(&outcome->conflictsM))) return PROPOSAL_ERR(s);
  if ((s = scheduler->SaveConflicts(&outcome->unscheduledM))) return PROPOSAL_ERR(s);
  return PROPOSAL_ERR(scheduler->SaveConflicts(&events));
}

// Simulates the chosen candidates again, because the schedule may have changed since the proposal,
// and commits the new result. It calls the scheduler directly, without WriteJob, so all its writes
// share the caller's transaction and stand or fall together.
ZelStatus TvSchedulerProposals::RescheduleProposal(TvScheduler* scheduler, SimConflictInfo* outcome,
                                                   TvProgramSource* source, int32_t reason, const char* text,
                                                   ZelCoreArray* events) {
  ZelMempool* pool = scheduler->Pool();
  ZelCoreArray candidates(pool, kOwnerZel);
  for (int32_t i = 0; i < outcome->scheduledM.Count(); i++)
    candidates.Append(EventAt(outcome->scheduledM, i)->pRecInfoM.get());
  ref<SimConflictInfo> again = new (pool) SimConflictInfo();
  // Without a source the run gets the null id and a limit of 0, as in the explicit proposals.
  DbObjId id = source ? source->GetId() : DbNullObjId;
  int32_t most = source ? source->GetMaxRecordings() : 0;
  ZelStatus s = scheduler->RunSimulation(again.get(), &candidates, id, most, kSimBudgetProposalNs);
  if (s) return PROPOSAL_ERR(s);
  for (int32_t i = 0; i < again->conflictsM.Count(); i++) {
    SimulatorEvent* e = EventAt(again->conflictsM, i);
    if ((s = scheduler->CommitConflict(e, source, reason, text))) return PROPOSAL_ERR(s);
    // Collected so that CommitProposal can save the conflicts that only this second run brought
    // up.
    events->Append(e);
  }
  for (int32_t i = 0; i < again->unscheduledM.Count(); i++) {
    SimulatorEvent* e = EventAt(again->unscheduledM, i);
    if ((s = scheduler->SaveUnscheduledNoRetry(e))) return PROPOSAL_ERR(s);
    events->Append(e);
  }
  // Comes last, after the recordings in the way have been dealt with.
  return PROPOSAL_ERR(scheduler->CommitScheduled(&again->scheduledM, source));
}

ZelStatus TvSchedulerProposals::SaveAllUnscheduled(TvScheduler* scheduler, ZelCoreArray* events) {
  while (events->Count() > 0) {
    SimulatorEvent* e = EventAt(*events, events->Count() - 1);
    ZelStatus s = WriteJob(scheduler->Pool(), [&]() { return scheduler->SaveUnscheduledNoRetry(e); });
    if (s) return PROPOSAL_ERR(s);
    // An event leaves the list only once it is saved, so after a failure the list holds exactly
    // what is still to do. If the second save of three fails, the first two entries remain and the
    // call can be repeated.
    events->Remove(events->Count() - 1, 1);
  }
  return kZelOk;
}
