#pragma once
// ZelRecordCache: the process's shared 128 KiB slots into which readers of
// live caches and clip files borrow stream records. A slot is keyed by
// (stream, record number), so a record read ahead for one reader serves
// whoever asks for it next; read-ahead is shared between readers in
// proportion to the records each asked for over the last ten seconds.
// Embedded in MOMGlobals, which lives in a shared pool: readers in several
// thread processes use it at once, each slot under its own spin lock.
#include <cstdint>

#include "media/xfrm/zelrecordcachelink.h"
#include "mfs/fsphysdisk.h"  // FsIovec
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

class ZelMempool;
class ZelXfrmBufPes;

// Whoever owns the contiguous region the slots may be carved from.
class ZelRecordRegion {
 public:
  virtual ~ZelRecordRegion() = default;
  virtual int32_t GetContiguousRegionSize() = 0;
  // The whole region when it is at least size bytes and available, else null.
  virtual void* TakeContiguousRegion(int32_t size) = 0;
  virtual int32_t ReturnContiguousRegion(void* address) = 0;
};

struct ZelRecordSlot {
  // Slot states.
  enum : int32_t { kInUse = 0, kReserved = 1, kReadAhead = 2, kReadAheadWanted = 3, kReady = 4, kFree = 5 };

  uint8_t* pChunkM;
  int32_t nStateM;
  uint32_t nStreamM;
  int32_t nRecordM;
  int32_t nFromPoolM;
  volatile int32_t nLockM;
  ZelSema* pSemaM;  // counted; held while a read into the slot is in flight
  int32_t nSpareM;
  ZelTime dueM;
  ZelTime lastUseM;
};

struct ZelRateWindow {
  ZelTime timeM;
  uint32_t nStreamM;
  int32_t nPidM;
  int32_t nTotalM;
  int32_t aSpareM[3];
  int32_t nFreeM;
  uint8_t aBucketsM[10];
  uint8_t nCurrentM;
};

class ZelRecordCache : public ZelRecordCacheLink {
 public:
  static constexpr int32_t kSlots = 8;
  static constexpr int32_t kWindows = 4;
  static constexpr uint32_t kChunkBytes = 0x20000;
  // Slack of an unweighted request's read, and the cap of every other.
  static constexpr int64_t kMaxSlackUs = 150000;
  // Cache states.
  enum : int32_t { kNotStarted = 0, kRunning = 1, kStopping = 2 };
  // One claim of a request: a slot and how far the claim has come.
  struct Assignment {
    enum : int32_t { kNone = 0, kGrabbed = 1, kValidated = 2, kCollected = 3 };
    int32_t nSlotM;
    int32_t nGrabM;
  };

  // Not started: no pool, no slots, every slot free, every window free.
  // region (may be null) lends the contiguous region.
  void Init(ZelRecordRegion* region);
  // Gives the first n (2 to 8) slots a chunk and a semaphore and starts the
  // cache; the region serves as many slots as it holds whole chunks when it
  // is at least one chunk and not taken. Answers 0; a second call with the
  // same n does nothing. Another n, an n outside 2..8 or a pool without a
  // chunk is an assertion failure named SetupInt.
  int32_t SetupInt(ZelMempool* pool, int32_t n, int32_t mode);
  // Frees what the slots own (semaphores, pool chunks) when the record that
  // holds the cache goes away.
  void Release();

  // Fills count (1..N) PES buffers with the stream's records from
  // firstRecord on (stream record numbers: 0 is a clip's header), each
  // buffer's chunk a slot. A cache not running answers 0x40003; a stream
  // error is answered as the stream gave it; a record whose contents do
  // not parse answers 0x40003 with every buffer reset; no slot for a needed
  // record before the read deadline answers 0x40009. On failure no slot
  // stays claimed.
  ZelStatus GetMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count, uint32_t stream,
                              int32_t firstRecord, int32_t unweighted) override;
  // Frees the slots whose chunks the buffers hold: 0, or 0xffff when the
  // cache is not started or a buffer's chunk is no slot (the rest are then
  // not looked at). REQUIRES 1 <= count <= N.
  ZelStatus ReleaseMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count) override;
  // ReleaseMultipleBufInt, then every buffer emptied (no chunk, no table).
  void ReleaseAndReset(ZelXfrmBufPes** buffers, int32_t count);
  // Every slot of the stream not in use becomes free.
  void ForgetStream(uint32_t stream) override;
  // The slot holding that record read ahead (state 4) becomes free.
  void ForgetRecord(uint32_t stream, int32_t record) override;
  // Stops the cache: idle slots give back their chunk and semaphore at
  // once, busy ones as they come back; the region goes back to its owner
  // when no slot holds a piece of it. State 2 while a slot is busy, then 0.
  void Shutdown();

  // Rate windows. REQUIRES for AddToWeight: the window is held.
  int32_t GetWeight(int32_t window, ZelTime now);
  void AddToWeight(int32_t window, ZelTime now, int32_t n);
  // The window of (stream, pid); with create, a free or the idlest one
  // is taken over. -1 without one.
  int32_t FindWindow(uint32_t stream, int32_t pid, int32_t create, ZelTime now);
  // Nanoseconds a reader of the window takes per record (1 s without one).
  int64_t ExpectedInterval(int32_t window);
  // The monotonic clock the cache keeps its times in.
  static ZelTime Now();

  // Fields in order.
  ZelMempool* pPoolM;
  int32_t nSlotsM;
  volatile int32_t nStateM;
  ZelRecordSlot aSlotsM[kSlots];
  ZelRateWindow aWindowsM[kWindows];
  int32_t nRotatingStartM;
  int32_t nStandaloneM;
  // Ours beyond the slots: the region's lender and start, and the wake of
  // requests waiting for a slot (a generation under a spin lock).
  ZelRecordRegion* pRegionM;
  uint8_t* pRegionStartM;
  ZelSema* pFreedSemaM;
  volatile int32_t nFreedLockM;
  volatile int32_t nFreedGenM;

 private:
  struct Request;
  ZelStatus Populate(Request* r, int32_t start);
  // Claims for records start.. plus read-ahead; answers the claims made,
  // or 0 with every claim collected when the needed ones cannot be had.
  int32_t BufferAssign(Request* r, int32_t needed);
  int32_t BufferAssignStandalone(Request* r, int32_t needed);
  int32_t Claim(Request* r, int32_t slot, int32_t newState);
  ZelStatus Validate(Request* r, int32_t from, int32_t to);
  void GarbageCollect(Request* r, int32_t from, int32_t to);
  ZelStatus ParseRecord(ZelXfrmBufPes* buffer, int32_t index, int32_t record);
  void AdvanceWindow(ZelRateWindow* w, ZelTime now);
  // Wakes requests waiting for a slot; finishes a stop in progress.
  void SlotsChanged();
  // Waits until a slot changes after generation gen, or the deadline.
  int32_t AwaitSlot(int32_t gen, ZelTime deadline);
};
