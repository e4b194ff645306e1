#pragma once
// The bit buffer of the in-stream tags: fields are written most significant
// bit first, filling each byte from bit 7 down, with no gaps between them.
#include <cstdint>

#include "runtime/zelcore.h"

class GXTagBuffer : public ZelCore {
 public:
  // The codec's buffers hold a whole frame: 508 characters and framing.
  static constexpr uint32_t kCodecCapacity = 540;

  // Zero-filled storage of `capacity` bytes in this object's pool (owner 9),
  // all positions 0. Make with operator new(size, pool).
  explicit GXTagBuffer(uint32_t capacity);
  // Same capacity, positions and used bytes as `other`.
  explicit GXTagBuffer(const GXTagBuffer& other);
  ~GXTagBuffer() override;
  GXTagBuffer& operator=(const GXTagBuffer&) = delete;

  // --- writing (0, or 1 when the bits would pass the capacity: then
  // nothing is written) ---
  // The low n (<= 32) bits of value, most significant first.
  int32_t PutValue(int32_t n, uint32_t value);
  // The low n (<= 8) bits of byte.
  int32_t PutBits(int32_t n, uint8_t byte);
  int32_t PutByte(uint8_t byte);
  // n div 8 whole bytes, then the low n mod 8 bits of the next one.
  int32_t PutBytes(int32_t n, const uint8_t* bytes);
  int32_t PutZeros(int32_t n);

  // --- reading (never past the capacity; bits beyond it read as 0) ---
  // min(n, 32) bits right-aligned into *value; answers the bits taken.
  int32_t GetValue(int32_t n, uint32_t* value);
  // Whole bytes into out[0], out[1]...; the last n mod 8 bits right-aligned
  // in the final byte. REQUIRES: out holds (n + 7) / 8 bytes.
  int32_t GetBits(int32_t n, uint8_t* out);
  // GetBits without moving the read position.
  int32_t PeekBits(int32_t n, uint8_t* out);
  void Skip(int32_t n);
  void Rewind(int32_t n);
  void RewindToStart() { nReadByteM = nReadBitM = 0; }
  // Zero-fills the storage and sets every position to 0.
  void Clear();
  // 1 when the next n bits of this buffer and of other differ; neither read
  // position moves.
  int32_t Compare(int32_t n, GXTagBuffer* other);

  int32_t ReadPosition() const { return nReadByteM * 8 + nReadBitM; }
  int32_t WritePosition() const { return nWriteByteM * 8 + nWriteBitM; }
  int32_t BytesUsed() const { return nWriteByteM + (nWriteBitM ? 1 : 0); }
  int32_t BitsRemaining() const { return WritePosition() - ReadPosition(); }
  uint8_t* Storage() const { return pStorageM; }
  uint32_t Capacity() const { return nCapacityM; }
  int32_t WriteByteIndex() const { return nWriteByteM; }
  int32_t WriteBitIndex() const { return nWriteBitM; }
  // One '0' or '1' per written bit, NUL-terminated, from this object's pool;
  // the caller frees it with ZelMempool::Free.
  char* ToBitString() const;

 private:
  int32_t Fits(int32_t n) const { return n >= 0 && WritePosition() + n <= int32_t(nCapacityM * 8); }
  void SetReadPosition(int32_t bits);

  uint8_t* pStorageM;
  uint32_t nCapacityM;
  int32_t nReadByteM;
  int32_t nReadBitM;
  int32_t nWriteByteM;
  int32_t nWriteBitM;
};
