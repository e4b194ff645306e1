#include "mfs/fspagecache.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mfs/fsactive.h"
#include "mfs/fsglobals.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"

namespace {

uint32_t BucketOf(uint32_t sector) {
  return (sector >> kFsWriteGenShift) % static_cast<uint32_t>(kFsWriteGenBuckets);
}

// Calls f(bucket) once for every bucket the sectors touch.
template <typename F>
void ForBuckets(uint32_t sector, uint32_t sectors, F f) {
  if (sectors == 0) return;
  const uint64_t first = sector >> kFsWriteGenShift;
  const uint64_t last = (uint64_t{sector} + sectors - 1) >> kFsWriteGenShift;
  if (last - first + 1 >= static_cast<uint64_t>(kFsWriteGenBuckets)) {
    for (uint32_t b = 0; b < static_cast<uint32_t>(kFsWriteGenBuckets); b++) f(b);
    return;
  }
  for (uint64_t g = first; g <= last; g++) f(static_cast<uint32_t>(g % kFsWriteGenBuckets));
}

FsWriteGenTable* Table() {
  return pVolumeG && pVolumeG->pVolumeGlobalsG ? &pVolumeG->pVolumeGlobalsG->writeGenM : nullptr;
}

uint32_t Begun(const FsWriteGenTable* t, uint32_t bucket) {
  return __atomic_load_n(&t->aBegunM[bucket], __ATOMIC_SEQ_CST);
}

// Node pages: four ways a set by sector, 16384 × 512 bytes at most, made on
// first use; a fetch over ten thousand objects mostly stays in it (with two
// ways a seventh of them pushed each other out). The sector is
// mixed before it picks a set: node pages are every other sector, and a
// plain multiplicative hash sends sectors a Fibonacci number apart (the
// node table's chains) to one slot, where they pushed each other out on
// every pass.
constexpr uint32_t kSectorSetBits = 12;
constexpr int32_t kSectorWays = 4;
constexpr uint32_t kSectorSlots = static_cast<uint32_t>(kSectorWays) << kSectorSetBits;
uint32_t SectorSetOf(uint32_t sector) {
  uint32_t x = sector;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return (x >> (32 - kSectorSetBits)) * static_cast<uint32_t>(kSectorWays);
}
// A set's four tags share one cache line, the pages lie apart: a look-up
// reads one line to find its way, and only a hit touches the page.
struct SectorCopy {
  uint32_t sectorM;
  uint32_t verM;   // the bucket's version it was kept under; 0: empty
  uint32_t usedM;  // tick of the last use: the older way goes first
  uint16_t bucketM;
  bool verifiedM;
};
static_assert(sizeof(SectorCopy) * kSectorWays == 64, "a set's tags are one line");
static_assert(kFsWriteGenBuckets <= 0xffff, "a bucket fits the tag");
constexpr uint32_t kSectorBytes = 512;

// Directory pages: two ways a set by fsid, each up to a page's largest
// size (leaves made among the objects they name collide often in one way).
constexpr uint32_t kDirSlots = 512;
uint32_t DirSetOf(uint32_t fsid) { return ((fsid * 0x9E3779B1u) >> 24) * 2; }
constexpr uint32_t kDirPageMax = 8192;
// Runs a kept page may lie in (a page is 16 sectors at most).
constexpr uint32_t kDirRunsMax = 16;
struct DirCopy {
  uint32_t fsidM;
  uint32_t sizeM;  // 0: empty
  // The node's runs the page was read from.
  uint32_t nRunsM;
  uint32_t aRunM[kDirRunsMax][2];
  // The buckets its sectors lie in and the process's version of each it
  // was kept under: a write of another process to one voids it, one of this
  // process's own only when it covers the page's sectors.
  int32_t nBucketsM;
  uint32_t aBucketM[FsPageCache::DirStamps::kMax];
  uint32_t aVerM[FsPageCache::DirStamps::kMax];
  uint32_t countM;      // records
  uint32_t usedM;       // tick of the last use: the older way goes first
  uint8_t* dataM;       // kDirPageMax bytes and the records' offsets, made on first use
  uint16_t* Offsets() const { return reinterpret_cast<uint16_t*>(dataM + kDirPageMax); }
};

// Node pages are read ahead a stretch of the table at a time: consecutive
// ids land far apart in the table, so a long run of creates comes back to
// each stretch of 64 slots (64 KiB with their second copies) many times.
// The first reads of a mount take only the slot's primary copy: a volume's
// first creates would use little of each long stretch they copy (nor its
// second copies), and a probe that goes on reads the next slot by itself.
constexpr uint32_t kStretchSlots = 64;
constexpr uint32_t kFirstStretchSlots = 1;
constexpr uint32_t kFirstStretches = 1024;
// A node zone: volume sectors [sectorM, sectorM + countM) are node-area
// offsets [areaM, areaM + countM).
struct NodeExtent {
  uint32_t sectorM, areaM, countM;
};
constexpr int32_t kMaxNodeExtents = 16;

struct Local {
  uint64_t epochM = 0;
  uint32_t tickM = 0;
  SectorCopy* sectorsM = nullptr;  // the tags, line-aligned in sectorBlockM
  uint8_t* sectorDataM = nullptr;   // the pages, kSectorBytes a slot
  void* sectorBlockM = nullptr;
  uint8_t* SectorData(const SectorCopy* c) const {
    return sectorDataM + static_cast<size_t>(c - sectorsM) * kSectorBytes;
  }
  // The lowest and past the highest sector ever kept since the last clear:
  // an own write outside them (a stream's records) looks at no copy.
  uint32_t keptLowM = ~0u;
  uint64_t keptEndM = 0;
  DirCopy* dirsM = nullptr;
  // Per bucket: the count of writes begun at which the process's sector
  // copies of the bucket are current (kNoStamp: none), and their version,
  // which changes whenever that count moves but by the process's own write;
  // beginsM: the count a write of this process began at.
  uint64_t knownM[kFsWriteGenBuckets];
  uint32_t verM[kFsWriteGenBuckets];
  uint32_t beginsM[kFsWriteGenBuckets];
  // Per bucket: whether every earlier write had ended when that one began.
  bool quietM[kFsWriteGenBuckets];
  // Per bucket: the slots of the kept directory pages with a sector in it,
  // so that an own write looks only at the pages it may cover.
  uint64_t dirSlotsM[kFsWriteGenBuckets][kDirSlots / 64];
  uint16_t dirBucketsM[kFsWriteGenBuckets];  // pages of each bucket
  uint32_t nextVerM = 0;
  // The node area, learnt at the first read ahead of an epoch.
  int32_t nExtentsM = 0;
  NodeExtent aExtentM[kMaxNodeExtents];
  uint32_t nSlotsM = 0;
  // Per slot: the version under which its primary copy was the empty page
  // of a new volume, 0 unknown. Per kFirstStretchSlots slots: read ahead
  // already; and the read aheads of the mount so far.
  uint32_t* emptyM = nullptr;
  uint8_t* stretchesM = nullptr;
  uint32_t nStretchesReadM = 0;
  uint8_t* scratchM = nullptr;  // one stretch
  Local() {
    for (uint64_t& k : knownM) k = FsPageCache::kNoStamp;
    memset(verM, 0, sizeof verM);
    memset(beginsM, 0, sizeof beginsM);
    memset(dirSlotsM, 0, sizeof dirSlotsM);
    memset(dirBucketsM, 0, sizeof dirBucketsM);
    memset(quietM, 0, sizeof quietM);
  }
};
Local localG;

// The page every slot of a newly made table holds.
const uint8_t* EmptyNodePage() {
  static const struct Page {
    alignas(8) uint8_t bytesM[kFsNodePageBytes];
    Page() {
      memset(bytesM, 0, sizeof bytesM);
      FsPut32(bytesM + kNodePageMagic, kFsNodeMagic);
      FsNodePageSeal(bytesM);
    }
  } page;
  return page.bytesM;
}

// The process's copies for the volume's current table; all dropped when
// the table is another one (a new heap, a new mount).
Local* Current(const FsWriteGenTable* t) {
  if (!t) return nullptr;
  if (localG.epochM != t->epochM) {
    FsPageCache::Clear();
    localG.epochM = t->epochM;
  }
  return &localG;
}

// Whether the process's sector copies of the bucket answer now: no write
// began since the count they stand on (the process's own writes move it).
bool BucketCurrent(const FsWriteGenTable* t, const Local* l, uint32_t bucket) {
  return l->knownM[bucket] != FsPageCache::kNoStamp &&
         Begun(t, bucket) == static_cast<uint32_t>(l->knownM[bucket]);
}

// The version a page read under stamp is kept with, 0 when it may not be
// (a write began since the stamp). A stamp later than the bucket's copies
// stand on voids them all.
uint32_t KeepVersion(const FsWriteGenTable* t, Local* l, uint32_t bucket, uint64_t stamp) {
  if (stamp == FsPageCache::kNoStamp || Begun(t, bucket) != static_cast<uint32_t>(stamp)) return 0;
  if (l->knownM[bucket] != stamp) {
    l->knownM[bucket] = stamp;
    if (++l->nextVerM == 0) ++l->nextVerM;
    l->verM[bucket] = l->nextVerM;
  }
  return l->verM[bucket];
}

// The node-area slot whose primary copy is the sector.
bool SlotOfPrimary(const Local* l, uint32_t sector, uint32_t* slot, const NodeExtent** extent) {
  for (int32_t i = 0; i < l->nExtentsM; i++) {
    const NodeExtent& e = l->aExtentM[i];
    if (sector < e.sectorM || sector - e.sectorM >= e.countM) continue;
    const uint32_t area = e.areaM + (sector - e.sectorM);
    if (area % 2 || area / 2 >= l->nSlotsM) return false;
    *slot = area / 2;
    if (extent) *extent = &e;
    return true;
  }
  return false;
}

// Learns the node area of the mounted volume; false when there is none (or
// more zones than are followed).
bool LearnNodeArea(Local* l) {
  if (l->emptyM) return true;
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  if (!g || !g->pNodeTableM) return false;
  const uint32_t total = g->nodeRegionM.GetTotal();
  if (total < 2) return false;
  int32_t n = 0;
  for (uint32_t off = 0; off < total;) {
    uint32_t left = 0;
    const uint32_t sector = g->nodeRegionM.FromRegionRelative(off, &left);
    if (left == 0 || left > total - off) left = total - off;
    if (n == kMaxNodeExtents) return false;
    l->aExtentM[n++] = NodeExtent{sector, off, left};
    off += left;
  }
  const uint32_t slots = total / 2;
  const uint32_t stretches = (slots + kFirstStretchSlots - 1) / kFirstStretchSlots;
  l->emptyM = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
  l->stretchesM = static_cast<uint8_t*>(calloc(stretches, 1));
  if (!l->scratchM) l->scratchM = static_cast<uint8_t*>(malloc(2 * kStretchSlots * kFsNodePageBytes));
  if (!l->emptyM || !l->stretchesM || !l->scratchM) {
    free(l->emptyM);
    free(l->stretchesM);
    l->emptyM = nullptr;
    l->stretchesM = nullptr;
    return false;
  }
  l->nExtentsM = n;
  l->nSlotsM = slots;
  return true;
}

void Unkeep(Local* l, DirCopy& c) {
  if (c.sizeM == 0) return;
  const uint32_t slot = static_cast<uint32_t>(&c - l->dirsM);
  for (int32_t i = 0; i < c.nBucketsM; i++) {
    l->dirSlotsM[c.aBucketM[i]][slot / 64] &= ~(uint64_t{1} << (slot % 64));
    l->dirBucketsM[c.aBucketM[i]]--;
  }
  c.sizeM = 0;
}

// Whether the kept page has a sector in [sector, sector + sectors).
bool DirOverlaps(const DirCopy& c, uint32_t sector, uint32_t sectors) {
  uint32_t left = (c.sizeM + 511) / 512;
  for (uint32_t i = 0; i < c.nRunsM && left; i++) {
    const uint32_t n = c.aRunM[i][1] < left ? c.aRunM[i][1] : left;
    const uint64_t first = c.aRunM[i][0], end = first + n;
    if (first < uint64_t{sector} + sectors && uint64_t{sector} < end) return true;
    left -= n;
  }
  return false;
}

// The process wrote these sectors over kept directory pages: they go.
void DropDirPages(Local* l, uint32_t sector, uint32_t sectors) {
  if (!l->dirsM) return;
  ForBuckets(sector, sectors, [&](uint32_t b) {
    if (!l->dirBucketsM[b]) return;
    for (uint32_t w = 0; w < kDirSlots / 64; w++)
      for (uint64_t m = l->dirSlotsM[b][w]; m; m &= m - 1) {
        DirCopy& c = l->dirsM[w * 64 + static_cast<uint32_t>(__builtin_ctzll(m))];
        if (DirOverlaps(c, sector, sectors)) Unkeep(l, c);
      }
  });
}

// The process wrote these sectors: none of its copies of them may answer.
void DropSectors(Local* l, uint32_t sector, uint32_t sectors) {
  DropDirPages(l, sector, sectors);
  const uint64_t end = uint64_t{sector} + sectors;
  if (l->sectorsM) {
    const uint64_t from = sector > l->keptLowM ? sector : l->keptLowM;
    const uint64_t to = end < l->keptEndM ? end : l->keptEndM;
    for (uint64_t s = from; s < to; s++) {
      SectorCopy* set = &l->sectorsM[SectorSetOf(static_cast<uint32_t>(s))];
      for (int32_t way = 0; way < kSectorWays; way++)
        if (set[way].sectorM == s) set[way].verM = 0;
    }
  }
  if (!l->emptyM) return;
  // Only the part of the write inside each node zone can name a slot.
  for (int32_t i = 0; i < l->nExtentsM; i++) {
    const NodeExtent& e = l->aExtentM[i];
    const uint64_t from = sector > e.sectorM ? sector : e.sectorM;
    const uint64_t zoneEnd = uint64_t{e.sectorM} + e.countM;
    const uint64_t to = end < zoneEnd ? end : zoneEnd;
    for (uint64_t s = from; s < to; s++) {
      const uint64_t area = e.areaM + (s - e.sectorM);
      if (area % 2 == 0 && area / 2 < l->nSlotsM) l->emptyM[area / 2] = 0;
    }
  }
}

uint64_t StampBucket(const FsWriteGenTable* t, uint32_t bucket) {
  // Begun first: when done then matches it, every write counted by it had
  // ended before this read, and any later one moves begun on.
  const uint32_t begun = Begun(t, bucket);
  const uint32_t done = __atomic_load_n(&t->aDoneM[bucket], __ATOMIC_SEQ_CST);
  return begun == done ? begun : FsPageCache::kNoStamp;
}

FsVolumeGlobals* GlobalsNow() { return pVolumeG ? pVolumeG->pVolumeGlobalsG : nullptr; }

// Whether any of the sectors lies in a media zone: writes there are not
// counted, so nothing of them may be kept.
bool TouchesMedia(uint32_t sector, uint32_t sectors) {
  const FsVolumeGlobals* g = GlobalsNow();
  if (!g || sectors == 0) return false;
  const uint64_t end = uint64_t{sector} + sectors;
  for (const FsZone* z = g->mediaRegionM.FirstZone(); z; z = z->NextInRegion())
    if (uint64_t{z->IPageFirst()} < end && sector <= z->IPageLast()) return true;
  return false;
}

// Whether one of the directory's page sectors lies in a media zone.
bool DirTouchesMedia(const FsActive* dir, uint32_t size) {
  uint32_t left = (size + 511) / 512;
  for (const FsRun* r = dir->RunList() ? dir->RunList()->First() : nullptr; r && left; r = r->pNextM) {
    const uint32_t n = r->cPageM < left ? r->cPageM : left;
    if (TouchesMedia(r->iPageM, n)) return true;
    left -= n;
  }
  return false;
}

// Whether the directory's node names the runs the copy was read from.
bool SameRuns(const DirCopy& c, const FsActive* dir) {
  uint32_t n = 0;
  for (const FsRun* r = dir->RunList() ? dir->RunList()->First() : nullptr; r; r = r->pNextM, n++)
    if (n >= c.nRunsM || c.aRunM[n][0] != r->iPageM || c.aRunM[n][1] != r->cPageM) return false;
  return n == c.nRunsM;
}

// Copies the directory's runs; false when it has more than a copy holds.
bool TakeRuns(DirCopy* c, const FsActive* dir) {
  uint32_t n = 0;
  for (const FsRun* r = dir->RunList() ? dir->RunList()->First() : nullptr; r; r = r->pNextM, n++) {
    if (n >= kDirRunsMax) return false;
    c->aRunM[n][0] = r->iPageM;
    c->aRunM[n][1] = r->cPageM;
  }
  c->nRunsM = n;
  return true;
}

}  // namespace

