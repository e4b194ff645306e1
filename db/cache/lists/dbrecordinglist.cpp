// The recording list: reload from the names of "/Recording/Active", lazy
// fill of an entry from its three objects, the bisections and iterators.
#include "db/cache/lists/dbrecordinglist.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "mfs/fsinit.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Keeps an in-memory, ordered array of recordings that is rebuilt in two stages. Reload scans the
// directory names and stores just what a name carries: state, time and id. The remaining fields
// are read from the recording, its showing and its behavior when EnsureEntryFilled first meets an
// entry whose duration is still -1. Lookups and iterators work under the list lock and hand out
// DbRecordingListItem copies stamped with an index and the list's change count, which is how a
// later step notices that the list has moved on. The bisections rely on entry keys sorting exactly
// as the directory names do, so the code that derives padding and the code that builds keys must
// agree.
constexpr char kActive[] = "/Recording/Active";
constexpr int64_t kNs = ZelTime::kNsPerSec;

// Negative seconds move back in time; the padded start is computed that way.
ZelTime At(const ZelTime& base, int64_t seconds) { return ZelTime(base.Value() + seconds * kNs); }
// Whole seconds only, truncated toward zero: a gap of 1.9 s gives 1 and one of -1.9 s gives -1.
// The result is negative when to lies before from.
int32_t SecondsBetween(const ZelTime& from, const ZelTime& to) {
  return static_cast<int32_t>((to.Value() - from.Value()) / kNs);
}

// The key text of an entry into buf: the same text the recording's name in
// the directory has. buf holds at least 48 bytes.
void FormatEntryKey(const DbRecordingListEntry& e, char* buf, size_t size) {
  int32_t day = 0, second = 0;
  e.PaddedStart().ToDaySeconds(&day, &second);
  // Four int32 values take at most 11 characters each, so with three colons and the terminator the
  // longest text is 4 * 11 + 3 + 1 = 48 bytes. Day and second are zero-padded to five digits so
  // that strcmp orders them as numbers. A showing on day 12000, second 30 with 60 s of start
  // padding gives "11999:86370" in the middle.
  snprintf(buf, size, "%d:%05d:%05d:%d", DbActiveStateDigit(e.state), day, second,
           static_cast<int32_t>(e.recordingId));
}

// Conflict, holdoff and retry statuses are kept out of the log only; callers still get them back.
bool FQuiet(ZelStatus status) {
  return status == errTmActiveLockConflict || status == errTmBackgroundHoldoff || status == errFsWatchBroken ||
         status == errFsLockConflict || status == errDbRetryNow || status == errTmSystemTransLockConflict;
}

void LogNotFound(const char* what) { ZelLog(0, 6, "Db", "RecList:%s:DbNotFound", what); }

// The policy of the innermost live scope on this thread; a raw pointer, so
// that nothing is left to release when the thread ends.
thread_local RecordingListPolicy* pScopedPolicyG = nullptr;

// The list's factory for the cache manager. The recorder's policy is not
// part of this library: a list made outside a policy scope (tools, tests,
// daemons without a recorder) has none.
ZelStatus MakeRecordingList(ZelMempool* pool, int32_t, ref<DbCacheList>* out) {
  *out = new (pool) DbRecordingList(pScopedPolicyG);
  return kZelOk;
}

// The constructor of the one static object registers the factory during static initialization, so
// no explicit setup call is needed.
struct RegisterFactory {
  RegisterFactory() { DbSetCacheListFactory(kDbCacheRecordingList, MakeRecordingList); }
} registerFactoryG;

}  // namespace

// The previous policy is saved in the initializer before the body replaces it, which is what makes
// nesting work. The pointer is thread-local, so a scope has to end on the thread that opened it,
// innermost first.
DbRecordingListPolicyScope::DbRecordingListPolicyScope(RecordingListPolicy* policy) : pPreviousM(pScopedPolicyG) {
  pScopedPolicyG = policy;
}

DbRecordingListPolicyScope::~DbRecordingListPolicyScope() { pScopedPolicyG = pPreviousM; }

void DbRecordingListLogError(ZelStatus status, int32_t line) {
  if (status == kZelOk || FQuiet(status)) return;
  ZelLog(0, 3, "RecordingList", "Err %s at line %d", ZelErrorName(status), line);
}

