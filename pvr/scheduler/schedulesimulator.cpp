// The schedule simulator: events in time order, the six conflict checks at
// every start, and repair by rolling back to the victim's start and
// replaying forward from there.
#include "pvr/scheduler/schedulesimulator.h"

#include "db/cache/dbglobals.h"
#include "db/cache/dbcachemanager.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/recordingkinds.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"

namespace {

// Identifies the simulation to the performance timer that Run keeps for its whole length.
constexpr uint32_t kPerfSimulate = 0xb0000;
constexpr int32_t kRecordingsPartition = 10;

// The lines the failure log names.
constexpr int32_t kLineIterator = 1068;
constexpr int32_t kLineApply = 1183;
constexpr int32_t kLineResolve = 1189;
constexpr int32_t kLineBudget = 1550;
constexpr int32_t kLineRollback = 2611;

// Shared by all simulators in the process. While it is null, FindDuplicate skips the history of
// recorded programs and compares only the recordings started within the simulation.
SimNoReRecordCheck gNoReRecordCheck = nullptr;

// These statuses are still returned to the caller; Fail merely leaves them out of the log.
bool Quiet(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021 || s == 0x90009;
}

ZelStatus Fail(ZelStatus status, int32_t line) {
  if (status && !Quiet(status))
    ZelLog(0, prierr, "Scheduler", "Error %s: %s line %d", ZelErrorName(status), "scheduleSimulator", line);
  return status;
}

bool SameRef(const DbObjId& a, const DbObjId& b) { return a.idFile == b.idFile && a.idSubobject == b.idSubobject; }
bool IsNull(const DbObjId& a) { return a.idFile == 0 && a.idSubobject == 0; }
bool HasKey(const DbProgramIdCode& k) { return k.kind != 0 || k.number != 0; }

// The casts are unchecked, so an array or list passed through here must hold nothing but the
// expected type. A null pointer passes through as null, which FindSameShowing relies on when
// nothing matches.
SimRecordingInfo* InfoOf(ZelCore* core) { return static_cast<SimRecordingInfo*>(core); }
SimulatorEvent* EventOf(ZelCore* core) { return static_cast<SimulatorEvent*>(core); }

// user: the simulator's recording policy (borrowed), so that a comparison
// does not look the policy up again.
int32_t DiskOrder(ZelCore* a, ZelCore* b, void* user) {
  return SimRecordingInfo::CompareDiskPriority(InfoOf(a), InfoOf(b), static_cast<TvRecordingPolicy*>(user));
}
int32_t TunerOrder(ZelCore* a, ZelCore* b, void* user) {
  return SimRecordingInfo::CompareTunerPriority(InfoOf(a), InfoOf(b), static_cast<TvRecordingPolicy*>(user));
}
int32_t KeyOrder(ZelCore* a, ZelCore* b, void*) { return SimRecordingInfo::CompareProgramKey(InfoOf(a), InfoOf(b)); }

int QsortEvents(const void* a, const void* b) {
  return ScheduleSimulator::CompareEvents(EventOf(*static_cast<ZelCore* const*>(a)),
                                          EventOf(*static_cast<ZelCore* const*>(b)));
}

ZelTime PlusSeconds(const ZelTime& t, int64_t seconds) { return ZelTime(t.Value() + seconds * ZelTime::kNsPerSec); }
// The division drops the fraction towards zero, also for negative spans: -1.5 seconds becomes -1.
// Paddings computed with this can therefore be off by less than a second from the event time.
int32_t WholeSeconds(int64_t ns) { return static_cast<int32_t>(ns / ZelTime::kNsPerSec); }

// Victims of these kinds lost their start event, which may lie far before the event they are filed
// on. StepBack cannot reverse them on the spot; it remembers the recording and clears the
// cancelled mark once it gets back to that start.
bool IsCancellation(int32_t kind) {
  return kind == kSimEventCancelledDisk || kind == kSimEventCancelledTuner || kind == kSimEventCancelledDuplicate ||
         kind == kSimEventCancelledMaxRecordings || kind == kSimEventSameShowing;
}
// Victims of these kinds changed the state at the very event they are filed on, so StepBack hands
// them straight to UndoEvent.
bool IsUndoneVictim(int32_t kind) {
  return kind == kSimEventShortenedDisk || kind == kSimEventDeletedMaxRecordings ||
         kind == kSimEventDeleteExpired || kind == kSimEventStartLate || kind == kSimEventStopEarly;
}

}  // namespace

void SetSimNoReRecordCheck(SimNoReRecordCheck check) { gNoReRecordCheck = check; }

// The clock for the time budget starts here and is not restarted by Run, so several runs on one
// simulator share a single budget.
ScheduleSimulator::ScheduleSimulator(TvSchedDiskManager* diskManager, int32_t tunerCount, int64_t budgetNs)
    : ZelCore(kOwnerScheduler),
      pDiskListM(nullptr),
      startedM(Pool(), kOwnerExecutive),
      pTunerListM(nullptr),
      pDuplicateListM(nullptr),
      pSourceListM(nullptr),
      eventsM(Pool(), kOwnerScheduler),
      deferredM(Pool(), kOwnerScheduler),
      idSourceM(DbNullObjId),
      nTunerCountM(tunerCount),
      tStartM(ZelReadTimeBase()),
      tLimitM(budgetNs) {
  // The simulator works on a disk manager of its own, as the simulated usage counters are reset
  // and rewritten throughout a run. Without a caller's manager it starts from a default one.
  pDiskManagerM = diskManager ? new (Pool()) TvSchedDiskManager(Pool(), *diskManager) : new (Pool()) TvSchedDiskManager();
  // The policy has to be fetched before the lists are made, because three of them take its raw
  // pointer as the comparison's user argument. It can come back null, which is why later uses test
  // it.
  TvRecordingPolicy::Get(&pPolicyM);
  // The policy outlives the lists: it is held until the destructor.
  pDiskListM = new ZelSkipList(DiskOrder, pPolicyM.get(), Pool());
  pTunerListM = new ZelSkipList(TunerOrder, pPolicyM.get(), Pool());
  pDuplicateListM = new ZelSkipList(KeyOrder, nullptr, Pool());
  pSourceListM = new ZelSkipList(DiskOrder, pPolicyM.get(), Pool());
}

ScheduleSimulator::~ScheduleSimulator() {
  Clear();
  delete pDiskListM;
  delete pTunerListM;
  delete pDuplicateListM;
  delete pSourceListM;
}

