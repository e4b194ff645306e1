// The schedule against new guide data, and the cancellation of a source.
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

// A macro so that __LINE__ is the line of the use. It also wraps results that may be kZelOk, as in
// the returns of Update.
#define GUIDE_ERR(s) SchedulerLogError((s), "TvScheduler", __LINE__)

namespace {

// Often no failure here: iterators end with it, and guide lookups give it when there is no showing
// at that time.
constexpr ZelStatus kNotFound = 0x30001;

ZelStatus ListOf(ref<DbRecordingList>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errTvSchedMissing;
  ref<DbCacheList> list;
  ZelStatus s = manager->GetRecordingList(&list);
  if (s == kZelOk) *out = static_cast<DbRecordingList*>(list.get());
  return s;
}

const char* Text(const ref<ZelString>& s) { return s ? s->Utf8() : "NULL"; }

// Without a registered policy: level, then the two ties.
int32_t CompareLevels(const TvPriority& a, const TvPriority& b) {
  // The first differing field decides: {9,0,0} against {9,1,0} is -1 by tie1, and {8,5,5} against
  // {9,0,0} is -1 by the level.
  if (a.level != b.level) return a.level < b.level ? -1 : 1;
  if (a.tie1 != b.tie1) return a.tie1 < b.tie1 ? -1 : 1;
  if (a.tie2 != b.tie2) return a.tie2 < b.tie2 ? -1 : 1;
  return 0;
}

ZelTime StartOf(const DbShowing* showing) {
  ZelTime t;
  t.FromDaySeconds(showing->GetDate(), showing->GetTime());
  return t;
}

}  // namespace

// Returns from the function it stands in. Inside a lambda given to DbRetryJob that is the lambda,
// so the job receives errTvSchedAborted. A failure of CheckAbort itself is returned first.
#define GUIDE_ABORT_POINT()                 \
  do {                                      \
    int32_t abort_ = 0;                     \
    ZelStatus s_ = CheckAbort(&abort_);     \
    if (s_ != kZelOk) return s_;            \
    if (abort_) return errTvSchedAborted;   \
  } while (0)

// Walks the scheduled recordings and compares the stored showing with what the guide has at its
// station and start. Behavior 3 updates at most the program; 1 and 4 follow the guide through
// RefreshShowing or HandleGuideChange; a recording with another behavior is left as it is.
ZelStatus TvScheduler::CheckRecordingsAgainstGuide() {
  GUIDE_ABORT_POINT();
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Inside the job, so that each attempt syncs again and walks the list from its start.
    Sync();
    ref<DbRecordingList> list;
    ZelStatus e = ListOf(&list);
    if (e != kZelOk) return GUIDE_ERR(e);
    ref<DbRecordingList::Iterator> it = list->CreateIterator();
    for (; it->FValid(); it->Next()) {
      GUIDE_ABORT_POINT();
      ref<DbRecordingListItem> item = it->GetItem();
      if (item->GetState() != kRecStateScheduled) continue;
      ref<ZelString> what;
      DescribeRecording(Pool(), item.get(), &what);
      ref<DbRecording> recording;
      if ((e = item->FetchRecording(&recording)) != kZelOk) return GUIDE_ERR(e);
      GUIDE_ABORT_POINT();
      const int32_t guide = item->GetProgramGuideBehavior();
      if (guide == 3) {
        if ((e = CheckManualRecording(recording.get())) != kZelOk) return GUIDE_ERR(e);
        GUIDE_ABORT_POINT();
      } else if (guide == 1 || guide == 4) {
        GUIDE_ABORT_POINT();
        ref<DbShowing> showing;
        if ((e = recording->GetShowingObject(&showing)) != kZelOk) return GUIDE_ERR(e);
        ref<DbStationDay> day;
        int32_t index = 0;
        ref<DbShowing> found;
        e = DbFindShowingAtTime(showing->GetStation(), StartOf(showing.get()), &day, &index, &found);
        if (e != kZelOk && e != kNotFound) return GUIDE_ERR(e);
        // The same program must be found there. If the stored program is 7 and the lookup gives 8,
        // or nothing, the recording goes to HandleGuideChange; if it gives 7 with 3600 s instead
        // of 1800, only the showing is refreshed.
        const bool inGuide = e == kZelOk && found && found->GetProgram().idFile == showing->GetProgram().idFile;
        if (!inGuide) {
          e = HandleGuideChange(item.get(), showing.get());
        } else if (found->GetDuration() != showing->GetDuration() || found->GetDate() != showing->GetDate() ||
                   found->GetTime() != showing->GetTime()) {
          e = RefreshShowing(item.get(), showing.get());
        }
        if (e != kZelOk) return GUIDE_ERR(e);
      }
    }
    e = it->GetError();
    return e == kNotFound ? kZelOk : e;
  });
  return GUIDE_ERR(s);
}