// Compares text, not fields, so the order is the one strcmp gives the directory names. The ids at
// the end therefore also sort as text: "10" comes before "9".
int DbRecordingListCompareEntries(const DbRecordingListEntry& a, const DbRecordingListEntry& b) {
  char ka[48], kb[48];
  FormatEntryKey(a, ka, sizeof ka);
  FormatEntryKey(b, kb, sizeof kb);
  return strcmp(ka, kb);
}

// --- DbRecordingListEntry ---

ZelTime DbRecordingListEntry::ShowingStart() const {
  ZelTime t;
  t.FromDaySeconds(showingDay, showingSeconds);
  return t;
}
// Also valid on an unfilled entry: its startPadding is 0 and its showing fields hold the time from
// the name, which is already the padded start.
ZelTime DbRecordingListEntry::PaddedStart() const { return At(ShowingStart(), -static_cast<int64_t>(startPadding)); }
ZelTime DbRecordingListEntry::PaddedEnd() const {
  // The cast makes the sum 64-bit, so a large duration plus padding cannot overflow. Needs a
  // filled entry, since the -1 marker would otherwise count as a duration of minus one second.
  return At(ShowingStart(), static_cast<int64_t>(duration) + endPadding);
}
ZelTime DbRecordingListEntry::ExpirationTime() const { return At(ShowingStart(), expirationOffset); }

// --- DbRecordingListItem ---

DbRecordingListItem::DbRecordingListItem(int32_t index, int32_t changeCount, const DbRecordingListEntry& entry)
    : ZelCore(kOwnerDatabase), indexM(index), changeCountM(changeCount), pEntryM(nullptr) {
  // The item owns this copy, so it stays readable after the list reallocates or reloads its array.
  pEntryM = static_cast<DbRecordingListEntry*>(Pool()->Alloc(sizeof(DbRecordingListEntry), kOwnerDatabase));
  *pEntryM = entry;
}

DbRecordingListItem::~DbRecordingListItem() { Pool()->Free(pEntryM); }

// The zeroed entry keeps recordingId 0, so SetSubPriority works on the new item while SetSize does
// nothing until SetRecordingRef gives it an id. Small fields are narrowed to 8 bits and days to
// 16.
ref<DbRecordingListItem> DbRecordingListItem::Create(ZelMempool* pool, const Values& v) {
  DbRecordingListEntry e{};
  e.state = static_cast<uint8_t>(v.state);
  e.recordQuality = static_cast<uint8_t>(v.recordQuality);
  e.tunerBehavior = static_cast<uint8_t>(v.tunerBehavior);
  e.diskBehavior = static_cast<uint8_t>(v.diskBehavior);
  e.programGuideBehavior = static_cast<uint8_t>(v.programGuideBehavior);
  e.presentationBehavior = static_cast<uint8_t>(v.presentationBehavior);
  e.diskPartitionId = static_cast<uint8_t>(v.diskPartitionId);
  e.createdBy = static_cast<uint8_t>(v.createdBy);
  e.usedBy = static_cast<uint8_t>(v.usedBy);
  e.subPriority = v.subPriority;
  int32_t day = 0, second = 0;
  v.showingStart.ToDaySeconds(&day, &second);
  e.showingDay = static_cast<uint16_t>(day);
  e.showingSeconds = second;
  // The end and the expiration are stored relative to the start: a showing from 20:00:00 to
  // 20:30:00 gets duration 1800.
  e.duration = SecondsBetween(v.showingStart, v.showingEnd);
  e.expirationOffset = SecondsBetween(v.showingStart, v.expiration);
  v.deletion.ToDaySeconds(&day, &second);
  e.deletionDay = static_cast<uint16_t>(day);
  e.deletionSeconds = second;
  e.startPadding = v.startPadding;
  e.endPadding = v.endPadding;
  e.size = v.size;
  e.programIdKind = v.programIdCode.kind;
  e.programIdNumber = v.programIdCode.number;
  e.stationId = v.station.idFile;
  e.programId = v.program.idFile;
  e.programSourceId = v.programSource.idFile;
  return new (pool) DbRecordingListItem(-1, -1, e);
}

ZelStatus DbRecordingListItem::FetchRecording(ref<DbRecording>* out) const {
  return DbRecordingBase::Fetch(GetRecordingRef(), out);
}