// Orders by time, then by rank, then by the station's file id. Events equal in all three compare
// as 0 and may end up in either order, since qsort is not stable.
int32_t ScheduleSimulator::CompareEvents(const SimulatorEvent* a, const SimulatorEvent* b) {
  int64_t ta = a->tWhenM.Value(), tb = b->tWhenM.Value();
  if (ta != tb) return ta < tb ? -1 : 1;
  // Within one recording the order is start, stop, disk change, so even a zero-length recording
  // starts before it stops. Between recordings, stops and disk changes go ahead of starts: if A
  // stops at 20:00 and B starts at 20:00, A ranks 0 and B ranks 1, so A's tuner is free before B's
  // start is checked.
  auto rank = [&](int32_t kind) {
    if (a->pRecInfoM.get() == b->pRecInfoM.get()) return kind == kSimEventStop ? 1 : kind == kSimEventDiskStatusChange ? 2 : 0;
    return kind == kSimEventStop || kind == kSimEventDiskStatusChange ? 0 : kind == kSimEventStart ? 1 : 2;
  };
  int32_t ra = rank(a->nKindM), rb = rank(b->nKindM);
  if (ra != rb) return ra < rb ? -1 : 1;
  uint32_t sa = a->pRecInfoM ? a->pRecInfoM->GetStationRef().idFile : 0;
  uint32_t sb = b->pRecInfoM ? b->pRecInfoM->GetStationRef().idFile : 0;
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// Simulates the stored recordings together with the candidates and fills outcome only when the
// whole run succeeds. A null candidates array simulates the stored schedule alone. A maxRecordings
// of zero or less means no limit.
ZelStatus ScheduleSimulator::Run(SimConflictInfo* outcome, ZelCoreArray* candidates, const DbObjId& idSource,
                                 int32_t maxRecordings) {
  ZelPerfTimer watch(kPerfSimulate);
  nRollbacksM = 0;
  ResetCandidates(candidates);
  Clear();
  // Set after Clear, which drops the outcome pointer along with the other run state.
  pConflictInfoM = outcome;
  idSourceM = idSource;
  nMaxRecordingsM = maxRecordings;

  if (ZelStatus s = BuildEvents(candidates)) return s;
  iEventM = 0;
  ZelStatus status = RunEvents(eventsM.Count());
  if (status == kZelOk) {
    // Both steps need state that the closing Clear throws away: the events with their victims, the
    // disk list as it stands after the last event, and the outcome pointer.
    CollectResults();
    CheckKeptSpace();
  }
  // The candidates belong to the caller and outlive the run, while Clear empties the lists without
  // touching the flags on their entries. Without this reset a candidate would enter the next run
  // marked as on disk, and PutOnDisk would skip it. Stored recordings need no reset, since
  // AddRecording wraps each in a new object.
  ResetCandidates(candidates);
  Clear();
  return status;
}

void ScheduleSimulator::ResetCandidates(ZelCoreArray* candidates) {
  if (!candidates) return;
  for (int32_t i = 0; i < candidates->Count(); i++) {
    SimRecordingInfo* info = InfoOf(candidates->Get(i).get());
    // Off the disk first: the flags re-rank the entry.
    info->SetOnDisk(0);
    info->SetRecording(0);
    info->SetExpired(0);
  }
}

void ScheduleSimulator::Clear() {
  for (int32_t i = 0; i < eventsM.Count(); i++)
    if (ZelList* victims = EventOf(eventsM.Get(i).get())->GetVictims()) victims->RemoveAll();
  pDiskManagerM->ResetSimCounters();
  pDiskListM->Clear();
  pTunerListM->Clear();
  pDuplicateListM->Clear();
  pSourceListM->Clear();
  startedM.Remove(0, startedM.Count());
  eventsM.Remove(0, eventsM.Count());
  deferredM.Remove(0, deferredM.Count());
  nTunersInUseM = 0;
  nSourceOnDiskM = 0;
  pConflictInfoM = nullptr;
}

// --- Building the events -------------------------------------------------

ZelStatus ScheduleSimulator::BuildEvents(ZelCoreArray* candidates) {
  // Puts the stored recordings and then the candidates into eventsM and sorts once at the end.
  // From then on the array is neither reordered nor resized until the run is over, so the repair
  // code can keep plain indexes into it.
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbCacheList> list;
  if (!manager) return Fail(errDbNotFound, kLineIterator);
  if (ZelStatus s = manager->GetRecordingList(&list)) return Fail(s, kLineIterator);
  if (list) {
    ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(list.get())->CreateIterator();
    for (; it->FValid(); it->Next()) AddRecording(it->GetItem().get(), candidates);
    // The loop ends the same way at the end of the list and on a read failure, so the error is
    // asked for afterwards. A partly read schedule would make tuners and disk look freer than they
    // are.
    if (ZelStatus s = it->GetError()) return Fail(s, kLineIterator);
  }
  for (int32_t i = 0; candidates && i < candidates->Count(); i++) {
    SimRecordingInfo* info = InfoOf(candidates->Get(i).get());
    // A candidate with impossible times is logged and left out, and the run goes on without it.
    // Equal times pass, so a zero-length recording is still simulated.
    if (info->GetPaddedEndTime().Value() < info->GetPaddedStartTime().Value()) {
      ZelLog(0, prierr, "Scheduler", "Candidate recording ends before it starts");
    } else if (info->GetExpirationTime().Value() < info->GetPaddedStartTime().Value()) {
      ZelLog(0, prierr, "Scheduler", "Candidate recording expires before it starts");
    } else {
      info->SetExpired(0);
      AddEvents(info);
    }
  }
  eventsM.Sort(QsortEvents);
  return kZelOk;
}

void ScheduleSimulator::AddRecording(DbRecordingListItem* item, ZelCoreArray* candidates) {
  ref<SimRecordingInfo> info = new (Pool()) SimRecordingInfo(item);
  long id = static_cast<long>(item->GetRecordingRef().idFile);
  if (info->GetPaddedEndTime().Value() < info->GetPaddedStartTime().Value()) {
    ZelLog(0, prierr, "Scheduler", "Scheduled recording %ld ends before it starts", id);
    return;
  }
  if (info->GetExpirationTime().Value() < info->GetPaddedStartTime().Value()) {
    ZelLog(0, prierr, "Scheduler", "Scheduled recording %ld expires before it starts", id);
    return;
  }
  if (info->GetState() == kRecStateDeleted) return;
  // A scheduled recording of the simulated source is left out when a candidate stands for it. With
  // both in the simulation the same showing would claim two tuners and twice the disk space.
  // Recordings in other states stay in, and FindSameShowing settles them against the candidate.
  if (SameRef(info->GetProgramSourceRef(), idSourceM) && info->GetState() == kRecStateScheduled && candidates) {
    uint32_t own = item->GetRecordingRef().idFile;
    bool replaced = own && candidates->Any([&](ZelCore* c) { return InfoOf(c)->GetStoredRecordingRef().idFile == own; });
    if (replaced) return;
  }
  AddEvents(info.get());
}

// Gives a recording its start, its stop and, unless its disk behaviour is 7, the moment its disk
// status changes. Start and stop can carry victims because repairs and late starts are filed on
// them; the disk change has no such list.
void ScheduleSimulator::AddEvents(SimRecordingInfo* info) {
  auto add = [&](SimulatorEvent* e, int32_t kind, ZelTime when) {
    e->pRecInfoM = info;
    e->nKindM = kind;
    e->tWhenM = when;
    eventsM.Append(e);
  };
  add(new (Pool()) SimulatorEventWithVictims(), kSimEventStart, info->GetPaddedStartTime());
  add(new (Pool()) SimulatorEventWithVictims(), kSimEventStop, info->GetPaddedEndTime());
  int32_t disk = info->GetDiskBehavior();
  // PutOnDisk ignores behaviour 7 as well, so such an entry has no disk status that could change.
  if (disk == 7) return;
  ZelTime when = info->GetExpirationTime();
  // The suggestion keep time is resource 0x18002c.
  if (disk == 10 && pPolicyM)
    when = ZelTime(info->GetPaddedStartTime().Value() + pPolicyM->GetSuggestionLookahead().Value());
  add(new (Pool()) SimulatorEvent(), kSimEventDiskStatusChange, when);
}

// --- Running and applying events ------------------------------------------

ZelStatus ScheduleSimulator::RunEvents(int32_t limit) {
  // Plays events from iEventM up to, but not including, limit. It is re-entered from CancelVictim
  // while an outer call is still resolving its start, and nDepthM tells the two apart. The outer
  // loop can carry on because CancelVictim leaves iEventM on the event it was called for.
  nDepthM++;
  ZelStatus status = kZelOk;
  int32_t line = 0;
  while (status == kZelOk && iEventM < eventsM.Count() && iEventM < limit) {
    ref<ZelCore> core = eventsM.Get(iEventM);
    SimulatorEvent* event = EventOf(core.get());
    line = kLineApply;
    status = ApplyEvent(event);
    // The start is applied before its conflicts are looked for, so the checks see tuners and disk
    // with this recording already counted. iEventM moves on only when they are settled, because
    // the repair code uses it to find the current event.
    if (status == kZelOk && event->nKindM == kSimEventStart && !event->fCancelledM) {
      line = kLineResolve;
      status = Resolve(event);
    }
    if (status == kZelOk) iEventM++;
  }
  // A replay inside a repair passes its failure up unlogged: one line per
  // failure, however deep the repair went.
  if (--nDepthM == 0) Fail(status, line);
  return status;
}

ZelStatus ScheduleSimulator::ApplyEvent(SimulatorEvent* event) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  switch (event->nKindM) {
    case kSimEventStart:
    case kSimEventStartLate:
      if (event->fCancelledM) return kZelOk;
      // Started before it goes on the disk, so the recording flag is already set when the disk
      // list ranks the entry and it is inserted just once.
      StartRecording(info);
      PutOnDisk(info);
      if (pPolicyM && pPolicyM->FGuideIdTracked(info->GetItem())) pDuplicateListM->Insert(info, info);
      return kZelOk;
    case kSimEventStop:
      // The recording may have been cancelled or stopped early. The mark tells UndoEvent that this
      // stop changed nothing, so that rolling back does not start a recording that was not
      // running. The disk status change below uses its mark in the same way.
      if (!IsStarted(info)) {
        event->fCancelledM = 1;
        return kZelOk;
      }
      event->fCancelledM = 0;
      StopRecording(info);
      return OfferLateStart(event);
    case kSimEventDiskStatusChange:
      if (!info->IsOnDisk()) {
        event->fCancelledM = 1;
        return kZelOk;
      }
      event->fCancelledM = 0;
      SetExpiredFlag(info, 1);
      return kZelOk;
    default:
      return kZelOk;
  }
}

