// Transform buffers and the PES buffer's chunk and checks.
#include "media/xfrm/zelxfrmbuf.h"

#include <cstdio>

#include "media/xfrm/zelrecordcachelink.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {
// Manages the chunk under a PES buffer and checks the segment table laid over it. TakeMemoryChunk
// gets a chunk from the pool, and ReturnMemoryChunk offers it to the record cache before the pool;
// the destructor ends with that same return. validate tests the table's address and count before
// it reads any segment. Undrop and Drop are the marking steps that segment editing builds on.
constexpr const char* kTrace = "ZelTransform::Trace";
char validateTextG[160];
// One text for the whole process: the next describe, on whichever buffer, overwrites it.
char describeTextG[80];
}  // namespace

ZelXfrmBuf::~ZelXfrmBuf() { pNextBufM = nullptr; }
const char* ZelXfrmBuf::className() { return "ZelXfrmBuf"; }
const char* ZelXfrmBuf::describe() { return "basic transform buffer"; }
const char* ZelXfrmBuf::validate(int32_t) { return nullptr; }
void ZelXfrmBuf::touch() {}

// The table offset of 4 places the segment table 4 bytes into the chunk. pSegmentsM stays null
// until the code filling the buffer sets it.
ZelXfrmBufPes::ZelXfrmBufPes(int32_t owner)
    : ZelXfrmBuf(owner), nTableOffsetM(4), pChunkM(nullptr), sChunkM(0), nRecordIndexM(-1),
      nNetSizeM(0), cSegmentsM(0), nITimeIndexM(-1), nEditStateM(0), pSegmentsM(nullptr),
      fRepositionM(0) {}

ZelXfrmBufPes::~ZelXfrmBufPes() { ReturnMemoryChunk(); }

const char* ZelXfrmBufPes::className() { return "ZelXfrmBufPes"; }

const char* ZelXfrmBufPes::describe() {
  // An itime of 2500000000 prints as 2500; a buffer without one prints 0.
  uint32_t ms = nITimeIndexM >= 0 ? static_cast<uint32_t>(ITime() / 1000000) : 0;
  snprintf(describeTextG, sizeof describeTextG, "PES buffer, %d segments, itime %lu", cSegmentsM,
           static_cast<unsigned long>(ms));
  return describeTextG;
}

const char* ZelXfrmBufPes::validate(int32_t strict) {
  // Outside strict mode, a buffer with a net size but no segments set up yet passes.
  if (!strict && cSegmentsM == 0 && nNetSizeM > 0) return nullptr;
  // Must precede the loop, which reads through pSegmentsM. A table pointer left from an earlier
  // chunk fails here.
  if (pChunkM == nullptr || pSegmentsM != reinterpret_cast<ZelPesSegment*>(pChunkM + nTableOffsetM))
    return "PES buffer segment address setup is invalid";
  if (cSegmentsM <= 0) {
    ZelLog(0, prierr, kTrace, "PesBuffer Segment Count:%d 0x%x", cSegmentsM, cSegmentsM);
    return "PES buffer segment count is invalid";
  }
  if (cSegmentsM > kMaxSegments) {
    ZelLog(0, prierr, kTrace, "PesBuffer Segment Count:%d 0x%x too large", cSegmentsM, cSegmentsM);
    return "PES buffer segment count is too large";
  }
  uint32_t sum = 0;
  for (int32_t i = 0; i < cSegmentsM; i++) {
    const ZelPesSegment* s = Segment(i);
    uint32_t length = s->Length();
    if (length >= nNetSizeM) {
      snprintf(validateTextG, sizeof validateTextG, "PES buffer segment %d has an odd size (%ld)", i,
               static_cast<long>(length));
      return validateTextG;
    }
    if (length % 4 != 0) {
      snprintf(validateTextG, sizeof validateTextG,
               "PES buffer segment %d length is not word aligned (%ld)", i, static_cast<long>(length));
      return validateTextG;
    }
    if (s->AddressWord() % 4 != 0) {
      snprintf(validateTextG, sizeof validateTextG,
               "PES buffer segment %d address is not word aligned (%#lx)", i,
               static_cast<unsigned long>(s->AddressWord()));
      return validateTextG;
    }
    sum += length;
  }
  // Each segment costs 16 bytes of table, so a net size of 4096 with 10 segments leaves 4096 - 160
  // = 3936 bytes for data.
  uint32_t maximal = nNetSizeM - 16u * static_cast<uint32_t>(cSegmentsM);
  if (sum > maximal) {
    ZelLog(0, prierr, kTrace, "PESBuffer Computed Length:%d", static_cast<int32_t>(sum));
    ZelLog(0, prierr, kTrace, "PesBuf Maximal Length:%d", static_cast<int32_t>(maximal));
    ZelLog(0, prierr, kTrace, "PesBuf NetSize:%d", static_cast<int32_t>(nNetSizeM));
    return "PES buffer sum of segment sizes exceeds buffer size";
  }
  return nullptr;
}

ZelStatus ZelXfrmBufPes::TakeMemoryChunk(uint32_t size) {
  // The old chunk goes first, so when the pool has none the buffer ends up with no chunk and size
  // 0. Only pChunkM and sChunkM are set; the table pointer is the caller's job.
  ReturnMemoryChunk();
  void* chunk = Pool()->GetChunk(size, kOwnerMom);
  if (!chunk) return 0x4000a;
  pChunkM = static_cast<uint8_t*>(chunk);
  sChunkM = size;
  return 0;
}

void ZelXfrmBufPes::ReturnMemoryChunk() {
  if (pChunkM) {
    ZelXfrmBufPes* self = this;
    // Runs while pChunkM is still set, since the cache gets only the buffer to find the chunk by.
    // Any nonzero answer, including having no cache, sends the chunk to the pool.
    if (ZelRecordCacheRelease(&self, 1) != 0) Pool()->ReturnChunk(pChunkM);
  }
  // A second call then finds nothing to return, as when a list clears a buffer and its destructor
  // runs later.
  pChunkM = nullptr;
  sChunkM = 0;
}

void ZelXfrmBufPes::Undrop() {
  for (int32_t i = 0; i < cSegmentsM; i++)
    if (Segment(i)->Kind() != kPesKindData) Segment(i)->SetDropped(false);
}

void ZelXfrmBufPes::Drop(int32_t i) {
  // The kind test sits here so that editing loops can call Drop on every segment without checking.
  if (Segment(i)->Kind() != kPesKindData) Segment(i)->SetDropped(true);
}
