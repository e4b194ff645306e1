/*
 * Manages the free space of one range of volume sectors as a buddy allocator: bucket i holds a
 * bitmap of runs of (block size << i) sectors, and a set bit means a free run. The header fields
 * and bitmaps live in one sector image behind the object, so changing a bit changes what Sync
 * later seals and writes. FindRun tells which sizes can be had, AllocRun takes a run, FreeRun
 * gives it back and merges buddies, and the LoggedRun forms replay log records newer than the map.
 * Changes to runs are made under the volume's allocation lock and mark the map dirty.
 */
#include "mfs/fszone.h"

#include <new>

#include "mfs/fsbe.h"
#include "mfs/fscrc.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"

// Hooks for code outside the allocator, null until set. Without recordRun, AllocRun refuses a
// transaction and FreeRunLogged frees at once; without currentLogPage, Sync stamps the map with
// log page 0.
FsZoneLinks fsZoneLinksG = {nullptr, nullptr, nullptr};

namespace {

constexpr uint32_t kSector = 512;

// With no volume yet the flags read as 0, so the costly consistency check stays off.
uint32_t DebugFlags() { return pVolumeG ? pVolumeG->DebugFlags() : 0; }

// The head in front of the image, rounded so the image stays 8-aligned.
constexpr uint32_t HeadBytes(uint32_t head) { return (head + 7) & ~7u; }

// One sector more than the larger of the needed and the stated map size. The extra sector holds
// the object itself, with the map image following in the same allocation.
uint32_t AllocBytes(uint32_t nPage, uint32_t cPageBlock, uint32_t cPageMap) {
  uint32_t cPage = FsZone::MapSize(nPage, cPageBlock);
  if (cPageMap > cPage) cPage = cPageMap;
  return (cPage + 1) * kSector;
}

// Answers 1 for 0 and for 1, and leaves a power of two as it is; 5 gives 8.
uint32_t RoundPow2(uint32_t n) {
  uint32_t N = 1;
  while (N < n) N <<= 1;
  return N;
}

}  // namespace

// --- allocation lock ---

FsAllocHold::FsAllocHold() : pLockM(nullptr) {
  // The lock is remembered here so that the destructor releases the very one taken. Before the
  // volume or its globals exist there is nothing to lock and the hold does nothing.
  if (pVolumeG && pVolumeG->pVolumeGlobalsG) pLockM = pVolumeG->pVolumeGlobalsG->pAllocLockM;
  if (pLockM) pLockM->Acquire();
}

FsAllocHold::~FsAllocHold() {
  if (pLockM) pLockM->Release();
}

// --- sizes ---

uint32_t FsZone::GetCBucket(uint32_t nPage, uint32_t cPageBlock) {
  // Counts the doublings from one block until the whole zone is covered, plus one. 5 blocks pass
  // through 1, 2, 4 and 8, giving 4 buckets; the top one then describes a run longer than the zone
  // and can never have a free bit.
  uint32_t cBlock = nPage / cPageBlock;
  uint32_t cBucket = 1;
  uint32_t cBlockBucket = 1;
  while (cBlockBucket < cBlock) {
    cBlockBucket <<= 1;
    FsAssertText(cBlockBucket < 0x80000000u, "cBlockBucket < 0x80000000");
    cBucket++;
  }
  return cBucket;
}

uint32_t FsZone::MapSize(uint32_t nPage, uint32_t cPageBlock) {
  // Bucket bitmaps halve in length from n bits, so together they stay below 2n bits, hence 2 * (n
  // / 8) bytes. For 1024 blocks there are 11 buckets: 84 + 308 + 256 = 648 bytes, rounded up to 2
  // sectors.
  uint32_t n = RoundPow2((nPage + cPageBlock - 1) / cPageBlock);
  uint32_t k = GetCBucket(nPage, cPageBlock);
  uint64_t bytes = 84ull + 28ull * k + 2ull * (n / 8) + 511;
  return static_cast<uint32_t>(bytes / 512);
}

