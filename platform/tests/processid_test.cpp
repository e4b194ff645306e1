// The kept process id and group follow forks and group changes.
#include "platform/processid.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

// Runs `body` in a forked child; answers its exit status (0 when every check held).
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Matches() {
  return KeluSelfPid() == getpid() && KeluSelfGroup() == getpgrp() &&
         KeluSelfThreadId() == static_cast<int32_t>(syscall(SYS_gettid));
}

TEST(KeluProcessIdTest, FollowsForksAndGroupChanges) {
  ASSERT_TRUE(Matches());
  const pid_t group = getpgrp();
  struct Case {
    const char* what;
    int (*body)();
  } cases[] = {
      {"child keeps the group, gets its own id",
       [] { return Matches() ? 0 : 1; }},
      {"grandchild of a child that read its id",
       [] { return KeluSelfPid() == getpid() ? InChild([] { return Matches() ? 0 : 1; }) : 2; }},
      {"own group", [] { return KeluSetProcessGroup(0, 0) == 0 && Matches() ? 0 : 1; }},
      {"own group by pid",
       [] { return KeluSetProcessGroup(getpid(), getpid()) == 0 && Matches() ? 0 : 1; }},
      {"new session", [] { return KeluNewSession() == getpid() && Matches() ? 0 : 1; }},
      {"group change, then a fork",
       [] { return KeluSetProcessGroup(0, 0) == 0 ? InChild([] { return Matches() ? 0 : 1; }) : 2; }},
  };
  for (const Case& c : cases) EXPECT_EQ(0, InChild(c.body)) << c.what;
  EXPECT_TRUE(Matches());
  EXPECT_EQ(group, KeluSelfGroup());
}

TEST(KeluProcessIdTest, EachThreadKeepsItsOwnId) {
  ASSERT_TRUE(Matches());
  int32_t other = 0;
  bool matched = false;
  std::thread t([&] {
    other = KeluSelfThreadId();
    matched = Matches();
  });
  t.join();
  EXPECT_TRUE(matched);
  EXPECT_NE(other, KeluSelfThreadId());
  // A child forked from a second thread: its one thread is the process.
  int child = -1;
  std::thread forker([&] { child = InChild([] { return Matches() && KeluSelfThreadId() == getpid() ? 0 : 1; }); });
  forker.join();
  EXPECT_EQ(0, child);
}

TEST(KeluProcessIdTest, MovingAnotherProcessLeavesOwnGroup) {
  const pid_t group = getpgrp();
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    char c;
    _exit(read(ready[0], &c, 1) == 1 ? 0 : 1);
  }
  EXPECT_EQ(0, KeluSetProcessGroup(child, child));
  EXPECT_EQ(group, KeluSelfGroup());
  EXPECT_TRUE(Matches());
  ASSERT_EQ(1, write(ready[1], "x", 1));
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