ZelStatus TvScheduler::RefreshShowing(DbRecordingListItem* item, DbShowing* showing) {
  ref<DbStationDay> day;
  int32_t index = 0;
  ref<DbShowing> found;
  ZelStatus s = DbFindShowingAtTime(showing->GetStation(), StartOf(showing), &day, &index, &found);
  if (s != kZelOk) return GUIDE_ERR(s);
  ref<DbRecordingList> list;
  if ((s = ListOf(&list)) != kZelOk) return GUIDE_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), item->GetRecordingRef());
  ref<DbShowing> own = updater->GetShowing();
  if (!own) return GUIDE_ERR(updater->GetError());
  own->AssignFrom(found.get());
  own->ClearApgScheduleEvent();
  // A time-bound recording takes the rest of the guide's showing but keeps its own start and
  // length. If it was 1800 s long and the guide now says 3600, 1800 is written back over the copy.
  if (TvSchedulerUtil::FTimeBound(item->GetProgramGuideBehavior())) {
    int32_t d = 0, second = 0;
    item->GetShowingStartTime().ToDaySeconds(&d, &second);
    own->SetDate(d);
    own->SetTime(second);
    own->SetDuration(static_cast<int32_t>(item->GetDuration().Value() / ZelTime::kNsPerSec));
  }
  return GUIDE_ERR(updater->Update());
}

ZelStatus TvScheduler::CheckManualRecording(DbRecording* recording) {
  ref<DbShowing> showing;
  ZelStatus s = recording->GetShowingObject(&showing);
  if (s != kZelOk) return GUIDE_ERR(s);
  ref<DbStationDay> day;
  int32_t index = 0;
  ref<DbShowing> found;
  s = DbFindShowingAtTime(showing->GetStation(), StartOf(showing.get()), &day, &index, &found);
  if (s == kNotFound || (s == kZelOk && !found)) return kZelOk;
  if (s != kZelOk) return GUIDE_ERR(s);
  if (found->GetProgram().idFile == showing->GetProgram().idFile) return kZelOk;
  ref<DbProgram> program;
  if ((s = found->GetProgramObject(&program)) != kZelOk) return GUIDE_ERR(s);
  ref<DbRecordingList> list;
  if ((s = ListOf(&list)) != kZelOk) return GUIDE_ERR(s);
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::Create(list.get(), recording->GetObjectRef());
  ref<DbShowing> own = updater->GetShowing();
  if (!own) return GUIDE_ERR(updater->GetError());
  // Station, start and length are left alone; a manual recording takes just the program from the
  // guide.
  own->SetProgram(program.get());
  return GUIDE_ERR(updater->Update());
}