// --- making ---

void* FsZone::operator new(size_t s, uint32_t nPage, uint32_t cPageBlock,
                           uint32_t cPageMap) noexcept {
  // The size is computed from the zone's shape, so a derived class would not fit. Being noexcept,
  // a null from here makes the new expression yield null without running the constructor.
  FsAssertText(s == sizeof(FsZone), "s == sizeof(FsZone)");
  return FsAlloc(AllocBytes(nPage, cPageBlock, cPageMap));
}

void FsZone::operator delete(void* p, uint32_t, uint32_t, uint32_t) noexcept { FsFree(p); }
void FsZone::operator delete(void* p) noexcept { FsFree(p); }

uint32_t FsZone::Get(uint32_t off) const { return FsGet32(mapM + off); }
void FsZone::Put(uint32_t off, uint32_t v) { FsPut32(mapM + off, v); }

FsZone::FsZone(bool create, FsZoneOwner owner, uint32_t iPageMap, uint32_t iPageMapBackup,
               uint32_t cPageMap, uint32_t iPageFirst, uint32_t nPage, uint32_t cPageBlock,
               bool recovery)
    : fDirtyM(0), pNextM(nullptr), mapM(nullptr), cbAllocM(0) {
  // The image begins right after the head, so the head must fit in the one sector AllocBytes adds.
  static_assert(HeadBytes(sizeof(FsZone)) <= 512, "the zone head fits the spare sector");
  mapM = reinterpret_cast<uint8_t*>(this) + HeadBytes(sizeof(FsZone));
  cbAllocM = AllocBytes(nPage, cPageBlock, cPageMap);
  // A partial last block could not be represented in the bitmaps.
  FsAssertText(!(nPage % cPageBlock), "! (nPage % cPageBlock)");
  uint32_t cBucket = GetCBucket(nPage, cPageBlock);
  FsAssertText(cBucket <= kMaxBucket, "cBucket <= kMaxBucket");

  if (create) {
    for (uint32_t i = 0; i < cPageMap * kSector; i++) mapM[i] = 0;
    Put(kFsZoneMapOwner, owner);
    Put(kFsZoneMapIPageMap, iPageMap);
    Put(kFsZoneMapIPageBackup, iPageMapBackup);
    Put(kFsZoneMapCPageMap, cPageMap);
    Put(kFsZoneMapIPageFirst, iPageFirst);
    Put(kFsZoneMapIPageLast, iPageFirst + nPage - 1);
    Put(kFsZoneMapNPage, nPage);
    Put(kFsZoneMapCPageBlock, cPageBlock);
    // Starts at 0 although the zone is empty: the FreeRun calls below add each block's sectors
    // until the count reaches nPage.
    Put(kFsZoneMapCPageAvail, 0);
    Put(kFsZoneMapCutoff, 0);
    Put(kFsZoneMapNBucket, cBucket);
  } else {
    ZelStatus err = ReadCopy(iPageMap, cPageMap);
    // Sync writes the same image to both places, so the backup also names the primary's sector and
    // the checks below hold for either copy.
    if (err != kZelOk && iPageMapBackup) ReadCopy(iPageMapBackup, cPageMap);
    FsAssertText(Get(kFsZoneMapIPageMap) == iPageMap, "mapM.iPageMapM == iPageMap");
    FsAssertText(Get(kFsZoneMapCPageMap) == cPageMap, "mapM.cPageMapM == cPageMap");
    FsAssertText(Get(kFsZoneMapIPageLast) == Get(kFsZoneMapIPageFirst) + nPage - 1,
                 "mapM.iPageLastM == mapM.iPageFirstM + nPage - 1");
    FsAssertText(Get(kFsZoneMapNPage) == nPage, "mapM.nPageM == nPage");
    FsAssertText(Get(kFsZoneMapCPageBlock) == cPageBlock, "mapM.cPageBlockM == cPageBlock");
    FsAssertText(Get(kFsZoneMapNBucket) == cBucket, "mapM.nBucketM == cBucket");
    // A recovery mount tolerates a bad free count here, since ReinitBuddies can rebuild the count
    // and the bitmaps.
    if (!recovery) FsAssertText(Get(kFsZoneMapCPageAvail) <= nPage, "mapM.cPageAvailM <= nPage");
  }

  // Needs the header fields in the image, so it runs after they are filled in or read, and before
  // any run is freed.
  LayOutBuckets(create, recovery);

  if (create) {
    uint32_t cBlock = (nPage + cPageBlock - 1) / cPageBlock;
    for (uint32_t j = 0; j < cBlock; j++) {
      ZelStatus err = FreeRun(iPageFirst + j * cPageBlock, cPageBlock);
      FsAssertText(err == kZelOk, "err == 0x00000000");
    }
    // A fresh zone has coalesced into its largest runs.
    bool pow2 = (cBlock & (cBlock - 1)) == 0;
    // With 8 blocks everything merges into bit 0 of the top bucket (3). With 5 blocks the top
    // bucket's run would be too long, so bit 0 of bucket 2 covers blocks 0 to 3 and block 4 stays
    // alone.
    const FsBitmap* pBucket = Bucket(pow2 ? cBucket - 1 : cBucket - 2);
    FsAssertText(pBucket->Test(0), "pBucket->Test (0)");
    FsAssertText(pBucket->CSet(), "pBucket->CSet ()");
    FsAssertText(CPageAvail() == nPage, "mapM.cPageAvailM == nPage");
    MarkDirty();
  }
}

