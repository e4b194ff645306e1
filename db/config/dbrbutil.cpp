// Expired resource bundles: found by scanning their folders, judged and
// made rubbish one retried job each.
#include "db/config/dbrbutil.h"

#include <cstdint>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbloopset.h"
#include "mfs/nmscan.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

// The files a folder names; a missing or empty folder names none.
ZelStatus ScanFsids(ZelMempool* pool, const char* dir, std::vector<uint32_t>* out) {
  NmScanNoTrans scan(pool, dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) out->push_back(scan.GetFsId());
  ZelStatus err = scan.Error();
  return err == errNmNameNotFound ? ZelStatus{kZelOk} : err;
}

// The bundle of type T in file fsid goes when it has expired by now and is
// not active; *removed tells whether it went.
template <class T>
ZelStatus RemoveIfExpired(ZelMempool* pool, uint32_t fsid, const DbIdList& active, ZelTime now, bool* removed) {
  *removed = false;
  ZelStatus err = DbRetryJob(pool, [&]() -> ZelStatus {
    *removed = false;
    ref<T> bundle;
    ZelStatus s = T::Fetch(DbObjId{fsid, -1}, &bundle);
    if (s != kZelOk || !bundle) return s;
    if (bundle->FBitsFlag0() || !bundle->HasExpiration() || bundle->GetExpiration() == 0) return kZelOk;
    ZelTime expires;
    expires.FromDaySeconds(bundle->GetExpiration(), 0);
    if (!(expires < now) || active.FContains(bundle->GetObjectId())) return kZelOk;
    bundle->SetBitsFlag0();
    *removed = true;
    return DbJobSaveObject(bundle.get());
  });
  // Another kind of object in the folder, or one still being loaded, is
  // not a bundle to judge.
  if (err == errDbNotFound || err == errDbUnderConstruction || err == errDbSchemaViolation) return kZelOk;
  return err;
}

template <class T>
ZelStatus CleanUpFolder(ZelMempool* pool, const char* dir, const DbIdList& active, ZelTime now) {
  std::vector<uint32_t> fsids;
  if (ZelStatus err = ScanFsids(pool, dir, &fsids)) return err;
  for (uint32_t fsid : fsids) {
    bool removed = false;
    if (ZelStatus err = RemoveIfExpired<T>(pool, fsid, active, now, &removed)) return err;
    if (removed) ZelLog(0, priinfo, "DbRbUtil", "CleanUpRb: removed expired %s/%u", dir, fsid);
  }
  return kZelOk;
}

}  // namespace

ZelStatus DbRbUtil::CleanUpRb(ZelMempool* pool) {
  const uint16_t types[] = {DbLoopSet::kTypeCode, DbAudioBackground::kTypeCode};
  DbIdList active(pool);
  ZelStatus err = DbGetActiveResourceObjects(pool, types, 2, &active);
  // No installed software system lists nothing.
  if (err == errDbNotFound || err == errNmNameNotFound) {
    active.Clear();
    err = kZelOk;
  }
  if (err != kZelOk) return err;
  ZelTime now;
  now.SetNow();
  err = CleanUpFolder<DbAudioBackground>(pool, "/Resource/AudioBackground", active, now);
  if (err == kZelOk) err = CleanUpFolder<DbLoopSet>(pool, "/Resource/LoopSet", active, now);
  return err;
}
