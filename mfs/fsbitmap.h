#pragma once
// FsBitmap: one bucket of a zone's buddy map, a set bit meaning "this aligned
// run is free as a whole". The bits stay in the map image as big-endian words
// (most significant bit first), so the image is read and written as it
// stands; the object is a small view kept beside the image.
#include <cstddef>
#include <cstdint>

#include "mfs/fszonemap.h"

class FsBitmap {
 public:
  // Placement into a view slot; asserts "s == sizeof(FsBitmap)".
  static void* operator new(size_t s, void* place);
  static void operator delete(void*, void*) {}

  // Bytes the image of nBit bits takes in a map (FsBitmapImageSize).
  static uint32_t ImageSize(uint32_t nBit) { return FsBitmapImageSize(nBit); }

  // REQUIRES: nBit != 0; image 4-byte aligned with ImageSize(nBit) bytes.
  // create: lays out an empty bitmap. Load: checks the image holds nBit bits
  // and, unless recovering, that its set count is sane.
  FsBitmap(uint8_t* image, uint32_t nBit, bool create, bool recovery);
  // An unplaced view (a zone's bucket slots before layout).
  FsBitmap() : pbM(nullptr) {}

  // REQUIRES: i < nBit (file-system assertion "iBit < nBitM").
  void Set(uint32_t i);    // also counts a bit that was set already
  void Clear(uint32_t i);
  bool Test(uint32_t i) const;

  // Whether any of the bits [first, first + count) is set (bits past the
  // end count as clear).
  bool AnySet(uint32_t first, uint32_t count) const;
  uint32_t CSet() const;
  uint32_t NBit() const;
  void ClearAll();
  // Next fit from the hint: the first set bit at or after it, cyclically;
  // 0xFFFFFFFF when no bit is set. The hint moves past the answer.
  uint32_t Find();

  uint8_t* Image() const { return pbM; }

 private:
  uint32_t Word(uint32_t off) const;
  void SetWord(uint32_t off, uint32_t v);
  uint32_t* Bits() const { return reinterpret_cast<uint32_t*>(pbM + kFsBitmapBits); }

  uint8_t* pbM;  // the image in the map
};
