// The whole-database steps that follow the per-type passes: old guide
// data and names go, loop sets are trimmed, old server versions dropped and
// the guide index rebuilt in its current form.
#include <string>

#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/maintenance/dbmasterindexer.h"
#include "db/maintenance/dbupgrader.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zelarray.h"

namespace {

DbAttrId A(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

// The first failure ends the step, and the paths after it stay for this run.
ZelStatus RemoveOldGuideData(DbUpgradeContext* c) {
  for (const char* path : {"/GenreShowing", "/ProgramIndex", "/ProgramIndexTemp", "/Showing", "/StationDay"})
    if (ZelStatus err = DbRemoveTree(c->pool, path)) return err;
  // The guide index itself goes only when the conversion passes major version 1. From a later
  // version it is kept here, and UpgradeGuideIndex decides about it.
  if (FCrossesMajor(c, 1))
    for (const char* path : {"/GuideIndex", "/GuideIndex.temp"})
      if (ZelStatus err = DbRemoveTree(c->pool, path)) return err;
  return DbUnlinkPathRetried(c->pool, "/StationDayIndex");
}

ZelStatus RemoveReserve(DbUpgradeContext* c) { return DbUnlinkPathRetried(c->pool, "/Reserve"); }

// Drops the common ServerVersion of the objects of the type named under
// "/Server" by satellite-guide keys.
ZelStatus RemoveServerVersions(ZelMempool* pool, uint16_t type) {
  NmScanNoTrans scan(pool, "/Server", nullptr, "A");
  for (; scan.FValid(); scan.Next()) {
    uint16_t nameLength = 0, keyType = 0;
    int32_t version = 0, hasVersion = 0, bit1 = 0;
    // Names that do not parse as a server key are passed over. Of the parsed parts just the type
    // is used.
    if (DbParseServerKey(scan.GetName(), &nameLength, &keyType, &version, &hasVersion, &bit1) != 0) continue;
    if (keyType != type) continue;
    uint32_t fsid = scan.GetFsId();
    // Each object has its own transaction, so a failure leaves the objects handled before it
    // already changed.
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
      if (!s && o->GetCount(kDbAttrServerVersion) == 1) o->RemoveAttribute(kDbAttrServerVersion);
      return s;
    });
    if (err) return err;
  }
  // A missing "/Server" directory means there is nothing to drop.
  return scan.Error() == errNmNameNotFound ? kZelOk : scan.Error();
}

ZelStatus RemoveApgServerVersions(DbUpgradeContext* c) {
  // Runs when version 2 or 3 lies on the way. A database at major 2 passes 3 and is handled; one
  // at major 3 passes neither.
  if (!FCrossesMajor(c, 2) && !FCrossesMajor(c, 3)) return kZelOk;
  ZelStatus err = RemoveServerVersions(c->pool, 87);
  return err ? err : RemoveServerVersions(c->pool, 5);
}

ZelStatus ReclaimLoopSetClips(DbUpgradeContext* c) { return DbUpgrader::ReclaimLoopSetClips(c); }

// Either drops or converts the guide index, once version 5 is passed. A stored 5.70 has its index
// removed, while 5.66 or 4.x goes through ConvertGuideIndex.
ZelStatus UpgradeGuideIndex(DbUpgradeContext* c) {
  if (!FCrossesMajor(c, 5)) return kZelOk;
  // Tests the stored version, because with a stored major of 5 this point is reached after Run has
  // lowered the working major to 4.
  if (c->storedMajor == 5 && c->storedMinor > 66) return DbRemoveTree(c->pool, "/GuideIndex");
  return ConvertGuideIndex(c->pool);
}

}  // namespace

// RunMiscUpgradeMethods calls these from left to right up to the null and goes on after an error.
// Old guide data goes first, so on passing version 1 the old index is gone before the last step
// looks at it.
const DbMiscUpgradeMethod kDbMiscUpgradeMethodsAfter[] = {RemoveOldGuideData, RemoveReserve, ReclaimLoopSetClips,
                                                          RemoveApgServerVersions, UpgradeGuideIndex, nullptr};

