/*
 * Rebuilds the recording schedule when data changes and commits the result to the database.
 * DataChanged works down from guide to schedule to sources, each stage raising the bit of the
 * next. For a source, CheckUnwanted first withdraws it from recordings it no longer asks for;
 * ScheduleOne then gathers candidates, simulates them against tuners and disk space, and commits
 * the outcome. nResumePriorityM remembers how far an interrupted pass came, so that a later call
 * can go on from there. Work handed to DbRetryJob may run more than once and has to start from
 * clean state each time.
 */
#include "pvr/scheduler/scheduler.h"

#include <unistd.h>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/capturerequestprocessor.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "pvr/scheduler/schedulerutil.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/perflog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

// Yields a status, so it can wrap a return value, and as a macro it passes the line of the call.
// Callers also hand it kZelOk, as at the end of ScheduleOne.
#define SCHED_ERR(s) SchedulerLogError((s), "TvScheduler", __LINE__)

namespace {

// The reason the last abort check answered, for the "reason changed" line.
int32_t gPreviousAbortReason = kAbortNone;

const char* Text(const ref<ZelString>& s) { return s ? s->Utf8() : "NULL"; }

// What the capture-request processor borrows from the process's scheduler.
ZelStatus ProcessorCheckAbort(int32_t* abort) {
  *abort = 0;
  ref<TvScheduler> scheduler = TvScheduler::Get();
  // Without a scheduler there is nobody to ask for an abort, so the work goes on. Cancelling and
  // recording cannot do without one and answer errTvSchedMissing instead.
  return scheduler ? scheduler->CheckAbort(abort) : kZelOk;
}

ZelStatus ProcessorCancelSource(TvProgramSource* source, int32_t reason, const char* text) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  return scheduler ? scheduler->CancelSource(source, reason, text) : errTvSchedMissing;
}

// An immediate capture request goes through the same proposal and create
// as a viewer's explicit recording, so the schedule's rules hold for it.
ZelStatus ProcessorRecordExplicit(ZelMempool* pool, const DbObjId& station, const ZelTime& start, int32_t duration,
                                  ZelString* title, int32_t quality, const ZelTime& expiration, int32_t* refused) {
  *refused = 0;
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return errTvSchedMissing;
  ref<DbProgram> program;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // A repeated attempt lets go of the earlier one's program, so the reference used below belongs
    // to the attempt that succeeded.
    program = nullptr;
    DbTxnGuard guard;
    ZelStatus e = DbProgram::New(title, &program);
    if (e == kZelOk) e = DbJobSaveObject(program.get());
    return guard.End(e);
  });
  if (s != kZelOk) return s;
  int32_t day = 0, second = 0;
  start.ToDaySeconds(&day, &second);
  ref<DbShowing> showing;
  // The showing is built from the requested time, split into day and second of the day, and is not
  // looked up in the guide.
  DbShowingBase::NewDetached(&showing, pool, day, duration, second);
  showing->SetStationRef(station);
  showing->SetReason(4);
  showing->SetProgramRef(program->GetObjectRef());
  TvExplicitSelectionInfo request(pool);
  request.pShowingM = showing;
  request.nQualityM = quality;
  request.fAstM = 1;
  request.tExpireM = expiration;
  if ((s = TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &request))) return s;
  // A refusal is not a failure: the status is kZelOk with refused set, so the caller has to look
  // at both.
  if (request.fRefusedM) {
    *refused = 1;
    return kZelOk;
  }
  return TvSchedulerProposals::CreateExplicit(scheduler.get(), &request, nullptr);
}

ZelStatus ListOf(ref<DbRecordingList>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errTvSchedMissing;
  ref<DbCacheList> list;
  ZelStatus s = manager->GetRecordingList(&list);
  if (s == kZelOk) *out = static_cast<DbRecordingList*>(list.get());
  return s;
}

}  // namespace

