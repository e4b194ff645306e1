/*
 * Finds the update history by its fixed path and records the upgrade flag in it, creating the
 * object on the first write. Readers leave a missing object missing; only SetWasUpgradedFrom1_3
 * creates one, inside its own retried job.
 */
#include "db/config/dbupdatehistoryutil.h"

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"

namespace {

constexpr const char* kPath = "/State/UpdateHistory";

}  // namespace

ZelStatus GetUpdateHistoryNoRetry(ZelMempool*, ref<DbUpdateHistory>* out) {
  return DbUpdateHistory::FetchByPath(kPath, out);
}

ZelStatus GetUpdateHistory(ZelMempool* pool, ref<DbUpdateHistory>* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return GetUpdateHistoryNoRetry(pool, out);
  });
}

DbObjId GetUpdateHistoryRef(DbObjId* out, ZelMempool* pool) {
  *out = DbNullObjId;
  DbRetryJob(pool, [&]() -> ZelStatus {
    *out = DbNullObjId;
    ref<DbUpdateHistory> h;
    ZelStatus status = GetUpdateHistoryNoRetry(pool, &h);
    if (status == kZelOk) *out = h->GetObjectId();
    return status;
  });
  return *out;
}

ZelStatus CreateUpdateHistoryNoRetry(ref<DbUpdateHistory>* handle) {
  DbTxnGuard guard;
  ZelStatus status = DbUpdateHistory::New(handle);
  if (status == kZelOk) status = DbJobSaveObject(handle->get());
  status = guard.End(status);
  // Keeps the caller from using an object whose save or guard failed.
  if (status != kZelOk) *handle = nullptr;
  return status;
}

ZelStatus SetWasUpgradedFrom1_3(ZelMempool* pool, int32_t flag) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbUpdateHistory> h;
    ZelStatus status = GetUpdateHistoryNoRetry(pool, &h);
    // Only a missing object leads to creation; any other error leaves the job before the flag is
    // set.
    if (status == errDbNotFound) status = CreateUpdateHistoryNoRetry(&h);
    if (status != kZelOk) return status;
    h->SetWasUpgradedFrom1_3(flag != 0);
    return DbJobSaveObject(h.get());
  });
}
