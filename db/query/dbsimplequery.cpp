// Schedule walks: a prefix scan of "/Schedule" over one station's entries,
// each entry's StationDay fetched by its fsid.
#include "db/query/dbsimplequery.h"

#include <cstdio>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/query/dbstationshowings.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"

namespace {

// Added to or taken from a bound so that a strict comparison admits the exact boundary: a start of
// 20:00:00 is below a limit of 20:00:01, and a start of 20:30:00 is above a last of 20:29:59.
const ZelTime kSecond(ZelTime::kNsPerSec);

// One station's schedule entries in name (time) order.
class ScheduleScan {
 public:
  ScheduleScan(ZelMempool* pool, uint32_t station)
      : stationM(station), scanM(pool, DirPath(pool)->Utf8(), Prefix(station).text) {}

  bool FValid() const { return scanM.FValid(); }
  void Next() { scanM.Next(); }
  void Prev() { scanM.Prev(); }
  // errNmNameNotFound (a missing directory included) counts as nothing found.
  ZelStatus Error() const {
    ZelStatus s = scanM.Error();
    return s == errNmNameNotFound ? errDbNotFound : s;
  }
  // Parses the current entry; false for a name of another form or station.
  bool Parse(ZelTime* start, ZelTime* end) const {
    // start and end are meaningful to callers only after a true return, so each caller tests the
    // result before it looks at them.
    uint32_t station = 0;
    bool complete = false;
    if (DbParseScheduleName(scanM.GetName(), &station, start, end, &complete) != 0) return false;
    return station == stationM;
  }
  uint32_t FsId() const { return scanM.GetFsId(); }
  ZelStatus FetchDay(ref<DbStationDay>* out) const {
    return DbStationDay::Fetch(DbObjId{scanM.GetFsId(), -1}, out);
  }
  // Advances to the first entry that parses and ends after time.
  void PositionAt(const ZelTime& time) {
    // Names that do not parse are passed over here, whereas the collecting loop in Entries stops
    // at the first one. When no entry ends after time the scan runs off its end and FValid turns
    // false.
    for (; scanM.FValid(); scanM.Next()) {
      ZelTime start, end;
      if (Parse(&start, &end) && end > time) return;
    }
  }

 private:
  struct PrefixText {
    char text[16];
  };
  // The colon is part of the prefix so that station 12 does not also match the names of station
  // 123. The id is printed as signed, so ids above INT32_MAX come out negative; the longest text,
  // "-2147483648:", takes 13 bytes with its terminator and fits the 16.
  static PrefixText Prefix(uint32_t station) {
    PrefixText p;
    snprintf(p.text, sizeof p.text, "%d:", static_cast<int32_t>(station));
    return p;
  }
  static ref<ZelString> DirPath(ZelMempool* pool) {
    ref<ZelString> path;
    DbSchedulePath(&path, pool);
    return path;
  }

