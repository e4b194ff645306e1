/*
 * Works out how large a recording partition is and how much of it is used. GetPartitionSize tries
 * an environment override, then the stored active configuration, then the row of kConfigurations
 * that covers the media space; only errDbNotFound from the stored one leads on to the table. Both
 * of these start from GetMediaSpace, so a simulated disk size changes them too. GetDiskUsed stands
 * apart: it adds up sizes written in the names of directory entries, batch by batch.
 */
#include "db/config/dbdiskspaceallocation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/core/keluclipinfo.h"
#include "mfs/fsvolume.h"
#include "mfs/nmscan.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kActive = "/Config/DiskConfigurations/Active";
constexpr int32_t kUsedBatch = 100;

// Covers media spaces from lowest up to but not including highest, so 500000 falls in the second
// row, not the first. A size of -1 takes what the other two leave, and a row can have only one,
// since FitRow fills in just one.
struct Row {
  int32_t lowest, highest, user, clips, background;
};
constexpr Row kConfigurations[] = {
    {0, 500000, -1, 0, 0},
    {500000, 12240000, -1, 266240, 0},
    {12240000, 14000000, 11964416, -1, 0},
    {14000000, 18000000, -1, 3898176, 0},
    {18000000, 22000000, 17118208, -1, 0},
    {22000000, 25500000, -1, 3898176, 0},
    {25500000, 25663840, 25156608, -1, 0},
    {25663840, 25863840, 25337856, -1, 0},
    {25863840, 27000000, 24879104, -1, 0},
    {27000000, 28000000, 24879104, -1, 102400},
    {28000000, 29000000, 25391104, -1, 0},
    {29000000, 37000000, -1, 2936012, 0},
    {37000000, 38000000, 35191000, -1, 102400},
    {38000000, 38700000, 31663477, -1, 102400},
    {38700000, 41400000, -1, 3027148, 0},
    {41400000, 43400000, 35191000, -1, 102400},
    {43400000, 56000000, -1, 4194304, 0},
    {56000000, 59000000, 48201728, -1, 0},
    {59000000, 2147483647, -1, 10000000, 0},
};

// A set variable's decimal value.
bool Env(const char* name, int32_t* value) {
  // Text that does not start with a number reads as 0 but still counts as set: GetPartitionSize
  // passes over it, while GetMediaSpace takes 0 as the total.
  const char* text = getenv(name);
  if (!text) return false;
  *value = static_cast<int32_t>(strtol(text, nullptr, 10));
  return true;
}

const char* OverrideName(int32_t type) {
  switch (type) {
    case DbDiskSpaceAllocation::kUser: return "KELU_SIM_PARTITION_USER_SIZE";
    case DbDiskSpaceAllocation::kClips: return "KELU_SIM_PARTITION_KELU_CLIPS_SIZE";
    case DbDiskSpaceAllocation::kBackground: return "KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE";
    default: return nullptr;
  }
}

// The row's sizes with the rest given out; false when it is not sound.
bool FitRow(const Row& r, int32_t space, int32_t* user, int32_t* clips, int32_t* background) {
  *user = r.user;
  *clips = r.clips;
  *background = r.background;
  if (!(r.highest >= r.lowest && r.lowest >= 0 && r.highest > 0)) return false;
  if (r.lowest < r.user || r.lowest < r.clips || r.lowest < r.background) return false;
  // At 13000000 the row with user 11964416 gives clips 13000000 - 11964416 - 0 = 1035584. At
  // 1000000 the row with clips 266240 gives user 733760.
  if (*user >= 0) {
    if (*clips == -1)
      *clips = space - *user - *background;
    else if (*background == -1)
      *background = space - *user - *clips;
  } else if (*clips >= 0 || *background >= 0) {
    *user = space - *clips - *background;
  }
  // Added in 64 bits so that large sizes cannot wrap and pass.
  return static_cast<int64_t>(*user) + *clips + *background <= space;
}

// What one pass finds: size is the wanted type's stated size, sum the total of all stated sizes,
// rest is true when the wanted partition states none, base is the media space up to MaxDiskSize
// and extra the part above it.
struct Partitions {
  int32_t size = 0;
  int32_t sum = 0;
  bool rest = false;
  int32_t base = 0;
  int32_t extra = 0;
};

