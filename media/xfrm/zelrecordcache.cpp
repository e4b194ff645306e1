// The record cache: slots, claims, reads and the readers' rate windows.
#include "media/xfrm/zelrecordcache.h"

#include <cstring>

#include "media/xfrm/zelclipformat.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "mfs/fsstream.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Serves stream records from a small set of slots that several readers share. GetMultipleBufInt
// reserves the records already held, has Populate claim slots and read the rest, then attaches
// each slot to a buffer and parses it in place. Once the cache runs, slot states change under the
// slot's spin lock, while a semaphore per slot makes a new claim wait for the read before it. Rate
// windows steer how many extra slots a request fills with read-ahead. Init comes first, then
// SetupInt, then requests; a release goes through SlotsChanged, which wakes waiters and carries on
// a pending Shutdown.
constexpr const char* kTrace = "ZelTransform::Trace";
constexpr ZelStatus errMalformed = 0x10002;
constexpr ZelStatus errPartialRead = 0x11023;
constexpr ZelStatus errRunEnd = 0x11033;
constexpr int64_t kNsPerSec = 1000000000;

}  // namespace

// What one request carries through its steps.
struct ZelRecordCache::Request {
  ZelXfrmBufPes** buffers;
  int32_t count;
  uint32_t stream;
  int32_t first;
  // Nonzero keeps the request out of the rate windows: its records are not counted, and
  // BufferAssign claims no more than the slots needed.
  int32_t unweighted;
  int32_t window;
  int32_t weight;
  // Claim a[k] and its read reads[k] stand for record first + start + k: with first 20 and start
  // 2, a[0] is record 22.
  int32_t start;  // the first record of this claim round
  int32_t sRec;
  int32_t slotOf[kSlots];  // per buffer: the slot it takes, -1 none yet
  Assignment a[kSlots];
  FsIovec reads[kSlots];
  int32_t n;
};

ZelTime ZelRecordCache::Now() { return ZelTimeBaseInterval(ZelReadTimeBase()); }

// Overwrites the chunk and semaphore pointers without giving anything back, so it must not run on
// a cache that still owns slots.
void ZelRecordCache::Init(ZelRecordRegion* region) {
  pPoolM = nullptr;
  nSlotsM = 0;
  nStateM = kNotStarted;
  for (ZelRecordSlot& s : aSlotsM) {
    s.pChunkM = nullptr;
    s.nStateM = ZelRecordSlot::kFree;
    s.nStreamM = 0;
    s.nRecordM = 0;
    s.nFromPoolM = 0;
    s.nLockM = 0;
    s.pSemaM = nullptr;
    s.nSpareM = 0;
    s.dueM = ZelTime();
    s.lastUseM = ZelTime();
  }
  for (ZelRateWindow& w : aWindowsM) {
    memset(static_cast<void*>(&w), 0, sizeof w);
    w.timeM = ZelTime();
    // The zero fill alone would leave the window looking held, by stream 0 and pid 0.
    w.nFreeM = 1;
  }
  nRotatingStartM = 0;
  nStandaloneM = 0;
  pRegionM = region;
  pRegionStartM = nullptr;
  pFreedSemaM = nullptr;
  nFreedLockM = 0;
  nFreedGenM = 0;
}

