#include "runtime/zelstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/backtrace.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

// The Itanium ABI's virtual table of ZelString: the object's word 0 points
// two words past its start (offset-to-top and type info come first).
extern "C" const void* const kZelStringVtableStart[] __asm__("_ZTV9ZelString");

namespace {

char* AllocText(ZelMempool* pool, size_t bytes) {
  return static_cast<char*>(pool->Alloc(static_cast<uint32_t>(bytes), kOwnerZel));
}

uint16_t* AllocUnits(ZelMempool* pool, size_t units) {
  return static_cast<uint16_t*>(pool->Alloc(static_cast<uint32_t>(units * 2), kOwnerZel));
}

char* CopyUtf8(ZelMempool* pool, const char* text, size_t n) {
  char* p = AllocText(pool, n + 1);
  if (n) memcpy(p, text, n);
  p[n] = 0;
  return p;
}

}  // namespace

// ---------------------------------------------------------------- ZelString

ZelString::ZelString(NoForm) : ZelCore(kOwnerZel), pStringM(nullptr), pUtf8M(nullptr) {}

ZelString::ZelString(const char* utf8) : ZelString(NoForm{}) {
  pUtf8M = CopyUtf8(pPoolM, utf8 ? utf8 : "", utf8 ? strlen(utf8) : 0);
}

ZelString::ZelString(const char* utf8, int32_t n) : ZelString(NoForm{}) {
  if (!utf8 || n < 0) n = 0;
  pUtf8M = CopyUtf8(pPoolM, utf8 ? utf8 : "", static_cast<size_t>(n));
}

ZelString::ZelString(const uint16_t* utf16) : ZelString(NoForm{}) {
  int32_t units = ZelUtf16Length(utf16);
  pStringM = AllocUnits(pPoolM, static_cast<size_t>(units) + 1);
  ZelUtf16Copy(pStringM, utf16);
}

ZelString::ZelString(const uint16_t* utf16, int32_t n) : ZelString(NoForm{}) {
  if (n < 0) n = 0;
  pStringM = AllocUnits(pPoolM, static_cast<size_t>(n) + 1);
  ZelUtf16CopyN(pStringM, utf16, n);
  pStringM[n] = 0;
}

ZelString::ZelString(const ZelString* other) : ZelString(NoForm{}) {
  const char* text = other ? other->Utf8() : "";
  pUtf8M = CopyUtf8(pPoolM, text, strlen(text));
}

ZelString::ZelString(char* utf8Buffer, ZelAdopt adopt) : ZelString(NoForm{}) {
  ZelRtAssert(adopt == kZelAdopt && utf8Buffer, "ZelString");
  pUtf8M = utf8Buffer;
}

ZelString::ZelString(uint16_t* utf16Buffer, ZelAdopt adopt) : ZelString(NoForm{}) {
  ZelRtAssert(adopt == kZelAdopt && utf16Buffer, "ZelString");
  pStringM = utf16Buffer;
}

ZelString::~ZelString() {
  if (pStringM) pPoolM->Free(pStringM);
  if (pUtf8M) pPoolM->Free(pUtf8M);
  pStringM = nullptr;
  pUtf8M = nullptr;
}

void ZelString::ReplaceUtf8(char* utf8) {
  if (pStringM) pPoolM->Free(pStringM);
  if (pUtf8M) pPoolM->Free(pUtf8M);
  pStringM = nullptr;
  pUtf8M = utf8;
}

void ZelString::ReplaceUtf16(uint16_t* utf16) {
  if (pStringM) pPoolM->Free(pStringM);
  if (pUtf8M) pPoolM->Free(pUtf8M);
  pUtf8M = nullptr;
  pStringM = utf16;
}

void ZelString::Append(const ZelString* other) {
  // Append(this) reads our own text: the new form is built before the old
  // ones are dropped.
  Append(other ? other->Utf8() : static_cast<const char*>(nullptr));
}

void ZelString::Append(const char* utf8) {
  if (!utf8) return;
  const char* old = Utf8();
  size_t oldLen = strlen(old);
  size_t addLen = strlen(utf8);
  char* p = AllocText(pPoolM, oldLen + addLen + 1);
  memcpy(p, old, oldLen);
  memcpy(p + oldLen, utf8, addLen);
  p[oldLen + addLen] = 0;
  ReplaceUtf8(p);
}

void ZelString::Append(const uint16_t* utf16) {
  if (!utf16) return;
  const uint16_t* old = String();
  size_t oldLen = static_cast<size_t>(ZelUtf16Length(old));
  size_t addLen = static_cast<size_t>(ZelUtf16Length(utf16));
  uint16_t* p = AllocUnits(pPoolM, oldLen + addLen + 1);
  memcpy(p, old, oldLen * 2);
  memcpy(p + oldLen, utf16, addLen * 2);
  p[oldLen + addLen] = 0;
  ReplaceUtf16(p);
}

const char* ZelString::Utf8(const ZelString* s) {
  ZelRtAssert(s, "Utf8");
  return s->Utf8();
}