// Reads the active configuration for type in the current transaction.
ZelStatus ReadActive(ZelMempool* pool, int32_t type, int32_t total, Partitions* p) {
  static const DbAttrId kMax = DbAttrIdByName(112, "MaxDiskSize");
  static const DbAttrId kParts = DbAttrIdByName(112, "DiskPartitions");
  static const DbAttrId kId = DbAttrIdByName(111, "Id");
  static const DbAttrId kSize = DbAttrIdByName(111, "SizeInKb");
  *p = Partitions();
  ref<DbObject> config;
  ZelStatus s = DbDatabase::OpenObject(pool, kActive, &config);
  if (s) return s;
  if (config->GetCount(kMax) == 1) {
    int32_t max = config->GetIntAt(kMax, 0);
    p->base = total < max ? total : max;
    p->extra = total > max ? total - max : 0;
  }
  for (int32_t i = 0; i < config->GetCount(kParts); i++) {
    ref<DbObject> part;
    s = config->GetObject(kParts, i, &part);
    if (s) return s;
    int32_t id = part->GetCount(kId) > 0 ? part->GetIntAt(kId, 0) : -1;
    int32_t size = part->GetCount(kSize) > 0 ? part->GetIntAt(kSize, 0) : -1;
    if (id == type) {
      if (size >= 0) p->size = size;
      p->rest = size < 0;
    }
    // Counts every partition with a stated size, not just the wanted one, because the remainder is
    // base less this sum.
    if (size >= 0) p->sum += size;
  }
  return kZelOk;
}

// One batch of at most kUsedBatch names after *last; *count entries read.
ZelStatus UsedBatch(ZelMempool* pool, const char* dir, std::string* last, int32_t* count, int64_t* used) {
  *count = 0;
  int64_t sum = 0;
  std::string next = *last;
  // Each attempt starts sum, next and *count afresh; *used and *last move only after success, so a
  // retried batch is not counted twice.
  ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    *count = 0;
    sum = 0;
    next = *last;
    NmScan scan(pool, dir, last->c_str());
    for (; scan.FValid() && *count < kUsedBatch; scan.Next()) {
      const char* name = scan.GetName();
      if (!last->empty() && *last == name) continue;
      long first = 0, size = 0;
      // A name such as 5:340:x adds 340; one without two leading numbers adds nothing but still
      // counts toward the batch.
      if (sscanf(name, "%ld:%ld:", &first, &size) == 2) sum += size;
      next = name;
      ++*count;
    }
    return scan.Error();
  });
  if (s == errNmNameNotFound) return kZelOk;
  if (s == kZelOk) {
    *used += sum;
    *last = next;
  }
  return s;
}

// The loader weighs clips against partition 12 through these; whole-archive
// linking keeps this with every program that has the split.
const bool kClipReadersSet =
    (DbSetClipPartitionReader(&DbDiskSpaceAllocation::GetPartitionSize, &DbDiskSpaceAllocation::GetDiskUsed), true);

}  // namespace

void DbDiskSpaceAllocation::LogError(int32_t line, ZelStatus status) {
  if (status) ZelLog(0, prierr, "DbDiskSpaceAllocation", "%s at line %d", ZelErrorName(status), line);
}

ZelStatus DbDiskSpaceAllocation::GetMediaSpace(int32_t* total, int32_t* free) {
  uint32_t appTotal = 0, appFree = 0, mediaTotal = 0, mediaFree = 0;
  // The volume counts in half kilobytes, hence the shifts by one.
  pVolumeG->GetSpace(&appTotal, &appFree, &mediaTotal, &mediaFree);
  *total = static_cast<int32_t>(mediaTotal >> 1);
  *free = static_cast<int32_t>(mediaFree >> 1);
  int32_t value = 0;
  if (Env("KELU_SIMULATED_DISK_SIZE", &value)) *total = value;
  // Read second, so it wins when both are set; the free figure is not replaced.
  if (Env("CONFLICT_DISK_SIZE", &value)) *total = value;
  return kZelOk;
}

