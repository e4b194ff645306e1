#pragma once
// The shapes every configuration accessor shares: the get-or-create of a
// singleton whose reference the process keeps, its retried form that never
// answers null, and the retried setter that reports its final status once.
#include "db/cache/dbjob.h"
#include "db/core/dbactive.h"
#include "db/core/dbobjid.h"
#include "db/core/dbstatus.h"
#include "runtime/zelassert.h"
#include "runtime/zelthread.h"

// Create<Object>NoRetry: the object at its path, or a new one with its
// defaults; fill(handle) -> status, then the save, in one guard. *id and
// *out are set only on success.
template <class T, class Find, class Fill>
ZelStatus DbConfigCreate(Find find, Fill fill, DbObjId* id, ::ref<T>* out) {
  *id = DbNullObjId;
  DbTxnGuard guard;
  ::ref<T> handle;
  ZelStatus status = find(&handle);
  if (status == errDbNotFound) status = T::New(&handle);
  if (status == kZelOk) status = fill(handle.get());
  if (status == kZelOk) status = DbJobSaveObject(handle.get());
  status = guard.End(status);
  if (status != kZelOk) return status;
  *id = handle->GetObjectId();
  *out = handle;
  return kZelOk;
}

// Get<Object>NoRetry over a cached reference: create(&ref, out) on the
// first access of the process (nothing cached on error), else a fetch.
template <class T, class Create>
ZelStatus DbConfigGetCached(DbObjId (*getRef)(), void (*setRef)(const DbObjId&), Create create, ::ref<T>* out) {
  DbObjId id = getRef();
  if (id == DbNullObjId) {
    ZelStatus status = create(&id, out);
    if (status == kZelOk) setRef(id);
    return status;
  }
  return T::Fetch(id, out);
}

// Create<Object>NoRetry for the objects whose accessor keeps only the
// reference: the lookup by path runs outside a guard, and only a creation
// and its save get one. *id is set only on success.
template <class T>
ZelStatus DbConfigCreateRef(const char* path, DbObjId* id) {
  *id = DbNullObjId;
  ::ref<T> handle;
  ZelStatus status = T::FetchByPath(path, &handle);
  if (status == kZelOk) {
    *id = handle->GetObjectId();
    return kZelOk;
  }
  if (status != errDbNotFound) return status;
  DbTxnGuard guard;
  status = T::New(&handle);
  if (status == kZelOk) status = DbJobSaveObject(handle.get());
  status = guard.End(status);
  if (status == kZelOk) *id = handle->GetObjectId();
  return status;
}

// Get<Object>NoRetry over such a reference: create(&ref) on the first
// access of the process, then always a fetch by the reference.
template <class T, class Create>
ZelStatus DbConfigGetCachedRef(DbObjId (*getRef)(), void (*setRef)(const DbObjId&), Create create,
                               ::ref<T>* out) {
  DbObjId id = getRef();
  if (id == DbNullObjId) {
    ZelStatus status = create(&id);
    if (status != kZelOk) return status;
    setRef(id);
  }
  return T::Fetch(id, out);
}

// Get<Object>: noRetry(out) in a retried job on the thread's pool; a final
// failure is reported, and no object at all stops the process.
template <class T, class NoRetry>
void DbConfigGet(const char* unit, const char* operation, NoRetry noRetry, ::ref<T>* out) {
  ZelStatus status = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus {
    *out = nullptr;
    return noRetry(out);
  });
  DbUtilReportError(status, unit, operation);
  if (!*out) ZelAssertionFailure("handle", __FILE__, __LINE__, operation);
}

// Set<Attr>: apply(handle) on the object noRetry hands back, then its save,
// in a retried job; the final status is reported and answered.
template <class T, class NoRetry, class Apply>
ZelStatus DbConfigSet(ZelMempool* pool, const char* unit, const char* operation, NoRetry noRetry, Apply apply) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ::ref<T> handle;
    ZelStatus s = noRetry(&handle);
    if (s == kZelOk) {
      apply(handle.get());
      s = DbJobSaveObject(handle.get());
    }
    return s;
  });
  DbUtilReportError(status, unit, operation);
  return status;
}

// The board's digital (satellite) tuners; 0 or less on units without one.
int32_t DbConfigDigitalTunerCount();
