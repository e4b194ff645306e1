#include "runtime/zelwrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

void OnAlarm(int) {}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; i++) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return data;
}

// A child that reads the pipe in small steps, at most `limit` bytes, and
// exits 0 when what it read matched the pattern.
pid_t SlowReader(int readEnd, int writeEnd, size_t limit) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(writeEnd);
  std::vector<uint8_t> want = Pattern(limit);
  size_t at = 0;
  uint8_t buffer[512];
  while (at < limit) {
    ssize_t n = read(readEnd, buffer, std::min(sizeof buffer, limit - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++)
      if (buffer[i] != want[at + static_cast<size_t>(i)]) _exit(2);
    at += static_cast<size_t>(n);
  }
  _exit(at == limit ? 0 : 1);
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An 8 MiB write through a one-page pipe while a timer keeps interrupting it:
// every interrupted or short write is taken up where it stopped.
TEST(ZelWriteAll, EveryByteArrivesInOrderThroughSignalsAndShortWrites) {
  constexpr size_t kBytes = 8 << 20;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  pid_t reader = SlowReader(p[0], p[1], kBytes);
  close(p[0]);

  struct sigaction sa {}, old{};
  sa.sa_handler = OnAlarm;  // no SA_RESTART: writes return EINTR or short
  sigaction(SIGALRM, &sa, &old);
  itimerval every{{0, 100}, {0, 100}}, off{};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::vector<uint8_t> data = Pattern(kBytes);
  size_t written = 0;
  bool ok = ZelWriteAll(p[1], data.data(), data.size(), &written);
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  close(p[1]);

  EXPECT_TRUE(ok);
  EXPECT_EQ(written, kBytes);
  EXPECT_EQ(WaitExit(reader), 0);
}

// A reader that leaves early: the write fails with EPIPE and says how much
// went out before; a socket peer that left gives EPIPE, not SIGPIPE.
TEST(ZelWriteAll, APeerThatLeavesFailsTheWriteAndCountsWhatWentOut) {
  signal(SIGPIPE, SIG_IGN);
  constexpr size_t kRead = 10000;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int capacity = fcntl(p[1], F_SETPIPE_SZ, 4096);
  pid_t reader = SlowReader(p[0], p[1], kRead);
  close(p[0]);
  std::vector<uint8_t> data = Pattern(1 << 20);
  size_t written = 0;
  errno = 0;
  EXPECT_FALSE(ZelWriteAll(p[1], data.data(), data.size(), &written));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_GE(written, kRead);
  EXPECT_LE(written, kRead + static_cast<size_t>(capacity));
  close(p[1]);
  EXPECT_EQ(WaitExit(reader), 0);
  signal(SIGPIPE, SIG_DFL);

  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  close(s[1]);
  errno = 0;
  EXPECT_FALSE(ZelSendAll(s[0], data.data(), 100));
  EXPECT_EQ(errno, EPIPE);
  close(s[0]);
}

}  // namespace