// Reverses one event and nothing filed on it; StepBack has to deal with the victims first. A
// cancelled start needs no test here, because stopping or taking off the disk does nothing for an
// entry that is neither recording nor on the disk.
void ScheduleSimulator::UndoEvent(SimulatorEvent* event) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  switch (event->nKindM) {
    case kSimEventStart:
    case kSimEventStartLate:
      StopRecording(info);
      TakeOffDisk(info);
      if (pPolicyM && pPolicyM->FGuideIdTracked(info->GetItem())) pDuplicateListM->Remove(info, info);
      if (event->nKindM == kSimEventStart) {
        // Before its own start a recording cannot be waiting for a free tuner, so any waiting
        // entry goes. For the same reason HandleTunerConflict adds its victim to deferredM only
        // after the rollback.
        deferredM.RemoveValue(info);
      } else {
        // ApplyEvent's caller had shortened the start to the moment a tuner came free. The item's
        // own padding comes back and the recording waits again, ready for the replayed stop to
        // offer it anew.
        info->SetStartPadding(info->GetItemStartPadding());
        info->SetEndPadding(info->GetItemEndPadding());
        deferredM.Append(info);
      }
      return;
    case kSimEventStop:
      // The tuner is taken again without any conflict check, since this combination had already
      // been settled when time ran forward.
      if (!event->fCancelledM) StartRecording(info);
      return;
    case kSimEventDiskStatusChange:
      if (!event->fCancelledM) SetExpiredFlag(info, 0);
      return;
    case kSimEventShortenedDisk:
    case kSimEventDeletedMaxRecordings:
    case kSimEventDeleteExpired:
      PutOnDisk(info);
      return;
    case kSimEventStopEarly:
      PutOnDisk(info);
      StartRecording(info);
      info->SetEndPadding(info->GetItemEndPadding());
      return;
    default:
      return;
  }
}

