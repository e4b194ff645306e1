#pragma once
// Card messages of card files (0x05xx), configuration and presence
// (0x08xx), tests and service texts (0x0Bxx), user limits (0x0Cxx) and the
// market id (0x0E0C).
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"

constexpr uint32_t kTestDataBlockBytes = 257;
constexpr uint32_t kSubscriberDataBytes = 10;
// "0000-1234-5678" and its NUL.
constexpr uint32_t kCardNumberTextBytes = 15;

class WriteFile : public CamMsg {
 public:
  explicit WriteFile(const uint8_t* received) : CamMsg(received) {}
  uint32_t GetSlotIndex() const { return Get32(12); }
  uint8_t GetDataLength() const { return Get8(16); }
  // Copies the data length's bytes from 17 into out (at least 255 bytes);
  // bytes the message does not hold are zero.
  void GetData(uint8_t* out) const { ReadBytes(17, out, GetDataLength()); }
};

class ReadFile : public CamMsg {
 public:
  ReadFile() : CamMsg(kCamReadFile, 32) {}
  explicit ReadFile(const uint8_t* received) : CamMsg(received) {}
  uint32_t GetSlotIndex() const { return Get32(12); }
  uint8_t GetRequestedLength() const { return Get8(16); }
  void SetSlotIndex(uint32_t index) { Set32(12, index); }
  void SetRequestedLength(uint8_t n) { Set8(16, n); }
};

class ReadFileResponse : public CamMsg {
 public:
  // n data bytes after the header; the size is not rounded.
  explicit ReadFileResponse(uint8_t n) : CamMsg(kCamReadFileResponse, 12u + n) {}
  uint8_t* GetData() const { return GetBuffer() + 12; }
};

class SetCamConfig : public CamMsg {
 public:
  explicit SetCamConfig(const uint8_t* received) : CamMsg(received) {}
  // Bits 0-6 the zone code, bit 7 daylight saving.
  uint8_t GetTimeZoneByte() const { return Get8(12); }
  uint8_t GetCss() const { return Get8(13); }
  bool HasDynamicMenu() const { return Get8(14) != 0; }
  bool IsPaired() const { return Get8(16) != 0; }
};

class CopyCard : public CamMsg {
 public:
  explicit CopyCard(uint8_t operation) : CamMsg(kCamCopyCard, 32) { Set8(12, operation); }
  uint8_t GetOperation() const { return Get8(12); }
};

class CopyStatus : public CamMsg {
 public:
  CopyStatus() : CamMsg(kCamCopyStatus, 32) {}
  explicit CopyStatus(const uint8_t* received) : CamMsg(received) {}
  // 0 to 9 as sent; 10 for any other value.
  uint8_t GetCopyStatus() const { return Get8(12) <= 9 ? Get8(12) : 10; }
};

class SetCapScid : public CamMsg {
 public:
  explicit SetCapScid(uint16_t scid) : CamMsg(kCamSetCapScid, 32) { Set16(12, scid); }
  uint16_t GetScid() const { return Get16(12); }
};

class UICamInserted : public CamMsg {
 public:
  explicit UICamInserted(const uint8_t* received) : CamMsg(received) {}
};

class UICamRemoved : public CamMsg {
 public:
  UICamRemoved() : CamMsg(kCamUICamRemoved, 32) {}
  explicit UICamRemoved(const uint8_t* received) : CamMsg(received) {}
};

class ExecuteTest : public CamMsg {
 public:
  // Selector 4 asks for the card id.
  explicit ExecuteTest(uint16_t selector) : CamMsg(kCamExecuteTest, 32) { Set16(12, selector); }
  uint16_t GetSelector() const { return Get16(12); }
};

// Each accessor answers false, leaving its outputs alone, when its bit of
// the result mask is clear.
class ExecuteTestResponse : public CamMsg {
 public:
  ExecuteTestResponse() : CamMsg(kCamExecuteTestResponse, 280) {}
  explicit ExecuteTestResponse(const uint8_t* received) : CamMsg(received) {}
  uint16_t GetResultMask() const { return Get16(12); }
  // Bit 0: the result at 14 and the flag at 15 (non-zero = true).
  bool GetTestResult(uint8_t* result, bool* flag) const;
  // Bit 1: the result at 16.
  bool GetTestStatus(uint8_t* result) const;
  // Bit 2: the card id at 17-20.
  bool GetCardId(uint32_t* id) const;
  // Bit 3: the flag at 21 (zero = true).
  bool GetTestFlag(bool* flag) const;
  // Bit 4: the 257-byte block at 22, only from a message of MessageLength
  // 280 and only to a caller that asks for exactly 257 bytes.
  bool GetDataBlock(uint8_t* out, uint32_t n) const;
};