const char* ZelString::Utf8() const {
  if (!pUtf8M) {
    ZelRtAssert(pStringM, "Utf8");
    size_t units = static_cast<size_t>(ZelUtf16Length(pStringM));
    pUtf8M = AllocText(pPoolM, 3 * units + 1);
    ZelUtf16ToUtf8(pUtf8M, pStringM);
  }
  return pUtf8M;
}

const uint16_t* ZelString::String() const {
  if (!pStringM) {
    ZelRtAssert(pUtf8M, "String");
    size_t bytes = strlen(pUtf8M);
    pStringM = AllocUnits(pPoolM, bytes + 1);
    ZelUtf8ToUtf16(pStringM, pUtf8M);
  }
  return pStringM;
}

int32_t ZelString::Length() const { return ZelUtf16Length(String()); }

int32_t ZelString::Utf8Length() const { return ZelStrLen(Utf8()); }

int32_t ZelString::Equals(const ZelString* a, const ZelString* b) {
  if (!a || !b) return a == b;
  if (a == b) return 1;
  return strcmp(a->Utf8(), b->Utf8()) == 0;
}

int32_t ZelString::EqualsUtf8(const ZelString* a, const char* text) {
  if (!a || !text) return 0;
  return strcmp(a->Utf8(), text) == 0;
}

int32_t ZelString::EqualsUtf16(const ZelString* a, const uint16_t* text) {
  if (!a) return 0;
  return ZelUtf16Compare(a->String(), text) == 0;
}

int32_t ZelString::EqualsIgnoreCase(const ZelString* a, const ZelString* b) {
  if (!a || !b) return a == b;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a->Utf8());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b->Utf8());
  for (;; ++p, ++q) {
    unsigned char x = *p, y = *q;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return 0;
    if (!x) return 1;
  }
}

