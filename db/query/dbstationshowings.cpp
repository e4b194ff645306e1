// The kept stretch stands in for the schedule walks of dbsimplequery.cpp
// only where they would meet nothing but kept showings: a forward walk from
// time looks at entries from the first ending after it, and takes the first
// showing ending after it; a backward one takes, from that entry down, the
// last showing starting before time plus a second. Superseded showings end
// the stretch, so neither walk could skip one inside it.
#include "db/query/dbstationshowings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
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

// What the walk reads of a showing.
struct Fields {
  DbObjId id;
  uint32_t station;
  ZelTime start;
  ZelTime end;
  ZelTime tableStart;
};

// The fields of entry i's showing straight from the day's file, open in
// this transaction: a kept row needs no cache record, handle or watch of
// its own, and placing one evicts another. The fields are the ones a
// cached showing loads; anything the cache's load would refuse goes
// through the fetch, which answers as before.
ZelStatus ReadShowing(const DbStationDay* day, int32_t i, Fields* out) {
  DbObjId id = day->GetShowingId(i);
  out->tableStart = day->GetTableStart(i);
  ref<DbObject> object;
  if (DbDatabase::OpenObjectByObjId(DbDatabase::GetMempool(), id, &object) != kZelOk || !object ||
      !(object->GetObjIdOf() == id) || object->GetType() != DbShowingBaseData::kTypeCode) {
    ref<DbShowing> showing;
    if (ZelStatus s = day->GetShowing(i, &showing)) return s;
    out->id = showing->GetObjectRef();
    out->station = showing->GetStation().idFile;
    showing->GetStartTime(&out->start);
    showing->GetEndTime(&out->end);
    return kZelOk;
  }
  bool set = false;
  out->id = id;
  out->station = object->GetObjIdIfSet(DbShowingBaseData::kAttrStation, &set).idFile;
  out->start.FromDaySeconds(object->GetIntOr(DbShowingBaseData::kAttrDate, 0),
                            object->GetIntOr(DbShowingBaseData::kAttrTime, 0));
  out->end = ZelTime(out->start.Value() +
                     static_cast<int64_t>(object->GetIntOr(DbShowingBaseData::kAttrDuration, 0)) * ZelTime::kNsPerSec);
  return kZelOk;
}

// --- what the process keeps across loads ---

// Bounds of the process's copies, sized by the guide: a 500-station,
// 14-day guide's 7,000 days all fit (about 1 KB a day of 24 showings, some
// 7 MB of the process's own memory at that size), so that a query over any
// of them reads no day twice while it is unchanged. A full map is emptied,
// the stale copies first.
constexpr size_t kKeptStations = 1024;

struct KeptStation {
  bool plain;
  std::vector<Entry> entries;
};
struct KeptDay {
  uint64_t stamp;
  std::vector<Fields> rows;
};
struct ProcessKeep {
  FsDibs* dibs = nullptr;
  // The schedule directory's stamp that every kept station's entries share.
  uint64_t dirStamp = 0;
  std::unordered_map<uint32_t, KeptStation> stations;
  std::unordered_map<uint32_t, KeptDay> days;
};

// Private to the process (as its one thread uses the database); a process
// started from another begins with the copies it had, still stamped.
ProcessKeep& TheKeep() {
  static ProcessKeep* keep = new ProcessKeep();
  FsDibs* dibs = DbWatchTable();
  if (keep->dibs != dibs) {
    keep->stations.clear();
    keep->days.clear();
    keep->dibs = dibs;
  }
  return *keep;
}

uint64_t StampOf(uint32_t fsid) {
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->ChangeStamp(fsid) : 0;
}

// The station's entries, kept or read now. REQUIRES: a transaction. The
// stamp is taken before the read, so a change meanwhile shows next time.
ZelStatus EntriesOf(uint32_t station, const KeptStation** out, uint32_t dir, uint64_t* dirStamp) {
  ProcessKeep& keep = TheKeep();
  *out = nullptr;
  *dirStamp = StampOf(dir);
  if (*dirStamp != keep.dirStamp) {
    keep.stations.clear();
    keep.dirStamp = *dirStamp;
  }
  auto found = keep.stations.find(station);
  if (found != keep.stations.end()) {
    *out = &found->second;
    return kZelOk;
  }
  KeptStation read;
  ZelStatus status = kZelOk;
  read.plain = ReadEntries(DbDatabase::GetMempool(), station, &read.entries, &status);
  if (status) return status;
  if (keep.stations.size() >= kKeptStations) keep.stations.clear();
  *out = &keep.stations.emplace(station, std::move(read)).first->second;
  return kZelOk;
}

