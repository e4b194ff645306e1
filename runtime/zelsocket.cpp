/*
 * Wraps stream descriptors in pool objects that own them and turns system call results into status
 * codes. The connect functions build an address, connect a fresh descriptor and hand it to a new
 * ZelSocket only when every step has worked; until then each failure path closes it. A ZelServer
 * is created first and then told to listen, which fixes both its descriptor and its name; Accept()
 * yields further ZelSocket objects from it. Transfers loop until the whole buffer is through, and
 * calls interrupted by a signal are repeated.
 */
#include "runtime/zelsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelnetconfig.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

// Buffer of the server socket lookup.
constexpr size_t kSocketPathMax = 4095;

// Makes close() wait up to 5 seconds for unsent data. A refusal is only logged, since the
// connection works without it.
void SetLinger(int fd) {
  struct linger l;
  l.l_onoff = 1;
  l.l_linger = 5;
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
    ZelLog(0, priwarn, "ZelSocket", "setsockopt SO_LINGER failed, err = %d", errno);
}

// A path that fits a socket address whole; a cut one would name another file.
int32_t FillUnixAddress(const char* path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = strlen(path);
  // Requiring the length to be below the array size leaves room for the terminator, which the
  // memset has already put there.
  if (length == 0 || length >= sizeof address->sun_path) return 0;
  memcpy(address->sun_path, path, length);
  return 1;
}

// Monotonic, so setting the wall clock neither shortens nor stretches a deadline.
int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until fd is writable or the time-out (rounded up to milliseconds)
// ends; a signal does not cut the wait short.
int32_t WaitWritable(int fd, const ZelTime& timeout) {
  int64_t ns = timeout.Value() < 0 ? 0 : timeout.Value();
  // The end is fixed once, so repeated interruptions do not extend the wait. Rounding up turns 1
  // ns into 1 ms; a negative time-out counts as 0 and still polls once.
  int64_t deadline = MonotonicMs() + (ns + 999999) / 1000000;
  for (;;) {
    int64_t left = deadline - MonotonicMs();
    if (left < 0) left = 0;
    pollfd p = {fd, POLLOUT, 0};
    int ready = poll(&p, 1, static_cast<int>(left > 0x7fffffff ? 0x7fffffff : left));
    if (ready < 0 && errno == EINTR) continue;
    // poll() also reports a failed connect as ready, so a true answer does not yet mean connected;
    // ConnectTcp() reads SO_ERROR for that.
    return ready == 1;
  }
}

// Changes only O_NONBLOCK and keeps the other status flags.
int32_t SetBlocking(int fd, int32_t blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// --- ZelSocket ---

ZelSocket::ZelSocket(int32_t fd) : ZelCore(kOwnerZel), nFdM(fd), nSpareM(0) {}

ZelSocket::~ZelSocket() { Close(); }

void ZelSocket::Close() {
  if (nFdM >= 0) close(nFdM);
  // The number may be reused by the next descriptor opened, so forgetting it keeps a second
  // Close() or the destructor from closing a stranger's.
  nFdM = -1;
}

ZelStatus ZelSocket::ConnectUnix(ZelMempool* pool, const char* name, ref<ZelSocket>* out) {
  if (!pool || !name || !out) return errZelSystemCall;
  if (name[0] != '/' && strchr(name, '/')) return errZelSystemCall;  // one file of the directory
  char path[kSocketPathMax];
  // The group id must stay null here: with it, ZelFindSocketPath() refuses a name that begins with
  // "/". Such a path comes back unchecked, and connect() finds out whether anyone listens.
  if (ZelFindSocketPath(name, path, sizeof path, nullptr) != kZelOk) return errZelSystemCall;
  sockaddr_un address;
  if (!FillUnixAddress(path, &address)) return errZelSystemCall;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errZelSystemCall;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return errZelSystemCall;
  }
  SetLinger(fd);
  *out = new (pool) ZelSocket(fd);
  return kZelOk;
}

