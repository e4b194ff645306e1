#include "runtime/formatter.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

constexpr int32_t kFirstBuffer = 256;

}  // namespace

Formatter::Formatter(int32_t limit) : nLimitM(limit < 0 ? 0 : limit), nResultM(0), fOverflowM(0) {}

Formatter::~Formatter() = default;

int32_t Formatter::Overflow() { return 1; }

void Formatter::Printf(const char* format, ...) {
  char first[kFirstBuffer];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(first, sizeof first, format, args);
  va_end(args);
  if (n < 0) {  // an unprintable argument: nothing sensible to hand on
    va_end(again);
    return;
  }
  if (n < kFirstBuffer) {
    va_end(again);
    nResultM = Write(first, n);
    return;
  }

  // The buffer doubles while it is below the limit, so a text up to the last
  // doubled size goes out whole even when it is longer than the limit.
  int64_t size = kFirstBuffer;
  while (size < nLimitM && n >= size) size *= 2;
  if (n < size) {
    std::unique_ptr<char[]> buffer(new char[size]);
    vsnprintf(buffer.get(), static_cast<size_t>(size), format, again);
    va_end(again);
    nResultM = Write(buffer.get(), n);
    return;
  }

  fOverflowM = 1;
  if (!Overflow()) {
    va_end(again);
    return;
  }
  if (nLimitM < kFirstBuffer) {
    va_end(again);
    nResultM = Write(first, nLimitM);
    return;
  }
  // One more byte than the limit, so the cut keeps exactly limit characters.
  std::unique_ptr<char[]> buffer(new char[nLimitM + 1]);
  vsnprintf(buffer.get(), static_cast<size_t>(nLimitM) + 1, format, again);
  va_end(again);
  nResultM = Write(buffer.get(), nLimitM);
}