ZelTime DbRecordingListItem::GetShowingEndTime() const { return At(pEntryM->ShowingStart(), pEntryM->duration); }

ZelTime DbRecordingListItem::GetDeletionTime() const {
  ZelTime t;
  t.FromDaySeconds(pEntryM->deletionDay, pEntryM->deletionSeconds);
  return t;
}

void DbRecordingListItem::SetExpirationTime(const ZelTime& time) {
  ZelTime start = pEntryM->ShowingStart();
  // Offsets are whole seconds, so a time 0.9 s after the start is stored as 0 too.
  pEntryM->expirationOffset = time > start ? SecondsBetween(start, time) : 0;
}

void DbRecordingListItem::SetDeletionTime(const ZelTime& time) {
  int32_t day = 0, second = 0;
  time.ToDaySeconds(&day, &second);
  pEntryM->deletionDay = static_cast<uint16_t>(day);
  pEntryM->deletionSeconds = second;
}

void DbRecordingListItem::SetSize(int32_t value) {
  // Without a recording id the call is silently ignored; SetSubPriority has the opposite
  // condition.
  if (pEntryM->recordingId != 0) pEntryM->size = value;
}

void DbRecordingListItem::SetSubPriority(int32_t value) {
  if (pEntryM->recordingId == 0) pEntryM->subPriority = value;
}

// --- DbRecordingList: storage and reload ---

DbRecordingList::DbRecordingList(RecordingListPolicy* policy)
    : policyM(policy), pEntriesM(nullptr), capacityM(0), entryCountM(0) {
  watchKeyM = kDbWatchRecording;
}

DbRecordingList::~DbRecordingList() {
  // The array comes from GetChunk and goes back through ReturnChunk, while items use Alloc and
  // Free on their entries; the two pairs must not be mixed.
  if (pEntriesM) Pool()->ReturnChunk(pEntriesM);
}

void DbRecordingList::Reserve(int32_t capacity) {
  // A capacity below the live count is refused, because the copy below would overrun the new
  // chunk. A smaller capacity that still holds the live entries does reallocate, so this can
  // shrink as well as grow.
  if (capacity <= 0 || capacity < entryCountM || capacity == capacityM) return;
  void* chunk = Pool()->GetChunk(static_cast<uint32_t>(capacity) * sizeof(DbRecordingListEntry), kOwnerDatabase);
  // The old array and capacity stay in force when no chunk is available, so callers must check
  // capacityM rather than assume the request was met.
  if (!chunk) return;
  auto* entries = static_cast<DbRecordingListEntry*>(chunk);
  if (entryCountM > 0) memcpy(entries, pEntriesM, static_cast<size_t>(entryCountM) * sizeof(DbRecordingListEntry));
  if (pEntriesM) Pool()->ReturnChunk(pEntriesM);
  pEntriesM = entries;
  capacityM = capacity;
}

// Overwrites the slot it is given and leaves entryCountM alone; the caller advances the count. The
// time in a name is the padded start. Storing it as the showing start with zero padding makes
// FormatEntryKey reproduce the name before the entry is filled.
void DbRecordingList::SetEntryFromName(DbRecordingListEntry* entry, const char* name, uint32_t fsid) {
  *entry = DbRecordingListEntry{};
  entry->recordingId = fsid;
  entry->state = static_cast<uint8_t>(DbActiveStateOfLeaf(name));
  int32_t day = 0, second = 0;
  DbParseActiveLeaf(name, &day, &second);
  entry->showingDay = static_cast<uint16_t>(day);
  entry->showingSeconds = second;
  // Marks the entry as unfilled; EnsureEntryFilled tests for exactly this value.
  entry->duration = -1;
}

ZelStatus DbRecordingList::Reload() {
  DbTxnGuard guard;
  // Outside a job no transaction can be had: refuse instead of stopping.
  if (!TmTransaction::FCurrent()) return errDbNoJob;
  ZelPerformance::Count(0x2001d, 1);
  int32_t count = 0;
  ZelStatus status = kZelOk;
  {
    NmScan scan(Pool(), kActive, "");
    // The first pass only counts, so that the storage can be sized once before the second pass
    // fills it.
    for (; scan.FValid(); scan.Next()) count++;
    status = scan.Error();
  }
  // A missing directory means an empty list, not a failure. LoadEntries still runs with count 0,
  // which clears the old entries.
  if (status == errNmNameNotFound) status = kZelOk;
  if (status == kZelOk) status = LoadEntries(count);
  return guard.End(status);
}