// --- Bookkeeping ------------------------------------------------------------

int32_t ScheduleSimulator::IsStarted(const SimRecordingInfo* info) const { return startedM.Contains(info); }

// Every started recording joins startedM, but one that is completed or deleted takes no tuner. A
// second call changes nothing, which keeps nTunersInUseM equal to the number of entries on the
// tuner list.
void ScheduleSimulator::StartRecording(SimRecordingInfo* info) {
  if (IsStarted(info)) return;
  startedM.Append(info);
  int32_t state = info->GetState();
  if (state == kRecStateCompleted || state == kRecStateDeleted) return;
  pTunerListM->Insert(info, info);
  SetRecordingFlag(info, 1);
  nTunersInUseM++;
}

void ScheduleSimulator::StopRecording(SimRecordingInfo* info) {
  startedM.RemoveValue(info);
  int32_t state = info->GetState();
  // The recording flag shows whether StartRecording took a tuner. Without this test, stopping an
  // entry that held none would count the tuners in use too low.
  if (state == kRecStateCompleted || state == kRecStateDeleted || !info->IsRecording()) return;
  pTunerListM->Remove(info, info);
  SetRecordingFlag(info, 0);
  nTunersInUseM--;
}

int32_t ScheduleSimulator::BelongsToProposal(const SimRecordingInfo* info) const {
  if (info->IsCandidate()) return 1;
  // The null test matters because two null ids compare as equal: without it, a run for no source
  // would claim every stored recording that has none.
  return !IsNull(idSourceM) && SameRef(info->GetProgramSourceRef(), idSourceM);
}

// Keeps four things in step with TakeOffDisk: the disk list, the on-disk flag, the partition's
// usage, and the source's list and count. The early return makes repeated calls harmless; counting
// an entry twice would report disk conflicts that do not exist.
void ScheduleSimulator::PutOnDisk(SimRecordingInfo* info) {
  if (info->GetDiskBehavior() == 7 || info->IsOnDisk()) return;
  pDiskListM->Insert(info, info);
  info->SetOnDisk(1);
  if (ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(info->GetDiskPartitionId()))
    p->nSimUsageKbM += static_cast<uint32_t>(info->GetSizeKb());
  if (BelongsToProposal(info)) {
    pSourceListM->Insert(info, info);
    nSourceOnDiskM++;
  }
}

void ScheduleSimulator::TakeOffDisk(SimRecordingInfo* info) {
  if (!info->IsOnDisk()) return;
  pDiskListM->Remove(info, info);
  info->SetOnDisk(0);
  if (ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(info->GetDiskPartitionId()))
    p->nSimUsageKbM -= static_cast<uint32_t>(info->GetSizeKb());
  if (BelongsToProposal(info)) {
    pSourceListM->Remove(info, info);
    nSourceOnDiskM--;
  }
}

// The flag takes part in the disk order, so the entry leaves the lists under its old rank and
// returns under the new one. Changing it in place would break the sort order, and a later removal
// might not find the entry. SetExpiredFlag follows the same steps for the same reason.
void ScheduleSimulator::SetRecordingFlag(SimRecordingInfo* info, int32_t flag) {
  int32_t onDisk = info->IsOnDisk();
  if (onDisk) TakeOffDisk(info);
  info->SetRecording(flag);
  if (onDisk) PutOnDisk(info);
}

void ScheduleSimulator::SetExpiredFlag(SimRecordingInfo* info, int32_t flag) {
  int32_t onDisk = info->IsOnDisk();
  if (onDisk) TakeOffDisk(info);
  info->SetExpired(flag);
  if (onDisk) PutOnDisk(info);
}

// --- Resolving a start --------------------------------------------------------

ZelStatus ScheduleSimulator::CheckBudget(const char* what, int32_t passes) {
  // With what given, the check comes from Resolve and passes is logged; with null it comes from a
  // rollback and the rollback count is logged instead. An elapsed time equal to the limit already
  // fails.
  int64_t elapsed = ElapsedTimeSince(tStartM).Value();
  if (elapsed < tLimitM) return kZelOk;
  long seconds = static_cast<long>(elapsed / ZelTime::kNsPerSec);
  if (what) {
    ZelLog(0, prierr, "Scheduler", "Simulation took too long.  Time: %ld, num: %d", seconds, passes);
    return Fail(kSimErrTooLong, kLineBudget);
  }
  ZelLog(0, prierr, "Scheduler", "Simulation ran too long.  Time: %ld, Rollbacks: %lld", seconds,
         static_cast<long long>(nRollbacksM));
  nRollbacksM = 0;
  return Fail(kSimErrTooLong, kLineBudget);
}

// Settles one conflict per pass and then looks at everything again, because a repair may replay a
// long stretch and change who holds the tuners and the disk. It ends when this start is itself
// cancelled, when a pass finds nothing, or when the budget runs out. Tuners are settled before
// disk space, and disk space before the source's maximum: with a maximum of 5, the sixth recording
// on disk sets that last check off.
ZelStatus ScheduleSimulator::Resolve(SimulatorEvent* event) {
  for (int32_t pass = 0;; pass++) {
    if (ZelStatus s = CheckBudget("resolve", pass + 1)) return s;
    if (event->fCancelledM) return kZelOk;
    SimRecordingInfo* info = event->pRecInfoM.get();
    ZelStatus status = kZelOk;
    DbObjId history = DbNullObjId;
    int32_t fromHistory = 0;
    ref<SimRecordingInfo> other;
    ref<SimRecordingInfo> removable;
    // A scheduled recording of the simulated source with guide behaviour 3 that still gets here
    // was not replaced by a candidate in AddRecording, so the source no longer asks for it.
    if (!IsNull(idSourceM) && !info->IsCandidate() && info->GetState() == kRecStateScheduled &&
        SameRef(info->GetProgramSourceRef(), idSourceM) && info->GetProgramGuideBehavior() == 3) {
      status = CancelVictim(info, kSimEventCancelledUnwanted);
    } else if ((other = FindSameShowing(info))) {
      int32_t c = SimRecordingInfo::CompareTunerPriority(info, other.get(), pPolicyM.get());
      // On equal priority a candidate that is starting wins and a stored recording that is
      // starting yields.
      bool thisLoses = c < 0 || (c == 0 && !info->IsCandidate());
      SimRecordingInfo* loser = thisLoses ? info : other.get();
      loser->SetGotInstead(thisLoses ? other.get() : info);
      status = CancelVictim(loser, kSimEventSameShowing);
    } else {
      int32_t cancelled = 0;
      if ((fromHistory = FindDuplicate(info, &history)) != 0) {
        if ((status = HandleDuplicate(info, history, fromHistory == 2, &cancelled))) return status;
      }
      // The cancellation rolled back and replayed, so the pass starts over. It may also have
      // cancelled this very start, which the top of the loop notices.
      if (cancelled) continue;
      if (FindTunerVictim()) {
        status = HandleTunerConflict(event);
      } else if (ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(info->GetDiskPartitionId());
                 p && p->nSimUsageKbM > p->GetCapacity()) {
        status = HandleDiskConflict(info);
      } else if (BelongsToProposal(info) && pPolicyM && pPolicyM->FNotViewerDeleted(info->GetItem()) &&
                 nMaxRecordingsM > 0 && nMaxRecordingsM < nSourceOnDiskM && (removable = FindRemovableForMax())) {
        // The removable entry is sought from the first, as the handler
        // takes it: asking from the list's cursor could spin for ever.
        status = HandleMaxRecordings(removable.get());
      } else {
        return kZelOk;
      }
    }
    if (status) return status;
  }
}

