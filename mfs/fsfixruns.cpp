// The repair tool's checks of a node's runs against the zones: inside a
// zone, on its block grid, not free in its buddy map, owned once.
#include "mfs/fsfix_internal.h"

#include <cstdint>

#include "mfs/fstool.h"

namespace fsfix_internal {

bool Fixer::CheckRun(uint32_t id, bool media, uint32_t start, uint32_t count) {
  const char* region = media ? "media" : "application";
  const uint64_t last = static_cast<uint64_t>(start) + count - 1;
  ZoneCheck* z = ZoneOf(media, start);
  if (!z) {
    sinkM->Print(kFsFixError, " File id %ld run from %ld to %ld is not in any zone of the %s region!\n",
                 AsLong(id), AsLong(start), AsLong(static_cast<uint32_t>(last)), region);
    return false;
  }
  const FsZone* zone = z->zone;
  if (count > 0 && last > zone->IPageLast()) {
    sinkM->Print(kFsFixError, " File id %ld run from %ld to %ld runs past end of zone of the %s region!\n",
                 AsLong(id), AsLong(start), AsLong(static_cast<uint32_t>(last)), region);
    return false;
  }
  bool ok = true;
  const uint32_t block = zone->CPageBlock();
  // A run off the block grid could not be given back to the buddy map.
  if (count == 0 || count % block != 0 || (start - zone->IPageFirst()) % block != 0) {
    sinkM->Print(kFsFixError, "allocated extent %ld size %ld has invalid size\n", AsLong(start),
                 AsLong(count));
    ok = false;
  }
  if (count > 0 && MarkedFree(zone, start, count)) {
    if (optionsM.salvage) {
      sinkM->Print(kFsFixError, "allocated extent %ld size %ld is marked free, file may be corrupt\n",
                   AsLong(start), AsLong(count));
    } else {
      sinkM->Print(kFsFixError, "allocated extent %ld size %ld is marked free\n", AsLong(start),
                   AsLong(count));
      ok = false;
    }
  }
  bool shared = false;
  const uint32_t first = start - zone->IPageFirst();
  for (uint32_t p = first; p < first + count; p++) {
    if (z->owner.Test(p) || z->second.Test(p)) {
      if (!z->second.Test(p)) z->second.Set(p);
      shared = true;
    } else {
      z->owner.Set(p);
    }
  }
  if (shared) {
    sinkM->Print(kFsFixError, "extent %ld size %ld has multiple owners!\n", AsLong(start), AsLong(count));
    ok = false;
  }
  z->covered += count;
  return ok;
}

ZoneCheck* Fixer::ZoneOf(bool media, uint32_t sector) {
  for (auto& z : zonesM) {
    if ((z->zone->Owner() == fsZoneMedia) != media) continue;
    if (sector >= z->zone->IPageFirst() && sector <= z->zone->IPageLast()) return z.get();
  }
  return nullptr;
}

// Whether any part of the run lies in a block the buddy map calls free.
bool Fixer::MarkedFree(const FsZone* zone, uint32_t start, uint32_t count) {
  const uint32_t first = start - zone->IPageFirst();
  const uint32_t last = first + count - 1;
  for (uint32_t b = 0; b < zone->NBucket(); b++) {
    const uint64_t unit = static_cast<uint64_t>(zone->CPageBlock()) << b;
    const uint32_t lo = static_cast<uint32_t>(first / unit), hi = static_cast<uint32_t>(last / unit);
    if (zone->Bucket(b)->AnySet(lo, hi - lo + 1)) return true;
  }
  return false;
}

}  // namespace fsfix_internal