// One copy of the map into the image; errFsZoneMapCrc when its CRC is bad.
ZelStatus FsZone::ReadCopy(uint32_t iPage, uint32_t cPageMap) {
  if (!pVolumeG) return errFsOutsideDisks;
  ZelStatus err = pVolumeG->Read(iPage, mapM, cPageMap * kSector);
  if (err != kZelOk) return err;
  // The CRC covers the size the copy itself states; a size that is not
  // what was read cannot be checked and counts as a mismatch.
  uint32_t cPageStored = Get(kFsZoneMapCPageMap);
  if (cPageStored == 0 || cPageStored > cPageMap) return errFsZoneMapCrc;
  if (!FsCrcValid(mapM, cPageStored * kSector, kFsZoneMapCrc)) return errFsZoneMapCrc;
  return kZelOk;
}

void FsZone::LayOutBuckets(bool create, bool recovery) {
  uint32_t cBucket = NBucket();
  uint32_t cBlock = (NPage() + CPageBlock() - 1) / CPageBlock();
  FsAssertText(cBlock, "cBlockMap");
  uint32_t N = RoundPow2(cBlock);
  // Signed 64-bit, so a map too small for its own header goes negative and fails the check in the
  // loop instead of wrapping to a huge size.
  int64_t cbMap = static_cast<int64_t>(CPageMap()) * kSector - 4 * cBucket - 80;
  uint8_t* pbMap = mapM + kFsZoneMapVBucket + 4 * cBucket;
  for (uint32_t i = 0; i < cBucket; i++) {
    // 5 blocks round up to 8, giving bitmaps of 8, 4, 2 and 1 bits. Bits for blocks past the
    // zone's end exist but must stay clear; CheckConsistency rejects them.
    uint32_t nBit = N >> i;
    uint32_t sBucket = FsBitmap::ImageSize(nBit);
    FsAssertText(cbMap >= sBucket, "cbMap >= sBucket");
    new (&vBucketM[i]) FsBitmap(pbMap, nBit, create, recovery);
    pbMap += sBucket;
    cbMap -= sBucket;
  }
  FsAssertText(static_cast<size_t>(pbMap - reinterpret_cast<uint8_t*>(this)) <= cbAllocM,
               "((size_t) (pbMap - (uchar*) this)) <= cbAlloc");
}