ref<SimRecordingInfo> ScheduleSimulator::FindSameShowing(SimRecordingInfo* info) {
  uint32_t own = info->GetRecordingRef().idFile;
  // Matches in both directions: the other is the stored recording this candidate stands for, or
  // the other is a candidate standing for this stored recording. A zero id matches nothing, so
  // entries without a stored recording are not paired with each other.
  uint32_t stands = info->GetStoredRecordingRef().idFile;
  ref<ZelCore> found = startedM.FindIf([&](ZelCore* c) {
    SimRecordingInfo* o = InfoOf(c);
    if (o == info) return false;
    return (stands && o->GetRecordingRef().idFile == stands) || (own && o->GetStoredRecordingRef().idFile == own);
  });
  return InfoOf(found.get());
}

// 2 when the history of recorded programs has it (*history the recording
// found), 1 when another started recording has the key, else 0.
int32_t ScheduleSimulator::FindDuplicate(SimRecordingInfo* info, DbObjId* history) {
  DbProgramIdCode key = info->GetProgramKey();
  if (!HasKey(key) || !pPolicyM) return 0;
  if (pPolicyM->FNoReRecordApplies(info->GetItem()) && gNoReRecordCheck) {
    DbObjId own = info->GetRecordingRef();
    // A candidate has no recording of its own yet, so the check is given the stored recording it
    // stands for.
    if (IsNull(own)) own = info->GetStoredRecordingRef();
    // Zero from the check means a recorded copy was found; any other answer lets the search go on
    // among the started recordings.
    if (!gNoReRecordCheck(Pool(), key, info->GetShowingStartTime(), info->GetProgramGuideBehavior() == 5, own,
                          history))
      return 2;
  }
  if (!pPolicyM->FGuideIdTracked(info->GetItem())) return 0;
  pDuplicateListM->Find(info);
  for (; pDuplicateListM->IsValid(); pDuplicateListM->Next()) {
    ref<ZelCore> c = pDuplicateListM->Current();
    // Equal keys sit next to each other in the list, so the first different key ends the search.
    if (SimRecordingInfo::CompareProgramKey(InfoOf(c.get()), info) != 0) break;
    if (c.get() != info) return 1;
  }
  return 0;
}

ZelStatus ScheduleSimulator::HandleDuplicate(SimRecordingInfo* info, const DbObjId& history, int32_t fromHistory,
                                             int32_t* cancelled) {
  *cancelled = 0;
  // The match lives in the history and has no entry in this simulation. A bare one is built from
  // the key and the recording's id, so that the loser can still name what was obtained instead.
  if (fromHistory) {
    DbRecordingListItem::Values v{};
    v.state = kRecStateScheduled;
    v.programIdCode = info->GetProgramKey();
    v.diskPartitionId = kRecordingsPartition;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(Pool(), v);
    item->SetRecordingRef(history);
    ref<SimRecordingInfo> recorded = new (Pool()) SimRecordingInfo(item.get());
    // A recording past the scheduled state is not called off. cancelled stays 0, and Resolve goes
    // on to the tuner and disk checks with the recording in place.
    if (info->GetState() != kRecStateScheduled) return kZelOk;
    info->SetGotInstead(recorded.get());
    *cancelled = 1;
    return CancelVictim(info, kSimEventCancelledDuplicate);
  }
  if (!HasKey(info->GetProgramKey())) return kZelOk;
  pDuplicateListM->Find(info);
  while (pDuplicateListM->IsValid()) {
    ref<SimRecordingInfo> other = InfoOf(pDuplicateListM->Current().get());
    if (SimRecordingInfo::CompareProgramKey(other.get(), info) != 0) break;
    // Moves on before the entry is judged, so that each continue below has already advanced the
    // cursor.
    pDuplicateListM->Next();
    if (other.get() == info) continue;
    // On equal priority the recording that is starting wins and the one already started loses.
    bool thisLoses = SimRecordingInfo::CompareTunerPriority(info, other.get(), pPolicyM.get()) < 0;
    SimRecordingInfo* loser = thisLoses ? info : other.get();
    SimRecordingInfo* winner = thisLoses ? other.get() : info;
    // The loser's own settings decide: if they allow recording the program again, both copies stay
    // and the next one with the same key is looked at.
    if (!pPolicyM->FNoReRecordApplies(loser->GetItem())) continue;
    if (loser->GetState() != kRecStateScheduled) return kZelOk;
    loser->SetGotInstead(winner);
    *cancelled = 1;
    return CancelVictim(loser, kSimEventCancelledDuplicate);
  }
  return kZelOk;
}

// Two or more entries with tuner behaviour 4 are a conflict even when tuners are free, and the
// first of them in priority order gives way. Otherwise a victim is named only when more tuners are
// in use than exist: with 2 tuners, the third recording makes the head of the list the victim.
// Null means no conflict.
ref<SimRecordingInfo> ScheduleSimulator::FindTunerVictim() {
  ref<SimRecordingInfo> firstWatch;
  int32_t watching = 0;
  for (pTunerListM->First(); pTunerListM->IsValid(); pTunerListM->Next()) {
    ref<ZelCore> c = pTunerListM->Current();
    if (InfoOf(c.get())->GetTunerBehavior() != 4) continue;
    if (watching++ == 0) firstWatch = InfoOf(c.get());
  }
  if (watching >= 2) return firstWatch;
  if (nTunersInUseM > nTunerCountM) {
    pTunerListM->First();
    return InfoOf(pTunerListM->Current().get());
  }
  return nullptr;
}

