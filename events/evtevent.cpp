#include "events/evtevent.h"

#include "runtime/zelassert.h"
#include "runtime/zelmessageq.h"

uint32_t EvtEvent::Word(int32_t i) const {
  ZelRtAssert(i >= 0 && i < kWords, "Word");
  const uint8_t* p = aBytesM + 4 * i;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void EvtEvent::SetWord(int32_t i, uint32_t value) {
  ZelRtAssert(i >= 0 && i < kWords, "SetWord");
  uint8_t* p = aBytesM + 4 * i;
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

uint8_t EvtEvent::Byte(int32_t i) const {
  ZelRtAssert(i >= 0 && i < kBytes, "Byte");
  return aBytesM[i];
}

void EvtEvent::SetByte(int32_t i, uint8_t value) {
  ZelRtAssert(i >= 0 && i < kBytes, "SetByte");
  aBytesM[i] = value;
}

void EvtEvent::ToMessage(ZelMessage* out) const {
  for (int32_t i = 0; i < kMessageWords; i++) out->words[i] = static_cast<int32_t>(Word(i));
}

EvtEvent EvtEvent::FromMessage(const ZelMessage& message) {
  EvtEvent e;
  for (int32_t i = 0; i < kMessageWords; i++) e.SetWord(i, static_cast<uint32_t>(message.words[i]));
  return e;
}