void FsWriteGenTable::Init() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  epochM = (static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec)) ^
           (static_cast<uint64_t>(getpid()) << 40);
  if (epochM == 0) epochM = 1;
  memset(aBegunM, 0, sizeof aBegunM);
  memset(aDoneM, 0, sizeof aDoneM);
}

void FsWriteGenTable::Begin(uint32_t sector, uint32_t sectors) {
  Local* l = Current(this);
  ForBuckets(sector, sectors, [this, l](uint32_t b) {
    l->beginsM[b] = __atomic_fetch_add(&aBegunM[b], 1u, __ATOMIC_SEQ_CST);
    l->quietM[b] = __atomic_load_n(&aDoneM[b], __ATOMIC_SEQ_CST) == l->beginsM[b];
  });
}

void FsWriteGenTable::End(uint32_t sector, uint32_t sectors) {
  Local* l = Current(this);
  // Larger writes (long stream records, the table's format) just void
  // the buckets.
  constexpr uint32_t kOwnWriteMax = 1024;
  const bool own = sectors <= kOwnWriteMax;
  if (own) DropSectors(l, sector, sectors);
  ForBuckets(sector, sectors, [this, l, own](uint32_t b) {
    const uint32_t done = __atomic_add_fetch(&aDoneM[b], 1u, __ATOMIC_SEQ_CST);
    // This write was the bucket's only one since the copies' count: the
    // other sectors of the bucket are unchanged, the copies stand.
    const uint32_t mine = l->beginsM[b] + 1;
    if (!own || done != mine || Begun(this, b) != mine) return;
    if (l->knownM[b] == l->beginsM[b]) {
      l->knownM[b] = mine;
    } else if (l->quietM[b]) {
      // No write overlapped this one: its sectors hold what it wrote. The
      // bucket's copies were void already; a new version starts here, so
      // a page this process has just written can be kept.
      l->knownM[b] = mine;
      if (++l->nextVerM == 0) ++l->nextVerM;
      l->verM[b] = l->nextVerM;
    }
  });
}

