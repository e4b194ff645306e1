#pragma once
// The modem's port: a descriptor for one operation, and the internal
// modem's terminal settings held for a whole call attempt.
#include <termios.h>

#include <cstdint>

#include "runtime/zelcore.h"

class ModemDescriptor : public ZelCore {
 public:
  // Opens "/dev/ttyQSV" when external, else "/dev/cua1", read-write and
  // never as the controlling terminal. Fd() is -1 when the open failed.
  explicit ModemDescriptor(int32_t external);
  // Drains output and closes; failures are only noticed.
  ~ModemDescriptor() override;
  int32_t Fd() const { return nFdM; }

 private:
  int32_t nFdM = -1;
};

class ModemDevice : public ZelCore {
 public:
  // Saves the internal modem's settings and sets it raw, 57600 8N1, local,
  // RTS/CTS, no hang-up on close, one-byte reads. Failures are noticed.
  ModemDevice();
  // Drains the modem and puts the saved settings back.
  ~ModemDevice() override;

 private:
  struct termios savedM {};
  int32_t fSavedM = 0;
};