TvScheduler::TvScheduler(SchedulerController* controller)
    : ZelCore(kOwnerScheduler),
      pLockM(nullptr),
      nResumePriorityM(0),
      fRerunM(0),
      fAbortRequestM(0),
      nPlanningSpaceM(0),
      nSimTunerCountM(0),
      nCacheTunerCountM(0),
      pControllerM(controller),
      pfnAbortCheckM(nullptr),
      pfnOtherDataChangedM(nullptr) {
  pLockM = new (Pool()) ZelLockUnshared;
  pLoggerM = new (Pool()) ZelLogger;
  pLoggerM->nLogIdM = 3;
  pLoggerM->nDefaultLevelM = priinfo;
  pLoggerM->pNameM = new (Pool()) ZelString("Scheduler");
  // A failed load falls back to a manager without partitions, so pDiskAllocationsM is not null
  // when RunSimulation takes its pointer.
  if (TvSchedDiskManager::Load(Pool(), &pDiskAllocationsM) != kZelOk || !pDiskAllocationsM)
    pDiskAllocationsM = new (Pool()) TvSchedDiskManager;
  TvCaptureRequestHooks hooks;
  hooks.checkAbort = &ProcessorCheckAbort;
  hooks.cancelSource = &ProcessorCancelSource;
  hooks.recordExplicit = &ProcessorRecordExplicit;
  pCaptureRequestProcessorM = new (Pool()) TvCaptureRequestProcessor(controller, hooks);
  ComputeTunerCount();
  ComputeDiskSpace();
}

TvScheduler::~TvScheduler() {
  delete pLockM;
  pCaptureRequestProcessorM = nullptr;
  pDiskAllocationsM = nullptr;
  pLoggerM = nullptr;
}

// The answer can be null, so callers test it before use.
ref<TvScheduler> TvScheduler::Get() {
  ref<TvScheduler> out;
  PVRGlobals::GetScheduler(&out);
  return out;
}

// Waits until the current holder of the lock lets go, then releases it at once. It is a waiting
// point only; nothing is protected after it returns.
void TvScheduler::Sync() {
  pLockM->Lock();
  pLockM->Unlock();
}

// Each check sleeps 5 ms first, so abort points in a loop add up: CheckCaptureRequests has two of
// its own per source, which makes about 1 s of sleep for 100 sources.
ZelStatus TvScheduler::CheckAbort(int32_t* abort) {
  *abort = 0;
  ::usleep(5000);
  int32_t reason = kAbortNone;
  if (pfnAbortCheckM) {
    ZelStatus s = pfnAbortCheckM(&reason);
    if (s != kZelOk) return SCHED_ERR(s);
  }
  // Only a change is logged, so a reason that stands over many checks gives one line. A failed
  // check has returned before this and leaves the remembered reason alone.
  if (reason != gPreviousAbortReason) {
    pLoggerM->Log(priinfo, "Abr-- reason changed from '%s' to '%s'", TvAbortReasonName(gPreviousAbortReason),
                  TvAbortReasonName(reason));
    gPreviousAbortReason = reason;
  }
  *abort = reason != kAbortNone;
  return kZelOk;
}

// An abort check inside a step: 0 to go on, 0x90009 to stop, or the
// check's failure.
#define SCHED_ABORT_POINT()                    \
  do {                                         \
    int32_t abort_ = 0;                        \
    ZelStatus s_ = CheckAbort(&abort_);        \
    if (s_ != kZelOk) return s_;               \
    if (abort_) return errTvSchedAborted;      \
  } while (0)

ZelStatus TvScheduler::CallOtherDataChanged(uint32_t bits) {
  // A missing callback is an error here, whereas CheckAbort takes its missing callback as no
  // abort.
  if (!pfnOtherDataChangedM) return errTvSchedMissing;
  return pfnOtherDataChangedM(Pool(), bits);
}

void TvScheduler::NotifyScheduleChanged() {
  if (!pControllerM) return;
  EvtEvent event(kEvtScheduleChanged);
  pControllerM->Send(event);
}

void TvScheduler::ProcessCaptureRequests() {
  // The thread goes on whatever the scan answers; its failure is logged.
  if (ZelStatus s = pCaptureRequestProcessorM->ScanUnprocessed()) SCHED_ERR(s);
}