ZelStatus TvScheduler::HandleGuideChange(DbRecordingListItem* item, DbShowing* showing) {
  ref<ZelString> what;
  DescribeRecording(Pool(), item, &what);
  pLoggerM->Log(priinfo, "InvalidShowing[%s]", Text(what));
  ref<DbProgram> program;
  ZelStatus s = showing->GetProgramObject(&program);
  // A program that cannot be found is let through: it leads to the NoUpcoming answer below, not to
  // a failure of the whole check.
  if (s != kZelOk && s != kNotFound) return GUIDE_ERR(s);
  GUIDE_ABORT_POINT();
  ref<DbShowing> upcoming;
  if (program) {
    ZelTime now;
    now.SetNow();
    s = DbFindFirstShowingOfProgram(program->GetObjectRef(), now, 0, &upcoming);
    if (s != kZelOk && s != kNotFound) return GUIDE_ERR(s);
    GUIDE_ABORT_POINT();
  }
  if (!upcoming) {
    pLoggerM->Log(priinfo, "NoUpcoming[%s]", Text(what));
    return kZelOk;
  }
  ref<DbRecording> recording;
  if ((s = item->FetchRecording(&recording)) != kZelOk) return GUIDE_ERR(s);
  // The replacement keeps the old recording's keep time.
  const ZelTime upcomingStart = StartOf(upcoming.get());
  TvCandidateRequest request;
  // Everything but the showing and the expiration comes from the old recording, so the replacement
  // is planned with the same behaviors, padding and quality.
  request.showing = upcoming.get();
  request.tunerBehavior = item->GetTunerBehavior();
  request.diskBehavior = item->GetDiskBehavior();
  request.programGuideBehavior = item->GetProgramGuideBehavior();
  request.presentationBehavior = item->GetPresentationBehavior();
  request.createdBy = item->GetCreatedBy();
  request.usedBy = item->GetUsedBy();
  request.diskPartitionId = item->GetDiskPartitionId();
  request.startPadding = item->GetStartPadding();
  request.endPadding = item->GetEndPadding();
  request.quality = item->GetRecordQuality();
  // The time from the old padded start to its expiration is added to the new unpadded start. With
  // an old padded start of 19:58 and an expiration two days later at 19:58, a new showing at 21:00
  // expires two days later at 21:00.
  request.expiration = ZelTime(upcomingStart.Value() +
                               (item->GetExpirationTime().Value() - item->GetPaddedStartTime().Value()));
  ref<SimRecordingInfo> candidate;
  if ((s = TvSchedulerProposals::CreateCandidate(Pool(), request, &candidate)) != kZelOk) return GUIDE_ERR(s);
  // RescheduleForShowingChange compares this id with that of each victim, so the recording being
  // replaced is not counted as one it displaces.
  candidate->SetStoredRecordingId(item->GetRecordingRef());
  if ((s = RescheduleForShowingChange(candidate.get())) != kZelOk) return GUIDE_ERR(s);
  // When the showing found has the same date, time and station as the old one, the stored
  // recording is kept; a difference in any of them cancels it.
  if (upcoming->GetTime() == showing->GetTime() && upcoming->GetDate() == showing->GetDate() &&
      upcoming->GetStation().idFile == showing->GetStation().idFile) {
    pLoggerM->Log(priinfo, "ConflictResched[%s]Leaving partial", Text(what));
  } else {
    pLoggerM->Log(priinfo, "ConflictResched[%s]Cancel", Text(what));
    s = TvDbUtil::DeleteRecordingNoRetry(Pool(), item->GetRecordingRef(), kCancelUnexpectedConflict, nullptr,
                                         "Showing became invalid");
    // Handed back so that the retry job in CheckRecordingsAgainstGuide can run again. Other
    // failures are logged and passed over, so one recording does not stop the check of the rest.
    if (TvDbUtil::FTransient(s)) return s;
    if (s != kZelOk)
      pLoggerM->Log(priinfo, "Error cancelling recording %ld (pg change): %s",
                    static_cast<long>(item->GetRecordingRef().idFile), ZelErrorName(s));
  }
  GUIDE_ABORT_POINT();
  return kZelOk;
}

