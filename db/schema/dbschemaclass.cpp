// The bodies the generated schema classes share.
#include "db/schema/dbschemaclass.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/perflog.h"
#include "runtime/zelarray.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

void Count(uint32_t firstKey, ZelStatus status, int32_t fromCache) {
  ZelPerformance::Count(status ? firstKey + 2 : fromCache ? firstKey : firstKey + 1, 1);
}

DbCacheManager* Manager(ref<DbCacheManager>* holder) {
  DbGetCacheManager(holder);
  ZelRtAssert(*holder != nullptr, "DbGetCacheManager");
  return holder->get();
}

}  // namespace

ZelStatus DbSchemaFetch(const DbObjId& id, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                        ref<DbCached>* out) {
  ref<DbCacheManager> manager;
  ref<DbCached> found;
  int32_t fromCache = 0;
  ZelStatus status = Manager(&manager)->Fetch(id, makeData, makeHandle, type, &found, &fromCache);
  Count(kDbPerfFetchFound, status, fromCache);
  if (status == kZelOk) *out = found;
  return status;
}

ZelStatus DbSchemaFetchByPath(const char* path, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                              ref<DbCached>* out) {
  ref<DbCacheManager> manager;
  ref<DbCached> found;
  int32_t fromCache = 0;
  ZelStatus status = Manager(&manager)->FetchByPath(path, makeData, makeHandle, type, &found, &fromCache);
  Count(kDbPerfPathFound, status, fromCache);
  if (status == kZelOk) *out = found;
  return status;
}

ZelStatus DbSchemaFetchByPath(const ZelString* path, DbDataFactory makeData, DbHandleFactory makeHandle,
                              uint16_t type, ref<DbCached>* out) {
  return DbSchemaFetchByPath(ZelString::Utf8(path), makeData, makeHandle, type, out);
}

ZelStatus DbSchemaLookupDefault(const char* path, uint32_t* fsid) {
  uint32_t found = 0;
  uint8_t entryType = 0;
  ZelStatus status;
  auto lookup = [&]() { return NmPath::Lookup(ZelThread::CurrentPool(), path, &found, &entryType); };
  if (TmTransaction::FCurrent()) {
    status = lookup();
  } else if (DbFInJob()) {
    DbTxnGuard guard;
    status = guard.End(lookup());
  } else {
    // The guard opens a transaction only inside a job; a caller outside
    // one gets a file-system transaction of its own.
    status = DbRetriedTransaction([&](TmTransaction*) { return lookup(); });
  }
  if (status == errNmNameNotFound) return errDbNotFound;
  if (status == kZelOk) *fsid = found;
  return status;
}

bool DbSchemaLoadString(DbObject* object, DbAttrId id, ZelMempool* pool, ref<ZelString>* out) {
  const char* text = object->GetStringIfSet(id);
  if (text == nullptr) {
    *out = nullptr;
    return false;
  }
  ZelString::Create(out, pool, text);
  return true;
}

void DbSchemaLoadStringList(DbObject* object, DbAttrId id, ZelCoreArray* out) {
  object->GetStringListIn(id, out->Pool(), out);
}

void DbSchemaSaveString(DbObject* object, DbAttrId id, const ZelString* value) {
  if (value)
    object->SetString(id, value);
  else
    object->SetStringUtf8(id, "");
}

void DbSchemaSaveBits(const DbCachedData* record, DbObject* object) {
  if (record->flagsM & kDbCachedBits0) object->SetBit(kDbAttrBits, 0, true);
  bool bit1 = (record->flagsM & kDbCachedBits1) != 0;
  if (object->GetBit(kDbAttrBits, 1) != bit1) object->SetBit(kDbAttrBits, 1, bit1);
}
