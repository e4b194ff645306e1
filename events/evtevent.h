#pragma once
// The event record: eight 32-bit words held as their 32-byte big-endian
// image, the same bytes that go over the switcher connection. Word 0 holds
// the event type in bits 0-15 and a sub-code in bits 16-31, so bytes 0-1 are
// the sub-code and bytes 2-3 the type. Payloads are read both by word and by
// byte offset, hence the image.
#include <cstdint>
#include <cstring>

struct ZelMessage;

// Event types this layer itself names.
enum : int32_t {
  EVT_FLUSH = 2,
  EVT_SWITCHER = 19,
  EVT_TICK = 22,
  EVT_MCP = 42,
};

class EvtEvent {
 public:
  static constexpr int32_t kWords = 8;
  static constexpr int32_t kBytes = 32;
  // A mailbox message keeps words 0 to 6 only.
  static constexpr int32_t kMessageWords = 7;

  EvtEvent() { memset(aBytesM, 0, sizeof aBytesM); }
  // Word 0 as given, the rest 0.
  explicit EvtEvent(uint32_t word0) : EvtEvent() { SetWord(0, word0); }
  // Type and sub-code in word 0, the rest 0.
  static EvtEvent Make(uint16_t type, uint16_t subCode = 0) {
    EvtEvent e;
    e.SetWord(0, static_cast<uint32_t>(subCode) << 16 | type);
    return e;
  }

  // REQUIRES: 0 <= i < 8 (checked: assertion "Word" / "SetWord").
  uint32_t Word(int32_t i) const;
  void SetWord(int32_t i, uint32_t value);

  uint16_t Type() const { return static_cast<uint16_t>(Word(0) & 0xffff); }
  uint16_t SubCode() const { return static_cast<uint16_t>(Word(0) >> 16); }
  void SetType(uint16_t type) { SetWord(0, (Word(0) & 0xffff0000u) | type); }
  void SetSubCode(uint16_t subCode) {
    SetWord(0, (Word(0) & 0xffffu) | static_cast<uint32_t>(subCode) << 16);
  }

  // REQUIRES: 0 <= i < 32 (checked: assertion "Byte" / "SetByte").
  uint8_t Byte(int32_t i) const;
  void SetByte(int32_t i, uint8_t value);
  uint8_t* Bytes() { return aBytesM; }
  const uint8_t* Bytes() const { return aBytesM; }

  // The wire image, byte for byte.
  void Store(uint8_t out[kBytes]) const { memcpy(out, aBytesM, kBytes); }
  static EvtEvent Load(const uint8_t in[kBytes]) {
    EvtEvent e;
    memcpy(e.aBytesM, in, kBytes);
    return e;
  }

  // Mailbox form: words 0 to 6 as values (word 0 is the message type the
  // queue matches on); word 7 is not carried and comes back as 0.
  void ToMessage(ZelMessage* out) const;
  static EvtEvent FromMessage(const ZelMessage& message);

  friend bool operator==(const EvtEvent& a, const EvtEvent& b) {
    return memcmp(a.aBytesM, b.aBytesM, kBytes) == 0;
  }

  uint8_t aBytesM[kBytes];
};
static_assert(sizeof(EvtEvent) == 32, "event record size");

// Delivery answers: results of Classify, of Handle and of a delivery.
enum EvtAnswer : int32_t {
  NOEVENT = 0,
  NOINTEREST = 1,
  NOSPACE = 2,
  CONSUMED = 3,
  QEVENT = 4,
  PROPAGATE = 5,
  QANDPROP = 6,
  DONE = 7,
  DONEANDPROP = 8,
};
