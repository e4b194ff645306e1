// One loop for every write-all of the box.
#include "runtime/zelwrite.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devshim.h"

namespace {

template <typename Once>
bool WriteLoop(const void* data, size_t n, size_t* written, Once once) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < n) {
    ssize_t w = once(p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = 0;
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (written) *written = done;
  return ok;
}

}  // namespace

bool ZelWriteAll(int fd, const void* data, size_t n, size_t* written) {
  return WriteLoop(data, n, written, [fd](const char* p, size_t left) { return write(fd, p, left); });
}

bool ZelDevWriteAll(int fd, const void* data, size_t n, size_t* written) {
  return WriteLoop(data, n, written, [fd](const char* p, size_t left) { return KeluDevWrite(fd, p, left); });
}

bool ZelSendAll(int fd, const void* data, size_t n, int flags, size_t* written) {
  return WriteLoop(data, n, written,
                   [fd, flags](const char* p, size_t left) { return send(fd, p, left, flags | MSG_NOSIGNAL); });
}
