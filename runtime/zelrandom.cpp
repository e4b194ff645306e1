#include "runtime/zelrandom.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/devshim.h"
#include "platform/random.h"
#include "runtime/zelassert.h"

namespace {

// Up to n bytes of the random device; the bytes it gave.
size_t ReadDevice(unsigned char* p, size_t n) {
  size_t got = 0;
  int fd = KeluDevOpen("/dev/urandom", O_RDONLY);
  if (fd < 0) return 0;
  while (got < n) {
    ssize_t r = KeluDevRead(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  KeluDevClose(fd);
  return got;
}

}  // namespace

void ZelReadRandom(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t got = ReadDevice(p, n);
  // A caller cannot be told of a short read, and zeros are no random bytes.
  if (got < n) ZelRtAssert(KeluHostRandom(p + got, n - got), "ZelReadRandom");
}

int32_t ZelRandomRange(int32_t low, int32_t high) {
  if (high < low) return 99;
  uint32_t raw;
  if (ReadDevice(reinterpret_cast<unsigned char*>(&raw), sizeof raw) != sizeof raw) return 99;
  int64_t r = static_cast<int32_t>(raw & 0x7fffffffu);
  if (low == high) return low;
  // In 64 bits: high - low may exceed the 32-bit range.
  return static_cast<int32_t>(low + r % (static_cast<int64_t>(high) - low));
}