// Starts the cache from kNotStarted; a cache still stopping fails the assertion. On a running
// cache the call changes nothing, and a different mode is ignored.
int32_t ZelRecordCache::SetupInt(ZelMempool* pool, int32_t n, int32_t mode) {
  if (nStateM == kRunning) {
    ZelRtAssert(n == nSlotsM, "SetupInt");
    return 0;
  }
  ZelRtAssert(nStateM == kNotStarted, "SetupInt");
  ZelCalibrateTimeBase();
  pPoolM = pool;
  ZelRtAssert(n >= 2 && n <= kSlots, "SetupInt");
  nSlotsM = n;

  int32_t carved = 0;
  int32_t size = pRegionM ? pRegionM->GetContiguousRegionSize() : 0;
  // True from one whole chunk (0x20000 bytes) upwards. A smaller region, or one that cannot be
  // taken, leaves carved at 0 and every slot gets a pool chunk.
  if (size > 0x1FFFF) {
    if (auto* start = static_cast<uint8_t*>(pRegionM->TakeContiguousRegion(size))) {
      pRegionStartM = start;
      // A region of 0x50000 bytes serves two slots, since a third would end at 0x60000; the other
      // slots come from the pool. The 64-bit product cannot overflow.
      for (; carved < n && uint64_t(carved + 1) * kChunkBytes <= uint64_t(size); carved++) {
        ZelSpinGuard guard(&aSlotsM[carved].nLockM);
        aSlotsM[carved].pChunkM = start + size_t(carved) * kChunkBytes;
        aSlotsM[carved].nFromPoolM = 0;
      }
    }
  }
  for (int32_t i = carved; i < n; i++) {
    void* chunk = pool->GetChunk(kChunkBytes, kOwnerMom);
    ZelRtAssert(chunk != nullptr, "SetupInt");
    ZelSpinGuard guard(&aSlotsM[i].nLockM);
    aSlotsM[i].pChunkM = static_cast<uint8_t*>(chunk);
    aSlotsM[i].nFromPoolM = 1;
  }
  for (int32_t i = 0; i < n; i++) {
    // A count of 1 lets one claim at a time own the slot's memory for reading. The semaphore for
    // freed slots starts at 0 instead, so its waiters block.
    ZelSema* sema = static_cast<ZelSema*>(ZelSeed::RefSeed(new (pool) ZelSema(1)));
    ZelSpinGuard guard(&aSlotsM[i].nLockM);
    aSlotsM[i].pSemaM = sema;
    aSlotsM[i].nStateM = ZelRecordSlot::kFree;
  }
  if (!pFreedSemaM) pFreedSemaM = static_cast<ZelSema*>(ZelSeed::RefSeed(new (pool) ZelSema(0)));
  nStandaloneM = mode;
  // Set last, because GetMultipleBufInt tests this state without a lock and then expects each slot
  // to have its chunk and semaphore.
  nStateM = kRunning;
  return 0;
}

void ZelRecordCache::Release() {
  for (ZelRecordSlot& s : aSlotsM) {
    ZelSeed::UnrefSeed(s.pSemaM);
    s.pSemaM = nullptr;
    // Pieces of the contiguous region did not come from the pool and must not be returned to it.
    if (s.pChunkM && s.nFromPoolM && pPoolM) pPoolM->ReturnChunk(s.pChunkM);
    s.pChunkM = nullptr;
  }
  ZelSeed::UnrefSeed(pFreedSemaM);
  pFreedSemaM = nullptr;
  nStateM = kNotStarted;
}

// --- stopping ---

void ZelRecordCache::Shutdown() {
  if (nStateM == kNotStarted) return;
  // Slots stopped by an earlier call have no chunk and are skipped, so the pass can be repeated
  // until none is busy.
  int32_t busy = 0, regionHeld = 0;
  for (int32_t i = 0; i < nSlotsM; i++) {
    ZelRecordSlot& s = aSlotsM[i];
    ZelSema* gone = nullptr;
    {
      ZelSpinGuard guard(&s.nLockM);
      if (!s.pChunkM) continue;
      // Relies on the order of the enum: the states below kReady are the ones in use, reserved or
      // being read.
      if (s.nStateM < ZelRecordSlot::kReady) {
        // Its reader or its read still has it: it stops when it comes back.
        busy = 1;
        if (!s.nFromPoolM) regionHeld = 1;
        continue;
      }
      if (s.nFromPoolM) pPoolM->ReturnChunk(s.pChunkM);
      s.pChunkM = nullptr;
      s.nStateM = ZelRecordSlot::kFree;
      // The pointer is cleared under the spin lock, but the reference is dropped after the lock is
      // let go.
      gone = s.pSemaM;
      s.pSemaM = nullptr;
    }
    ZelSeed::UnrefSeed(gone);
  }
  // The region goes back as a whole, so one busy slot carved from it holds all of it.
  if (pRegionStartM && !regionHeld) {
    if (pRegionM) pRegionM->ReturnContiguousRegion(pRegionStartM);
    pRegionStartM = nullptr;
  }
  nStateM = busy ? kStopping : kNotStarted;
}

