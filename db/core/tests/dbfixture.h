#pragma once
// A mounted volume with a root directory, a private pool for the thread's
// database state, and helpers that run database work in retried
// transactions and read object files back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace dbtest {

struct DbVolume : fsfiletest::MountedVolume {
  static inline ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;

  void SetUp() override {
    fsfiletest::MountedVolume::SetUp();
    ASSERT_EQ(FsCreateRootDirectory(), 0);
    ASSERT_EQ(ZelMempool::CreatePrivate("dbtest", 16u << 20, nullptr, &pool), 0);
    saved = ZelThread::CurrentPool();
    ZelThread::SetCurrentPool(pool);
    DbSetIgnoreSchema(false);
    DbSetOpenGoneObjects(false);
    DbInitThreadDatabase(pool);
  }
  void TearDown() override {
    DbReleaseThreadDatabaseState();
    DbSetIgnoreSchema(false);
    ZelThread::SetCurrentPool(saved);
    fsfiletest::MountedVolume::TearDown();
    if (pool) pool->~ZelMempool();
    pool = nullptr;
  }

  // body() -> ZelStatus in a retried transaction of its own.
  template <class Body>
  static ZelStatus Tx(Body body) {
    return DbRetriedTransaction([&](TmTransaction*) { return body(); });
  }
  // Creates a primary object, lets fill set its attributes, commits; the
  // fsid, or 0 when the commit failed (its status in *err).
  template <class Fill>
  static uint32_t Make(uint16_t type, Fill fill, ZelStatus* err = nullptr) {
    uint32_t fsid = 0;
    ZelStatus e = Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::CreateObject(pool, type, &o);
      if (s) return s;
      fsid = o->GetFsId();
      fill(o.get());
      return kZelOk;
    });
    if (err) *err = e;
    return e ? 0 : fsid;
  }
  // The fsid a name links, or 0.
  static uint32_t Named(const char* path) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    Tx([&]() -> ZelStatus {
      if (NmPath::Lookup(pool, path, &fsid, &type) != 0) fsid = 0;
      return kZelOk;
    });
    return fsid;
  }
  // The IndexPath values of the file's primary, in order.
  static std::vector<std::string> Names(uint32_t fsid) {
    std::vector<std::string> out;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                out.clear();
                ref<DbObject> o;
                ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o);
                if (s) return s;
                for (int32_t i = 0; i < o->GetCount(kDbAttrIndexPath); i++)
                  out.emplace_back(o->GetStringAt(kDbAttrIndexPath, i));
                return kZelOk;
              }),
              0);
    return out;
  }
  // The object file's contents, read by the file system alone.
  static std::vector<uint8_t> RawFile(uint32_t fsid) {
    std::vector<uint8_t> out;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                uint32_t got = 0, size = 0;
                ZelStatus s = FsFile::Get(TmTransaction::Current(), FsFile::tyDb, fsid, nullptr, 0, &got, &size);
                if (s) return s;
                out.assign(size, 0);
                return FsFile::Get(TmTransaction::Current(), FsFile::tyDb, fsid, out.data(), size, &got, &size);
              }),
              0);
    return out;
  }
};

}  // namespace dbtest