namespace FsPageCache {

bool NeverKept(uint32_t sector, uint32_t sectors) {
  const FsVolumeGlobals* g = GlobalsNow();
  if (!g || sectors == 0) return false;
  const uint64_t last = uint64_t{sector} + sectors - 1;
  for (const FsZone* z = g->mediaRegionM.FirstZone(); z; z = z->NextInRegion())
    if (z->IPageFirst() <= sector && sector <= z->IPageLast()) return last <= z->IPageLast();
  return false;
}

uint64_t Stamp(uint32_t sector) {
  const FsWriteGenTable* t = Table();
  return t ? StampBucket(t, BucketOf(sector)) : kNoStamp;
}

bool GetSector(uint32_t sector, uint8_t* data, bool* verified) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !l->sectorsM) return false;
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  for (int32_t way = 0; way < kSectorWays; way++) {
    SectorCopy& c = set[way];
    if (c.sectorM != sector || c.verM == 0 || c.verM != l->verM[c.bucketM] ||
        !BucketCurrent(t, l, c.bucketM))
      continue;
    memcpy(data, l->SectorData(&c), kSectorBytes);
    *verified = c.verifiedM;
    c.usedM = ++l->tickM;
    return true;
  }
  uint32_t slot = 0;
  const uint32_t bucket = BucketOf(sector);
  if (l->emptyM && SlotOfPrimary(l, sector, &slot, nullptr) && l->emptyM[slot] != 0 &&
      l->emptyM[slot] == l->verM[bucket] && BucketCurrent(t, l, bucket)) {
    memcpy(data, EmptyNodePage(), kFsNodePageBytes);
    *verified = true;  // the empty page is sealed
    return true;
  }
  return false;
}