// Takes slot locks through Shutdown while a stop is pending, so callers must hold none. The
// generation rises before the wake, so a request that has not queued yet still notices the change.
void ZelRecordCache::SlotsChanged() {
  if (nStateM == kStopping) Shutdown();
  if (!pFreedSemaM) return;
  ZelSpinLock::Lock(&nFreedLockM);
  nFreedGenM = nFreedGenM + 1;
  ZelSpinLock::Unlock(&nFreedLockM);
  pFreedSemaM->UpAll();
}

// Answers 1 for "try again" and 0 when the deadline has passed. A wait that runs out also answers
// 1; the next call then finds no time left. The caller must sample gen before its attempt to
// claim, or a change during that attempt goes unnoticed.
int32_t ZelRecordCache::AwaitSlot(int32_t gen, ZelTime deadline) {
  ZelTime left = deadline - Now();
  if (left.Value() <= 0 || !pFreedSemaM) return 0;
  ZelSpinLock::Lock(&nFreedLockM);
  if (nFreedGenM != gen) {
    ZelSpinLock::Unlock(&nFreedLockM);
    return 1;
  }
  // The semaphore's lock is taken before ours is let go: a change after
  // the test above finds this waiter queued.
  pFreedSemaM->WaitUnlocking(&nFreedLockM, &left);
  return 1;
}

// --- releasing ---

ZelStatus ZelRecordCache::ReleaseMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count) {
  if (nStateM == kNotStarted) return errXfrmNoResource;
  ZelRtAssert(count > 0 && count <= nSlotsM, "ReleaseMultipleBufInt");
  for (int32_t j = 0; j < count; j++) {
    uint8_t* chunk = buffers[j]->pChunkM;
    int32_t found = 0;
    // A buffer without a chunk skips the search and ends the call as not found. Buffers before it
    // stay released.
    for (int32_t i = 0; i < nSlotsM && !found && chunk; i++) {
      ZelRecordSlot& s = aSlotsM[i];
      ZelSpinGuard guard(&s.nLockM);
      if (s.pChunkM != chunk) continue;
      // The slot becomes free, not ready, so a record that has been lent out is read again for its
      // next reader.
      s.nStateM = ZelRecordSlot::kFree;
      found = 1;
    }
    if (!found) return errXfrmNoResource;
    SlotsChanged();
  }
  return 0;
}

void ZelRecordCache::ReleaseAndReset(ZelXfrmBufPes** buffers, int32_t count) {
  ReleaseMultipleBufInt(buffers, count);
  for (int32_t j = 0; j < count; j++) {
    ZelXfrmBufPes* b = buffers[j];
    b->cSegmentsM = 0;
    b->nITimeIndexM = -1;
    b->pChunkM = nullptr;
    b->sChunkM = 0;
    b->pSegmentsM = nullptr;
    b->nRecordIndexM = -1;
    b->nNetSizeM = 0;
  }
}

// Also frees slots that are reserved or still being read. The request that owns such a claim finds
// out in Validate, or when it attaches the slot.
void ZelRecordCache::ForgetStream(uint32_t stream) {
  for (int32_t i = 0; i < nSlotsM; i++) {
    ZelRecordSlot& s = aSlotsM[i];
    ZelSpinGuard guard(&s.nLockM);
    if (s.nStreamM == stream && s.nStateM != ZelRecordSlot::kInUse) s.nStateM = ZelRecordSlot::kFree;
  }
  SlotsChanged();
}

void ZelRecordCache::ForgetRecord(uint32_t stream, int32_t record) {
  for (int32_t i = 0; i < nSlotsM; i++) {
    ZelRecordSlot& s = aSlotsM[i];
    ZelSpinGuard guard(&s.nLockM);
    if (s.nStreamM == stream && s.nRecordM == record && s.nStateM == ZelRecordSlot::kReady)
      s.nStateM = ZelRecordSlot::kFree;
  }
}

// --- rate windows ---

