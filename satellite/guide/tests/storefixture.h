#pragma once
// The store side's tests: a mounted database with the object cache, the
// log records collected, and the "/Server" names read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/core/dbobject.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/nmscan.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace storetest {

struct StoreDb : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    ZelLogToStdout(0);
    logs = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    logs.reset();
    SchemaDb::TearDown();
  }
  // Every "/Server" name, in order.
  static std::vector<std::string> ServerNames() {
    std::vector<std::string> v;
    Tx([&]() -> ZelStatus {
      NmScan scan(pool, "/Server", nullptr);
      for (; scan.FValid(); scan.Next()) v.push_back(scan.GetName());
      return kZelOk;
    });
    return v;
  }
  // Bit n of a stored object's Bits.
  static bool Bit(uint32_t fsid, uint32_t n) {
    bool on = false;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
      if (s == kZelOk) on = o->GetBit(kDbAttrBits, n);
      return s;
    });
    return on;
  }
  std::unique_ptr<logtest::LogCollector> logs;
};

}  // namespace storetest
