// Frames of the simulated devices over SOCK_SEQPACKET sockets.
#include "platform/satframe.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Six words and a 12-byte payload make 36 bytes with the payload at 24. The payload may be null
// when bytes is 0.
std::vector<uint8_t> KeluFrame(const uint32_t* words, size_t count, const void* payload, size_t bytes) {
  std::vector<uint8_t> frame(count * 4 + bytes);
  for (size_t i = 0; i < count; i++) KeluFramePut32(frame.data() + 4 * i, words[i]);
  if (bytes) memcpy(frame.data() + count * 4, payload, bytes);
  return frame;
}

bool KeluFrameSend(int fd, const std::vector<uint8_t>& frame, int passFd) {
  struct iovec iov = {const_cast<uint8_t*>(frame.data()), frame.size()};
  struct msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  // Aligned because the buffer is accessed through cmsghdr pointers.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could end
    // the process.
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(frame.size());
}

ssize_t KeluFrameReceive(int fd, std::vector<uint8_t>* frame, size_t capacity, int* passedFd) {
  if (passedFd) *passedFd = -1;
  frame->resize(capacity);
  struct iovec iov = {frame->data(), capacity};
  struct msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int passed;
    memcpy(&passed, CMSG_DATA(c), sizeof passed);
    // The first descriptor goes to the caller, who must close it; one that was not asked for is
    // closed here, or it would stay open in this process.
    if (passedFd && *passedFd < 0) *passedFd = passed;
    else close(passed);
  }
  // A frame cut short by the capacity is refused whole.
  if (message.msg_flags & MSG_TRUNC) {
    if (passedFd && *passedFd >= 0) close(*passedFd);
    if (passedFd) *passedFd = -1;
    errno = EMSGSIZE;
    return -1;
  }
  // When the peer has closed, got is 0 and the frame is left empty.
  frame->resize(static_cast<size_t>(got));
  return got;
}

namespace {

bool Address(const std::string& hostPath, struct sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, which leaves room for the terminating zero.
  if (hostPath.empty() || hostPath.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address->sun_path, hostPath.c_str(), hostPath.size());
  return true;
}

}  // namespace

int KeluFrameConnect(const std::string& hostPath) {
  struct sockaddr_un address;
  if (!Address(hostPath, &address)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int KeluFrameListen(const std::string& hostPath) {
  struct sockaddr_un address;
  if (!Address(hostPath, &address)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st;
  // A socket file left by an earlier listener would make bind fail with EADDRINUSE. Files of
  // another type are left alone, and bind then fails.
  if (lstat(hostPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(hostPath.c_str());
  // Masking 0177 out of 0777 leaves the socket file at 0600 from the moment it appears. The mask
  // belongs to the whole process, so it is put back right after bind.
  mode_t old = umask(0177);
  int rc = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  umask(old);
  if (rc < 0 || listen(fd, 64) < 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

ssize_t KeluFrameExchange(int fd, const std::vector<uint8_t>& frame, std::vector<uint8_t>* reply,
                          size_t capacity) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0) return -1;
  bool sent = KeluFrameSend(fd, frame, pair[1]);
  int saved = errno;
  // The sent frame carries its own reference to this end. Dropping ours lets the receive below
  // return 0 once the receiver closes its copy; otherwise it would wait forever.
  close(pair[1]);
  if (!sent) {
    close(pair[0]);
    errno = saved;
    return -1;
  }
  // This wait has no limit of its own: the time-out travels inside the frame, and the receiver has
  // to answer or close the channel.
  ssize_t got = KeluFrameReceive(pair[0], reply, capacity, nullptr);
  saved = errno;
  close(pair[0]);
  errno = saved;
  return got;
}
