#pragma once
// The registry of small named values: byte strings kept as Registry objects
// under "/State/Registry/<client><path> <size>", with per-client counts that
// refuse writes past fixed limits. One per process, reached through the
// database globals.
#include <cstdint>

#include "db/core/dbstatus.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelByteString;
class ZelLockUnshared;
class ZelLogger;
class ZelMempool;
class ZelString;
struct ZelInitInfo;

// A name the registry's rules refuse; past a client's limits.
constexpr ZelStatus errRegistryBadName = errDbCorruptObject;
constexpr ZelStatus errRegistryLimit = errDbRegistryLimit;

// What one client holds, and what it held at its last commit.
class TvDbRegistryUsage : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool); client is copied.
  TvDbRegistryUsage(ZelMempool* pool, const char* client);
  ~TvDbRegistryUsage() override;

  void Add(int32_t size);
  void Remove(int32_t size);
  // After a transaction: keeps the counts on 0, puts the committed ones back otherwise.
  void EndUpdate(ZelStatus status);

  ref<ZelString> clientM;
  int32_t countM;
  int32_t bytesM;
  int32_t committedCountM;
  int32_t committedBytesM;
};

class TvDbRegistry : public ZelCore {
 public:
  static constexpr int32_t kMaxValues = 1000;
  static constexpr int32_t kMaxBytes = 2000000;
  static constexpr int32_t kMaxValueSize = 50000;
  // Values of this size and above live in a file of their own.
  static constexpr int32_t kInlineLimit = 100;

  // REQUIRES: made by operator new (size, pool); the pool outlives it.
  explicit TvDbRegistry(ZelMempool* pool);
  ~TvDbRegistry() override;

  // Every operation: 0x30020 for a bad client or path, with no database work.
  // *out is a new byte string from the pool; errDbNotFound when missing.
  ZelStatus Get(const char* client, const char* path, ref<ZelByteString>* out);
  // The value as a string (up to its first 0 byte), or null on any failure.
  void GetString(ZelMempool* pool, const char* client, const char* path, ref<ZelString>* out);
  // Creates or replaces; 0x3002d past a limit, the counts left as committed.
  ZelStatus Set(const char* client, const char* path, const uint8_t* bytes, int32_t size);
  // The UTF-8 bytes and a terminating 0 (a lone 0 for null).
  ZelStatus SetString(ZelMempool* pool, const char* client, const char* path, const ZelString* text);
  ZelStatus Delete(const char* client, const char* path);
  // Every value and directory below the path; a missing directory answers 0.
  ZelStatus DeleteTree(const char* client, const char* path);
  // Appends ZelStrings: value names to values, sub-directory names to keys.
  ZelStatus List(const char* client, const char* path, ZelCoreArray* values, ZelCoreArray* keys);
  // The counts of every client already in the database (the module's second start).
  void LoadUsage();

  // The client's uncommitted counts (0 for a client never met), under the lock.
  void Counts(const char* client, int32_t* count, int32_t* bytes);

 private:
  // The client's record, made and kept when new. Borrowed; REQUIRES the lock.
  TvDbRegistryUsage* Usage(const char* client);
  ZelStatus SetInTransaction(TvDbRegistryUsage* usage, const char* client, const char* path,
                             const uint8_t* bytes, int32_t size);
  ZelStatus DeleteDir(const char* client, const char* dirPath);
  ZelStatus CountDir(TvDbRegistryUsage* usage, const char* dirPath, ZelCoreArray* subdirs);

  ZelMempool* pPoolM;
  ref<ZelLogger> loggerM;
  ref<ZelLockUnshared> lockM;
  ZelCoreArray usageM;  // of TvDbRegistryUsage
};

// A new reference to the process's registry, or null before the module started.
void DbGetRegistry(ref<TvDbRegistry>* out);

// The "TvDbRegistry" module record; it needs "MFS".
extern ZelInitInfo tvDbRegistryInitInfoG;
