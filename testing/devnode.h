#pragma once
// A box device opened through the device shim for a test, closed with the
// object; its ioctls answer their result, or -errno.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/devshim.h"

namespace kelutest {

inline int64_t DevCall(int fd, uint32_t command, uintptr_t argument = 0) {
  errno = 0;
  int32_t r = KeluDevIoctl(fd, command, argument);
  return r == -1 && errno ? -errno : static_cast<int64_t>(r);
}

struct DevNode {
  int fd;
  explicit DevNode(const char* name) : fd(KeluDevOpen(name, O_RDWR)) {}
  ~DevNode() {
    if (fd >= 0) KeluDevClose(fd);
  }
  DevNode(const DevNode&) = delete;
  DevNode& operator=(const DevNode&) = delete;
  int64_t operator()(uint32_t command, uintptr_t argument = 0) const { return DevCall(fd, command, argument); }
};

}  // namespace kelutest