ZelStatus DbRecordingList::LoadEntries(int32_t count) {
  // Must come before Reserve: with no live entries there is nothing to copy and a smaller capacity
  // is accepted.
  entryCountM = 0;
  // Leaves room for a fifth more entries, and for at least 20: 50 names reserve 70 slots, 200
  // names reserve 240.
  Reserve(count + (count / 5 > 20 ? count / 5 : 20));
  NmScan scan(Pool(), kActive, "");
  // The capacity test keeps writes inside the array if Reserve had to keep the old chunk.
  for (; scan.FValid() && entryCountM < capacityM; scan.Next()) {
    SetEntryFromName(&pEntriesM[entryCountM], scan.GetName(), scan.GetFsId());
    entryCountM++;
  }
  ZelStatus status = scan.Error();
  return status == errNmNameNotFound ? kZelOk : status;
}

// --- filling ---

ZelStatus DbRecordingList::EnsureEntryFilled(int32_t index) {
  DbRecordingListEntry* entry = &pEntriesM[index];
  // Any duration other than -1 means the fields were already read. After a failed fill the marker
  // is still -1, so the next reader tries again.
  if (entry->duration != -1) {
    ZelPerformance::Count(0x2001e, 1);
    return kZelOk;
  }
  ZelPerformance::Count(0x2001f, 1);
  ref<DbRecording> recording;
  ZelStatus status = DbRecordingBase::Fetch(DbObjId{entry->recordingId, -1}, &recording);
  if (status) {
    DbRecordingListLogError(status, 1210);
    return status;
  }
  ref<DbShowing> showing;
  if ((status = recording->GetShowingObject(&showing))) {
    DbRecordingListLogError(status, 1218);
    return status;
  }
  if (!recording->HasRecordingBehavior()) return errDbCorruptObject;
  ref<DbRecordingBehavior> behavior;
  if ((status = recording->GetRecordingBehaviorObject(&behavior))) {
    DbRecordingListLogError(status, 1229);
    return status;
  }
  status = FillEntry(entry, recording.get(), showing.get(), behavior.get());
  DbRecordingListLogError(status, 1242);
  return status;
}

ZelStatus DbRecordingList::FillFromPolicy(DbRecordingListEntry* e, DbRecording* recording, DbShowing* showing) {
  // Cleared first, so that a list without a policy ends up with zeros here. The entry passed in is
  // FillEntry's working copy, so a failure after some fields are set does not reach the list.
  e->programSourceId = 0;
  e->size = 0;
  e->programIdKind = 0;
  e->programIdNumber = 0;
  if (!policyM) return kZelOk;
  DbObjId source = DbNullObjId;
  if (ZelStatus s = policyM->GetProgramSourceRef(recording, &source)) {
    DbRecordingListLogError(s, 1310);
    return s;
  }
  e->programSourceId = source.idFile;
  if (ZelStatus s = policyM->GetActualSize(recording, &e->size)) {
    DbRecordingListLogError(s, 1317);
    return s;
  }
  DbProgramIdCode code;
  if (ZelStatus s = policyM->GetProgramIdCode(recording, showing, &code)) {
    DbRecordingListLogError(s, 1324);
    return s;
  }
  e->programIdKind = code.kind;
  e->programIdNumber = code.number;
  return kZelOk;
}

