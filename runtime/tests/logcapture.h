#pragma once
// Test side of the syslog socket: a real Unix socket bound at a box path,
// read record by record, and a child process whose output is captured.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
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

  // The next datagram's bytes as received (those kept first), or "" after
  // `ms` without one.
  std::string Next(int ms = kelutest::kPatienceMs) {
    if (!kept_.empty()) {
      std::string r = kept_.front();
      kept_.erase(kept_.begin());
      return r;
    }
    return ReadFrom(fd_, ms);
  }
  // Takes what has arrived into the kept records without waiting: the
  // socket queues only a few datagrams, and a logger blocks on a full one.
  void Keep() {
    for (std::string r; !(r = ReadFrom(fd_, 0)).empty();) kept_.push_back(r);
  }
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
  std::vector<std::string> kept_;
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
// standard output and error captured; the child exits 0 after body. Both
// streams (and `log`'s records, when given) are read while the child runs,
// so that none of them fills up and stops it.
inline ChildResult RunChild(BoundSocket* log, const std::function<void()>& body) {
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
  int fds[2] = {out[0], err[0]};
  std::string* into[2] = {&r.out, &r.err};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {log ? log->fd() : -1, POLLIN, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i]);
        fds[i] = -1;
      }
    }
    if (log && (p[2].revents & POLLIN)) log->Keep();
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  waitpid(pid, &r.status, 0);
  return r;
}
inline ChildResult RunChild(const std::function<void()>& body) { return RunChild(nullptr, body); }

// The record text without the header "<pri>Mmm dd hh:mm:ss ident[pid]: ".
inline std::string Body(const std::string& record) {
  size_t at = record.find("]: ");
  std::string body = at == std::string::npos ? record : record.substr(at + 3);
  if (!body.empty() && body.back() == '\0') body.pop_back();
  return body;
}

// Reads a datagram socket all the time in a child process and hands each
// datagram on through a pipe, so that the socket's short queue never holds
// up a logger. Not a thread: the box forks its threads as processes, and a
// fork while a thread of the test is inside the allocator leaves the child's
// allocator locked for good (the sanitizers' allocator has no fork handling).
class DatagramPump {
 public:
  explicit DatagramPump(int socketFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      Serve(socketFd, fds[1]);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    in_ = fds[0];
    fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  }
  ~DatagramPump() { Stop(); }
  DatagramPump(const DatagramPump&) = delete;
  DatagramPump& operator=(const DatagramPump&) = delete;

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // The next datagram, waiting up to `ms` for it; "" when none came.
  std::string Next(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::string r;
      if (Take(&r)) return r;
      if (in_ < 0) return std::string();
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left < 0) left = 0;
      pollfd p = {in_, POLLIN, 0};
      int ready = poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return Take(&r) ? r : std::string();
      char buf[8192];
      ssize_t n = read(in_, buf, sizeof buf);
      if (n > 0) {
        bytes_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(in_);
        in_ = -1;
      }
    }
  }

 private:
  // A datagram on the pipe: its length (native order), then its bytes.
  bool Take(std::string* out) {
    uint32_t length;
    if (bytes_.size() < sizeof length) return false;
    memcpy(&length, bytes_.data(), sizeof length);
    if (bytes_.size() < sizeof length + length) return false;
    out->assign(bytes_, sizeof length, length);
    bytes_.erase(0, sizeof length + length);
    return true;
  }
  [[noreturn]] static void Serve(int socketFd, int out) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Holds none of the test's other descriptors open (a pipe's end kept
    // here would hide its end-of-file).
    for (int fd = 3; fd < 4096; fd++)
      if (fd != socketFd && fd != out) close(fd);
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
    std::string pending;
    for (;;) {
      pollfd p[2] = {{socketFd, POLLIN, 0}, {out, static_cast<short>(pending.empty() ? 0 : POLLOUT), 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (p[1].revents & (POLLERR | POLLHUP)) _exit(0);
      if (p[0].revents & POLLIN) {
        char buf[65536];
        ssize_t n = recv(socketFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          uint32_t length = static_cast<uint32_t>(n);
          pending.append(reinterpret_cast<const char*>(&length), sizeof length);
          pending.append(buf, static_cast<size_t>(n));
        }
      }
      if (!pending.empty() && (p[1].revents & POLLOUT)) {
        ssize_t n = write(out, pending.data(), pending.size());
        if (n > 0) pending.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR) _exit(0);
      }
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  std::string bytes_;
};

// Reads the box's log socket all the time (through a DatagramPump): a
// datagram socket's short queue would otherwise hold up a daemon in its own
// logging. Keeps every record's text.
class LogCollector {
 public:
  LogCollector() : sink_(std::make_unique<BoundSocket>("/dev/log")), pump_(sink_->fd()) {}
  ~LogCollector() { Stop(); }
  // Keeps what has arrived and stops reading.
  void Stop() {
    Collect(0);
    pump_.Stop();
  }
  // Waits for a record whose text holds `text`.
  bool Saw(const std::string& text, int ms = kelutest::kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      for (const std::string& b : bodies_)
        if (b.find(text) != std::string::npos) return true;
      Collect(10);
    } while (std::chrono::steady_clock::now() < end);
    for (const std::string& b : bodies_)
      if (b.find(text) != std::string::npos) return true;
    return false;
  }
  // Waits until at least `atLeast` records hold `text`; answers how many do.
  int Count(const std::string& text, int atLeast = 0, int ms = kelutest::kPatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      Collect(0);
      int n = 0;
      for (const std::string& b : bodies_) n += b.find(text) != std::string::npos;
      if (n >= atLeast || std::chrono::steady_clock::now() >= end) return n;
      Collect(10);
    }
  }
  // Every record so far on standard error, to explain a failed test.
  void Print() {
    Collect(0);
    for (const std::string& b : bodies_) fprintf(stderr, "log: %s\n", b.c_str());
  }

 private:
  // Keeps every record that has arrived, waiting up to `ms` for the first.
  void Collect(int ms) {
    for (std::string r = pump_.Next(ms); !r.empty(); r = pump_.Next(0)) bodies_.push_back(Body(r));
  }

  std::unique_ptr<BoundSocket> sink_;
  DatagramPump pump_;
  std::vector<std::string> bodies_;
};

}  // namespace logtest
