// Simulation records: rankings, item access, descriptions and the outcome
// summary.
#include "pvr/scheduler/simrecords.h"

#include <cstdio>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/scheduler/recordingkinds.h"
#include "runtime/backtrace.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

constexpr int32_t kBacktraceFrames = 14;
constexpr int32_t kDiskClassKeepUntilDeleted = 5;

// Gives a null reference when no policy is registered, so users must allow for that.
ref<TvRecordingPolicy> Policy() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy;
}

// Greater station id first.
int32_t CompareStations(const SimRecordingInfo* a, const SimRecordingInfo* b) {
  // Compared rather than subtracted, because the ids are unsigned and a difference could wrap or
  // not fit the result. Ids 9 and 5 give -1, which puts 9 first.
  uint32_t sa = a->GetStationRef().idFile, sb = b->GetStationRef().idFile;
  return sa > sb ? -1 : sa < sb ? 1 : 0;
}

void DaySeconds(const ZelTime& time, char* buf, size_t size) {
  int32_t day = 0, seconds = 0;
  time.ToDaySeconds(&day, &seconds);
  snprintf(buf, size, "%d %d", day, seconds);
}

}  // namespace

// The paddings are copied so that a simulation can change them while the item keeps its own until
// a Commit call. Both rankings read pItemM, and the disk ranking also reads the expired and
// recording flags, which start at 0.
SimRecordingInfo::SimRecordingInfo(DbRecordingListItem* item)
    : ZelCore(kOwnerScheduler),
      pItemM(item),
      nStartPaddingM(item->GetStartPadding()),
      nEndPaddingM(item->GetEndPadding()) {
  ComputeTunerPriority();
  ComputeDiskPriority();
}

SimRecordingInfo::~SimRecordingInfo() = default;

// Works out the disk rank from the item and the two flags. It has to run after each change to one
// of these, or a sorted list would go by an outdated rank.
void SimRecordingInfo::ComputeDiskPriority() {
  // This logs and then goes on to change the rank anyway. The caller has to take the entry off its
  // list, clear the on-disk flag, make the change and only then put the entry back.
  if (fOnDiskM) {
    // The simulator keeps an entry off its disk lists while it changes it;
    // a change on the list would leave the list out of order.
    ref<ZelString> trace;
    ZelBacktraceString(&trace, Pool(), kBacktraceFrames, 0);
    ZelLog(0, prierr, "Scheduler", "Changing disk priority while on disk! %s", trace->Utf8());
  }
  ref<TvRecordingPolicy> policy = Policy();
  if (!policy) {
    diskPriorityM = TvPriority{};
    return;
  }
  diskPriorityM = policy->ComputeDeletionPriority(pItemM.get(), fExpiredM, fRecordingM, 0);
  // An unexpired candidate with disk behavior 4 gets the level of class 5 in place of the
  // policy's; the rest of the computed priority stays. Once it expires, or when it has a stored
  // recording, the policy's own level stands.
  if (IsCandidate() && GetDiskBehavior() == 4 && !fExpiredM)
    diskPriorityM.level = policy->GetLevelValue(kDiskClassKeepUntilDeleted);
}

// Depends on the item alone, so the expired and recording flags do not affect it. It is worked out
// once, in the constructor, and stays until SetTunerPriority replaces it.
void SimRecordingInfo::ComputeTunerPriority() {
  ref<TvRecordingPolicy> policy = Policy();
  tunerPriorityM = policy ? policy->GetSchedulingPriority(pItemM.get()) : TvPriority{};
}

void SimRecordingInfo::SetExpired(int32_t flag) {
  // Set before the ranking, which reads the flag.
  fExpiredM = flag;
  ComputeDiskPriority();
}

void SimRecordingInfo::SetRecording(int32_t flag) {
  fRecordingM = flag;
  ComputeDiskPriority();
}

// Until this runs, GetStartPadding gives the simulated value and GetItemStartPadding the item's.
void SimRecordingInfo::CommitStartPadding() { pItemM->SetStartPadding(nStartPaddingM); }
void SimRecordingInfo::CommitEndPadding() { pItemM->SetEndPadding(nEndPaddingM); }

