// The device side of the simulated satellite receiver: requests become
// frames to the node's socket, answers are copied back into the caller's
// records and buffers.
#include "platform/satdevice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "platform/satframe.h"

namespace {

// Indexed by KeluSatNode, so the order must match that enum; both lookups below rely on it.
const char* const kNodePaths[kSatNodeCount] = {"/dev/oslink", "/dev/oslink2", "/dev/cam", "/dev/cam2",
                                               "/dev/apg",    "/dev/apg2",    "/dev/dtune", "/dev/ddl"};

int Fail(int error) {
  errno = error;
  return -1;
}

// The length of a caller's message, or 0 when it is no message a node carries.
uint32_t MessageLength(const void* message) {
  if (!message) return 0;
  uint32_t n = KeluFrameGet16(static_cast<const uint8_t*>(message));
  // A length of 16 passes, while 11 or 4097 gives 0, which Prepare turns into a refusal.
  return n >= 12 && n <= kKeluSatMaxMessage ? n : 0;
}

// The words follow the request header: request, time-out seconds, microseconds, value, value 2,
// answer capacity. The payload is only borrowed and must stay valid until Exchange has copied it
// into the frame.
struct Request {
  uint32_t words[6] = {};
  const void* payload = nullptr;
  uint32_t bytes = 0;
};

// Sends the request and waits for its answer: the result, with the reply
// in *reply.
int Exchange(int fd, const Request& r, std::vector<uint8_t>* reply) {
  std::vector<uint8_t> frame = KeluFrame(r.words, 6, r.payload, r.bytes);
  ssize_t got = KeluFrameExchange(fd, frame, reply, kKeluSatReplyHeader + kKeluSatMaxMessage);
  // A descriptor that is no socket is reported like one that is not open, as KeluSatIoctl
  // promises.
  if (got < 0) return Fail(errno == ENOTSOCK || errno == EBADF ? EBADF : errno);
  // A receiver that closes the reply channel without answering yields 0 bytes, which ends here as
  // EIO. The check also guarantees the 16 header bytes that Out and Deliver read unchecked.
  if (got < static_cast<ssize_t>(kKeluSatReplyHeader)) return Fail(EIO);
  int32_t result = static_cast<int32_t>(KeluFrameGet32(reply->data()));
  if (result < 0) errno = static_cast<int>(KeluFrameGet32(reply->data() + 4));
  return result;
}

// Out word i sits behind the result and errno words: 0 is at byte 8, 1 at byte 12.
uint32_t Out(const std::vector<uint8_t>& reply, int i) { return KeluFrameGet32(reply.data() + 8 + 4 * i); }

// Builds the frame of a request; false for a bad argument.
bool Prepare(uint32_t request, uintptr_t argument, Request* r) {
  r->words[0] = request;
  void* a = reinterpret_cast<void*>(argument);
  switch (request) {
    case kSatIoWrite:
    case kSatIoRead: {
      if (!a) return false;
      auto* m = static_cast<KeluSatMessageArg*>(a);
      r->words[1] = m->timeoutSeconds;
      r->words[2] = m->timeoutMicroseconds;
      if (request == kSatIoRead) {
        if (!m->message) return false;
        // The buffer's own length field is not consulted here, so the caller must supply room for
        // the full 4096 bytes.
        r->words[5] = kKeluSatMaxMessage;
        return true;
      }
      r->bytes = MessageLength(m->message);
      r->payload = m->message;
      return r->bytes != 0;
    }
    case kSatIoWriteValue: {
      if (!a) return false;
      auto* v = static_cast<KeluSatValueArg*>(a);
      r->words[1] = v->timeoutSeconds;
      r->words[2] = v->timeoutMicroseconds;
      r->words[3] = v->value;
      return true;
    }
    case kSatIoTransact: {
      if (!a) return false;
      auto* t = static_cast<KeluSatTransactArg*>(a);
      r->words[1] = t->timeoutSeconds;
      r->words[2] = t->timeoutMicroseconds;
      // The caller must set the response's length field before the call, since it is sent as the
      // capacity; a value outside 12 to 4096 fails the request.
      r->words[5] = MessageLength(t->response);
      r->bytes = MessageLength(t->request);
      r->payload = t->request;
      return r->bytes != 0 && r->words[5] != 0;
    }
    case kSatIoControl:
    case kSatIoReportInterval:
      // Here the argument is the value itself and not an address, so 0 is valid.
      r->words[3] = static_cast<uint32_t>(argument);
      return true;
    case kSatIoTakeFrame:
    case kSatIoTakeBlock: {
      if (!a) return false;
      auto* t = static_cast<KeluSatTakeArg*>(a);
      r->words[1] = t->timeoutSeconds;
      r->words[2] = t->timeoutMicroseconds;
      return true;
    }
    case kSatIoReleaseFrame:
    case kSatIoReleaseBlock: {
      if (!a) return false;
      auto* rel = static_cast<KeluSatReleaseArg*>(a);
      r->words[3] = rel->offset;
      r->words[4] = rel->length;
      return true;
    }
    case kSatIoFrameStats:
      return a != nullptr;
    default:
      return false;
  }
}

// Copies what the answer carries back to the caller.
void Deliver(uint32_t request, uintptr_t argument, const std::vector<uint8_t>& reply) {
  void* a = reinterpret_cast<void*>(argument);
  const uint8_t* payload = reply.data() + kKeluSatReplyHeader;
  // Cannot wrap below zero, because Exchange refuses replies shorter than the header.
  size_t bytes = reply.size() - kKeluSatReplyHeader;
  if (request == kSatIoRead) {
    auto* m = static_cast<KeluSatMessageArg*>(a);
    memcpy(m->message, payload, bytes < kKeluSatMaxMessage ? bytes : kKeluSatMaxMessage);
  } else if (request == kSatIoTransact) {
    auto* t = static_cast<KeluSatTransactArg*>(a);
    // Read before the copy, which overwrites the length field in bytes 0-1. With a capacity of 64
    // and an answer of 100 bytes, 64 are copied.
    uint32_t capacity = MessageLength(t->response);
    memcpy(t->response, payload, bytes < capacity ? bytes : capacity);
  } else if (request == kSatIoTakeFrame || request == kSatIoTakeBlock) {
    auto* t = static_cast<KeluSatTakeArg*>(a);
    t->offset = Out(reply, 0);
    t->length = Out(reply, 1);
  } else if (request == kSatIoFrameStats) {
    auto* counters = static_cast<uint32_t*>(a);
    counters[0] = Out(reply, 0);
    counters[1] = Out(reply, 1);
  }
}

}  // namespace

