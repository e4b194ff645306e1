#pragma once
// A mounted volume for the collector's tests: schema checks off (the tests
// store bare objects), the virtual clock put back after each test, and
// helpers to age objects and to see whether one is still there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/tests/dbfixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "platform/clock.h"

namespace gctest {

constexpr int64_t kDayNs = 86400ll * 1000000000ll;

// The contents of the media file at path (a file of up to 64 KiB), or
// "<missing>" when nothing is linked there.
inline std::string ReadMfs(ZelMempool* pool, const char* path) {
  std::string out;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus found = DbRetriedTransaction([&](TmTransaction*) { return NmPath::Lookup(pool, path, &fsid, &type); });
  if (found) return "<missing>";
  DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    std::vector<char> buffer(65536);
    uint32_t got = 0, size = 0;
    ZelStatus e = FsFile::GetFile(trans, fsid, buffer.data(), static_cast<uint32_t>(buffer.size()), &got, &size);
    out.assign(buffer.data(), got);
    return e;
  });
  return out;
}

// The names in a media directory, in scan order; {"<missing>"} when absent.
inline std::vector<std::string> ListMfs(ZelMempool* pool, const char* dir) {
  uint32_t fsid = 0;
  uint8_t type = 0;
  if (DbRetriedTransaction([&](TmTransaction*) { return NmPath::Lookup(pool, dir, &fsid, &type); }))
    return {"<missing>"};
  std::vector<std::string> names;
  NmScanNoTrans scan(pool, dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) names.emplace_back(scan.GetName());
  return names;
}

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
