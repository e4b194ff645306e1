#pragma once
// Which days the guide data covers, from the names of the StationDay
// objects; and small helpers beside the cached lists: program identifier
// texts, inclusive overlap of time ranges, the longest existing prefix of a
// path and a directory's entry count.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;
class ZelString;

class DbStationDayStatistics : public ZelCore {
 public:
  // Make with operator new (size, pool): nothing known yet.
  DbStationDayStatistics();

  // Rescans "/Schedule" outside transactions. REQUIRES: no transaction.
  void UpdateBounds();
  // Updates first when never updated. An empty guide answers found 0 and
  // lastDay == firstDay - 1.
  void GetBounds(int32_t* found, int32_t* firstDay, int32_t* lastDay);
  // Whether guide data reaches past today.
  bool FAnyFutureEpg();

  // Fields in order.
  volatile int32_t lockM;
  int32_t foundM;
  int32_t firstDayM;
  int32_t lastDayM;
  int32_t fHaveUpdatedBoundsOnceM;
};

// A program identifier in its compact form: kind 'A' with a hexadecimal
// number, or kind 0 with a decimal one.
struct DbProgramIdKey {
  uint8_t kind;
  uint32_t value;

  // "A1f" -> {'A', 31}; "123" -> {0, 123}; another letter: the empty key.
  static DbProgramIdKey Parse(const char* text);
  // "A%lx" or "%ld"; the string is the caller's.
  static ref<ZelString> Format(const DbProgramIdKey& key, ZelMempool* pool);
};
extern const DbProgramIdKey kDbEmptyProgramIdKey;

// Both ends inclusive: ranges that only touch overlap.
bool DbTimeRangesOverlap(const ZelTime& start1, const ZelTime& end1, const ZelTime& start2, const ZelTime& end2);

// The longest existing prefix of path: its fsid and type, *whole 1 when the
// whole path exists. errDbNotFound for a path not starting with "/"; other
// lookup errors are answered as they are. REQUIRES: a job or a transaction.
ZelStatus DbLookupPathOrAncestor(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type, int32_t* whole);

// Entries of a directory (a missing one has 0). REQUIRES: a job or a transaction.
ZelStatus DbCountDirectoryEntries(ZelMempool* pool, const char* path, int32_t* count);
