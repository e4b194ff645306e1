#include "mfs/fsbitmap.h"

#include <cstring>

#include "mfs/fsbe.h"
#include "mfs/fsinit.h"

void* FsBitmap::operator new(size_t s, void* place) {
  FsAssertText(s == sizeof(FsBitmap), "s == sizeof(FsBitmap)");
  return place;
}

uint32_t FsBitmap::Word(uint32_t off) const { return FsGet32(pbM + off); }
void FsBitmap::SetWord(uint32_t off, uint32_t v) { FsPut32(pbM + off, v); }

FsBitmap::FsBitmap(uint8_t* image, uint32_t nBit, bool create, bool recovery) : pbM(image) {
  FsAssertText(nBit, "nBit");
  if (create) {
    uint32_t nWord = (nBit + 31) / 32;
    SetWord(kFsBitmapNBit, nBit);
    SetWord(kFsBitmapCSet, 0);
    SetWord(kFsBitmapHint, 0);
    SetWord(kFsBitmapNWord, nWord);
    for (uint32_t w = 0; w < nWord; w++) Bits()[w] = 0;
    return;
  }
  FsAssertText(Word(kFsBitmapNBit) == nBit, "nBitM == nBit");
  if (!recovery) FsAssertText(Word(kFsBitmapCSet) <= nBit, "cSetM <= nBitM");
  // The word count is derived from the bit count; a loaded image that says
  // otherwise would only mislead Find, so it is set again.
  SetWord(kFsBitmapNWord, (nBit + 31) / 32);
}

uint32_t FsBitmap::NBit() const { return Word(kFsBitmapNBit); }
uint32_t FsBitmap::CSet() const { return Word(kFsBitmapCSet); }

// Words are kept big-endian: a word is zero or not in either order, and a
// single bit is found by swapping the one word it lives in.
void FsBitmap::Set(uint32_t i) {
  FsAssertText(i < NBit(), "iBit < nBitM");
  uint8_t* w = pbM + kFsBitmapBits + (i / 32) * 4;
  FsPut32(w, FsGet32(w) | (0x80000000u >> (i % 32)));
  SetWord(kFsBitmapCSet, CSet() + 1);
}

void FsBitmap::Clear(uint32_t i) {
  FsAssertText(i < NBit(), "iBit < nBitM");
  uint8_t* w = pbM + kFsBitmapBits + (i / 32) * 4;
  FsPut32(w, FsGet32(w) & ~(0x80000000u >> (i % 32)));
  SetWord(kFsBitmapCSet, CSet() - 1);
}

bool FsBitmap::Test(uint32_t i) const {
  FsAssertText(i < NBit(), "iBit < nBitM");
  return (FsGet32(pbM + kFsBitmapBits + (i / 32) * 4) & (0x80000000u >> (i % 32))) != 0;
}

bool FsBitmap::AnySet(uint32_t first, uint32_t count) const {
  uint32_t nBit = NBit();
  if (first >= nBit) return false;
  uint64_t end64 = static_cast<uint64_t>(first) + count;
  uint32_t end = end64 > nBit ? nBit : static_cast<uint32_t>(end64);
  uint32_t i = first;
  while (i < end) {
    uint32_t word = FsGet32(pbM + kFsBitmapBits + (i / 32) * 4);
    uint32_t lo = i % 32;
    uint32_t n = 32 - lo;
    if (n > end - i) n = end - i;
    uint32_t tail = (lo + n >= 32) ? 0 : (0xFFFFFFFFu >> (lo + n));
    uint32_t mask = (0xFFFFFFFFu >> lo) & ~tail;
    if (word & mask) return true;
    i += n;
  }
  return false;
}

void FsBitmap::ClearAll() {
  uint32_t nWord = (NBit() + 31) / 32;
  for (uint32_t w = 0; w < nWord; w++) Bits()[w] = 0;
  SetWord(kFsBitmapCSet, 0);
}

namespace {

// The first word in [from, to) with a bit set, or `to`. Two words are
// tested at a time: a small bucket of a large zone is mostly zero words.
uint32_t FirstSetWord(const uint8_t* bits, uint32_t from, uint32_t to) {
  uint32_t i = from;
  for (; i + 2 <= to; i += 2) {
    uint64_t pair;
    memcpy(&pair, bits + i * 4, sizeof pair);
    if (pair) break;
  }
  for (; i < to; i++)
    if (FsGet32(bits + i * 4)) return i;
  return to;
}

}  // namespace

uint32_t FsBitmap::Find() {
  if (CSet() == 0) return 0xFFFFFFFFu;
  uint32_t nBit = NBit();
  uint32_t nWord = (nBit + 31) / 32;
  uint32_t hint = Word(kFsBitmapHint);
  if (hint >= nBit) hint = 0;
  uint32_t iw = hint / 32;
  const uint8_t* base = pbM + kFsBitmapBits;
  // Bits of the hint's word at or after the hint.
  uint32_t bits = FsGet32(base + iw * 4) & (0xFFFFFFFFu >> (hint % 32));
  if (bits == 0) {
    // The following words, then from the start; the hint's own word comes
    // last again, whole, so a bit before the hint is found too.
    uint32_t next = FirstSetWord(base, iw + 1, nWord);
    if (next == nWord) {
      next = FirstSetWord(base, 0, iw + 1);
      FsAssertText(next <= iw, "0");
    }
    iw = next;
    bits = FsGet32(base + iw * 4);
  }
  uint32_t bit = iw * 32 + static_cast<uint32_t>(__builtin_clz(bits));
  FsAssertText(bit < nBit, "0");
  SetWord(kFsBitmapHint, bit + 1);
  return bit;
}