ZelStatus DbDiskSpaceAllocation::GetPartitionSize(ZelMempool* pool, int32_t type, int32_t* size) {
  *size = 0;
  int32_t value = 0;
  const char* name = OverrideName(type);
  if (name && Env(name, &value) && value > 0) {
    *size = value;
    return kZelOk;
  }
  ZelStatus s = GetPartitionSizeHelperNoRetry(pool, type, size);
  if (s == errDbNotFound) {
    int32_t user = 0, clips = 0, background = 0;
    s = FindActiveDiskConfiguration(pool, &user, &clips, &background);
    if (s == kZelOk) {
      // A type other than these three ends with 0 and kZelOk.
      if (type == kUser) *size = user;
      if (type == kClips) *size = clips;
      if (type == kBackground) *size = background;
    }
  }
  LogError(182, s);
  return s;
}

ZelStatus GetPartitionSizeHelperNoRetry(ZelMempool* pool, int32_t type, int32_t* size) {
  *size = 0;
  int32_t total = 0, free = 0;
  ZelStatus s = DbDiskSpaceAllocation::GetMediaSpace(&total, &free);
  if (s) {
    DbDiskSpaceAllocation::LogError(474, s);
    return s;
  }
  if (!pVolumeG) ZelAssertionFailure("database", __FILE__, __LINE__, "GetPartitionSizeHelperNoRetry");
  Partitions p;
  // ReadActive resets p on entry, so a retry does not add to an earlier attempt's sum.
  s = DbRetriedTransaction([&](TmTransaction*) { return ReadActive(pool, type, total, &p); });
  if (s == kZelOk) {
    *size = p.rest ? p.base - p.sum : p.size;
    // With a total of 40000000 and a MaxDiskSize of 30000000, extra is 10000000: user gets 9000000
    // more and clips 1000000, on top of a stated or a remaining size.
    if (p.extra > 0 && (type == 10 || type == 1)) *size += static_cast<int32_t>(p.extra * 0.9);
    if (p.extra > 0 && (type == 11 || type == 2)) *size += static_cast<int32_t>(p.extra * 0.1);
  }
  // Translated because GetPartitionSize falls back to the table on errDbNotFound alone.
  if (s == errNmNameNotFound) s = errDbNotFound;
  if (s != errDbNotFound) DbDiskSpaceAllocation::LogError(640, s);
  return s;
}

ZelStatus DbDiskSpaceAllocation::FindActiveDiskConfiguration(ZelMempool*, int32_t* user, int32_t* clips,
                                                             int32_t* background) {
  int32_t space = 0, free = 0;
  GetMediaSpace(&space, &free);
  if (space <= 0) return errDbCorruptObject;  // 0x30020: no media space to divide
  for (const Row& r : kConfigurations) {
    // Neighbouring rows share a border but do not overlap, so at most one can match; if that one
    // is unsound the search ends in errDbNotFound.
    if (!(space == r.lowest || (space > r.lowest && space < r.highest))) continue;
    // Left unset here: FitRow writes all three before its first check, so the log below can print
    // them for a rejected row.
    int32_t u, c, b;
    if (FitRow(r, space, &u, &c, &b)) {
      *user = u;
      *clips = c;
      *background = b;
      return kZelOk;
    }
    ZelLog(0, prierr, "DbDiskSpaceAllocation::FindActiveDiskConfiguration",
           "Error in MFS Allocation: total media space: %d, config: %d %d %d %d %d, computed: %d %d %d %d %d", space,
           r.lowest, r.highest, r.user, r.clips, r.background, r.lowest, r.highest, u, c, b);
  }
  return errDbNotFound;
}

ZelStatus DbDiskSpaceAllocation::GetDiskUsed(ZelMempool* pool, int32_t type, int32_t* used) {
  *used = 0;
  char dir[64];
  snprintf(dir, sizeof dir, "%s/%d", "/Recording/DiskUsed", type);
  std::string last;
  int64_t sum = 0;
  for (;;) {
    int32_t count = 0;
    ZelStatus s = UsedBatch(pool, dir, &last, &count, &sum);
    if (s) {
      LogError(341, s);
      LogError(220, s);
      return s;
    }
    // A short batch is the last. 250 entries take batches of 100, 100 and 50; 200 entries need a
    // third, empty one.
    if (count < kUsedBatch) break;
  }
  *used = static_cast<int32_t>(sum);
  return kZelOk;
}
