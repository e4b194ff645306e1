#pragma once
// Named memory pools: a heap of small blocks growing up from the bottom of a
// segment and page-granular chunks growing down from its top, every block
// charged to an owner id. Pools live at fixed addresses, so pointers into a
// pool are valid in every process that maps it.
#include <cstddef>
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelPoolRegistry;
struct ZelMessageQueues;
struct ZelQBlockList;
struct ZelQBlock;

using ZelOutOfSpaceHandler = int32_t (*)(ZelMempool* pool);

class ZelMempool {
 public:
  // --- making, attaching and releasing pools ---
  // Makes the segment (shared: named by a key file; forced: an unused old
  // one is replaced) and formats a pool over it. *out (may be null) is the
  // pool, owned by the caller (delete detaches it), or null with the
  // segment's status (errZelSegmentInUse, errZelSegmentCreate, ...).
  static ZelStatus Create(const char* name, uint32_t size, int32_t forced, void* address,
                          int32_t shared, ZelMempool** out);
  // Create, forced, shared or private.
  static ZelStatus CreateShared(const char* name, uint32_t size, void* address, ZelMempool** out);
  static ZelStatus CreatePrivate(const char* name, uint32_t size, void* address, ZelMempool** out);
  // A shared pool at the address and size the named-pool table gives it;
  // errZelNoNamedPool for a name not in the table.
  static ZelStatus CreateNamedShared(const char* name, ZelMempool** out);
  // A private pool just below the next free address, which moves down.
  static ZelStatus CreateAtNextAddress(const char* name, uint32_t size, ZelMempool** out);
  // Address and size (either may be null) of a named pool; errZelNoNamedPool.
  static ZelStatus FindNamed(const char* name, void** address, uint32_t* size);
  // Maps an existing shared pool by name at its recorded address; *out (may
  // be null) is the caller's, as for Create. An unformatted segment is a
  // runtime assertion.
  static ZelStatus Attach(const char* name, ZelMempool** out);
  // Marks the key file's own segment for removal (it goes with its last
  // user) and unlinks the key file; errZelKeyFile, errZelNoSegment.
  static ZelStatus RemoveSegment(const char* name);
  // Unlinks the key file only; always 0.
  static ZelStatus RemoveKeyFile(const char* name);
  ZelStatus RemoveSegment();
  // The next free mapping address: CreateAtNextAddress places each pool below
  // it and moves it down. Start-up sets it below the named pools.
  static void SetNextAddress(uintptr_t address);
  static uintptr_t NextAddress();
  // Detaches the pool's segment; the pool lives inside it.
  ~ZelMempool();

  // The pool whose region holds the address, or null.
  static ZelMempool* FromAddress(const void* address);
  // Formats a fresh pool over [region, region+size) (region 16-aligned) with
  // the given name and records the region for FromAddress.
  static ZelMempool* Format(void* region, uint32_t size, const char* name);
  // Records a pool already formatted at region (after an attach); an
  // unformatted region is an assertion failure named Attach.
  static ZelMempool* Adopt(void* region, uint32_t size);
  // Drops the pool's region from the table; call before detaching it.
  static void Forget(ZelMempool* pool);

  // --- allocation ---
  // Never null: when the pool is full the program's out-of-space handler is
  // asked to free memory, and without success BlockFailure reboots. Use it
  // only where running out is a fault; outside input goes to GetSBlock.
  void* Alloc(uint32_t size, int32_t owner);
  void* AllocZero(uint32_t size, int32_t owner);
  // The allocation that can fail: null when the pool (after its handler)
  // has no room, when it would leave less than the pool's reserve, or with
  // checkLimit when the owner would pass its limit. Logged, never fatal.
  void* GetSBlock(uint32_t size, int32_t owner, int32_t checkLimit);
  void* GetSBlockZero(uint32_t size, int32_t owner, int32_t checkLimit);
  // Grows in place or moves (keeping the owner and the bytes that fit);
  // REQUIRES: a live block of this pool. No room is a runtime assertion.
  void* Realloc(void* payload, uint32_t size);
  // REQUIRES: a live block of this pool (a bad pointer is an assertion).
  void Free(void* payload);
  // Page-granular memory from the top of the pool: null, logged, when the
  // room would fall below the reserve. REQUIRES: size > 0.
  void* GetChunk(uint32_t size, int32_t owner);
  // REQUIRES: a chunk of this pool in use (twice is an assertion).
  void ReturnChunk(void* chunk);

