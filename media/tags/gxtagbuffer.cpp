/*
 * Holds a fixed number of bits, most significant first, with separate read and write positions.
 * Puts check that the bits fit and answer 1 if not. Gets run through GetValue, which is bounded by
 * the capacity rather than the write position, supplies zeros beyond it and answers how many bits
 * it really took.
 */
#include "media/tags/gxtagbuffer.h"

#include <cstring>

#include "runtime/mempool.h"

// Capacity 0 still allocates one byte, but nCapacityM stays 0 and reads take nothing.
GXTagBuffer::GXTagBuffer(uint32_t capacity)
    : ZelCore(kOwnerExecutive),
      pStorageM(static_cast<uint8_t*>(Pool()->AllocZero(capacity ? capacity : 1, kOwnerExecutive))),
      nCapacityM(capacity),
      nReadByteM(0),
      nReadBitM(0),
      nWriteByteM(0),
      nWriteBitM(0) {}

// The delegated constructor gives the copy its own zeroed storage; both positions carry over.
GXTagBuffer::GXTagBuffer(const GXTagBuffer& other) : GXTagBuffer(other.nCapacityM) {
  memcpy(pStorageM, other.pStorageM, static_cast<size_t>(other.BytesUsed()));
  nReadByteM = other.nReadByteM;
  nReadBitM = other.nReadBitM;
  nWriteByteM = other.nWriteByteM;
  nWriteBitM = other.nWriteBitM;
}

GXTagBuffer::~GXTagBuffer() { Pool()->Free(pStorageM); }

int32_t GXTagBuffer::PutBits(int32_t n, uint8_t byte) {
  // Leaves before touching storage: in a full buffer nWriteByteM is one past the last byte.
  if (n == 0) return 0;
  if (n < 0 || n > 8 || !Fits(n)) return 1;
  uint32_t bits = byte & ((1u << n) - 1);
  int32_t room = 8 - nWriteBitM;
  // Bits below the used ones may hold stale data after a copy: clear them.
  uint8_t& open = pStorageM[nWriteByteM];
  open = static_cast<uint8_t>(open & ~(0xFFu >> nWriteBitM));
  if (n <= room) {
    open = static_cast<uint8_t>(open | bits << (room - n));
    nWriteBitM += n;
    if (nWriteBitM == 8) {
      nWriteByteM++;
      nWriteBitM = 0;
    }
    return 0;
  }
  // The high bits finish the open byte and the rest start the next. With 6 bits used, putting
  // 10110 adds 10 here and stores 110 as 0xC0 in the next byte.
  int32_t rest = n - room;
  open = static_cast<uint8_t>(open | bits >> rest);
  nWriteByteM++;
  pStorageM[nWriteByteM] = static_cast<uint8_t>(bits << (8 - rest));
  nWriteBitM = rest;
  return 0;
}

int32_t GXTagBuffer::PutByte(uint8_t byte) {
  if (nWriteBitM != 0) return PutBits(8, byte);
  if (!Fits(8)) return 1;
  pStorageM[nWriteByteM++] = byte;
  return 0;
}

int32_t GXTagBuffer::PutValue(int32_t n, uint32_t value) {
  // Checking the whole width first means the value goes in entirely or not at all, so the inner
  // puts' results need no test.
  if (n < 0 || n > 32 || !Fits(n)) return 1;
  // The odd bits go first: 1000 in 13 bits is 3 in 5 bits, then 0xE8.
  int32_t head = n % 8;
  if (head) PutBits(head, static_cast<uint8_t>(value >> (n - head)));
  for (int32_t shift = n - head - 8; shift >= 0; shift -= 8) PutByte(static_cast<uint8_t>(value >> shift));
  return 0;
}