// bits is rewritten on the way down: the guide bit becomes the schedule bit, and that becomes the
// sources bit, so a guide change runs all stages. Early returns go through EndDataChanged and do
// not reach the final change event.
ZelStatus TvScheduler::DataChanged(uint32_t bits) {
  // The pool keeps its high-water marks per owner only; its free bytes
  // show how close the rebuild comes to the end.
  pLoggerM->Log(priinfo, "Mempool highwater %d", static_cast<int32_t>(Pool()->FreeBytes()));
  ZelStatus s = kZelOk;
  if (bits & kSchedChangedGuide) {
    pLoggerM->Log(priinfo, "DataChanged:PROGRAM_GUIDE");
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (manager) {
      ref<DbStationDayStatistics> stats;
      manager->GetStationDayStatistics(&stats);
      if (stats) stats->UpdateBounds();
    }
    if ((s = CheckRecordingsAgainstGuide()) != kZelOk) return EndDataChanged(SCHED_ERR(s));
    bits = (bits & ~kSchedChangedGuide) | kSchedChangedSchedule;
  }
  // The processor gets the address of bits and may alter them, so it has to run before the
  // schedule and sources bits are tested.
  if ((s = pCaptureRequestProcessorM->DataChanged(&bits)) != kZelOk) return EndDataChanged(SCHED_ERR(s));
  if (bits & kSchedChangedSchedule) {
    // Refreshed before the simulation, which plans with nSimTunerCountM and pDiskAllocationsM.
    ComputeTunerCount();
    ComputeDiskSpace();
    s = DbRetryJob(Pool(), [&]() -> ZelStatus { return ResimulateSchedule(); });
    // Logged only: the sources stage still runs after a failed resimulation, and it has abort
    // points of its own.
    SCHED_ERR(s);
    // A value above 0 is the priority an interrupted pass had reached. If that was 40, the loop
    // below first takes the sources from 40 up, and fRerunM then sends it round again from 0,
    // since the changed schedule concerns the lower ones too. At 0 or -1 a single full pass is
    // enough.
    if (nResumePriorityM <= 0) {
      nResumePriorityM = 0;
      fRerunM = 0;
    } else {
      fRerunM = 1;
    }
    bits = (bits & ~kSchedChangedSchedule) | kSchedChangedSources;
  }
  if (bits & kSchedChangedSources) {
    // -1 marks a completed pass and ends the loop. An early return leaves the priority reached,
    // and the next call goes on from it. A call with the sources bit alone finds nothing to do at
    // -1.
    while (nResumePriorityM >= 0) {
      if ((s = CheckCaptureRequests(kCaptureClassHigh)) != kZelOk) return EndDataChanged(SCHED_ERR(s));
      pLoggerM->Log(priinfo, "Done Checking high priority Capture Requests");
      if ((s = ProcessProgramSources()) != kZelOk) return EndDataChanged(SCHED_ERR(s));
      pLoggerM->Log(priinfo, "Done ProcessProgramSources");
      if ((s = ProcessSpecialProgramSources()) != kZelOk) return EndDataChanged(SCHED_ERR(s));
      pLoggerM->Log(priinfo, "Done ProcessSpecialProgramSources");
      nResumePriorityM = -1;
      if (fRerunM) {
        fRerunM = 0;
        nResumePriorityM = 0;
      }
    }
  }
  pLoggerM->Log(priinfo, "DataChanged:Completed");
  NotifyScheduleChanged();
  return kZelOk;
}

// Every failure goes back to the controller, the out-of-buffers ones
// included: taking them for a finished rebuild would drop its bits.
ZelStatus TvScheduler::EndDataChanged(ZelStatus status) {
  pLoggerM->Log(priinfo, "Abr-- DataChanged:%s", ZelErrorName(status));
  // Out of buffers: the file system keeps no statistics to dump here.
  return status;
}