// Removes victims until the tuners suffice or this start is itself cancelled. A victim starting at
// this very moment is cancelled and may get a late start, one already running may keep what it has
// so far if the policy agrees, and the rest are cancelled from their start.
ZelStatus ScheduleSimulator::HandleTunerConflict(SimulatorEvent* event) {
  ref<SimRecordingInfo> victim;
  while (!event->fCancelledM && (victim = FindTunerVictim())) {
    ref<SimRecordingInfo> instead, firstOther;
    for (pTunerListM->First(); pTunerListM->IsValid() && !instead; pTunerListM->Next()) {
      ref<SimRecordingInfo> o = InfoOf(pTunerListM->Current().get());
      if (o.get() == victim.get()) continue;
      if (!firstOther) firstOther = o;
      // The recording named as obtained instead is by preference a candidate; failing that, it is
      // the first other entry holding a tuner.
      if (o->IsCandidate()) instead = o;
    }
    victim->SetGotInstead(instead ? instead.get() : firstOther.get());
    ZelTime now = EventOf(eventsM.Get(iEventM).get())->tWhenM;
    if (victim->GetPaddedStartTime().Value() == now.Value()) {
      if (ZelStatus s = CancelVictim(victim.get(), kSimEventCancelledTuner)) return s;
      // Has to follow CancelVictim, because undoing the victim's start takes it off the waiting
      // list.
      deferredM.Append(victim.get());
    } else if (pPolicyM && pPolicyM->FNeverB(ZelTime(victim->GetShowingStartTime().Value() -
                                                     int64_t{victim->GetStartPadding()} * ZelTime::kNsPerSec),
                                            now)) {
      StopEarly(victim.get());
    } else if (ZelStatus s = CancelVictim(victim.get(), kSimEventCancelledTuner)) {
      return s;
    }
  }
  return kZelOk;
}

void ScheduleSimulator::StopEarly(SimRecordingInfo* info) {
  ZelTime now = EventOf(eventsM.Get(iEventM).get())->tWhenM;
  // The end padding counts seconds from the showing's end, so stopping early makes it negative: a
  // showing that ends at 21:00 and is stopped at 20:45 gets -900.
  info->SetEndPadding(WholeSeconds(now.Value() - info->GetShowingEndTime().Value()));
  StopRecording(info);
  TakeOffDisk(info);
  info->SetGotInstead(nullptr);
  FileVictim(iEventM, info, kSimEventStopEarly, now);
}

ZelStatus ScheduleSimulator::OfferLateStart(SimulatorEvent* stop) {
  if (deferredM.Count() == 0) return kZelOk;
  ZelCoreArray waiting(Pool(), kOwnerScheduler);
  // The waiting list is moved aside because settling a late start can defer recordings again, and
  // those must gather in deferredM without disturbing this loop.
  waiting.Assign(deferredM);
  deferredM.Remove(0, deferredM.Count());
  for (int32_t i = waiting.Count() - 1; i >= 0; i--) {
    ref<SimRecordingInfo> info = InfoOf(waiting.Get(i).get());
    ZelTime end = PlusSeconds(info->GetShowingEndTime(), info->GetEndPadding());
    // What remains between this stop and the padded end has to satisfy the policy. A recording
    // that fails is not put back on the waiting list.
    if (!pPolicyM || !pPolicyM->FNeverA(stop->tWhenM, end)) continue;
    ref<SimulatorEvent> late = new (Pool()) SimulatorEvent();
    late->pRecInfoM = info;
    late->nKindM = kSimEventStartLate;
    late->tWhenM = stop->tWhenM;
    // Filed before it is applied, so that a rollback set off by its own conflicts finds the late
    // start on this stop and undoes it.
    if (ZelList* victims = stop->GetVictims()) victims->Append(late.get());
    // The start padding counts seconds before the showing's start, so a late start makes it
    // negative: a showing at 20:00 that gets its tuner at 20:10 has -600.
    info->SetStartPadding(WholeSeconds(info->GetShowingStartTime().Value() - stop->tWhenM.Value()));
    if (ZelStatus s = ApplyEvent(late.get())) return s;
    if (ZelStatus s = Resolve(late.get())) return s;
  }
  return kZelOk;
}

ZelStatus ScheduleSimulator::HandleDiskConflict(SimRecordingInfo* info) {
  ref<SimulatorEvent> current = EventOf(eventsM.Get(iEventM).get());
  for (;;) {
    ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(info->GetDiskPartitionId());
    // A partition filled exactly to its capacity is no conflict.
    if (!p || p->GetCapacity() >= p->nSimUsageKbM) return kZelOk;
    // Nothing more to make room for once the start itself is gone.
    if (current->fCancelledM) return kZelOk;
    ref<SimRecordingInfo> victim;
    for (pDiskListM->First(); pDiskListM->IsValid() && !victim; pDiskListM->Next()) {
      ref<SimRecordingInfo> o = InfoOf(pDiskListM->Current().get());
      // Only space on the same partition helps, so the first entry in disk order on that partition
      // is taken.
      if (o->GetDiskPartitionId() == info->GetDiskPartitionId()) victim = o;
    }
    if (!victim) return kZelOk;
    ZelTime now = current->tWhenM;
    // A victim that has started, or that is unexpired and still open by the policy, is cancelled
    // from its start, which means a rollback. Any other is finished and simply leaves the disk at
    // this moment, recorded as deleted if it had expired and as shortened if it had not.
    bool cancel = IsStarted(victim.get()) ||
                  (!victim->IsExpired() && pPolicyM && pPolicyM->FStillOpen(victim->GetItem(), now));
    if (cancel) {
      if (victim.get() != info) victim->SetGotInstead(info);
      if (ZelStatus s = CancelVictim(victim.get(), kSimEventCancelledDisk)) return s;
    } else {
      RemoveFromDisk(victim.get(), victim->IsExpired() ? kSimEventDeleteExpired : kSimEventShortenedDisk);
    }
  }
}

