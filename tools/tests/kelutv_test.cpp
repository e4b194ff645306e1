// kelutv's commands: what it refuses before it touches the bus.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace {

// Runs kelutv with malformed command lines and checks that it exits with 1 and prints its usage
// first.
int RunTool(const std::string& command, std::string* out) {
  std::string file = kelutest::Root() + "/out.txt";
  int rc = system((command + " > " + file + " 2>&1").c_str());
  *out = kelutest::ReadFile(file);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Kelutv, MalformedCommandsPrintTheUsage) {
  // Covers no command at all, missing, extra and non-numeric arguments, and numbers such as 70000
  // and -1 that are well formed but refused.
  const std::vector<std::string> bad = {
      "",          "live x",    "channel",     "channel abc",  "channel 5/",   "channel 5/x", "answer maybe",
      "answer",    "play",      "play 5 x",    "play 5 1 2",   "speed fast",   "speed",       "window 1",
      "window 70000 1", "window -1 5", "black 1", "position now", "record 5", "cancel",  "cancel 5 16",
      "cancel x 16 why", "cancel 5 x why", "cancel 5 16 why more",
  };
  for (const std::string& args : bad) {
    std::string out;
    EXPECT_EQ(1, RunTool(kelutest::Program("kelutv") + " " + args, &out)) << args;
    // Position 0 means nothing, not even an error line, comes before the usage, since both output
    // streams share the file.
    EXPECT_EQ(0u, out.find("Usage: ")) << args << ": " << out;
  }
}

}  // namespace
