#pragma once
// The event switcher in a forked child under a box root of its own, event
// clients of it, reader threads that count whole events, and a batch of
// events: shared by the benchmarks that measure the switcher beside a peer.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace switcherbench {

inline constexpr int kBatch = 1000;
inline constexpr uint32_t kType = 30;

inline bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

inline bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline std::vector<uint8_t> Control(uint32_t code, uint32_t w3 = 0) {
  std::vector<uint8_t> e(kEvtWireEventSize);
  EvtEncodeControl(code, 0, 0, w3, e.data());
  return e;
}

// The switcher in a forked child of its own group (it ends with the
// benchmark), in a pool of `poolBytes`: its pid, or -1.
inline pid_t ForkSwitcher(uint32_t poolBytes = 0x100000) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    ZelThread::SetCurrentGroupId(getpid());
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("switcher", poolBytes, nullptr, &pool) != kZelOk) _exit(20);
    ZelThread::SetCurrentPool(pool);
    _exit(EvtSwitcherRun(pool, 0));
  }
  return pid;
}

// One switcher for the whole run, under a box root of its own.
class Switcher {
 public:
  Switcher() {
    char dir[] = "/tmp/evtswitcher_bench.XXXXXX";
    root_ = mkdtemp(dir);
    setenv("KELU_ROOT", root_.c_str(), 1);
    setenv("TMP_DIR", (root_ + "/tmp").c_str(), 1);
    setenv("ZEL_POOL_DIR", (root_ + "/var/tmp/").c_str(), 1);
    setenv("ZEL_RTPRI", "none", 1);
    setenv("SILENT_LOG", "1", 1);
    KeluMakeDirs(root_ + "/tmp");
    KeluMakeDirs(root_ + "/var/tmp");
    pid_ = ForkSwitcher();
    path_ = root_ + "/tmp/S_EventSwitcherSocket" + std::to_string(pid_);
    for (int i = 0; i < 500 && access(path_.c_str(), F_OK) != 0; i++) usleep(10000);
  }
  ~Switcher() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::string cmd = "rm -rf " + root_;
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root_.c_str());
  }
  // An event client, subscribed to kType (or to nothing).
  int Client(bool subscribe) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    EvtHandshake h;
    h.groupId = static_cast<uint32_t>(1000 + next_++);
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(h, image);
    WriteAll(fd, image, sizeof image);
    if (subscribe) {
      auto on = Control(ON_EVENT, kType);
      WriteAll(fd, on.data(), on.size());
    }
    Ping(fd);
    return fd;
  }
  static void Ping(int fd) {
    auto ping = Control(PING);
    uint8_t back[kEvtWireEventSize];
    if (!WriteAll(fd, ping.data(), ping.size()) || !ReadAll(fd, back, sizeof back)) abort();
  }

 private:
  std::string root_, path_;
  pid_t pid_ = 0;
  int next_ = 0;
};

// Ended with the benchmark program.
inline Switcher& TheSwitcher() {
  static Switcher s;
  return s;
}

// Readers that count whole events on their sockets.
class Readers {
 public:
  explicit Readers(const std::vector<int>& fds) : counts_(fds.size()) {
    for (size_t i = 0; i < fds.size(); i++) {
      counts_[i] = 0;
      threads_.emplace_back([this, i, fd = fds[i]] {
        uint8_t buf[kEvtWireEventSize * 256];
        size_t carry = 0;
        for (;;) {
          ssize_t r = recv(fd, buf + carry, sizeof buf - carry, 0);
          if (r <= 0) return;
          size_t have = carry + static_cast<size_t>(r);
          counts_[i] += static_cast<int64_t>(have / kEvtWireEventSize);
          carry = have % kEvtWireEventSize;
          memmove(buf, buf + have - carry, carry);
        }
      });
    }
  }
  void WaitFor(int64_t each) {
    for (auto& c : counts_)
      while (c.load(std::memory_order_acquire) < each) std::this_thread::yield();
  }
  void Join(const std::vector<int>& fds) {
    for (int fd : fds) shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
  }

 private:
  std::vector<std::atomic<int64_t>> counts_;
  std::vector<std::thread> threads_;
};

inline std::vector<uint8_t> Batch() {
  std::vector<uint8_t> burst(kBatch * kEvtWireEventSize, 0);
  for (int i = 0; i < kBatch; i++) {
    EvtPutWireWord(burst.data() + i * kEvtWireEventSize, 0, kType);
    EvtPutWireWord(burst.data() + i * kEvtWireEventSize, 4, static_cast<uint32_t>(i));
  }
  return burst;
}

}  // namespace switcherbench
