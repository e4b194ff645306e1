#pragma once
// The comm tests' fixture on a mounted database: fresh client globals, the
// process's log records collected, and with reporter set a call status
// reporter without a pipe graph.
#include <gtest/gtest.h>

#include <memory>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commtest.h"
#include "db/schema/tests/schemadb.h"

namespace commtest {

template <bool kWithReporter = false>
struct CommDb : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    if (kWithReporter) {
      reporter = new (pool) CallStatusReporter(nullptr);
      CommGlobals::SetReporter(reporter);
    }
  }
  void TearDown() override {
    CommGlobals::Destroy();
    reporter = nullptr;
    logs.reset();
    SchemaDb::TearDown();
  }
  std::unique_ptr<LogCollector> logs;
  ref<CallStatusReporter> reporter;
};

}  // namespace commtest
