#pragma once
// A mounted volume for the collector's tests: schema checks off (the tests
// store bare objects), the virtual clock put back after each test, and
// helpers to age objects and to see whether one is still there.
#include <gtest/gtest.h>

#include "db/core/tests/dbfixture.h"
#include "platform/clock.h"

namespace gctest {

constexpr int64_t kDayNs = 86400ll * 1000000000ll;

struct GcVolume : dbtest::DbVolume {
  void SetUp() override {
    DbVolume::SetUp();
    DbSetIgnoreSchema(true);
    offset = KeluClockOffset();
  }
  void TearDown() override {
    KeluClockSetOffset(offset);
    DbSetOpenGoneObjects(false);
    DbVolume::TearDown();
  }
  static bool Exists(uint32_t fsid) {
    return Tx([&]() -> ZelStatus {
             ref<DbObject> o;
             return DbActive::OpenObject(pool, fsid, -1, &o);
           }) == 0;
  }
  static void Age(int days) { ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + days * kDayNs)); }
  int64_t offset = 0;
};

}  // namespace gctest