void ZelRecordCache::AdvanceWindow(ZelRateWindow* w, ZelTime now) {
  // Under a second nothing moves and timeM stays, so short gaps add up until a whole second has
  // passed.
  int64_t seconds = (now - w->timeM).Value() / kNsPerSec;
  if (seconds < 1) return;
  int32_t clear = seconds >= 10 ? 10 : static_cast<int32_t>(seconds);
  // Steps onto the oldest bucket and empties it, once per second passed. From bucket 8, a gap of 3
  // seconds clears 9, 0 and 1 and leaves 1 current; 10 seconds or more clear all ten.
  for (int32_t k = 0; k < clear; k++) {
    w->nCurrentM = static_cast<uint8_t>((w->nCurrentM + 1) % 10);
    w->aBucketsM[w->nCurrentM] = 0;
  }
  w->timeM = now;
  int32_t total = 0;
  for (uint8_t b : w->aBucketsM) total += b;
  w->nTotalM = total;
}

int32_t ZelRecordCache::GetWeight(int32_t window, ZelTime now) {
  if (window < 0) return 0;
  ZelRateWindow* w = &aWindowsM[window];
  if (w->nFreeM) return 0;
  AdvanceWindow(w, now);
  ZelRtAssert(w->nTotalM >= 0, "GetWeight");
  return w->nTotalM;
}

void ZelRecordCache::AddToWeight(int32_t window, ZelTime now, int32_t n) {
  ZelRtAssert(window >= 0 && window < kWindows && !aWindowsM[window].nFreeM, "AddToWeight");
  ZelRateWindow* w = &aWindowsM[window];
  AdvanceWindow(w, now);
  w->aBucketsM[w->nCurrentM] = static_cast<uint8_t>(w->aBucketsM[w->nCurrentM] + n);
  w->nTotalM += n;
}

int32_t ZelRecordCache::FindWindow(uint32_t stream, int32_t pid, int32_t create, ZelTime now) {
  for (int32_t i = 0; i < kWindows; i++)
    if (!aWindowsM[i].nFreeM && aWindowsM[i].nStreamM == stream && aWindowsM[i].nPidM == pid) return i;
  if (!create) return -1;
  int32_t pick = -1;
  // A window untouched for ten seconds can be taken like a free one, since the next advance would
  // empty all its buckets anyway.
  for (int32_t i = 0; i < kWindows && pick < 0; i++)
    if (aWindowsM[i].nFreeM || (now - aWindowsM[i].timeM).Value() >= 10 * kNsPerSec) pick = i;
  if (pick < 0) {
    // The idlest, the later one on a tie.
    pick = 0;
    for (int32_t k = 1; k < kWindows; k++)
      if (aWindowsM[k].timeM <= aWindowsM[pick].timeM) pick = k;
  }
  ZelRateWindow* w = &aWindowsM[pick];
  memset(w->aBucketsM, 0, sizeof w->aBucketsM);
  w->nCurrentM = 0;
  w->nTotalM = 0;
  w->timeM = now;
  w->nStreamM = stream;
  w->nPidM = pid;
  w->nFreeM = 0;
  return pick;
}

// Plans for about five eighths of the measured rate, so records fall due later than the average
// pace suggests. A total of 80 gives b = 50 and 200 ms per record, against a measured 125 ms; b of
// 10 or less gives one second.
int64_t ZelRecordCache::ExpectedInterval(int32_t window) {
  if (window < 0) return kNsPerSec;
  int32_t total = aWindowsM[window].nTotalM;
  int64_t b = total / 2 + total / 8;
  return b <= 10 ? kNsPerSec : 10 * kNsPerSec / b;
}

// --- claims ---

int32_t ZelRecordCache::Claim(Request* r, int32_t slot, int32_t newState) {
  ZelRecordSlot& s = aSlotsM[slot];
  s.nStateM = newState;
  s.nStreamM = r->stream;
  r->a[r->n] = Assignment{slot, Assignment::kGrabbed};
  r->reads[r->n] = FsIovec{s.pChunkM, static_cast<uint32_t>(r->sRec)};
  r->n++;
  // A read still in flight into the slot ends before the claim holds it.
  s.pSemaM->WaitUnlocking(&s.nLockM, nullptr);
  return r->n;
}

