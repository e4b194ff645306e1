// The repair tool's report of the volume's use: files, collisions,
// wasted space, fragmentation and each zone's buddy map.
#include "mfs/fsfix_internal.h"

#include <algorithm>
#include <cinttypes>

#include "mfs/fstool.h"

namespace fsfix_internal {

namespace {

// Percent x 100 of part in whole, at most 10000; 0 for an empty whole.
uint32_t Ratio(uint64_t part, uint64_t whole) {
  // Integer division drops the remainder, so 1 of 3 gives 3333, printed as 33.33. The cap matters
  // because sizes come from the nodes and may claim more bytes than their runs hold.
  if (whole == 0) return 0;
  uint64_t r = part * 10000 / whole;
  return static_cast<uint32_t>(std::min<uint64_t>(r, 10000));
}
// The wasted share: nothing is wasted of no capacity.
uint32_t Wasted(uint64_t used, uint64_t capacity) {
  // Cannot wrap below zero, since Ratio stops at 10000; used 2 of 3 gives 10000 - 6666 = 3334.
  return capacity == 0 ? 0 : 10000 - Ratio(used, capacity);
}

}  // namespace

// Prints two sorts of figures: countsM, which RunPass resets, describes the last pass alone, while
// the rehash, collision-bit and unknown-type totals add up over all passes.
void Fixer::Report() {
  const PassCounts& c = countsM;
  uint64_t appPages = 0, mediaPages = 0;
  // Any zone not owned by media counts as application, the same split ZoneOf makes. A page shared
  // by two runs is in covered twice.
  for (auto& z : zonesM) (z->zone->Owner() == fsZoneMedia ? mediaPages : appPages) += z->covered;

  sinkM->Print(kFsFixInfo, "scanned %d files, covering %d extents\n", static_cast<int>(c.files),
               static_cast<int>(c.extents));
  // More files than the volume was made for is no damage: counted, it would
  // fail every repair of a full box, which then never reaches its check.
  if (c.files > gM->hdrM.nodesWantedM)
    sinkM->Notice(kFsFixError, "# of files exceeds volume's nominal limit!\n");
  sinkM->Print(kFsFixInfo, "%d application pages in use\n", static_cast<int>(appPages));
  sinkM->Print(kFsFixInfo, "%d media pages in use\n", static_cast<int>(mediaPages));

  sinkM->Print(kFsFixHeading, "Inode table collision details\n");
  sinkM->Print(kFsFixInfo, "%d hash collisions in node table.\n", static_cast<int>(c.collisions));
  if (c.longestRun)
    sinkM->Print(kFsFixInfo, "%d hash collisions in longest run.\n", static_cast<int>(c.longestRun));
  // The longest cluster counts, not the one with most collisions: 5 occupied slots with 1
  // collision win over 4 slots with 3, and 1 is printed.
  if (c.longestBusy)
    sinkM->Print(kFsFixInfo, "%d hash collisions in longest busy run.\n", static_cast<int>(c.longestBusy));
  if (c.notHome)
    sinkM->Print(kFsFixInfo, "%d files aren't in their primary hash locations.\n",
                 static_cast<int>(c.notHome));
  if (rehashedM)
    sinkM->Print(kFsFixInfo, "%d files were successfully rehashed.\n", static_cast<int>(rehashedM));
  if (bitsClearedM)
    sinkM->Print(kFsFixInfo, "%d hash-collision bits were cleared.\n", static_cast<int>(bitsClearedM));
  // An added bit is reported as an error, unlike a cleared one: without it a lookup could stop
  // before reaching its node, while a spare bit only makes the probe longer.
  if (bitsAddedM)
    sinkM->Print(kFsFixError, "%d hash-collision bits were added.\n", static_cast<int>(bitsAddedM));

  // Hundredths are printed with two digits: 5.05 % is not 5.5 %.
  sinkM->Print(kFsFixHeading, "Allocation Details\n");
  // CheckFile fails such a node and Visit clears its slot, so a later pass would not normally meet
  // it again.
  if (unknownTypesM) sinkM->Print(kFsFixInfo, "%d files of unknown types\n", static_cast<int>(unknownTypesM));
  uint32_t r = Ratio(c.inlineFiles, c.appFiles);
  sinkM->Print(kFsFixInfo, "%d/%d application inline files, %d.%02d%%\n", static_cast<int>(c.inlineFiles),
               static_cast<int>(c.appFiles), static_cast<int>(r / 100), static_cast<int>(r % 100));
  const uint64_t appCapacity = appPages * kSectorBytes;
  r = Wasted(c.appBytes, appCapacity);
  // The min keeps the unsigned difference from wrapping when the sizes exceed the capacity; the
  // line then shows 0 bytes.
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in normal application region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(appCapacity - std::min(c.appBytes, appCapacity)));
  const uint64_t inlineCapacity = static_cast<uint64_t>(c.inlineFiles) * kFsNodeInlineBytes;
  r = Wasted(c.inlineBytes, inlineCapacity);
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in inlined application region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(inlineCapacity - std::min(c.inlineBytes, inlineCapacity)));
  sinkM->Print(kFsFixInfo, "%d media files\n", static_cast<int>(c.mediaFiles));
  const uint64_t mediaCapacity = mediaPages * kSectorBytes;
  r = Wasted(c.streamBytes, mediaCapacity);
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in media region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(mediaCapacity - std::min(c.streamBytes, mediaCapacity)));

  if (c.files > 0) {
    sinkM->Print(kFsFixHeading, "Fragmentation:\n");
    // Kept in hundredths to avoid floating point: 7 extents in 3 files give 233, printed as 2.33.
    // Inline files count as files but add no extents, so the average can be below 1.
    const uint64_t average = static_cast<uint64_t>(c.extents) * 100 / c.files;
    sinkM->Print(kFsFixInfo, "average  extents/file is %d.%02d\n", static_cast<int>(average / 100),
                 static_cast<int>(average % 100));
    sinkM->Print(kFsFixInfo, "worst    extents/file is %d\n", static_cast<int>(c.worst));
    int expected = 1;
    // Steps through 25 and 12 and stops at 6, so the figure is 3 whatever the volume holds.
    for (int v = 25; v > 10; v /= 2) expected++;
    sinkM->Print(kFsFixInfo, "expected extents/file (approx) is %d\n ", expected);
  }

  sinkM->Print(kFsFixHeading, "Application region:\n");
  for (auto& z : zonesM)
    if (z->zone->Owner() != fsZoneMedia) CheckZone(*z);
  sinkM->Print(kFsFixHeading, "Media region:\n");
  for (auto& z : zonesM)
    if (z->zone->Owner() == fsZoneMedia) CheckZone(*z);
}

