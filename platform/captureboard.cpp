/*
 * Plays the board in ordinary memory: two files under KELU_ROOT are mapped shared as the register
 * window and the input memory, and a DMA channel is a position moving round a ring in that memory.
 * Start makes the mappings the rest relies on, so it comes first; RingStart then arms a channel,
 * and Write or WriteBytes fills it and reports wraps through gKernel. StartControl adds a detached
 * thread that turns text commands into calls of the same functions, which is why the channel table
 * has a lock.
 */
#include "platform/captureboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/captureboard_encoder.h"
#include "platform/captureboard_i2c.h"
#include "platform/captureboard_tuner.h"
#include "platform/kelupath.h"

namespace {

// One ring. Once started, position is an offset from start and stays below length, because a write
// that reaches the end puts it back to 0.
struct Channel {
  bool running = false;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t position = 0;
  uint32_t written = 0;  // pattern counter
  uint32_t starts = 0;
};

// Guards gChannels and is held while a ring is filled, so two writers cannot mix their bytes. It
// is not recursive, so it must be free before the kernel is called back.
std::mutex gLock;
CaptureBoardKernel gKernel;
volatile uint32_t* gRegs;
unsigned char* gMemory;
Channel gChannels[kCaptureBoardChannels];
int gControlFd = -1;
int gKind = 1;
CaptureBoardCommand gCommands[8];
int gCommandCount;
std::string gControlPath;

void* MapFile(const std::string& path, uint32_t bytes, uintptr_t at, std::string* error) {
  // Truncated to nothing and then extended by ftruncate, so the contents start as zeros whatever
  // an earlier run left.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, bytes) != 0) {
    *error = "cannot make " + path;
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // With an address given, the mapping must land exactly there without replacing one that exists.
  // A Linux too old for the flag takes the address as a hint, so the result is compared below too;
  // address 0 leaves the choice to the system.
  int flags = MAP_SHARED | (at ? MAP_FIXED_NOREPLACE : 0);
  void* p = mmap(reinterpret_cast<void*>(at), bytes, PROT_READ | PROT_WRITE, flags, fd, 0);
  close(fd);
  if (p == MAP_FAILED || (at && p != reinterpret_cast<void*>(at))) {
    *error = "cannot map " + path + ": " + strerror(p == MAP_FAILED ? errno : EEXIST);
    return nullptr;
  }
  return p;
}

// Also sets gKind, which Kind() answers from. Text that is not a number becomes 0 in atoi and so
// falls back to kind 1.
uint32_t VersionWord() {
  const char* kind = getenv("KELU_BOARD_KIND");
  gKind = kind ? atoi(kind) : 1;
  if (gKind < 1 || gKind > 4) gKind = 1;
  switch (gKind) {
    case 2: return 0xABCD1200u;
    case 3: return 0xABCD5600u;
    case 4: return 0xABCD0101u;
    default: return 0xABCD3400u;
  }
}

void ServeControl(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // closed by Stop
    ucred peer{};
    socklen_t len = sizeof peer;
    // Only a peer running under the same user id is served; another is closed without an answer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
      close(fd);
      continue;
    }
    char request[1024];
    ssize_t n;
    // On a SEQPACKET socket one recv takes one packet, so each turn is one command. The byte held
    // back leaves room for the terminator the text parsers need; a longer packet is cut to 1023
    // bytes.
    while ((n = recv(fd, request, sizeof request - 1, 0)) > 0) {
      request[n] = '\0';
      char answer[96];
      int channel;
      unsigned bytes;
      std::string partAnswer;
      bool taken = false;
      // Added commands are asked first and may answer at any length; the built-in ones below are
      // limited to the 96 bytes of answer.
      for (int i = 0; i < gCommandCount && !taken; ++i) taken = gCommands[i](request, &partAnswer);
      if (taken) {
        if (send(fd, partAnswer.data(), partAnswer.size(), MSG_NOSIGNAL) < 0) break;
        continue;
      }
      if (sscanf(request, "dma %d %u", &channel, &bytes) == 2) {
        if (CaptureBoard::Write(channel, bytes) != 0) {
          snprintf(answer, sizeof answer, "error channel %d not running", channel);
        } else {
          gKernel.drain();
          uint32_t address = 0;
          CaptureBoard::GetAddr(channel, &address);
          snprintf(answer, sizeof answer, "ok 0x%x", address);
        }
      } else if (strncmp(request, "encoder ", 8) == 0) {
        snprintf(answer, sizeof answer, "%s", CaptureBoardEncoder::Control(request + 8).c_str());
      } else if (!CaptureBoardI2c::Control(request, answer, sizeof answer) &&
                 !CaptureBoardTuner::Control(request, answer, sizeof answer)) {
        snprintf(answer, sizeof answer, "error unknown command");
      }
      if (send(fd, answer, strlen(answer), MSG_NOSIGNAL) < 0) break;
    }
    close(fd);
  }
}

}  // namespace

