// The raw header routines of receiver messages.
#include "satellite/card/apgmsg.h"

#include "runtime/zelbyteorder.h"

uint32_t ApgMsgRoundLength(uint32_t length) {
  if (length < 32) return 32;
  // The length field is 16 bits wide: never round past what it holds.
  if (length > 0xfffcu) return 0xfffcu;
  return (length + 3u) & ~3u;
}

uint32_t ApgMsgSetLength(uint8_t* message, uint32_t length) {
  uint32_t n = ApgMsgRoundLength(length);
  ZelPutBe16(message, static_cast<uint16_t>(n));
  message[5] = static_cast<uint8_t>(n >> 16);
  message[6] = static_cast<uint8_t>(n >> 8);
  message[7] = static_cast<uint8_t>(n);
  return n;
}

void ApgMsgSetCommand(uint8_t* message, uint16_t command) { ZelPutBe16(message + 2, command); }

void ApgMsgSetCookie(uint8_t* message, uint32_t cookie) { ZelPutBe32(message + 8, cookie); }
