#pragma once
// The log socket read all along by a thread of the test: screens log every
// missing resource, and a socket nobody reads fills and stops every logging
// caller.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace logtest {

// The box forks its threads as processes: a fork while the drain's thread
// allocates leaves the child's allocator locked (AddressSanitizer's has no
// fork handling), so a fork waits for the drain to be between reads, and the
// drain stands aside while one waits.
struct DrainForkGate {
  static DrainForkGate& Get() {
    static DrainForkGate gate;
    static bool installed = [] {
      pthread_atfork(
          [] {
            gate.waiting++;
            gate.lock.lock();
          },
          [] {
            gate.lock.unlock();
            gate.waiting--;
          },
          [] {
            gate.lock.unlock();
            gate.waiting--;
          });
      return true;
    }();
    (void)installed;
    return gate;
  }
  std::mutex lock;
  std::atomic<int> waiting{0};
};

class LogDrain {
 public:
  explicit LogDrain(BoundSocket* socket) : socketM(socket), threadM((DrainForkGate::Get(), [this] { Run(); })) {}
  ~LogDrain() {
    stopM = true;
    threadM.join();
  }
  // Every record that came before a marker sent now; the marker's arrival
  // (datagrams keep their order) says nothing sent earlier is left.
  std::vector<std::string> Take() {
    const std::string marker = "drain-mark-" + std::to_string(++marksM);
    ZelLog(0, 3, "logdrain", "%s", marker.c_str());
    std::unique_lock<std::mutex> hold(lockM);
    std::vector<std::string> out;
    auto arrived = [&] {
      for (const std::string& r : recordsM)
        if (r.find(marker) != std::string::npos) return true;
      return false;
    };
    if (!changedM.wait_for(hold, std::chrono::milliseconds(kelutest::kPatienceMs), arrived)) return out;
    for (const std::string& r : recordsM) {
      if (r.find(marker) != std::string::npos) break;
      out.push_back(r);
    }
    recordsM.clear();
    return out;
  }

 private:
  void Run() {
    DrainForkGate& fork = DrainForkGate::Get();
    while (!stopM) {
      while (fork.waiting > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> gate(fork.lock);
      std::string r = BoundSocket::ReadFrom(socketM->fd(), 20);
      if (r.empty()) continue;
      std::lock_guard<std::mutex> hold(lockM);
      recordsM.push_back(r);
      changedM.notify_all();
    }
  }

  BoundSocket* socketM;
  std::atomic<bool> stopM{false};
  std::mutex lockM;
  std::condition_variable changedM;
  std::vector<std::string> recordsM;
  int32_t marksM = 0;
  std::thread threadM;
};

}  // namespace logtest