ZelStatus TvScheduler::ProcessAllProgramSources() {
  nResumePriorityM = 0;
  ZelStatus s = SCHED_ERR(ProcessProgramSources());
  // The special sources run even if the ordinary ones failed; the first failure is the one
  // answered.
  ZelStatus t = SCHED_ERR(ProcessSpecialProgramSources());
  return s != kZelOk ? s : t;
}

ZelStatus TvScheduler::ProcessProgramSources() {
  ZelArray ids(Pool(), kOwnerScheduler);
  ZelStatus s = GetProgramSourceIds(Pool(), &ids);
  if (s != kZelOk) return SCHED_ERR(s);
  for (int32_t i = 0; i < ids.Count(); i++) {
    SCHED_ABORT_POINT();
    DbObjId id{static_cast<uint32_t>(ids.Get(i)), -1};
    ref<TvProgramSource> source;
    // A source that cannot be opened ends the pass, unlike one that fails in ScheduleOne below.
    if ((s = TvProgramSource::OpenRetried(id, Pool(), &source)) != kZelOk) return SCHED_ERR(s);
    ref<ZelString> text;
    DescribeSource(Pool(), source.get(), &text);
    // The mark rises with each source taken, so this relies on GetProgramSourceIds listing them by
    // rising priority: in the order 10, 30, 20 the source at 20 would be passed over. Equal
    // priorities are let through, so a resumed pass takes the interrupted source again.
    if (source->GetPriority() >= nResumePriorityM) {
      nResumePriorityM = source->GetPriority();
      Sync();
      // Comes before scheduling so that the simulation does not plan around recordings this source
      // has given up.
      if ((s = CheckUnwantedRetried(source.get())) != kZelOk) return SCHED_ERR(s);
      Sync();
      // One source's failure does not stop the others; an abort stops
      // the pass at the check that follows.
      s = ScheduleOne(source.get(), 0);
      if (s != kZelOk && !SchedulerQuietStatus(s)) {
        pLoggerM->Log(prierr, "error %s processing episodia %ld", ZelErrorName(s), static_cast<long>(id.idFile));
        SCHED_ERR(s);
      }
      SCHED_ABORT_POINT();
    }
    source = nullptr;
    SCHED_ABORT_POINT();
  }
  return kZelOk;
}

ZelStatus TvScheduler::CheckUnwantedRetried(TvProgramSource* source) {
  // A retry repeats the whole check. Its candidate and unwanted arrays are local to CheckUnwanted,
  // so nothing carries over from the attempt before.
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return CheckUnwanted(source); });
}

ZelStatus TvScheduler::ProcessSpecialProgramSources() {
  Sync();
  ZelStatus s = CheckCaptureRequests(kCaptureClassNormal);
  if (s != kZelOk) return SCHED_ERR(s);
  pLoggerM->Log(priinfo, "Done Checking normal priority Capture Requests");
  ref<TvProgramSource> fuzzy;
  if ((s = GetFuzzySource(Pool(), &fuzzy)) != kZelOk) return SCHED_ERR(s);
  ZelLog(0, priinfo, "Scheduler", "FUZZY SOURCE");
  Sync();
  pLoggerM->Log(priinfo, "Start CheckUnwanted");
  if ((s = CheckUnwantedRetried(fuzzy.get())) != kZelOk) return SCHED_ERR(s);
  pLoggerM->Log(priinfo, "Done CheckUnwanted");
  Sync();
  pLoggerM->Log(priinfo, "Start ScheduleOne");
  s = ScheduleOne(fuzzy.get(), 0);
  pLoggerM->Log(priinfo, "Done ScheduleOne");
  // Running out of simulation budget is accepted here, so the daily source still gets its turn.
  // Other failures, an abort included, end the pass.
  if (s != kZelOk && s != errTvSchedSimBudget) return SCHED_ERR(s);
  // Without a digital tuner the daily source is left out, and that counts as success.
  if (UnitDigitalTunerCount() <= 0) return kZelOk;
  ref<TvProgramSource> daily;
  if ((s = GetDailyDataSource(Pool(), &daily)) != kZelOk) return SCHED_ERR(s);
  pLoggerM->Log(priinfo, "PLAN Y SOURCE");
  Sync();
  if ((s = CheckUnwantedRetried(daily.get())) != kZelOk) return SCHED_ERR(s);
  Sync();
  return SCHED_ERR(ScheduleOne(daily.get(), 0));
}

