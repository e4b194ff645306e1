// The bit reader over an object's frames.
#include "satellite/guide/apgfieldprogram.h"

#include <cstring>

#include "runtime/mempool.h"
#include "satellite/guide/apgsorter.h"

ApgFieldLexer::ApgFieldLexer(ApgSorter* sorter) : ZelCore(kOwnerApg), pSorterM(sorter) { Reload(); }
ApgFieldLexer::~ApgFieldLexer() = default;

void ApgFieldLexer::Reload() {
  const ApgFrameRef* frame = pSorterM->CurrentFrame();
  if (!frame || !frame->valid) {
    frameM.Clear();
    pReadM = pEndM = nullptr;
    bitM = 0;
    return;
  }
  frameM = *frame;
  pReadM = frameM.payload;
  bitM = 0;
  uint32_t n = frameM.payloadBytes;
  if (frameM.IsStart()) {
    if (frameM.ObjectSize() < n) n = frameM.ObjectSize();
    countM = 0;
    networkIdM = frameM.NetworkId();
    scidM = frameM.Scid();
    carouselM = frameM.Carousel();
    objectFrameLengthM = frameM.ObjectFrameLength();
    objectSizeM = frameM.ObjectSize();
  }
  pEndM = pReadM + n;
}

int32_t ApgFieldLexer::EnsureByte() {
  while (frameM.valid && pReadM >= pEndM) {
    pSorterM->NextFrameOfObject();
    const ApgFrameRef* next = pSorterM->CurrentFrame();
    // The next object's start frame is not this object's.
    if (next && next->valid && next->IsStart()) {
      frameM.Clear();
      break;
    }
    Reload();
  }
  if (!frameM.valid) {
    pReadM = pEndM = nullptr;
    return 0;
  }
  return 1;
}

uint32_t ApgFieldLexer::ReadBits(uint32_t n) {
  uint32_t value = 0;
  while (n > 0) {
    if (!EnsureByte()) return 0;
    uint32_t avail = 8 - bitM;
    uint32_t take = n < avail ? n : avail;
    uint32_t bits = (*pReadM >> (avail - take)) & ((1u << take) - 1);
    value = take == 32 ? bits : (value << take) | bits;
    bitM += take;
    n -= take;
    if (bitM == 8) {
      bitM = 0;
      pReadM++;
      countM++;
    }
  }
  return value;
}

void ApgFieldLexer::SkipBits(uint32_t n) {
  while (n >= 32) {
    ReadBits(32);
    n -= 32;
  }
  if (n) ReadBits(n);
}

void ApgFieldLexer::SkipBytes(uint32_t n) {
  while (n > 0) {
    if (!EnsureByte()) return;
    uint32_t have = static_cast<uint32_t>(pEndM - pReadM);
    uint32_t take = n < have ? n : have;
    pReadM += take;
    countM += take;
    n -= take;
  }
}

int32_t ApgFieldLexer::ReadBytesInto(uint8_t* out, uint32_t n) {
  while (n > 0) {
    if (!EnsureByte()) return 0;
    uint32_t have = static_cast<uint32_t>(pEndM - pReadM);
    uint32_t take = n < have ? n : have;
    memcpy(out, pReadM, take);
    out += take;
    pReadM += take;
    countM += take;
    n -= take;
  }
  return 1;
}

uint8_t* ApgFieldLexer::ReadBytes(uint32_t n, ZelMempool* pool) {
  auto* buffer = static_cast<uint8_t*>(pool->Alloc(n + 1, kOwnerApg));
  if (!ReadBytesInto(buffer, n)) {
    pool->Free(buffer);
    return nullptr;
  }
  buffer[n] = 0;
  return buffer;
}

void ApgFieldLexer::SkipTo(const Pos& p, uint32_t n) {
  uint32_t goal = p.bytes + n;
  if (countM < goal) SkipBytes(goal - countM);
}
