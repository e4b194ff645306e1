#pragma once
// Clean-up after the viewer changes location, signal sources or phone
// settings, or resets preferences: the objects that only served the old
// settings are marked as rubbish for the collector. Every database access
// runs in a retried transaction of its own and directories are walked
// outside transactions, so no transaction holds more than one object file
// of the walk. REQUIRES (all): no current transaction.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// The caller's progress object; the procedures allocate from its pool.
class DbCleanupProgress : public ZelCore {
 public:
  enum Phase : int32_t { kSchedules = 0, kHeadends = 1, kPostalCodes = 3 };
  explicit DbCleanupProgress(int32_t cookie = 0) : ZelCore(kOwnerDatabase), cookieM(cookie) {}
  // Called once per scanned directory entry with (phase, -1, -1, cookie).
  virtual void Progress(int32_t phase, int32_t current, int32_t total, int32_t cookie);

  int32_t cookieM;
};

// A keep-set of fsids: the key is the fsid, the value unused.
class DbFsidSet : public ZelHashTable<uint32_t, int32_t> {
 public:
  DbFsidSet(ZelMempool* pool, int32_t buckets);
  void Add(uint32_t fsid);
  bool FHas(uint32_t fsid);
};
constexpr int32_t kDbSmallKeepSet = 17;
constexpr int32_t kDbScheduleKeepSet = 1024;

// Adds the head-ends of /Setup's signal sources; the transaction's status.
ZelStatus DbCollectSetupHeadends(ZelMempool* pool, DbFsidSet* set);
// Adds the head-ends of every /PostalCode entry. An entry's error other
// than errDbNotFound, or the walk's, ends it and is answered.
ZelStatus DbCollectPostalCodeHeadends(ZelMempool* pool, DbFsidSet* set);

// Marks the postal codes that neither the location nor a satellite source
// keeps. Collection errors are not answered; the walk's first error is.
ZelStatus DbCleanupPostalCodes(DbCleanupProgress* progress);
// Marks the head-ends that neither /Setup nor a postal code names; marks
// nothing and answers the error when a collection fails.
ZelStatus DbCleanupHeadends(DbCleanupProgress* progress);
// Marks the schedules of stations no longer received and the ones older
// than yesterday.
ZelStatus DbCleanupSchedules(DbCleanupProgress* progress);
// The three above in order; the last one's status.
ZelStatus DbCleanupLocation(DbCleanupProgress* progress);
// Marks the area codes other than the local one unchanged for age seconds;
// errDbNotFound (nothing marked) without /State/PhoneConfig.
ZelStatus DbCleanupAreaCodes(ZelCore* context, int32_t age);
// Unlinks the tree's files, marks its objects and removes its directories;
// errNmDirectoryNotEmpty while marked objects still hold names in it.
ZelStatus DbRemoveTree(DbCleanupProgress* progress, const char* path);
