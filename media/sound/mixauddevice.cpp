// The mixer device through the box's device shim.
#include "media/sound/mixauddevice.h"

#include "platform/devshim.h"

int MixAudDevice::Open(const char* boxName, int flags) { return KeluDevOpen(boxName, flags); }

int32_t MixAudDevice::Ioctl(int fd, uint32_t request, uintptr_t argument) {
  return KeluDevIoctl(fd, request, argument);
}

ssize_t MixAudDevice::Write(int fd, const void* bytes, size_t count) {
  return KeluDevWrite(fd, bytes, count);
}

int MixAudDevice::Close(int fd) { return KeluDevClose(fd); }

MixAudDevice* MixAudShimDevice() {
  // Stateless, so the copy a forked thread has is as good as the original.
  static MixAudDevice device;
  return &device;
}