// Copies the next zone's place and shape into this map so the chain can be followed from disk.
// They are values of the moment, and the in-memory link pNextM is not changed.
void FsZone::SetNext(const FsZone* next) {
  Put(kFsZoneMapNextIPageMap, next->IPageMap());
  Put(kFsZoneMapNextIPageBackup, next->IPageMapBackup());
  Put(kFsZoneMapNextCPageMap, next->CPageMap());
  Put(kFsZoneMapNextNPage, next->NPage());
  Put(kFsZoneMapNextCPageBlock, next->CPageBlock());
  MarkDirty();
}

// --- buckets and runs ---

uint32_t FsZone::MpIBucketCPage(uint32_t iBucket) const {
  FsAssertText(iBucket < NBucket(), "iBucket < mapM.nBucketM");
  return CPageBlock() << iBucket;
}

// Exact requests must be a power of two of blocks and fit the zone, or they assert. Inexact ones
// get a best fit: a bucket one size down is chosen when rounding up would waste more than 10
// percent. With 8-sector blocks, 120 sectors waste 6 percent of 128 and get bucket 4, while 72
// would waste 43 percent and get bucket 3, 64 sectors.
uint32_t FsZone::GetBucket(uint32_t cPage, bool exact) const {
  uint32_t cPageBlock = CPageBlock();
  if (exact) FsAssertText(!(cPage % cPageBlock), "! (cPage % mapM.cPageBlockM)");
  FsAssertText(NBucket(), "mapM.nBucketM");
  // Blocks rounded up, so the bucket's run is never below the request.
  uint32_t cBlock = cPage / cPageBlock + (cPage % cPageBlock ? 1 : 0);
  uint32_t i = GetCBucket(cBlock, 1) - 1;
  if (i >= NBucket()) {
    if (exact) FsAssertText(!exact, "! fExact");
    return NBucket() - 1;
  }
  uint32_t s = MpIBucketCPage(i);
  if (s != cPage) {
    if (exact) FsAssertText(!exact, "! fExact");
    if (i > 0 && static_cast<uint64_t>(s - cPage) * 100 / s > 10) return i - 1;
  }
  return i;
}

// Inverse of MapBuddyToRun. In a zone starting at 1000 with 8-sector blocks, the run of 32 sectors
// at 1096 is block 12, 4 blocks long, which halves twice to bucket 2, bit 3. The run's end is left
// to CheckRunInZone.
void FsZone::MapRunToBuddy(uint32_t iPage, uint32_t cPage, uint32_t* iBucketOut,
                           uint32_t* iBitOut) const {
  FsAssertText(this != nullptr, "this != (0)");
  uint32_t cPageBlock = CPageBlock();
  FsAssertText(cPage && !(cPage % cPageBlock), "! (cPage % mapM.cPageBlockM)");
  FsAssertText(iPage >= IPageFirst() && !((iPage - IPageFirst()) % cPageBlock),
               "iPage >= mapM.iPageFirstM && ! ((iPage - mapM.iPageFirstM) % mapM.cPageBlockM)");
  uint32_t iBit = (iPage - IPageFirst()) / cPageBlock;
  uint32_t cBlock = cPage / cPageBlock;
  // A run is a buddy only when its size is a bucket's and it starts on a
  // multiple of that size; halving anything else would name another run.
  FsAssertText(!(cBlock & (cBlock - 1)) && !(iBit % cBlock),
               "! (cBlock & (cBlock - 1)) && ! (iBit % cBlock)");
  uint32_t iBucket = 0;
  while (cBlock > 1) {
    cBlock >>= 1;
    iBit >>= 1;
    iBucket++;
  }
  FsAssertText(iBucket < NBucket(), "iBucket < mapM.nBucketM");
  *iBucketOut = iBucket;
  *iBitOut = iBit;
}

