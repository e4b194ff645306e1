#include "runtime/reboot.h"

#include <unistd.h>

#include "platform/reboot.h"
#include "runtime/zellog.h"

void ZelReboot(int32_t reason) {
  sync();
  ZelLog(0, priinfo, "ZelReboot", "Programatic box reboot initiated");
  KeluReboot(reason);
}
