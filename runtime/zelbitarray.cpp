#include "runtime/zelbitarray.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"

ZelBitArray::~ZelBitArray() { ClearAll(); }

void ZelBitArray::SetBytes(int32_t bytes) {
  int32_t old = Bytes();
  if (bytes == 0) {
    if (pDataM) pPoolM->Free(pDataM);
    pDataM = nullptr;
    return;
  }
  if (pDataM) {
    pDataM = static_cast<uint8_t*>(pPoolM->Realloc(pDataM, static_cast<uint32_t>(bytes)));
  } else {
    pDataM = static_cast<uint8_t*>(pPoolM->Alloc(static_cast<uint32_t>(bytes), nOwnerM));
    old = 0;
  }
  if (bytes > old) memset(pDataM + old, 0, static_cast<size_t>(bytes - old));
}

void ZelBitArray::SetBit(int32_t i, int32_t value) {
  ZelRtAssert(i >= 0, "SetBit");
  if (i / 8 >= Bytes()) {
    if (!value) return;
    SetBytes((i + 8) / 8);
    nBitsM = i + 1;
  }
  uint8_t mask = static_cast<uint8_t>(1u << (i % 8));
  if (value) {
    pDataM[i / 8] |= mask;
    if (i >= nBitsM) nBitsM = i + 1;
    return;
  }
  pDataM[i / 8] &= static_cast<uint8_t>(~mask);
  if (i / 8 != Bytes() - 1 || pDataM[i / 8] != 0) return;
  // The last byte emptied: trim to one past the highest bit still set.
  int32_t byte = i / 8;
  while (byte >= 0 && pDataM[byte] == 0) byte--;
  if (byte < 0) {
    ClearAll();
    return;
  }
  int32_t bit = 7;
  while (!(pDataM[byte] & (1u << bit))) bit--;
  int32_t bits = byte * 8 + bit + 1;
  SetBytes((bits + 7) / 8);
  nBitsM = bits;
}

int32_t ZelBitArray::TestBit(int32_t i) const {
  if (i < 0 || i >= nBitsM) return 0;
  return (pDataM[i / 8] >> (i % 8)) & 1;
}

void ZelBitArray::ClearAll() {
  SetBytes(0);
  nBitsM = 0;
}

void ZelBitArray::Resize(int32_t bits) {
  ZelRtAssert(bits >= 0, "Resize");
  if (bits == 0) {
    ClearAll();
    return;
  }
  if ((bits + 7) / 8 != Bytes()) SetBytes((bits + 7) / 8);
  nBitsM = bits;
}

void ZelBitArray::Assign(const ZelBitArray& other) {
  if (&other == this) return;
  ClearAll();
  int32_t bytes = other.Bytes();
  if (bytes == 0) return;
  pDataM = static_cast<uint8_t*>(pPoolM->Alloc(static_cast<uint32_t>(bytes), nOwnerM));
  memcpy(pDataM, other.pDataM, static_cast<size_t>(bytes));
  nBitsM = other.nBitsM;
}

int32_t ZelBitArray::FindFirst(int32_t value) const {
  uint8_t skip = value ? 0x00 : 0xff;
  int32_t bytes = Bytes();
  int32_t byte = 0;
  while (byte < bytes && pDataM[byte] == skip) byte++;
  if (byte == bytes) return nBitsM;
  int32_t bit = 0;
  while (((pDataM[byte] >> bit) & 1) != (value ? 1 : 0)) bit++;
  int32_t found = byte * 8 + bit;
  return found < nBitsM ? found : nBitsM;
}
