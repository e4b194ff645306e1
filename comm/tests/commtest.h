#pragma once
// The comm tests' fixture: a private pool, fresh client globals with the
// connection up, and every log record the process writes, collected by a
// thread from the box's log socket so that none is dropped.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/commglobals.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace commtest {

class LogCollector {
 public:
  LogCollector() : socketM("/dev/log") {
    threadM = std::thread([this] {
      char buffer[2048];
      while (!stopM) {
        pollfd p{socketM.fd(), POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(socketM.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> hold(lockM);
        recordsM.emplace_back(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~LogCollector() {
    stopM = true;
    threadM.join();
  }
  // Each record's text after the ident's ": ", in arrival order. A record
  // is in once the writer's send returned, so a sync record settles it.
  std::vector<std::string> Texts() {
    ZelLog(0, prierr, "commtest", "sync %d", ++syncM);
    std::string mark = "sync " + std::to_string(syncM);
    kelutest::Eventually([&] {
      std::lock_guard<std::mutex> hold(lockM);
      return !recordsM.empty() && recordsM.back().find(mark) != std::string::npos;
    });
    std::lock_guard<std::mutex> hold(lockM);
    std::vector<std::string> texts;
    for (const std::string& r : recordsM) {
      size_t at = r.find("]: ");
      std::string text = at == std::string::npos ? r : r.substr(at + 3);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
      if (text.rfind("sync ", 0) != 0) texts.push_back(text);
    }
    return texts;
  }
  bool Has(const std::string& piece) {
    for (const std::string& t : Texts())
      if (t.find(piece) != std::string::npos) return true;
    return false;
  }
  // Has, for a record another process or a signal handler sends in its
  // own time.
  bool Saw(const std::string& piece) {
    return kelutest::Eventually([&] { return Has(piece); });
  }
  void Clear() {
    Texts();
    std::lock_guard<std::mutex> hold(lockM);
    recordsM.clear();
  }

 private:
  logtest::BoundSocket socketM;
  std::thread threadM;
  std::atomic<bool> stopM{false};
  std::mutex lockM;
  std::vector<std::string> recordsM;
  int syncM = 0;
};

class CommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("comm", 8 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priinfo);
    logs = std::make_unique<LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    CommGlobals::SetNetState(1);
  }
  void TearDown() override {
    CommGlobals::Destroy();
    logs.reset();
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }

  ZelMempool* pool = nullptr;
  std::unique_ptr<LogCollector> logs;
};

}  // namespace commtest