// Compares three accounts of one zone: the pages the runs cover, the free count in the zone header
// and the free blocks in the buddy map. It only reports and changes nothing.
void Fixer::CheckZone(const ZoneCheck& z) {
  const FsZone* zone = z.zone;
  const uint32_t nPage = zone->NPage(), avail = zone->CPageAvail();
  sinkM->Print(kFsFixInfo, "zone contains %d pages: %d allocated; %d free\n", static_cast<int>(nPage),
               static_cast<int>(nPage - avail), static_cast<int>(avail));
  if (z.covered == nPage - avail)
    sinkM->Print(kFsFixInfo, "inode allocations match allocated page count\n");
  else
    sinkM->Print(kFsFixError, "file inodes cover %d pages, inconsistent with zone header\n",
                 static_cast<int>(z.covered));

  // A set bit j in bucket i marks a free block of CPageBlock() << i pages, starting j such blocks
  // into the zone.
  bool uncoalesced = false, broken = false;
  uint64_t free = 0;
  const uint32_t nBucket = zone->NBucket();
  for (uint32_t i = 0; i < nBucket; i++) {
    const FsBitmap* bucket = zone->Bucket(i);
    const uint32_t nBit = bucket->NBit();
    for (uint32_t j = 0; j < nBit; j++) {
      // The loop's own j++ completes the skip: from 64, j becomes 95 and then 96.
      if (!bucket->Test(j)) {
        // Skip clear words whole.
        if ((j & 31) == 0 && !bucket->AnySet(j, 32)) j += 31;
        continue;
      }
      // Buddies differ in the lowest bit, as 6 and 7 do. With an odd number of bits the last one
      // has no buddy, hence the bound.
      if ((j ^ 1) < nBit && bucket->Test(j ^ 1)) uncoalesced = true;
      // No page may be free at two levels. Upward, bit 5 of bucket 0 lies inside bit 2 of bucket 1
      // and bit 1 of bucket 2; downward, bit 3 of bucket 2 spans bits 12 to 15 of bucket 0. One
      // overlap settles the answer, so the search ends there.
      for (uint32_t h = i + 1; h < nBucket && !broken; h++)
        if (zone->Bucket(h)->Test(j >> (h - i))) broken = true;
      for (uint32_t l = 0; l < i && !broken; l++)
        if (zone->Bucket(l)->AnySet(j << (i - l), 1u << (i - l))) broken = true;
      // With blocks of 8 pages, a bit in bucket 2 adds 32. Overlapping blocks are each added in
      // full, so a broken tree can also upset the count compared below.
      free += static_cast<uint64_t>(zone->CPageBlock()) << i;
    }
  }
  if (uncoalesced) sinkM->Print(kFsFixError, "bitmap - uncoalesced buddies\n");
  if (broken) sinkM->Print(kFsFixError, "bitmap - buddy tree broken\n");
  if (!uncoalesced && !broken)
    sinkM->Print(kFsFixInfo, "buddy-map is internally consistent, %d pages marked free\n",
                 static_cast<int>(free));
  if (free != avail)
    sinkM->Print(kFsFixError, " buddy-map count inconsistent w/ zone-header free-page-count\n");
}

}  // namespace fsfix_internal