ref<SimRecordingInfo> ScheduleSimulator::FindRemovableForMax() {
  for (pSourceListM->First(); pSourceListM->IsValid(); pSourceListM->Next()) {
    ref<SimRecordingInfo> o = InfoOf(pSourceListM->Current().get());
    if (pPolicyM && pPolicyM->FStateAndDiskTest(o->GetItem())) return o;
  }
  return nullptr;
}

ZelStatus ScheduleSimulator::HandleMaxRecordings(SimRecordingInfo* victim) {
  // A recording in progress has to be cancelled from its start, which also frees its tuner for the
  // replay. A finished one only leaves the disk now, and earlier events stand.
  if (victim->IsRecording()) return CancelVictim(victim, kSimEventCancelledMaxRecordings);
  RemoveFromDisk(victim, kSimEventDeletedMaxRecordings);
  return kZelOk;
}

void ScheduleSimulator::RemoveFromDisk(SimRecordingInfo* info, int32_t kind) {
  TakeOffDisk(info);
  info->SetGotInstead(nullptr);
  FileVictim(iEventM, info, kind, EventOf(eventsM.Get(iEventM).get())->tWhenM);
}

void ScheduleSimulator::FileVictim(int32_t index, SimRecordingInfo* info, int32_t kind, ZelTime when) {
  ref<SimulatorEvent> e = new (Pool()) SimulatorEvent();
  e->pRecInfoM = info;
  e->nKindM = kind;
  e->tWhenM = when;
  // An event without a victim list drops the record, and a later rollback could then not undo it.
  // The index must therefore be that of a start or a stop.
  if (ZelList* victims = EventOf(eventsM.Get(index).get())->GetVictims()) victims->Append(e.get());
}

// --- Rolling back -----------------------------------------------------------

ZelStatus ScheduleSimulator::CancelVictim(SimRecordingInfo* victim, int32_t kind) {
  // Undoing events takes the victim off several lists, so a reference is held until the repair is
  // done.
  ref<SimRecordingInfo> hold = victim;
  // Example: event 9 is current and the victim started at event 4. Events 9 down to 4 are undone
  // and 4 is marked cancelled. If no earlier recording has to be restored, events 4 to 8 are
  // replayed and 9 is applied again. iEventM ends on 9, where the caller expects it.
  int32_t b = iEventM;
  if (ZelStatus s = RollbackAndCancel(victim)) return Fail(s, kLineRollback);
  // Filed after the rollback, because StepBack would take a cancellation of the current event's
  // own recording for an old one and restore it.
  FileVictim(b, victim, kind, EventOf(eventsM.Get(b).get())->tWhenM);
  if (ZelStatus s = RunEvents(b)) return s;
  return ApplyEvent(EventOf(eventsM.Get(iEventM).get()));
}

ZelStatus ScheduleSimulator::RollbackAndCancel(SimRecordingInfo* victim) {
  ZelCoreArray collected(Pool(), kOwnerScheduler);
  int32_t found = -1;
  if (ZelStatus s = RollBack(victim, &collected, &found)) return s;
  // The walk reached the first event without meeting the victim's start, so there is nothing to
  // cancel and the run fails.
  if (found < 0) return kSimErrInternal;
  EventOf(eventsM.Get(found).get())->fCancelledM = 1;
  // Recordings that were cancelled at events now undone get another chance, as their conflict may
  // not come back. Their starts can lie before the victim's, so the walk goes on until each has
  // been reached.
  if (ZelStatus s = RollBackVictims(&collected)) return s;
  // Both walks stop one event before the last one undone; the replay has to begin with that undone
  // event.
  iEventM++;
  return kZelOk;
}

ZelStatus ScheduleSimulator::RollBack(SimRecordingInfo* victim, ZelCoreArray* collected, int32_t* found) {
  nRollbacksM++;
  if (ZelStatus s = CheckBudget(nullptr, 0)) return s;
  int32_t current = iEventM;
  while (iEventM >= 0 && *found < 0) {
    ref<SimulatorEvent> event = EventOf(eventsM.Get(iEventM).get());
    // The victims were filed after the event had been applied, so they are undone before the event
    // itself.
    StepBack(collected, event.get(), iEventM == current, 0);
    if (event->nKindM == kSimEventStart && event->pRecInfoM.get() == victim) *found = iEventM;
    UndoEvent(event.get());
    iEventM--;
  }
  return kZelOk;
}

ZelStatus ScheduleSimulator::RollBackVictims(ZelCoreArray* collected) {
  nRollbacksM++;
  if (ZelStatus s = CheckBudget(nullptr, 0)) return s;
  while (iEventM >= 0 && collected->Count() > 0) {
    ref<SimulatorEvent> event = EventOf(eventsM.Get(iEventM).get());
    // keepVictims is set here: on this further stretch cancellations stay filed, since collecting
    // them too would keep extending the walk backwards.
    StepBack(collected, event.get(), 0, 1);
    UndoEvent(event.get());
    iEventM--;
  }
  return kZelOk;
}

// One event's victims on the way back: removals are undone, cancellations
// stay filed (on the current event, or always while un-cancelling) or name a
// recording to un-cancel further back.
void ScheduleSimulator::StepBack(ZelCoreArray* collected, SimulatorEvent* event, int32_t isCurrent,
                                 int32_t keepVictims) {
  if (ZelList* victims = event->GetVictims()) {
    ZelCoreArray work(Pool(), kOwnerScheduler);
    for (victims->First(); victims->IsValid(); victims->Next()) work.Append(victims->Current().get());
    victims->RemoveAll();
    // Goes from the last victim to the first, the reverse of the order in which they took effect.
    // Prepending the ones that stay restores their original order.
    for (int32_t i = work.Count() - 1; i >= 0; i--) {
      SimulatorEvent* v = EventOf(work.Get(i).get());
      if (IsUndoneVictim(v->nKindM)) {
        UndoEvent(v);
        // A Resolve may still be working on this late start further up the call chain; the mark
        // makes it stop.
        v->fCancelledM = 1;
      } else if (IsCancellation(v->nKindM)) {
        if (keepVictims || (isCurrent && v->pRecInfoM.get() != event->pRecInfoM.get()))
          victims->Prepend(v);
        else
          collected->Append(v->pRecInfoM.get());
      }
    }
  }
  if (event->nKindM != kSimEventStart) return;
  SimRecordingInfo* info = event->pRecInfoM.get();
  // A collected recording gets its start back here. The mark is cleared after the event was passed
  // over as cancelled, so the replay starts the recording and checks its conflicts afresh.
  if ((event->fCancelledM || keepVictims) && collected->Contains(info)) {
    event->fCancelledM = 0;
    info->SetGotInstead(nullptr);
    collected->RemoveValue(info);
  }
}

