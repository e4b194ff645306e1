// A root ends what it started: a child that outlived its test, or a daemon
// started with the root, would write into a root made again or hold its
// segments.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/boxroot.h"
#include "testing/kelutest.h"

namespace {

// Whether the process runs (a zombie has ended).
bool Alive(pid_t pid) {
  std::string stat = kelutest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(BoxRootTest, EndsItsChildrenAndTheDaemonsOfItsRootBeforeItGoes) {
  auto root = std::make_unique<kelutest::BoxRoot>("t_");
  const std::string path = root->Path();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) pause();
  }

  // A daemon: a session of its own, its parent gone, the root only in its
  // environment.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::string env = "KELU_ROOT=" + path;
  pid_t middle = fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    setsid();
    pid_t daemon = fork();
    if (daemon == 0) {
      close(fds[0]);
      close(fds[1]);
      char* envp[] = {env.data(), nullptr};
      execle("/bin/sleep", "sleep", "600", nullptr, envp);
      _exit(127);
    }
    if (write(fds[1], &daemon, sizeof daemon) != sizeof daemon) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  pid_t daemon = -1;
  ASSERT_EQ(static_cast<ssize_t>(sizeof daemon), read(fds[0], &daemon, sizeof daemon));
  close(fds[0]);
  waitpid(middle, nullptr, 0);
  ASSERT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile("/proc/" + std::to_string(daemon) + "/cmdline").rfind("sleep", 0) == 0;
  }));
  ASSERT_TRUE(Alive(child));
  ASSERT_TRUE(Alive(daemon));

  root.reset();
  EXPECT_FALSE(Alive(child));
  EXPECT_TRUE(kelutest::Eventually([&] { return !Alive(daemon); }));
  struct stat st;
  EXPECT_NE(0, stat(path.c_str(), &st)) << path << " is still there";
  if (Alive(daemon)) kill(daemon, SIGKILL);
}

// A benchmark's fixture that lives for the whole program never destroys
// its root: the root and its children go when the process exits.
TEST(BoxRootTest, ARootNeverDestroyedGoesWhenItsProcessExits) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    close(fds[0]);
    auto* leaked = new kelutest::BoxRoot("t_");
    pid_t child = fork();
    if (child == 0) {
      close(fds[1]);
      for (;;) pause();
    }
    kelutest::WriteFile(leaked->Path() + "/var/log/left", "x");
    std::string said = leaked->Path() + " " + std::to_string(child);
    if (write(fds[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(1);
    close(fds[1]);
    exit(0);
  }
  close(fds[1]);
  char said[512] = {};
  ssize_t n = 0, got;
  while ((got = read(fds[0], said + n, sizeof said - 1 - n)) > 0) n += got;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(owner, waitpid(owner, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text(said, static_cast<size_t>(n));
  size_t space = text.find(' ');
  ASSERT_NE(space, std::string::npos) << text;
  const std::string path = text.substr(0, space);
  const pid_t child = static_cast<pid_t>(atoi(text.c_str() + space + 1));
  struct stat st;
  EXPECT_NE(0, stat(path.c_str(), &st)) << path << " is still there";
  EXPECT_TRUE(kelutest::Eventually([&] { return !Alive(child); }));
  if (Alive(child)) kill(child, SIGKILL);
}

}  // namespace
