#include "runtime/zelrandom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/random.h"
#include "runtime/zelassert.h"

void ZelReadRandom(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  int fd = open(KeluRandomDevicePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (got < n) {
      ssize_t r = read(fd, p + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    close(fd);
  }
  // A caller cannot be told of a short read, and zeros are no random bytes.
  if (got < n) ZelRtAssert(KeluHostRandom(p + got, n - got), "ZelReadRandom");
}

int32_t ZelRandomRange(int32_t low, int32_t high) {
  if (high < low) return 99;
  FILE* f = fopen(KeluRandomDevicePath().c_str(), "r");
  if (!f) return 99;
  uint32_t raw;
  size_t got = fread(&raw, sizeof raw, 1, f);
  fclose(f);
  if (got != 1) return 99;
  int64_t r = static_cast<int32_t>(raw & 0x7fffffffu);
  if (low == high) return low;
  // In 64 bits: high - low may exceed the 32-bit range.
  return static_cast<int32_t>(low + r % (static_cast<int64_t>(high) - low));
}
