#pragma once
// FsRegion: the ordered list of all zones of one kind (application, media,
// nodes). Answers which zone holds a sector, maps region-relative sectors,
// sums free space and hands out the runs of an allocation.
//
// Lookups take no lock (zone lists only grow, zone bounds never change);
// allocation and roll-forward hold the allocation lock throughout.
#include <cstdint>

#include "mfs/fsrun.h"
#include "mfs/fszone.h"
#include "runtime/zelstatus.h"

class TmTransaction;

enum : ZelStatus {
  errFsRegionNoSpace = 0x11006,        // too little free space; no zone offers a run
  errFsRegionBadRunRecord = 0x11027,   // run-log record with an action other than 0 or 1
  errFsRegionFragmented = 0x1102F,     // more than 55 runs would be needed
};

class FsRegion {
 public:
  FsRegion() = default;

  // The zone becomes the last of the region.
  // The region links zones but never frees them (they live as long as the
  // volume).
  void Append(FsZone* zone);
  // The zone holding the sector, or null. Asserts "iPage" for sector 0.
  FsZone* FindZone(uint32_t iPage) const;
  // Region-relative sector to volume sector; cPageLeft gets the sectors left
  // in that zone from there. Past the region: assertion "FromRegionRelative".
  uint32_t FromRegionRelative(uint32_t iPageRel) const;
  uint32_t FromRegionRelative(uint32_t iPageRel, uint32_t* cPageLeft) const;
  uint32_t GetFree() const;   // sum of cPageAvail
  uint32_t GetTotal() const;  // sum of nPage
  // FsZone::Sync of each zone in order, stopping at the first error.
  ZelStatus Sync();

  // Allocates cPage sectors for fsid into a new run list (*runList). On
  // failure the list is destroyed (*runList null) and the transaction is
  // aborted with the status. got: sectors counted in whole records of
  // granularity sectors.
  ZelStatus Alloc(TmTransaction* trans, uint32_t fsid, uint32_t cPage, uint32_t granularity,
                  FsRunList** runList, uint32_t* got);
  // Appends the runs of cPage sectors to the caller's list under the
  // allocation lock: errFsRegionNoSpace, errFsRegionFragmented or a zone's
  // status, with the runs taken so far left on the list (the caller aborts).
  ZelStatus AllocRuns(TmTransaction* trans, uint32_t fsid, uint32_t cPage, uint32_t granularity,
                      FsRunList* runList, uint32_t* got);
  // Best zone and size without split (A) and with split (B); size 0: none.
  void FindNextRun(uint32_t remaining, uint32_t total, FsZone** zoneA, uint32_t* sizeA,
                   FsZone** zoneB, uint32_t* sizeB) const;
  // Gives every run of the list back inside the transaction (free at
  // commit); the list is destroyed and *runList becomes null.
  ZelStatus Free(TmTransaction* trans, uint32_t fsid, FsRunList** runList);

  // Log roll-forward of one run in this region.
  // REQUIRES: the run lies in one of its zones (else an assertion); the
  // zone's status (logPage decides whether the map already holds it).
  ZelStatus AllocLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage);
  ZelStatus FreeLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage);
  // Roll-forward of a committed run-log record: its region by FindRegion,
  // FsVolume::SetIdNext (fsid), then the logged allocation or free.
  static ZelStatus ReplayRunRecord(uint32_t fsid, uint32_t logPage, const RunLogEntry& entry);

  // Whole sectors of a byte count.
  static uint32_t SectorFloor(uint32_t bytes) { return bytes & ~0x1FFu; }

  FsZone* FirstZone() const { return pFirstM; }
  FsZone* LastZone() const { return pLastM; }

 private:
  uint32_t reservedM[2] = {0, 0};
  FsZone* pFirstM = nullptr;
  FsZone* pLastM = nullptr;
};

// The per-process tie-break generator of zone choice: 1 or 0.
uint32_t FsRegionTieBreak();
// Restarts the generator as at program start (state 1).
void FsRegionTieBreakReset();
