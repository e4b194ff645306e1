#pragma once
// Packets between the device shim and a user-space kernel serving a node
// (SOCK_SEQPACKET, one request, one answer). Both ends are programs of this
// host, so the header is in host order; the carried bytes are the caller's
// memory as it stands (records there are the board's big-endian images).
//
// Connect = open: the kernel answers a DevOpenAnswer first and closes the
// connection when the open failed. Close = release.
#include <cstdint>

constexpr uint32_t kDevOpIoctl = 1;
constexpr uint32_t kDevOpRead = 2;
constexpr uint32_t kDevOpWrite = 3;
constexpr uint32_t kDevMaxSegments = 4;
constexpr uint32_t kDevMaxPacket = 0x10000;

struct DevOpenAnswer {
  int32_t result;
};

// A piece of the caller's memory: `length` bytes at caller address
// `address`; the bytes follow the segment table in table order.
struct DevSegment {
  uint64_t address;
  uint32_t length;
  uint32_t writable;  // the kernel may write it: the answer carries it back
};

struct DevRequest {
  uint32_t op;
  uint32_t command;  // ioctl command; read and write: the byte count
  uint64_t argument;  // ioctl argument; read and write: the buffer address
  uint32_t segments;
  uint32_t pad;
  // DevSegment table[segments]; then the bytes
};

struct DevAnswer {
  int32_t result;
  uint32_t segments;  // the writable segments, in request order
  // their bytes follow
};