bool CaptureBoard::Start(const CaptureBoardKernel& kernel, std::string* error) {
  gKernel = kernel;
  KeluMakeDirs(KeluPath("/dev"));
  void* regs = MapFile(KeluPath(kCaptureBoardRegsPath), kCaptureBoardRegsBytes, 0, error);
  if (!regs) return false;
  void* memory = MapFile(KeluPath("/dev/mem"), kCaptureBoardMemBytes, kCaptureBoardMemAddress, error);
  if (!memory) return false;
  gRegs = static_cast<volatile uint32_t*>(regs);
  gMemory = static_cast<unsigned char*>(memory);
  // Registers hold big-endian words, so the value is swapped on the way in and Register() swaps it
  // back: 0xABCD3400 lies in the file as AB CD 34 00 on a little-endian host.
  gRegs[0x1600 / 4] = __builtin_bswap32(VersionWord());
  CaptureBoardI2c::Start();
  CaptureBoardTuner::Start(CaptureBoard::VideoConfig());
  // The decoder's status and the DSP's tuning status follow the tuner.
  CaptureBoardI2c::SetStatusSource(CaptureBoardTuner::StatusByte);
  CaptureBoardI2c::SetTuneStatusSource(CaptureBoardTuner::TuningStatus);
  CaptureBoardI2c::SetDecoderObserver(CaptureBoardTuner::DecoderWrite);
  return CaptureBoardEncoder::Start(kernel, error);
}

bool CaptureBoard::StartControl(std::string* error) {
  gControlPath = KeluPath(kCaptureBoardControlPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since the copy below includes the
  // terminator.
  if (gControlPath.size() >= sizeof addr.sun_path) {
    *error = "control path too long";
    return false;
  }
  memcpy(addr.sun_path, gControlPath.c_str(), gControlPath.size() + 1);
  // A node left by an earlier run would make bind fail with the address in use.
  unlink(gControlPath.c_str());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // bind creates the node under this mask, so group and others get no access to it; the old mask
  // is put back right after.
  mode_t old = umask(077);
  int rc = fd < 0 ? -1 : bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 4) != 0) {
    *error = "cannot serve " + gControlPath;
    if (fd >= 0) close(fd);
    return false;
  }
  gControlFd = fd;
  std::thread(ServeControl, fd).detach();
  return true;
}

void CaptureBoard::Stop() {
  CaptureBoardEncoder::Stop();
  if (gControlFd >= 0) {
    // Makes the waiting accept4 fail, which ends ServeControl's loop.
    shutdown(gControlFd, SHUT_RDWR);
    unlink(gControlPath.c_str());
  }
}

volatile uint32_t* CaptureBoard::Registers() { return gRegs; }

int CaptureBoard::VideoConfig() {
  const char* config = getenv("KELU_VIDEO_CONFIG");
  return config ? atoi(config) : 1;
}

uint32_t CaptureBoard::Register(uint32_t offset) {
  // The mask keeps the offset inside the 0x2000-byte window and on a word boundary: 0x1602 and
  // 0x3600 both read the word at 0x1600.
  return __builtin_bswap32(gRegs[(offset & 0x1FFC) / 4]);
}

void* CaptureBoard::Memory(uint32_t physical, uint32_t length) {
  if (physical < kCaptureBoardMemPhysical) return nullptr;
  uint64_t offset = physical - kCaptureBoardMemPhysical;
  // The sum is 64 bits wide, so a huge length cannot wrap round. At offset 0x7FF000 a length of
  // 0x1000 just fits and 0x1001 is refused.
  if (offset + length > kCaptureBoardMemBytes) return nullptr;
  return gMemory + offset;
}

int CaptureBoard::RingStart(int channel, uint32_t physical, uint32_t length) {
  if (channel < 0 || channel >= kCaptureBoardChannels || length == 0 || !Memory(physical, length)) return -1;
  std::lock_guard<std::mutex> hold(gLock);
  // The pattern counter carries over, so the bytes count on across restarts. Starting a running
  // channel replaces its ring and begins at position 0.
  gChannels[channel] = Channel{true, physical, length, 0, gChannels[channel].written, gChannels[channel].starts + 1};
  return 0;
}

int CaptureBoard::RingStop(int channel) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return -1;
  std::lock_guard<std::mutex> hold(gLock);
  gChannels[channel].running = false;
  return 0;
}