// Claims are made in record order: the first needed ones are for the records asked for, those
// after them are read-ahead. Both passes keep this by comparing r->n with needed.
int32_t ZelRecordCache::BufferAssign(Request* r, int32_t needed) {
  int32_t N = nSlotsM;
  ZelTime now = Now();
  int32_t w = GetWeight(r->window, now);
  int32_t W = 0;
  for (int32_t i = 0; i < kWindows; i++) W += GetWeight(i, now);
  // Without any weight w is 0 too; the 1 just avoids a division by zero.
  if (W == 0) W = 1;
  // The request's part of the slots, rounded to the nearest. With 8 slots, w = 30 and W = 40 it is
  // (240 + 20) / 40 = 6.
  int32_t share = (N * w + W / 2) / W;
  ZelRtAssert(share >= 0 && share <= N, "BufferAssign");
  if (share < needed) share = needed;
  int32_t want = r->unweighted ? needed : share;
  int32_t from = nRotatingStartM;
  // The first pass takes nothing from other streams: just free slots and ready ones of this
  // stream.
  for (int32_t k = 0; k < N && r->n < want; k++) {
    int32_t i = (from + k) % N;
    ZelRecordSlot& s = aSlotsM[i];
    ZelSpinLock::Lock(&s.nLockM);
    if (s.pChunkM && (s.nStateM == ZelRecordSlot::kFree ||
                      (s.nStateM == ZelRecordSlot::kReady && s.nStreamM == r->stream))) {
      Claim(r, i, r->n < needed ? ZelRecordSlot::kReserved : ZelRecordSlot::kReadAhead);
      continue;
    }
    ZelSpinLock::Unlock(&s.nLockM);
  }
  int32_t tookOver = 0;
  // The second pass takes from others. Once it has taken over a read in flight it stops at the
  // needed count, so no read-ahead is added on top of that.
  for (int32_t k = 0; k < N && r->n < want && !(tookOver && r->n >= needed); k++) {
    int32_t i = (from + k) % N;
    ZelRecordSlot& s = aSlotsM[i];
    ZelSpinLock::Lock(&s.nLockM);
    int32_t wanted = r->n < needed;
    // The slot is still being filled for another request. kReadAheadWanted tells that request to
    // hand it over reserved when it finishes, and Claim waits for that.
    if (s.pChunkM && s.nStateM == ZelRecordSlot::kReadAhead && wanted) {
      tookOver = 1;
      Claim(r, i, ZelRecordSlot::kReadAheadWanted);
      continue;
    }
    // A needed record may displace any ready one; read-ahead may displace only those past their
    // due time.
    if (s.pChunkM && s.nStateM == ZelRecordSlot::kReady && (wanted || s.dueM < now)) {
      Claim(r, i, wanted ? ZelRecordSlot::kReserved : ZelRecordSlot::kReadAhead);
      continue;
    }
    ZelSpinLock::Unlock(&s.nLockM);
  }
  // The next request starts its search one slot further on, which spreads the replacement over the
  // slots.
  nRotatingStartM = (from + 1) % N;
  if (r->n >= needed) return r->n;
  // A partial set is given back whole, so that requests short of slots do not hold on to them
  // while they wait for each other.
  GarbageCollect(r, 0, r->n);
  r->n = 0;
  return 0;
}

// Takes free slots only, with no read-ahead and no displacing of ready records.
int32_t ZelRecordCache::BufferAssignStandalone(Request* r, int32_t needed) {
  for (int32_t i = 0; i < nSlotsM && r->n < needed; i++) {
    ZelRecordSlot& s = aSlotsM[i];
    ZelSpinLock::Lock(&s.nLockM);
    if (s.pChunkM && s.nStateM == ZelRecordSlot::kFree) {
      Claim(r, i, ZelRecordSlot::kReserved);
      continue;
    }
    ZelSpinLock::Unlock(&s.nLockM);
  }
  if (r->n >= needed) return r->n;
  GarbageCollect(r, 0, r->n);
  r->n = 0;
  return 0;
}