int32_t GXTagBuffer::PutBytes(int32_t n, const uint8_t* bytes) {
  if (n < 0 || !Fits(n)) return 1;
  int32_t whole = n / 8;
  for (int32_t i = 0; i < whole; i++) PutByte(bytes[i]);
  // The last n % 8 bits come from the low end of their byte, the layout GetBits produces, whereas
  // storage fills from the high end.
  return PutBits(n % 8, n % 8 ? bytes[whole] : 0);
}

int32_t GXTagBuffer::PutZeros(int32_t n) {
  if (n < 0 || !Fits(n)) return 1;
  for (; n > 0; n -= 8) PutBits(n < 8 ? n : 8, 0);
  return 0;
}

int32_t GXTagBuffer::GetValue(int32_t n, uint32_t* value) {
  int32_t m = n < 0 ? 0 : n > 32 ? 32 : n;
  int32_t position = ReadPosition();
  int32_t end = static_cast<int32_t>(nCapacityM * 8);
  uint32_t v = 0;
  int32_t taken = 0;
  // With 5 bits left, a read of 13 answers 5 and the value ends in 8 zeros.
  for (int32_t i = 0; i < m; i++) {
    uint32_t bit = 0;
    if (position < end) {
      bit = (pStorageM[position >> 3] >> (7 - (position & 7))) & 1;
      position++;
      taken++;
    }
    v = v << 1 | bit;
  }
  SetReadPosition(position);
  *value = v;
  return taken;
}

int32_t GXTagBuffer::GetBits(int32_t n, uint8_t* out) {
  if (n <= 0) return 0;
  int32_t taken = 0;
  uint32_t v = 0;
  int32_t whole = n / 8;
  for (int32_t i = 0; i < whole; i++) {
    taken += GetValue(8, &v);
    out[i] = static_cast<uint8_t>(v);
  }
  if (n % 8) {
    taken += GetValue(n % 8, &v);
    out[whole] = static_cast<uint8_t>(v);
  }
  return taken;
}

int32_t GXTagBuffer::PeekBits(int32_t n, uint8_t* out) {
  int32_t taken = GetBits(n, out);
  // Goes back by the bits taken, not by n, which near the end would overshoot the starting
  // position.
  Rewind(taken);
  return taken;
}

void GXTagBuffer::SetReadPosition(int32_t bits) {
  int32_t end = static_cast<int32_t>(nCapacityM * 8);
  if (bits < 0) bits = 0;
  if (bits > end) bits = end;
  nReadByteM = bits / 8;
  nReadBitM = bits % 8;
}

// A negative count is treated as 0, so Skip never moves back.
void GXTagBuffer::Skip(int32_t n) { SetReadPosition(ReadPosition() + (n > 0 ? n : 0)); }

void GXTagBuffer::Rewind(int32_t n) { SetReadPosition(ReadPosition() - (n > 0 ? n : 0)); }

void GXTagBuffer::Clear() {
  memset(pStorageM, 0, nCapacityM);
  nReadByteM = nReadBitM = nWriteByteM = nWriteBitM = 0;
}

// Answers 1 on a difference and restores both read positions. Bits past a capacity compare as
// zeros.
int32_t GXTagBuffer::Compare(int32_t n, GXTagBuffer* other) {
  int32_t mine = ReadPosition();
  int32_t theirs = other->ReadPosition();
  int32_t differ = 0;
  for (int32_t left = n; left > 0 && !differ; left -= 32) {
    uint32_t a = 0, b = 0;
    GetValue(left < 32 ? left : 32, &a);
    other->GetValue(left < 32 ? left : 32, &b);
    differ = a != b;
  }
  SetReadPosition(mine);
  other->SetReadPosition(theirs);
  return differ;
}

// The text comes from this buffer's pool and passes to the caller, who must free it there.
char* GXTagBuffer::ToBitString() const {
  int32_t bits = WritePosition();
  char* text = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(bits) + 1, kOwnerExecutive));
  for (int32_t i = 0; i < bits; i++) text[i] = (pStorageM[i >> 3] >> (7 - (i & 7))) & 1 ? '1' : '0';
  text[bits] = '\0';
  return text;
}
