/*
 * Answers capability requests by looking up a key in a small text file of key=value pairs, which
 * is read again for each request, so an edit shows at once.
 */
#include "platform/mswitch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"

int KeluMswitchOpen(const char* boxPath, int flags) {
  return open(KeluPath(boxPath).c_str(), flags | O_CLOEXEC);
}

int32_t KeluMswitchIoctl(int fd, uint32_t request) {
  const char* key;
  switch (request) {
    case kMswitchGetBoardKind: key = "kind"; break;
    case kMswitchGetDigitalTuners: key = "digital"; break;
    case kMswitchGetAnalogTuners: key = "analog"; break;
    default: errno = EINVAL; return -1;
  }
  char buf[256];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n < 0) return -1;
  buf[n] = '\0';
  size_t keyLen = strlen(key);
  const char* p = buf;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    // A key matches only at the start of a word and with = right after it. With "kind=3
    // digital=2", a request for digital steps over kind=3 and returns 2.
    if (strncmp(p, key, keyLen) == 0 && p[keyLen] == '=') {
      char* end;
      long v = strtol(p + keyLen + 1, &end, 0);
      // No digits after the = counts as a missing key.
      if (end == p + keyLen + 1) break;
      return static_cast<int32_t>(v);
    }
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
  }
  errno = EINVAL;
  return -1;
}

int KeluMswitchClose(int fd) { return close(fd); }
