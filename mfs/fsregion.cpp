/*
 * Spreads the allocation, release and log replay of sector runs over a chain of zones. Alloc wraps
 * AllocRuns, which asks FindNextRun for the best zone, takes a run there and appends it to the
 * list until the request is covered. Free walks such a list back to the zones, and ReplayRunRecord
 * turns a logged record into AllocLoggedRun or FreeLoggedRun. The order in which zones are
 * appended fixes the region-relative numbering. When two zones offer equally long runs, a small
 * generator kept per process decides between them.
 */
#include "mfs/fsregion.h"

#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {

// Per process, not shared: the zone choice of each process is its own.
uint32_t tieBreakStateG = 1;

// A run list never holds more than this many before the next is taken.
constexpr uint32_t kMaxRunsBeforeNext = 55;

}  // namespace

// A shift register with feedback. From state 1 the answers begin 1, 1, 0 while the state goes to
// 0xC000002B, 0xA000003E and 0x5000001F. The state cannot reach zero, where it would answer 0
// forever: the odd step sets the top bit, and the even step shifts a nonzero value whose low bit
// is clear.
uint32_t FsRegionTieBreak() {
  if (tieBreakStateG & 1) {
    tieBreakStateG = ((tieBreakStateG ^ 0x80000000u ^ 0x57u) >> 1) | 0x80000000u;
    return 1;
  }
  tieBreakStateG >>= 1;
  return 0;
}

void FsRegionTieBreakReset() { tieBreakStateG = 1; }

void FsRegion::Append(FsZone* zone) {
  zone->pNextM = nullptr;
  if (pLastM)
    pLastM->pNextM = zone;
  else
    pFirstM = zone;
  pLastM = zone;
}

FsZone* FsRegion::FindZone(uint32_t iPage) const {
  FsAssertText(iPage, "iPage");
  for (FsZone* z = pFirstM; z; z = z->NextInRegion())
    if (z->IPageFirst() <= iPage && iPage <= z->IPageLast()) return z;
  return nullptr;
}

uint32_t FsRegion::FromRegionRelative(uint32_t iPageRel) const {
  uint32_t left;
  return FromRegionRelative(iPageRel, &left);
}

// Walks the zones, taking off the size of each one passed. With zones of 100 and 50 sectors, index
// 120 skips the first, becomes 20 in the second and leaves 30. An index equal to a zone's size
// belongs to the next zone, so the count left is at least 1.
uint32_t FsRegion::FromRegionRelative(uint32_t iPageRel, uint32_t* cPageLeft) const {
  FsZone* z = pFirstM;
  while (z && iPageRel >= z->NPage()) {
    iPageRel -= z->NPage();
    z = z->NextInRegion();
  }
  FsAssertText(z != nullptr, "FromRegionRelative");
  *cPageLeft = z->NPage() - iPageRel;
  return z->IPageFirst() + iPageRel;
}

uint32_t FsRegion::GetFree() const {
  uint32_t sum = 0;
  for (FsZone* z = pFirstM; z; z = z->NextInRegion()) sum += z->CPageAvail();
  return sum;
}

uint32_t FsRegion::GetTotal() const {
  uint32_t sum = 0;
  for (FsZone* z = pFirstM; z; z = z->NextInRegion()) sum += z->NPage();
  return sum;
}

ZelStatus FsRegion::Sync() {
  for (FsZone* z = pFirstM; z; z = z->NextInRegion()) {
    ZelStatus err = z->Sync();
    if (err != kZelOk) return err;
  }
  return kZelOk;
}

ZelStatus FsRegion::Alloc(TmTransaction* trans, uint32_t fsid, uint32_t cPage,
                          uint32_t granularity, FsRunList** runList, uint32_t* got) {
  *got = 0;
  // The class's operator new is noexcept, so a full heap gives null here and not an exception.
  FsRunList* list = new FsRunList();
  ZelStatus err = list ? AllocRuns(trans, fsid, cPage, granularity, list, got) : errFsNoMemory;
  if (err != kZelOk) {
    // The runs already taken are in the transaction; its abort returns them.
    delete list;
    *runList = nullptr;
    if (fsZoneLinksG.abortTransaction) fsZoneLinksG.abortTransaction(trans, err);
    return err;
  }
  *runList = list;
  return kZelOk;
}

void FsRegion::FindNextRun(uint32_t remaining, uint32_t total, FsZone** zoneA, uint32_t* sizeA,
                           FsZone** zoneB, uint32_t* sizeB) const {
  *zoneA = *zoneB = nullptr;
  *sizeA = *sizeB = 0;
  for (FsZone* z = pFirstM; z; z = z->NextInRegion()) {
    // A nonzero cutoff is compared with the whole request, not with what remains, so a zone closed
    // to a large request stays closed for its last small run too.
    if (z->Cutoff() != 0 && z->Cutoff() < total) continue;
    uint32_t cand[2];
    z->FindRun(remaining, &cand[0], &cand[1]);
    FsZone** bestZone[2] = {zoneA, zoneB};
    uint32_t* bestSize[2] = {sizeA, sizeB};
    for (int k = 0; k < 2; k++) {
      if (!cand[k]) continue;  // the zone offers nothing of this kind
      uint32_t best = *bestSize[k];
      // Once the best size covers the remainder, later zones are ignored. Until then a longer run
      // wins and an equal one wins on a generator answer of 1. With 100 remaining and offers of
      // 64, 64 and 128, the generator settles the first two and 128 then replaces either. The
      // generator advances only on ties.
      if (best < remaining && (best < cand[k] || (best == cand[k] && FsRegionTieBreak() == 1))) {
        *bestZone[k] = z;
        *bestSize[k] = cand[k];
      }
    }
  }
}

