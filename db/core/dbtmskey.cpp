// Keys from guide program identifiers.
#include "db/core/dbtmskey.h"

#include <algorithm>
#include <cstring>

void DbTmsKey::Init(char letter1, char letter2, uint32_t numberHigh, uint32_t numberLow, uint8_t tag,
                    uint32_t extra) {
  // All 16 bytes are written, and big-endian numbers make a bytewise comparison order keys by
  // letters, tag, number, then extra.
  bytesM[0] = static_cast<uint8_t>(letter1);
  bytesM[1] = static_cast<uint8_t>(letter2);
  bytesM[2] = tag;
  bytesM[3] = 0;
  ZelPutBe32(bytesM + 4, numberHigh);
  ZelPutBe32(bytesM + 8, numberLow);
  ZelPutBe32(bytesM + 12, extra);
}

void DbTmsKey::Parse(const char* text, uint32_t extra, uint8_t tag) {
  char letter1 = text[0];
  char letter2 = letter1 ? text[1] : '\0';
  // Each step looks only past a character known not to be NUL, so an empty or one-letter text ends
  // at its terminator with number 0.
  const char* p = letter2 ? text + 2 : text + (letter1 ? 1 : 0);
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; p++) number = number * 10 + static_cast<uint64_t>(*p - '0');
  Init(letter1, letter2, static_cast<uint32_t>(number >> 32), static_cast<uint32_t>(number), tag, extra);
}

bool DbTmsKey::FValidLength(const char* text) {
  size_t n = strlen(text);
  return n == 8 || n == 12;
}

const char* DbTmsHashKey(uint32_t out[2], const char* text) {
  static const char* const kPrefixes[] = {"SH", "EP", "SP", "MV"};
  uint32_t code = 0;
  for (uint32_t i = 0; i < 4; i++)
    if (strncmp(text, kPrefixes[i], 2) == 0) code = i + 2;
  if (code == 0) return text;
  uint32_t number = 0;
  const char* p = text + 2;
  for (int i = 0; i < 6; i++) {
    bool digit = *p >= '0' && *p <= '9';
    // A non-digit still takes a decimal place, so "EP12" yields 120000.
    number = number * 10 + (digit ? static_cast<uint32_t>(*p - '0') : 0);
    if (*p) p++;  // never past the end of the text
  }
  // The product may wrap at 32 bits without changing the 20 bits kept. "SH000001" gives 2 << 20 |
  // 0x84D1F = 0x284D1F.
  out[0] = code << 20 | ((number * 544031u) & 0xFFFFF);
  out[1] = 0;
  return text + 2;
}

void DbShowingEntry::SetCount(int32_t count) {
  // The clamp keeps the count out of bit 15: 40000 is stored as 32767 and the flag survives.
  SetField(static_cast<uint16_t>((Field() & 0x8000) | std::clamp(count, 0, 0x7FFF)));
}

void DbShowingEntry::SetFlag(bool on) {
  SetField(static_cast<uint16_t>(on ? Field() | 0x8000 : Field() & 0x7FFF));
}
