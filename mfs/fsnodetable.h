#pragma once
// The node table: an open-addressing hash table of node pages over the node
// region, one node per 512-byte slot, each slot stored twice and guarded by
// a CRC. One FsNodeTable per volume lives in the shared heap
// (FsVolumeGlobals::pNodeTableM).
#include <cstdint>
#include <cstring>

#include "mfs/fsbe.h"
#include "mfs/fsinit.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsvolume.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsBuffer;
class FsRunList;

enum : ZelStatus {
  errFsNoSuchId = 0x10009,        // find mode reached a slot without chain bit
  errFsIdExists = 0x1101B,        // create mode found the id already stored
  errFsNoNodesCopied = 0x11034,   // GetNodes copied nothing
  // Create mode probed every slot without a free one (as when the alarm is
  // red, no object can be made).
  errFsNodeTableFull = 0x11024,
};

// The 44-byte node header, native words; the image is kept big-endian on
// the page (Encode / Decode).
struct FsNode {
  uint32_t idM;             // fsid; 0 in a free slot
  uint32_t cRefM;           // references; 0: dead, invisible to lookups
  TranId idTransM;          // last transaction that wrote the node
  uint32_t iPageM;          // slot; 0xFFFFFFFF before the node is stored
  uint32_t sRecMaxM;        // record size asked for (streams), 0/1 for files
  uint32_t sizeM;           // byte size of a file; cRecAllocated of a stream
  uint32_t sRecInUseM;      // a stream's record size rounded down to 512
  uint32_t cRecRecordedM;   // records recorded in a stream
  uint32_t dateM;           // modification date, seconds since 1970
  uint8_t typeM;            // tyFile, tyStream, tyDir, tyDb
  uint8_t regionM;          // 1 media, otherwise application
  uint16_t reservedM;

  void Encode(uint8_t* out) const {
    FsPut32(out + kNodeId, idM);
    FsPut32(out + kNodeRefCount, cRefM);
    FsPut32(out + kNodeTranGeneration, idTransM.generationM);
    FsPut32(out + kNodeTranCount, idTransM.tranCountM);
    FsPut32(out + kNodeIPage, iPageM);
    FsPut32(out + kNodeSRecMax, sRecMaxM);
    FsPut32(out + kNodeSize, sizeM);
    FsPut32(out + kNodeRecordSize, sRecInUseM);
    FsPut32(out + kNodeRecRecorded, cRecRecordedM);
    FsPut32(out + kNodeDate, dateM);
    out[kNodeType] = typeM;
    out[kNodeRegion] = regionM;
    FsPut16(out + kNodeReserved, reservedM);
  }
  void Decode(const uint8_t* in) {
    idM = FsGet32(in + kNodeId);
    cRefM = FsGet32(in + kNodeRefCount);
    idTransM.generationM = FsGet32(in + kNodeTranGeneration);
    idTransM.tranCountM = FsGet32(in + kNodeTranCount);
    iPageM = FsGet32(in + kNodeIPage);
    sRecMaxM = FsGet32(in + kNodeSRecMax);
    sizeM = FsGet32(in + kNodeSize);
    sRecInUseM = FsGet32(in + kNodeRecordSize);
    cRecRecordedM = FsGet32(in + kNodeRecRecorded);
    dateM = FsGet32(in + kNodeDate);
    typeM = in[kNodeType];
    regionM = in[kNodeRegion];
    reservedM = FsGet16(in + kNodeReserved);
  }
};

// One 512-byte block of the shared heap holding a node's inline content.
class FsDataBuffer {
 public:
  // Made in the shared heap, scavenging cache buffers while the heap is
  // short; null with errFsNoMemory in *status (when given) when even that
  // found no room. The content starts zeroed.
  static FsDataBuffer* Create(ZelStatus* status = nullptr);
  ~FsDataBuffer();
  FsDataBuffer(const FsDataBuffer&) = delete;
  FsDataBuffer& operator=(const FsDataBuffer&) = delete;

  static void* operator new(size_t s) noexcept;
  static void operator delete(void* p) noexcept;

  uint8_t* Data() const { return pDataM; }

 private:
  FsDataBuffer() = default;
  uint8_t* pDataM = nullptr;  // 512 bytes, after the object in its block
};

class FsNodeTable : public ZelSeed {
 public:
  // Earlier table sizes kept at most (none are ever added by this system;
  // the mount registers the node zones' fsid cutoffs here).
  static constexpr int32_t kMaxOldSizes = 8;
  struct OldSize {
    uint32_t idLimitM;  // lowest id issued under the following size
    uint32_t sizeM;     // the earlier size; ids below idLimitM hash with it
  };

  // Made in the shared heap: new (FsHeap()) FsNodeTable(size).
  explicit FsNodeTable(uint32_t size);
  ~FsNodeTable() override;

  // Mount: makes the volume's table over the node region ((its sectors) / 2
  // slots) when it has none, and registers the node zones' fsid cutoffs.
  static ZelStatus MountTable(FsVolumeGlobals* g);

  uint32_t Size() const { return sizeM; }
  // Mount: a node zone whose fsid cutoff changes starts a new size; ids
  // below the cutoff hash with the slots before it. False when full.
  bool RegisterCutoff(uint32_t idLimit, uint32_t size);
  // The size an id hashes with, and its home slot.
  uint32_t SizeFor(uint32_t id) const;
  uint32_t HomeSlot(uint32_t id) const;
  static uint32_t SlotOf(uint32_t id, uint32_t size) { return (id * 0x106D9u) % size; }

