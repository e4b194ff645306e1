#pragma once
// A mounted database with resources and a main thread, for the recorder's
// tables and registry; the registry is destroyed after each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "graphics/tests/resourcefixture.h"
#include "pvr/recorder/pvrglobals.h"

namespace rectest {

struct RecorderVolume : rmtest::ResourceVolume {
  ref<DbCacheManager> manager;
  void SetUp() override {
    ResourceVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
  }
  void TearDown() override {
    PVRGlobals::Destroy();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbForgetGlobals();
    ResourceVolume::TearDown();
  }
  // Resources from groups of (number, items), in an active system.
  void UseResources(const std::vector<std::pair<uint32_t, std::vector<rmtest::Item>>>& groups) {
    std::vector<DbObjId> ids;
    for (const auto& g : groups) ids.push_back(MakeGroup(g.first, g.second));
    ASSERT_NE(MakeSystem(ids), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
};

// The process ends through the fatal path (which "reboots" with status 0).
inline bool AnyEnd(int) { return true; }
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, rectest::AnyEnd, "Zel Assertion Failure: \n +" name ", line")

}  // namespace rectest
