// keluapp run under each of its names, through symlinks as the box has them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "runtime/defaultkeys.h"
#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

using kelutest::KeluappLink;
using kelutest::Outcome;
using kelutest::RunProgram;

// The guide manager takes one frame file at most: a second name ends it with
// 1 before anything starts, not even its first line.
TEST(Personality, GuideManagerRefusesTwoFrameFiles) {
  std::string link = KeluappLink("ApgManager");
  for (std::vector<std::string> args : {std::vector<std::string>{link, "-x", "arg"}, {link, "a", "-test", "b"}}) {
    Outcome r = RunProgram(link, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// Personalities that run: without a switcher, or with a bad option, each
// fails in its own words.
TEST(Personality, RunningPersonalitiesAnswerForThemselves) {
  struct {
    const char* name;
    const char* errPart;
  } running[] = {
      {"switcherstart", "Usage:"},
      {"mcp", "InitializeProgramOrDie failed: 0x190001"},
      {"vrphonehome", "InitializeProgramOrDie failed: 0x190001"},
      {"convert-db", "InitializeProgramOrDie failed: 0x190001"},
      {"fsfix", "unrecognized option '-x'"},
      {"mfscheck", "unrecognized option '-x'"},
  };
  for (auto& p : running) {
    SCOPED_TRACE(p.name);
    std::string link = KeluappLink(p.name);
    Outcome r = RunProgram(link, {link, "-x", "arg"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(p.errPart), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not built"), std::string::npos) << r.err;
  }
}

// The interface takes "-debug LEVEL" only; anything else ends it at once,
// silently and successfully. Without a switcher it fails as the others do.
TEST(Personality, VismoraEndsQuietlyOnAnyOtherArgument) {
  std::string link = KeluappLink("vismora");
  for (std::vector<std::string> args : {std::vector<std::string>{link, "-x", "arg"}, {link, "-debug"}}) {
    Outcome r = RunProgram(link, args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  Outcome r = RunProgram(link, {link, "-debug", "3"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("InitializeProgramOrDie failed: 0x190001"), std::string::npos) << r.err;
}

TEST(Personality, BaseNameSelects) {
  std::string link = KeluappLink("ApgManager");
  const std::string apgLine = "Calling Run... \n";
  // Absolute path, as the launcher starts it, and a relative one.
  Outcome abs = RunProgram(link, {"/tvbin/ApgManager"});
  EXPECT_NE(abs.status, 0);
  EXPECT_EQ(abs.err.rfind(apgLine, 0), 0u) << abs.err;
  Outcome rel = RunProgram("./ApgManager", {"./ApgManager"}, kelutest::Root());
  EXPECT_NE(rel.status, 0);
  EXPECT_EQ(rel.err.rfind(apgLine, 0), 0u) << rel.err;
}

TEST(Personality, UnknownNameIsRefused) {
  // Exact and case-sensitive: neither a capital nor a suffix matches.
  for (const char* name : {"Vismora", "vismora2", "keluapp", "expec"}) {
    SCOPED_TRACE(name);
    std::string link = KeluappLink(name);
    Outcome r = RunProgram(link, {link});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("KeluApp: Ack!  I don't support program ") + name + "\n");
    EXPECT_EQ(r.err, "");
  }
  // Only the text after the last "/" counts.
  std::string link = KeluappLink("vismora2");
  Outcome r = RunProgram(link, {"/tvbin/vismora/vismora2"});
  EXPECT_EQ(r.out, "KeluApp: Ack!  I don't support program vismora2\n");
}

TEST(Personality, ExpectRunsScripts) {
  std::string link = KeluappLink("expect");
  Outcome c = RunProgram(link, {"expect", "-c", "spawn echo hi; expect hi; exit 7"});
  EXPECT_EQ(c.status, 7) << c.err;
  EXPECT_NE(c.out.find("hi"), std::string::npos);

  // A script file with its own arguments, and a pattern that times out.
  std::string script = kelutest::Root() + "/t.exp";
  kelutest::WriteFile(script,
                      "set timeout 1\n"
                      "spawn cat\n"
                      "send \"[lindex $argv 0]\\r\"\n"
                      "expect {\n"
                      "  \"ping\" { puts \"\\nGOT\" }\n"
                      "  timeout { exit 9 }\n"
                      "}\n"
                      "expect {\n"
                      "  \"never\" { exit 8 }\n"
                      "  timeout { puts TIMEOUT; exit 3 }\n"
                      "}\n");
  Outcome f = RunProgram(link, {"expect", script, "ping"});
  EXPECT_EQ(f.status, 3) << f.err;
  EXPECT_NE(f.out.find("GOT"), std::string::npos);
  EXPECT_NE(f.out.find("TIMEOUT"), std::string::npos);
}

// The default keys, in-process: a present value must survive.
class DefaultKey : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("KELU_KEY"); }
};

TEST_F(DefaultKey, DatabaseMaintenanceHasItsOwnKey) {
  EXPECT_STREQ(KeluDefaultKey("dbgc-mcp"), "e2a7c5f9b3d1e8a4c6f2b9d7a5e3c1f8");
}

TEST_F(DefaultKey, SetOnlyWhenAbsent) {
  const char* withKey[] = {"vismora", "vrphonehome", "mcp", "dbgc-mcp", "ApgManager"};
  std::set<std::string> seen;
  for (const char* name : withKey) {
    SCOPED_TRACE(name);
    unsetenv("KELU_KEY");
    KeluSetDefaultKey(name);
    const char* key = getenv("KELU_KEY");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(strlen(key), 32u);
    for (const char* c = key; *c; c++) EXPECT_TRUE(isxdigit(*c) && !isupper(*c)) << key;
    seen.insert(key);

    setenv("KELU_KEY", "00112233445566778899aabbccddeeff", 1);
    KeluSetDefaultKey(name);
    EXPECT_STREQ(getenv("KELU_KEY"), "00112233445566778899aabbccddeeff");
  }
  EXPECT_EQ(seen.size(), 5u) << "each service has its own default";

  for (const char* name : {"switcherstart", "expect", "mfsd", "kelush", "convert-db"}) {
    unsetenv("KELU_KEY");
    KeluSetDefaultKey(name);
    EXPECT_EQ(getenv("KELU_KEY"), nullptr) << name;
  }
}

}  // namespace
