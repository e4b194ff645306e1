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
  static ZelStatus Create(const char* name, uint32_t size, int32_t forced, void* address,
                          int32_t shared, ZelMempool** out);
  static ZelStatus CreateShared(const char* name, uint32_t size, void* address, ZelMempool** out);
  static ZelStatus CreatePrivate(const char* name, uint32_t size, void* address, ZelMempool** out);
  static ZelStatus CreateNamedShared(const char* name, ZelMempool** out);
  static ZelStatus CreateAtNextAddress(const char* name, uint32_t size, ZelMempool** out);
  static ZelStatus FindNamed(const char* name, void** address, uint32_t* size);
  static ZelStatus Attach(const char* name, ZelMempool** out);
  static ZelStatus RemoveSegment(const char* name);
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
  void* Alloc(uint32_t size, int32_t owner);
  void* AllocZero(uint32_t size, int32_t owner);
  void* GetSBlock(uint32_t size, int32_t owner, int32_t checkLimit);
  void* GetSBlockZero(uint32_t size, int32_t owner, int32_t checkLimit);
  void* Realloc(void* payload, uint32_t size);
  void Free(void* payload);
  void* GetChunk(uint32_t size, int32_t owner);
  void ReturnChunk(void* chunk);

  // --- owners, limits, handlers ---
  int32_t OwnerOf(const void* payload);
  // Charges the block of `payload` (one of this pool's) to `owner` instead of
  // the owner it was allocated for; the statistics move with it.
  void Relabel(void* payload, int32_t owner);
  // Bytes a soft allocation (GetSBlock) may still take: the room between the
  // blocks and the chunks, less the blocks' bytes and headers; 0 when none.
  uint32_t FreeBytes();
  const char* OwnerName(int32_t owner);
  void SetLocalOwnerNames(const char* const* names, int32_t count);
  void SetLimit(int32_t owner, uint32_t bytes);
  void ClearLimit(int32_t owner);
  void CheckLimit(int32_t owner);
  void CrashAssertEmpty(int32_t owner);
  ZelOutOfSpaceHandler SetOutOfSpaceHandler(ZelOutOfSpaceHandler handler);
  int32_t CallOutOfSpaceHandler();

  // --- diagnostics ---
  void SetChecking(int32_t on);
  void Check();
  void CheckConsistency();
  void AssertValidPointer(const void* payload);
  void PrintStatistics();
  void PrintHighWater();
  void PrintSummary();
  int32_t ReportLeaks(int32_t dumpOnLeak);
  void ShouldBeEmpty();
  void Dump(const char* path);
  [[noreturn]] void BlockFailure(uint32_t size);

  // --- protection and locking of the pool's pages ---
  void SetReadOnly();
  void SetReadWrite();
  void LockInMemory();
  void UnlockFromMemory();

  // --- services for the rest of the runtime ---
  ZelQBlockList* GetQBlockList();
  static ZelQBlock* GetQBlock(ZelQBlockList* list);
  static void ReturnQBlock(ZelQBlockList* list, ZelQBlock* block);
  ZelMessageQueues* GetMessageQueues();
  ZelPoolRegistry* GetRegistry();
  void InitArena(uint32_t size);

  const char* Name() const;
  uint32_t Size() const;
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


// A wait block of the semaphores: who waits, and the link of the list.
struct ZelQBlock {
  int32_t groupId;
  int32_t pid;
  ZelQBlock* next;
  int32_t rtClass;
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
