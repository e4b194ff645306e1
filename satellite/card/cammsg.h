#pragma once
// One access-card message: the 12-byte big-endian header and its payload,
// held in a buffer owned by the object and taken from the object's pool.
//
// A message from the card can be shorter than its command's layout: every
// payload read below is bounded by MessageLength (and the buffer), and a
// byte beyond it reads as 0.
#include <cstddef>
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

// The receive buffer every card read fills; a received message never
// copies more than this.
constexpr uint32_t kCamReceiveBufferBytes = 4096;
constexpr uint32_t kCamHeaderBytes = 12;
// Bit 12 of the command word: the message is for the second tuner input.
constexpr uint16_t kCamInputFlag = 0x1000;
constexpr uint8_t kCamSequenceByte = 0xC0;

// The 12-bit command of a raw received buffer (at least 4 bytes).
uint16_t CamMsgGetCommand(const uint8_t* buffer);

class CamMsg : public ZelCore {
 public:
  // For sending: `size` zero bytes (REQUIRES: size >= 12, a fatal assertion
  // otherwise; at most 65535), the size in bytes 0-1 and 4-7, then 0xC0 in
  // byte 4, the command word and cookie 0.
  CamMsg(uint16_t command, uint32_t size);
  // From a received buffer: a buffer of MessageLength + 12 bytes, never more
  // than the 4096-byte receive buffer, and at least `minimumBytes` (for the
  // classes that hand out their record in place). Only MessageLength bytes
  // are copied; the rest is zero. REQUIRES: `received` holds them.
  explicit CamMsg(const uint8_t* received, uint32_t minimumBytes = 0);
  // A new buffer of the source's MessageLength (REQUIRES: at least 12, a
  // fatal assertion otherwise).
  explicit CamMsg(const CamMsg& source);
  ~CamMsg() override;
  CamMsg& operator=(const CamMsg&) = delete;

  // Copies the other's MessageLength bytes over this buffer, never past the
  // end of this buffer.
  void CopyFrom(const CamMsg* other);

  // Header fields.
  uint16_t GetLength() const;
  // Writes the length into bytes 0-1 and 4-7, then 0xC0 into byte 4.
  void SetLength(uint16_t length);
  // The 12-bit command code; SetCommand writes the whole 16-bit word.
  uint16_t GetCommand() const;
  void SetCommand(uint16_t word);
  uint16_t GetCommandWord() const;
  // Bit 12 of the command word. SetFlag sets it for input index 1 and
  // leaves the word alone for any other index.
  bool GetFlag() const;
  void SetFlag(int32_t inputIndex);
  uint8_t GetSequenceByte() const;
  void SetSequenceByte(uint8_t value);
  uint32_t GetCookie() const;
  void SetCookie(uint32_t cookie);

  // The message bytes (owned by this object) and their allocated size.
  uint8_t* GetBuffer() const { return pBufferM; }
  uint32_t BufferSize() const { return nBufferM; }

  // When the message entered the card's cache (0 until then).
  ZelTime CachedAt() const { return tCachedM; }
  void StampCachedAt();

  // Prints the header and the cached-at time to the console.
  void Dump() const;

 protected:
  // Payload reads: bytes at or beyond MessageLength (or the buffer) read 0.
  uint8_t Get8(uint32_t offset) const;
  uint16_t Get16(uint32_t offset) const;
  uint32_t Get32(uint32_t offset) const;
  // Copies n bytes from offset into out, zero-filling what the message
  // does not hold.
  void ReadBytes(uint32_t offset, void* out, uint32_t n) const;
  // Copies the text at offset, up to its NUL or the end of the message,
  // into out (capacity bytes, always NUL-terminated); answers its length.
  uint32_t ReadText(uint32_t offset, char* out, uint32_t capacity) const;
  // How many bytes of the message lie at or after offset.
  uint32_t Available(uint32_t offset) const;

  // Writes into the message's own buffer; writes past the buffer are
  // dropped (a sending class's layout always fits its size).
  void Set8(uint32_t offset, uint8_t value);
  void Set16(uint32_t offset, uint16_t value);
  void Set32(uint32_t offset, uint32_t value);
  // Zeroes the field, then copies at most fieldBytes of the text (or of
  // n bytes when n is given).
  void WriteText(uint32_t offset, uint32_t fieldBytes, const char* text);
  void WriteBytes(uint32_t offset, uint32_t fieldBytes, const void* bytes, uint32_t n);

 private:
  void Allocate(uint32_t size);

  uint8_t* pBufferM;
  uint32_t nBufferM;
  ZelTime tCachedM;
};
