#include "runtime/serialport.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zelwrite.h"

ZelSerialPort::ZelSerialPort(int32_t fd) : ZelCore(kOwnerZel), fdM(fd), spareM(0) {}

ZelSerialPort::~ZelSerialPort() {
  if (fdM >= 0) close(fdM);
}

void ZelSerialPort::Open(ref<ZelSerialPort>* out, ZelMempool* pool, const char* devicePath) {
  // No controlling terminal: the box's programs must not pick up the line's
  // hang-ups and job-control signals.
  int fd = open(KeluPath(devicePath).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ZelLog(0, priwarn, "ZelSerialPort::Open", "Unable to open %s, err = %d", devicePath, errno);
    *out = nullptr;
    return;
  }
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSAFLUSH, &tio);
  }
  *out = new (pool) ZelSerialPort(fd);
}

int32_t ZelSerialPort::WriteAll(const void* buffer, size_t n) {
  return ZelWriteAll(fdM, buffer, n) ? 1 : 0;
}

uint8_t ZelSerialPort::VtimeForMs(int64_t ms) {
  // VTIME is one byte: longer waits are held at its largest value rather
  // than wrapped to a short one.
  int64_t v = ms / 10;
  if (v <= 0) return 0;
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}

int32_t ZelSerialPort::ReadTimed(void* buffer, size_t n, int32_t timeoutMs) {
  struct termios saved;
  if (tcgetattr(fdM, &saved) != 0) return -1;
  struct termios tio = saved;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = VtimeForMs(timeoutMs);
  tcsetattr(fdM, TCSANOW, &tio);
  uint64_t start = KeluReadTimeBase();

  auto* p = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  int32_t result = 0;
  while (got < n) {
    ssize_t r = read(fdM, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      result = -1;
      break;
    }
    if (r == 0) break;  // the silence interval passed
    got += static_cast<size_t>(r);
    int64_t elapsedMs = static_cast<int64_t>((KeluReadTimeBase() - start) / 1000000u);
    int64_t remaining = (static_cast<int64_t>(timeoutMs) - elapsedMs) / 10;
    if (remaining <= 0) break;
    tio.c_cc[VTIME] = VtimeForMs(remaining * 10);
    tcsetattr(fdM, TCSANOW, &tio);
  }
  tcsetattr(fdM, TCSANOW, &saved);
  return result < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t ZelSerialPort::SetSpeed(int32_t code) {
  speed_t speed;
  switch (code) {
    case 0: speed = B9600; break;
    case 1: speed = B38400; break;
    case 2: speed = B57600; break;
    default: return 0;
  }
  struct termios tio;
  if (tcgetattr(fdM, &tio) != 0) return 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tcdrain(fdM);
  return tcsetattr(fdM, TCSANOW, &tio) == 0 ? 1 : 0;
}

void ZelSerialPort::Flush(int32_t code) {
  switch (code) {
    case 0: tcflush(fdM, TCIFLUSH); break;
    case 1: tcflush(fdM, TCOFLUSH); break;
    case 2: tcflush(fdM, TCIOFLUSH); break;
    default: break;
  }
}

void ZelSerialPort::Drain() { tcdrain(fdM); }

int32_t ZelSerialPort::WaitReadable() {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fdM, &readable);
  return select(fdM + 1, &readable, nullptr, nullptr, nullptr) != 0 ? 1 : 0;
}
