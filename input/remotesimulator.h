#pragma once
// Keys typed on the console ("/dev/tty") as remote keys.
#include <cstdint>

#include "input/irdevice.h"
#include "input/serialremote.h"

class RemoteSimulator : public IrDevice {
 public:
  RemoteSimulator();
  ~RemoteSimulator() override;
  // Opens "/dev/tty" read-only, raw input, output processing kept; without
  // a console the loop idles.
  int32_t Initialize() override;
  int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) override;

 private:
  TerminalKeyMap aKeyMapM;
};