bool ReadAhead(uint32_t sector) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !LearnNodeArea(l)) return false;
  uint32_t slot = 0;
  const NodeExtent* e = nullptr;
  if (!SlotOfPrimary(l, sector, &slot, &e)) return false;
  // Once a mount: what other processes' writes void later is read a page
  // at a time again, as a full table's pages would be.
  if (l->stretchesM[slot / kFirstStretchSlots]) return false;
  const uint32_t width =
      l->nStretchesReadM < kFirstStretches ? kFirstStretchSlots : kStretchSlots;
  l->nStretchesReadM++;
  uint32_t first = slot / width * width * 2, end = first + (width == 1 ? 1 : width * 2);
  if (first < e->areaM) first = e->areaM;
  if (end > e->areaM + e->countM) end = e->areaM + e->countM;
  for (uint32_t u = first / 2 / kFirstStretchSlots; u <= (end - 1) / 2 / kFirstStretchSlots; u++)
    l->stretchesM[u] = 1;
  const uint32_t start = e->sectorM + (first - e->areaM), count = end - first;
  // Stamps of the stretch's buckets before the read (8 sectors a bucket).
  constexpr uint32_t kGroups = 2 * kStretchSlots / (1u << kFsWriteGenShift) + 2;
  uint64_t stamps[kGroups];
  const uint32_t group0 = start >> kFsWriteGenShift;
  for (uint32_t g = 0; g <= ((start + count - 1) >> kFsWriteGenShift) - group0; g++)
    stamps[g] = StampBucket(t, BucketOf((group0 + g) << kFsWriteGenShift));
  if (pVolumeG->Read(start, l->scratchM, count * kFsNodePageBytes) != kZelOk) return false;
  for (uint32_t area = first + first % 2; area < end; area += 2) {
    const uint32_t s = start + (area - first);
    const uint8_t* page = l->scratchM + (area - first) * kFsNodePageBytes;
    const uint64_t stamp = stamps[(s >> kFsWriteGenShift) - group0];
    if (memcmp(page, EmptyNodePage(), kFsNodePageBytes) == 0) {
      const uint32_t v = KeepVersion(t, l, BucketOf(s), stamp);
      if (v) l->emptyM[area / 2] = v;
    } else if (s == sector) {
      PutSector(s, page, stamp);
    }
  }
  return true;
}