  // --- owners, limits, handlers ---
  // The owner id of a block. REQUIRES: a block of this pool (unchecked).
  int32_t OwnerOf(const void* payload);
  // Charges the block of `payload` (one of this pool's) to `owner` instead of
  // the owner it was allocated for; the statistics move with it.
  void Relabel(void* payload, int32_t owner);
  // A static or pool-held name ("xxx" for an unknown id); never free it.
  const char* OwnerName(int32_t owner);
  // Names the eight local owners (12 characters kept); names are copied.
  void SetLocalOwnerNames(const char* const* names, int32_t count);
  // Bytes (blocks and chunks) GetSBlock with checkLimit lets the owner hold;
  // 0 or ClearLimit: none. Out-of-range owners are ignored.
  void SetLimit(int32_t owner, uint32_t bytes);
  void ClearLimit(int32_t owner);
  // Logs when the owner has reached its limit; changes nothing.
  void CheckLimit(int32_t owner);
  // A runtime assertion unless the owner holds nothing.
  void CrashAssertEmpty(int32_t owner);
  // The calling program's handler (one per program); answers the one it
  // replaces, or null. A handler answers nonzero when it freed something.
  ZelOutOfSpaceHandler SetOutOfSpaceHandler(ZelOutOfSpaceHandler handler);
  // The calling program's handler's answer, 0 without one.
  int32_t CallOutOfSpaceHandler();

  // Bytes of the heap no block holds (free blocks together, below the
  // chunks), read without the lock: a daemon checks it before it grows on a
  // peer's behalf.
  uint32_t FreeBytes();

  // --- diagnostics ---
  // The checks below end in a runtime assertion on damage; they never mend.
  void SetChecking(int32_t on);
  // The summary line, then CheckConsistency.
  void Check();
  void CheckConsistency();
  // A pointer that is not a live block of this pool is an assertion.
  void AssertValidPointer(const void* payload);
  void PrintStatistics();
  void PrintHighWater();
  void PrintSummary();
  // 1 when only the pool's own blocks remain; else lists the leaks, dumps
  // the pool (dumpOnLeak) and answers 0. Frees the message-record cache.
  int32_t ReportLeaks(int32_t dumpOnLeak);
  // ReportLeaks(1), and a runtime assertion on a leak.
  void ShouldBeEmpty();
  // Writes every block and chunk to a new file at path (0600, no symlink).
  void Dump(const char* path);
  // Logs the statistics, dumps the pool and asserts: the end of the program.
  [[noreturn]] void BlockFailure(uint32_t size);

  // --- protection and locking of the pool's pages ---
  // For the calling process's mapping only; a failure is printed, not
  // answered.
  void SetReadOnly();
  void SetReadWrite();
  void LockInMemory();
  void UnlockFromMemory();

  // --- services for the rest of the runtime ---
  // The pool's own structures, borrowed (they live as long as the pool).
  ZelQBlockList* GetQBlockList();
  // A wait block stamped with the caller; the list run dry (after taking
  // back those of dead waiters) is a runtime assertion.
  static ZelQBlock* GetQBlock(ZelQBlockList* list);
  static void ReturnQBlock(ZelQBlockList* list, ZelQBlock* block);
  ZelMessageQueues* GetMessageQueues();
  ZelPoolRegistry* GetRegistry();
  // Lays out an empty pool over this object's region of size bytes.
  // REQUIRES: 16-aligned, size a multiple of 4 and room for the header.
  void InitArena(uint32_t size);

  // The pool's name (inside the pool) and its size in bytes.
  const char* Name() const;
  uint32_t Size() const;
  // The spin lock word guarding the pool's blocks.
  volatile int32_t* LockWord();

  ZelMempool() = delete;
  ZelMempool(const ZelMempool&) = delete;
  ZelMempool& operator=(const ZelMempool&) = delete;

  static constexpr uint32_t kMagic = 0xa6003e02;
  static constexpr int32_t kFreeLists = 49;
  static constexpr int32_t kStatWords = 379;
  static constexpr int32_t kOwners = 40;

  // The header layout follows; it is written by InitArena.
 private:
  friend struct ZelMempoolInternals;

