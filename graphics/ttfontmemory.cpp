// Engine blocks: a four-word header (magic, size, slot, reserved), the
// caller's bytes, then the guard bytes 0x5A 0xF0.
#include "graphics/ttfontmemory.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zelcore.h"

namespace {

// A request for 100 bytes takes 118 from the pool: the caller's bytes start at 16 and the guard at
// 116.
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kGuardBytes = 2;

uint32_t* HeaderOf(void* block) { return reinterpret_cast<uint32_t*>(static_cast<char*>(block) - kHeaderBytes); }

// The slot number is kept in the header so that Free and Resize reach the table entry without a
// search.
void WriteFrame(uint32_t* header, uint32_t size, int32_t slot) {
  header[0] = TtMemory::kBlockMagic;
  header[1] = size;
  header[2] = static_cast<uint32_t>(slot);
  header[3] = 0;
  // The guard follows the caller's last byte at whatever alignment that leaves, so it is written
  // as bytes.
  uint8_t* guard = reinterpret_cast<uint8_t*>(header) + kHeaderBytes + size;
  guard[0] = 0x5A;
  guard[1] = 0xF0;
}

}  // namespace

TtMemory* TtMemory::Create(ZelMempool* pool, ZelStatus* status) {
  auto* m = static_cast<TtMemory*>(pool->GetSBlock(sizeof(TtMemory), kOwnerFont, 0));
  void** slots = m ? static_cast<void**>(pool->GetSBlock(kSlots * sizeof(void*), kOwnerFont, 0)) : nullptr;
  if (!slots) {
    if (m) pool->Free(m);
    if (status) *status = kTtErrNoMemory;
    return nullptr;
  }
  // A null entry is a free slot.
  memset(slots, 0, kSlots * sizeof(void*));
  m->nMagic1M = kMagic1;
  m->nLiveM = 0;
  m->nSlotCountM = kSlots;
  m->ppSlotsM = slots;
  // A role starts free but with no block, so its first GetScratch allocates one.
  for (Scratch& s : m->aScratchM) s = {nullptr, 0, 1};
  m->nSearchM = 0;
  m->nMagic2M = kMagic2;
  m->nMagic3M = kMagic3;
  m->pPoolM = pool;
  if (status) *status = kZelOk;
  return m;
}

// The scratch blocks go first, because Free still needs the slot table and the pool pointer in the
// context.
void TtMemory::Destroy(TtMemory* m) {
  if (!m) return;
  for (Scratch& s : m->aScratchM) {
    if (s.block) m->Free(s.block);
    s = {nullptr, 0, 1};
  }
  ZelMempool* pool = m->pPoolM;
  pool->Free(m->ppSlotsM);
  m->nMagic1M = 0;
  pool->Free(m);
}

void* TtMemory::Alloc(uint32_t size, ZelStatus* status) {
  if (status) *status = kZelOk;
  // The slot is found first: a full table must fail, not spin (the board's
  // search went round forever).
  int32_t slot = -1;
  for (int32_t i = 0; i < nSlotCountM; i++) {
    // The search starts at the slot taken last and wraps: from 500 it tries 500, 0, 1 and so on.
    int32_t at = (nSearchM + i) % nSlotCountM;
    if (!ppSlotsM[at]) {
      slot = at;
      break;
    }
  }
  void* raw = nullptr;
  // The size test comes before the sum, so adding the frame cannot wrap.
  if (slot >= 0 && size <= kMaxBlock) raw = pPoolM->GetSBlock(kHeaderBytes + size + kGuardBytes, kOwnerFont, 0);
  if (!raw) {
    if (status) *status = kTtErrNoMemory;
    return nullptr;
  }
  auto* header = static_cast<uint32_t*>(raw);
  WriteFrame(header, size, slot);
  void* block = static_cast<char*>(raw) + kHeaderBytes;
  ppSlotsM[slot] = block;
  nLiveM++;
  nSearchM = slot;
  return block;
}

void* TtMemory::AllocZero(uint32_t size, ZelStatus* status) {
  void* block = Alloc(size, status);
  if (block) memset(block, 0, size);
  return block;
}

void TtMemory::Free(void* block) {
  if (!block) return;
  uint32_t* header = HeaderOf(block);
  uint32_t slot = header[2];
  // The entry is cleared only if it still names this block, which leaves another block's entry
  // alone.
  if (slot < static_cast<uint32_t>(nSlotCountM) && ppSlotsM[slot] == block) ppSlotsM[slot] = nullptr;
  nLiveM--;
  header[0] = 0;
  pPoolM->Free(header);
}

