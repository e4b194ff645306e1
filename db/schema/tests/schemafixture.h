#pragma once
// A mounted volume with the process's cache manager for the generated
// classes: work in a committed job, and the stored object read back through
// the object store alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/tests/cachefixture.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "mfs/fslock.h"
#include "runtime/zelstring.h"

namespace schematest {

struct SchemaVolume : cachetest::CacheVolume {
  // body() -> ZelStatus in a retried job whose transaction saves every
  // envelope and commits when body answers 0.
  template <class Body>
  static ZelStatus Commit(Body body) {
    return Job([&]() -> ZelStatus {
      DbTxnGuard guard;
      ZelStatus s = body();
      if (s == kZelOk) s = DbJob::SaveAll();
      return guard.End(s);
    });
  }
  // read(object) on the stored object, outside the cache.
  static void Stored(DbObjId id, const std::function<void(DbObject*)>& read) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
                if (s == kZelOk) read(o.get());
                return s;
              }),
              0);
  }
  // The stored values of an int attribute, in order.
  static std::vector<int32_t> Ints(DbObjId id, DbAttrId attribute) {
    std::vector<int32_t> v;
    Stored(id, [&](DbObject* o) {
      for (int32_t i = 0; i < o->GetCount(attribute); i++) v.push_back(o->GetIntAt(attribute, i));
    });
    return v;
  }
  static int32_t Count(DbObjId id, DbAttrId attribute) {
    int32_t n = -1;
    Stored(id, [&](DbObject* o) { n = o->GetCount(attribute); });
    return n;
  }
  static ref<ZelString> Text(const char* s) { return new (pool) ZelString(s); }

  // An exempt owner of this process watching key 0 vouches for every
  // reference a save resolves, as a list that writes under its own owner does.
  struct Vouch {
    Vouch() : ownerM(DbWatchTable()->NewOwnerId()) {
      EXPECT_EQ(DbWatchTable()->Watch(ownerM, 0), 0);
      FsDibs::PushExempt(ownerM);
    }
    ~Vouch() {
      FsDibs::PopExempt();
      DbWatchTable()->Unwatch(ownerM, 0);
      DbWatchTable()->FreeOwnerId(ownerM);
    }
    uint32_t ownerM;
  };
};

}  // namespace schematest
