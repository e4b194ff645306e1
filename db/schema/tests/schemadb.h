#pragma once
// A mounted database with the process's object cache, jobs that commit what
// their handles wrote, and readers of the stored objects that go around the
// cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbobject.h"
#include "db/core/tests/dbfixture.h"

namespace schematest {

struct SchemaDb : dbtest::DbVolume {
  ref<DbCacheManager> manager;

  void SetUp() override {
    DbVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
  }
  void TearDown() override {
    manager = nullptr;
    DbCacheManager::Destroy();
    DbForgetGlobals();
    DbVolume::TearDown();
  }

  // body() -> ZelStatus in a retried job with one transaction, which commits
  // (after saving every handle of the job) when body answers 0.
  template <class Body>
  static ZelStatus Commit(Body body) {
    return DbRetryJob(pool, [&]() -> ZelStatus {
      DbJob::BeginTransaction(0);
      ZelStatus s = body();
      if (s == kZelOk) s = DbJob::SaveAll();
      return DbJob::EndTransaction(s);
    });
  }
  // body() in a retried job without a transaction of its own.
  template <class Body>
  static ZelStatus InJob(Body body) {
    return DbRetryJob(pool, [&]() -> ZelStatus { return body(); });
  }
  // read(object) on the stored object, outside the cache.
  template <class Read>
  static ZelStatus Stored(DbObjId id, Read read) {
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbActive::OpenObject(pool, id.idFile, id.idSubobject, &o);
      if (s) return s;
      read(o.get());
      return kZelOk;
    });
  }
  // The stored values of an int attribute, in order.
  static std::vector<int32_t> Ints(DbObjId id, DbAttrId attr) {
    std::vector<int32_t> v;
    EXPECT_EQ(Stored(id, [&](DbObject* o) {
                for (int32_t i = 0; i < o->GetCount(attr); i++) v.push_back(o->GetIntAt(attr, i));
              }),
              0);
    return v;
  }
  // How many values the stored attribute holds.
  static int32_t Count(DbObjId id, DbAttrId attr) {
    int32_t n = -1;
    EXPECT_EQ(Stored(id, [&](DbObject* o) { n = o->GetCount(attr); }), 0);
    return n;
  }
};

}  // namespace schematest
