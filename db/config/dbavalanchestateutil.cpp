/*
 * Reads and changes the single state object at kPath and lists the icebox objects filed under
 * kIceboxDir. Readers go through a reference the process keeps after its first use, while the
 * setters look the object up by path and create it when missing. The NoRetry functions make one
 * attempt inside the caller's job; their counterparts repeat them through DbRetryJob, so what an
 * attempt leaves in the caller's memory has to be reset by the next one.
 */
#include "db/config/dbavalanchestateutil.h"

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/schema/dbavalancheicebox.h"
#include "mfs/nmscan.h"

namespace {

constexpr const char* kPath = "/State/Avalanche";
constexpr const char* kIceboxDir = "/Avalanche/Icebox";

ZelMempool* PoolOr(ZelMempool* pool) { return pool ? pool : ZelThread::CurrentPool(); }

// The handle is dropped on return, so the caller has to fetch the new object by path once the
// guard has ended.
ZelStatus NewAvalancheStateNoRetry() {
  DbTxnGuard guard;
  ref<DbAvalancheState> h;
  ZelStatus status = DbAvalancheState::New(&h);
  if (status == kZelOk) status = DbJobSaveObject(h.get());
  return guard.End(status);
}

// apply(handle) and the save on the fetched-or-made state, in a guard.
template <class Apply>
ZelStatus ChangeState(ZelMempool* pool, const char* operation, Apply apply) {
  ref<DbAvalancheState> h;
  // The fetch comes before the guard because a missing state is created in a guard of its own,
  // which has ended by the time this one opens.
  ZelStatus status = FetchOrCreateAvalancheStateNoRetry(&h, pool);
  if (status != kZelOk) return status;
  if (!h) ZelAssertionFailure("handle", __FILE__, __LINE__, operation);
  DbTxnGuard guard;
  apply(h.get());
  return guard.End(DbJobSaveObject(h.get()));
}

}  // namespace

ZelStatus GetAvalancheState(ZelMempool* pool, ref<DbAvalancheState>* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return GetAvalancheStateNoRetry(out);
  });
}

ZelStatus GetAvalancheStateNoRetry(ref<DbAvalancheState>* out) {
  auto create = [](DbObjId* id) { return CreateAvalancheStateNoRetry(ZelThread::CurrentPool(), id); };
  return DbConfigGetCachedRef(DbGetAvalancheStateRef, DbSetAvalancheStateRef, create, out);
}

ZelStatus CreateAvalancheStateNoRetry(ZelMempool*, DbObjId* id) {
  return DbConfigCreateRef<DbAvalancheState>(kPath, id);
}

ZelStatus FetchOrCreateAvalancheStateNoRetry(ref<DbAvalancheState>* out, ZelMempool*) {
  ZelStatus status = DbAvalancheState::FetchByPath(kPath, out);
  // Only errDbNotFound leads to a creation; another failure goes back unchanged, so a read error
  // does not make a second object.
  if (status != errDbNotFound) return status;
  status = NewAvalancheStateNoRetry();
  if (status != kZelOk) return status;
  return DbAvalancheState::FetchByPath(kPath, out);
}

ZelStatus SetAvalancheStatusNoRetry(int32_t status, ZelMempool* pool) {
  return ChangeState(pool, "SetAvalancheStatusNoRetry", [&](DbAvalancheState* h) { h->SetLastStatus(status); });
}

ZelStatus SetAvalancheStatus(int32_t status, ZelMempool* pool) {
  pool = PoolOr(pool);
  return DbRetryJob(pool, [&]() { return SetAvalancheStatusNoRetry(status, pool); });
}

ZelStatus SetLastAttemptedDownloadTimeNoRetry(int32_t day, int32_t seconds, ZelMempool* pool) {
  return ChangeState(pool, "SetLastAttemptedDownloadTimeNoRetry", [&](DbAvalancheState* h) {
    h->SetLastAttemptedDownloadDate(day);
    h->SetLastAttemptedDownloadTime(seconds);
  });
}

ZelStatus SetLastAttemptedDownloadTime(ZelTime time, ZelMempool* pool) {
  pool = PoolOr(pool);
  int32_t day = 0, seconds = 0;
  // Split once before the job, so a repeated attempt writes the same day and seconds.
  time.ToDaySeconds(&day, &seconds);
  return DbRetryJob(pool, [&]() { return SetLastAttemptedDownloadTimeNoRetry(day, seconds, pool); });
}

int32_t FAvalancheStatusInRange(ZelMempool* pool) {
  ref<DbAvalancheState> h;
  if (GetAvalancheState(pool, &h) != kZelOk || !h) return 0;
  // A last status of 0 or 6 answers 0, just as a failed read does.
  return h->GetLastStatus() >= 1 && h->GetLastStatus() <= 5 ? 1 : 0;
}

ZelStatus GetAvalancheIceboxesNoRetry(ZelMempool* pool, ZelCoreArray* array, int32_t count) {
  // The scan holds the directory for its life: it ends inside the guard.
  DbReadOnlyTxnGuard guard;
  NmScan scan(pool, kIceboxDir, nullptr);
  for (int32_t n = 0; n < count && scan.FValid(); n++, scan.Next()) {
    ref<DbAvalancheIcebox> icebox;
    if (ZelStatus status = DbAvalancheIcebox::Fetch(DbObjId{scan.GetFsId(), -1}, &icebox)) return status;
    array->Append(icebox.get());
  }
  return scan.Error();
}

ZelStatus GetAvalancheIceboxes(ZelMempool* pool, ZelCoreArray* array, int32_t count) {
  // A repeated run starts again from the caller's own entries.
  int32_t before = array->Count();
  return DbRetryJob(pool, [&]() {
    // With 3 entries at the start and 2 appended by a failed run, the next run removes 2 from
    // index 3. After a final failure the last run's partial entries stay.
    if (array->Count() > before) array->Remove(before, array->Count() - before);
    return GetAvalancheIceboxesNoRetry(pool, array, count);
  });
}