// Publishes claims whose read has ended. Read-ahead becomes ready for anyone, needed records stay
// reserved for this request, and a slot taken over passes to the request waiting for it. Claims
// already settled are skipped, so a range may be validated again.
ZelStatus ZelRecordCache::Validate(Request* r, int32_t from, int32_t to) {
  ZelStatus answer = 0;
  ZelTime now = Now();
  int64_t interval = ExpectedInterval(r->window);
  for (int32_t k = from; k < to; k++) {
    Assignment& a = r->a[k];
    if (a.nGrabM != Assignment::kGrabbed) continue;
    a.nGrabM = Assignment::kValidated;
    ZelRecordSlot& s = aSlotsM[a.nSlotM];
    {
      ZelSpinGuard guard(&s.nLockM);
      s.nRecordM = r->first + r->start + k;
      switch (s.nStateM) {
        case ZelRecordSlot::kReadAhead: s.nStateM = ZelRecordSlot::kReady; break;
        case ZelRecordSlot::kReadAheadWanted: s.nStateM = ZelRecordSlot::kReserved; break;
        case ZelRecordSlot::kReserved: break;
        case ZelRecordSlot::kFree:
          // Forgotten while it was read: no longer ours to collect.
          a.nGrabM = Assignment::kCollected;
          answer = errXfrmInvalidBuffer;
          break;
        default: ZelRtAssert(false, "SetDoneState");
      }
      // The due time counts from the request's first record: at 200 ms per record, the one three
      // further on is due in 600 ms. After that BufferAssign may give the slot to another stream's
      // read-ahead.
      s.dueM = now + ZelTime(static_cast<int64_t>(s.nRecordM - r->first) * interval);
    }
    // Raised even for a forgotten slot, because the claim still held the semaphore and the next
    // claimant may be waiting for it.
    s.pSemaM->Up();
  }
  SlotsChanged();
  return answer;
}

void ZelRecordCache::GarbageCollect(Request* r, int32_t from, int32_t to) {
  ZelRtAssert(from >= 0 && to <= r->n, "GarbageCollect");
  for (int32_t k = from; k < to; k++) {
    Assignment& a = r->a[k];
    int32_t was = a.nGrabM;
    if (was != Assignment::kGrabbed && was != Assignment::kValidated) continue;
    a.nGrabM = Assignment::kCollected;
    ZelRecordSlot& s = aSlotsM[a.nSlotM];
    {
      ZelSpinGuard guard(&s.nLockM);
      // A slot wanted by another request stays reserved for it, even though the read failed; that
      // request then does its own read.
      s.nStateM = s.nStateM == ZelRecordSlot::kReadAheadWanted ? ZelRecordSlot::kReserved : ZelRecordSlot::kFree;
    }
    // A validated claim gave its semaphore already.
    if (was == Assignment::kGrabbed) s.pSemaM->Up();
  }
  SlotsChanged();
}

// --- reading ---

