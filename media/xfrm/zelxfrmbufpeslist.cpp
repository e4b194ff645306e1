// The list of PES buffers of one file record.
#include "media/xfrm/zelxfrmbufpeslist.h"

#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {
// Collects buffers for one record and hands them out again in the order they were added.
// SetPosition gives the list its size, Add fills it, GetReadBufPes walks the same slots with its
// own count, and MarkWritten or ReleaseCheck empties it once writing and reading allow. Clearing
// returns the list to its constructed state, so SetPosition is needed again before the next fill.
constexpr const char* kTrace = "ZelTransform::Trace";
}

ZelXfrmBufPesList::ZelXfrmBufPesList()
    : ZelCore(kOwnerMom), sCurrentM(0), nLockM(0), nWriteCountM(0), nReadCountM(0),
      nReleasedCountM(0), nPositionM(-1), fWrittenM(0), fFullM(0), tITimeM(-1),
      nITimeSegmentM(-1), cSegmentsM(0), sListNetM(0), sReservedM(kHeaderBytes) {}

ZelXfrmBufPesList::~ZelXfrmBufPesList() {
  // Called without the lock: nobody else may be using a list that is being destroyed.
  ClearLocked();
  pNextListM = nullptr;
}

int32_t ZelXfrmBufPesList::Add(ZelXfrmBufPes* buffer) {
  ZelSpinGuard guard(&nLockM);
  ZelRtAssert(nWriteCountM < kMaxBuffers, "Add");
  // A reserve larger than the list gives room 0 rather than a wrapped value, and the 64-bit sum
  // below cannot overflow. With list net 131072 and 4 reserved, room is 131068.
  uint64_t room = sListNetM >= sReservedM ? sListNetM - sReservedM : 0;
  uint64_t after = uint64_t{sCurrentM} + buffer->nNetSizeM;
  if (after > room) {
    ZelLog(0, prierr, kTrace, "You Hit the Add Bug!");
    ZelLog(0, prierr, kTrace, "CURRENT SIZE:%d", static_cast<int32_t>(sCurrentM));
    ZelLog(0, prierr, kTrace, "BUF NET SIZE:%d", static_cast<int32_t>(buffer->nNetSizeM));
    ZelLog(0, prierr, kTrace, "LIST NET SIZE:%d", static_cast<int32_t>(sListNetM));
    ZelLog(0, prierr, kTrace, "RESERVED:%d", static_cast<int32_t>(sReservedM));
    ZelLog(0, prierr, kTrace, "POSITION:%d", nPositionM);
    ZelLog(0, prierr, kTrace, "STATS WC:%d RC:%d RRC:%d FW:%d", nWriteCountM, nReadCountM,
           nReleasedCountM, fWrittenM);
    ZelRtAssert(false, "Add");
  }
  int32_t full = 0;
  // Full comes with the 63rd buffer (count 62 on entry) or when the bytes fit exactly, such as
  // 131000 held plus 68 for a room of 131068.
  if (nWriteCountM == kMaxBuffers - 1 || after == room) {
    fFullM = 1;
    full = 1;
  }
  aBuffersM[nWriteCountM] = buffer;
  nWriteCountM++;
  sCurrentM = static_cast<uint32_t>(after);
  // Only the first buffer with an itime counts. Its index becomes relative to the record, so this
  // must run before cSegmentsM grows: 10 segments held and index 3 give 13.
  if (buffer->nITimeIndexM >= 0 && nITimeSegmentM < 0) {
    tITimeM = buffer->ITime();
    nITimeSegmentM = cSegmentsM + buffer->nITimeIndexM;
  }
  cSegmentsM += buffer->cSegmentsM;
  return full;
}

void ZelXfrmBufPesList::SetPosition(int32_t position, uint32_t listNetSize, uint32_t reserved) {
  ZelSpinGuard guard(&nLockM);
  nPositionM = position;
  sListNetM = listNetSize;
  sReservedM = reserved;
}

void ZelXfrmBufPesList::GetReadBufPes(ref<ZelXfrmBufPes>* out) {
  ZelSpinGuard guard(&nLockM);
  ZelRtAssert(nReadCountM <= nWriteCountM, "GetReadBufPes");
  // Null means nothing unread at the moment; a later Add can make more available.
  if (nReadCountM == nWriteCountM) {
    *out = nullptr;
    return;
  }
  *out = aBuffersM[nReadCountM];
  // The slot keeps its own reference until the list is cleared.
  nReadCountM++;
}

int32_t ZelXfrmBufPesList::MarkWritten() {
  ZelSpinGuard guard(&nLockM);
  if (fWrittenM) return 0;
  fWrittenM = 1;
  // Clearing also resets fWrittenM, so the list can start over as a new record.
  if (nReadCountM == 0 || nReleasedCountM == nWriteCountM) {
    ClearLocked();
    return 1;
  }
  return 0;
}

int32_t ZelXfrmBufPesList::ReleaseCheck(ZelXfrmBufPes*, int32_t mode) {
  ZelSpinGuard guard(&nLockM);
  if (mode == 1) {
    // Giving up clears only a written list from which at least one buffer was read.
    if (fWrittenM && nReadCountM > 0) {
      ClearLocked();
      return 1;
    }
    return 0;
  }
  // Counts the buffer being given back: with 3 added and 2 released, 2 + 1 reaches 3 and a written
  // list is cleared.
  if (fWrittenM && nReleasedCountM + 1 >= nWriteCountM) {
    ClearLocked();
    return 1;
  }
  nReleasedCountM = nReadCountM;
  return 0;
}

int32_t ZelXfrmBufPesList::FullyRead() {
  ZelSpinGuard guard(&nLockM);
  // A list that never became full is not fully read, even with every buffer handed out.
  return fFullM && nReadCountM == nWriteCountM;
}

int32_t ZelXfrmBufPesList::HasUnread() {
  ZelSpinGuard guard(&nLockM);
  return nReadCountM < nWriteCountM;
}

void ZelXfrmBufPesList::Clear() {
  ZelSpinGuard guard(&nLockM);
  ClearLocked();
}

// The caller holds the lock, or is the destructor.
void ZelXfrmBufPesList::ClearLocked() {
  for (int32_t i = 0; i < kSlots; i++) {
    if (aBuffersM[i]) {
      // The chunk goes back now, even if a reader still holds a reference to the buffer, which
      // then has a null pChunkM.
      aBuffersM[i]->ReturnMemoryChunk();
      aBuffersM[i] = nullptr;
    }
  }
  sCurrentM = 0;
  fWrittenM = fFullM = 0;
  nWriteCountM = nReadCountM = nReleasedCountM = 0;
  cSegmentsM = 0;
  // With size 0 there is no room, so Add rejects a non-empty buffer until SetPosition is called.
  sListNetM = 0;
  nPositionM = -1;
  tITimeM = -1;
  nITimeSegmentM = -1;
  sReservedM = kHeaderBytes;
}