ZelStatus TvScheduler::CheckCaptureRequests(int32_t priorityClass) {
  ref<CaptureSourceList::Iterator> list;
  ZelStatus s = OpenCaptureSourceList(&list, Pool(), priorityClass);
  if (s != kZelOk) return SCHED_ERR(s);
  while (list->FMore()) {
    SCHED_ABORT_POINT();
    ref<TvProgramSource> source;
    list->GetSource(&source);
    if ((s = CheckUnwantedRetried(source.get())) != kZelOk) return SCHED_ERR(s);
    // The first failing source ends this walk, whereas ProcessProgramSources goes on to the next
    // one.
    if ((s = ScheduleOne(source.get(), 0)) != kZelOk) return SCHED_ERR(s);
    SCHED_ABORT_POINT();
    list->Next();
  }
  return list->GetError();
}

ZelStatus TvScheduler::CheckUnwanted(TvProgramSource* source) {
  if (!source) return errTvSchedMissing;
  ref<ZelString> text;
  DescribeSource(Pool(), source, &text);
  int32_t wants = 0;
  ZelStatus s = source->FWantsCandidates(&wants);
  if (s != kZelOk) return SCHED_ERR(s);
  ZelCoreArray candidates(Pool(), kOwnerZel);
  // If the source wants nothing, the candidates stay empty and no scheduled recording of it finds
  // a match below.
  if (wants) {
    // Running slots are included here but not in ScheduleOne: at 20:10 a slot from 20:00 to 21:00
    // must still match its stored recording, though it is too late to propose it anew.
    if ((s = GetCandidates(source, 1, &candidates)) != kZelOk) return SCHED_ERR(s);
    s = TvSchedulerUtil::MatchStoredRecordings(Pool(), 0, source->GetKeepTime() != 0, &candidates);
    if (s != kZelOk) return SCHED_ERR(s);
  }
  ref<DbRecordingList> list;
  if ((s = ListOf(&list)) != kZelOk) return SCHED_ERR(s);
  ZelCoreArray unwanted(Pool(), kOwnerZel);
  const uint32_t sourceId = source->GetId().idFile;
  ref<DbRecordingList::Iterator> it = list->CreateIterator();
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    if (item->GetState() != kRecStateScheduled) continue;
    ref<DbRecording> recording;
    if ((s = item->FetchRecording(&recording)) != kZelOk) return SCHED_ERR(s);
    bool listed = false;
    for (int32_t i = 0; i < recording->GetProgramSourceCount() && !listed; i++)
      listed = recording->GetProgramSource(i).idFile == sourceId;
    if (!listed) continue;
    if (TvSchedulerUtil::FStillWanted(item.get(), &candidates)) continue;
    ref<ZelString> what;
    DescribeRecording(Pool(), item.get(), &what);
    // Collected now and handled after the walk, so that RemoveSource does not change recordings
    // while the iterator is still going through the list.
    unwanted.Append(recording.get());
  }
  // 0x30001 from the iterator is not taken as a failure; what was collected up to then is still
  // processed.
  if ((s = it->GetError()) != kZelOk && s != 0x30001) return SCHED_ERR(s);
  for (int32_t i = 0; i < unwanted.Count(); i++) {
    ref<DbRecording> recording = static_cast<DbRecording*>(unwanted.Get(i).get());
    ref<DbShowing> showing;
    if ((s = recording->GetShowingObject(&showing)) != kZelOk) return SCHED_ERR(s);
    // The guide decides the reason given: if the showing is still valid there, the source has
    // changed; if not, the guide has.
    int32_t inGuide = TvSchedulerUtil::FShowingStillValid(Pool(), showing.get());
    const char* why = inGuide ? "Source no longer requests recording" : "Program guide changed";
    int32_t reason = inGuide ? kCancelProgramSourceModified : kCancelProgramGuideChanged;
    s = TvSchedulerUtil::RemoveSource(Pool(), recording->GetObjectRef(), source, reason, why);
    if (s != kZelOk) return SCHED_ERR(s);
  }
  return kZelOk;
}

