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
#include <functional>
#include <string>
#include <vector>

#include "platform/kelupath.h"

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
  std::string Next(int ms = 2000) { return ReadFrom(fd_, ms); }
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
    setpgid(0, 0);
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

}  // namespace logtest