ZelStatus ZelRecordCache::Populate(Request* r, int32_t start) {
  ZelRtAssert(r->count <= nSlotsM && start >= 0 && start < nSlotsM, "Populate");
  int32_t sRec = 0;
  ZelStatus err = FsStream::GetSRec(r->stream, 0, &sRec);
  if (err) {
    ZelLog(0, prialert, kTrace, "Could not get the srec size: %s", ZelErrorName(err));
    return err;
  }
  for (int32_t j = start; j < r->count; j++) {
    r->buffers[j]->sChunkM = kChunkBytes;
    r->buffers[j]->nNetSizeM = kChunkBytes;
    // The unsigned comparison also rejects a negative size.
    if (static_cast<uint32_t>(sRec) > kChunkBytes) {
      ZelLog(0, prialert, kTrace, "Bad record size (buffer %d):%d needs to be %d", j,
             static_cast<int32_t>(kChunkBytes), sRec);
      return errMalformed;
    }
  }
  r->sRec = sRec;
  r->start = start;
  r->n = 0;
  int32_t needed = r->count - start;
  int64_t slackUs = kMaxSlackUs;
  if (!r->unweighted) {
    int32_t per = r->weight / 10 > 1 ? r->weight / 10 : 1;
    // Allows 80 percent of one record's time at the measured rate plus 10 ms per needed record.
    // Weight 100 and two records give 8 * (100000 + 20000) / 10 = 96000 microseconds; slow readers
    // reach the cap.
    slackUs = 8 * (1000000 / per + 10000LL * needed) / 10;
    if (slackUs > kMaxSlackUs) slackUs = kMaxSlackUs;
  }
  ZelTime deadline = Now() + ZelTime(slackUs * 1000);
  // Too few slots: wait for one to change hands, up to the read deadline.
  for (;;) {
    int32_t gen = __atomic_load_n(&nFreedGenM, __ATOMIC_ACQUIRE);
    if (nStandaloneM ? BufferAssignStandalone(r, needed) : BufferAssign(r, needed)) break;
    if (!AwaitSlot(gen, deadline)) return errXfrmAllocCancelled;
  }

  int32_t n = r->n;
  uint32_t done = static_cast<uint32_t>(n);
  // Needed records and read-ahead go out as one read, so a failure may concern a record nobody
  // asked for. The steps below therefore save what they can before answering an error.
  err = FsStream::ReadRecords(r->stream, static_cast<uint32_t>(r->first + start), &done, r->reads, n);
  if (!err) {
    if ((err = Validate(r, 0, n)) != 0) GarbageCollect(r, 0, n);
    return err;
  }
  int32_t ok = 0;
  // The records before the break are read again as a run of their own, and count only if that read
  // and their validation succeed.
  if ((err == errPartialRead || err == errRunEnd) && done > 0 && static_cast<int32_t>(done) < n) {
    uint32_t k = done;
    if (FsStream::ReadRecords(r->stream, static_cast<uint32_t>(r->first + start), &k, r->reads,
                              static_cast<int32_t>(done)) == 0) {
      if (Validate(r, 0, static_cast<int32_t>(done)) == 0) ok = static_cast<int32_t>(done);
    }
  }
  // Drops read-ahead that was not read. With 5 claims, 2 needed and 3 read, claims 3 and 4 go;
  // with 1 read, claims 2 to 4 go and record 1 is read singly below.
  if (n > needed) GarbageCollect(r, needed > ok ? needed : ok, n);
  // Reading the rest one by one means an error answered here belongs to a record the caller asked
  // for.
  for (int32_t k = ok; k < needed; k++) {
    err = FsStream::Read(r->stream, static_cast<uint32_t>(r->first + start + k), r->reads[k].address,
                         r->reads[k].length);
    if (!err) err = Validate(r, k, k + 1);
    if (err) {
      GarbageCollect(r, 0, n);
      return err;
    }
  }
  return 0;
}

ZelStatus ZelRecordCache::ParseRecord(ZelXfrmBufPes* b, int32_t index, int32_t record) {
  uint8_t* chunk = b->pChunkM;
  int32_t segments = 0, itime = -1;
  zelclip::GetRecordHeader(chunk, &segments, &itime);
  b->cSegmentsM = segments;
  b->nITimeIndexM = itime;
  // Record 0 is the clip's header, so stream record 1 has index 0.
  b->nRecordIndexM = record - 1;
  b->nEditStateM = 0;
  b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(chunk + b->nTableOffsetM);
  if (segments == 0)
    ZelLog(0, prierr, kTrace, "Have a buffer (%d) with zero segmentsDid someone zero memory?", index);
  if (segments < 1) {
    ZelLog(0, prialert, kTrace, "leaking buffers = pt->theBuf = %p. Trying to recover.\n", chunk);
    return errXfrmInvalidBuffer;
  }
  // The table and the data come from the disk: they must lie in the chunk.
  uint64_t at = uint64_t{b->nTableOffsetM} + zelclip::kSegmentBytes * static_cast<uint64_t>(segments);
  const char* text = nullptr;
  // The data follows the table in segment order, so each address is rebuilt from the running sum
  // and the stored one is ignored. The loop stops as soon as the sum leaves the chunk: at 0x1F000,
  // a length of 0x1800 gives 0x20800, past 0x20000, and the record is refused. A table too long by
  // itself is not walked at all.
  for (int32_t i = 0; i < segments && at <= b->sChunkM; i++) {
    ZelPesSegment* s = b->Segment(i);
    uint32_t length = s->Length();
    // Dropped segments count as length 0: they take no room in the data and get no address.
    if (length == 0) {
      s->SetAddressWord(0);
      continue;
    }
    s->SetData(chunk + at);
    at += length;
  }
  if (at > b->sChunkM) {
    text = "PES buffer sum of segment sizes exceeds buffer size";
  } else {
    b->nNetSizeM = static_cast<uint32_t>(at);
    text = b->validate(1);
  }
  if (text) {
    ZelLog(0, prialert, kTrace, "Get Validate (buffer %d) %d segemnts failed: %s.Trying to recover.",
           index, segments, text);
    return errXfrmInvalidBuffer;
  }
  return 0;
}

