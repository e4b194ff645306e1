#pragma once
// Entries of the guide indexes built from the guide service's program
// identifiers (two letters and a decimal number, e.g. "EP1234567890").
#include <cstdint>

#include "runtime/zelbyteorder.h"

// 16-byte key image, big-endian as stored in an index entry:
//   0 letter 1 | 1 letter 2 | 2 tag | 3 zero | 4 number (8, high word first)
//   | 12 extra (4)
class DbTmsKey {
 public:
  // Letters from the first two characters, the number from the digits that
  // follow up to the first other character (0 when none). A text shorter
  // than two characters gives NUL letters. REQUIRES: text not null.
  void Parse(const char* text, uint32_t extra, uint8_t tag);
  void Init(char letter1, char letter2, uint32_t numberHigh, uint32_t numberLow, uint8_t tag, uint32_t extra);
  // Exactly 8 or 12 characters: two letters and 6 or 10 digits.
  static bool FValidLength(const char* text);

  char Letter1() const { return static_cast<char>(bytesM[0]); }
  char Letter2() const { return static_cast<char>(bytesM[1]); }
  uint8_t Tag() const { return bytesM[2]; }
  uint64_t Number() const { return uint64_t{ZelGetBe32(bytesM + 4)} << 32 | ZelGetBe32(bytesM + 8); }
  uint32_t Extra() const { return ZelGetBe32(bytesM + 12); }
  const uint8_t* Bytes() const { return bytesM; }

 private:
  uint8_t bytesM[16];
};
static_assert(sizeof(DbTmsKey) == 16, "key image");

// For the prefixes "SH", "EP", "SP" and "MV" (codes 2 to 5): out[0] = code
// << 20 | ((the next six characters as a decimal number, a non-digit or the
// end of the text counting 0) * 544031 & 0xFFFFF), out[1] = 0, and answers
// text + 2. Any other prefix leaves out alone and answers text.
const char* DbTmsHashKey(uint32_t out[2], const char* text);

// The showing index's 12-byte entry, as far as the count goes: a word at 0,
// a 16-bit field at 4 (bit 15 a flag, bits 14-0 a count), six bytes at 6.
class DbShowingEntry {
 public:
  int32_t GetCount() const { return Field() & 0x7FFF; }
  // Clamped to 0..0x7FFF; the flag stays.
  void SetCount(int32_t count);
  void SetFlag(bool on);
  const uint8_t* Bytes() const { return bytesM; }
  uint8_t* Bytes() { return bytesM; }

 private:
  uint16_t Field() const { return ZelGetBe16(bytesM + 4); }
  void SetField(uint16_t v) { ZelPutBe16(bytesM + 4, v); }

  uint8_t bytesM[12];
};
static_assert(sizeof(DbShowingEntry) == 12, "showing entry image");
