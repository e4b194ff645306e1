// A program that stops talking is ended with what it started, so that a
// stuck run fails with what it said instead of hanging its test.
#include "testing/kelurun.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace {

// Whether the process runs (a zombie has ended).
bool Alive(const std::string& pid) {
  std::string stat = kelutest::ReadFile("/proc/" + pid + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(RunProgram, ASilentProgramIsEndedWithItsGroup) {
  // Each script starts a child of its group that would outlive it, notes
  // its pid in $0, then falls silent.
  struct Case {
    const char* what;
    const char* script;
    int endSeconds;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"a trap cleans up on SIGTERM",
       "trap 'echo cleaned; exit 3' TERM; sleep 1000 & echo $! >\"$0\"; echo ready; wait", 60, 3,
       "ready\ncleaned\n", "silent for 5 s: ended\n"},
      {"SIGTERM ignored", "trap '' TERM; sleep 1000 & echo $! >\"$0\"; echo ready; wait", 1, -1000 - 9, "ready\n",
       "silent for 5 s: ended, killed 1 s after SIGTERM\n"},
      {"its output closed, still running", "sleep 1000 & echo $! >\"$0\"; exec >/dev/null 2>&1; wait", 60, -1000 - 15,
       "", "silent for 5 s: ended\n"},
      {"ended, a child holds its output", "sleep 1000 & echo $! >\"$0\"; echo bye", 60, 0, "bye\n",
       "silent for 5 s: ended\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pidFile = kelutest::Root() + "/child.pid";
    unlink(pidFile.c_str());
    kelutest::Outcome r = kelutest::RunProgram("/bin/sh", {"sh", "-c", c.script, pidFile}, "", {}, 5, c.endSeconds);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::string child = kelutest::ReadFile(pidFile);
    while (!child.empty() && child.back() == '\n') child.pop_back();
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(kelutest::Eventually([&] { return !Alive(child); })) << child;
  }
}

}  // namespace
