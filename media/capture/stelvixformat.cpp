// The satellite service's picture user data and audio PES headers.
#include "media/capture/stelvixformat.h"

#include <cstdio>
#include <cstring>

namespace {

// The unit's byte at offset i (REQUIRES: i < unit.length).
uint8_t* At(const StelvixUnit& unit, uint32_t i) {
  return i < unit.firstLength ? unit.first + i : unit.second + (i - unit.firstLength);
}

// Bytes readable at offset i of the unit without passing either part.
bool Inside(const StelvixUnit& unit, uint32_t i) {
  if (i >= unit.length) return false;
  if (i < unit.firstLength) return true;
  return unit.second != nullptr && i - unit.firstLength < unit.secondLength;
}

// Copies the unit's first n bytes; false when it has fewer.
bool CopyHead(const StelvixUnit& unit, uint8_t* out, uint32_t n) {
  if (unit.length < n || !Inside(unit, n - 1)) return false;
  uint32_t a = unit.firstLength < n ? unit.firstLength : n;
  memcpy(out, unit.first, a);
  if (a < n) memcpy(out + a, unit.second, n - a);
  return true;
}

// The 33-bit PTS layout of the systems layer, five bytes.
int64_t Read33(const uint8_t* p) {
  return (int64_t{(p[0] >> 1) & 7} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
         (int64_t{p[3]} << 7) | (p[4] >> 1);
}

bool FindPrefix(const uint8_t* window, uint32_t last, uint32_t* at) {
  for (uint32_t i = 0; i <= last; i++) {
    if (window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 1) {
      *at = i;
      return true;
    }
  }
  return false;
}

void AddPair(StelvixCaptions* set, uint8_t b1, uint8_t b2) {
  // The pair is stored second byte first. The caller checks for room.
  set->bytes[set->count] = b2;
  set->bytes[set->count + 1] = b1;
  set->count += 2;
}

}  // namespace

void StelvixWalkUserData(const uint8_t window[kStelvixUserDataWindow], StelvixUserData* out) {
  uint32_t start = 0;
  bool found = false;
  for (uint32_t i = 0; i <= kStelvixUserDataSearch && !found; i++) {
    if (window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 1 && window[i + 3] == 0xB2) {
      start = i;
      found = true;
    }
  }
  if (!found) return;
  uint32_t pos = start + 4;
  // The step limit also ends the walk when a full caption set leaves pos where it is.
  for (int32_t step = 0; step < kStelvixDescriptorSteps; step++) {
    if (pos + 1 >= kStelvixUserDataWindow) return;
    uint32_t d = window[pos];
    uint32_t type = window[pos + 1];
    if (d == 0 || type == 0) return;
    // The payload read by each type must lie in the window.
    const uint8_t* b = window + pos + 2;
    uint32_t need = type == 2 || type == 4 ? 5 : type == 7 ? 1 : type == 9 || type == 10 ? 2 : 0;
    if (pos + 2 + need > kStelvixUserDataWindow) return;
    if (type == 2) {
      // The top bits of b[1] and b[3] are masked out, which leaves a 38-bit count of 27 MHz ticks.
      // Dividing by 300 before the multiplication gives whole 90 kHz ticks: 27,000,000 becomes
      // 90,000 ticks and 999,990,000 ns.
      int64_t count = (int64_t{b[0]} << 30) | (int64_t{b[1] & 0x7F} << 23) | (int64_t{b[2]} << 15) |
                      (int64_t{b[3] & 0x7F} << 8) | b[4];
      out->hasTime = 1;
      out->timeNs = count / 300 * 11111;
    } else if (type == 7) {
      out->hasFlags = 1;
      // Bit 7 is inverted, and bits 4 to 6 mean no repeat only when they equal 1: 0x10 gives top
      // first without repeat, 0xA0 bottom first with repeat.
      out->topFieldFirst = (b[0] & 0x80) == 0;
      out->repeatFirstField = ((b[0] >> 4) & 7) != 1;
    } else if (type == 9) {
      if (out->field1.count >= kStelvixCaptionLimit) {
        // A full set holds the walk on this descriptor.
        out->overCount++;
        fputs("OVER CC\n", stdout);
        continue;
      }
      // 0x80 is a null caption byte with its parity bit, and a field 1 pair that starts with it is
      // dropped. Field 2 pairs are kept whatever they hold.
      if (b[0] != 0x80) AddPair(&out->field1, b[0], b[1]);
    } else if (type == 10) {
      if (out->field2.count >= kStelvixCaptionLimit) continue;
      AddPair(&out->field2, b[0], b[1]);
    }
    // d counts the type byte and the payload but not itself: a type 2 descriptor with d = 6 moves
    // pos on by 7.
    pos += d + 1;
  }
}

int32_t StelvixParseUserData(const StelvixUnit& unit, StelvixUserData* out) {
  memset(out, 0, sizeof *out);
  if (unit.length <= kStelvixUserDataWindow - 1) {
    fputs("SHORT VIDEO EVENT\n", stdout);
    return 0;
  }
  uint8_t window[kStelvixUserDataWindow];
  if (!CopyHead(unit, window, sizeof window)) return 0;
  StelvixWalkUserData(window, out);
  return 1;
}

int32_t StelvixWriteFieldFlags(const StelvixUnit& unit, int32_t topFieldFirst, int32_t repeatFirstField,
                               uint8_t** written) {
  *written = nullptr;
  if (unit.firstLength < 64 || unit.length < 64) {
    if (unit.length < 64) fputs("Update TFF RFF too short\n", stdout);
    return 0;
  }
  uint32_t firstLength = unit.firstLength < unit.length ? unit.firstLength : unit.length;
  // The start code has to lie whole in the first part, but the flag byte 7 bytes on may fall in
  // the second, hence Inside and At below.
  for (uint32_t i = 0; i < 256 && i + 4 < firstLength; i++) {
    const uint8_t* p = unit.first + i;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xB5) continue;
    if (!Inside(unit, i + 7)) return 0;
    // In the picture coding extension this byte holds top_field_first in bit 7 and
    // repeat_first_field in bit 1. The mask 0x7D clears just these: 0xDB with both flags 0 becomes
    // 0x59.
    uint8_t* flags = At(unit, i + 7);
    *flags = static_cast<uint8_t>((*flags & 0x7D) | (topFieldFirst ? 0x80 : 0) | (repeatFirstField ? 0x02 : 0));
    *written = flags;
    return 1;
  }
  return 0;
}

