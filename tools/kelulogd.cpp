// kelulogd: the box's syslog sink on this host.
//
// Binds the datagram socket KeluPath("/dev/log") and appends every record to
// KeluPath("/var/log/messages"), one line each. The record's bytes are kept
// as received, except the terminating zero a sender puts after the text: it
// frames the record on the wire and is no part of the line. A newline is
// added when the record does not end in one. SIGTERM or SIGINT end it, and
// it removes its socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"

namespace {

volatile sig_atomic_t fStopG = 0;
void OnStop(int) { fStopG = 1; }

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

int BindSink(const std::string& path) {
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  if (path.size() >= sizeof addr.sun_path) {
    fprintf(stderr, "kelulogd: socket path too long: %s\n", path.c_str());
    return -1;
  }
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Only a stale socket is removed; any other file there is left alone.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      fprintf(stderr, "kelulogd: %s exists and is not a socket\n", path.c_str());
      return -1;
    }
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    perror("kelulogd: socket");
    return -1;
  }
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
  umask(old);
  if (rc != 0) {
    perror("kelulogd: bind");
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main() {
  // Without a box root the paths would be the host's own syslog socket.
  const char* root = getenv("KELU_ROOT");
  if (!root || !*root) {
    fprintf(stderr, "kelulogd: KELU_ROOT is not set\n");
    return 2;
  }
  std::string socketPath = KeluPath("/dev/log");
  std::string messagesPath = KeluPath("/var/log/messages");
  if (!KeluMakeDirs(Folder(socketPath)) || !KeluMakeDirs(Folder(messagesPath))) {
    fprintf(stderr, "kelulogd: cannot make the folders under %s\n", root);
    return 1;
  }
  int out = open(messagesPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    perror("kelulogd: messages");
    return 1;
  }

  // The stop signals stay blocked except inside ppoll, so none is missed
  // between the check and the wait.
  sigset_t stops, waitMask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int sink = BindSink(socketPath);
  if (sink < 0) return 1;
  struct stat onDisk;
  lstat(socketPath.c_str(), &onDisk);

  static char record[65536];
  while (!fStopG) {
    pollfd p = {sink, POLLIN, 0};
    int ready = ppoll(&p, 1, nullptr, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) continue;
      perror("kelulogd: poll");
      break;
    }
    ssize_t n = recv(sink, record, sizeof record, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      perror("kelulogd: recv");
      break;
    }
    size_t len = static_cast<size_t>(n);
    if (len > 0 && record[len - 1] == '\0') len--;
    iovec parts[2] = {{record, len}, {const_cast<char*>("\n"), 1}};
    int count = (len > 0 && record[len - 1] == '\n') ? 1 : 2;
    if (writev(out, parts, count) < 0) perror("kelulogd: write");
  }

  // Remove the socket only while it is still ours.
  struct stat now;
  if (lstat(socketPath.c_str(), &now) == 0 && now.st_ino == onDisk.st_ino && now.st_dev == onDisk.st_dev)
    unlink(socketPath.c_str());
  close(sink);
  close(out);
  return 0;
}