void FsZone::MapBuddyToRun(uint32_t iBucket, uint32_t iBit, uint32_t* iPageOut,
                           uint32_t* cPageOut) const {
  FsAssertText(iBucket < NBucket(), "iBucket < mapM.nBucketM");
  uint32_t cPage = CPageBlock() << iBucket;
  // Worked in 64 bits so that a bad bit number fails the range check rather than wrapping back
  // into the zone.
  uint64_t iPage = IPageFirst() + (static_cast<uint64_t>(iBit) << iBucket) * CPageBlock();
  FsAssertText(iPage <= IPageLast(), "iPage <= mapM.iPageLastM");
  *iPageOut = static_cast<uint32_t>(iPage);
  *cPageOut = cPage;
}

void FsZone::CheckRunInZone(uint32_t iPage, uint32_t cPage) const {
  FsAssertText(static_cast<uint64_t>(iPage) + cPage - 1 <= IPageLast(),
               "iPage + cPage - 1 <= mapM.iPageLastM");
}

// Reports the largest free run obtainable whole, at or below the wanted bucket, and the wanted
// size if a larger run could be split for it. With 8-sector blocks and free runs of 32 and 256, a
// request for 64 answers 32 and 64. It takes no lock, and AllocRun asserts that the run exists, so
// the caller must keep the zone unchanged between the two calls.
bool FsZone::FindRun(uint32_t cPage, uint32_t* cPageNoSplit, uint32_t* cPageSplit) const {
  uint32_t i = GetBucket(cPage, false);
  *cPageNoSplit = 0;
  *cPageSplit = 0;
  for (uint32_t j = i + 1; j-- > 0;) {
    if (Bucket(j)->CSet()) {
      *cPageNoSplit = MpIBucketCPage(j);
      break;
    }
  }
  for (uint32_t j = i + 1; j < NBucket(); j++) {
    if (Bucket(j)->CSet()) {
      *cPageSplit = MpIBucketCPage(i);
      break;
    }
  }
  return *cPageNoSplit || *cPageSplit;
}

void FsZone::DebugCheck() const {
  if (DebugFlags() & kMfsDebugCheckZones)
    FsAssertText(CheckConsistency() == 0, "CheckConsistency() == 0x00000000");
}

ZelStatus FsZone::AllocRun(TmTransaction* trans, uint32_t fsid, uint32_t cPage, bool split,
                           uint32_t* iPage) {
  // A program linked without the run-log record (a plain archive drops its
  // static constructor) would leak every run of a failed commit.
  if (trans && !fsZoneLinksG.recordRun) {
    MfsLog("No run-log hook: allocation of %u sectors for %u refused\n", cPage, fsid);
    return errFsZoneNoRunLog;
  }
  // cPage must be a bucket's exact size, such as FindRun answers; anything else asserts.
  uint32_t iBucketAlloc = GetBucket(cPage, true);
  FsAllocHold hold;
  DebugCheck();
  uint32_t iBit;
  if (split) {
    // Splitting is allowed only when no run of the asked size is free, so larger runs are not
    // broken up needlessly.
    FsAssertText(!Bucket(iBucketAlloc)->CSet(), "! mapM.vBucketM [iBucketAlloc]->CSet ()");
    uint32_t j = iBucketAlloc + 1;
    while (j < NBucket() && !Bucket(j)->CSet()) j++;
    // An index past the last bucket becomes the not-found value, so the assertion catches it
    // before Bucket(j) is used.
    iBit = j < NBucket() ? Bucket(j)->Find() : 0xFFFFFFFFu;
    FsAssertText(iBit != 0xFFFFFFFFu, "iBit != ((unsigned int) (-1))");
    Bucket(j)->Clear(iBit);
    // Walk down to the asked size; each upper half becomes a free run.
    while (j-- > iBucketAlloc) {
      FsBitmap* pBucket = Bucket(j);
      // The lower half is kept at each level. Asking bucket 1 with bucket 3 bit 0 free sets bit 1
      // in bucket 2 and bit 1 in bucket 1, and hands out bucket 1 bit 0.
      iBit *= 2;
      FsAssertText(!pBucket->Test(iBit), "! pBucket->Test (iBit)");
      FsAssertText(!pBucket->Test(iBit + 1), "! pBucket->Test (iBit + 1)");
      pBucket->Set(iBit + 1);
    }
  } else {
    iBit = Bucket(iBucketAlloc)->Find();
    FsAssertText(iBit != 0xFFFFFFFFu, "iBit != ((unsigned int) (-1))");
    Bucket(iBucketAlloc)->Clear(iBit);
  }
  uint32_t cPageResult;
  MapBuddyToRun(iBucketAlloc, iBit, iPage, &cPageResult);
  FsAssertText(cPageResult == cPage, "cPageResult == cPage");
  if (fsZoneLinksG.recordRun)
    fsZoneLinksG.recordRun(trans, fsid, fsRunAllocate, *iPage, cPage, split ? 1 : 0);
  SetAvail(CPageAvail() - cPage);
  MarkDirty();
  return kZelOk;
}

