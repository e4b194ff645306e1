// The card's and the services' texts made fit for a box or a menu line.
#include "ui/satellite/formatservicetext.h"

#include <cstring>

namespace {

struct ServiceTextWriter {
  char* out;
  int32_t limit;  // size - 1
  int32_t length;
  int32_t column;
  int32_t breaks;
  int32_t lineStart;

  void TrimTrailingBlanks() {
    while (length > 0 && out[length - 1] == ' ') out[--length] = 0;
  }
  void Break() {
    TrimTrailingBlanks();
    out[length++] = '\n';
    breaks++;
    column = 0;
    lineStart = 1;
  }
  // Writes text until it ends, the column reaches wrap or the buffer is
  // full; at least one character when there is room.
  void Spell(const char* text, int32_t n, int32_t wrap) {
    for (int32_t i = 0; i < n && length < limit; i++) {
      if (i > 0 && column >= wrap) break;
      out[length++] = text[i];
      column++;
    }
  }
};

}  // namespace

int32_t FormatServiceText(const char* source, int32_t length, char* out, int32_t size, int32_t wrap,
                          int32_t lines, int32_t keepBreaks, int32_t keepLeadingBlanks) {
  if (!source || length <= 0 || !out || size <= 0) return 0;
  // A destination smaller than the text is cleared and takes what fits,
  // so a caller never shows the previous text again.
  memset(out, 0, static_cast<size_t>(size));
  if (wrap == -1) wrap = size;
  ServiceTextWriter w{out, size - 1, 0, 0, 0, 1};
  for (int32_t pos = 0; pos < length && w.length < w.limit; pos++) {
    if (lines >= 0) {
      if (w.column == wrap && w.breaks < lines) w.Break();
      if (w.breaks == lines) break;
      if (w.length >= w.limit) break;
    }
    unsigned char c = static_cast<unsigned char>(source[pos]);
    if (c == 0) break;
    if (c == '\t') {
      if (!w.lineStart || keepLeadingBlanks) {
        w.Spell("        ", 8, wrap);
      } else {
        w.column += 8;
      }
    } else if (c == '\n' || c == '\r') {
      if (keepBreaks) w.Break();
    } else if (c == ' ' && w.lineStart && !keepLeadingBlanks) {
      w.column++;
    } else if (c == '~') {
      w.Spell("SELECT", 6, wrap);
      w.lineStart = 0;
    } else if (c < 0x20 || c > 0x7E) {
      // dropped; the column stays
    } else {
      out[w.length++] = static_cast<char>(c);
      w.column++;
      w.lineStart = 0;
    }
  }
  w.TrimTrailingBlanks();
  out[w.length] = 0;
  return w.length;
}