// The day's showings, kept or read now (every one of them). REQUIRES: a
// transaction.
ZelStatus DayOf(uint32_t fsid, const KeptDay** out) {
  ProcessKeep& keep = TheKeep();
  *out = nullptr;
  uint64_t stamp = StampOf(fsid);
  auto found = keep.days.find(fsid);
  if (found != keep.days.end()) {
    if (found->second.stamp == stamp) {
      *out = &found->second;
      return kZelOk;
    }
    keep.days.erase(found);
  }
  ref<DbStationDay> day;
  if (ZelStatus s = DbStationDay::Fetch(DbObjId{fsid, -1}, &day)) return s;
  KeptDay read{stamp, {}};
  int32_t n = day->GetShowingCount();
  read.rows.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++)
    if (ZelStatus s = ReadShowing(day.get(), i, &read.rows[static_cast<size_t>(i)])) return s;
  if (keep.days.size() >= static_cast<size_t>(kDbKeptGuideDays)) {
    for (auto it = keep.days.begin(); it != keep.days.end();)
      it = it->second.stamp != StampOf(it->first) ? keep.days.erase(it) : std::next(it);
    if (keep.days.size() >= static_cast<size_t>(kDbKeptGuideDays)) keep.days.clear();
  }
  *out = &keep.days.emplace(fsid, std::move(read)).first->second;
  return kZelOk;
}

}  // namespace

bool DbKeptStationDayAtTime(uint32_t station, const ZelTime& time, uint32_t* fsid, int32_t* afterGuide) {
  uint32_t dir = DbGetScheduleDirFsId();
  // Without the stamps nothing kept could be told stale.
  if (!DbWatchTable() || dir == 0) return false;
  const KeptStation* kept = nullptr;
  uint64_t dirStamp = 0;
  if (EntriesOf(station, &kept, dir, &dirStamp) != kZelOk || !kept->plain) return false;
  // Every entry parses and names the station: the scan's walk, in the same
  // order, over the same entries.
  *fsid = 0;
  *afterGuide = 1;
  for (const Entry& e : kept->entries) {
    if (!(time < e.end)) continue;
    *afterGuide = 0;
    if (e.start <= time) {
      *fsid = e.fsid;
      break;
    }
  }
  return true;
}

DbStationShowings::DbStationShowings(ZelMempool*)
    : stationM(0), keptM(0), beforeEndM(0), droppedEndM(0), lastPartialM(0), restStartM(0), walkedToEndM(0), entriesM(0),
      entryEndsM{}, dayFsidsM{}, dayStampsM{}, dirFsidM(0), dirStampM(0), countM(0), rowsM{} {}

void DbStationShowings::Drop() {
  keptM = 0;
  lastPartialM = 0;
  walkedToEndM = 0;
  entriesM = 0;
  countM = 0;
}

bool DbStationShowings::FValid() {
  if (!keptM) return false;
  bool same = StampOf(dirFsidM) == dirStampM;
  for (int32_t e = 0; same && e < entriesM; e++) same = StampOf(dayFsidsM[e]) == dayStampsM[e];
  if (!same) Drop();
  return keptM != 0;
}

void DbStationShowings::Keep(const Row& row, bool summed) {
  if (summed && countM == kBefore) {
    droppedEndM = std::max(droppedEndM, rowsM[0].end);
    std::copy(rowsM + 1, rowsM + countM, rowsM);
    countM--;
  }
  rowsM[countM++] = row;
}

