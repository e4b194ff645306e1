// The reference counts: dangling references, corrupt files destroyed, and
// each file's stored count against the one computed.
#include <cstdio>
#include <cstdlib>

#include "mfs/fsactive.h"
#include "mfs/fsvolume.h"
#include "mfs/mfscheck_internal.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

using namespace mfscheck_internal;

namespace mfscheck {

// Reconciles each file's stored reference count with the one computed from the bags of referring
// ids, and repairs differences in fix mode. After drives the work: it marks files whose use count
// is not zero, drops dangling references, destroys corrupt files in rounds, compares the counts
// and may then rebuild the name space. The order matters, because a destroyed file takes its own
// references with it and can leave others dangling. The steps share storedM, dbFilesM, corruptM
// and destroyedM, and fFixM decides whether the volume is changed.
void RefCount::PrintReferences(uint32_t fsid) {
  PRINT(4, "References to file %d:\n", static_cast<int>(fsid));
  struct {
    const char* heading;
    SparseBagArray* bags;
  } kinds[] = {{"From directories", &fromDirsM},
               {"From objects (base attributes)", &fromFileRefsM},
               {"From objects (base attributes)", &fromObjRefsM},
               {"From objects (derived attributes)", &fromDerivedM}};
  for (auto& k : kinds) {
    std::string line = std::string("    ") + k.heading + ":";
    if (IntBag* bag = k.bags->Get(fsid)) {
      for (int32_t i = 0; i < bag->Count(); i++) {
        line += ' ';
        line += std::to_string(bag->At(i));
      }
    }
    PRINT(4, "%s\n", line.c_str());
  }
}

// A bag is keyed by the target id and holds the ids that refer to it, so a target without a stored
// count makes its whole bag dangling. A referring directory only raises fDirsDamagedM, but a
// referring object becomes corrupt itself: if object 12 names 40 and 40 is gone, 12 enters
// corruptM.
void RefCount::RemoveDangling() {
  SparseBagArray* bags[] = {&fromDirsM, &fromFileRefsM, &fromObjRefsM, &fromDerivedM};
  for (SparseBagArray* bags1 : bags) {
    for (uint32_t target : bags1->Keys()) {
      if (storedM.Has(target)) continue;
      IntBag* bag = bags1->Get(target);
      for (int32_t i = 0; i < bag->Count(); i++) {
        uint32_t from = static_cast<uint32_t>(bag->At(i));
        if (destroyedM.Has(from)) continue;  // its references went with it
        if (bags1 == &fromDirsM) {
          PRINT(1, "Directory %ld has dangling reference to %ld\n", static_cast<long>(from),
                static_cast<long>(target));
          fDirsDamagedM = true;
        } else {
          PRINT(1, "Database object %ld has dangling reference to %ld\n", static_cast<long>(from),
                static_cast<long>(target));
          corruptM.Set(from, 1);
        }
      }
      // The bag is dropped once reported, so the next call from After does not report the same
      // references again.
      bags1->Forget(target);
    }
  }
}

// Drops references in one transaction until Deref refuses, so their number need not be known
// beforehand. errFsActiveNoRef is the expected end; any other status is logged.
void RefCount::DestroyFile(uint32_t fsid) {
  TmTransaction* t = new TmTransaction();
  PRINT(3, "Destroying file %d\n", static_cast<int>(fsid));
  int32_t dropped = 0;
  ZelStatus err;
  while ((err = FsFile::Deref(t, fsid)) == kZelOk) dropped++;
  if (err != errFsActiveNoRef)
    ZelLog(0, 3, "mfscheck", "unexpected error deleting file %ld: %s", static_cast<long>(fsid), ZelErrorName(err));
  if (dropped == 0) {
    PRINT(3, "   abort\n");
    // Nothing was dropped, so there is nothing to commit; the state test skips the abort when the
    // transaction is no longer active.
    if (t->State() == TmTransaction::tyActive) t->Abort(err);
  } else {
    TmTransaction::CommitOrAbort(t, kZelOk);
  }
  delete t;
  storedM.Set(fsid, 0);
  dbFilesM.Set(fsid, 0);
  // This mark makes Computed and RemoveDangling ignore the references this file held.
  destroyedM.Set(fsid, 1);
  // A directory may still name the destroyed file, so the rebuild at the end of After is
  // requested.
  fDirsDamagedM = true;
}

// Two of the four bags count towards the result, and repeats count too: a bag holding 7, 7 and 9
// gives 3, or 1 once file 7 is destroyed.
int32_t RefCount::Computed(uint32_t fsid) {
  int32_t computed = 0;
  for (SparseBagArray* bags : {&fromDirsM, &fromFileRefsM}) {
    if (IntBag* bag = bags->Get(fsid)) {
      for (int32_t i = 0; i < bag->Count(); i++)
        if (!destroyedM.Has(static_cast<uint32_t>(bag->At(i)))) computed++;
    }
  }
  // A database file that nothing names still holds its own reference.
  if (computed == 0 && dbFilesM.Has(fsid)) computed = 1;
  // The root gets one more than the bags show, so a root that is no database file and has no
  // surviving referrers computes to 1.
  if (fsid == kNmRootFsid) computed++;
  return computed;
}

void RefCount::CompareCounts() {
  for (uint32_t fsid : storedM.Keys()) {
    int32_t stored = storedM.Get(fsid), computed = Computed(fsid);
    if (stored == computed) continue;
    bool db = dbFilesM.Has(fsid);
    // A database file storing 3 with 2 computed is reasonable and, without fixing, is printed in
    // pedantic mode only; storing 2 with 3 computed is not.
    bool reasonable = db && stored > computed;
    const char* object = db ? " object" : "";
    const char* why = reasonable ? " reasonable" : "";
    if (!fFixM) {
      if (!reasonable) {
        PRINT(1, "file %ld refcount (file has %ld, computed %ld)%s%s\n", static_cast<long>(fsid),
              static_cast<long>(stored), static_cast<long>(computed), object, why);
      } else if (fPedanticM) {
        PRINT(3, "file %ld refcount (file has %ld, computed %ld)%s%s\n", static_cast<long>(fsid),
              static_cast<long>(stored), static_cast<long>(computed), object, why);
      }
      continue;
    }
    PRINT(0, "FIXING: file %ld refcount (changing from %ld to %ld)%s%s\n", static_cast<long>(fsid),
          static_cast<long>(stored), static_cast<long>(computed), object, why);
    TmTransaction* t = new TmTransaction();
    ZelStatus err = kZelOk;
    // At most one of the two loops runs: from 1 to 3 takes two Ref calls, from 3 to 1 two Deref
    // calls. The first error stops it and decides the fate of the whole adjustment.
    for (int32_t n = stored; n < computed && !err; n++) {
      err = FsFile::Ref(t, fsid);
      if (err) PRINT(2, "FsFile::Ref returned %s\n", ZelErrorName(err));
    }
    for (int32_t n = stored; n > computed && !err; n--) {
      err = FsFile::Deref(t, fsid);
      if (err) PRINT(2, "FsFile::Deref returned %s\n", ZelErrorName(err));
    }
    ZelStatus done = TmTransaction::CommitOrAbort(t, err);
    if (done && !err) PRINT(2, "Commit returned %s\n", ZelErrorName(done));
    delete t;
    // The table follows only a change that went through.
    if (!done) storedM.Set(fsid, computed);
  }
}

void RefCount::After() {
  for (uint32_t fsid : findRefsM) PrintReferences(fsid);
  if (fAllRefsM) {
    for (uint32_t fsid : dbFilesM.Keys()) PrintReferences(fsid);
  }
  PRINT(4, "Checking reference counts\n");
  // Comparing this count at the end makes the OK line depend on this pass alone, not on damage
  // reported earlier.
  const int32_t severeBefore = MfsCheckSink()->Count(1);
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("RefCount", 0x100000, nullptr, &pool) != kZelOk || !pool) {
    fprintf(stderr, "Error creating mempool in RefCount::After\n");
    exit(1);
  }
  for (uint32_t fsid : usedM.Keys()) {
    int32_t used = usedM.Get(fsid);
    if (used == 0) continue;
    PRINT(1, "'used' count on %ld is %ld, should be 0\n", static_cast<long>(fsid), static_cast<long>(used));
    // Only a file that exists can be destroyed.
    if (storedM.Has(fsid)) corruptM.Set(fsid, 1);
  }
  RemoveDangling();
  int32_t destroyed = 0;
  // Destroying files can leave new dangling references, so rounds repeat until none is marked. If
  // 7 refers to 12 and 12 to 40, destroying 40 marks 12, and destroying 12 marks 7.
  while (fFixM && corruptM.table.LiveCount() > 0) {
    PRINT(1, "There are %d database objects marked corrupt.\n", static_cast<int>(corruptM.table.LiveCount()));
    pVolumeG->SetCondition(kFsConditionInconsistent);
    for (uint32_t fsid : corruptM.Keys()) {
      if (destroyedM.Has(fsid)) continue;
      DestroyFile(fsid);
      destroyed++;
    }
    corruptM.Clear();
    RemoveDangling();
  }
  if (destroyed) PRINT(3, "Destroyed a total of %ld files\n", static_cast<long>(destroyed));
  CompareCounts();
  // The rebuild uses the private pool, so the pool is torn down after it.
  if (fFixM && fDirsDamagedM) RebuildNameSpace(pool);
  if (MfsCheckSink()->Count(1) == severeBefore) PRINT(3, "All reference counts are OK.\n");
  pool->~ZelMempool();
}

}  // namespace mfscheck
