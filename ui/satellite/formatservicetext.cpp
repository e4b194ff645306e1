// The card's and the services' texts made fit for a box or a menu line.
#include "ui/satellite/formatservicetext.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace {

// The length of the run of plain characters (0x20..0x7D) at text, from n
// (already known plain) up to most: sixteen at a time where the host has
// the vector compare, eight through a word elsewhere.
int32_t PlainRun(const char* text, int32_t n, int32_t most) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i above = _mm_set1_epi8(0x7D);
  while (n + 16 <= most) {
    // Signed bytes: everything from 0x80 up is below 0x20 too.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpgt_epi8(v, above));
    if (_mm_movemask_epi8(special)) break;
    n += 16;
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (n + 8 <= most) {
    uint64_t w;
    memcpy(&w, text + n, sizeof w);
    if ((((w - kOnes * 0x20) & ~w) | ((w + kOnes * 0x02) | w)) & kHigh) break;
    n += 8;
  }
#endif
  while (n < most) {
    const unsigned char d = static_cast<unsigned char>(text[n]);
    if (d < 0x20 || d >= 0x7E) break;
    n++;
  }
  return n;
}

}  // namespace

int32_t FormatServiceText(const char* src, int32_t srcLength, char* dst, int32_t dstSize, int32_t wrapColumn,
                          int32_t lineLimit, int32_t keepLineBreaks, int32_t keepLeadingBlanks) {
  if (!src || srcLength <= 0 || !dst || dstSize <= 0) return 0;
  // A destination smaller than the text is cleared and takes what fits,
  // so a caller never shows the previous text again.
  memset(dst, 0, static_cast<size_t>(dstSize));
  const int32_t wrap = wrapColumn == -1 ? dstSize : wrapColumn;
  const bool limited = lineLimit != -1;
  const int32_t room = dstSize - 1;
  // Plain locals: stores through dst could alias fields of a struct.
  int32_t length = 0;
  int32_t column = 0;
  int32_t breaks = 0;
  bool atLineStart = true;
  auto trim = [&]() {
    while (length > 0 && dst[length - 1] == ' ') dst[--length] = '\0';
  };
  auto lineBreak = [&]() {
    trim();
    dst[length++] = '\n';
    breaks++;
    column = 0;
    atLineStart = true;
  };
  // At least the first character, then while the column and room last.
  auto putRun = [&](const char* text, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
      if (i > 0 && (column >= wrap || length >= room)) break;
      dst[length++] = text[i];
      column++;
    }
  };
  int32_t pos = 0;
  while (pos < srcLength && length < room) {
    if (limited && column == wrap && breaks < lineLimit) lineBreak();
    if (limited && breaks == lineLimit) break;
    // The break may have taken the last place (a small buffer).
    if (length >= room) break;
    const unsigned char c = static_cast<unsigned char>(src[pos]);
    if (c > 0x20 && c < 0x7E) {
      // A run of plain characters in one copy, up to the room, the source's
      // end, the next character that needs a look, and the wrap column
      // while lines are limited (the break is decided at that column).
      int32_t n = 1;
      int32_t most = srcLength - pos;
      if (room - length < most) most = room - length;
      if (limited && wrap - column < most) most = wrap - column > 0 ? wrap - column : 1;
      n = PlainRun(src + pos, n, most);
      memcpy(dst + length, src + pos, static_cast<size_t>(n));
      length += n;
      column += n;
      atLineStart = false;
      pos += n;
      continue;
    }
    pos++;
    if (c == '\0') break;
    if (c == '\t') {
      if (!atLineStart || keepLeadingBlanks)
        putRun("        ", 8);
      else
        column += 8;
    } else if (c == '\n' || c == '\r') {
      if (keepLineBreaks) lineBreak();
    } else if (c == ' ') {
      if (atLineStart && !keepLeadingBlanks) {
        column++;
      } else {
        dst[length++] = ' ';
        column++;
        atLineStart = false;
      }
    } else if (c == '~') {
      putRun("SELECT", 6);
      atLineStart = false;
    }
    // Other control bytes and everything from 0x7F up are dropped.
  }
  trim();
  dst[length] = '\0';
  return length;
}