// --- The outcome --------------------------------------------------------------

void ScheduleSimulator::CollectResults() {
  // Walks the events in time order and records each event before its victims. The late start case
  // depends on this order: the cancellation filed at the earlier start must already be in the
  // outcome when the late start replaces it.
  ZelTime maxTime = TvDbUtil::MaxTime();
  for (int32_t i = 0; i < eventsM.Count(); i++) {
    ref<SimulatorEvent> event = EventOf(eventsM.Get(i).get());
    SimRecordingInfo* info = event->pRecInfoM.get();
    if (event->nKindM == kSimEventStart && !event->fCancelledM) {
      RecordOutcome(event.get());
      if (SameRef(info->GetProgramSourceRef(), idSourceM)) info->SetDeletionTime(maxTime);
    } else if (event->nKindM == kSimEventDiskStatusChange && !event->fCancelledM) {
      RecordOutcome(event.get());
    }
    if (ZelList* victims = event->GetVictims())
      for (victims->First(); victims->IsValid(); victims->Next()) RecordOutcome(EventOf(victims->Current().get()));
  }
  ZelCoreArray& unscheduled = pConflictInfoM->unscheduledM;
  for (int32_t i = 0; i < eventsM.Count(); i++) {
    ref<SimulatorEvent> event = EventOf(eventsM.Get(i).get());
    if (event->nKindM != kSimEventStart || event->fCancelledM || event->pRecInfoM->IsCandidate()) continue;
    uint32_t stored = event->pRecInfoM->GetRecordingRef().idFile;
    for (int32_t j = 0; stored && j < unscheduled.Count(); j++) {
      SimulatorEvent* u = EventOf(unscheduled.Get(j).get());
      // The candidate was refused, but the stored recording it stands for still starts. The entry
      // stays in the unscheduled list with its kind changed, so a reader can tell that the showing
      // is covered.
      if (u->pRecInfoM->GetStoredRecordingRef().idFile == stored) u->nKindM = kSimEventSameShowing;
    }
  }
}

void ScheduleSimulator::RecordOutcome(SimulatorEvent* event) {
  SimRecordingInfo* info = event->pRecInfoM.get();
  SimConflictInfo* out = pConflictInfoM.get();
  bool candidate = info->IsCandidate();
  // Written through the item: the entry may still be on the disk list,
  // which is dropped right after.
  DbRecordingListItem* item = info->GetItem();
  switch (event->nKindM) {
    case kSimEventStart:
      if (candidate)
        out->scheduledM.Append(event);
      else if (!IsNull(idSourceM) && SameRef(info->GetProgramSourceRef(), idSourceM))
        out->conflictsM.Append(event);
      return;
    case kSimEventDiskStatusChange:
      // For disk behaviour 10 this stores the time computed in AddEvents, the padded start plus
      // the policy's lookahead, in place of the item's own expiration.
      if (candidate) item->SetExpirationTime(event->tWhenM);
      return;
    case kSimEventShortenedDisk:
      item->SetExpirationTime(event->tWhenM);
      if (!candidate) out->conflictsM.Append(event);
      return;
    case kSimEventDeletedMaxRecordings:
      item->SetDeletionTime(event->tWhenM);
      // The expiration is only ever moved forward in time to the deletion: with a deletion on day
      // 10, an expiration on day 14 becomes day 10, while one on day 8 stays.
      if (event->tWhenM.Value() < item->GetExpirationTime().Value()) item->SetExpirationTime(event->tWhenM);
      return;
    case kSimEventCancelledDisk:
    case kSimEventCancelledTuner:
    case kSimEventCancelledDuplicate:
    case kSimEventCancelledUnwanted:
    case kSimEventCancelledMaxRecordings:
      (candidate ? out->unscheduledM : out->conflictsM).Append(event);
      return;
    case kSimEventSameShowing:
      // The showing is recorded through the other entry, so a candidate cancelled for this reason
      // counts as scheduled.
      if (candidate) out->scheduledM.Append(event);
      return;
    case kSimEventStartLate: {
      ZelCoreArray& list = candidate ? out->unscheduledM : out->conflictsM;
      // The recording was filed as cancelled when it lost its tuner. That entry goes, so that it
      // is not reported as both refused and started late.
      list.RemoveIf([&](ZelCore* c) { return EventOf(c)->pRecInfoM.get() == info; });
      (candidate ? out->scheduledM : out->conflictsM).Append(event);
      info->CommitStartPadding();
      return;
    }
    case kSimEventStopEarly:
      if (!candidate) out->conflictsM.Append(event);
      info->CommitEndPadding();
      return;
    default:
      return;
  }
}

void ScheduleSimulator::CheckKeptSpace() {
  pDiskManagerM->ResetKeptCounters();
  int64_t maxTime = TvDbUtil::MaxTime().Value();
  for (pDiskListM->First(); pDiskListM->IsValid(); pDiskListM->Next()) {
    ref<SimRecordingInfo> o = InfoOf(pDiskListM->Current().get());
    // What counts as kept is an entry still on the disk after the last event whose expiration is
    // the maximum time, so it does not make room by expiring.
    if (o->GetExpirationTime().Value() < maxTime) continue;
    if (ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(o->GetDiskPartitionId()))
      p->nKeptUsageKbM += static_cast<uint32_t>(o->GetSizeKb());
  }
  ref<TvSchedPartitionInfo> p = pDiskManagerM->GetPartition(kRecordingsPartition);
  int32_t low = 0;
  if (p && pPolicyM) {
    // Signed: kept recordings beyond the capacity leave less than nothing.
    int64_t kept = static_cast<int64_t>(p->nKeptUsageKbM);
    int64_t freeKb = static_cast<int64_t>(p->GetCapacity()) - kept;
    // With a capacity of 100 and 120 kept, the free space is -20 and falls below the threshold;
    // unsigned arithmetic would turn it into a huge number. With nothing kept the flag stays 0,
    // however small the partition is.
    low = freeKb < static_cast<int64_t>(pPolicyM->GetLowSpaceThreshold()) && kept > 0;
  }
  pConflictInfoM->fKeptSpaceLowM = low;
}