ZelStatus TvScheduler::ScheduleOne(TvProgramSource* source, int32_t onlyIfCandidates) {
  ZelPerfTimer perf(0xb0008);
  const bool fuzzy = source->GetSourceType() == kSourceFuzzy;
  int32_t wants = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return source->FWantsCandidates(&wants); });
  if (s != kZelOk) return SCHED_ERR(s);
  if (!wants) return kZelOk;
  if (fuzzy) ZelLog(0, priinfo, "Scheduler", "Fuzzy:ScheduleOne");
  ZelCoreArray candidates(Pool(), kOwnerZel);
  s = DbRetryJob(Pool(), [&]() -> ZelStatus { return GetCandidates(source, 0, &candidates); });
  if (fuzzy) ZelLog(0, priinfo, "Scheduler", "Fuzzy:GetCandidates");
  if (s != kZelOk) return SCHED_ERR(s);
  if (onlyIfCandidates && candidates.Count() == 0) return kZelOk;
  ZelCoreArray events(Pool(), kOwnerZel);
  // A repeated run starts from the candidates as gathered: what an
  // aborted run adopted or created was rolled back with it.
  ZelArray adopted(Pool(), kOwnerScheduler);
  for (int32_t i = 0; i < candidates.Count(); i++)
    adopted.Append(static_cast<SimRecordingInfo*>(candidates.Get(i).get())->GetStoredRecordingRef().idFile);
  s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Events of an aborted attempt describe changes that were rolled back with it, so they are
    // dropped before the new run.
    events.Remove(0, events.Count());
    for (int32_t i = 0; i < candidates.Count(); i++) {
      const uint32_t id = adopted.Get(i);
      // An id of 0 means no stored recording and has to become DbNullObjId: the kept ids 0 and 512
      // give DbNullObjId and {512, -1}.
      static_cast<SimRecordingInfo*>(candidates.Get(i).get())->SetStoredRecordingId(id ? DbObjId{id, -1} : DbNullObjId);
    }
    return SimAndSched(source, 1, 0, &candidates, &events);
  });
  if (fuzzy) ZelLog(0, priinfo, "Scheduler", "Fuzzy:Simulate");
  if (s != kZelOk) return SCHED_ERR(s);
  // Runs after the job above has ended, so conflicts are noted only for a plan that went through.
  s = SaveConflicts(&events);
  if (fuzzy) ZelLog(0, priinfo, "Scheduler", "Fuzzy:SaveConflict");
  return SCHED_ERR(s);
}

ZelStatus TvScheduler::GetCandidates(TvProgramSource* source, int32_t includeRunning, ZelCoreArray* candidates) {
  // Emptied first because DbRetryJob may repeat the call, which would otherwise list candidates
  // twice.
  candidates->Remove(0, candidates->Count());
  ZelTime now;
  now.SetNow();
  ref<TvProgramSource::Iterator> it;
  ZelStatus s = source->CreateIterator(now, includeRunning, &it);
  if (s != kZelOk) return SCHED_ERR(s);
  while (it->FMore()) {
    ref<DbRecordingListItem> item;
    it->GetCandidate(&item);
    // The status of GetCandidate is not looked at. A null item leads to the iterator's own status
    // instead, which is where TvRepeatingManual's iterator, for one, keeps its failure.
    if (!item) return SCHED_ERR(it->GetStatus());
    ref<SimRecordingInfo> info = new (Pool()) SimRecordingInfo(item.get());
    candidates->Append(info.get());
    it->Next();
  }
  return SCHED_ERR(it->GetStatus());
}