void PutSector(uint32_t sector, const uint8_t* data, uint64_t stamp) {
  if (stamp == kNoStamp || TouchesMedia(sector, 1)) return;
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l) return;
  if (!l->sectorsM) {
    // Zeroed pages come on first touch, as before the tags moved out.
    l->sectorBlockM = calloc(1, 64 + kSectorSlots * (sizeof(SectorCopy) + kSectorBytes));
    if (!l->sectorBlockM) return;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(l->sectorBlockM) + 63) & ~uintptr_t{63};
    l->sectorsM = reinterpret_cast<SectorCopy*>(at);
    l->sectorDataM = reinterpret_cast<uint8_t*>(l->sectorsM + kSectorSlots);
  }
  const uint32_t version = KeepVersion(t, l, BucketOf(sector), stamp);
  if (!version) return;
  if (sector < l->keptLowM) l->keptLowM = sector;
  if (uint64_t{sector} + 1 > l->keptEndM) l->keptEndM = uint64_t{sector} + 1;
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  // The sector's own copy when it has one (never two of one sector), else
  // the way used longest ago.
  SectorCopy* c = &set[0];
  for (int32_t way = 0; way < kSectorWays; way++) {
    if (set[way].sectorM == sector) {
      c = &set[way];
      break;
    }
    if (set[way].usedM < c->usedM) c = &set[way];
  }
  c->sectorM = sector;
  c->bucketM = static_cast<uint16_t>(BucketOf(sector));
  c->verM = version;
  c->usedM = ++l->tickM;
  c->verifiedM = false;
  memcpy(l->SectorData(c), data, kSectorBytes);
}

