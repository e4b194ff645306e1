#pragma once
// The sound mixer "/dev/mixaud2" as the mixing sink drives it: open
// write-only, start, stop, flush, the status query and plain writes of
// 16-bit big-endian samples. The box reaches it through the device shim;
// tests give the sink a device of their own.
//
// A device object is called from the sink's mixer thread, a process forked
// from the one that opened it: keep its state in shared memory.
#include <sys/types.h>

#include <cstdint>

class MixAudDevice {
 public:
  // The mixer's requests, _IO('m', n).
  static constexpr uint32_t kStart = 0x20006d01;
  static constexpr uint32_t kStop = 0x20006d02;
  static constexpr uint32_t kFlush = 0x20006d04;
  static constexpr uint32_t kStatus = 0x20006d0b;  // pointer: Status

  // What kStatus fills, in host order.
  struct Status {
    int32_t playing;      // nonzero while written samples still play
    int32_t freeSamples;  // room for this many 16-bit samples
  };

  virtual ~MixAudDevice() = default;
  // A descriptor (0 is one), or -1.
  virtual int Open(const char* boxName, int flags);
  // The request's answer; -1 on failure.
  virtual int32_t Ioctl(int fd, uint32_t request, uintptr_t argument);
  // Bytes accepted, or -1.
  virtual ssize_t Write(int fd, const void* bytes, size_t count);
  virtual int Close(int fd);
};

// The box's own: every call through platform/devshim.
MixAudDevice* MixAudShimDevice();