StelvixAudioResult StelvixReadAudioHeader(const StelvixUnit& unit, StelvixAudioHeader* out) {
  memset(out, 0, sizeof *out);
  uint8_t h[kStelvixAudioWindow];
  if (!CopyHead(unit, h, sizeof h)) return kStelvixAudioShort;
  uint32_t at;
  if (!FindPrefix(h, kStelvixAudioSearch, &at)) return kStelvixAudioNoHeader;
  const uint8_t* p = h + at;
  out->offset = at;
  // The length field counts what follows it, so 6 bytes are added for the start code and the field
  // itself: 0x07FA gives 2048.
  out->packetSize = ((uint32_t{p[4]} << 8) | p[5]) + 6;
  // A high nibble of 2 means the time field starts right here and counts 27 MHz ticks. With bit 7
  // set it starts 3 bytes on and counts 90 kHz ticks, reduced to the encoder clock's wrap:
  // 14,316,560 becomes 3 ticks, or 33,333 ns.
  if ((p[6] >> 4) == 0x2) {
    out->timeNs = Read33(p + 6) / 300 * 11111;
  } else if (p[6] & 0x80) {
    out->timeNs = Read33(p + 9) % 14316557 * 11111;
  } else {
    return kStelvixAudioNoTime;
  }
  return kStelvixAudioTime;
}

StelvixRewriteResult StelvixRewriteAudioTime(const StelvixUnit& unit, int64_t timeNs, uint8_t** from,
                                             uint32_t* count, uint8_t** from2, uint32_t* count2) {
  *from = *from2 = nullptr;
  *count = *count2 = 0;
  uint8_t h[kStelvixAudioWindow];
  uint32_t at;
  if (!CopyHead(unit, h, sizeof h) || !FindPrefix(h, kStelvixAudioSearch, &at)) return kStelvixRewriteNoHeader;
  uint32_t field;
  if (h[at + 6] >= 0x20 && h[at + 6] <= 0x2F) {
    field = at + 6;
  } else if (h[at + 6] & 0x80) {
    field = at + 9;
  } else {
    fputs("INVALID PTS IN AUDIOPES\n", stdout);
    return kStelvixRewriteInvalid;
  }
  // Whichever layout was found, the field is written in 90 kHz ticks, with its bit 32 at 0 because
  // v has 32 bits. 999,990,000 ns gives 90,000 and the bytes 21 00 05 BF 21.
  uint32_t v = static_cast<uint32_t>(timeNs / 11111);
  const uint8_t bytes[5] = {static_cast<uint8_t>(((v >> 29) & 6) | 0x21), static_cast<uint8_t>(v >> 22),
                            static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
                            static_cast<uint8_t>((v << 1) | 1)};
  for (uint32_t k = 0; k < 5; k++) {
    uint32_t i = field + k;
    *At(unit, i) = bytes[k];
    if (i < unit.firstLength) {
      if (*count == 0) *from = unit.first + i;
      ++*count;
    } else {
      if (*count2 == 0) *from2 = unit.second + (i - unit.firstLength);
      ++*count2;
    }
  }
  return kStelvixRewriteDone;
}

StelvixAudioFit StelvixAudioPacketFit(uint32_t packetSize, uint32_t n) {
  // A difference of up to 4 bytes counts as a fit: for n = 2048, sizes 2044 to 2052 are rewritten,
  // 2053 and up are longer, the rest discarded. n must be at least 4, or n - 4 wraps.
  if (n - 4 <= packetSize && packetSize <= n + 4) return kStelvixFitRewrite;
  if (packetSize >= n + 5) return kStelvixFitLonger;
  return kStelvixFitDiscard;
}

int32_t StelvixTakesEvent(uint32_t type, uint32_t previousType, uint32_t n, int32_t audioSelector) {
  if (type == 9) return 0;
  // Answering 0 leaves the type 8 record open, so a unit under 200 bytes grows until a later
  // record closes it, whatever the type of the record refused here.
  if (previousType == 8 && n <= 199) return 0;
  if (type == 8) return audioSelector == 0;
  if (type == 10) return audioSelector == 1;
  return 1;
}

int32_t StelvixGopClosed(const StelvixUnit& unit) {
  if (unit.length < 8) return -1;
  uint8_t h[15];
  uint32_t have = unit.length < sizeof h ? unit.length : sizeof h;
  if (!CopyHead(unit, h, have)) return -2;
  // Needs 8 bytes from the start code on, so a 10-byte unit is tried at offsets 0 to 2. Bit 6 of
  // the eighth byte is closed_gop, right after the 25-bit time code.
  for (uint32_t i = 0; i <= 7 && i + 8 <= have; i++) {
    if (h[i] == 0 && h[i + 1] == 0 && h[i + 2] == 1 && h[i + 3] == 0xB8) return (h[i + 7] >> 6) & 1;
  }
  return -2;
}