ZelStatus DbRecordingList::FillEntry(DbRecordingListEntry* entry, DbRecording* r, DbShowing* showing,
                                     DbRecordingBehavior* behavior) {
  // A failed fill leaves the entry as it was (unfilled).
  DbRecordingListEntry e = *entry;
  if (ZelStatus s = FillFromPolicy(&e, r, showing)) return s;
  e.state = static_cast<uint8_t>(r->GetState());
  e.recordQuality = static_cast<uint8_t>(r->GetRecordQuality());
  e.tunerBehavior = static_cast<uint8_t>(behavior->GetTunerBehavior());
  e.diskBehavior = static_cast<uint8_t>(behavior->GetDiskBehavior());
  e.programGuideBehavior = static_cast<uint8_t>(behavior->GetProgramGuideBehavior());
  e.presentationBehavior = static_cast<uint8_t>(behavior->GetPresentationBehavior());
  e.createdBy = static_cast<uint8_t>(r->GetCreatedBy());
  // A recording without a used-by value is stored as 1, not 0.
  e.usedBy = static_cast<uint8_t>(r->HasUsedBy() ? r->GetUsedBy() : 1);
  e.diskPartitionId = static_cast<uint8_t>(r->GetDiskPartitionId());
  e.showingDay = static_cast<uint16_t>(showing->GetDate());
  e.showingSeconds = showing->GetTime();
  e.deletionDay = static_cast<uint16_t>(r->GetDeletionDate());
  e.deletionSeconds = r->GetDeletionTime();
  e.subPriority = r->GetSubPriority();
  e.startPadding = r->GetStartPadding();
  e.endPadding = r->GetEndPadding();
  e.duration = showing->GetDuration();
  e.recordingId = r->GetObjectRef().idFile;
  e.stationId = showing->GetStation().idFile;
  e.programId = showing->GetProgram().idFile;
  // The showing day and seconds must already be set, as the offsets below are measured from this
  // time.
  ZelTime start = e.ShowingStart();
  e.expirationOffset = SecondsBetween(start, r->GetExpirationTime());
  // In these states the padding is derived from the actual start time. With a showing at 20:00:00
  // and a recording started at 19:58:30 it is 90; a start at 20:10:00 gives -600. PaddedStart then
  // lands on the actual start, which is the time MakeKey uses for the same three states. Changing
  // one set of states without the other would break the key lookup.
  if (e.state == 3 || e.state == 4 || e.state == 5) e.startPadding = SecondsBetween(r->GetStartTime(), start);
  // State 3 is left out and keeps the recording's own end padding. For a showing that ends at
  // 20:30:00, a stop at 20:32:00 gives 120 and one at 20:15:00 gives -900.
  if (e.state == 4 || e.state == 5) e.endPadding = SecondsBetween(At(start, e.duration), r->GetStopTime());
  *entry = e;
  return kZelOk;
}

// Copies the entry as it stands, so callers fill it first. The change count stamped here is what
// GetNextItemLocked later checks.
ref<DbRecordingListItem> DbRecordingList::NewItem(int32_t index) {
  return new (Pool()) DbRecordingListItem(index, changeCountM, pEntriesM[index]);
}

ZelStatus DbRecordingList::FilledItem(int32_t index, ref<DbRecordingListItem>* out) {
  if (ZelStatus status = EnsureEntryFilled(index)) return status;
  *out = NewItem(index);
  return kZelOk;
}

// --- lookups ---

ZelStatus DbRecordingList::GetFirstScheduled(ref<DbRecordingListItem>* out) {
  ZelPerfScope scope(0x20021);
  DbCacheListLock hold(this);
  int32_t lo = 0, hi = entryCountM;
  // Relies on states 3, 4, 5 and 7 sorting before 6. State comes from the name, so the search
  // fills nothing except the entry it returns.
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    switch (pEntriesM[mid].state) {
      case 3:
      case 4:
      case 5:
      case 7: lo = mid + 1; break;
      case 6:
        // A 6 is the answer only if no 6 stands before it. With states 3, 6, 6, 6 the first mid is
        // 2, whose neighbor is also 6, so hi becomes 2; then mid is 1, its neighbor is 3, and
        // entry 1 is returned.
        if (mid > 0 && pEntriesM[mid - 1].state == 6) {
          hi = mid;
          break;
        }
        return FilledItem(mid, out);
      default: DbRecordingListLogError(errDbNotFound, 639); return errDbNotFound;
    }
  }
  LogNotFound("GetFirstScheduled");
  return errDbNotFound;
}

ZelStatus DbRecordingList::GetRecordingById(uint32_t recordingId, ref<DbRecordingListItem>* out) {
  DbCacheListLock hold(this);
  // The list is ordered by key, not by id, so this is a linear scan. Ids come with the names, so
  // only the matching entry is filled.
  for (int32_t i = 0; i < entryCountM; i++)
    if (pEntriesM[i].recordingId == recordingId) return FilledItem(i, out);
  LogNotFound("GetRecordingById");
  return errDbNotFound;
}