class CamServiceMessage : public CamMsg {
 public:
  explicit CamServiceMessage(const uint8_t* received) : CamMsg(received) {}
  // 1: log the text.
  uint8_t GetLogFlag() const { return Get8(12); }
  // The text at 13, up to its NUL or the end of the message.
  uint32_t GetServiceText(char* out, uint32_t capacity) const { return ReadText(13, out, capacity); }
  // The modem requests' payloads: the number to dial (0x0905), the byte
  // count at 12 (0x0909, 0x090B), the time-out at 14 (0x090B) and the bytes
  // to send from 14 (0x0909), never past the message.
  uint32_t GetDialNumber(char* out, uint32_t capacity) const { return ReadText(13, out, capacity); }
  uint16_t GetModemCount() const { return Get16(12); }
  uint16_t GetModemTimeout() const { return Get16(14); }
  uint32_t GetModemBytes(uint8_t* out, uint32_t n) const {
    uint32_t room = Available(14);
    if (n > room) n = room;
    ReadBytes(14, out, n);
    return n;
  }
};

class GetSubscriberInfo : public CamMsg {
 public:
  GetSubscriberInfo() : CamMsg(kCamGetSubscriberInfo, 32) {}
};

class GetSubscriberInfoResponse : public CamMsg {
 public:
  GetSubscriberInfoResponse() : CamMsg(kCamGetSubscriberInfoResponse, 36) {}
  explicit GetSubscriberInfoResponse(const uint8_t* received) : CamMsg(received) {}
  bool GetInfoFlag() const { return Get8(12) != 0; }
  // The 10 bytes at 13, only from a 36-byte message to a caller that asks
  // for exactly 10.
  bool GetSubscriberData(uint8_t* out, uint32_t n) const;
  // The card number as "dddd-dddd-dddd", left-padded with "0": false unless
  // MessageLength is 36 and 1 to 11 characters stand before the first NUL.
  bool GetCardNumber(char out[kCardNumberTextBytes]) const;
};

class GetUserLimits : public CamMsg {
 public:
  GetUserLimits() : CamMsg(kCamGetUserLimits, 32) {}
};

class GetUserLimitsResponse : public CamMsg {
 public:
  explicit GetUserLimitsResponse(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetStatus() const { return Get8(12); }
  // The limit at 13: bit 31 a flag, bits 0-30 the value.
  bool GetLimitFlag() const { return (Get32(13) & 0x80000000u) != 0; }
  uint32_t GetLimitValue() const { return Get32(13) & 0x7fffffffu; }
  // Changes the value bits only.
  void SetLimitValue(uint32_t value) { Set32(13, (Get32(13) & 0x80000000u) | (value & 0x7fffffffu)); }
  uint8_t GetByte17() const { return Get8(17); }
  uint32_t GetWord18() const { return Get32(18); }
};

class SetUserLimits : public CamMsg {
 public:
  SetUserLimits() : CamMsg(kCamSetUserLimits, 32) { Set8(12, 7); }
  void SetLimit(uint32_t limit) { Set32(13, limit); }
  uint32_t GetLimit() const { return Get32(13); }
  // As in the response: the value bits only.
  void SetLimitValue(uint32_t value) { Set32(13, (Get32(13) & 0x80000000u) | (value & 0x7fffffffu)); }
  void SetByte17(uint8_t value) { Set8(17, value); }
  void SetWord18(uint16_t value) { Set16(18, value); }
};

class SetUserLimitsResponse : public CamMsg {
 public:
  explicit SetUserLimitsResponse(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetStatus() const { return Get8(12); }
};

class PasswordCleared : public CamMsg {
 public:
  explicit PasswordCleared(const uint8_t* received) : CamMsg(received) {}
};

class SetMarketId : public CamMsg {
 public:
  explicit SetMarketId(const uint8_t* received) : CamMsg(received) {}
  uint8_t GetMarketId() const { return Get8(15); }
};