  // Finds (or, with create, claims a free slot for) the id. pageHint not
  // 0xFFFFFFFF: just reads that page. *buffer in: null, or a buffer that
  // already holds the id's page; out: the busy page buffer on success (give
  // it back with FsVolume::ReleaseBuffer), null on failure.
  // Find answers errFsNoSuchId when no live node has the id; create
  // answers errFsIdExists or errFsNodeTableFull, and on success the claimed
  // slot's page with its slot number stored. cachedOnly REQUIRES a buffer
  // already holding the id's page.
  ZelStatus Lookup(uint32_t id, uint32_t pageHint, bool create, bool cachedOnly, FsBuffer** buffer);
  // Reads and checks slot p's page (repairing the primary from the
  // secondary); *buffer is busy on success, null on failure.
  // Both copies bad is a file-system assertion.
  ZelStatus GetPage(uint32_t page, FsBuffer** buffer);
  // Seals the page (CRC) and writes both copies.
  // REQUIRES: a busy page buffer; it stays the caller's. Waits while the
  // volume is being panic-stopped.
  ZelStatus WritePage(FsBuffer* buffer);
  // The node's header and either its run list or its inline content (both
  // new, the caller's on success; neither on failure).
  // errFsNoSuchId when no live node has the id; errFsNoMemory without heap.
  ZelStatus ReadNode(TranId tid, uint32_t id, FsNode& node, FsRunList** runList,
                     FsDataBuffer** content);
  // Stores the node (iPageM 0xFFFFFFFF: a new node, which takes its slot).
  // runList and content may be null; both at once is an assertion.
  // Stamps node.dateM with now and fills node.iPageM for a new node; the
  // lists stay the caller's. A failed page write is an assertion.
  // reserved: the slot Reserve gave a new node, or 0xFFFFFFFF.
  ZelStatus WriteNode(TranId tid, uint32_t id, FsNode& node, const FsRunList* runList,
                      const FsDataBuffer* content, uint32_t reserved = 0xFFFFFFFF);
  // Before a new node is logged: finds it a free slot (probing as a
  // creation does, so the fill alarm moves) and holds that slot for it, so
  // the write at commit cannot fail for want of one. *slot on success;
  // errFsNodeTableFull, errFsIdExists or a read error, with nothing held.
  ZelStatus Reserve(uint32_t id, uint32_t* slot);
  // Gives back a slot Reserve held (after the node was written, or when
  // its transaction aborts).
  void Unreserve(uint32_t slot);
  bool FReserved(uint32_t slot) const;
  // Recovery: applies one logged tag-1 record, given as its whole image
  // (24-byte record header, node, data flag, length, content).
  // errFsLogDamaged, with nothing changed, for a record shorter than its
  // content or content longer than a node page holds.
  ZelStatus ProcessLoggedNode(const uint8_t* record, uint32_t bytes);
  // Writes the empty table over the node area (2 * size sectors).
  // Every node on it is lost; 0, errFsNoMemory or the write's status.
  ZelStatus Format();
  // The page being written holds free slot `page`: clears its chain bit
  // when no probe chain needs it any more.
  void ClearChainBit(FsBuffer* buffer);
  // Copies headers of referenced nodes from *cursor on into dest (count in:
  // room, out: copied); *cursor moves past every slot read.
  ZelStatus GetNodes(uint32_t* cursor, FsNode* dest, uint32_t* count);
  // Between inline content and memory, never past byte 452; bytes copied.
  static uint32_t CopyOut(const FsDataBuffer* content, uint32_t offset, void* dest, uint32_t length);
  static uint32_t CopyIn(FsDataBuffer* content, uint32_t offset, const void* src, uint32_t length);
  // The commit hook of transaction ends and volume syncs: node pages are
  // written at commit by WriteNode, so there is nothing to do.
  ZelStatus Commit() { return kZelOk; }

  // Volume sector of node-area offset (2 * slot + copy).
  static uint32_t AreaSector(uint32_t areaOffset);

 private:
  // Fill alarm from the probe count of a creation, under the id lock.
  void UpdateAlarm(uint32_t probes);

  uint32_t sizeM;
  int32_t nOldSizesM = 0;
  OldSize aOldSizesM[kMaxOldSizes];
  // One bit per slot held for a new node between its transaction's prepare
  // and its write, in the shared heap; a held slot is no free slot.
  uint8_t* pReservedM = nullptr;
};

// Seals a node page image: stores its CRC (computed over 512 bytes with the
// CRC field taken as 0xDEADF00D).
void FsNodePageSeal(uint8_t* page);
// Whether a 512-byte node page image carries a matching CRC.
bool FsNodePageValid(const uint8_t* page);

// For its lifetime every node WriteNode stores on this thread is dated with
// the seconds read when the first of them (nested ones share it) began: a
// commit's write-back reads the clock once.
class FsNodeWriteBack {
 public:
  FsNodeWriteBack();
  ~FsNodeWriteBack();
  FsNodeWriteBack(const FsNodeWriteBack&) = delete;
  FsNodeWriteBack& operator=(const FsNodeWriteBack&) = delete;
};

// The volume's node table (the globals' one), or null.
FsNodeTable* FsTheNodeTable();

// Called with every header WriteNode has just stored, for the stream
// tracking table when it exists; null by default. It must read or write
// no node page and no buffer.
extern void (*FsNodeWrittenHook)(const FsNode& node);
