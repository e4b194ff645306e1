#pragma once
// A line built inside a signal handler: a fixed buffer, no allocation, no
// lock and no printf, so a handler that interrupted the C library (malloc,
// the time-zone code, stdio) can still say what happened. What does not fit
// is cut.
#include <cstddef>
#include <cstdint>

class ZelSignalText {
 public:
  // Room for this many characters; the text is always terminated.
  static constexpr size_t kCapacity = 511;

  // Appends at most `maxBytes` characters of `text` (null appends "(null)").
  ZelSignalText& Add(const char* text, size_t maxBytes = kCapacity);
  ZelSignalText& AddChar(char c);
  // As "%d".
  ZelSignalText& AddDecimal(int64_t value);
  // As "%0*lx" with `digits` as the width.
  ZelSignalText& AddHex(uint64_t value, int digits = 1);
  // As "%#08lx": "0x" and at least six digits, but 0 is "00000000".
  ZelSignalText& AddAltHex08(uint64_t value);
  // Drops everything after the first `size` characters.
  void Cut(size_t size);

  const char* Text() const { return aTextM; }
  size_t Size() const { return nUsedM; }
  // Writes the whole text to `fd`, going on after interruptions; false when
  // the descriptor refuses it. Async-signal-safe.
  bool WriteTo(int fd) const;

 private:
  char aTextM[kCapacity + 1] = {};
  size_t nUsedM = 0;
};