ZelStatus FsZone::FreeRun(uint32_t iPage, uint32_t cPage) {
  FsAllocHold hold;
  DebugCheck();
  uint32_t iBucket, iBit;
  MapRunToBuddy(iPage, cPage, &iBucket, &iBit);
  CheckRunInZone(iPage, cPage);
  // Nothing inside the run may be free already (a free of a run that was
  // partly freed before).
  for (uint32_t j = 0; j < iBucket; j++) {
    uint32_t shift = iBucket - j;
    // Freeing bucket 2 bit 3 looks at bits 6 and 7 of bucket 1 and bits 12 to 15 of bucket 0.
    FsAssertText(!Bucket(j)->AnySet(iBit << shift, 1u << shift),
                 "! mapM.vBucketM[iBucket]->Test (iBit)");
  }
  uint32_t nBucket = NBucket();
  for (;;) {
    FsAssertText(!Bucket(iBucket)->Test(iBit), "! mapM.vBucketM[iBucket]->Test (iBit)");
    // Merging repeats while the buddy, the neighbour differing in the lowest bit, is also free.
    // Freeing block 5 with block 4 free clears bit 4 and moves on to bucket 1, bit 2. The top
    // bucket has no parent to merge into.
    if (iBucket + 1 < nBucket && (iBit ^ 1) < Bucket(iBucket)->NBit() &&
        Bucket(iBucket)->Test(iBit ^ 1)) {
      Bucket(iBucket)->Clear(iBit ^ 1);
      iBit >>= 1;
      iBucket++;
      continue;
    }
    break;
  }
  // No run above may be free either: freeing a run that lies inside a free
  // one (a second free after its buddies had merged) would hand its
  // sectors out twice.
  for (uint32_t j = iBucket + 1, b = iBit >> 1; j < nBucket; j++, b >>= 1)
    FsAssertText(!Bucket(j)->Test(b), "! mapM.vBucketM[iBucket]->Test (iBit)");
  Bucket(iBucket)->Set(iBit);
  // Adds the freed run's own size and not the merged one, because the buddies were counted when
  // they became free.
  SetAvail(CPageAvail() + cPage);
  MarkDirty();
  return kZelOk;
}

// With a hook the free is just recorded: the bitmaps and count stay as they are, so the sectors
// cannot be handed out again until the run is really freed.
ZelStatus FsZone::FreeRunLogged(TmTransaction* trans, uint32_t fsid, uint32_t iPage,
                                uint32_t cPage) {
  if (!fsZoneLinksG.recordRun) return FreeRun(iPage, cPage);
  fsZoneLinksG.recordRun(trans, fsid, fsRunFree, iPage, cPage, 0);
  return kZelOk;
}

