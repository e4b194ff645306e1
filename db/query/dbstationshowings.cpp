// The kept stretch stands in for the schedule walks of dbsimplequery.cpp
// only where they would meet nothing but kept showings: a forward walk from
// time looks at entries from the first ending after it, and takes the first
// showing ending after it; a backward one takes, from that entry down, the
// last showing starting before time plus a second. Superseded showings end
// the stretch, so neither walk could skip one inside it.
#include "db/query/dbstationshowings.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmscan.h"
#include "runtime/zelstring.h"

namespace {

const ZelTime kSecond(ZelTime::kNsPerSec);

struct Entry {
  uint32_t fsid;
  ZelTime start;
  ZelTime end;
};

// Every schedule entry of the station in name order; false when one of the
// prefix does not parse or names another station (the walks would treat
// it in ways the stretch does not follow).
bool ReadEntries(ZelMempool* pool, uint32_t station, std::vector<Entry>* out, ZelStatus* status) {
  ref<ZelString> dir;
  DbSchedulePath(&dir, pool);
  char prefix[16];
  snprintf(prefix, sizeof prefix, "%d:", static_cast<int32_t>(station));
  NmPrefixScan scan(pool, dir->Utf8(), prefix);
  for (; scan.FValid(); scan.Next()) {
    Entry e{scan.GetFsId(), ZelTime(0), ZelTime(0)};
    uint32_t named = 0;
    bool complete = false;
    if (DbParseScheduleName(scan.GetName(), &named, &e.start, &e.end, &complete) != 0 || named != station)
      return false;
    out->push_back(e);
  }
  *status = scan.Error() == errNmNameNotFound ? static_cast<ZelStatus>(kZelOk) : scan.Error();
  return true;
}

// DbFShowingSuperseded over the entries read: the first entry covering the
// start decides.
bool Superseded(const std::vector<Entry>& entries, uint32_t fsid, const ZelTime& start) {
  for (const Entry& e : entries) {
    if (!(start < e.end)) continue;
    if (e.start <= start) return e.fsid != fsid;
  }
  return false;
}

}  // namespace

DbStationShowings::DbStationShowings(ZelMempool* pool)
    : stationM(0), keptM(0), beforeEndM(0), entryEndsM(pool, kOwnerDatabase), showingsM(pool, kOwnerDatabase),
      lastPartialM(0), restStartM(0), watchesM(pool) {}

ZelTime DbStationShowings::TimeAt(const ZelArray& a, int32_t at) {
  uint64_t v = (static_cast<uint64_t>(a.Get(at)) << 32) | a.Get(at + 1);
  return ZelTime(static_cast<int64_t>(v));
}

void DbStationShowings::AppendTime(ZelArray* a, const ZelTime& t) {
  uint64_t v = static_cast<uint64_t>(t.Value());
  a->Append(static_cast<uint32_t>(v >> 32));
  a->Append(static_cast<uint32_t>(v));
}

DbObjId DbStationShowings::Id(int32_t index) const {
  return DbObjId{showingsM.Get(index * kShowingWords), static_cast<int32_t>(showingsM.Get(index * kShowingWords + 1))};
}

void DbStationShowings::Drop() {
  keptM = 0;
  lastPartialM = 0;
  entryEndsM.Remove(0, entryEndsM.Count());
  showingsM.Remove(0, showingsM.Count());
  watchesM.Clear();
}

bool DbStationShowings::FValid() {
  if (keptM && watchesM.FirstChanged() != kZelOk) Drop();
  return keptM != 0;
}

ZelStatus DbStationShowings::Load(uint32_t station, const ZelTime& time, int32_t after) {
  Drop();
  stationM = station;
  std::vector<Entry> entries;
  ZelStatus status = kZelOk;
  if (!ReadEntries(DbDatabase::GetMempool(), station, &entries, &status) || status) return status;
  size_t first = 0;
  while (first < entries.size() && !(entries[first].end > time)) first++;
  if (first == entries.size()) return kZelOk;
  beforeEndM = ZelTime(INT64_MIN);
  for (size_t e = 0; e < first; e++)
    if (entries[e].end > beforeEndM) beforeEndM = entries[e].end;
  // Placed inside the transaction that read them, as an item's are.
  watchesM.Add(DbGetScheduleDirFsId());
  int32_t past = 0;
  bool plain = true;
  for (size_t e = first; e < entries.size() && plain && past < after; e++) {
    ref<DbStationDay> day;
    if ((status = DbStationDay::Fetch(DbObjId{entries[e].fsid, -1}, &day)) != kZelOk) break;
    watchesM.Add(entries[e].fsid);
    AppendTime(&entryEndsM, entries[e].end);
    int32_t n = day->GetShowingCount(), i = 0;
    ZelTime stopStart(INT64_MAX);
    for (; i < n && past < after; i++) {
      ref<DbShowing> showing;
      if ((status = day->GetShowing(i, &showing)) != kZelOk) break;
      ZelTime start, end;
      showing->GetStartTime(&start);
      showing->GetEndTime(&end);
      DbObjId id = showing->GetObjectRef();
      plain = showing->GetStation().idFile == station && start.Value() > 0 && day->GetTableStart(i) == start &&
              !Superseded(entries, id.idFile, start);
      if (!plain) {
        stopStart = start;
        break;
      }
      showingsM.Append(id.idFile);
      showingsM.Append(static_cast<uint32_t>(id.idSubobject));
      AppendTime(&showingsM, start);
      AppendTime(&showingsM, end);
      showingsM.Append(static_cast<uint32_t>(e - first));
      if (end > time) past++;
    }
    if (status) break;
    if (i < n) {
      // Left part-way: the rows not read start no earlier than their table says.
      lastPartialM = 1;
      restStartM = std::min(stopStart, day->GetTableStart(i));
      for (int32_t r = i + 1; r < n; r++)
        if (day->GetTableStart(r) < restStartM) restStartM = day->GetTableStart(r);
    }
  }
  if (status) {
    Drop();
    return status;
  }
  keptM = Count() > 0;
  if (!keptM) Drop();
  return kZelOk;
}

int32_t DbStationShowings::Position(const ZelTime& time) const {
  if (time < beforeEndM) return -1;
  int32_t walked = entryEndsM.Count() / 2;
  for (int32_t e = 0; e < walked; e++)
    if (TimeAt(entryEndsM, 2 * e) > time) return e;
  return -1;
}

bool DbStationShowings::Find(uint32_t station, const ZelTime& time, int32_t forward, int32_t* index) const {
  if (!keptM || station != stationM) return false;
  int32_t at = Position(time);
  if (at < 0) return false;
  int32_t n = Count();
  if (forward) {
    // Every kept showing before the first that ends after time is passed
    // over by the walk too, whether its entry is looked at or not.
    for (int32_t i = 0; i < n; i++) {
      if (!(End(i) > time)) continue;
      if (EntryOf(i) < at) return false;
      *index = i;
      return true;
    }
    return false;
  }
  ZelTime limit = time + kSecond;
  int32_t walked = entryEndsM.Count() / 2;
  if (at == walked - 1 && lastPartialM && restStartM < limit) return false;
  for (int32_t i = n - 1; i >= 0; i--) {
    if (EntryOf(i) > at || !(Start(i) < limit)) continue;
    *index = i;
    return true;
  }
  return false;
}
