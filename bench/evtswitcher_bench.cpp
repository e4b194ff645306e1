// The event switcher in a forked child: events per second from one sender
// to 1, 4 and 16 subscribers, against a bare Unix-socket write loop to the
// same number of readers; the same with one more subscriber that never
// reads; and the PING round trip (p50, p99).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"
#include "testing/boxroot.h"

namespace {

constexpr int kBatch = 1000;
constexpr uint32_t kType = 30;

bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

std::vector<uint8_t> Control(uint32_t code, uint32_t w3 = 0) {
  std::vector<uint8_t> e(kEvtWireEventSize);
  EvtEncodeControl(code, 0, 0, w3, e.data());
  return e;
}

// One switcher for the whole run, under a box root of its own.
class Switcher {
 public:
  Switcher() {
    setenv("SILENT_LOG", "1", 1);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x100000, nullptr, &pool) != kZelOk) _exit(20);
      ZelThread::SetCurrentPool(pool);
      _exit(EvtSwitcherRun(pool, 0));
    }
    path_ = root_.Path() + "/tmp/S_EventSwitcherSocket" + std::to_string(pid_);
    for (int i = 0; i < 500 && access(path_.c_str(), F_OK) != 0; i++) usleep(10000);
  }
  ~Switcher() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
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
    ZelSendAll(fd, image, sizeof image);
    if (subscribe) {
      auto on = Control(ON_EVENT, kType);
      ZelSendAll(fd, on.data(), on.size());
    }
    Ping(fd);
    return fd;
  }
  static void Ping(int fd) {
    auto ping = Control(PING);
    uint8_t back[kEvtWireEventSize];
    if (!ZelSendAll(fd, ping.data(), ping.size()) || !ReadAll(fd, back, sizeof back)) abort();
  }

 private:
  kelutest::BoxRoot root_{"b_"};
  std::string path_;
  pid_t pid_ = 0;
  int next_ = 0;
};

// Ended with the benchmark program.
Switcher& TheSwitcher() {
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

std::vector<uint8_t> Batch() {
  std::vector<uint8_t> burst(kBatch * kEvtWireEventSize, 0);
  for (int i = 0; i < kBatch; i++) {
    EvtPutWireWord(burst.data() + i * kEvtWireEventSize, 0, kType);
    EvtPutWireWord(burst.data() + i * kEvtWireEventSize, 4, static_cast<uint32_t>(i));
  }
  return burst;
}

void RunThroughSwitcher(benchmark::State& state, bool withStuck) {
  Switcher& sw = TheSwitcher();
  int n = static_cast<int>(state.range(0));
  std::vector<int> subs;
  int stuck = withStuck ? sw.Client(true) : -1;  // first in connection order
  for (int i = 0; i < n; i++) subs.push_back(sw.Client(true));
  int sender = sw.Client(false);
  Readers readers(subs);
  std::vector<uint8_t> burst = Batch();
  int64_t sent = 0;
  for (auto _ : state) {
    ZelSendAll(sender, burst.data(), burst.size());
    sent += kBatch;
    readers.WaitFor(sent);
  }
  state.SetItemsProcessed(sent);
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(sent) * n, benchmark::Counter::kIsRate);
  readers.Join(subs);
  for (int fd : subs) close(fd);
  close(sender);
  if (stuck >= 0) close(stuck);
}

void BM_SwitcherRoute(benchmark::State& state) { RunThroughSwitcher(state, false); }
void BM_SwitcherRouteWithStuckSubscriber(benchmark::State& state) { RunThroughSwitcher(state, true); }

// The same events written by one process straight to n Unix sockets.
void BM_BareUnixWriteLoop(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<int> writeEnds, readEnds;
  for (int i = 0; i < n; i++) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    writeEnds.push_back(sv[0]);
    readEnds.push_back(sv[1]);
  }
  Readers readers(readEnds);
  std::vector<uint8_t> burst = Batch();
  int64_t sent = 0;
  for (auto _ : state) {
    // Event by event, as the switcher writes them.
    for (int i = 0; i < kBatch; i++)
      for (int fd : writeEnds) ZelSendAll(fd, burst.data() + i * kEvtWireEventSize, kEvtWireEventSize);
    sent += kBatch;
    readers.WaitFor(sent);
  }
  state.SetItemsProcessed(sent);
  state.counters["deliveries/s"] =
      benchmark::Counter(static_cast<double>(sent) * n, benchmark::Counter::kIsRate);
  readers.Join(readEnds);
  for (int fd : writeEnds) close(fd);
  for (int fd : readEnds) close(fd);
}

void BM_SwitcherPingRoundTrip(benchmark::State& state) {
  Switcher& sw = TheSwitcher();
  int fd = sw.Client(false);
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Switcher::Ping(fd);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  close(fd);
}

}  // namespace

BENCHMARK(BM_SwitcherRoute)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_BareUnixWriteLoop)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_SwitcherRouteWithStuckSubscriber)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();
BENCHMARK(BM_SwitcherPingRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
