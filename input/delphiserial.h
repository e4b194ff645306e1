#pragma once
// The cable box's framed link: sequenced, acknowledged message frames with
// retransmission and link reset. The dialogue on top (DctSerial) supplies
// the payload handling, the error counters and the line's writes.
//
// On the wire: DLE, the message with every DLE doubled, DLE ETX. Message:
// type, length (big-endian: the bytes after it, CRC excluded), control,
// 0x40, payload, CRC-16/KERMIT of the bytes before it, high byte first.
#include <cstddef>
#include <cstdint>

constexpr uint8_t kDelphiDle = 0x10;
constexpr uint8_t kDelphiEtx = 0x03;
constexpr uint8_t kDelphiTypeData = 0x78;   // "x": data or acknowledgement
constexpr uint8_t kDelphiTypeReset = 0x70;  // "p": link reset
constexpr uint8_t kDelphiControlAck = 0x80; // acknowledgement / reset reply
constexpr uint8_t kDelphiFiller = 0x40;
constexpr int32_t kDelphiMaxPayload = 249;
constexpr int32_t kDelphiMessageBytes = 256;
// Every message byte doubled, plus the three framing bytes.
constexpr int32_t kDelphiEncodedBytes = 2 * kDelphiMessageBytes + 3;
constexpr int32_t kDelphiAckWaitMs = 1000;
constexpr int32_t kDelphiResetWaitMs = 3000;
constexpr int32_t kDelphiMaxResends = 3;

// Error counter indexes (2 has no cause).
enum DelphiError : int32_t {
  kDelphiErrCrc = 0,
  kDelphiErrShort = 1,
  kDelphiErrOutsideFrame = 3,
  kDelphiErrEmpty = 4,
  kDelphiErrEscape = 5,
  kDelphiErrAckUnexpected = 6,
  kDelphiErrAhead = 7,
  kDelphiErrBehind = 8,
  kDelphiErrOutOfStep = 9,
  kDelphiErrResetTimeout = 10,
  kDelphiErrResend = 11,
  kDelphiErrResendsExhausted = 12,
  kDelphiErrGivenUp = 13,
  kDelphiErrUnknownMessage = 14,
};
constexpr int32_t kDelphiErrorCount = 15;

struct DelphiFrame {
  uint16_t crc = 0;
  int32_t messageLength = 0;
  uint8_t message[kDelphiMessageBytes] = {};
  uint8_t sequence = 0;
  uint8_t ackSequence = 0;
  uint8_t type = 0;
  uint8_t flag = 0;  // bit 7 of the control byte
  int32_t count = 0;  // bytes received, or encoded bytes to send
  uint8_t bytes[kDelphiEncodedBytes] = {};

  const uint8_t* Payload() const { return message + 5; }
  int32_t PayloadLength() const { return messageLength - 7; }
};

// Encodes one frame of `type` into `out` (its bytes and count). REQUIRES:
// length <= kDelphiMaxPayload.
void DelphiEncode(uint8_t type, uint8_t control, const uint8_t* payload, int32_t length, DelphiFrame* out);

class DelphiSerial {
 public:
  DelphiSerial() = default;
  virtual ~DelphiSerial() = default;
  DelphiSerial(const DelphiSerial&) = delete;
  DelphiSerial& operator=(const DelphiSerial&) = delete;

  // Advances the reset and acknowledgement timers by `elapsedMs`.
  virtual void Tick(int32_t elapsedMs);
  // A data frame's payload, acknowledged already.
  virtual void HandleMessage(const uint8_t* payload, int32_t length) = 0;
  // The waiting data frame was acknowledged (true) or given up (false).
  virtual void SetRequestResult(bool acknowledged) = 0;
  virtual void CountError(int32_t index) = 0;
  // Puts encoded bytes on the line.
  virtual void Write(const uint8_t* bytes, int32_t length) = 0;
  // A complete frame whose CRC matched.
  virtual void HandleFrame(const DelphiFrame& frame);
  virtual void OnLinkUp() {}
  virtual void OnLinkLost() {}
  virtual void OnLinkClosed() {}

  // One byte from the line.
  void ReceiveByte(uint8_t byte);
  // Sends a data frame; false (nothing sent) while one waits for its
  // acknowledgement or the payload is too long.
  bool SendData(const uint8_t* payload, int32_t length);
  // Drops the link and, unless a reset is outstanding, starts one.
  void ResetLink();

  bool IsLinkUp() const { return linkUpM; }
  bool IsWaitingForAck() const { return waitingM; }

 protected:
  // The line is gone: nothing outstanding, the link down, so the next
  // reset starts at once.
  void Drop();

 private:
  void CheckFrame();
  void SendAck();
  void SendFrame(uint8_t type, uint8_t control, const uint8_t* payload, int32_t length, bool keep);

  DelphiFrame outM;
  DelphiFrame inM;
  bool completeM = false;
  int32_t receiveStateM = 0;
  uint8_t sendSequenceM = 0;
  uint8_t lastReceivedM = 3;
  uint8_t expectedM = 0;
  bool waitingM = false;
  bool resetSentM = false;
  bool linkUpM = false;
  int32_t timerMsM = 0;
  uint8_t lastSentM[kDelphiEncodedBytes] = {};
  int32_t lastSentLengthM = 0;
  int32_t resendsM = 0;
};
