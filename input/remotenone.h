#pragma once
// The virtual remote: finished key records from another program on the
// named socket "Remote". Its loop is its own.
#include <cstdint>

#include "input/irdevice.h"

class ZelSocket;

class RemoteNone : public IrDevice {
 public:
  ~RemoteNone() override;
  // Connects once to "Remote"; the device has no descriptor. Without a
  // server the loop runs with time-outs only.
  int32_t Initialize() override;
  // Until Stop, or a record with key 176.
  void Start(UserSource* source) override;
  int32_t DecodeByte(uint8_t, TvKeyCode*, int32_t*) override { return 0; }

  ZelSocket* pSocketM = nullptr;  // owned reference
};
