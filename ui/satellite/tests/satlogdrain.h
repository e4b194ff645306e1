#pragma once
// The log socket read all along by a thread of the test: screens log, and a
// socket nobody reads fills and stops every logging caller.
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

namespace sattest {

class LogDrain {
 public:
  explicit LogDrain(logtest::BoundSocket* socket) : socketM(socket), threadM([this] { Run(); }) {}
  ~LogDrain() {
    stopM = true;
    threadM.join();
  }
  // Every record before a marker logged now (datagrams keep their order).
  std::vector<std::string> Take() {
    const std::string marker = "sattest-mark-" + std::to_string(++marksM);
    ZelLog(0, 3, "sattest", "%s", marker.c_str());
    std::unique_lock<std::mutex> hold(lockM);
    auto arrived = [&] {
      for (const std::string& r : recordsM)
        if (r.find(marker) != std::string::npos) return true;
      return false;
    };
    std::vector<std::string> out;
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
    while (!stopM) {
      std::string r = logtest::BoundSocket::ReadFrom(socketM->fd(), 20);
      if (r.empty()) continue;
      std::lock_guard<std::mutex> hold(lockM);
      recordsM.push_back(r);
      changedM.notify_all();
    }
  }

  logtest::BoundSocket* socketM;
  std::atomic<bool> stopM{false};
  std::mutex lockM;
  std::condition_variable changedM;
  std::vector<std::string> recordsM;
  int32_t marksM = 0;
  std::thread threadM;
};

}  // namespace sattest
