// Guide day bounds and the small helpers beside the cached lists.
#include "db/cache/dbstationdaystatistics.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/perflog.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

// Turns the object names in the schedule directory into a first and a last covered day and keeps
// them for later questions. UpdateBounds does the scan; GetBounds and FAnyFutureEpg start one
// themselves just while none has finished, so later guide changes show up after the next
// UpdateBounds call. The other functions share no state with the class: they convert program
// identifiers, compare time ranges, and read the name space under a read-only transaction guard.
const DbProgramIdKey kDbEmptyProgramIdKey = {0, 0};

namespace {

const char* ThreadIdent() {
  const char* name = ZelThread::CurrentName();
  return name ? name : "NULL Thread";
}

int32_t DayOf(const ZelTime& t) {
  int32_t day = 0, seconds = 0;
  t.ToDaySeconds(&day, &seconds);
  return day;
}

int32_t Today() {
  ZelTime now;
  now.SetNow();
  return DayOf(now);
}

}  // namespace

DbStationDayStatistics::DbStationDayStatistics()
    : ZelCore(kOwnerExecutive), lockM(0), foundM(0), firstDayM(0), lastDayM(0), fHaveUpdatedBoundsOnceM(0) {}

void DbStationDayStatistics::UpdateBounds() {
  ZelPerfScope scope(0x2001c);
  ref<ZelString> dir;
  DbSchedulePath(&dir, Pool());
  bool any = false;
  ZelTime earliest, latest;
  NmScanNoTrans scan(Pool(), dir->Utf8(), nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    uint32_t station = 0;
    ZelTime start, end;
    bool complete = false;
    if (DbParseScheduleName(scan.GetName(), &station, &start, &end, &complete) != 0) continue;
    if (!any || start < earliest) earliest = start;
    if (!any || end > latest) latest = end;
    any = true;
  }
  // A day whose last showing ends at midnight does not cover the next day.
  latest -= ZelTime(ZelTime::kNsPerSec);
  // With no schedule names and today as day 100, the bounds become 100 and 99: a range of no days,
  // for which FAnyFutureEpg answers false.
  int32_t today = any ? 0 : Today();
  // The lock is taken after the scan, so it is held just for the four stores, and GetBounds cannot
  // copy a mix of old and new bounds.
  ZelSpinGuard hold(&lockM);
  foundM = any ? 1 : 0;
  firstDayM = any ? DayOf(earliest) : today;
  lastDayM = any ? DayOf(latest) : today - 1;
  fHaveUpdatedBoundsOnceM = 1;
}

void DbStationDayStatistics::GetBounds(int32_t* found, int32_t* firstDay, int32_t* lastDay) {
  if (!fHaveUpdatedBoundsOnceM) {
    ZelLog(0, 3, ThreadIdent(), "DbStationDayStatistics::GetBounds fHaveUpdatedBoundsOnceM=false");
    UpdateBounds();
  }
  ZelSpinGuard hold(&lockM);
  *found = foundM;
  *firstDay = firstDayM;
  *lastDay = lastDayM;
}

bool DbStationDayStatistics::FAnyFutureEpg() {
  if (!fHaveUpdatedBoundsOnceM) {
    ZelLog(0, 3, ThreadIdent(), "DbStationDayStatistics::FAnyFutureEpg fHaveUpdatedBoundsOnceM=false");
    UpdateBounds();
  }
  return static_cast<uint32_t>(Today()) < static_cast<uint32_t>(lastDayM);
}

DbProgramIdKey DbProgramIdKey::Parse(const char* text) {
  // isalpha is undefined for negative values, so the character is made unsigned first.
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (isalpha(first)) {
    if (first != 'A') return kDbEmptyProgramIdKey;
    return DbProgramIdKey{'A', static_cast<uint32_t>(strtoul(text + 1, nullptr, 16))};
  }
  // Text without leading digits gives 0, which equals the empty key, as "0" does.
  return DbProgramIdKey{0, static_cast<uint32_t>(strtol(text, nullptr, 10))};
}

ref<ZelString> DbProgramIdKey::Format(const DbProgramIdKey& key, ZelMempool* pool) {
  char text[16];
  if (key.kind == 'A') {
    snprintf(text, sizeof text, "A%x", key.value);
  } else {
    // Printed as signed so that a negative number survives the round trip: "-5" is stored as
    // 0xfffffffb and comes back as "-5".
    snprintf(text, sizeof text, "%d", static_cast<int32_t>(key.value));
  }
  return new (pool) ZelString(text);
}

bool DbTimeRangesOverlap(const ZelTime& start1, const ZelTime& end1, const ZelTime& start2, const ZelTime& end2) {
  // Each range must end no earlier than the other starts: 10 to 20 and 20 to 30 overlap, 10 to 20
  // and 21 to 30 do not.
  return end1 >= start2 && end2 >= start1;
}

ZelStatus DbLookupPathOrAncestor(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type, int32_t* whole) {
  *whole = 1;
  *fsid = 0;
  if (path[0] != '/') return errDbNotFound;
  std::string copy(path);
  DbReadOnlyTxnGuard guard;
  for (;;) {
    ZelStatus status = NmPath::Lookup(pool, copy.c_str(), fsid, type);
    if (status != errNmNameNotFound && status != errNmNotDirectory) return status;
    *whole = 0;
    // Nothing is left to cut at the root, so its own failure ends the loop.
    if (copy == "/") return status;
    size_t slash = copy.rfind('/');
    // "/a/b" becomes "/a"; "/a" has its slash at 0 and keeps one character, "/".
    copy.resize(slash == 0 ? 1 : slash);
  }
}

ZelStatus DbCountDirectoryEntries(ZelMempool* pool, const char* path, int32_t* count) {
  *count = 0;
  DbReadOnlyTxnGuard guard;
  NmScan scan(pool, path, nullptr);
  for (; scan.FValid(); scan.Next()) (*count)++;
  ZelStatus status = scan.Error();
  if (status == errNmNameNotFound) {
    *count = 0;
    return kZelOk;
  }
  return status;
}
