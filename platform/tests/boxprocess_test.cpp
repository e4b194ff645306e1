// Which processes are the box's: its root, else its process group, unless
// a process names a root of its own (another box started from the same shell).
#include "platform/boxprocess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace {

// A sleeping child in the caller's group with exactly this environment.
pid_t Sleeper(const std::string& rootEntry) {
  char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("60"), nullptr};
  std::string entry = rootEntry;
  char* envp[] = {entry.empty() ? nullptr : entry.data(), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp) == 0 ? pid : -1;
}

TEST(BoxProcess, ARootOfItsOwnMakesAnotherBoxsProcess) {
  const struct {
    const char* name;
    std::string entry;
    bool ours;
  } cases[] = {
      {"our root", std::string("KELU_ROOT=") + getenv("KELU_ROOT"), true},
      {"no root, our group", "", true},
      {"another box's root in our group", "KELU_ROOT=/elsewhere/box", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = Sleeper(c.entry);
    ASSERT_GT(pid, 0);
    // The new environment shows only once the exec is through.
    std::string proc = "/proc/" + std::to_string(pid);
    ASSERT_TRUE(kelutest::Eventually([&] {
      return kelutest::ReadFile(proc + "/comm") == "sleep\n" &&
             kelutest::ReadFile(proc + "/environ").size() == (c.entry.empty() ? 0 : c.entry.size() + 1);
    }));
    EXPECT_EQ(c.ours, KeluIsBoxProcess(pid));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace
