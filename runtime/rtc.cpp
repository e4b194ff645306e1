#include "runtime/rtc.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/devshim.h"
#include "platform/i2c.h"

namespace {

// One register pair per transfer, as the chip's driver wants it.
constexpr uint8_t kPairFirst[] = {0, 2, 4, 6};

// False (with the chip's message) when the value has no BCD form.
bool ToBcd(int32_t value, uint8_t* out) {
  if (value > 99 || value < 0) {
    printf("Bad bcd val: %d\n", value);
    fflush(stdout);
    return false;
  }
  *out = static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
  return true;
}

int32_t FromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0f); }

int OpenBus() {
  int fd = KeluDevOpen("/dev/i2c", O_RDWR);
  if (fd < 0) {
    printf("Can't open /dev/i2c\n");
    fflush(stdout);
    exit(1);
  }
  return fd;
}

void Transfer(int fd, uint32_t request, uint8_t first, uint8_t data[2]) {
  KeluI2cTransfer t{kKeluI2cRtcAddress, first, 2, 0, data};
  int rc = KeluDevIoctl(fd, request, reinterpret_cast<uintptr_t>(&t));
  if (rc != 0) {
    printf("RTC write ioctl returns 0x%x\n", static_cast<unsigned>(rc));
    fflush(stdout);
    exit(1);
  }
}

// dayBase is what the caller's day of week and day of month count from.
ZelStatus WriteClock(const ZelCalendar* r, int32_t dayBase) {
  int32_t year = r->year > 99 ? r->year - 100 : r->year;
  int32_t values[8] = {r->sec, r->min, r->hour, r->wday + 1 - dayBase,
                       r->mday + 1 - dayBase, r->mon + 1, year, 0};
  // Every field is encoded before the first transfer, so a refused record
  // leaves the chip as it was.
  uint8_t regs[8];
  for (int i = 0; i < 8; ++i)
    if (!ToBcd(values[i], &regs[i])) return errZelRtcBadValue;
  int fd = OpenBus();
  for (uint8_t first : kPairFirst) Transfer(fd, kKeluI2cWrite, first, &regs[first]);
  KeluDevClose(fd);
  return kZelOk;
}

ZelStatus ReadClock(ZelCalendar* r, int32_t dayBase) {
  uint8_t regs[8] = {};
  int fd = OpenBus();
  for (uint8_t first : kPairFirst) Transfer(fd, kKeluI2cRead, first, &regs[first]);
  KeluDevClose(fd);
  r->sec = FromBcd(regs[0]);
  r->min = FromBcd(regs[1]);
  r->hour = FromBcd(regs[2]);
  r->wday = FromBcd(regs[3]) - 1 + dayBase;
  r->mday = FromBcd(regs[4]) - 1 + dayBase;
  r->mon = FromBcd(regs[5]) - 1;
  int32_t year = FromBcd(regs[6]);
  // The chip's century covers 1990 to 2089.
  r->year = year < 90 ? year + 100 : year;
  return kZelOk;
}

}  // namespace

ZelStatus ZelRtcSet(const ZelCalendar* record) { return WriteClock(record, 0); }
ZelStatus ZelRtcGet(ZelCalendar* record) { return ReadClock(record, 0); }
ZelStatus ZelRtcWrite(const ZelCalendar* record) { return WriteClock(record, 1); }
ZelStatus ZelRtcRead(ZelCalendar* record) { return ReadClock(record, 1); }
