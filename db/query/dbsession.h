#pragma once
// What a query needs of an attached service-bus session: one locked send.
// The bus sessions themselves derive from this.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbSession : public ZelCore {
 public:
  explicit DbSession(int32_t owner) : ZelCore(owner) {}
  // Sends one message (code, payload bytes, big-endian words) under the
  // session's lock; the payload is copied.
  virtual ZelStatus SendLocked(int32_t code, const uint8_t* payload, int32_t length) = 0;
};
