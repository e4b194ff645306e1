#pragma once
// The mounted volume's watch table, through which records, handles and jobs
// watch and claim objects; null in a process without a volume, where every
// watch is simply not taken.
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"

inline FsDibs* DbWatchTable() {
  return pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr;
}