void ZelString::FromLatin1(ref<ZelString>* out, ZelMempool* pool, const char* latin1,
                           int32_t n) {
  if (!latin1 || n < 0) n = 0;
  char* buffer = AllocText(pool, 3 * static_cast<size_t>(n) + 1);
  // Bounded by n: the caller's length, not the zero, sizes the buffer.
  char* d = buffer;
  for (int32_t i = 0; i < n && latin1[i]; ++i) {
    unsigned char b = static_cast<unsigned char>(latin1[i]);
    if (b < 0x80) {
      *d++ = static_cast<char>(b);
    } else {
      *d++ = static_cast<char>(0xC0 | (b >> 6));
      *d++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  *d = 0;
  out->Adopt(static_cast<ZelString*>(ZelCore::Ref(new (pool) ZelString(buffer, kZelAdopt))));
}

void ZelString::FormatV(ref<ZelString>* out, ZelMempool* pool, const char* format,
                        va_list args) {
  enum { kFirst = 256, kLast = 4096 };
  char buffer[kLast];
  int32_t size = kFirst;
  int32_t length;
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    length = vsnprintf(buffer, static_cast<size_t>(size), format, copy);
    va_end(copy);
    if (length >= 0 && length < size) break;
    if (size * 2 > kLast) {
      ZelLog(0, prinotice, "zel_zelstring", "Truncating oversized string (format %s)",
             format ? format : "(null)");
      // A failed formatter leaves nothing we can trust.
      length = length < 0 ? 0 : kLast - 1;
      break;
    }
    size *= 2;
  }
  out->Adopt(static_cast<ZelString*>(ZelCore::Ref(new (pool) ZelString(buffer, length))));
}

void ZelString::Format(ref<ZelString>* out, ZelMempool* pool, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(out, pool, format, args);
  va_end(args);
}

void ZelString::Create(ref<ZelString>* out, ZelMempool* pool, const char* utf8) {
  out->Adopt(static_cast<ZelString*>(ZelCore::Ref(new (pool) ZelString(utf8))));
}

// ------------------------------------------------------- ZelStringConstUtf8

ZelStringConstUtf8::ZelStringConstUtf8(const char* utf8) : ZelString(NoForm{}) {
  pUtf8M = const_cast<char*>(utf8 ? utf8 : "");
}

ZelStringConstUtf8::~ZelStringConstUtf8() {
  // Not ours: only a UTF-16 form made on demand goes back to the pool.
  pUtf8M = nullptr;
}

__attribute__((noinline)) void ZelStringConstUtf8::Refuse(const char* appended) {
  enum { kFrames = 8 };
  // Skip the Append slot too: the first address is in whoever appended.
  uintptr_t frames[kFrames];
  ZelBacktrace(1, kFrames, frames);
  char trace[kFrames * 20 + 1];
  size_t used = 0;
  trace[0] = 0;
  for (uintptr_t address : frames) {
    int w = snprintf(trace + used, sizeof trace - used, "%lx ", static_cast<unsigned long>(address));
    if (w < 0 || static_cast<size_t>(w) >= sizeof trace - used) break;
    used += static_cast<size_t>(w);
  }
  ZelLog(0, prierr, "ZelStringConstUtf8",
         "Illegal attempt to append \"%s\" to ZelStringConstUtf8 \"%s\": %s",
         appended ? appended : "", pUtf8M, trace);
}

void ZelStringConstUtf8::Append(const ZelString* other) {
  Refuse(other ? other->Utf8() : nullptr);
}

void ZelStringConstUtf8::Append(const char* utf8) { Refuse(utf8); }

void ZelStringConstUtf8::Append(const uint16_t* utf16) {
  size_t units = static_cast<size_t>(ZelUtf16Length(utf16));
  char* text = static_cast<char*>(malloc(3 * units + 1));
  if (text) ZelUtf16ToUtf8(text, utf16);
  Refuse(text);
  free(text);
}

// ------------------------------------------------------------ ZelByteString

ZelByteString::ZelByteString() : ZelCore(kOwnerZel), pDataM(nullptr), nSizeM(0) {}

ZelByteString::~ZelByteString() {
  if (pDataM) pPoolM->Free(pDataM);
  pDataM = nullptr;
}

void ZelByteString::SetSize(int32_t n) {
  if (n <= 0) {
    if (pDataM) pPoolM->Free(pDataM);
    pDataM = nullptr;
    nSizeM = 0;
    return;
  }
  if (pDataM)
    pDataM = static_cast<uint8_t*>(pPoolM->Realloc(pDataM, static_cast<uint32_t>(n)));
  else
    pDataM = static_cast<uint8_t*>(pPoolM->Alloc(static_cast<uint32_t>(n), kOwnerZel));
  nSizeM = n;
}

void ZelByteString::GetBytes(int32_t i, void* destination, int32_t n) const {
  if (n > 0) memcpy(destination, pDataM + i, static_cast<size_t>(n));
}

// ------------------------------------------------------------ ZelStringList

namespace {
enum { kListFirstCapacity = 10 };
}

ZelStringList::ZelStringList()
    : ZelCore(kOwnerZel),
      pItemsM(nullptr),
      nCountM(0),
      nCapacityM(kListFirstCapacity),
      nCursorM(-1) {
  pItemsM = static_cast<ZelString**>(
      pPoolM->Alloc(static_cast<uint32_t>(sizeof(ZelString*) * nCapacityM), kOwnerZel));
}

ZelStringList::~ZelStringList() {
  for (int32_t i = 0; i < nCountM; ++i) ZelCore::Unref(pItemsM[i]);
  if (pItemsM) pPoolM->Free(pItemsM);
  pItemsM = nullptr;
  nCountM = 0;
}

void ZelStringList::Add(ZelString* s) {
  ZelRtAssert(s, "Add");
  if (nCountM == nCapacityM) {
    int32_t capacity = nCountM * 2;
    auto items = static_cast<ZelString**>(
        pPoolM->Alloc(static_cast<uint32_t>(sizeof(ZelString*) * capacity), kOwnerZel));
    memcpy(items, pItemsM, sizeof(ZelString*) * nCountM);
    pPoolM->Free(pItemsM);
    pItemsM = items;
    nCapacityM = capacity;
  }
  ZelCore::Ref(s);
  pItemsM[nCountM++] = s;
}

void ZelStringList::Index(ref<ZelString>* out, int32_t i) const {
  ZelRtAssert(i >= 0 && i < nCountM, "Index");
  *out = pItemsM[i];
}

int32_t ZelStringList::Contains(const ZelString* s) const {
  for (int32_t i = 0; i < nCountM; ++i)
    if (ZelString::Equals(pItemsM[i], s)) return 1;
  return 0;
}

void ZelStringList::Remove(const ZelString* s) {
  // Keep a reference while comparing: s may be one of our own items.
  ref<ZelString> hold(const_cast<ZelString*>(s));
  int32_t kept = 0;
  for (int32_t i = 0; i < nCountM; ++i) {
    if (ZelString::Equals(pItemsM[i], s))
      ZelCore::Unref(pItemsM[i]);
    else
      pItemsM[kept++] = pItemsM[i];
  }
  nCountM = kept;
}

void ZelStringList::Sort() {
  qsort(pItemsM, static_cast<size_t>(nCountM), sizeof(ZelString*),
        [](const void* x, const void* y) -> int {
          const ZelString* a = *static_cast<ZelString* const*>(x);
          const ZelString* b = *static_cast<ZelString* const*>(y);
          return ZelUtf16Compare(a->String(), b->String());
        });
}

void ZelStringList::Next() {
  ZelRtAssert(nCursorM < nCountM, "Next");
  ++nCursorM;
}

void ZelStringList::Current(ref<ZelString>* out) const {
  ZelRtAssert(nCursorM >= 0 && nCursorM < nCountM, "Current");
  *out = pItemsM[nCursorM];
}

// --------------------------------------------------------------- callbacks

int32_t ZelStringRefCompare(const ZelString* a, const ZelString* b) {
  if (a == b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  int c = strcmp(a->Utf8(), b->Utf8());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ZelStringRefCopy(ZelString** out, ZelString* s) {
  *out = s;
  ZelCore::Ref(s);
}

const char* ZelDumpStringText(const void* object) {
  if (!object) return nullptr;
  const void* vtable = *static_cast<const void* const*>(object);
  if (vtable != &kZelStringVtableStart[2]) return nullptr;
  return static_cast<const ZelString*>(object)->pUtf8M;
}