void SimRecordingInfo::SetGotInstead(SimRecordingInfo* other) {
  if (pGotInsteadM.get() != other) pGotInsteadM = other;
}

DbObjId SimRecordingInfo::GetStoredRecordingRef() const {
  // An id of 0 stands for "none", so it maps to the null reference and not to {0, -1}.
  return idStoredRecordingM ? DbObjId{idStoredRecordingM, -1} : DbNullObjId;
}

int32_t SimRecordingInfo::IsCandidate() const {
  DbObjId r = pItemM->GetRecordingRef();
  // Both words must be 0; an id with any subobject, or a subobject alone, counts as stored.
  return r.idFile == 0 && r.idSubobject == 0;
}

int32_t SimRecordingInfo::GetState() const { return pItemM->GetState(); }
int32_t SimRecordingInfo::GetSizeKb() const { return pItemM->GetSize(); }
DbObjId SimRecordingInfo::GetRecordingRef() const { return pItemM->GetRecordingRef(); }
// Taken from the item, so a padding changed only by SetStartPadding does not show here; the padded
// end time works the same way.
ZelTime SimRecordingInfo::GetPaddedStartTime() const { return pItemM->GetPaddedStartTime(); }
ZelTime SimRecordingInfo::GetShowingStartTime() const { return pItemM->GetShowingStartTime(); }
ZelTime SimRecordingInfo::GetShowingEndTime() const { return pItemM->GetShowingEndTime(); }
ZelTime SimRecordingInfo::GetDuration() const { return pItemM->GetDuration(); }
ZelTime SimRecordingInfo::GetPaddedEndTime() const { return pItemM->GetPaddedEndTime(); }
int32_t SimRecordingInfo::GetSubPriority() const { return pItemM->GetSubPriority(); }
ZelTime SimRecordingInfo::GetExpirationTime() const { return pItemM->GetExpirationTime(); }
int32_t SimRecordingInfo::GetItemStartPadding() const { return pItemM->GetStartPadding(); }
int32_t SimRecordingInfo::GetItemEndPadding() const { return pItemM->GetEndPadding(); }
ZelTime SimRecordingInfo::GetDeletionTime() const { return pItemM->GetDeletionTime(); }
// Unlike SetExpirationTime, this does not rank the entry again.
void SimRecordingInfo::SetDeletionTime(const ZelTime& time) { pItemM->SetDeletionTime(time); }
DbObjId SimRecordingInfo::GetProgramRef() const { return pItemM->GetProgramRef(); }
DbProgramIdCode SimRecordingInfo::GetProgramKey() const { return pItemM->GetProgramIdCode(); }
DbObjId SimRecordingInfo::GetProgramSourceRef() const { return pItemM->GetProgramSourceRef(); }
int32_t SimRecordingInfo::GetRecordQuality() const { return pItemM->GetRecordQuality(); }
DbObjId SimRecordingInfo::GetStationRef() const { return pItemM->GetStationRef(); }
int32_t SimRecordingInfo::GetTunerBehavior() const { return pItemM->GetTunerBehavior(); }
int32_t SimRecordingInfo::GetDiskBehavior() const { return pItemM->GetDiskBehavior(); }
int32_t SimRecordingInfo::GetProgramGuideBehavior() const { return pItemM->GetProgramGuideBehavior(); }
int32_t SimRecordingInfo::GetPresentationBehavior() const { return pItemM->GetPresentationBehavior(); }
int32_t SimRecordingInfo::GetUsedBy() const { return pItemM->GetUsedBy(); }
int32_t SimRecordingInfo::GetDiskPartitionId() const { return pItemM->GetDiskPartitionId(); }

// The entry must be off the simulator's disk lists here too, since its rank may change.
void SimRecordingInfo::SetExpirationTime(const ZelTime& time) {
  pItemM->SetExpirationTime(time);
  ComputeDiskPriority();
}