ZelStatus ZelRecordCache::GetMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count, uint32_t stream,
                                            int32_t firstRecord, int32_t unweighted) {
  // Readers may outlive a stop: they get a read error, not the process's end.
  if (nStateM != kRunning) return errXfrmInvalidBuffer;
  ZelRtAssert(count >= 1 && count <= nSlotsM && buffers && firstRecord >= 0, "GetMultipleBufInt");
  Request r{};
  r.buffers = buffers;
  r.count = count;
  r.stream = stream;
  r.first = firstRecord;
  r.unweighted = unweighted;
  for (int32_t j = 0; j < count; j++) {
    buffers[j]->ReturnMemoryChunk();
    r.slotOf[j] = -1;
  }
  int32_t missing = count;
  // Reserves the leading records that are already held and stops at the first gap. Everything from
  // the gap on is left to Populate, even if a later record is held too.
  for (int32_t j = 0; j < count && missing == count; j++) {
    for (int32_t i = 0; i < nSlotsM && r.slotOf[j] < 0; i++) {
      ZelRecordSlot& s = aSlotsM[i];
      ZelSpinGuard guard(&s.nLockM);
      if (s.pChunkM && s.nStateM == ZelRecordSlot::kReady && s.nStreamM == stream &&
          s.nRecordM == firstRecord + j) {
        s.nStateM = ZelRecordSlot::kReserved;
        r.slotOf[j] = i;
      }
    }
    if (r.slotOf[j] < 0) missing = j;
  }
  ZelTime now = Now();
  // An unweighted request creates no window but uses one its process already has for the stream;
  // -1 weighs 0.
  r.window = FindWindow(stream, ZelThread::CurrentPid(), !unweighted, now);
  // Counted before the weight is read, so a reader's first request already earns a share. As the
  // sole reader asking for 4 records it gets (8 * 4 + 2) / 4 = 8 slots.
  if (!unweighted) AddToWeight(r.window, now, count);
  r.weight = GetWeight(r.window, now);

  ZelStatus err = 0;
  if (missing < count) {
    err = Populate(&r, missing);
    for (int32_t k = 0; !err && k < count - missing; k++) r.slotOf[missing + k] = r.a[k].nSlotM;
  }
  // Attach each slot as its buffer's chunk.
  int32_t attached = 0;
  for (int32_t j = 0; j < count && !err; j++, attached++) {
    ZelRecordSlot& s = aSlotsM[r.slotOf[j]];
    ZelSpinGuard guard(&s.nLockM);
    // ForgetStream can free a reserved slot, and another request may have claimed it since, so
    // state and stream are tested again under the lock.
    if (s.nStateM != ZelRecordSlot::kReserved || s.nStreamM != stream) {
      err = errXfrmInvalidBuffer;  // forgotten while it was read
      break;
    }
    s.nStateM = ZelRecordSlot::kInUse;
    s.lastUseM = now;
    buffers[j]->pChunkM = s.pChunkM;
    buffers[j]->sChunkM = kChunkBytes;
  }
  if (err) {
    // What the look-up found or the claims read stays for later readers.
    for (int32_t j = attached; j < count; j++) {
      if (r.slotOf[j] < 0) continue;
      ZelRecordSlot& s = aSlotsM[r.slotOf[j]];
      ZelSpinGuard guard(&s.nLockM);
      if (s.nStateM == ZelRecordSlot::kReserved && s.nStreamM == stream) s.nStateM = ZelRecordSlot::kReady;
    }
    // Buffers attached before the failure are released and emptied, so their slots become free
    // rather than ready.
    if (attached) ReleaseAndReset(buffers, attached);
    SlotsChanged();
    return err;
  }
  for (int32_t j = 0; j < count; j++) {
    // One record that does not parse fails the whole request; buffers parsed before it are
    // released as well.
    if ((err = ParseRecord(buffers[j], j, firstRecord + j)) != 0) {
      ReleaseAndReset(buffers, count);
      return err;
    }
  }
  return 0;
}