void NoteVerified(uint32_t sector, const uint8_t* data) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !l->sectorsM) return;
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  for (int32_t way = 0; way < kSectorWays; way++) {
    SectorCopy& c = set[way];
    if (c.sectorM == sector && !c.verifiedM && memcmp(l->SectorData(&c), data, kSectorBytes) == 0)
      c.verifiedM = true;
  }
}

bool StampDir(const FsActive* dir, DirStamps* stamps) {
  stamps->countM = 0;
  const FsWriteGenTable* t = Table();
  if (!t || !dir->RunList() || !dir->RunList()->First() || dir->Size() > kDirPageMax ||
      DirTouchesMedia(dir, dir->Size()))
    return false;
  uint32_t left = (dir->Size() + 511) / 512;
  bool ok = true;
  for (const FsRun* r = dir->RunList()->First(); r && left && ok; r = r->pNextM) {
    const uint32_t n = r->cPageM < left ? r->cPageM : left;
    ForBuckets(r->iPageM, n, [&](uint32_t b) {
      for (int32_t i = 0; i < stamps->countM; i++)
        if (stamps->aBucketM[i] == b) return;
      const uint64_t s = StampBucket(t, b);
      if (s == kNoStamp || stamps->countM == DirStamps::kMax) {
        ok = false;
        return;
      }
      stamps->aBucketM[stamps->countM] = b;
      stamps->aStampM[stamps->countM++] = s;
    });
    left -= n;
  }
  return ok && left == 0;
}

