#pragma once
// Test side of the syslog socket: a real Unix socket bound at a box path,
// read record by record, and a child process whose output is captured.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/processid.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace logtest {

// A Unix socket bound at KeluPath(boxPath); removed again on destruction.
class BoundSocket {
 public:
  BoundSocket(const std::string& boxPath, int type = SOCK_DGRAM) : path_(KeluPath(boxPath)) {
    KeluMakeDirs(path_.substr(0, path_.rfind('/')));
    unlink(path_.c_str());
    fd_ = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (type == SOCK_STREAM) listen(fd_, 8);
  }
  ~BoundSocket() { Close(); }
  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
      fd_ = -1;
    }
  }
  int fd() const { return fd_; }

  // The next datagram's bytes as received, or "" after `ms` without one.
  std::string Next(int ms = kelutest::kPatienceMs) { return ReadFrom(fd_, ms); }
  // Every datagram that arrives until `ms` pass without one.
  std::vector<std::string> Drain(int ms = 300) {
    std::vector<std::string> out;
    for (std::string r; !(r = Next(ms)).empty();) out.push_back(r);
    return out;
  }
  static std::string ReadFrom(int fd, int ms) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return std::string();
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

struct ChildResult {
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Runs body in a forked child in a process group of its own, with its
// standard output and error captured; the child exits 0 after body.
inline ChildResult RunChild(const std::function<void()>& body) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    KeluSetProcessGroup(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    body();
    fflush(nullptr);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  ChildResult r;
  // Standard error is small; read output first, then error.
  r.out = ReadAll(out[0]);
  r.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// The record text without the header "<pri>Mmm dd hh:mm:ss ident[pid]: ".
inline std::string Body(const std::string& record) {
  size_t at = record.find("]: ");
  std::string body = at == std::string::npos ? record : record.substr(at + 3);
  if (!body.empty() && body.back() == '\0') body.pop_back();
  return body;
}

// Reads the box's log socket all the time on a thread of the test: a
// datagram socket's short queue would otherwise hold up a daemon in its own
// logging. Keeps every record's text.
class LogCollector {
 public:
  LogCollector() : sink_(std::make_unique<BoundSocket>("/dev/log")) {
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string r = BoundSocket::ReadFrom(sink_->fd(), 50);
        if (r.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(Body(r));
      }
    });
  }
  ~LogCollector() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Waits for a record whose text holds `text`.
  bool Saw(const std::string& text, int ms = kelutest::kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& b : bodies_)
          if (b.find(text) != std::string::npos) return true;
      }
      usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // Waits until at least `atLeast` records hold `text`; answers how many do.
  int Count(const std::string& text, int atLeast = 0, int ms = kelutest::kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int n = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& b : bodies_) n += b.find(text) != std::string::npos;
      }
      if (n >= atLeast || std::chrono::steady_clock::now() >= end) return n;
      usleep(10000);
    }
  }
  // Every record so far on standard error, to explain a failed test.
  void Print() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& b : bodies_) fprintf(stderr, "log: %s\n", b.c_str());
  }

 private:
  std::unique_ptr<BoundSocket> sink_;
  std::vector<std::string> bodies_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace logtest
