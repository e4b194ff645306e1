#pragma once
// The switcher daemon in a forked child of its own group, and raw peers of
// it: Unix connections that speak the 52-byte handshake themselves. Logs go
// to the test's sink; children and descriptors are gone after each test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"
#include "testing/kelutest.h"

namespace switchertest {

inline bool WriteAll(int fd, const void* data, size_t n) { return ZelSendAll(fd, data, n); }

// Exactly n bytes within ms, else false.
inline bool ReadAll(int fd, void* data, size_t n, int ms = kelutest::kPatienceMs) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, ms) != 1) return false;
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A Unix stream connection to `path`, or -1.
inline int ConnectUnix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The handshake's 52-byte image, sent whole.
inline bool SendHandshake(int fd, const EvtHandshake& h) {
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(h, image);
  return WriteAll(fd, image, sizeof image);
}

// The socket the switcher of process `pid` listens on.
inline std::string SocketPath(pid_t pid) {
  return KeluTmpDir() + "/S_" + kEvtSwitcherSocketName + std::to_string(pid);
}

// Runs a switcher in a forked child, with a private pool of `poolBytes`;
// `beforeLoop` runs in the child between start and main loop.
class ForkedSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    logs_ = std::make_unique<logtest::LogCollector>();
    KeluMakeDirs(KeluTmpDir());
  }
  void TearDown() override {
    for (pid_t p : children_) kill(p, SIGKILL);
    logs_->Stop();
    if (HasFailure()) logs_->Print();
    for (int fd : fds_) close(fd);
    for (pid_t p : children_) waitpid(p, nullptr, 0);
  }

  void StartSwitcher(const std::function<void(EvtSwitcher*)>& beforeLoop = {},
                     size_t poolBytes = 0x100000) {
    // The test's clients connect only once the hook has run: a hook that
    // accepts a connection of its own must not take one of theirs.
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      // Far from the low descriptors a hook may count.
      int told = fcntl(ready[1], F_DUPFD_CLOEXEC, 512);
      close(ready[1]);
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("switcher", poolBytes, nullptr, &pool) != kZelOk) _exit(20);
      ZelThread::SetCurrentPool(pool);
      auto* s = new (pool) EvtSwitcher(pool, 0);
      ref<EvtSwitcher> held = s;
      if (s->Start() != 0) _exit(21);
      if (beforeLoop) beforeLoop(s);
      // Left open: a freed descriptor would change what the hook set up.
      if (write(told, "r", 1) != 1) _exit(25);
      s->Loop();
    }
    close(ready[1]);
    ASSERT_GT(pid, 0);
    switcher_ = pid;
    children_.push_back(pid);
    path_ = SocketPath(pid);
    pollfd p = {ready[0], POLLIN, 0};
    char c = 0;
    bool started = poll(&p, 1, kelutest::kPatienceMs) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(started) << "the switcher did not start";
    ASSERT_EQ(access(path_.c_str(), F_OK), 0) << path_;
  }

  // A raw connection to the switcher, closed after the test; -1 on failure.
  int Connect() {
    int fd = ConnectUnix(path_);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  // Waits for a log record whose text holds `text`.
  bool SawLog(const std::string& text, int ms = kelutest::kPatienceMs) { return logs_->Saw(text, ms); }

  std::unique_ptr<logtest::LogCollector> logs_;
  std::vector<int> fds_;
  std::vector<pid_t> children_;
  pid_t switcher_ = 0;
  std::string path_;
};

}  // namespace switchertest