ZelStatus FsZone::FreeLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage) {
  // A map stamped with log page 40 already contains records up to page 40, so replay starts at 41.
  // Applying an older free again would trip FreeRun's double-free assertions.
  if (logPage <= LogPage()) return kZelOk;
  return FreeRun(iPage, cPage);
}

// Replays an allocation of one particular run, where AllocRun would choose its own. Nothing is
// recorded, since the record being replayed is already in the log.
ZelStatus FsZone::AllocLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage) {
  if (logPage <= LogPage()) return kZelOk;
  FsAllocHold hold;
  DebugCheck();
  uint32_t iBucketAlloc, iBit;
  MapRunToBuddy(iPage, cPage, &iBucketAlloc, &iBit);
  CheckRunInZone(iPage, cPage);
  if (Bucket(iBucketAlloc)->Test(iBit)) {
    Bucket(iBucketAlloc)->Clear(iBit);
  } else {
    // The run lies inside a larger free run: split that down to it, each
    // buddy on the way becoming a free run of its own.
    for (;;) {
      // Climbs from the run to the free run around it. To take block 5 out of free blocks 4 to 7,
      // it sets bucket 0 bit 4 and bucket 1 bit 3, then clears bucket 2 bit 1. Reaching the top
      // without finding a free parent means the run was not free, and asserts.
      FsAssertText(iBucketAlloc < NBucket() - 1, "iBucketAlloc < mapM.nBucketM - 1");
      FsBitmap* pBucket = Bucket(iBucketAlloc);
      FsAssertText(!pBucket->Test(iBit ^ 1), "!pBucket->Test(iBit^1)");
      pBucket->Set(iBit ^ 1);
      iBucketAlloc++;
      iBit >>= 1;
      if (Bucket(iBucketAlloc)->Test(iBit)) {
        Bucket(iBucketAlloc)->Clear(iBit);
        break;
      }
    }
  }
  SetAvail(CPageAvail() - cPage);
  MarkDirty();
  return kZelOk;
}

// --- writing and checking ---

ZelStatus FsZone::Sync() {
  // Held across both writes so the two copies and the stamped log page describe the same state.
  FsAllocHold hold;
  if (!fDirtyM) return kZelOk;
  FsAssertText(CheckConsistency() == 0, "CheckConsistency() == 0x00000000");
  Put(kFsZoneMapLogPage, fsZoneLinksG.currentLogPage ? fsZoneLinksG.currentLogPage() : 0);
  uint32_t cb = CPageMap() * kSector;
  // Sealing comes after the log page is stored, because the CRC covers it; a later change to the
  // image would make the copy fail ReadCopy.
  FsCrcSeal(mapM, cb, kFsZoneMapCrc);
  FsAssertText(pVolumeG != nullptr, "pVolumeG != (0)");
  ZelStatus err = pVolumeG->Write(IPageMap(), mapM, cb);
  FsAssertText(!err, "! err");
  if (IPageMapBackup()) {
    err = pVolumeG->Write(IPageMapBackup(), mapM, cb);
    FsAssertText(!err, "! err");
  }
  // Cleared once both copies are written. A failed write asserts rather than being returned.
  fDirtyM = 0;
  return kZelOk;
}