// Gives the physical address the next byte goes to. With start 0x80900000 and length 0x1000,
// 0x1800 bytes leave it at 0x80900800. A stopped channel still answers with the place it stopped.
int CaptureBoard::GetAddr(int channel, uint32_t* address) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return -1;
  std::lock_guard<std::mutex> hold(gLock);
  *address = gChannels[channel].start + gChannels[channel].position;
  return 0;
}

std::string CaptureBoard::DebugText(int channel) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return "no such channel";
  std::lock_guard<std::mutex> hold(gLock);
  const Channel& c = gChannels[channel];
  char text[128];
  snprintf(text, sizeof text, "dma %d: %s start 0x%x length 0x%x at 0x%x", channel,
           c.running ? "running" : "stopped", c.start, c.length, c.position);
  return text;
}

int CaptureBoard::Write(int channel, uint32_t bytes) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return -1;
  int wraps = 0;
  {
    std::lock_guard<std::mutex> hold(gLock);
    Channel& c = gChannels[channel];
    if (!c.running) return -1;
    unsigned char* ring = static_cast<unsigned char*>(Memory(c.start, c.length));
    for (uint32_t i = 0; i < bytes; ++i) {
      // Only the low eight bits of the counter are stored, so 255 is followed by 0.
      ring[c.position] = static_cast<unsigned char>(c.written++);
      if (++c.position == c.length) {
        c.position = 0;
        ++wraps;
      }
    }
  }
  // Wraps are reported after the lock is released, so a handler may call GetAddr or RingStop
  // without deadlock. By then the whole write is in the ring.
  for (int i = 0; i < wraps; ++i) gKernel.dmaWrapped(channel);
  return 0;
}

int CaptureBoard::WriteBytes(int channel, const void* bytes, uint32_t n, CaptureBoardWrite* where) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return -1;
  int wraps = 0;
  {
    std::lock_guard<std::mutex> hold(gLock);
    Channel& c = gChannels[channel];
    if (!c.running) return -1;
    // Noted under the same lock as the copy, so it describes the ring these bytes go to even if
    // the channel is restarted right afterwards.
    if (where) *where = {c.start, c.length, c.position};
    unsigned char* ring = static_cast<unsigned char*>(Memory(c.start, c.length));
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
      // Copies up to the end of the ring at most. With length 0x1000 and position 0xF00, 0x1200
      // bytes go as 0x100, 0x1000 and 0x100: two wraps, and position ends at 0x100.
      uint32_t piece = std::min(n, c.length - c.position);
      memcpy(ring + c.position, from, piece);
      from += piece;
      n -= piece;
      c.position += piece;
      if (c.position == c.length) {
        c.position = 0;
        ++wraps;
      }
    }
  }
  for (int i = 0; i < wraps; ++i) gKernel.dmaWrapped(channel);
  return 0;
}

uint32_t CaptureBoard::Starts(int channel) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return 0;
  std::lock_guard<std::mutex> hold(gLock);
  return gChannels[channel].starts;
}

bool CaptureBoard::Running(int channel) {
  if (channel < 0 || channel >= kCaptureBoardChannels) return false;
  std::lock_guard<std::mutex> hold(gLock);
  return gChannels[channel].running;
}

void CaptureBoard::Drain() { gKernel.drain(); }

int CaptureBoard::Kind() { return gKind; }

void CaptureBoard::AddCommands(CaptureBoardCommand command) {
  if (gCommandCount < 8) gCommands[gCommandCount++] = command;
}

void* CaptureBoardMapMemory(int fd, uint32_t physical, uint32_t length) {
  if (physical < kCaptureBoardMemPhysical || length == 0) return nullptr;
  uint64_t offset = physical - kCaptureBoardMemPhysical;
  // mmap needs a file offset on a page boundary. The same offset gives the host address, so
  // 0x80900000 maps at 0x48100000 here as in other processes.
  if (offset + length > kCaptureBoardMemBytes || offset % 4096 != 0) return nullptr;
  void* at = reinterpret_cast<void*>(kCaptureBoardMemAddress + offset);
  void* p = mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd,
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) return nullptr;
  // Reached where the system took the address only as a hint; a mapping elsewhere would break the
  // fixed layout, so it is undone.
  if (p != at) {
    munmap(p, length);
    return nullptr;
  }
  return p;
}

bool CaptureBoardAsk(const std::string& command, std::string* answer) {
  answer->clear();
  std::string path = KeluPath(kCaptureBoardControlPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  // The part of a packet that does not fit the buffer is lost, hence 64 KiB for the one answer; it
  // is cut to the received size below.
  std::string got(0x10000, '\0');
  ssize_t n = -1;
  if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) >= 0) n = recv(fd, got.data(), got.size(), 0);
  close(fd);
  got.resize(n > 0 ? static_cast<size_t>(n) : 0);
  *answer = got;
  return true;
}