ZelStatus DbRecordingList::GetRecordingByProgramId(uint32_t programId, ref<DbRecordingListItem>* out) {
  DbCacheListLock hold(this);
  for (int32_t i = 0; i < entryCountM; i++) {
    // The program id is unknown until an entry is filled, so every entry up to the match may cost
    // object reads. The first fill that fails ends the search with its status.
    if (ZelStatus status = EnsureEntryFilled(i)) return status;
    if (pEntriesM[i].programId == programId) {
      *out = NewItem(i);
      return kZelOk;
    }
  }
  LogNotFound("GetRecordingByProgramId");
  return errDbNotFound;
}

ZelStatus DbRecordingList::GetItemForRecording(DbRecording* recording, ref<DbRecordingListItem>* out) {
  DbCacheListLock hold(this);
  // Answers for an empty list before the recording's showing has to be fetched.
  if (entryCountM == 0) {
    LogNotFound("GetIndexForRecording");
    return errDbNotFound;
  }
  int32_t index = -1;
  if (ZelStatus status = GetIndexForRecording(recording, &index)) return status;
  ZelStatus status = FilledItem(index, out);
  DbRecordingListLogError(status, 751);
  return status;
}

ZelStatus DbRecordingList::GetIndexForRecording(DbRecording* recording, int32_t* index) {
  ref<DbShowing> showing;
  if (ZelStatus status = recording->GetShowingObject(&showing)) return status;
  return GetIndexForRecordingAndShowing(recording, showing.get(), index);
}