ZelStatus ZelSocket::ConnectTcp(ZelMempool* pool, const char* host, int32_t port,
                                const ZelTime* timeout, ref<ZelSocket>* out) {
  if (!pool || !host || !out || port < 0 || port > 65535) return errZelSystemCall;
  // The box has no resolver: a dotted address, or a name of its own table.
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    hostent* entry = ZelGetHostByName(host);
    // Exactly four bytes are copied below, so an entry of another address length is refused.
    if (!entry || entry->h_length != 4 || !entry->h_addr_list[0]) return errZelSystemCall;
    memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
  }

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errZelSystemCall;
  // Only a non-blocking connect can be given up on time; without a time-out the descriptor stays
  // blocking and connect() itself waits.
  if (timeout && !SetBlocking(fd, 0)) {
    close(fd);
    return errZelSystemCall;
  }
  // EINPROGRESS means the connect has started and is finished by the wait below.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      !(timeout && errno == EINPROGRESS)) {
    close(fd);
    return errZelSystemCall;
  }
  if (timeout) {
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only says the attempt has ended; SO_ERROR holds its outcome, 0 for success.
    if (!WaitWritable(fd, *timeout) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
      close(fd);
      return errZelSystemCall;
    }
    // Back to blocking, because Recv() waits inside recv() and would report EAGAIN as
    // errZelSystemCall.
    if (!SetBlocking(fd, 1)) {
      perror("fcntl");
      close(fd);
      return errZelSystemCall;
    }
  }
  SetLinger(fd);
  *out = new (pool) ZelSocket(fd);
  return kZelOk;
}

ZelStatus ZelSocket::Connect(ZelMempool* pool, const char* host, int32_t port, ref<ZelSocket>* out) {
  return ConnectTcp(pool, host, port, nullptr, out);
}

// With n = 10, a peer that sends 4 bytes and closes gives errZelShortReceive, and those 4 bytes
// are already in the buffer. For n of 0 or less nothing is read and the answer is kZelOk.
ZelStatus ZelSocket::Recv(void* buffer, int32_t n) {
  char* p = static_cast<char*>(buffer);
  int32_t count = 0;
  while (count < n) {
    // Even with MSG_WAITALL a signal can end the call early with part of the data, hence the loop
    // and the running count.
    ssize_t got = recv(nFdM, p + count, static_cast<size_t>(n - count), MSG_WAITALL);
    if (got < 0 && errno == EINTR) continue;  // a signal is no error: wait for the rest
    if (got < 0) return errZelSystemCall;
    if (got == 0) return errZelShortReceive;
    count += static_cast<int32_t>(got);
  }
  return kZelOk;
}

ZelStatus ZelSocket::RecvSome(void* buffer, int32_t* length) {
  if (!length || *length < 0) return errZelSystemCall;
  ssize_t got;
  do {
    got = recv(nFdM, buffer, static_cast<size_t>(*length), 0);
  } while (got < 0 && errno == EINTR);
  // *length keeps the caller's value on failure; it changes only when bytes have arrived.
  if (got <= 0) return errZelSystemCall;
  *length = static_cast<int32_t>(got);
  return kZelOk;
}

ZelStatus ZelSocket::Send(const void* buffer, int32_t n) {
  // Nothing to send succeeds without looking at the descriptor, even after Close().
  if (n <= 0) return kZelOk;
  if (!ZelSendAll(nFdM, buffer, static_cast<size_t>(n))) return errZelSystemCall;
  return kZelOk;
}

ZelStatus ZelSocket::SendVector(const struct iovec* vector, int32_t count) {
  if (count < 0 || (count > 0 && !vector)) return errZelSystemCall;
  // A copy, because the entries are moved forward after a partial send and the caller's array is
  // const.
  std::vector<iovec> left(vector, vector + count);
  size_t first = 0;
  while (first < left.size()) {
    msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &left[first];
    message.msg_iovlen = left.size() - first;
    ssize_t sent = sendmsg(nFdM, &message, 0);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errZelSystemCall;
    // Carry on after whatever went out.
    size_t done = static_cast<size_t>(sent);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    // For buffers of 4 and 6 bytes with 7 sent, the first is passed over and the second resumes 3
    // bytes in with 3 left. Empty buffers are passed over too, so they cannot keep the loop going.
    if (first < left.size()) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return kZelOk;
}

// --- ZelServer ---

ZelServer::ZelServer() : ZelCore(kOwnerZel), pNameM(nullptr), nFdM(-1) {}

ZelServer::~ZelServer() {
  if (pNameM) {
    // The name is either a decimal port or a socket path, so a leading digit means there is no
    // file to remove.
    if (!(pNameM[0] >= '0' && pNameM[0] <= '9')) unlink(pNameM);
    Pool()->Free(pNameM);
    pNameM = nullptr;
  }
  if (nFdM >= 0) ZelRtAssert(close(nFdM) == 0, "ZelServer");
}

// The new copy is made before the old name is freed, so the argument may be the current name
// itself. The copy comes from the object's own pool, where the destructor returns it.
void ZelServer::SetName(const char* name) {
  size_t length = strlen(name);
  char* copy = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(length + 1), kOwnerZel));
  memcpy(copy, name, length + 1);
  if (pNameM) Pool()->Free(pNameM);
  pNameM = copy;
}