ZelStatus TvScheduler::SimAndSched(TvProgramSource* source, int32_t takeExpiration, int32_t keepDeleted,
                                   ZelCoreArray* candidates, ZelCoreArray* events) {
  ref<ZelString> what;
  DescribeSource(Pool(), source, &what);
  ref<ZelString> text;
  ZelString::Format(&text, Pool(), "Conflict discovered processing %s", Text(what));
  SCHED_ABORT_POINT();
  ref<SimConflictInfo> outcome;
  ZelStatus s = Simulate(source, candidates, takeExpiration, 0, keepDeleted, &outcome);
  if (s != kZelOk) return SCHED_ERR(s);
  // The last abort point before the commits. This method has none further down, so that an abort
  // request does not stop it between cancelling old recordings and saving new ones.
  SCHED_ABORT_POINT();
  pLoggerM->Log(priinfo, "SimAndSched:%s (Cnd%d,Chg%d,Unscd%d,Scd%d)", Text(what), candidates->Count(),
                outcome->conflictsM.Count(), outcome->unscheduledM.Count(), outcome->scheduledM.Count());
  // Cancelled recordings are committed before the scheduled ones, so the stored schedule has given
  // up their time before new recordings go into it.
  for (int32_t i = 0; i < outcome->conflictsM.Count(); i++) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(outcome->conflictsM.Get(i).get());
    if ((s = CommitConflict(event.get(), source, kCancelUnknown, text->Utf8())) != kZelOk) return SCHED_ERR(s);
    events->Append(event.get());
  }
  for (int32_t i = 0; i < outcome->unscheduledM.Count(); i++) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(outcome->unscheduledM.Get(i).get());
    if ((s = SaveUnscheduledNoRetry(event.get())) != kZelOk) return SCHED_ERR(s);
    events->Append(event.get());
  }
  if ((s = CommitScheduled(&outcome->scheduledM, source)) != kZelOk) return SCHED_ERR(s);
  NotifyScheduleChanged();
  return kZelOk;
}

ZelStatus TvScheduler::Simulate(TvProgramSource* source, ZelCoreArray* candidates, int32_t takeExpiration,
                                int32_t keepPast, int32_t keepDeleted, ref<SimConflictInfo>* out) {
  ZelCoreArray work(Pool(), kOwnerZel);
  // Only the references are copied. Dropping past entries from work leaves the caller's array
  // alone, but the SimRecordingInfo objects are shared, so a stored id set on them outlasts this
  // call; that is why ScheduleOne puts the ids back before each attempt.
  for (int32_t i = 0; i < candidates->Count(); i++) work.Append(candidates->Get(i).get());
  *out = new (Pool()) SimConflictInfo;
  ZelStatus s = TvSchedulerUtil::MatchStoredRecordings(Pool(), keepDeleted, takeExpiration, &work);
  if (s != kZelOk) return SCHED_ERR(s);
  if (!keepPast) DropPastCandidates(&work);
  ref<ZelString> what;
  DescribeSource(Pool(), source, &what);
  const DbObjId id = source ? source->GetId() : DbNullObjId;
  const int32_t most = source ? source->GetMaxRecordings() : 0;
  return SCHED_ERR(RunSimulation(out->get(), &work, id, most));
}

void TvScheduler::DropPastCandidates(ZelCoreArray* candidates) {
  ZelTime now;
  now.SetNow();
  candidates->RemoveIf([&](ZelCore* c) {
    // The padded start must lie strictly after now: one at 19:58:00 is dropped from 19:58:00 on,
    // so a recording whose time has begun is not proposed anew.
    return !(static_cast<SimRecordingInfo*>(c)->GetPaddedStartTime().Value() > now.Value());
  });
}