const char* KeluSatNodePath(uint32_t node) { return node < kSatNodeCount ? kNodePaths[node] : nullptr; }

uint32_t KeluSatNodeOf(const char* boxPath) {
  // A null path skips the loop and gives kSatNodeCount, as an unknown one does.
  for (uint32_t i = 0; boxPath && i < kSatNodeCount; i++)
    if (strcmp(boxPath, kNodePaths[i]) == 0) return i;
  return kSatNodeCount;
}

int KeluSatOpen(const char* boxPath, int) {
  // Testing the path first also keeps a null pointer away from KeluPath.
  if (KeluSatNodeOf(boxPath) == kSatNodeCount) return Fail(ENOENT);
  int fd = KeluFrameConnect(KeluPath(boxPath));
  if (fd < 0) return Fail(ENOENT);
  return fd;
}

int KeluSatIoctl(int fd, uint32_t request, uintptr_t argument) {
  if (fd < 0) return Fail(EBADF);
  Request r;
  // Arguments are checked before anything is sent, so a bad record never reaches the receiver.
  if (!Prepare(request, argument, &r)) return Fail(EINVAL);
  std::vector<uint8_t> reply;
  int result = Exchange(fd, r, &reply);
  // After a failure the caller's records and buffers stay as they were.
  if (result >= 0) Deliver(request, argument, reply);
  return result;
}

void* KeluSatMap(int fd, size_t bytes) {
  struct sockaddr_un peer = {};
  socklen_t n = sizeof peer;
  // The peer's address is the path the node's socket was bound to, so the area file can be found
  // from the descriptor alone.
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &n) != 0 || peer.sun_family != AF_UNIX) {
    errno = EBADF;
    return nullptr;
  }
  std::string area = std::string(peer.sun_path) + ".area";
  int areaFd = open(area.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (areaFd < 0) return nullptr;
  struct stat st;
  void* at = MAP_FAILED;
  // Touching pages wholly past the end of a mapped file raises SIGBUS, so an area smaller than
  // asked is refused up front.
  if (fstat(areaFd, &st) == 0 && static_cast<size_t>(st.st_size) >= bytes)
    at = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, areaFd, 0);
  else
    errno = EINVAL;
  // close may change errno, so the reason for a failure is kept across it. A mapping made above
  // outlives the descriptor.
  int saved = errno;
  close(areaFd);
  errno = saved;
  return at == MAP_FAILED ? nullptr : at;
}

int KeluSatClose(int fd) { return close(fd); }
