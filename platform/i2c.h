#pragma once
// The I2C driver "/dev/i2c", one request per transfer.
//
// This host has no I2C bus: the clock chip is simulated by its register
// image, the file KeluPath("/dev/i2c") (64 bytes, as the DS1307's register
// and RAM space; byte k is register k; a shorter file reads as zeros past its
// end). Only the chip at bus address byte 0xD0 answers. A missing file is a
// device that cannot be opened.
#include <cstdint>

// Transfer requests.
constexpr uint32_t kKeluI2cRead = 1;
constexpr uint32_t kKeluI2cWrite = 2;

// Bus address byte of the real-time clock chip (I2C address 0x68).
constexpr uint8_t kKeluI2cRtcAddress = 0xD0;
// Size of the simulated chip's register space.
constexpr uint32_t kKeluI2cRegisterCount = 64;

// The driver's transfer record: address byte, first register, byte count,
// padding and a pointer to the data (a native pointer here, so the record is
// sizeof(KeluI2cTransfer) bytes rather than the board's 8).
struct KeluI2cTransfer {
  uint8_t address;
  uint8_t firstRegister;
  uint8_t count;
  uint8_t pad;
  uint8_t* data;
};

// Opens the bus (box path, e.g. "/dev/i2c"): a descriptor or -1 with errno.
int KeluI2cOpen(const char* boxPath, int flags);
// One transfer: 0 on success, -1 with errno set (ENXIO: no chip at that
// address; EINVAL: registers out of range or unknown request).
int KeluI2cIoctl(int fd, uint32_t request, KeluI2cTransfer* transfer);
int KeluI2cClose(int fd);