// The new block is obtained before the old one is freed, so a failure leaves the caller's block
// valid. The block moves even when it shrinks, and nLiveM stays the same. The scratch table is not
// updated, so a role's own block must not be passed here.
void* TtMemory::Resize(void* block, uint32_t size) {
  if (!block) return Alloc(size);
  if (size > kMaxBlock) return nullptr;
  uint32_t* header = HeaderOf(block);
  int32_t slot = static_cast<int32_t>(header[2]);
  uint32_t old = header[1];
  void* raw = pPoolM->GetSBlock(kHeaderBytes + size + kGuardBytes, kOwnerFont, 0);
  if (!raw) return nullptr;
  memcpy(static_cast<char*>(raw) + kHeaderBytes, block, old < size ? old : size);
  pPoolM->Free(header);
  WriteFrame(static_cast<uint32_t*>(raw), size, slot);
  void* moved = static_cast<char*>(raw) + kHeaderBytes;
  if (slot >= 0 && slot < nSlotCountM) ppSlotsM[slot] = moved;
  return moved;
}

// A role whose block is in use answers with an ordinary block, so nested use works. A free block
// that is too small is replaced, not resized, and its contents are lost: after a 190-byte request,
// 120 reuses the block and 400 replaces it.
void* TtMemory::GetScratch(uint32_t size, int32_t role) {
  Scratch& s = aScratchM[role];
  if (!s.free) return Alloc(size);
  if (s.size < size || !s.block) {
    Free(s.block);
    s.block = Alloc(size);
    // Size 0 after a failure makes the next request try again.
    s.size = s.block ? size : 0;
    if (!s.block) return nullptr;
  }
  s.free = 0;
  return s.block;
}

void TtMemory::ReleaseScratch(void* block, int32_t role) {
  if (!block) return;
  Scratch& s = aScratchM[role];
  // The address alone tells the role's block, which stays allocated, from an ordinary one.
  if (block == s.block)
    s.free = 1;
  else
    Free(block);
}

// --- streams ---

TtStream* TtStream::Create(TtMemory* memory, const uint8_t* bytes, uint32_t length) {
  auto* s = static_cast<TtStream*>(memory->Alloc(sizeof(TtStream)));
  if (!s) return nullptr;
  s->pBytesM = bytes;
  s->nPosM = s->nBaseM = 0;
  // Null bytes give an empty range, so a read fails before it touches the pointer.
  s->nEndM = bytes ? length : 0;
  s->nFileLengthM = s->nEndM;
  s->nKindM = kKindFile;
  s->nFailedM = 0;
  s->pMemoryM = memory;
  return s;
}

TtStream* TtStream::Open(TtMemory* memory, const TtStream* parent, uint32_t offset, uint32_t length,
                         int32_t inScratch) {
  // The 64-bit sum cannot wrap. The limit is the file's length, so the range may lie outside the
  // parent's own range.
  if (static_cast<uint64_t>(offset) + length > parent->nFileLengthM) return nullptr;
  auto* s = static_cast<TtStream*>(inScratch ? memory->GetScratch(sizeof(TtStream), kTtScratchStream)
                                             : memory->Alloc(sizeof(TtStream)));
  if (!s) return nullptr;
  s->pBytesM = parent->pBytesM;
  s->nPosM = s->nBaseM = offset;
  s->nEndM = offset + length;
  s->nFileLengthM = parent->nFileLengthM;
  s->nKindM = kKindRange;
  s->nFailedM = 0;
  s->pMemoryM = memory;
  return s;
}

void TtStream::Close(TtStream* s) {
  if (!s) return;
  s->pMemoryM->ReleaseScratch(s, kTtScratchStream);
}

// Moving to the end makes later reads of one byte or more fail too; the false result lets Need
// return it directly.
bool TtStream::Fail() {
  nFailedM = 1;
  nPosM = nEndM;
  return false;
}

uint32_t TtStream::ReadLong() {
  if (!Need(4)) return 0;
  const uint8_t* p = pBytesM + nPosM;
  nPosM += 4;
  // The first byte is widened to unsigned because 0x80 or more shifted by 24 would reach an int's
  // sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}


void TtStream::Read(void* out, uint32_t n) {
  if (!Need(n)) return;
  memcpy(out, pBytesM + nPosM, n);
  nPosM += n;
}

void TtStream::Skip(uint32_t n) {
  if (Need(n)) nPosM += n;
}

// The offset may equal the size. A successful seek moves the position but leaves an earlier
// failure marked.
void TtStream::Seek(uint32_t offset) {
  if (offset > nEndM - nBaseM) {
    nFailedM = 1;
    nPosM = nEndM;
    return;
  }
  nPosM = nBaseM + offset;
}
