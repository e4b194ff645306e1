#pragma once
// The dial-up texts as an installed software system brings them: one
// resource group 0x31 of string items and the active software system naming
// it, stored on the test's mounted database; and a main thread, so that the
// call's globals can register the process's resources.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/core/dbdatabase.h"
#include "db/core/tests/dbfixture.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "graphics/resourcefile.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelthread.h"

namespace commtest {

using DialText = std::pair<RmId, const char*>;

// The texts a test's box carries; the lineup message's are the caller's.
inline std::vector<DialText> DialTexts(const char* host, const char* port) {
  return {{kRmDefHost, host}, {kRmDefPort, port}};
}

// Stores the texts as the group of the active system. REQUIRES: a mounted
// database (dbtest::DbVolume), no active system yet. The group's file id in
// *fsid when asked.
inline void StoreTexts(RmId groupId, const std::vector<DialText>& texts, uint32_t* fsid = nullptr) {
  using dbtest::DbVolume;
  ZelStatus err = 0;
  uint32_t group = DbVolume::Make(DbResourceGroupBaseData::kTypeCode, [&](DbObject* g) {
    g->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(groupId));
    for (const DialText& t : texts) {
      ref<DbObject> item;
      ASSERT_EQ(DbDatabase::CreateSubobject(DbVolume::pool, kRmItemTypeCode, g, &item), 0);
      item->SetInt(kRmItemId, static_cast<int32_t>(t.first));
      item->SetStringUtf8(kRmItemString, t.second);
      g->AddObject(kRmGroupItem, item);
    }
  }, &err);
  ASSERT_NE(group, 0u) << std::hex << err;
  if (fsid) *fsid = group;
  uint32_t system = DbVolume::Make(DbSwSystemBaseData::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbSwSystemBaseData::kAttrName, "mainline");
    o->SetInt(DbSwSystemBaseData::kAttrActive, 1);
    o->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, kRmBuiltInChecksum);
    ref<DbObject> g;
    ASSERT_EQ(DbDatabase::OpenObjectByObjId(DbVolume::pool, DbObjId{group, -1}, &g), 0);
    o->AddObject(DbSwSystemBaseData::kAttrResourceGroup, g);
  }, &err);
  ASSERT_NE(system, 0u) << std::hex << err;
}
inline void StoreDialTexts(const std::vector<DialText>& texts) { StoreTexts(kRmGroupServiceConnection, texts); }

// The process's main thread for as long as it lives, with the object cache
// of its group (the database's globals are the group's once it has one);
// the resources it holds at the end go with it.
class MainThread {
 public:
  explicit MainThread(ZelMempool* pool) : mainM(ZelThread::CreateMainThread(pool, "commtest")) {
    DbCacheManager::Create(pool, 0, 0, 0, &managerM);
  }
  ~MainThread() {
    DestroyResourceManagerState();
    managerM = nullptr;
    DbCacheManager::Destroy();
    DbForgetGlobals();
    ZelCore::Unref(mainM);
    // Its pool goes with the test: no later lookup may reach it.
    ZelThread::SetCurrent(nullptr);
  }
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

 private:
  ZelThread* mainM;
  ref<DbCacheManager> managerM;
};

}  // namespace commtest
