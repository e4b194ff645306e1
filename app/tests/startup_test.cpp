// Start-up and shutdown watched in a real program (zelinit_probe) whose
// module records register from static constructors, one of them in a
// library that only the whole-archive link keeps.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kelurun.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"

namespace {

using kelutest::Outcome;
using kelutest::RunProgram;

// The init and fini lines, in order.
std::vector<std::string> Steps(const std::string& out) {
  std::vector<std::string> steps;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("init", 0) == 0 || line.rfind("fini", 0) == 0) steps.push_back(line);
  return steps;
}

bool Has(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

Outcome Probe(const std::string& mode, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::string probe = kelutest::Program("zelinit_probe");
  return RunProgram(probe, {probe, mode}, "", env);
}

TEST(Startup, VismoraOrderAndReverseShutdown) {
  Outcome r = Probe("vismora");
  ASSERT_EQ(r.status, 0) << r.err;
  // Order EvtMaster, MFS, FsStream, EvtMasterPipe, TvFontManager, vismora:
  // every init1 before any init2, each record once; shutdown backwards.
  std::vector<std::string> expected = {
      "init1 P_EvtMaster",     "init1 P_MFS",         "init1 P_EvtMasterPipe",
      "init1 P_TvFontManager", "init2 P_MFS",         "init2 P_FsStream",
      "init2 P_EvtMasterPipe", "fini1 P_EvtMasterPipe", "fini1 P_FsStream",
      "fini1 P_MFS",           "fini2 P_TvFontManager", "fini2 P_EvtMasterPipe",
      "fini2 P_MFS",           "fini2 P_EvtMaster",
  };
  EXPECT_EQ(Steps(r.out), expected);
  // Main pool and thread named by the base name, the pool where the layout
  // puts it: (0x7fb68000 - 0x38f000 - 0x8000) & ~0x3fff.
  EXPECT_TRUE(Has(r.out, "pool zelinit_probe 0x7f7d0000")) << r.out;
  EXPECT_TRUE(Has(r.out, "thread zelinit_probe"));
  EXPECT_TRUE(Has(r.out, "started 1"));
  EXPECT_TRUE(Has(r.out, "named MfsdSemaphore 0x7ff6c000"));
  EXPECT_TRUE(Has(r.out, "named fs 0x7fee4000"));
  EXPECT_TRUE(Has(r.out, "named osd 0x7fbf0000"));
  EXPECT_TRUE(Has(r.out, "named tvfont 0x7fb68000"));
  EXPECT_TRUE(Has(r.out, "shutdown done"));
}

TEST(Startup, RecordWithoutDependenciesInitialisesOnlyItself) {
  Outcome r = Probe("switcherstart");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Steps(r.out).empty()) << r.out;
  EXPECT_TRUE(Has(r.out, "pool zelinit_probe 0x7fa60000")) << r.out;
  EXPECT_TRUE(Has(r.out, "started 1"));
  EXPECT_TRUE(Has(r.out, "shutdown done"));
}

TEST(Startup, TestInitialisesEveryRegisteredRecord) {
  Outcome r = Probe("test");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> steps = Steps(r.out);
  auto at = [&](const std::string& s) {
    for (size_t i = 0; i < steps.size(); i++)
      if (steps[i] == s) return static_cast<int>(i);
    return -1;
  };
  // The record nothing refers to registered itself and ran.
  EXPECT_GE(at("init1 P_Lonely"), 0) << r.out;
  EXPECT_GE(at("fini2 P_Lonely"), 0);
  // Dependencies first, whatever the registration order across files.
  EXPECT_LT(at("init1 P_EvtMaster"), at("init1 P_MFS"));
  EXPECT_LT(at("init1 P_MFS"), at("init1 P_TvDbRegistry"));
  EXPECT_LT(at("init2 P_MFS"), at("init2 P_FsStream"));
  EXPECT_GT(at("fini2 P_EvtMaster"), at("fini2 P_MFS"));
  // Every init1 before any init2, every fini1 before any fini2.
  int lastInit1 = -1, firstInit2 = 1000, lastFini1 = -1, firstFini2 = 1000;
  for (int i = 0; i < static_cast<int>(steps.size()); i++) {
    const std::string kind = steps[i].substr(0, 5);
    if (kind == "init1") lastInit1 = i;
    if (kind == "init2" && firstInit2 == 1000) firstInit2 = i;
    if (kind == "fini1") lastFini1 = i;
    if (kind == "fini2" && firstFini2 == 1000) firstFini2 = i;
  }
  EXPECT_LT(lastInit1, firstInit2);
  EXPECT_LT(lastFini1, firstFini2);
  EXPECT_EQ(steps.size(), 6u + 4u + 3u + 6u);  // each function once
  EXPECT_TRUE(Has(r.out, "pool zelinit_probe 0x7f360000")) << r.out;
}

TEST(Startup, FailingInitEndsWithStatus1) {
  logtest::BoundSocket syslog("/dev/log");
  Outcome r = Probe("vismora", {{"PROBE_FAIL", "P_MFS"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "InitializeProgramOrDie failed: 0x50010\n");
  // Logged as an error (local0, level 3: priority 131) under "ZelInit".
  std::string record = syslog.Next();
  EXPECT_EQ(record.rfind("<131>", 0), 0u) << record;
  EXPECT_NE(record.find(" ZelInit["), std::string::npos) << record;
  EXPECT_EQ(logtest::Body(record), "InitializeProgramOrDie failed: 0x50010");
  // Nothing after the failing init1 runs, and nothing is shut down.
  std::vector<std::string> expected = {"init1 P_EvtMaster", "init1 P_MFS"};
  EXPECT_EQ(Steps(r.out), expected);
  EXPECT_FALSE(Has(r.out, "shutdown done"));

  Outcome t = Probe("test", {{"PROBE_FAIL", "P_EvtMaster"}});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err, "InitializeTestOrDie failed: 0x50010\n");
}

TEST(Startup, LeakAtShutdownFailsShouldBeEmpty) {
  Outcome r = Probe("switcherstart", {{"PROBE_LEAK", "none"}});
  ASSERT_EQ(r.status, 0);
  Outcome leak = Probe("vismora", {{"PROBE_LEAK", "P_EvtMaster"}});
  EXPECT_NE(leak.status, 0);
  EXPECT_NE(leak.err.find("ShouldBeEmpty"), std::string::npos) << leak.err;
  EXPECT_FALSE(Has(leak.out, "shutdown done"));
}

}  // namespace
