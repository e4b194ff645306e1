/*
 * Carries out register transfers to a clock chip that is really a 64-byte image file, by reading
 * and writing that file at the register's offset.
 */
#include "platform/i2c.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kelupath.h"

int KeluI2cOpen(const char* boxPath, int flags) {
  // An existing image only: the chip is not created by opening the bus.
  return open(KeluPath(boxPath).c_str(), (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC);
}

int KeluI2cIoctl(int fd, uint32_t request, KeluI2cTransfer* transfer) {
  if (!transfer || (request != kKeluI2cRead && request != kKeluI2cWrite)) {
    errno = EINVAL;
    return -1;
  }
  if (transfer->address != kKeluI2cRtcAddress) {
    errno = ENXIO;
    return -1;
  }
  // Both are widened from 8 bits, so the range check below adds without wrapping: first 60 and
  // count 8 make 68, which is refused.
  uint32_t first = transfer->firstRegister;
  uint32_t count = transfer->count;
  if (first + count > kKeluI2cRegisterCount || (count > 0 && !transfer->data)) {
    errno = EINVAL;
    return -1;
  }
  if (request == kKeluI2cWrite) {
    ssize_t n = pwrite(fd, transfer->data, count, first);
    if (n != static_cast<ssize_t>(count)) {
      if (n >= 0) errno = EIO;
      return -1;
    }
    return 0;
  }
  // A short read counts as success, and the bytes it does not reach keep this zero.
  memset(transfer->data, 0, count);
  ssize_t n = pread(fd, transfer->data, count, first);
  return n < 0 ? -1 : 0;
}

int KeluI2cClose(int fd) { return close(fd); }
