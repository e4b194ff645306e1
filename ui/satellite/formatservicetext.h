#pragma once
// Cleans a text the access card or a service sends into a fixed buffer:
// printable ASCII only, "~" spelled "SELECT", lines broken at a column with
// an optional line limit, blanks at line ends (and optionally starts) gone.
#include <cstdint>

// At most size - 1 characters and a NUL into out; answers the length
// written. wrap -1 is the buffer's size, lines -1 no limit. Unusable
// arguments answer 0 and leave out alone, except a buffer smaller than
// the source: it is cleared and takes what fits (a long text is cut,
// never left stale).
int32_t FormatServiceText(const char* source, int32_t length, char* out, int32_t size, int32_t wrap,
                          int32_t lines, int32_t keepBreaks, int32_t keepLeadingBlanks);
// The message box's name for the same cleaning.
inline int32_t FormatCardText(const char* source, int32_t length, char* out, int32_t size, int32_t wrap,
                              int32_t lines, int32_t keepBreaks, int32_t keepLeadingBlanks) {
  return FormatServiceText(source, length, out, size, wrap, lines, keepBreaks, keepLeadingBlanks);
}
