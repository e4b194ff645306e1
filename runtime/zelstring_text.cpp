// Null-safe helpers over zero-terminated 8-bit and 16-bit texts, and the
// UTF-8 / UTF-16 / Latin-1 conversions.
#include <cstdlib>
#include <cstring>

#include "runtime/zelstring.h"

int32_t ZelStrLen(const char* s) { return s ? static_cast<int32_t>(strlen(s)) : 0; }

int32_t ZelStrCmp(const char* a, const char* b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return strcmp(a, b);
}

void ZelStrCpy(char* dst, const char* src) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  strcpy(dst, src);
}

char* ZelStrCat(char* dst, const char* src) {
  if (!dst) return nullptr;
  if (src) strcat(dst, src);
  return dst;
}

void ZelStrCopy(char* dst, const char* src, int32_t n) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  if (n > 0) strncpy(dst, src, static_cast<size_t>(n));
}

char* ZelStrDup(const char* s) { return strdup(s ? s : ""); }

int32_t ZelStrToInt(const char* s) { return s ? atoi(s) : 0; }

int32_t ZelUtf16Length(const uint16_t* s) {
  if (!s) return 0;
  const uint16_t* p = s;
  while (*p) ++p;
  return static_cast<int32_t>(p - s);
}

void ZelUtf16Copy(uint16_t* dst, const uint16_t* src) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  while ((*dst++ = *src++) != 0) {
  }
}

void ZelUtf16CopyN(uint16_t* dst, const uint16_t* src, int32_t n) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  int32_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
}

uint16_t* ZelUtf16Cat(uint16_t* dst, const uint16_t* src) {
  if (!dst) return nullptr;
  ZelUtf16Copy(dst + ZelUtf16Length(dst), src);
  return dst;
}

int32_t ZelUtf16Compare(const uint16_t* a, const uint16_t* b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

const uint16_t* ZelUtf16Find(const uint16_t* s, uint16_t unit) {
  if (!s || !unit) return nullptr;
  for (; *s; ++s)
    if (*s == unit) return s;
  return nullptr;
}

int32_t ZelUtf16IsAlnum(uint16_t unit) {
  return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'Z') ||
         (unit >= 'a' && unit <= 'z');
}

namespace {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Walks one accepted sequence at s: its unit and byte count, or 0 bytes when
// the decoder stops there. The zero byte is a sequence of one byte.
inline int DecodeOne(const unsigned char* s, uint16_t* unit) {
  unsigned c = s[0];
  if (c < 0x80) {
    *unit = static_cast<uint16_t>(c);
    return 1;
  }
  if ((c & 0xE0) == 0xC0) {
    if (!IsContinuation(s[1])) return 0;
    *unit = static_cast<uint16_t>(((c & 0x1F) << 6) | (s[1] & 0x3F));
    return 2;
  }
  if ((c & 0xF0) == 0xE0) {
    if (!IsContinuation(s[1]) || !IsContinuation(s[2])) return 0;
    *unit = static_cast<uint16_t>(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
    return 3;
  }
  return 0;
}

}  // namespace

void ZelUtf8ToUtf16(uint16_t* dst, const char* src) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  for (;;) {
    uint16_t unit;
    int used = DecodeOne(s, &unit);
    if (!used) break;
    *dst++ = unit;
    if (!unit && used == 1) return;
    s += used;
  }
  *dst = 0;
}

int32_t ZelUtf8IsValid(const char* s) {
  if (!s) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (;;) {
    uint16_t unit;
    int used = DecodeOne(p, &unit);
    if (!used) return 0;
    if (!unit && used == 1) return 1;
    p += used;
  }
}

void ZelUtf16ToUtf8(char* dst, const uint16_t* src) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  unsigned char* d = reinterpret_cast<unsigned char*>(dst);
  for (;; ++src) {
    unsigned u = *src;
    if (u < 0x80) {
      *d++ = static_cast<unsigned char>(u);
      if (!u) return;
    } else if (u < 0x800) {
      *d++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *d++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *d++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
}

void ZelLatin1ToUtf8(char* dst, const char* src) {
  if (!dst) return;
  if (!src) {
    *dst = 0;
    return;
  }
  unsigned char* d = reinterpret_cast<unsigned char*>(dst);
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(src);; ++s) {
    unsigned b = *s;
    if (b < 0x80) {
      *d++ = static_cast<unsigned char>(b);
      if (!b) return;
    } else {
      *d++ = static_cast<unsigned char>(0xC0 | (b >> 6));
      *d++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
    }
  }
}
