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
  // Detaches the pool's segment; the pool lives inside it.
  ~ZelMempool();

  // The pool whose region holds the address, or null.
  static ZelMempool* FromAddress(const void* address);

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

  // The header layout follows; it is written by InitArena.
 private:
  friend struct ZelMempoolInternals;
};