  uint32_t stationM;
  NmPrefixScan scanM;
};

ZelMempool* Pool() { return DbDatabase::GetMempool(); }

// A plain copy of what the walks need from an entry, so that nothing refers to the scan once it is
// closed. Only the range walk uses start, to stop at entries beyond its end.
struct Entry {
  uint32_t fsid;
  ZelTime start;
};

// The station's entries from the one positioned at time on (or, backward,
// down to the first), up to the first that does not parse. The scan is
// closed before any StationDay is read: the supersession tests scan the
// same directory, and two scans of it must not be open at once.
ZelStatus Entries(uint32_t station, const ZelTime& time, bool backward, std::vector<Entry>* out) {
  // Both directions begin at the same entry, the first that ends after time, since that one may
  // contain time itself. If there is none, the loop does not run and the list stays empty.
  ScheduleScan scan(Pool(), station);
  scan.PositionAt(time);
  for (; scan.FValid(); backward ? scan.Prev() : scan.Next()) {
    ZelTime start, end;
    if (!scan.Parse(&start, &end)) break;
    out->push_back(Entry{scan.FsId(), start});
  }
  return scan.Error();
}

// The two refs hold both objects while their slots are overwritten; without them the first Set
// could release the object still to be stored. An empty or one-element stretch leaves lo >= hi and
// nothing moves.
void ReverseFrom(ZelCoreArray* array, int32_t first) {
  for (int32_t lo = first, hi = array->Count() - 1; lo < hi; lo++, hi--) {
    ref<ZelCore> a = array->Get(lo);
    ref<ZelCore> b = array->Get(hi);
    array->Set(lo, b.get());
    array->Set(hi, a.get());
  }
}

ZelTime StartOf(const DbShowing* s) {
  ZelTime t;
  s->GetStartTime(&t);
  return t;
}
ZelTime EndOf(const DbShowing* s) {
  ZelTime t;
  s->GetEndTime(&t);
  return t;
}

// What ends a walk without a result is no error.
ZelStatus WalkStatus(ZelStatus s) {
  return (s == errDbNotFound || s == errNmNameNotFound) ? kZelOk : s;
}

// The forward walk of DbFindShowingsOfStation and DbFindNextShowing: the
// first candidate must end after time (or, startsAfter, start after it).
ZelStatus WalkForward(uint32_t station, const ZelTime& time, int32_t max, bool startsAfter, ZelCoreArray* out) {
  std::vector<Entry> entries;
  ZelStatus status = Entries(station, time, false, &entries);
  ZelTime last(0);
  for (size_t e = 0; status == kZelOk && e < entries.size() && out->Count() < max; e++) {
    ref<DbStationDay> day;
    if ((status = DbStationDay::Fetch(DbObjId{entries[e].fsid, -1}, &day)) != kZelOk) break;
    for (int32_t i = 0; i < day->GetShowingCount() && out->Count() < max && !status; i++) {
      ref<DbShowing> showing;
      if ((status = day->GetShowing(i, &showing)) != kZelOk) break;
      if (StartOf(showing.get()) <= last) continue;
      bool first = out->Count() == 0;
      if (first && !(startsAfter ? StartOf(showing.get()) > time : EndOf(showing.get()) > time)) continue;
      int32_t superseded = 0;
      if ((status = DbFShowingSuperseded(showing.get(), &superseded)) != kZelOk) break;
      // Set before superseded is looked at, so a superseded showing moves the mark too. After one
      // from 20:00 to 20:30 last is 20:29:59: a start of 20:15 is passed over, a start of 20:30 is
      // taken.
      last = EndOf(showing.get()) - kSecond;
      if (!superseded) out->Append(showing.get());
    }
    if (status) break;
  }
  return WalkStatus(status);
}

// Walks entries and the showings within each day from last to first, so results are appended in
// descending order and turned round at the end. Showings already in out neither count towards max
// nor move.
ZelStatus WalkBackward(uint32_t station, const ZelTime& time, int32_t max, ZelCoreArray* out) {
  ZelStatus status = kZelOk;
  int32_t firstNew = out->Count();
  // Makes the strict test below accept a showing that starts exactly at time.
  ZelTime limit = time + kSecond;
  {
    std::vector<Entry> entries;
    status = Entries(station, time, true, &entries);
    for (size_t e = 0; status == kZelOk && e < entries.size() && out->Count() - firstNew < max; e++) {
      ref<DbStationDay> day;
      if ((status = DbStationDay::Fetch(DbObjId{entries[e].fsid, -1}, &day)) != kZelOk) break;
      for (int32_t i = day->GetShowingCount() - 1; i >= 0 && out->Count() - firstNew < max; i--) {
        ref<DbShowing> showing;
        if ((status = day->GetShowing(i, &showing)) != kZelOk) break;
        if (!(StartOf(showing.get()) < limit)) continue;
        int32_t superseded = 0;
        if ((status = DbFShowingSuperseded(showing.get(), &superseded)) != kZelOk) break;
        if (superseded) continue;
        out->Append(showing.get());
        // The next one taken must start strictly earlier, so a second showing with the same start
        // in another day is not added. Superseded showings have already been skipped and leave the
        // limit where it was.
        limit = StartOf(showing.get());
      }
      if (status) break;
    }
  }
  // Only what this call added is turned round.
  ReverseFrom(out, firstNew);
  return WalkStatus(status);
}

// The range walk behind both result forms; take(showing) appends one.
template <class Take>
ZelStatus WalkRange(const DbObjId& stationRef, const ZelTime& from, const ZelTime& to, int32_t overlap,
                    Take take) {
  // Entries are read from the first that ends after from, so a day already under way at from is
  // included.
  std::vector<Entry> entries;
  ZelStatus status = Entries(stationRef.idFile, from, false, &entries);
  ZelTime last = from;
  // Entries come in time order, so the first one starting after to ends the walk without fetching
  // its day.
  for (size_t n = 0; status == kZelOk && n < entries.size() && entries[n].start <= to; n++) {
    ref<DbStationDay> day;
    if ((status = DbStationDay::Fetch(DbObjId{entries[n].fsid, -1}, &day)) != kZelOk) break;
    for (int32_t i = 0; i < day->GetShowingCount(); i++) {
      ref<DbShowing> showing;
      if ((status = day->GetShowing(i, &showing)) != kZelOk) break;
      ZelTime s = StartOf(showing.get());
      ZelTime e = EndOf(showing.get());
      // errDbNotFound serves as the stop signal here: it ends the inner loop, fails the outer
      // loop's condition, and WalkStatus turns it into success. With to at 21:00, a showing from
      // 20:30 to 21:00 stops the walk without overlap but is still taken with it.
      if (overlap ? s >= to : e >= to) {
        status = errDbNotFound;
        break;
      }
      // With overlap, a showing already running at from gets in by its end: for from at 20:10, one
      // from 20:00 to 20:30 fails the start test but ends after from. Without overlap, a start
      // equal to from is left out, because last begins at from.
      if (!(s > last || (overlap && e > from))) continue;
      int32_t superseded = 0;
      if ((status = DbFShowingSuperseded(showing.get(), &superseded)) != kZelOk) break;
      last = e - kSecond;
      if (!superseded) take(showing.get());
    }
  }
  return WalkStatus(status);
}

}  // namespace

