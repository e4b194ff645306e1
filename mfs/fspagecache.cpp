#include "mfs/fspagecache.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mfs/fsactive.h"
#include "mfs/fsglobals.h"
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

// Node pages: two ways a set by sector, 16384 × 512 bytes at most, made on
// first use; a fetch over a few thousand objects stays in it. The sector is
// mixed before it picks a set: node pages are every other sector, and a
// plain multiplicative hash sends sectors a Fibonacci number apart (the
// node table's chains) to one slot, where they pushed each other out on
// every pass.
constexpr uint32_t kSectorSetBits = 13;
constexpr uint32_t kSectorSlots = 2u << kSectorSetBits;
uint32_t SectorSetOf(uint32_t sector) {
  uint32_t x = sector;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return (x >> (32 - kSectorSetBits)) * 2;
}
struct SectorCopy {
  uint32_t sectorM;  // 0 with stampM kNoStamp: empty
  uint32_t bucketM;
  uint64_t stampM;
  uint32_t usedM;  // tick of the last use: the older way goes first
  bool verifiedM;
  alignas(8) uint8_t dataM[512];
};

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
  FsPageCache::DirStamps stampsM;
  uint32_t countM;      // records
  uint32_t usedM;       // tick of the last use: the older way goes first
  uint8_t* dataM;       // kDirPageMax bytes and the records' offsets, made on first use
  uint16_t* Offsets() const { return reinterpret_cast<uint16_t*>(dataM + kDirPageMax); }
};

struct Local {
  uint64_t epochM = 0;
  uint32_t tickM = 0;
  SectorCopy* sectorsM = nullptr;
  DirCopy* dirsM = nullptr;
};
Local localG;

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

bool StampCurrent(const FsWriteGenTable* t, uint32_t bucket, uint64_t stamp) {
  return stamp != FsPageCache::kNoStamp && Begun(t, bucket) == static_cast<uint32_t>(stamp);
}

uint64_t StampBucket(const FsWriteGenTable* t, uint32_t bucket) {
  // Begun first: when done then matches it, every write counted by it had
  // ended before this read, and any later one moves begun on.
  const uint32_t begun = Begun(t, bucket);
  const uint32_t done = __atomic_load_n(&t->aDoneM[bucket], __ATOMIC_SEQ_CST);
  return begun == done ? begun : FsPageCache::kNoStamp;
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
  ForBuckets(sector, sectors, [this](uint32_t b) { __atomic_fetch_add(&aBegunM[b], 1u, __ATOMIC_SEQ_CST); });
}

void FsWriteGenTable::End(uint32_t sector, uint32_t sectors) {
  ForBuckets(sector, sectors, [this](uint32_t b) { __atomic_fetch_add(&aDoneM[b], 1u, __ATOMIC_SEQ_CST); });
}

namespace FsPageCache {

uint64_t Stamp(uint32_t sector) {
  const FsWriteGenTable* t = Table();
  return t ? StampBucket(t, BucketOf(sector)) : kNoStamp;
}

bool GetSector(uint32_t sector, uint8_t* data, bool* verified) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !l->sectorsM) return false;
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  for (int32_t way = 0; way < 2; way++) {
    SectorCopy& c = set[way];
    if (c.sectorM != sector || !StampCurrent(t, c.bucketM, c.stampM)) continue;
    memcpy(data, c.dataM, sizeof c.dataM);
    *verified = c.verifiedM;
    c.usedM = ++l->tickM;
    return true;
  }
  return false;
}

void PutSector(uint32_t sector, const uint8_t* data, uint64_t stamp) {
  if (stamp == kNoStamp) return;
  Local* l = Current(Table());
  if (!l) return;
  if (!l->sectorsM) {
    l->sectorsM = static_cast<SectorCopy*>(calloc(kSectorSlots, sizeof(SectorCopy)));
    if (!l->sectorsM) return;
    for (uint32_t i = 0; i < kSectorSlots; i++) l->sectorsM[i].stampM = kNoStamp;
  }
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  // The sector's own copy when it has one (never two of one sector), else
  // the way used longer ago.
  SectorCopy* c = set[1].sectorM == sector ? &set[1]
                  : set[0].sectorM == sector || set[0].usedM <= set[1].usedM ? &set[0]
                                                                             : &set[1];
  c->sectorM = sector;
  c->bucketM = BucketOf(sector);
  c->stampM = stamp;
  c->usedM = ++l->tickM;
  c->verifiedM = false;
  memcpy(c->dataM, data, sizeof c->dataM);
}

void NoteVerified(uint32_t sector, const uint8_t* data) {
  const FsWriteGenTable* t = Table();
  Local* l = Current(t);
  if (!l || !l->sectorsM) return;
  SectorCopy* set = &l->sectorsM[SectorSetOf(sector)];
  for (int32_t way = 0; way < 2; way++) {
    SectorCopy& c = set[way];
    if (c.sectorM == sector && !c.verifiedM && memcmp(c.dataM, data, sizeof c.dataM) == 0)
      c.verifiedM = true;
  }
}

bool StampDir(const FsActive* dir, DirStamps* stamps) {
  stamps->countM = 0;
  const FsWriteGenTable* t = Table();
  if (!t || !dir->RunList() || !dir->RunList()->First() || dir->Size() > kDirPageMax) return false;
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
  for (int32_t i = 0; i < c.stampsM.countM; i++)
    if (!StampCurrent(t, c.stampsM.aBucketM[i], c.stampsM.aStampM[i])) return false;
  c.usedM = ++l->tickM;
  memcpy(page, c.dataM, c.sizeM);
  memcpy(offsets, c.Offsets(), c.countM * sizeof(uint16_t));
  *count = c.countM;
  return true;
}

void PutDirPage(const FsActive* dir, const uint8_t* page, uint32_t size, const uint16_t* offsets,
                uint32_t count, const DirStamps& stamps) {
  if (size == 0 || size > kDirPageMax || size != dir->Size() || stamps.countM == 0 ||
      count > kDirIndexMax)
    return;
  Local* l = Current(Table());
  if (!l) return;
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
  if (!c.dataM) {
    c.dataM = static_cast<uint8_t*>(malloc(kDirPageMax + kDirIndexMax * sizeof(uint16_t)));
    if (!c.dataM) return;
  }
  c.sizeM = 0;
  if (!TakeRuns(&c, dir)) return;
  c.fsidM = dir->idM;
  c.sizeM = size;
  c.usedM = ++l->tickM;
  c.stampsM = stamps;
  c.countM = count;
  memcpy(c.dataM, page, size);
  memcpy(c.Offsets(), offsets, count * sizeof(uint16_t));
}

void Clear() {
  if (localG.sectorsM)
    for (uint32_t i = 0; i < kSectorSlots; i++) {
      localG.sectorsM[i].sectorM = 0;
      localG.sectorsM[i].stampM = kNoStamp;
      localG.sectorsM[i].usedM = 0;
    }
  if (localG.dirsM)
    for (uint32_t i = 0; i < kDirSlots; i++) localG.dirsM[i].sizeM = 0;
}

}  // namespace FsPageCache
