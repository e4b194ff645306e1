// settime's stand-in: the box runs KELU_ROOT's "/tvbin/settime" with the
// new time as its one argument (seconds since 1970, UTC). This one appends
// the argument to "/var/tmp/settime.argv" and sets the virtual wall clock;
// anything but digits leaves the clock alone and ends with status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/kelupath.h"

namespace {

void Log(const std::string& line) {
  int fd = open(KeluPath("/var/tmp/settime.argv").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "settime: one argument expected\n");
    return 1;
  }
  Log(std::string(argv[1]) + "\n");
  const char* text = argv[1];
  int64_t seconds = 0;
  size_t length = strlen(text);
  if (length == 0 || length > 12) return 1;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') {
      fprintf(stderr, "settime: not a time: %.40s\n", text);
      return 1;
    }
    seconds = seconds * 10 + (text[i] - '0');
  }
  return KeluClockSetWall(seconds * 1000000000LL) ? 0 : 1;
}
