#pragma once
// The typed fields of the in-stream tags. Every field writes itself into a
// GXTagBuffer and reads itself back; results are 0, or 1 for a value or a
// stream the field refuses (and for a write past the buffer's capacity).
#include <cstddef>
#include <cstdint>

#include "media/tags/gxtagbuffer.h"
#include "runtime/zelcore.h"

enum GXTypeCode : int32_t {
  kGXPackedString = 1,
  kGXDynamicInt = 2,
  kGXMultiString = 3,
  kGXPackedTMSId = 4,
  kGXPackedTime = 5,
  kGXAnchorTag = 6,
  kGXClipTag = 7,
  kGXGlimra2Tag = 9,
  kGXTagLength = 10,
  kGXInt = 11,
  kGXGlimra3Tag = 12,
  kGXOptionalDynamicInt = 14,
  kGXOptionalString = 15,
};

// 1 when the low 7 bits hold an even number of ones, so that the 8-bit
// character with this bit in bit 7 has odd parity.
inline uint32_t OddParityBit(uint32_t value) { return (__builtin_popcount(value & 0x7F) & 1) ^ 1; }
// The 7-bit value with its parity bit.
inline uint8_t WithOddParity(uint32_t value) {
  return static_cast<uint8_t>((value & 0x7F) | OddParityBit(value) << 7);
}

class GXBaseType {
 public:
  virtual ~GXBaseType() = default;
  virtual int32_t Write(GXTagBuffer* buffer) = 0;
  virtual int32_t Read(GXTagBuffer* buffer) = 0;
  virtual int32_t TypeCode() const = 0;
  // The most bits the field can occupy.
  virtual int32_t SizeInBits() const = 0;
};

// Field types held by reference, and every tag: counted, owner 9.
class GXDataType : public ZelCore, public GXBaseType {
 public:
  GXDataType() : ZelCore(kOwnerExecutive) {}
};

class GXInt : public GXBaseType {
 public:
  explicit GXInt(int32_t width = 0, uint32_t value = 0) : nValueM(value), nWidthM(width) {}
  int32_t Write(GXTagBuffer* buffer) override { return buffer->PutValue(nWidthM, nValueM); }
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXInt; }
  int32_t SizeInBits() const override { return nWidthM; }

  uint32_t Get() const { return nValueM; }
  void Set(uint32_t value) { nValueM = value; }
  // Also clears the value. REQUIRES: 0 <= width <= 32.
  void SetWidth(int32_t width) {
    nWidthM = width;
    nValueM = 0;
  }
  int32_t Width() const { return nWidthM; }
  // Bits 0 to 31; any other index changes nothing and tests as 0.
  void SetBit(int32_t i) {
    if (i >= 0 && i < 32) nValueM |= 1u << i;
  }
  void ClearBit(int32_t i) {
    if (i >= 0 && i < 32) nValueM &= ~(1u << i);
  }
  int32_t TestBit(int32_t i) const { return i >= 0 && i < 32 ? (nValueM >> i) & 1 : 0; }

 private:
  uint32_t nValueM;
  int32_t nWidthM;
};

// A signed value as 2 bits of byte count less one, a sign bit and as many
// whole magnitude bytes as it needs.
class GXDynamicInt : public GXBaseType {
 public:
  explicit GXDynamicInt(int32_t value = 0) : valueM(32, static_cast<uint32_t>(value)) {}
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXDynamicInt; }
  int32_t SizeInBits() const override { return 35; }

  int32_t Get() const { return static_cast<int32_t>(valueM.Get()); }
  void Set(int32_t value) { valueM.Set(static_cast<uint32_t>(value)); }
  void SetBit(int32_t i) { valueM.SetBit(i); }
  void ClearBit(int32_t i) { valueM.ClearBit(i); }
  int32_t TestBit(int32_t i) const { return valueM.TestBit(i); }

 private:
  GXInt valueM;
};

class GXOptionalDynamicInt : public GXBaseType {
 public:
  GXOptionalDynamicInt() : presentM(1, 0) {}
  explicit GXOptionalDynamicInt(int32_t value) : valueM(value), presentM(1, 1) {}
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXOptionalDynamicInt; }
  int32_t SizeInBits() const override { return 36; }

  void Set(int32_t value) {
    valueM.Set(value);
    presentM.Set(1);
  }
  // The value when present, else 0.
  int32_t Get() const { return IsPresent() ? valueM.Get() : 0; }
  void Clear() {
    valueM.Set(0);
    presentM.Set(0);
  }
  void SetBit(int32_t i) {
    valueM.SetBit(i);
    presentM.Set(1);
  }
  void ClearBit(int32_t i) {
    valueM.ClearBit(i);
    presentM.Set(1);
  }
  int32_t TestBit(int32_t i) const { return IsPresent() ? valueM.TestBit(i) : 0; }
  void SetPresent(int32_t present) { presentM.Set(present ? 1 : 0); }
  int32_t IsPresent() const { return static_cast<int32_t>(presentM.Get()); }

 private:
  GXDynamicInt valueM;
  GXInt presentM;
};

// A programme identifier: kind 1 "MV", 2 "SH", 3 "EP", 4 "SP" (0 none),
// number 0..999999 and, for kind 3 only, an episode 0..9999.
class GXPackedTMSId : public GXBaseType {
 public:
  int32_t Write(GXTagBuffer* buffer) override;
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXPackedTMSId; }
  int32_t SizeInBits() const override { return 37; }

  // Clears first; 1 for a kind outside 1..4 or a number or episode too big.
  int32_t Set(int32_t kind, int32_t number, int32_t episode);
  // Parses "%c%c%06d%04d"; 1 when fewer than four fields convert.
  int32_t SetFromText(const char* text);
  // "%2s%06d%04d", "XX" for a kind outside 1..4. REQUIRES: size >= 13.
  void Format(char* out, size_t size) const;
  void Clear() { nKindM = nNumberM = nEpisodeM = 0; }
  int32_t Kind() const { return nKindM; }
  int32_t Number() const { return nNumberM; }
  int32_t Episode() const { return nEpisodeM; }

 private:
  int32_t nKindM = 0;
  int32_t nNumberM = 0;
  int32_t nEpisodeM = 0;
};

// The length of a tag frame in characters, sent as one code character.
class GXTagLength : public GXBaseType {
 public:
  static constexpr int32_t kTableSize = 31;
  static const int32_t kTable[kTableSize];
  static constexpr int32_t kLongest = 508;

  int32_t Write(GXTagBuffer* buffer) override;
  // Reports 0; an invalid code leaves length 0.
  int32_t Read(GXTagBuffer* buffer) override;
  int32_t TypeCode() const override { return kGXTagLength; }
  int32_t SizeInBits() const override { return 8; }

  // The length of a code character: 0, or 3 (length 0) below code 32.
  int32_t Decode(uint8_t character);
  // The length a frame needing n characters carries; 1 (length 0) for
  // n <= 0 or n >= 508.
  int32_t SetRounded(int32_t required);
  // The code character with its parity bit, or -1 when the length has none.
  int32_t Code() const;
  int32_t Get() const { return nLengthM; }
  void Set(int32_t length) { nLengthM = length; }

 private:
  int32_t nLengthM = 0;
};
