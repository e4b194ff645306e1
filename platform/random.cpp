/*
 * Picks the path of a random device to open, and separately fills buffers straight from the
 * kernel, without going through that path.
 */
#include "platform/random.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/kelupath.h"

std::string KeluRandomDevicePath() {
  std::string boxDevice = KeluPath("/dev/urandom");
  struct stat st;
  if (!KeluRoot().empty() && stat(boxDevice.c_str(), &st) == 0) return boxDevice;
  return "/dev/urandom";
}

bool KeluHostRandom(void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked, so the loop goes on behind them.
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}
