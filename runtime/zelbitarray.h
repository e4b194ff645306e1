#pragma once
// A bit array that keeps itself trimmed to its highest set bit. Bit i is in
// byte i / 8 under the mask 1 << (i mod 8); the data holds exactly
// (bit count + 7) / 8 bytes.
#include <cstdint>

class ZelMempool;

class ZelBitArray {
 public:
  ZelBitArray(ZelMempool* pool, int32_t owner)
      : pPoolM(pool), nOwnerM(owner), pDataM(nullptr), nBitsM(0) {}
  ~ZelBitArray();
  ZelBitArray(const ZelBitArray&) = delete;
  ZelBitArray& operator=(const ZelBitArray&) = delete;

  // REQUIRES: i >= 0 (assertion SetBit).
  void SetBit(int32_t i, int32_t value);
  int32_t TestBit(int32_t i) const;
  void ClearAll();
  void Resize(int32_t bits);
  void Assign(const ZelBitArray& other);
  // Lowest bit equal to value (1 or 0), or the bit count when there is none.
  int32_t FindFirst(int32_t value) const;
  uint8_t* Data(int32_t* bytes) const {
    *bytes = Bytes();
    return pDataM;
  }
  int32_t BitCount() const { return nBitsM; }

 private:
  int32_t Bytes() const { return (nBitsM + 7) / 8; }
  // Makes the data `bytes` long, clearing bytes beyond the old length.
  void SetBytes(int32_t bytes);

  ZelMempool* pPoolM;
  int32_t nOwnerM;
  uint8_t* pDataM;
  int32_t nBitsM;
};
