/*
 * Wipes the stored ratings, then the pending suggestions, then the preference tree, each step
 * working on the database directly. ClearPreferences fixes that order and reports only the tree's
 * removal. ResetPreferences runs it with the engine's list and profile locked, then ends the
 * process.
 */
#include "pvr/scheduler/prefsreset.h"

#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbseries.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/profile.h"
#include "pvr/suggestions/top100.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr int32_t kCancelSuggestionReset = 7;

}  // namespace

void ResetPrefsOnDisk(ZelMempool* pool) {
  const DbAttrId thumbData = DbAttrIdByName(DbSeries::kTypeCode, "ThumbData");
  ZelStatus last = kZelOk;
  for (NmScanNoTrans scan(pool, "/Server", nullptr, nullptr); scan.FValid(); scan.Next()) {
    if (scan.GetType() != FsFile::tyDb) continue;
    const DbObjId id{scan.GetFsId(), -1};
    // Each object gets a transaction of its own, so a failure on one leaves the work done on the
    // others in place.
    last = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      if (ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o)) return s;
      // The type is tested first because thumbData was looked up for the series type; objects
      // without the attribute are left unchanged.
      if (o->GetType() == DbSeries::kTypeCode && o->GetCount(thumbData) > 0) o->RemoveAttribute(thumbData);
      return kZelOk;
    });
  }
  if (last != kZelOk) ZelLog(0, prierr, "ResetPrefsOnDisk", "Error %s after looping over /Server", ZelErrorName(last));
}

void DeletePendingSuggestions(ZelMempool* pool) {
  for (NmScanNoTrans scan(pool, "/Recording/Pending", "1000", nullptr); scan.FValid(); scan.Next()) {
    if (scan.GetType() != FsFile::tyDb) continue;
    // The result is not looked at, so a recording that cannot be deleted does not stop the rest.
    TvDbUtil::DeleteRecording(pool, DbObjId{scan.GetFsId(), -1}, kCancelSuggestionReset, nullptr, nullptr);
  }
}

ZelStatus ClearPreferences(ZelMempool* pool) {
  ResetPrefsOnDisk(pool);
  DeletePendingSuggestions(pool);
  ZelStatus s = DbRemoveTree(pool, "/Preference");
  // A tree that is already absent is not logged, yet its status is still returned.
  if (s != kZelOk && s != errNmNameNotFound)
    ZelLog(0, prierr, "Profile Reset", "Error %s after RemoveTree", ZelErrorName(s));
  return s;
}

void ResetPreferences(ZelMempool* pool) {
  // Neither lock is given back: the engine must not run on half-wiped data.
  ref<Prioritizer> engine;
  PVRGlobals::GetPrioritizer(&engine);
  // Without an engine there is nothing to lock and the clearing goes ahead.
  if (Top100* list = engine ? engine->GetTop100() : nullptr) list->Lock();
  if (Profile* profile = engine ? engine->GetProfile() : nullptr) profile->Lock();
  ClearPreferences(pool);
  ZelAssertionFailure("", "", __LINE__, "ResetPreferences");
}