// Example: recording 120 with stored id 87, 2048000 KB, showing on day 14000 at second 72000,
// paddings 60 and 120, 1800 s long, quality 75. The text is "120(87) <?>(2000 MB)(14000
// 72000)-60(1800)+120:", then the behavior tags, then ":75". A candidate shows id 0.
ZelStatus SimRecordingInfo::Describe(const SimRecordingInfo* info, ZelMempool* pool, ref<ZelString>* out) {
  if (!info) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  const DbRecordingListItem* item = info->pItemM.get();
  char identity[32];
  long id = static_cast<long>(item->GetRecordingRef().idFile);
  if (info->idStoredRecordingM)
    snprintf(identity, sizeof(identity), "%ld(%ld)", id, static_cast<long>(info->idStoredRecordingM));
  else
    snprintf(identity, sizeof(identity), "%ld", id);
  char when[32];
  DaySeconds(item->GetShowingStartTime(), when, sizeof(when));
  char startPad[24] = "";
  // Uses the item's padding, not the simulated one, so an uncommitted change does not appear. Zero
  // or negative padding is left out.
  if (item->GetStartPadding() > 0) snprintf(startPad, sizeof(startPad), "-%ld", static_cast<long>(item->GetStartPadding()));
  char rest[48];
  // n is the length written so far and the place where the end padding is appended. Two
  // parentheses and a number of at most 20 characters keep it well inside the buffer.
  int n = snprintf(rest, sizeof(rest), "(%ld)", static_cast<long>(item->GetDuration().Value() / ZelTime::kNsPerSec));
  if (item->GetEndPadding() > 0)
    snprintf(rest + n, sizeof(rest) - n, "+%ld", static_cast<long>(item->GetEndPadding()));
  char kind[12];
  // The tunerbehavior tag comes first, then the disk behavior tag, and "!" marks an expired entry.
  // Text beyond 11 characters is cut off.
  snprintf(kind, sizeof(kind), "%s%s%s", TvTunerBehaviorTag(item->GetTunerBehavior(), TvTagColumn::kSimRecording),
           TvDiskBehaviorTag(item->GetDiskBehavior(), TvTagColumn::kSimRecording), info->fExpiredM ? "!" : "");
  ZelString::Format(out, pool, "%s %s(%ld MB)(%s)%s%s:%s:%d", identity, "<?>",
                    static_cast<long>(item->GetSize() / 1024), when, startPad, rest, kind,
                    item->GetRecordQuality());
  return kZelOk;
}

int32_t SimRecordingInfo::CompareDiskPriority(const SimRecordingInfo* a, const SimRecordingInfo* b) {
  // The temporary reference lives until the whole call has returned, so the raw pointer stays
  // valid during the comparison.
  return CompareDiskPriority(a, b, Policy().get());
}

int32_t SimRecordingInfo::CompareTunerPriority(const SimRecordingInfo* a, const SimRecordingInfo* b) {
  return CompareTunerPriority(a, b, Policy().get());
}

// Compares the stored ranks and does not compute them anew. Without a policy the station ids alone
// decide, and two entries of equal rank on the same station give 0, so 0 does not mean the same
// recording.
int32_t SimRecordingInfo::CompareDiskPriority(const SimRecordingInfo* a, const SimRecordingInfo* b,
                                              TvRecordingPolicy* policy) {
  int32_t c = policy ? policy->CompareDeletionPriorities(a->diskPriorityM, b->diskPriorityM) : 0;
  return c ? c : CompareStations(a, b);
}

int32_t SimRecordingInfo::CompareTunerPriority(const SimRecordingInfo* a, const SimRecordingInfo* b,
                                               TvRecordingPolicy* policy) {
  int32_t c = policy ? policy->CompareSchedulingPriorities(a->tunerPriorityM, b->tunerPriorityM) : 0;
  return c ? c : CompareStations(a, b);
}

// Kind decides first: kind 1 with number 900 comes before kind 2 with number 5. A result of 0
// means both parts are equal.
int32_t SimRecordingInfo::CompareProgramKey(const SimRecordingInfo* a, const SimRecordingInfo* b) {
  DbProgramIdCode ka = a->GetProgramKey(), kb = b->GetProgramKey();
  if (ka.kind != kb.kind) return ka.kind < kb.kind ? -1 : 1;
  if (ka.number != kb.number) return ka.number < kb.number ? -1 : 1;
  return 0;
}