ZelStatus DbStationShowings::Load(uint32_t station, const ZelTime& time, int32_t after) {
  Drop();
  stationM = station;
  const KeptStation* kept = nullptr;
  dirFsidM = DbGetScheduleDirFsId();
  ZelStatus status = EntriesOf(station, &kept, dirFsidM, &dirStampM);
  if (status || !kept->plain) return status;
  const std::vector<Entry>& entries = kept->entries;
  size_t first = 0;
  while (first < entries.size() && !(entries[first].end > time)) first++;
  if (first == entries.size()) return kZelOk;
  beforeEndM = INT64_MIN;
  droppedEndM = INT64_MIN;
  for (size_t e = 0; e < first; e++) beforeEndM = std::max(beforeEndM, entries[e].end.Value());
  int32_t past = 0;
  bool plain = true;
  size_t e = first;
  // The walk ends in the entry it leaves part-way, if any: only the last
  // walked entry may be partial.
  for (; e < entries.size() && plain && past < after && countM < kMaxRows && entriesM < kMaxEntries; e++) {
    const KeptDay* day = nullptr;
    if ((status = DayOf(entries[e].fsid, &day)) != kZelOk) break;
    dayFsidsM[entriesM] = entries[e].fsid;
    dayStampsM[entriesM] = day->stamp;
    entryEndsM[entriesM] = entries[e].end.Value();
    int32_t n = static_cast<int32_t>(day->rows.size()), i = 0;
    ZelTime stopStart(INT64_MAX);
    for (; i < n && past < after && countM < kMaxRows; i++) {
      const Fields& f = day->rows[static_cast<size_t>(i)];
      plain = f.station == station && f.start.Value() > 0 && f.tableStart == f.start &&
              !Superseded(entries, f.id.idFile, f.start);
      if (!plain) {
        stopStart = f.start;
        break;
      }
      // The first row that ends after time is not one of the kBefore rows
      // before it: a window reaching that many rows back reads them all here.
      Keep(Row{f.id.idFile, f.id.idSubobject, f.start.Value(), f.end.Value(), entriesM},
           past == 0 && !(f.end > time));
      if (f.end > time) past++;
    }
    entriesM++;
    if (i < n) {
      // Left part-way: the rows not read start no earlier than their table says.
      lastPartialM = 1;
      ZelTime rest = std::min(stopStart, day->rows[static_cast<size_t>(i)].tableStart);
      for (int32_t r = i + 1; r < n; r++) rest = std::min(rest, day->rows[static_cast<size_t>(r)].tableStart);
      restStartM = rest.Value();
    }
  }
  if (status) {
    Drop();
    return status;
  }
  walkedToEndM = e == entries.size() && !lastPartialM;
  keptM = countM > 0;
  if (!keptM) Drop();
  return kZelOk;
}

int32_t DbStationShowings::Position(const ZelTime& time) const {
  if (time.Value() < beforeEndM) return -1;
  for (int32_t e = 0; e < entriesM; e++)
    if (entryEndsM[e] > time.Value()) return e;
  return -1;
}

bool DbStationShowings::Find(uint32_t station, const ZelTime& time, int32_t forward, int32_t* index) const {
  if (!keptM || station != stationM) return false;
  int32_t at = Position(time);
  if (at < 0) return false;
  if (forward) {
    // Every row before the first that ends after time is passed over by
    // the walk too, whether its entry is looked at or not; the rows not
    // kept all end by droppedEndM.
    if (time.Value() < droppedEndM) return false;
    for (int32_t i = 0; i < countM; i++) {
      if (!(End(i) > time)) continue;
      if (rowsM[i].entry < at) return false;
      *index = i;
      return true;
    }
    return false;
  }
  ZelTime limit = time + kSecond;
  if (at == entriesM - 1 && lastPartialM && restStartM < limit.Value()) return false;
  for (int32_t i = countM - 1; i >= 0; i--) {
    if (rowsM[i].entry > at || !(Start(i) < limit)) continue;
    *index = i;
    return true;
  }
  // The answer lies before the kept rows, if anywhere.
  return false;
}

bool DbStationShowings::FNoneForward(uint32_t station, const ZelTime& time) const {
  if (!keptM || station != stationM || !walkedToEndM) return false;
  // An entry before the walk, or a row read and dropped, may still end
  // after time.
  if (time.Value() < beforeEndM || time.Value() < droppedEndM) return false;
  for (int32_t i = 0; i < countM; i++)
    if (End(i) > time) return false;
  return true;
}
