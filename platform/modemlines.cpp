// Modem-line requests on the modem port, carried to the fake modem.
#include "platform/modemlines.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fakemodem.h"
#include "platform/kelupath.h"
#include "platform/satframe.h"

namespace {

// Whether fd is the terminal that the box's modem port names.
bool IsModemPort(int fd) {
  struct stat port, line;
  if (fstat(fd, &line) != 0 || !S_ISCHR(line.st_mode)) return false;
  // Device numbers are compared, not paths, so the descriptor is recognised whatever name it was
  // opened by.
  return stat(KeluPath(kKeluModemPort).c_str(), &port) == 0 && S_ISCHR(port.st_mode) &&
         port.st_rdev == line.st_rdev;
}

}  // namespace

int KeluSerialIoctl(int fd, uint32_t request, void* argument) {
  bool lines = request == kSerialIoClearModemLines || request == kSerialIoLineStatus ||
               request == kSerialIoLineStatusInterrupt;
  if (!lines || !IsModemPort(fd)) return ioctl(fd, static_cast<unsigned long>(request), argument);
  if (request == kSerialIoLineStatusInterrupt) {
    // The value travels in the pointer itself and is not dereferenced, so this branch comes before
    // the null check and 0 is a legal value.
    uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    uint32_t words[4] = {kModemCtlLineStatusInterrupt, value, 0, 0};
    std::vector<uint8_t> reply;
    if (KeluFakeModemControl(words, &reply)) return 0;
    errno = EIO;
    return -1;
  }
  if (!argument) {
    errno = EFAULT;
    return -1;
  }
  uint32_t words[4] = {request == kSerialIoLineStatus ? kModemCtlLineStatus : kModemCtlClearLines, 0, 0, 0};
  // Only the clear request reads the caller's int; for a status request the argument is output
  // alone and may be uninitialised.
  if (request == kSerialIoClearModemLines) words[2] = static_cast<uint32_t>(*static_cast<int*>(argument));
  std::vector<uint8_t> reply;
  if (!KeluFakeModemControl(words, &reply)) {
    errno = EIO;
    return -1;
  }
  // The status word is bytes 4 to 7 of the reply. It is stored only once the modem has answered,
  // so a failure leaves the caller's word as it was.
  if (request == kSerialIoLineStatus) *static_cast<uint32_t*>(argument) = KeluFrameGet32(reply.data() + 4);
  return 0;
}
