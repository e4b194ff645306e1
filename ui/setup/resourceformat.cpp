#include "ui/setup/resourceformat.h"

#include <cstdarg>
#include <cstring>

#include "graphics/resourcemanager.h"

namespace {

// A text is short: a width or precision past this would only make a huge
// string out of a bad resource.
constexpr int32_t kMaxFieldWidth = 255;

// Skips a run of digits; false when their value passes the bound.
bool SkipField(const char** p) {
  int32_t value = 0;
  for (; **p >= '0' && **p <= '9'; (*p)++) {
    value = value * 10 + (**p - '0');
    if (value > kMaxFieldWidth) return false;
  }
  return true;
}

}  // namespace

const char* FormatConversions(const char* format, char* out, int32_t outBytes) {
  int32_t n = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    if (!SkipField(&p)) return nullptr;
    if (*p == '.') {
      p++;
      if (!SkipField(&p)) return nullptr;
    }
    // One length modifier, doubled at most ("hh", "ll"): the C library
    // reads a longer run its own way and takes the arguments out of turn.
    if ((*p == 'h' || *p == 'l') && p[1] == *p) {
      p += 2;
    } else if (*p == 'h' || *p == 'l') {
      p++;
    }
    char kind = 0;
    if (*p && strchr("diuxXc", *p)) kind = 'd';
    if (*p == 's') kind = 's';
    if (!kind || n + 1 >= outBytes) return nullptr;
    out[n++] = kind;
  }
  out[n] = '\0';
  return out;
}

void FormatTextCheckedV(ref<ZelString>* out, ZelMempool* pool, const char* format, RmId id, const char* conversions,
                        va_list args) {
  char found[64];
  const char* kinds = FormatConversions(format ? format : "", found, static_cast<int32_t>(sizeof found));
  if (!kinds || strcmp(kinds, conversions) != 0) {
    ZelString::Format(out, pool, "0x%08x", static_cast<unsigned>(id));
    return;
  }
  ZelString::FormatV(out, pool, format, args);
}

void FormatTextChecked(ref<ZelString>* out, ZelMempool* pool, const char* format, RmId id, const char* conversions,
                       ...) {
  va_list args;
  va_start(args, conversions);
  FormatTextCheckedV(out, pool, format, id, conversions, args);
  va_end(args);
}

void RmFormatChecked(ref<ZelString>* out, ZelMempool* pool, RmId id, const char* conversions, ...) {
  ref<ZelString> text = RmGetString(id);
  va_list args;
  va_start(args, conversions);
  FormatTextCheckedV(out, pool, text ? text->Utf8() : "", id, conversions, args);
  va_end(args);
}