SimulatorEvent::~SimulatorEvent() = default;

ZelStatus SimulatorEvent::Describe(const SimulatorEvent* event, ZelMempool* pool, ref<ZelString>* out) {
  if (!event) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  const SimRecordingInfo* info = event->pRecInfoM.get();
  // Both strings are set in every case, because describing a null entry yields "NULL"; that is why
  // they are used below without a test.
  ref<ZelString> recording, instead;
  SimRecordingInfo::Describe(info, pool, &recording);
  SimRecordingInfo::Describe(info ? info->GetGotInstead().get() : nullptr, pool, &instead);
  char when[32];
  DaySeconds(event->tWhenM, when, sizeof(when));
  ZelString::Format(out, pool, "%s: %s %s got instead %s", when, TvSimEventKindName(event->nKindM),
                    recording->Utf8(), instead->Utf8());
  return kZelOk;
}

SimulatorEventWithVictims::~SimulatorEventWithVictims() = default;

SimConflictInfo::SimConflictInfo()
    : ZelCore(kOwnerScheduler), conflictsM(Pool(), kOwnerZel), scheduledM(Pool(), kOwnerZel),
      unscheduledM(Pool(), kOwnerZel) {}

SimConflictInfo::~SimConflictInfo() { Clear(); }

// Empties the lists and resets the flag, so the same object can take the outcome of another run.
void SimConflictInfo::Clear() {
  conflictsM.Remove(0, conflictsM.Count());
  scheduledM.Remove(0, scheduledM.Count());
  unscheduledM.Remove(0, unscheduledM.Count());
  fKeptSpaceLowM = 0;
}

namespace {

// Counts of the listed kinds, then of every other kind, in that order.
template <int N>
void CountKinds(const ZelCoreArray& list, const int32_t (&kinds)[N], int32_t (&counts)[N + 1]) {
  // The caller passes its arrays uninitialized, so they are zeroed even when the list is empty.
  for (int32_t& c : counts) c = 0;
  for (int32_t i = 0; i < list.Count(); i++) {
    int32_t kind = static_cast<SimulatorEvent*>(list.Get(i).get())->nKindM;
    // Starts at the extra last slot, where a kind that matches no listed one stays. With four
    // listed kinds, that is slot 4.
    int32_t slot = N;
    for (int32_t k = 0; k < N; k++)
      if (kinds[k] == kind) slot = k;
    counts[slot]++;
  }
}

}  // namespace

// The order of kinds in each array has to match the order of the labels in the format text; moving
// one without the other puts counts under the wrong label. Two starts and one shortened recording
// read "Sched:C2 SD1 SM0 S0 I0".
void SimConflictInfo::Summary(ref<ZelString>* out) const {
  const int32_t sched[] = {kSimEventStart, kSimEventShortenedDisk, kSimEventDeletedMaxRecordings,
                           kSimEventSameShowing};
  const int32_t unsched[] = {kSimEventCancelledTuner, kSimEventCancelledDisk, kSimEventCancelledDuplicate,
                             kSimEventCancelledMaxRecordings};
  const int32_t conflicts[] = {kSimEventCancelledTuner, kSimEventShortenedDisk, kSimEventCancelledDisk,
                               kSimEventCancelledDuplicate, kSimEventDeletedMaxRecordings};
  // Each array is one longer than its list of kinds, for the "I" count of all others. CountKinds
  // takes both sizes from its arguments, so a kind added without enlarging the array does not
  // compile.
  int32_t s[5], u[5], c[6];
  CountKinds(scheduledM, sched, s);
  CountKinds(unscheduledM, unsched, u);
  CountKinds(conflictsM, conflicts, c);
  ZelString::Format(out, Pool(),
                    "Sched:C%d SD%d SM%d S%d I%dUnsched:TC%d DC%d D%d M%d I%dConflicts:TC%d SD%d CD%d D%d SM%d I%d",
                    s[0], s[1], s[2], s[3], s[4], u[0], u[1], u[2], u[3], u[4], c[0], c[1], c[2], c[3], c[4], c[5]);
}