// Simulates first and commits after. kZelOk is also the answer when nothing was committed, because
// a recording stayed unscheduled or a victim ranks too high to displace.
ZelStatus TvScheduler::RescheduleForShowingChange(SimRecordingInfo* candidate) {
  GUIDE_ABORT_POINT();
  ZelCoreArray candidates(Pool(), kOwnerZel);
  candidates.Append(candidate);
  ref<SimConflictInfo> outcome = new (Pool()) SimConflictInfo;
  ZelStatus s = RunSimulation(outcome.get(), &candidates, DbNullObjId, 0);
  if (s != kZelOk) return GUIDE_ERR(s);
  if (outcome->unscheduledM.Count() > 0) return kZelOk;
  // A replacement never displaces a recording of tuner class 9 or more.
  const TvPriority threshold{9, 0, 0};
  ref<TvRecordingPolicy> policy;
  PVRGlobals::GetRecordingPolicy(&policy);
  const uint32_t own = candidate->GetStoredRecordingRef().idFile;
  // The victims are all checked before one is touched; a refusal found halfway through the commits
  // would leave some recordings cancelled for nothing.
  for (int32_t i = 0; i < outcome->conflictsM.Count(); i++) {
    const SimulatorEvent* event = static_cast<SimulatorEvent*>(outcome->conflictsM.Get(i).get());
    const SimRecordingInfo* victim = event->pRecInfoM.get();
    if (!victim || victim->GetRecordingRef().idFile == own) continue;
    // Only cancellations for disk or tuner are held against the threshold; events of other kinds
    // pass here and are still committed below.
    if (event->nKindM != kSimEventCancelledDisk && event->nKindM != kSimEventCancelledTuner) continue;
    const TvPriority p = victim->GetTunerPriority();
    const int32_t order = policy ? policy->CompareSchedulingPriorities(p, threshold) : CompareLevels(p, threshold);
    // Equal counts as too high. By CompareLevels {9,0,0} gives 0 and stops here, while {8,5,5}
    // gives -1 and may be displaced.
    if (order >= 0) return kZelOk;
  }
  for (int32_t i = 0; i < outcome->conflictsM.Count(); i++) {
    SimulatorEvent* event = static_cast<SimulatorEvent*>(outcome->conflictsM.Get(i).get());
    s = CommitConflict(event, nullptr, kCancelProgramGuideChanged, "Conflict due to showing time change");
    if (s != kZelOk) return GUIDE_ERR(s);
  }
  if ((s = CommitScheduled(&outcome->scheduledM, nullptr)) != kZelOk) return GUIDE_ERR(s);
  GUIDE_ABORT_POINT();
  return kZelOk;
}

ZelStatus TvScheduler::CancelSource(TvProgramSource* source, int32_t reason, const char* text) {
  if (!source) return errTvSchedMissing;
  ref<ZelString> what;
  DescribeSource(Pool(), source, &what);
  pLoggerM->Log(priinfo, "CancelSource:%s", Text(what));
  ref<DbRecordingList> list;
  ZelStatus s = ListOf(&list);
  if (s != kZelOk) return GUIDE_ERR(s);
  // The ids are gathered first and the recordings changed after, because RemoveSource may alter
  // the list that the iterator walks.
  ZelArray ids(Pool(), kOwnerScheduler);
  ref<DbRecordingList::Iterator> it = list->CreateIterator();
  for (; it->FValid(); it->Next()) {
    ref<DbRecording> recording;
    if ((s = it->GetItem()->FetchRecording(&recording)) != kZelOk) return GUIDE_ERR(s);
    if (recording->FHasProgramSource(source->GetId())) ids.Append(recording->GetObjectRef().idFile);
  }
  if ((s = it->GetError()) != kZelOk && s != kNotFound) return GUIDE_ERR(s);
  for (int32_t i = 0; i < ids.Count(); i++) {
    s = TvSchedulerUtil::RemoveSource(Pool(), DbObjId{ids.Get(i), -1}, source, reason, text);
    if (s != kZelOk) return GUIDE_ERR(s);
  }
  // The source itself goes last, so a failure above leaves it in place and the whole call can be
  // made again.
  return GUIDE_ERR(source->Remove());
}

ZelStatus TvScheduler::CancelSourceRetried(TvProgramSource* source, int32_t reason, const char* text) {
  ZelPerfScope perf(0xb0009);
  // CancelSource does not retry by itself; each attempt gathers its ids afresh. The perf scope
  // stands outside the job and so spans all attempts.
  return GUIDE_ERR(DbRetryJob(Pool(), [&]() -> ZelStatus { return CancelSource(source, reason, text); }));
}
