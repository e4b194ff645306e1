#include "runtime/reboot.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/reboot.h"
#include "runtime/zellog.h"
#include "runtime/zelwaitcap.h"

void ZelReboot(int32_t reason) {
  sync();
  ZelLog(0, priinfo, "ZelReboot", "Programatic box reboot initiated");
  KeluReboot(reason);
}

void ZelFatalWait(int32_t seconds) {
  seconds = ZelWaitCap("ZEL_FATAL_WAIT", seconds);
  timespec left = {seconds, 0};
  while (seconds > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