// Walks each free run and stops at the first broken rule. It takes no lock itself; Sync and
// DebugCheck's callers already hold it.
ZelStatus FsZone::CheckConsistency() const {
  uint32_t nBucket = NBucket();
  uint64_t total = 0;
  for (uint32_t i = 0; i < nBucket; i++) {
    const FsBitmap* pBucket = Bucket(i);
    uint32_t nBit = pBucket->NBit();
    uint32_t cSet = 0;
    uint64_t cPageRun = static_cast<uint64_t>(CPageBlock()) << i;
    const uint8_t* words = pBucket->Image() + kFsBitmapBits;
    for (uint32_t w = 0; w < (nBit + 31) / 32; w++) {
      uint32_t word = FsGet32(words + 4 * w);
      while (word) {
        // Bits are numbered from the most significant end: 0x20000000 in word 0 is bit 2. The loop
        // never passes zero to the count, whose result would be undefined.
        uint32_t j = w * 32 + static_cast<uint32_t>(__builtin_clz(word));
        word &= ~(0x80000000u >> (j % 32));
        if (j >= nBit) return errFsZoneInconsistent;
        cSet++;
        // A free run past the zone's end.
        if (IPageFirst() + (j + 1) * cPageRun - 1 > IPageLast()) return errFsZoneInconsistent;
        // Buddies not coalesced.
        if (i + 1 < nBucket && (j ^ 1) < nBit && pBucket->Test(j ^ 1))
          return errFsZoneInconsistent;
        // A free parent above.
        for (uint32_t u = i + 1, b = j >> 1; u < nBucket; u++, b >>= 1)
          if (Bucket(u)->Test(b)) return errFsZoneInconsistent;
        // A free block inside.
        for (uint32_t d = 0; d < i; d++) {
          uint32_t shift = i - d;
          if (Bucket(d)->AnySet(j << shift, 1u << shift)) return errFsZoneInconsistent;
        }
        total += cPageRun;
      }
    }
    // Find trusts the count of set bits.
    if (cSet != pBucket->CSet()) return errFsZoneInconsistent;
  }
  // Free runs cannot overlap after the checks above, so their sizes must add up to exactly the
  // stored free count.
  if (total != CPageAvail()) return errFsZoneInconsistent;
  return kZelOk;
}

// Finds the largest whole divisor of a block that fits in cbMax, so records fill a block without
// remainder. For 24-sector blocks and 5120 bytes (10 sectors), 24 and 12 are too big and 8 fits,
// giving 4096. cbMax below one sector asserts.
uint32_t FsZone::GetSRec(uint32_t cbMax) const {
  uint32_t cPageMax = cbMax / kSector;
  FsAssertText(cPageMax, "cPageMax");
  uint32_t cPageBlock = CPageBlock();
  uint32_t iDivisor = 1;
  uint32_t cPageRec = cPageBlock;
  while (cPageBlock % iDivisor || (cPageRec = cPageBlock / iDivisor) > cPageMax) {
    FsAssertText(cPageBlock > iDivisor, "mapM.cPageBlockM > iDivisor");
    iDivisor++;
  }
  FsAssertText(cPageRec, "cPageRec");
  return cPageRec * kSector;
}

// Rebuilds the free space from a bitmap of used sectors, numbered from the zone's start. One used
// sector keeps its whole block: with 8-sector blocks, bit 17 holds back block 2. A bitmap shorter
// than the zone is refused before anything changes.
ZelStatus FsZone::ReinitBuddies(const FsBitmap* used) {
  if (used->NBit() < NPage()) return errFsZoneUsedTooSmall;
  FsAllocHold hold;
  MarkDirty();
  // Everything must be cleared and the count zeroed first, since FreeRun asserts that a run is not
  // free yet and adds to the count. FreeRun also takes the lock again, so this relies on the lock
  // nesting for its holder.
  for (uint32_t i = 0; i < NBucket(); i++) Bucket(i)->ClearAll();
  SetAvail(0);
  uint32_t cPageBlock = CPageBlock();
  uint32_t cBlock = NPage() / cPageBlock;
  for (uint32_t j = 0; j < cBlock; j++) {
    if (used->AnySet(j * cPageBlock, cPageBlock)) continue;
    ZelStatus err = FreeRun(IPageFirst() + j * cPageBlock, cPageBlock);
    FsAssertText(err == kZelOk, "ReinitBuddies");
  }
  return kZelOk;
}
