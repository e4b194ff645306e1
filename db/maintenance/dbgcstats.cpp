/*
 * Counts what a database garbage collection did and how long it took, and writes the result to the
 * log. The counters and timings are public members that start at zero and are filled in from
 * outside, with the per-type counts reached through RowOf. Construction also reads the volume's
 * block figures, so that Dump, which reads them again, can print the earlier and the current state
 * side by side. Dump leaves the members unchanged.
 */
#include "db/maintenance/dbgcstats.h"

#include <cstring>

#include "db/core/dbschema.h"
#include "db/maintenance/dbgc.h"
#include "events/mcpaction.h"
#include "mfs/fsvolume.h"
#include "runtime/mempool.h"
#include "runtime/zeltime.h"

namespace {

// The results are cleared first, so without a volume object they read zero. GetSpace takes total
// before free, the reverse of this parameter order; a swap would still compile, since the
// arguments are all uint32_t pointers.
void Space(uint32_t* appFree, uint32_t* appTotal, uint32_t* mediaFree, uint32_t* mediaTotal) {
  *appFree = *appTotal = *mediaFree = *mediaTotal = 0;
  if (pVolumeG) pVolumeG->GetSpace(appTotal, appFree, mediaTotal, mediaFree);
}

// The factor 100.0 makes the arithmetic double, so a large block count cannot overflow 32 bits;
// 512 of 2048 gives 25. A total of zero gives 0 instead of a division by zero.
double Percent(uint32_t free, uint32_t total) { return total ? free * 100.0 / total : 0.0; }

}  // namespace

// The elapsed value is in nanoseconds, hence the division by one million. The result fits 32 bits
// for spans up to about 24 days.
int32_t DbGcMsSince(uint64_t stamp) {
  return static_cast<int32_t>(ElapsedTimeSince(stamp).Value() / 1000000);
}

DbGcStats::DbGcStats(ZelMempool* pool)
    : ZelCore(kOwnerDbgc),
      pPoolM(pool),
      pRowsM(static_cast<Row*>(pool->Alloc(sizeof(Row) * kRows, kOwnerDbgc))),
      fBurpM(0),
      fSweepRunningM(0),
      nInstallAttemptsM(0),
      nConflictsMarkActiveM(0),
      nConflictsMarkActiveBurpM(0),
      nConflictsMarkReactiveM(0),
      nConflictsMarkReactiveBurpM(0),
      nConflictsSweepingM(0),
      nNonMaskableFsIdsM(0),
      msMarkActiveM(0),
      msMarkReactiveM(0),
      msInstallGcMaskM(0),
      msSweepOneM(0),
      nSweepStartM(0),
      secSweepingM(0),
      msIndexingM(0),
      pLabelM("before"),
      nSpaceStatusM(0) {
  // The rows are raw pool storage with no constructor run, so they are cleared before RowOf hands
  // them out for counting.
  memset(pRowsM, 0, sizeof(Row) * kRows);
  Space(&nAppFreeM, &nAppTotalM, &nMediaFreeM, &nMediaTotalM);
}

DbGcStats::~DbGcStats() { pPoolM->Free(pRowsM); }

void DbGcStats::Dump(int32_t state, int32_t outcome) {
  ref<ZelLogger> log = McpMakeLogger(pPoolM, 6, "DbGcStats");
  log->LogAtDefault("---------------");
  log->LogAtDefault("DbGC statistics");
  log->LogAtDefault("{");
  log->LogAtDefault("          Type       #InMemory   #Queued     #Collected");
  log->LogAtDefault("          ~~~~       ~~~~~~~~~   ~~~~~~~~~~  ~~~~~~~~~~");
  Row sum = {0, 0, 0};
  for (int32_t t = 0; t < kRows; t++) {
    const Row& r = pRowsM[t];
    // A type with three zero counts gets no line, which leaves the totals unchanged.
    if (!r.nInMemory && !r.nQueued && !r.nCollected) continue;
    // The last row also collects the types above 149 but is printed under the name of type 149.
    const char* name = DbTypeName(static_cast<uint32_t>(t));
    log->LogAtDefault("   %16s  %8d   %8d   %8d", name ? name : "?", r.nInMemory, r.nQueued, r.nCollected);
    sum.nInMemory += r.nInMemory;
    sum.nQueued += r.nQueued;
    sum.nCollected += r.nCollected;
  }
  log->LogAtDefault("          ~~~~~~~~~   ~~~~~~~~   ~~~~~~~~~~  ~~~~~~~~~~");
  log->LogAtDefault("   %16s  %8d   %8d   %8d", "total", sum.nInMemory, sum.nQueued, sum.nCollected);
  log->LogAtDefault("%s", "");
  log->LogAtDefault("  State:   %s", DbGcStateName(state));
  log->LogAtDefault("  Outcome: %s", DbGcOutcomeName(outcome));
  log->LogAtDefault("%s", "");
  log->LogAtDefault("  Attempts To Install GC Mask: %d", nInstallAttemptsM);
  log->LogAtDefault("  ActiveLockConflicts during MarkActive: %d", nConflictsMarkActiveM);
  log->LogAtDefault("  ActiveLockConflicts during MarkActive (BurpQueue): %d", nConflictsMarkActiveBurpM);
  if (nConflictsMarkReactiveM > 0)
    log->LogAtDefault("  ActiveLockConflicts during MarkReactive: %d", nConflictsMarkReactiveM);
  log->LogAtDefault("  ActiveLockConflicts during MarkReactive (BurpQueue): %d", nConflictsMarkReactiveBurpM);
  log->LogAtDefault("  ActiveLockConflicts while sweeping: %d", nConflictsSweepingM);
  log->LogAtDefault("  nNonMaskableFsIdsM while installing GC Mask: %d", nNonMaskableFsIdsM);
  log->LogAtDefault("%s", "");
  log->LogAtDefault("  msec MarkActive:    %9d", msMarkActiveM);
  log->LogAtDefault("  msec MarkReactive:  %9d", msMarkReactiveM);
  log->LogAtDefault("  msec Indexing:      %9d", msIndexingM);
  log->LogAtDefault("  msec InstallGcMask: %9d", msInstallGcMaskM);
  log->LogAtDefault("  msec SweepOne:      %9d", msSweepOneM);
  log->LogAtDefault("  sec  Sweep State:   %9d", secSweepingM);
  log->LogAtDefault("%s", "");
  uint32_t af, at, mf, mt;
  Space(&af, &at, &mf, &mt);
  struct {
    const char* label;
    uint32_t af, at, mf, mt;
  } const lines[] = {{pLabelM, nAppFreeM, nAppTotalM, nMediaFreeM, nMediaTotalM}, {"now", af, at, mf, mt}};
  for (const auto& l : lines) {
    log->LogAtDefault("     %10s App Blocks %g%% free (%ld/%ld)", l.label, Percent(l.af, l.at),
                      static_cast<long>(l.af), static_cast<long>(l.at));
    log->LogAtDefault("     %10s Media Blocks %g%% free (%ld/%ld)", l.label, Percent(l.mf, l.mt),
                      static_cast<long>(l.mf), static_cast<long>(l.mt));
  }
  log->LogAtDefault("%s", "");
  log->LogAtDefault("}");
  log->LogAtDefault("---------------");
}
