// Resource formats checked before they meet their arguments.
#include "ui/watch/resourceformat.h"

int32_t FResourceFormatFits(const char* format, const char* kinds) {
  if (!format || !kinds) return 0;
  const char* want = kinds;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    if (*p == 0 || *p != *want) return 0;
    want++;
  }
  return *want == 0;
}