namespace {

#define DB_LOOPSET_ERROR "DbUpgrader::ReclaimLoopSetClips: %s: Error %s at line %d"

// One loop set: a single state, and only the transitions that enter at the
// ports 5 or 106 from that state.
ZelStatus TrimLoopSet(ZelMempool* pool, ZelLogger* log, DbObjId id) {
  constexpr uint16_t kSet = 10;
  ZelArray ports(pool, kOwnerDatabase);
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // The array is declared outside the body, so a retried attempt has to empty it or ports would
    // be listed twice.
    ports.Remove(0, ports.Count());
    ref<DbObject> set, clip;
    ZelStatus err = DbDatabase::OpenObjectByObjId(pool, id, &set);
    if (err) {
      log->Log(3, DB_LOOPSET_ERROR, "Can't open LoopSet", ZelErrorName(err), 677);
      return err;
    }
    const char* found = set->GetStringIfSet(A(kSet, "Name"));
    std::string name = found ? found : "";
    DbAttrId state = A(kSet, "State"), trans = A(kSet, "Trans");
    // -1 means that the set has no state, and then the exit of a transition is not compared. A
    // state without an entrance gives 0, which is compared.
    int32_t e0 = -1;
    if (set->GetCount(state) > 0) {
      if ((err = set->GetObject(state, 0, &clip))) {
        log->Log(3, DB_LOOPSET_ERROR, "Can't open LoopSetClip (State)", ZelErrorName(err), 693);
        return err;
      }
      e0 = clip->GetIntOr(A(clip->GetType(), "Entrance"), 0);
      if (set->GetCount(state) > 1) {
        log->Log(6, "DbUpgrader::ReclaimLoopSetClips: LoopSet (%s) has %d states, removing all but first.",
                 name.c_str(), set->GetCount(state));
        // Replaces the whole list by its first clip, which is still open from the read above.
        set->SetObject(state, clip.get());
      }
    }
    if (set->GetCount(trans) > 0)
      log->Log(6, "DbUpgrader::ReclaimLoopSetClips: LoopSet (%s) has %d trans, removing all but entrance == 5 or 106.",
               name.c_str(), set->GetCount(trans));
    // Walks from the end, so that removing value j does not shift the values still to be visited.
    for (int32_t j = set->GetCount(trans) - 1; j >= 0; j--) {
      if ((err = set->GetObject(trans, j, &clip))) {
        // The walk stops; what it removed so far stays, the ports do not.
        log->Log(3, DB_LOOPSET_ERROR, "Can't open LoopSetClip (Trans)", ZelErrorName(err), 744);
        return kZelOk;
      }
      int32_t e = clip->GetIntOr(A(clip->GetType(), "Entrance"), 0), x = clip->GetIntOr(A(clip->GetType(), "Exit"), 0);
      // With a state entrance of 7, a transition with entrance 5 and exit 7 stays. Entrance 106
      // with exit 8 goes for its exit, and entrance 9 with exit 7 for its entrance.
      if ((e == 5 || e == 106) && (x == e0 || e0 == -1)) {
        ports.Append(static_cast<uint32_t>(e));
        continue;
      }
      log->Log(6, "DbUpgrader::ReclaimLoopSetClips: Removing LoopSet (%s) trans (%d) with entrance: %d, exit: %d, "
               "state 0 entrance: %d", name.c_str(), j, e, x, e0);
      set->RemoveValueAt(trans, j);
    }
    // Replaces the old ports with one entry for each transition kept, the last transition first.
    // Two kept transitions with the same entrance give that port twice.
    set->SetIntList(A(kSet, "Port"), ports);
    return kZelOk;
  });
}

}  // namespace

// Collects the active loop sets and trims each in a transaction of its own. Failing to get the
// list skips the step and counts as success; a failing set ends the loop and is reported, with the
// sets before it already trimmed.
ZelStatus DbUpgrader::ReclaimLoopSetClips(DbUpgradeContext* c) {
  static const uint16_t kTypes[] = {10};
  DbIdList sets(c->pool);
  ZelStatus err = DbGetActiveResourceObjects(c->pool, kTypes, 1, &sets);
  if (err) {
    c->logger->Log(3, "Can't get SwSystem LoopSets (%s), oh well.", ZelErrorName(err));
    return kZelOk;
  }
  c->logger->Log(6, "DbUpgrader::ReclaimLoopSetClips: Have %d LoopSets to look at.", sets.Count());
  for (int32_t i = 0; i < sets.Count(); i++) {
    if ((err = TrimLoopSet(c->pool, c->logger, sets.GetAt(i)))) {
      c->logger->Log(3, "DbUpgrader::ReclaimLoopSetClips: %s: Error %s at line %d", "ReclaimLoopSet space failure",
                     ZelErrorName(err), 784);
      return err;
    }
  }
  return kZelOk;
}
