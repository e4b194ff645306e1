#pragma once
// The segment descriptor of a PES buffer: a 16-byte big-endian image, kept
// as that image in memory too, since records on disk carry the same bytes.
//   word 0: bits 0-7 stream id, 8-11 kind, 12-30 length, 31 dropped
//   word 1: 32-bit address of the data (a shared pool or a device window,
//           both mapped below 0x80000000 in every process)
//   words 2-3: 64-bit time stamp, nanoseconds
#include <cstdint>

#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

// Segment kinds the capture parser writes.
enum ZelPesKind : uint32_t {
  kPesKindContinuation = 2,
  kPesKindAudioHeader = 3,
  kPesKindAudioFrame = 4,
  kPesKindVideoHeader = 6,
  kPesKindSequence = 7,
  kPesKindIPicture = 8,
  kPesKindPPicture = 10,
  kPesKindBPicture = 11,
  kPesKindGop = 12,
  kPesKindData = 14,
};

struct ZelPesSegment {
  static constexpr uint32_t kDroppedBit = 0x80000000u;
  static constexpr uint32_t kMaxLength = 0x7ffff;

  uint8_t aBytesM[16];

  uint32_t Word0() const { return ZelGetBe32(aBytesM); }
  void SetWord0(uint32_t w) { ZelPutBe32(aBytesM, w); }
  uint32_t StreamId() const { return Word0() & 0xff; }
  uint32_t Kind() const { return (Word0() >> 8) & 0xf; }
  // The length field as stored (a dropped segment keeps its field).
  uint32_t LengthField() const { return (Word0() >> 12) & kMaxLength; }
  bool Dropped() const { return (Word0() & kDroppedBit) != 0; }
  // The length every check and sum uses: 0 when dropped.
  uint32_t Length() const { return Dropped() ? 0 : LengthField(); }
  bool IsVideo() const { return (StreamId() >> 4) == 0xE; }
  bool IsAudio() const { return (StreamId() >> 4) == 0xC; }

  void Set(uint32_t streamId, uint32_t kind, uint32_t length) {
    ZelRtAssert(length <= kMaxLength, "ZelPesSegment");
    SetWord0((streamId & 0xff) | (kind & 0xf) << 8 | length << 12);
  }
  void SetLength(uint32_t length) {
    ZelRtAssert(length <= kMaxLength, "ZelPesSegment");
    SetWord0((Word0() & ~(kMaxLength << 12)) | length << 12);
  }
  void SetDropped(bool dropped) {
    SetWord0(dropped ? Word0() | kDroppedBit : Word0() & ~kDroppedBit);
  }

  uint32_t AddressWord() const { return ZelGetBe32(aBytesM + 4); }
  void SetAddressWord(uint32_t a) { ZelPutBe32(aBytesM + 4, a); }
  uint8_t* Data() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(AddressWord())); }
  // REQUIRES: p lies below 0x80000000 (a shared pool or device window).
  void SetData(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    ZelRtAssert(a < 0x80000000u, "ZelPesSegment");
    SetAddressWord(static_cast<uint32_t>(a));
  }

  int64_t Time() const {
    return static_cast<int64_t>(static_cast<uint64_t>(ZelGetBe32(aBytesM + 8)) << 32 |
                                ZelGetBe32(aBytesM + 12));
  }
  void SetTime(int64_t t) {
    ZelPutBe32(aBytesM + 8, static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32));
    ZelPutBe32(aBytesM + 12, static_cast<uint32_t>(t));
  }
};
static_assert(sizeof(ZelPesSegment) == 16, "segment descriptor size");
