#pragma once
// The font engine's memory context and byte streams. Every engine block is
// registered in its context's slot table and framed by a header and two guard
// bytes; six scratch blocks keep one glyph's work areas for the next glyph.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

enum : ZelStatus {
  kTtErrNoScaler = 10000,   // a scaler made without a memory context
  kTtErrNoMemory = 10008,   // the pool or the slot table has no room
  kTtErrBadFile = 10009,    // a file without the tables the engine needs
};

// Scratch roles.
enum TtScratchRole : int32_t {
  kTtScratchOutline = 0,
  kTtScratchPoints = 1,
  kTtScratchStream = 2,
  kTtScratchInstructions = 3,
  kTtScratchConverter = 4,
  kTtScratchBitmap = 5,
  kTtScratchRoles = 6,
};

class TtMemory {
 public:
  static constexpr uint32_t kMagic1 = 0xAB1500FF;
  static constexpr uint32_t kMagic2 = 0xAA005501;
  static constexpr uint32_t kMagic3 = 0xA5A55A5A;
  static constexpr uint32_t kBlockMagic = 0xAA53C5AA;
  static constexpr int32_t kSlots = 501;
  // Larger asks come only from damaged files.
  static constexpr uint32_t kMaxBlock = 0x400000;

  // A new context in the pool (font owner), or null with *status 10008.
  static TtMemory* Create(ZelMempool* pool, ZelStatus* status);
  // Frees the scratch blocks, the slot table and the context. REQUIRES: the
  // owners of registered blocks freed them before.
  static void Destroy(TtMemory* memory);

  // A registered block of size bytes (not cleared), or null with *status
  // (may be null) 10008 when the pool or all 501 slots are taken.
  void* Alloc(uint32_t size, ZelStatus* status = nullptr);
  // As Alloc, cleared.
  void* AllocZero(uint32_t size, ZelStatus* status = nullptr);
  // Null-safe. REQUIRES: a block of this context.
  void Free(void* block);
  // The block moved or grown to size bytes in the same slot; null (the old
  // block left as it was) when the pool has no room.
  void* Resize(void* block, uint32_t size);
  // The role's scratch block of at least size bytes when it is free, else an
  // ordinary block; null when there is no room. Give it back with
  // ReleaseScratch.
  void* GetScratch(uint32_t size, int32_t role);
  void ReleaseScratch(void* block, int32_t role);

  // Blocks registered now (tests and checks).
  int32_t LiveBlocks() const { return nLiveM; }
  ZelMempool* Pool() const { return pPoolM; }

 private:
  struct Scratch {
    void* block;
    uint32_t size;
    int32_t free;
  };
  uint32_t nMagic1M;
  int32_t nLiveM;
  int32_t nSlotCountM;
  void** ppSlotsM;
  Scratch aScratchM[kTtScratchRoles];
  int32_t nSearchM;
  uint32_t nMagic2M;
  uint32_t nMagic3M;
  ZelMempool* pPoolM;
};

// A byte stream over a font file's bytes or a range of them. Every read is
// checked against the stream's end: a read past it answers 0 and marks the
// stream failed, so a decoder checks Failed() once at the end.
class TtStream {
 public:
  enum : uint8_t { kKindRange = 2, kKindFile = 3 };

  // A whole-file stream, or null when there is no room.
  static TtStream* Create(TtMemory* memory, const uint8_t* bytes, uint32_t length);
  // A stream over [offset, offset + length) of the parent's file, or null
  // when the range is not inside the file or there is no room; inScratch
  // puts it in the role-2 scratch block.
  static TtStream* Open(TtMemory* memory, const TtStream* parent, uint32_t offset, uint32_t length,
                        int32_t inScratch);
  // Null-safe.
  static void Close(TtStream* stream);

  // Inline: the glyph decoder reads every point's flags and deltas here.
  int32_t ReadShort() {
    if (!Need(2)) return 0;
    const uint8_t* p = pBytesM + nPosM;
    nPosM += 2;
    return static_cast<int16_t>(p[0] << 8 | p[1]);
  }
  uint16_t ReadUShort() { return static_cast<uint16_t>(ReadShort()); }
  uint32_t ReadLong();
  uint8_t ReadByte() { return Need(1) ? pBytesM[nPosM++] : 0; }
  // Copies n bytes; a short stream copies nothing and fails.
  void Read(void* out, uint32_t n);
  void Skip(uint32_t n);
  // Position relative to the base; a seek past the end fails the stream.
  void Seek(uint32_t offset);
  uint32_t Tell() const { return nPosM - nBaseM; }
  void Rewind() { nPosM = nBaseM; }
  uint32_t Size() const { return nEndM - nBaseM; }
  uint32_t Left() const { return nEndM - nPosM; }
  int32_t Failed() const { return nFailedM; }
  // The bytes from the base (borrowed from the owner of the file's bytes).
  const uint8_t* Base() const { return pBytesM + nBaseM; }
  // The whole file's length (a range stream's parent's).
  uint32_t FileLength() const { return nFileLengthM; }

 private:
  bool Need(uint32_t n) { return nEndM - nPosM >= n || Fail(); }
  bool Fail();

  const uint8_t* pBytesM;
  uint32_t nPosM;
  uint32_t nEndM;
  uint32_t nBaseM;
  uint32_t nFileLengthM;
  uint8_t nKindM;
  int32_t nFailedM;
  TtMemory* pMemoryM;
};