ZelStatus TvScheduler::RunSimulation(SimConflictInfo* outcome, ZelCoreArray* candidates, const DbObjId& idSource,
                                     int32_t maxRecordings, int64_t budgetNs) {
  // A budget of 0 selects kSimBudgetSchedulerNs.
  ref<ScheduleSimulator> simulator = new (Pool())
      ScheduleSimulator(pDiskAllocationsM.get(), nSimTunerCountM, budgetNs ? budgetNs : kSimBudgetSchedulerNs);
  ZelStatus s = simulator->Run(outcome, candidates, idSource, maxRecordings);
  simulator = nullptr;
  if (s != kZelOk) return SCHED_ERR(s);
  for (int32_t i = 0; i < outcome->scheduledM.Count(); i++) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(outcome->scheduledM.Get(i).get());
    ref<ZelString> text;
    if ((s = SimRecordingInfo::Describe(event->pRecInfoM.get(), Pool(), &text)) != kZelOk) return SCHED_ERR(s);
  }
  return kZelOk;
}

// With no candidates and no source, the simulator has just the existing schedule to work on. A
// conflict then comes from the schedule itself, for example after the number of tuners fell, and
// is cancelled as unexpected. DataChanged runs this in DbRetryJob, so the outcome is built anew in
// each attempt.
ZelStatus TvScheduler::ResimulateSchedule() {
  Sync();
  ZelCoreArray candidates(Pool(), kOwnerZel);
  ref<SimConflictInfo> outcome = new (Pool()) SimConflictInfo;
  SCHED_ABORT_POINT();
  ZelStatus s = RunSimulation(outcome.get(), &candidates, DbNullObjId, 0);
  if (s != kZelOk) return SCHED_ERR(s);
  SCHED_ABORT_POINT();
  return SCHED_ERR(CancelChanges(&outcome->conflictsM, nullptr, kCancelUnexpectedConflict, "Unexpected conflict"));
}

ZelStatus TvScheduler::CancelChanges(ZelCoreArray* events, TvProgramSource* source, int32_t reason,
                                     const char* text) {
  // Uses up the array from its end, removing an event once its change is committed. After a
  // failure the array still holds that event and the ones before it.
  while (events->Count() > 0) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(events->Get(events->Count() - 1).get());
    ZelStatus s = CommitConflict(event.get(), source, reason, text);
    if (s != kZelOk) return SCHED_ERR(s);
    events->RemoveValue(event.get());
  }
  return kZelOk;
}

ZelStatus TvScheduler::CommitScheduled(ZelCoreArray* events, TvProgramSource* source) {
  for (int32_t i = 0; i < events->Count(); i++) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(events->Get(i).get());
    ZelStatus s = kZelOk;
    // A start, late or not, is saved as a recording. For the same showing, the stored recording
    // gains this source instead of a second recording being made. Other kinds write nothing here.
    switch (event->nKindM) {
      case kSimEventStart:
      case kSimEventStartLate:
        s = TvSchedulerUtil::SaveSimulatedRecording(Pool(), event->pRecInfoM.get(), source);
        break;
      case kSimEventSameShowing:
        s = TvSchedulerUtil::AddSourceToStoredRecording(event->pRecInfoM.get(), source);
        break;
      default:
        break;
    }
    if (s != kZelOk) return SCHED_ERR(s);
  }
  return kZelOk;
}

ZelStatus TvScheduler::SaveConflicts(ZelCoreArray* events) {
  for (int32_t i = 0; i < events->Count(); i++) {
    ref<SimulatorEvent> event = static_cast<SimulatorEvent*>(events->Get(i).get());
    SimRecordingInfo* info = event->pRecInfoM.get();
    if (!info) continue;
    // Either id is enough to count as stored. An event with both at 0 has no recording in the
    // database to note a conflict against and is skipped, as are kinds other than the two
    // cancelled ones.
    const bool stored = info->GetRecordingRef().idFile != 0 || info->GetStoredRecordingRef().idFile != 0;
    if (!stored || (event->nKindM != kSimEventCancelledTuner && event->nKindM != kSimEventCancelledDuplicate)) continue;
    // Each event gets a job of its own, so a failure at the third leaves the first two saved.
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return SaveConflictsWithInfo(event.get()); });
    if (s != kZelOk) return SCHED_ERR(s);
  }
  return kZelOk;
}
