#include "runtime/reboot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/reboot.h"
#include "runtime/zellog.h"

void ZelReboot(int32_t reason) {
  sync();
  ZelLog(0, priinfo, "ZelReboot", "Programatic box reboot initiated");
  KeluReboot(reason);
}

void ZelFatalWait(int32_t seconds) {
  if (const char* cap = getenv("ZEL_FATAL_WAIT")) {
    char* end = nullptr;
    long most = strtol(cap, &end, 10);
    if (end != cap && *end == '\0' && most >= 0 && most < seconds) seconds = static_cast<int32_t>(most);
  }
  timespec left = {seconds, 0};
  while (seconds > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