  uint32_t nMagicM;
  uint32_t nSizeM;
  struct ZelBlock** pFreeListsM;
  struct ZelBlock* pFirstBlockM;
  struct ZelBlock* pEndBlockM;
  uint32_t nReserveM;
  char* pChunkStartM;
  uint32_t nChunkGranuleM;
  ZelQBlockList* pQBlocksM;
  ZelMessageQueues* pMessageQueuesM;
  volatile int32_t* pLockM;
  struct ZelChunkDesc* pChunksM;
  uint32_t* pStatsM;
  ZelPoolRegistry* pRegistryM;
  int32_t nCheckingM;
  char aNameM[48];
  char aLocalNamesM[8][13];
  struct ZelHandlerSlot* pHandlersM;
  volatile int32_t nLockWordM;
  uint32_t aStatsM[kStatWords];
  struct ZelBlock* aFreeHeadsM[kFreeLists];
  // The start sentinel follows, 8-aligned, then the arena.
};

// Statistics words of a pool (all unsigned 32-bit).
inline constexpr int32_t kStatBlocks = 0;
inline constexpr int32_t kStatBytes = 1;
inline constexpr int32_t kStatMaxBlocks = 2;
inline constexpr int32_t kStatMaxBytes = 3;
inline constexpr int32_t kStatChunks = 4;
inline constexpr int32_t kStatChunkBytes = 5;
inline constexpr int32_t kStatMaxChunks = 6;
inline constexpr int32_t kStatMaxChunkBytes = 7;
inline constexpr int32_t kStatOwnerBlocks = 8;
inline constexpr int32_t kStatOwnerMaxBlocks = 48;
inline constexpr int32_t kStatOwnerBytes = 88;
inline constexpr int32_t kStatOwnerMaxBytes = 128;
inline constexpr int32_t kStatOwnerLimit = 168;
inline constexpr int32_t kStatOwnerChunks = 208;
inline constexpr int32_t kStatOwnerMaxChunks = 248;
inline constexpr int32_t kStatOwnerChunkBytes = 288;
inline constexpr int32_t kStatOwnerMaxChunkBytes = 328;
inline constexpr int32_t kStatEmptyBytes = 368;
inline constexpr int32_t kStatEmptyBlocks = 369;
inline constexpr int32_t kStatEmptyChunks = 370;
inline constexpr int32_t kStatSearches = 371;
inline constexpr int32_t kStatExamined = 372;


// A wait block of the semaphores: who waits, and the link of the list. A
// waiter that watches no descriptor sleeps on `wake`, a futex word the waker
// moves from kQBlockSleeping to kQBlockWoken once it has taken the block off
// the queue; such a block is given back by its waiter, a signalled one
// (kQBlockSignalled) by the waker. A waiter that spins before it sleeps
// shows kQBlockSpinning until it moves to kQBlockSleeping; a waker that
// finds it spinning only stores kQBlockWoken.
enum : uint32_t { kQBlockSignalled = 0, kQBlockSleeping = 1, kQBlockWoken = 2, kQBlockSpinning = 3 };
struct ZelQBlock {
  int32_t groupId;
  int32_t pid;
  ZelQBlock* next;
  int32_t rtClass;
  uint32_t wake;
};

// The pool's 50 wait blocks, all on the free list at creation.
struct ZelQBlockList : public ZelSeed {
  static constexpr int32_t kBlocks = 50;
  explicit ZelQBlockList(int32_t owner);
  volatile int32_t nLockM;
  ZelQBlock* pHeadM;
  ZelQBlock aBlocksM[kBlocks];
};

// A message record: the 28-byte message and the link of the list it is on.
struct ZelMessageRecord {
  int32_t words[7];
  ZelMessageRecord* next;
};

class ZelMessageQ;

// The pool's registry of mailboxes, with a free list of message records.
struct ZelMessageQueues : public ZelSeed {
  explicit ZelMessageQueues(int32_t owner);
  // Sets the bound of the free list and fills or trims it to that length.
  void SetCache(int32_t count);
  // Frees every listed record.
  void DestroyCache();

  volatile int32_t nLockM;
  int32_t nNextKeyM;
  ZelMessageQ* pMailboxesM;
  ZelMessageRecord* pFreeM;
  int32_t nFreeM;
  int32_t nBoundM;
};