bool GetDirPage(const FsActive* dir, uint8_t* page, uint32_t room, uint16_t* offsets,
                uint32_t* count) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !l->dirsM) return false;
  DirCopy* set = &l->dirsM[DirSetOf(dir->idM)];
  DirCopy& c = set[0].fsidM == dir->idM && set[0].sizeM ? set[0] : set[1];
  if (c.sizeM == 0 || c.fsidM != dir->idM || c.sizeM != dir->Size() || c.sizeM > room ||
      !SameRuns(c, dir))
    return false;
  for (int32_t i = 0; i < c.nBucketsM; i++)
    if (c.aVerM[i] != l->verM[c.aBucketM[i]] || !BucketCurrent(t, l, c.aBucketM[i])) return false;
  c.usedM = ++l->tickM;
  memcpy(page, c.dataM, c.sizeM);
  memcpy(offsets, c.Offsets(), c.countM * sizeof(uint16_t));
  *count = c.countM;
  return true;
}

}  // namespace FsPageCache

namespace {

// Keeps the directory's page under the buckets' versions.
void StoreDirPage(Local* l, const FsActive* dir, const uint8_t* page, uint32_t size,
                  const uint16_t* offsets, uint32_t count, int32_t nBuckets,
                  const uint32_t* buckets, const uint32_t* versions) {
  if (!l->dirsM) {
    l->dirsM = static_cast<DirCopy*>(calloc(kDirSlots, sizeof(DirCopy)));
    if (!l->dirsM) return;
  }
  DirCopy* set = &l->dirsM[DirSetOf(dir->idM)];
  int32_t way = set[1].fsidM == dir->idM && set[1].sizeM ? 1 : 0;
  if (!(set[way].fsidM == dir->idM && set[way].sizeM)) {
    if (set[0].sizeM && (!set[1].sizeM || set[1].usedM < set[0].usedM)) way = 1;
  }
  DirCopy& c = set[way];
  Unkeep(l, c);
  if (!c.dataM) {
    c.dataM = static_cast<uint8_t*>(
        malloc(kDirPageMax + FsPageCache::kDirIndexMax * sizeof(uint16_t)));
    if (!c.dataM) return;
  }
  if (!TakeRuns(&c, dir)) return;
  c.fsidM = dir->idM;
  c.usedM = ++l->tickM;
  c.nBucketsM = nBuckets;
  for (int32_t i = 0; i < nBuckets; i++) {
    c.aBucketM[i] = buckets[i];
    c.aVerM[i] = versions[i];
    const uint32_t slot = static_cast<uint32_t>(&c - l->dirsM);
    l->dirSlotsM[buckets[i]][slot / 64] |= uint64_t{1} << (slot % 64);
    l->dirBucketsM[buckets[i]]++;
  }
  c.countM = count;
  memcpy(c.dataM, page, size);
  memcpy(c.Offsets(), offsets, count * sizeof(uint16_t));
  c.sizeM = size;
}

}  // namespace

