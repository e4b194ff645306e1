#include "platform/devshim.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "platform/devshim_wire.h"
#include "platform/diskio.h"
#include "platform/i2c.h"
#include "platform/kelupath.h"
#include "platform/modemlines.h"
#include "platform/mswitch.h"
#include "platform/osddevice.h"
#include "platform/random.h"
#include "platform/satdevice.h"

namespace {

// What plays a descriptor's device.
// kDecoder: a decoder node (for "/dev/mpeg0v" with the OSD beside it);
// kOsd: "/dev/mpeg0v" while no decoder runs, the OSD alone.
enum DevKind : unsigned char { kNone, kNode, kCapFile, kMem, kMem2, kDisk, kOsd, kDecoder, kSat, kI2c, kSerial, kRandom };
constexpr int kMaxFds = 4096;
DevKind gKinds[kMaxFds];
pid_t gOpeners[kMaxFds];  // the process that opened a node
unsigned char gDecoderNodes[kMaxFds];
int gOsdBeside[kMaxFds];  // "/dev/mpeg0v": the OSD's descriptor + 1
// "/dev/mpeg0v": the connection its writes take + 1. A write waits there
// for the decoder's room while the sharers' ioctls go on, as a driver's do.
int gWriteBeside[kMaxFds];

const char* const kNodeNames[] = {"mswitch0",  "mswitch0a",     "mswitch0v", "mswitch0e",
                                  "mswitch2e", "mswitch0vsync", "mswitch0i", "mswitch2v",
                                  "mswitch2a", "mswitch4v",     "mswitch4a"};

DevKind KindOf(int fd) { return fd >= 0 && fd < kMaxFds ? gKinds[fd] : kNone; }

// One request at a time on a node's socket: the box's threads are forked
// processes sharing the descriptor, and two requests in flight would each
// read the other's answer (a write taken for an ioctl's 0 is written again).
// The locks live in memory shared with every process forked after the first
// node opened, which is every process that can hold such a descriptor.
pthread_mutex_t* gSocketLocks;

void MakeSocketLocks() {
  if (gSocketLocks) return;
  void* m = mmap(nullptr, sizeof(pthread_mutex_t) * kMaxFds, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;  // requests go unserialized, as one process's would
  auto* locks = static_cast<pthread_mutex_t*>(m);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  for (int i = 0; i < kMaxFds; i++) pthread_mutex_init(&locks[i], &attr);
  pthread_mutexattr_destroy(&attr);
  gSocketLocks = locks;
}

class SocketGuard {
 public:
  explicit SocketGuard(int fd) : lockM(gSocketLocks && fd >= 0 && fd < kMaxFds ? &gSocketLocks[fd] : nullptr) {
    // A holder that died mid-request left the socket as it was; go on.
    if (lockM && pthread_mutex_lock(lockM) == EOWNERDEAD) pthread_mutex_consistent(lockM);
  }
  ~SocketGuard() {
    if (lockM) pthread_mutex_unlock(lockM);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

 private:
  pthread_mutex_t* lockM;
};

// Gives a descriptor back to the simulator that made it.
int Release(int fd, DevKind kind) {
  switch (kind) {
    case kDisk: return KeluDiskClose(fd);
    case kOsd: return KeluOsdClose(fd);
    case kSat: return KeluSatClose(fd);
    case kI2c: return KeluI2cClose(fd);
    default: return close(fd);
  }
}

int Remember(int fd, DevKind kind) {
  if (fd >= kMaxFds) {
    Release(fd, kind);
    errno = EMFILE;
    return -1;
  }
  if (fd >= 0) {
    gKinds[fd] = kind;
    gOpeners[fd] = getpid();
  }
  return fd;
}

// Connects to a node and takes the kernel's open answer.
int OpenNode(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  MakeSocketLocks();
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    errno = ENXIO;
    return -1;
  }
  DevOpenAnswer answer;
  ssize_t n;
  do n = recv(fd, &answer, sizeof answer, 0);
  while (n < 0 && errno == EINTR);
  if (n != sizeof answer || answer.result < 0) {
    close(fd);
    errno = n == sizeof answer ? -answer.result : EIO;
    return -1;
  }
  return Remember(fd, kNode);
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What an ioctl's argument points at: bytes of record, and whether the
// driver writes them.
struct Record {
  uint32_t bytes;
  bool in, out;
};

Record RecordOf(uint32_t command) {
  switch (command) {
    case 0x10: case 0x800: case 0x20000: return {20, true, false};  // reset record
    case 0x80: case 0x2000: case 0x8000: case 0x400000: return {32, true, false};  // tune record
    case 0x100: return {64, true, false};  // encoder parameters
    case 0x1000: return {12, true, false};  // VBI lines
    case 0x100000: return {5, true, false};  // prescale
    case 0x2000000: case 0x4000000: case 0x8000000: return {8, true, false};  // {offset, value}
    case 0x1000001: return {8, true, true};  // read register into record
    case 0x10000: return {12, true, true};  // lock record
    case 0x80000: return {127, false, true};  // adjustments
    case 0x800000: case 0x10000001: case 0x10000002: return {4, false, true};  // word out
    default: return {0, false, false};  // the argument is a value
  }
}

bool Reachable(uint64_t address, uint32_t length, void* copy) {
  iovec local = {copy, length};
  iovec remote = {reinterpret_cast<void*>(address), length};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

bool PutBack(uint64_t address, uint32_t length, const void* bytes) {
  iovec local = {const_cast<void*>(bytes), length};
  iovec remote = {reinterpret_cast<void*>(address), length};
  return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

struct Segment {
  uint64_t address;
  uint32_t length;
  bool writable;
};

// One request with the caller's segments, one answer written back.
int64_t Exchange(int fd, uint32_t op, uint32_t command, uint64_t argument,
                 const std::vector<Segment>& segments) {
  std::vector<unsigned char> packet(sizeof(DevRequest) + segments.size() * sizeof(DevSegment));
  DevRequest request{op, command, argument, static_cast<uint32_t>(segments.size()), 0};
  memcpy(packet.data(), &request, sizeof request);
  size_t at = sizeof request;
  for (const Segment& s : segments) {
    DevSegment wire{s.address, s.length, s.writable ? 1u : 0u};
    memcpy(packet.data() + at, &wire, sizeof wire);
    at += sizeof wire;
  }
  for (const Segment& s : segments) {
    size_t from = packet.size();
    if (from + s.length > kDevMaxPacket) {
      errno = EINVAL;
      return -1;
    }
    packet.resize(from + s.length);
    if (!Reachable(s.address, s.length, packet.data() + from)) {
      errno = EFAULT;
      return -1;
    }
  }
  SocketGuard guard(fd);
  ssize_t sent;
  do sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(packet.size())) return -1;
  // Once sent, the driver acts on the request: a signal during the wait
  // must not fail the call (the caller would repeat a write the driver took)
  // nor leave the answer to be read as the next request's.
  std::vector<unsigned char> reply(kDevMaxPacket);
  ssize_t n;
  do n = recv(fd, reply.data(), reply.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n < static_cast<ssize_t>(sizeof(DevAnswer))) {
    errno = EIO;
    return -1;
  }
  DevAnswer answer;
  memcpy(&answer, reply.data(), sizeof answer);
  size_t from = sizeof answer;
  for (const Segment& s : segments) {
    if (!s.writable) continue;
    if (from + s.length > static_cast<size_t>(n)) {
      errno = EIO;
      return -1;
    }
    if (!PutBack(s.address, s.length, reply.data() + from)) {
      errno = EFAULT;
      return -1;
    }
    from += s.length;
  }
  if (answer.result < 0 && answer.result >= -4095) {
    errno = -answer.result;
    return -1;
  }
  return answer.result;
}

int32_t NodeIoctl(int fd, uint32_t command, uintptr_t argument) {
  std::vector<Segment> segments;
  Record r = RecordOf(command);
  // A null VBI record is the driver's to refuse.
  if (r.bytes && !(command == 0x1000 && argument == 0))
    segments.push_back({argument, r.bytes, r.out});
  if (command == 0x20000) {
    // The caller's microcode rides along: its address and size are words 3
    // and 4 of the reset record. A size past the encoder's memory is the
    // driver's to refuse; nothing of it is carried.
    unsigned char reset[20];
    if (!Reachable(argument, sizeof reset, reset)) {
      errno = EFAULT;
      return -1;
    }
    uint32_t address, size;
    memcpy(&address, reset + 12, 4);
    memcpy(&size, reset + 16, 4);
    address = __builtin_bswap32(address);
    size = __builtin_bswap32(size);
    if (size > 0 && size <= 0x8800) segments.push_back({address, size, false});
  }
  return static_cast<int32_t>(Exchange(fd, kDevOpIoctl, command, argument, segments));
}

// A box device name that names a disk: the disk table's names and the
// drives' partitions.
bool IsDisk(const std::string& name) {
  return name.compare(0, 7, "/dev/hd") == 0 || !KeluDiskMapped(name.c_str()).empty();
}

// The board kernel's physical-memory device: 1 answers the contiguous
// input memory's physical start, 2 its length.
int32_t MemIoctl(uint32_t command) {
  if (command == 1) return static_cast<int32_t>(kCaptureBoardMemPhysical);
  if (command == 2) return static_cast<int32_t>(kCaptureBoardMemBytes);
  errno = EINVAL;
  return -1;
}

bool IsOsdRequest(uint32_t command) {
  switch (command) {
    case kOsdIoProbe: case kOsdIoBufferSize: case kOsdIoSetup: case kOsdIoChainBase:
    case kOsdIoEnable: case kOsdIoDisable: case kOsdIoWrite: return true;
    default: return false;
  }
}

int OpenDecoder(const char* boxName, KeluDecoderNode node, int flags) {
  std::string socket = KeluPath(std::string(kKeluDecoderSocketDir) + "/" + KeluDecoderNodeName(node));
  int fd = OpenNode(socket);
  int why = errno;
  int osd = node == kDecNodeVideo ? KeluOsdOpen(boxName, flags) : -1;
  // Without a decoder "/dev/mpeg0v" is the OSD's, and so is its error.
  if (node == kDecNodeVideo && osd < 0) why = errno;
  if (fd < 0) {
    if (osd >= 0) return Remember(osd, kOsd);
    errno = why;
    return -1;
  }
  gKinds[fd] = kDecoder;
  gDecoderNodes[fd] = static_cast<unsigned char>(node);
  gOsdBeside[fd] = osd + 1;
  gWriteBeside[fd] = 0;
  if (node == kDecNodeVideo) {
    // Without a second connection writes share the first.
    int writes = OpenNode(socket);
    if (writes >= 0) {
      gKinds[writes] = kNone;
      gWriteBeside[fd] = writes + 1;
    }
  }
  return fd;
}

int32_t DecoderIoctl(int fd, uint32_t command, uintptr_t argument) {
  auto node = static_cast<KeluDecoderNode>(gDecoderNodes[fd]);
  if (node == kDecNodeVideo && IsOsdRequest(command)) {
    if (gOsdBeside[fd] == 0) {
      errno = ENODEV;
      return -1;
    }
    return KeluOsdIoctl(gOsdBeside[fd] - 1, command, argument);
  }
  std::vector<Segment> segments;
  KeluDecoderRecord r = KeluDecoderRecordOf(node, command);
  if (r.bytes) segments.push_back({argument, r.bytes, r.out});
  if (node == kDecNodeVideo && command == kVidReadRegister) {
    // The register's bytes go to the block's data pointer.
    KeluDecoderRegisterRead block;
    if (!Reachable(argument, sizeof block, &block)) {
      errno = EFAULT;
      return -1;
    }
    uint32_t size = block.size > 64 ? 64 : block.size;
    if (size) segments.push_back({reinterpret_cast<uintptr_t>(block.data), size, true});
  }
  return static_cast<int32_t>(Exchange(fd, kDevOpIoctl, command, argument, segments));
}

int32_t Mem2Ioctl(uint32_t command) {
  if (command == kMem2GetBase) return static_cast<int32_t>(kKeluMem2Physical);
  if (command == kMem2GetSize) return static_cast<int32_t>(kKeluMem2Bytes);
  errno = ENOTTY;
  return -1;
}

// The pseudo-terminal a peer's link names; "" for anything else, which
// then opens as the capture file (a link to elsewhere is refused).
std::string PeerTerminal(const std::string& path) {
  char target[128];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  return strncmp(target, "/dev/pts/", 9) == 0 ? std::string(target) : "";
}

}  // namespace

int KeluDevOpen(const char* boxName, int flags) {
  std::string name = boxName ? boxName : "";
  if (name == "/proc/fpga") return OpenNode(KeluRoot() + name);
  if (name == "/dev/mem") return Remember(open(KeluPath(name).c_str(), O_RDWR | O_CLOEXEC), kMem);
  for (const char* node : kNodeNames) {
    if (name != std::string("/dev/") + node) continue;
    std::string path = KeluPath(name);
    if (name == "/dev/mswitch0" && !IsSocket(path))
      return Remember(KeluMswitchOpen(boxName, flags), kCapFile);
    return OpenNode(path);
  }
  KeluDecoderNode decoder = KeluDecoderNodeOf(boxName);
  if (decoder != kDecNodeCount) return OpenDecoder(boxName, decoder, flags);
  if (name == "/dev/mem2") return Remember(open(KeluPath(name).c_str(), O_RDWR | O_CLOEXEC), kMem2);
  if (KeluSatNodeOf(boxName) != kSatNodeCount) return Remember(KeluSatOpen(boxName, flags), kSat);
  if (name == "/dev/i2c") return Remember(KeluI2cOpen(boxName, flags), kI2c);
  // The front panel's micro line: a pty's far end, a link the simulator made.
  if (name.compare(0, 9, "/dev/ttyS") == 0)
    return Remember(open(KeluPath(name).c_str(), (flags & ~O_CREAT) | O_CLOEXEC), kSerial);
  if (name == kKeluModemPort)
    return Remember(open(KeluPath(name).c_str(), (flags & ~O_CREAT) | O_CLOEXEC), kSerial);
  // The diagnostic port is a capture file the box may create, or the
  // terminal of a serial peer (platform/serialpeer.h) when one runs.
  if (name == kKeluDiagnosticSerial) {
    std::string pty = PeerTerminal(KeluPath(name));
    if (!pty.empty()) return Remember(open(pty.c_str(), (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC), kSerial);
    return Remember(open(KeluPath(name).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600), kSerial);
  }
  // The console the keyboard simulator reads: a pty a test links there.
  if (name == "/dev/tty")
    return Remember(open(KeluPath(name).c_str(), (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC), kSerial);
  if (name == "/dev/urandom")
    return Remember(open(KeluRandomDevicePath().c_str(), O_RDONLY | O_CLOEXEC), kRandom);
  if (IsDisk(name)) return Remember(KeluDiskOpen(boxName, flags, nullptr), kDisk);
  errno = ENODEV;
  return -1;
}

int32_t KeluDevIoctl(int fd, uint32_t command, uintptr_t argument) {
  void* pointer = reinterpret_cast<void*>(argument);
  switch (KindOf(fd)) {
    case kNode: return NodeIoctl(fd, command, argument);
    case kCapFile: return KeluMswitchIoctl(fd, command);
    case kDisk: return KeluDiskIoctl(fd, command, pointer);
    case kSat: return KeluSatIoctl(fd, command, argument);
    case kI2c: return KeluI2cIoctl(fd, command, static_cast<KeluI2cTransfer*>(pointer));
    case kSerial: return KeluSerialIoctl(fd, command, pointer);
    case kMem: return MemIoctl(command);
    case kDecoder: return DecoderIoctl(fd, command, argument);
    case kOsd:
      if (IsOsdRequest(command)) return KeluOsdIoctl(fd, command, argument);
      errno = ENXIO;
      return -1;
    case kMem2: return Mem2Ioctl(command);
    default: errno = ENOTTY; return -1;
  }
}

namespace {

// Kinds whose bytes are the host descriptor's own.
bool PlainBytes(DevKind kind) {
  return kind == kCapFile || kind == kMem || kind == kMem2 || kind == kSerial || kind == kRandom;
}

}  // namespace

ssize_t KeluDevRead(int fd, void* buffer, size_t count) {
  DevKind kind = KindOf(fd);
  if (PlainBytes(kind)) return read(fd, buffer, count);
  if (kind != kNode) {
    errno = kind == kNone ? EBADF : EINVAL;
    return -1;
  }
  uint32_t n = count > 0x8000 ? 0x8000 : static_cast<uint32_t>(count);
  std::vector<Segment> segments;
  if (n) segments.push_back({reinterpret_cast<uintptr_t>(buffer), n, true});
  return Exchange(fd, kDevOpRead, n, reinterpret_cast<uintptr_t>(buffer), segments);
}

ssize_t KeluDevWrite(int fd, const void* buffer, size_t count) {
  DevKind kind = KindOf(fd);
  if (PlainBytes(kind) && kind != kRandom) return write(fd, buffer, count);
  if (kind != kNode && kind != kDecoder) {
    errno = kind == kNone ? EBADF : kind == kOsd ? ENXIO : EINVAL;
    return -1;
  }
  int to = kind == kDecoder && gWriteBeside[fd] ? gWriteBeside[fd] - 1 : fd;
  auto* bytes = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  // A decoder takes a write whole, as its driver does: piece by piece, up
  // to the first piece it takes short. Other nodes take one piece a call.
  do {
    size_t left = count - done;
    uint32_t n = left > 0x8000 ? 0x8000 : static_cast<uint32_t>(left);
    std::vector<Segment> segments;
    if (n) segments.push_back({reinterpret_cast<uintptr_t>(bytes + done), n, false});
    int64_t took = Exchange(to, kDevOpWrite, n, reinterpret_cast<uintptr_t>(bytes + done), segments);
    if (took < 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(took);
    if (kind != kDecoder || took < n) break;
  } while (done < count);
  return static_cast<ssize_t>(done);
}

int64_t KeluDevTransfer(int fd, int32_t write, uint32_t sector, const struct iovec* vector, int32_t entries) {
  if (KindOf(fd) != kDisk) {
    errno = ENOTTY;
    return -1;
  }
  return KeluDiskTransfer(fd, write, sector, vector, entries);
}

void* KeluDevMmap(int fd, size_t length, uint32_t physical) {
  DevKind kind = KindOf(fd);
  if (kind == kSat && physical == 0) return KeluSatMap(fd, length);
  if (kind == kMem2 && length <= 0xFFFFFFFFu) return KeluMem2Map(fd, physical, static_cast<uint32_t>(length));
  if (kind != kMem || length > 0xFFFFFFFFu) {
    errno = ENODEV;
    return nullptr;
  }
  return CaptureBoardMapMemory(fd, physical, static_cast<uint32_t>(length));
}

int KeluDevClose(int fd) {
  DevKind kind = KindOf(fd);
  if (kind == kDecoder && gOsdBeside[fd]) {
    KeluOsdClose(gOsdBeside[fd] - 1);
    gOsdBeside[fd] = 0;
  }
  // The opener's close returns once the driver has released the file,
  // as the kernel's does: the next open must not find the stream still
  // busy. A forked child's close only drops its copy.
  auto released = [](int socket) {
    shutdown(socket, SHUT_WR);
    char rest[64];
    ssize_t n;
    while ((n = recv(socket, rest, sizeof rest, 0)) > 0 || (n < 0 && errno == EINTR)) {
    }
  };
  bool opener = (kind == kNode || kind == kDecoder) && gOpeners[fd] == getpid();
  if (kind == kDecoder && gWriteBeside[fd]) {
    int writes = gWriteBeside[fd] - 1;
    gWriteBeside[fd] = 0;
    if (opener) released(writes);
    close(writes);
  }
  if (opener) released(fd);
  if (fd >= 0 && fd < kMaxFds) gKinds[fd] = kNone;
  return Release(fd, kind);
}