ZelStatus DbRecordingList::GetIndexForRecordingAndShowing(DbRecording* recording, DbShowing* showing,
                                                          int32_t* index) {
  if (entryCountM == 0) {
    LogNotFound("GetIndexForRecordingAndShowing");
    return errDbNotFound;
  }
  ref<ZelString> key = MakeKey(recording, showing);
  const char* want = key->Utf8();
  char have[48];
  int32_t lo = 0, hi = entryCountM;
  // Entries before lo sort below the key and entries from hi on do not. The loop stops with one
  // candidate left, so lo itself may still be below the key.
  while (hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    FormatEntryKey(pEntriesM[mid], have, sizeof have);
    if (strcmp(have, want) >= 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  uint32_t id = recording->GetObjectRef().idFile;
  // Starts at lo and so may step over one smaller key. With keys A, B, C and C wanted, the
  // bisection ends at lo = 1, the scan passes B and matches C. The id decides the match; a greater
  // key ends the search.
  for (int32_t i = lo; i < entryCountM; i++) {
    FormatEntryKey(pEntriesM[i], have, sizeof have);
    if (strcmp(have, want) > 0) break;
    if (pEntriesM[i].recordingId == id) {
      *index = i;
      return kZelOk;
    }
  }
  LogNotFound("GetIndexForRecordingAndShowing");
  return errDbNotFound;
}

ref<ZelString> DbRecordingList::MakeKey(DbRecording* recording, DbShowing* showing) {
  int32_t state = recording->GetState();
  ZelTime keyTime;
  // Mirrors the padding rule in FillEntry: the actual start time in these states, otherwise the
  // showing's start less the recording's padding. The result must equal the entry's key, or the
  // bisection looks in the wrong place.
  if (state == 3 || state == 4 || state == 5) {
    keyTime = recording->GetStartTime();
  } else {
    showing->GetStartTime(&keyTime);
    keyTime = At(keyTime, -static_cast<int64_t>(recording->GetStartPadding()));
  }
  int32_t day = 0, second = 0;
  keyTime.ToDaySeconds(&day, &second);
  ref<ZelString> key;
  DbActiveLeaf(&key, Pool(), state, day, second, recording->GetObjectRef().idFile);
  return key;
}

ref<ZelString> DbRecordingList::GetEntryKey(const DbRecordingListEntry& entry) {
  char text[48];
  FormatEntryKey(entry, text, sizeof text);
  return new (Pool()) ZelString(text);
}

// --- iterators ---

bool DbRecordingList::Iterator::FAccepts(const DbRecordingListItem* item) const {
  // A null item is the end of the list. Accepting it is what stops the loops in Next and
  // MakeIterator.
  if (!item || !filterM) return true;
  const DbRecordingListEntry& e = item->Entry();
  ZelTime end = usePaddedEndM ? e.PaddedEnd() : e.ExpirationTime();
  // Both ends are inclusive: for a range starting at 20:00:00, an entry that ends exactly then is
  // accepted.
  return e.PaddedStart() <= rangeEndM && end >= rangeStartM;
}

ZelStatus DbRecordingList::Iterator::Next() {
  while (errorM == kZelOk && currentM) {
    ref<DbRecordingListItem> next;
    // The lock is taken anew for each step, so the list may change in between; the step then fails
    // with errFsWatchBroken. On an error currentM keeps the old item, but FValid turns false.
    if ((errorM = listM->GetNextItem(currentM.get(), &next))) return errorM;
    currentM = next;
    if (FAccepts(currentM.get())) break;
  }
  return errorM;
}

ref<DbRecordingList::Iterator> DbRecordingList::MakeIterator(ZelStatus error, DbRecordingListItem* first,
                                                             int32_t filter, int32_t usePaddedEnd,
                                                             const ZelTime& start, const ZelTime& end) {
  ref<Iterator> it = new (Pool()) Iterator();
  it->errorM = error;
  it->listM = this;
  it->currentM = first;
  it->filterM = filter;
  it->usePaddedEndM = usePaddedEnd;
  it->rangeStartM = start;
  it->rangeEndM = end;
  // Moves to the first accepted entry, so a new iterator already stands on a match, at the end, or
  // on an error.
  while (it->errorM == kZelOk && !it->FAccepts(it->currentM.get())) {
    ref<DbRecordingListItem> next;
    // Uses the locked variant because the callers of MakeIterator already hold the list lock.
    it->errorM = GetNextItemLocked(it->currentM.get(), &next);
    if (it->errorM == kZelOk) it->currentM = next;
  }
  return it;
}

ref<DbRecordingList::Iterator> DbRecordingList::FromFirst(int32_t filter, int32_t usePaddedEnd, const ZelTime& start,
                                                          const ZelTime& end) {
  ref<DbRecordingListItem> first;
  // An empty list gives a null item with an OK status, so the iterator is at its end without an
  // error.
  ZelStatus status = entryCountM > 0 ? FilledItem(0, &first) : kZelOk;
  return MakeIterator(status, first.get(), filter, usePaddedEnd, start, end);
}

ref<DbRecordingList::Iterator> DbRecordingList::CreateIterator() {
  DbCacheListLock hold(this);
  return FromFirst(0, 0, ZelTime(), ZelTime());
}

ref<DbRecordingList::Iterator> DbRecordingList::GetRecordingsOnTunerInRange(const ZelTime& start,
                                                                            const ZelTime& end) {
  DbCacheListLock hold(this);
  // Unlike the other two iterator makers, this one reports an empty list as errDbNotFound in the
  // iterator's error.
  if (entryCountM == 0) {
    LogNotFound("GetRecordingsOnTunerInRange");
    return MakeIterator(errDbNotFound, nullptr, 1, 1, start, end);
  }
  // The list is ordered by rank before time: a finished or running
  // recording ranks before the scheduled ones and may still reach into the
  // range, so no entry can be skipped by position. The filter picks them.
  return FromFirst(1, 1, start, end);
}

ref<DbRecordingList::Iterator> DbRecordingList::GetRecordingsInExpirationRange(const ZelTime& start,
                                                                               const ZelTime& end) {
  DbCacheListLock hold(this);
  // The 0 makes the filter test the expiration time instead of the padded end.
  return FromFirst(1, 0, start, end);
}

ZelStatus DbRecordingList::GetNextItem(const DbRecordingListItem* item, ref<DbRecordingListItem>* out) {
  DbCacheListLock hold(this);
  return GetNextItemLocked(item, out);
}

ZelStatus DbRecordingList::GetNextItemLocked(const DbRecordingListItem* item, ref<DbRecordingListItem>* out) {
  // An index means something only for the list state it was taken from; after a change it could
  // point at another recording or past the end.
  if (item->GetChangeCount() != changeCountM) return errFsWatchBroken;
  int32_t i = item->GetIndex() + 1;
  if (i >= entryCountM) {
    *out = nullptr;
    return kZelOk;
  }
  return FilledItem(i, out);
}