ZelStatus DbFindStationDayAtTime(uint32_t station, const ZelTime& time, ref<DbStationDay>* day,
                                 int32_t* afterGuide) {
  *day = nullptr;
  *afterGuide = 1;
  DbReadOnlyTxnGuard guard;
  // Every showing's supersession test comes here: the kept entries spare
  // the name space's scan while the schedule directory is unchanged.
  uint32_t keptDay = 0;
  // A false return means the kept entries cannot answer and the scan below must. On true,
  // afterGuide is already set, and a zero keptDay means that no entry covers time.
  if (DbKeptStationDayAtTime(station, time, &keptDay, afterGuide)) {
    if (keptDay == 0) return errDbNotFound;
    return DbStationDay::Fetch(DbObjId{keptDay, -1}, day);
  }
  *afterGuide = 1;
  uint32_t taken = 0;
  ZelStatus status;
  {
    ScheduleScan scan(Pool(), station);
    // The first entry in name order that covers time wins, which is what the supersession test
    // relies on. With entries 00:00 to 06:00 and 12:00 to 18:00, 08:00 finds no day but clears
    // afterGuide, while 19:00 leaves it at 1.
    for (; scan.FValid(); scan.Next()) {
      ZelTime start, end;
      if (!scan.Parse(&start, &end) || !(time < end)) continue;
      *afterGuide = 0;
      if (start <= time) {
        taken = 1;
        break;
      }
    }
    if (taken) return scan.FetchDay(day);
    status = scan.Error();
  }
  // A scan that ended normally found no covering entry; other errors pass through so that the
  // caller's job can repeat the lookup.
  return status == kZelOk ? errDbNotFound : status;
}

ZelStatus DbFindShowingAtTimeFlags(const DbObjId& station, const ZelTime& time, ref<DbStationDay>* day,
                                   int32_t* index, ref<DbShowing>* showing, int32_t* flags) {
  *showing = nullptr;
  *flags = 0;
  *index = 0;
  // Held to the end so that the day lookup, the read of the showing and the supersession test run
  // in one transaction.
  DbReadOnlyTxnGuard guard;
  int32_t afterGuide = 0;
  ZelStatus status = DbFindStationDayAtTime(station.idFile, time, day, &afterGuide);
  // Tested before status, since a time after the guide also finds no day: both bits are then set
  // and flags is 3.
  if (afterGuide) *flags |= 1;
  if (status == kZelOk) status = (*day)->GetShowingAt(time, index, showing);
  if (status == kZelOk && *showing) {
    int32_t superseded = 0;
    status = DbFShowingSuperseded(showing->get(), &superseded);
    // A superseded showing is reported as not found. The showing and index are cleared, but day
    // keeps the StationDay that was found.
    if (status == kZelOk && superseded) {
      *index = 0;
      status = errDbNotFound;
    }
  }
  if (status == errDbNotFound) *flags |= 2;
  if (status != kZelOk) *showing = nullptr;
  return status;
}

