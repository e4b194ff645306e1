#include "runtime/commlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

constexpr size_t kHeaderMax = 256;  // 255 characters and the terminator
constexpr size_t kLineMax = 512;    // 511 characters, newline included

const char kCallIdFile[] = "/var/persist/lastCallId";

std::string CallId() {
  int fd = open(KeluPath(kCallIdFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ZelLog(0, priwarn, "ZelLogger", "Error: %s, opening file %s", strerror(errno), kCallIdFile);
    return "UNKNOWN";
  }
  char buf[256];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return "UNKNOWN";
  buf[n] = '\0';
  if (char* nl = strchr(buf, '\n')) *nl = '\0';
  if (!buf[0]) return "UNKNOWN";
  return buf;
}

const char* SerialNumber() {
  const char* s = getenv("SerialNumber");
  return s ? s : "";
}

void Append(const char* boxPath, const char* header, const char* format, va_list args) {
  char line[kLineMax];
  size_t len = strlen(header);
  if (len > kHeaderMax - 1) len = kHeaderMax - 1;
  memcpy(line, header, len);
  // Room for the newline is kept; a longer message is cut.
  int m = vsnprintf(line + len, kLineMax - 1 - len, format, args);
  if (m > 0) len += static_cast<size_t>(m) < kLineMax - 1 - len ? static_cast<size_t>(m)
                                                                 : kLineMax - 2 - len;
  line[len++] = '\n';

  int fd = open(KeluPath(boxPath).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0600);
  if (fd < 0) {
    ZelLog(0, prierr, "ZelLogger", "Error: %s, opening file %s", strerror(errno), boxPath);
    return;
  }
  ZelWriteAll(fd, line, len);
  close(fd);
}

int64_t NowSeconds() { return KeluClockNow() / ZelTime::kNsPerSec; }

}  // namespace

void ZelServiceLog(const char* tag, const char* format, ...) {
  std::string callId = CallId();
  char header[kHeaderMax];
  // The values are text, never directives.
  snprintf(header, sizeof header, "%s VRX_ID=%s CALL_ID=%s TIME=%d ", tag, SerialNumber(),
           callId.c_str(), static_cast<int32_t>(NowSeconds()));
  va_list args;
  va_start(args, format);
  Append("/var/log/svclog", header, format, args);
  va_end(args);
}

void ZelCommerceLog(int32_t offsetSeconds, int32_t applyDst, const char* format, ...) {
  std::string callId = CallId();
  int64_t now = NowSeconds();
  int64_t local = now + offsetSeconds;
  if (applyDst) local += ZelTime(local * ZelTime::kNsPerSec).DstOffset().Value() / ZelTime::kNsPerSec;
  char header[kHeaderMax];
  snprintf(header, sizeof header, "%s VRX_ID=%s CALL_ID=%s DAY=%d LOCALDAY=%d ", "commerce_lead",
           SerialNumber(), callId.c_str(), static_cast<int32_t>(now / 86400),
           static_cast<int32_t>(local / 86400));
  va_list args;
  va_start(args, format);
  Append("/var/log/commlog", header, format, args);
  va_end(args);
}