namespace FsPageCache {

void PutDirPage(const FsActive* dir, const uint8_t* page, uint32_t size, const uint16_t* offsets,
                uint32_t count, const DirStamps& stamps) {
  if (size == 0 || size > kDirPageMax || size != dir->Size() || stamps.countM == 0 ||
      count > kDirIndexMax)
    return;
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l) return;
  uint32_t versions[DirStamps::kMax];
  for (int32_t i = 0; i < stamps.countM; i++) {
    versions[i] = KeepVersion(t, l, stamps.aBucketM[i], stamps.aStampM[i]);
    if (!versions[i]) return;
  }
  StoreDirPage(l, dir, page, size, offsets, count, stamps.countM, stamps.aBucketM, versions);
}

void KeepWrittenDir(const FsActive* dir, const uint8_t* page, uint32_t size,
                    const uint16_t* offsets, uint32_t count) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || size == 0 || size > kDirPageMax || size != dir->Size() || count > kDirIndexMax ||
      !dir->RunList() || !dir->RunList()->First() || DirTouchesMedia(dir, size))
    return;
  // Every bucket of the page's sectors must have seen nothing but this
  // process's own writes since its copies' count: then the sectors hold
  // what this process just wrote there.
  int32_t n = 0;
  uint32_t buckets[DirStamps::kMax], versions[DirStamps::kMax];
  uint32_t left = (size + 511) / 512;
  bool ok = true;
  for (const FsRun* r = dir->RunList()->First(); r && left && ok; r = r->pNextM) {
    const uint32_t c = r->cPageM < left ? r->cPageM : left;
    ForBuckets(r->iPageM, c, [&](uint32_t b) {
      for (int32_t i = 0; i < n; i++)
        if (buckets[i] == b) return;
      if (n == DirStamps::kMax || !BucketCurrent(t, l, b) || l->verM[b] == 0) {
        ok = false;
        return;
      }
      buckets[n] = b;
      versions[n++] = l->verM[b];
    });
    left -= c;
  }
  if (!ok || left != 0) return;
  StoreDirPage(l, dir, page, size, offsets, count, n, buckets, versions);
}

void Clear() {
  if (localG.sectorsM)
    for (uint32_t i = 0; i < kSectorSlots; i++) {
      localG.sectorsM[i].sectorM = 0;
      localG.sectorsM[i].verM = 0;
      localG.sectorsM[i].usedM = 0;
    }
  localG.keptLowM = ~0u;
  localG.keptEndM = 0;
  if (localG.dirsM)
    for (uint32_t i = 0; i < kDirSlots; i++) localG.dirsM[i].sizeM = 0;
  memset(localG.dirSlotsM, 0, sizeof localG.dirSlotsM);
  memset(localG.dirBucketsM, 0, sizeof localG.dirBucketsM);
  for (uint64_t& k : localG.knownM) k = kNoStamp;
  memset(localG.verM, 0, sizeof localG.verM);
  // The node area may be another one at the next mount.
  free(localG.emptyM);
  free(localG.stretchesM);
  localG.emptyM = nullptr;
  localG.stretchesM = nullptr;
  localG.nStretchesReadM = 0;
  localG.nExtentsM = 0;
  localG.nSlotsM = 0;
}

}  // namespace FsPageCache
