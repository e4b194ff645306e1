/*
 * Builds a line of text by appending pieces to one fixed buffer. Numbers become digits on the
 * stack, last digit first, and reach Add() through AddChar(); Add() alone lengthens the text and
 * enforces its limit.
 */
#include "runtime/zelsignaltext.h"

#include "runtime/zelwrite.h"

ZelSignalText& ZelSignalText::Add(const char* text, size_t maxBytes) {
  if (!text) text = "(null)";
  for (size_t i = 0; i < maxBytes && text[i] && nUsedM < kCapacity; i++) aTextM[nUsedM++] = text[i];
  // The buffer has kCapacity + 1 bytes, so the terminator fits even when the text is full.
  aTextM[nUsedM] = '\0';
  return *this;
}

ZelSignalText& ZelSignalText::AddChar(char c) {
  char one[2] = {c, '\0'};
  return Add(one, 1);
}

ZelSignalText& ZelSignalText::AddDecimal(int64_t value) {
  char digits[24];
  int n = 0;
  // Negate digit by digit, so the most negative value needs no special case.
  bool negative = value < 0;
  do {
    int64_t d = value % 10;
    // For -42 the remainders are -2 and -4, stored as '2' and '4'; the sign follows, and reading
    // backwards gives "-42".
    digits[n++] = static_cast<char>('0' + (d < 0 ? -d : d));
    value /= 10;
  } while (value != 0);
  if (negative) digits[n++] = '-';
  while (n > 0) AddChar(digits[--n]);
  return *this;
}

ZelSignalText& ZelSignalText::AddHex(uint64_t value, int digits) {
  char text[16];
  int n = 0;
  do {
    text[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  for (int pad = digits - n; pad > 0; pad--) AddChar('0');
  while (n > 0) AddChar(text[--n]);
  return *this;
}

ZelSignalText& ZelSignalText::AddAltHex08(uint64_t value) {
  if (value == 0) return AddHex(0, 8);
  // 0x1f gives "0x00001f".
  return Add("0x").AddHex(value, 6);
}

void ZelSignalText::Cut(size_t size) {
  if (size < nUsedM) {
    nUsedM = size;
    aTextM[nUsedM] = '\0';
  }
}

bool ZelSignalText::WriteTo(int fd) const {
  // Only write(2) and errno: safe inside a signal handler.
  return ZelWriteAll(fd, aTextM, nUsedM);
}
