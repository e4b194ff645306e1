#pragma once
// The satellite receiver's character devices, simulated. The host has no
// receiver: each node of the box ("/dev/cam", "/dev/apg2", ...) is a
// SOCK_SEQPACKET Unix socket at KeluPath(node), served by the simulated
// receiver (platform/satreceiver.h), its own process. An open connects to
// the node; each request travels as one frame carrying its time-out and a
// reply channel of its own (one end of a socket pair, passed along), so any
// number of threads or processes may wait on one descriptor at once and
// every answer reaches the request that asked for it.
//
// Frames are big-endian words:
//   request: 0 request, 4 time-out s, 8 time-out us, 12 value, 16 value 2,
//            20 capacity of the answer, 24- payload (a message)
//   reply:   0 result (signed), 4 errno, 8 out 0, 12 out 1, 16- payload
// A time-out of {0, 0} means the receiver's default wait of 20 s.
//
// The frame and block areas are files beside their node's socket
// (KeluPath(node) + ".area") that the receiver writes and the box maps
// read-only.
#include <cstddef>
#include <cstdint>

enum KeluSatRequest : uint32_t {
  kSatIoWrite = 1,            // KeluSatMessageArg
  kSatIoRead = 2,             // KeluSatMessageArg, a 4096-byte buffer
  kSatIoWriteValue = 3,       // KeluSatValueArg
  kSatIoTransact = 4,         // KeluSatTransactArg
  kSatIoControl = 5,          // the value itself
  kSatIoTakeFrame = 0x8001,   // KeluSatTakeArg
  kSatIoReleaseFrame = 0x8002,  // KeluSatReleaseArg
  kSatIoFrameStats = 0x8003,  // two uint32_t counters
  kSatIoReportInterval = 0x8004,  // the seconds themselves
  kSatIoTakeBlock = 0x2001,   // KeluSatTakeArg
  kSatIoReleaseBlock = 0x2002,  // KeluSatReleaseArg
};

// The nodes, in the order the receiver numbers them.
enum KeluSatNode : uint32_t {
  kSatNodeOslink,
  kSatNodeOslink2,
  kSatNodeCam,
  kSatNodeCam2,
  kSatNodeApg,
  kSatNodeApg2,
  kSatNodeDtune,
  kSatNodeDdl,
  kSatNodeCount,
};
// The box path of a node; null for a number out of range.
const char* KeluSatNodePath(uint32_t node);
// The node of a box path, or kSatNodeCount.
uint32_t KeluSatNodeOf(const char* boxPath);

constexpr uint32_t kKeluSatFrameAreaBytes = 126720;
constexpr uint32_t kKeluSatBlockAreaBytes = 0x3F00;
constexpr uint32_t kKeluSatBlockHeaderBytes = 16;
// The largest message a node carries (the card's receive buffer).
constexpr uint32_t kKeluSatMaxMessage = 4096;
constexpr uint32_t kKeluSatFrameHeader = 24;
constexpr uint32_t kKeluSatReplyHeader = 16;

// Argument records. Messages are the card format: big-endian, their length
// in bytes 0-1.
struct KeluSatMessageArg {
  void* message;
  uint32_t timeoutSeconds;
  uint32_t timeoutMicroseconds;
};
struct KeluSatValueArg {
  uint32_t value;
  uint32_t timeoutSeconds;
  uint32_t timeoutMicroseconds;
};
// The response buffer's own length (bytes 0-1) is its capacity; the
// receiver fills it in place and keeps the request's cookie in it.
struct KeluSatTransactArg {
  const void* request;
  void* response;
  uint32_t timeoutSeconds;
  uint32_t timeoutMicroseconds;
};
struct KeluSatTakeArg {
  uint32_t offset;  // out: in the mapped area
  uint32_t length;  // in: 0; out: the frame's or block's length
  uint32_t timeoutSeconds;
  uint32_t timeoutMicroseconds;
};
struct KeluSatReleaseArg {
  uint32_t offset;
  uint32_t length;
};

// Opens a node by its box path; flags as open(2) (only O_CLOEXEC is used).
// A descriptor, or -1 with errno ENOENT (no such node, or no receiver).
int KeluSatOpen(const char* boxPath, int flags);
// One request. The request's result (0, or what the receiver answers), or
// -1 with errno: EBADF for a descriptor that is not an open node, EINVAL for
// an unknown request or a bad record, ETIMEDOUT when the wait passed, EIO
// when the receiver went away.
int KeluSatIoctl(int fd, uint32_t request, uintptr_t argument);
// Maps `bytes` of the node's area read-only and shared; null with errno
// when the node has no area or it is smaller.
void* KeluSatMap(int fd, size_t bytes);
int KeluSatClose(int fd);