ZelStatus DbFindShowingAtTime(const DbObjId& station, const ZelTime& time, ref<DbStationDay>* day,
                              int32_t* index, ref<DbShowing>* showing) {
  int32_t flags = 0;
  return DbFindShowingAtTimeFlags(station, time, day, index, showing, &flags);
}

ZelStatus DbFShowingSuperseded(const DbShowing* showing, int32_t* superseded) {
  *superseded = 0;
  ref<DbStationDay> day;
  int32_t afterGuide = 0;
  // Looks up which StationDay now answers for the showing's own start time and compares files. If
  // the lookup yields a different file from the showing's own, the showing is superseded.
  ZelStatus status = DbFindStationDayAtTime(showing->GetStation().idFile, StartOf(showing), &day, &afterGuide);
  // With no entry covering the start, nothing has taken the showing's place, so it counts as
  // current.
  if (status == errDbNotFound) return kZelOk;
  if (status != kZelOk) return status;
  // A showing is a subobject of its StationDay: same file.
  *superseded = day->GetObjectRef().idFile != showing->GetObjectRef().idFile;
  return kZelOk;
}

ZelStatus DbFindShowingsOfStation(uint32_t station, const ZelTime& time, int32_t forward, int32_t max,
                                  ZelCoreArray* out) {
  DbTxnGuard guard;
  ZelStatus status = forward ? WalkForward(station, time, max, false, out) : WalkBackward(station, time, max, out);
  return guard.End(status);
}

ZelStatus DbFindNextShowing(uint32_t station, const ZelTime& time, ref<DbShowing>* out) {
  *out = nullptr;
  ZelCoreArray found(Pool(), 3);
  DbTxnGuard guard;
  // A showing on the air at time does not qualify, because the walk is asked for a start after
  // time rather than an end after it.
  ZelStatus status = guard.End(WalkForward(station, time, 1, true, &found));
  if (status != kZelOk) return status;
  // The walk reports an empty result as success, so the absence of a showing has to be recognised
  // by the count.
  if (found.Count() == 0) return errDbNotFound;
  *out = ref<DbShowing>(static_cast<DbShowing*>(found.Get(0).get()));
  return kZelOk;
}

ZelStatus DbGetShowingsInRange(const DbObjId& station, const ZelTime& from, const ZelTime& to, ZelCoreArray* out,
                               int32_t overlap) {
  DbTxnGuard guard;
  return guard.End(WalkRange(station, from, to, overlap, [out](DbShowing* s) { out->Append(s); }));
}

ZelStatus DbGetShowingIdsInRange(const DbObjId& station, const ZelTime& from, const ZelTime& to, DbIdList* out,
                                 int32_t overlap) {
  DbTxnGuard guard;
  // The id form goes through the same walk, so it still fetches each showing and applies the same
  // range and supersession rules.
  return guard.End(
      WalkRange(station, from, to, overlap, [out](DbShowing* s) { out->Append(s->GetObjectRef()); }));
}

int32_t DbFShowingEndsAfter(const DbShowing* showing, const ZelTime& time, int32_t endFlag) {
  // Strictly after: a showing that ends at 20:30 gives 0 for a time of 20:30 when endFlag is set.
  return (endFlag ? EndOf(showing) : StartOf(showing)) > time ? 1 : 0;
}

int32_t DbFShowingStartsBy(const DbShowing* showing, const ZelTime& time) {
  return (time.Value() == 0 || StartOf(showing) <= time) ? 1 : 0;
}

void DbReverseArray(ZelCoreArray* array) { ReverseFrom(array, 0); }
