/*
 * Moves values in and out of the event's big-endian byte image, with index checks, and converts it
 * to and from the shorter mailbox message.
 */
#include "events/evtevent.h"

#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelmessageq.h"

uint32_t EvtEvent::Word(int32_t i) const {
  ZelRtAssert(i >= 0 && i < kWords, "Word");
  // Word 1 lies in bytes 4 to 7, most significant byte first.
  return ZelGetBe32(aBytesM + 4 * i);
}

void EvtEvent::SetWord(int32_t i, uint32_t value) {
  ZelRtAssert(i >= 0 && i < kWords, "SetWord");
  ZelPutBe32(aBytesM + 4 * i, value);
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
  // Starts zeroed, so word 7 stays 0.
  EvtEvent e;
  for (int32_t i = 0; i < kMessageWords; i++) e.SetWord(i, static_cast<uint32_t>(message.words[i]));
  return e;
}