ZelStatus FsRegion::AllocRuns(TmTransaction* trans, uint32_t fsid, uint32_t cPage,
                              uint32_t granularity, FsRunList* runList, uint32_t* got) {
  if (pVolumeG && (pVolumeG->DebugFlags() & kMfsDebugCheckHeap) && FsHeap())
    FsHeap()->CheckConsistency();
  // Taken before the free-space check, so the sum and the runs taken afterwards belong to one
  // hold.
  FsAllocHold hold;
  *got = 0;
  if (GetFree() < cPage) {
    ZelLog(0, priwarn, "FsRegion", "Free space too low");
    return errFsRegionNoSpace;
  }
  uint32_t remaining = cPage;
  while (remaining > 0) {
    // Stops at 56 runs, the most an FsRunList accepts; one more would trip the assertion in
    // AppendRun. Runs the caller's list held beforehand count too.
    if (runList->NRuns() > kMaxRunsBeforeNext) {
      ZelLog(0, prierr, "FsRegion", "Free space too badly fragmented");
      return errFsRegionFragmented;
    }
    FsZone *zoneA, *zoneB;
    uint32_t sizeA, sizeB;
    FindNextRun(remaining, cPage, &zoneA, &sizeA, &zoneB, &sizeB);
    // Splitting a larger block is accepted only when the unsplit offer covers at most half the
    // remainder and the split one is longer. With 100 remaining, offers of 32 and 64 choose the
    // split, while an unsplit 64 is kept whatever the other offer.
    bool split = sizeA <= remaining / 2 && sizeA < sizeB;
    FsZone* zone = split ? zoneB : zoneA;
    uint32_t size = split ? sizeB : sizeA;
    if (size == 0) {
      ZelLog(0, priwarn, "FsRegion", "Region full");
      return errFsRegionNoSpace;
    }
    // The run record is made first, so a heap shortage takes no sectors.
    FsRun* run = new FsRun();
    if (!run) return errFsNoMemory;
    uint32_t iPage = 0;
    ZelStatus err = zone->AllocRun(trans, fsid, size, split, &iPage);
    if (err != kZelOk) {
      delete run;
      ZelLog(0, priwarn, "FsRegion", "FindNextRun failed");
      return err;
    }
    run->iPageM = iPage;
    run->cPageM = size;
    runList->AppendRun(run);
    // Only whole records count toward the request: a run of 10 sectors with granularity 4 counts
    // as 8, though the run keeps all 10. The granularity must not be zero.
    uint32_t e = granularity * (size / granularity);
    *got += e;
    remaining = remaining > e ? remaining - e : 0;
  }
  return kZelOk;
}

ZelStatus FsRegion::Free(TmTransaction* trans, uint32_t fsid, FsRunList** runList) {
  FsRunList* list = *runList;
  if (!list) return kZelOk;
  ZelStatus first = kZelOk;
  while (FsRun* run = list->First()) {
    FsZone* zone = FindZone(run->iPageM);
    FsAssertText(zone != nullptr, "zone");
    ZelStatus err = zone->FreeRunLogged(trans, fsid, run->iPageM, run->cPageM);
    // The first error is kept for the caller, but the loop goes on, so one failing zone does not
    // keep the remaining runs from being given back.
    if (first == kZelOk) first = err;
    list->DeleteFirst();
  }
  delete list;
  *runList = nullptr;
  return first;
}

ZelStatus FsRegion::AllocLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage) {
  FsAllocHold hold;
  FsZone* zone = FindZone(iPage);
  FsAssertText(zone != nullptr, "zone");
  return zone->AllocLoggedRun(logPage, iPage, cPage);
}

ZelStatus FsRegion::FreeLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage) {
  FsAllocHold hold;
  FsZone* zone = FindZone(iPage);
  FsAssertText(zone != nullptr, "zone");
  return zone->FreeLoggedRun(logPage, iPage, cPage);
}

ZelStatus FsRegion::ReplayRunRecord(uint32_t fsid, uint32_t logPage, const RunLogEntry& entry) {
  FsAssertText(pVolumeG != nullptr, "pVolumeG != (0)");
  FsRegion* region = pVolumeG->FindRegion(entry.iPageM);
  // Done before the action is looked at, so the id is passed on even for a record that is then
  // refused.
  pVolumeG->SetIdNext(fsid);
  switch (entry.actionM) {
    case fsRunAllocate:
      return region->AllocLoggedRun(logPage, entry.iPageM, entry.cPageM);
    case fsRunFree:
      return region->FreeLoggedRun(logPage, entry.iPageM, entry.cPageM);
    default:
      return errFsRegionBadRunRecord;
  }
}