ZelStatus ZelServer::CreateTcp(ZelMempool* pool, int32_t port, ref<ZelServer>* out,
                               const char* address) {
  if (!pool || !out) return errZelSystemCall;
  // The local reference owns the server until it listens; on failure it lets go of it and *out
  // stays untouched.
  ref<ZelServer> server = new (pool) ZelServer();
  ZelStatus status = server->ListenTcp(port, address);
  if (status == kZelOk) *out = server;
  return status;
}

ZelStatus ZelServer::CreateUnix(ZelMempool* pool, const char* name, ref<ZelServer>* out) {
  if (!pool || !out) return errZelSystemCall;
  ref<ZelServer> server = new (pool) ZelServer();
  ZelStatus status = server->ListenUnix(name);
  if (status == kZelOk) *out = server;
  return status;
}

ZelStatus ZelServer::ListenTcp(int32_t port, const char* address) {
  // A server listens once: a second call is refused while it holds a descriptor.
  if (nFdM >= 0 || port < 0 || port > 65535) return errZelSystemCall;
  sockaddr_in bound;
  memset(&bound, 0, sizeof bound);
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  // Only this machine unless the caller's setting names another address.
  if (!address) address = "127.0.0.1";
  if (inet_pton(AF_INET, address, &bound.sin_addr) != 1) return errZelSystemCall;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errZelSystemCall;
  // A restarted server binds again while its old connections linger in
  // TIME_WAIT; a live listener on the port still refuses it.
  int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(fd, 5) != 0) {
    close(fd);
    return errZelSystemCall;
  }
  // Stored only after bind and listen have worked, so a failed call leaves the object free for
  // another try.
  nFdM = fd;
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(port));
  SetName(text);
  return kZelOk;
}

ZelStatus ZelServer::ListenUnix(const char* name) {
  if (nFdM >= 0 || !name || !*name) return errZelSystemCall;
  std::string path;
  if (name[0] == '/') {
    path = name;
  } else {
    // A server name is one file name inside the temporary directory.
    if (strchr(name, '/')) return errZelSystemCall;
    // Server "db" of group 123 in "/tmp" gets "/tmp/S_db123". ZelFindSocketPath() reads the number
    // after the name back as a process id and removes the file when that process is gone, so the
    // two formats must stay in step.
    path = std::string(ZelTmpDir()) + "/S_" + name + std::to_string(ZelThread::CurrentGroupId());
  }
  sockaddr_un address;
  if (path.size() > kSocketPathMax || !FillUnixAddress(path.c_str(), &address)) return errZelSystemCall;

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errZelSystemCall;
  // Only an old socket is removed; anything else at the path makes bind fail.
  struct stat st;
  // lstat() does not follow links, so a symbolic link to a socket is left alone and bind fails on
  // it.
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  // The socket file is the box user's alone (threads are processes, so the
  // umask is this process's).
  mode_t old = umask(0177);
  // The mask 0177 leaves mode 0600. It applies from the moment bind creates the file, so there is
  // no interval with wider access, as a later chmod would have.
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Restored before the result is examined, so the failure path cannot leave the narrow mask
  // behind.
  umask(old);
  if (bound != 0 || listen(fd, 5) != 0) {
    close(fd);
    return errZelSystemCall;
  }
  nFdM = fd;
  SetName(path.c_str());
  return kZelOk;
}

// Before listening nFdM is -1, so accept4() fails and the answer is errZelSystemCall.
ZelStatus ZelServer::Accept(ref<ZelSocket>* out) {
  if (!out) return errZelSystemCall;
  int fd;
  do {
    fd = accept4(nFdM, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errZelSystemCall;
  *out = new (Pool()) ZelSocket(fd);
  return kZelOk;
}

// --- helpers ---

int32_t IsDataPresent(ZelSocket* socket) {
  if (!socket) return 0;
  pollfd p = {socket->GetFd(), POLLIN, 0};
  int ready;
  do {
    // A time-out of 0 makes this a check that never waits. For a closed socket the descriptor is
    // -1, which poll() ignores, so the answer is 0.
    ready = poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  ZelRtAssert(ready >= 0, "IsDataPresent");
  // Hang-up and error count as data, so that the caller goes on to read and learns of them there.
  return ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

namespace {
// Adds or removes just these two signals; the rest of the mask stays as it was.
void ChangeIoSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGIO);
  sigaddset(&set, SIGURG);
  sigprocmask(how, &set, nullptr);
}
}  // namespace

void ZelBlockIoSignals() { ChangeIoSignals(SIG_BLOCK); }
// Blocks are not counted: one call undoes any number of ZelBlockIoSignals() calls.
void ZelUnblockIoSignals() { ChangeIoSignals(SIG_UNBLOCK); }

// A null path answers 0. access() judges by the real user id, not the effective one.
int32_t ZelIsExecutable(const char* path) { return path && access(path, X_OK) == 0; }
