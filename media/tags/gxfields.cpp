/*
 * Packs tag fields into a GXTagBuffer as bit groups and unpacks them again. A leading byte count,
 * presence flag or kind tells the reader how many bits follow, so the widths and order in a Write
 * and its Read must change together. Tag lengths instead travel as one character with parity,
 * direct up to 64 and through a table above that.
 */
#include "media/tags/gxfields.h"

#include <cstdio>
#include <cstring>

int32_t GXInt::Read(GXTagBuffer* buffer) {
  uint32_t v = 0;
  buffer->GetValue(nWidthM, &v);
  nValueM = v;
  return 0;
}

int32_t GXDynamicInt::Write(GXTagBuffer* buffer) {
  int32_t value = Get();
  // Unsigned, so the most negative value is sign 1 with 80 00 00 00.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The smallest whole number of bytes is used: -300 has magnitude 300, so it goes out as count 1,
  // sign 1 and 16 bits, 19 in all.
  int32_t bytes = magnitude <= 0xFF ? 1 : magnitude <= 0xFFFF ? 2 : magnitude <= 0xFFFFFF ? 3 : 4;
  if (buffer->PutValue(2, static_cast<uint32_t>(bytes - 1))) return 1;
  if (buffer->PutValue(1, value < 0 ? 1 : 0)) return 1;
  return buffer->PutValue(bytes * 8, magnitude);
}

int32_t GXDynamicInt::Read(GXTagBuffer* buffer) {
  uint32_t count = 0, sign = 0, magnitude = 0;
  buffer->GetValue(2, &count);
  buffer->GetValue(1, &sign);
  buffer->GetValue(static_cast<int32_t>(count + 1) * 8, &magnitude);
  valueM.Set(sign ? 0u - magnitude : magnitude);
  return 0;
}

int32_t GXOptionalDynamicInt::Write(GXTagBuffer* buffer) {
  // The flag goes first because Read decides from it whether a value follows.
  if (presentM.Write(buffer)) return 1;
  return IsPresent() ? valueM.Write(buffer) : 0;
}

int32_t GXOptionalDynamicInt::Read(GXTagBuffer* buffer) {
  presentM.Read(buffer);
  return IsPresent() ? valueM.Read(buffer) : 0;
}

namespace {
const char* const kTmsPrefix[] = {"XX", "MV", "SH", "EP", "SP"};
}

int32_t GXPackedTMSId::Write(GXTagBuffer* buffer) {
  if (nKindM < 1 || nKindM > 4) return 1;
  // Only kind 3 has room for an episode, so a nonzero one elsewhere is refused rather than
  // silently lost.
  if (nKindM != 3 && nEpisodeM != 0) return 1;
  if (buffer->PutValue(3, static_cast<uint32_t>(nKindM))) return 1;
  if (buffer->PutValue(20, static_cast<uint32_t>(nNumberM))) return 1;
  return nKindM == 3 ? buffer->PutValue(14, static_cast<uint32_t>(nEpisodeM)) : 0;
}

int32_t GXPackedTMSId::Read(GXTagBuffer* buffer) {
  Clear();
  uint32_t kind = 0, number = 0, episode = 0;
  buffer->GetValue(3, &kind);
  // Checked before the number is read; a refused kind leaves the id cleared, as the fields are set
  // only at the end.
  if (kind == 0 || kind > 4) return 1;
  buffer->GetValue(20, &number);
  if (kind == 3) buffer->GetValue(14, &episode);
  nKindM = static_cast<int32_t>(kind);
  nNumberM = static_cast<int32_t>(number);
  nEpisodeM = static_cast<int32_t>(episode);
  return 0;
}

int32_t GXPackedTMSId::Set(int32_t kind, int32_t number, int32_t episode) {
  Clear();
  // These limits fit the packed widths: 999999 in 20 bits, 9999 in 14.
  if (number < 0 || number > 999999 || episode < 0 || episode > 9999 || kind < 1 || kind > 4) return 1;
  nKindM = kind;
  nNumberM = number;
  nEpisodeM = episode;
  return 0;
}

int32_t GXPackedTMSId::SetFromText(const char* text) {
  Clear();
  char a = 0, b = 0;
  int number = 0, episode = 0;
  // The width 6 splits the run of digits: "EP0012340056" gives number 1234 and episode 56.
  if (!text || sscanf(text, "%c%c%6d%4d", &a, &b, &number, &episode) < 4) return 1;
  nNumberM = number;
  nEpisodeM = episode;
  char prefix[3] = {a, b, 0};
  for (int32_t kind = 1; kind <= 4; kind++) {
    if (strcmp(prefix, kTmsPrefix[kind]) != 0) continue;
    nKindM = kind;
    if (kind != 3) nEpisodeM = 0;
  }
  return 0;
}

void GXPackedTMSId::Format(char* out, size_t size) const {
  // A kind outside 1 to 4 prints as "XX", which keeps the index inside the table.
  snprintf(out, size, "%2s%06d%04d", kTmsPrefix[nKindM >= 1 && nKindM <= 4 ? nKindM : 0], nNumberM,
           nEpisodeM);
}

const int32_t GXTagLength::kTable[GXTagLength::kTableSize] = {
    66,  68,  72,  76,  80,  84,  88,  92,  100, 108, 116, 124, 132, 140, 148, 156,
    172, 188, 204, 220, 236, 252, 268, 284, 316, 348, 380, 412, 444, 476, 508};

int32_t GXTagLength::Code() const {
  if (nLengthM >= 0 && nLengthM <= 64) return WithOddParity(static_cast<uint32_t>(32 + nLengthM));
  // Entry 0 (66) becomes 97 and entry 30 (508) becomes 127, the last 7-bit code; a length between
  // entries, such as 65, has none.
  for (int32_t i = 0; i < kTableSize; i++)
    if (kTable[i] == nLengthM) return WithOddParity(static_cast<uint32_t>(97 + i));
  return -1;
}

int32_t GXTagLength::Write(GXTagBuffer* buffer) {
  int32_t code = Code();
  if (code < 0) return 1;
  return buffer->PutValue(8, static_cast<uint32_t>(code));
}

int32_t GXTagLength::Decode(uint8_t character) {
  // Drops the parity bit without checking it.
  int32_t v = character & 0x7F;
  if (v < 32) {
    nLengthM = 0;
    return 3;
  }
  nLengthM = v <= 96 ? v - 32 : kTable[v - 97];
  return 0;
}

int32_t GXTagLength::Read(GXTagBuffer* buffer) {
  uint32_t v = 0;
  buffer->GetValue(8, &v);
  Decode(static_cast<uint8_t>(v));
  return 0;
}

int32_t GXTagLength::SetRounded(int32_t required) {
  nLengthM = 0;
  if (required <= 0 || required >= kLongest) return 1;
  if (required <= 64) {
    nLengthM = required;
    return 0;
  }
  for (int32_t entry : kTable) {
    // The table ascends, so the first larger entry is the nearest: 70 passes 66 and 68 and becomes
    // 72.
    if (entry > required) {
      nLengthM = entry;
      break;
    }
  }
  return 0;
}
