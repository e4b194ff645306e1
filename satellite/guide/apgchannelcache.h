#pragma once
// Per guide channel object id, what the guide manager knows of a channel:
// its number, its station's source id, the network listing it, the object
// version and the ApgChannel and Station objects realizing it. Lives inside
// the id-info cache. The spin lock is not re-entrant: while an iterator holds
// it the walking thread calls nothing else of the cache.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ApgChannelObject;
class ApgIdInfoCache;
class DbSetup;
class DbSignalSource;
class ZelMempool;

class ApgChannelEntry : public ZelCore {
 public:
  enum : uint8_t { kFlagHandled = 0x01, kFlagListOnly = 0x02, kFlagViewable = 0x04 };
  ApgChannelEntry() : ZelCore(16) {}

  // Fields in order.
  uint32_t guideIdM = 0;
  uint32_t channelNumberM = 0;
  uint32_t apgChannelIdM = 0;
  uint32_t stationIdM = 0;
  uint16_t sourceIdM = 0xFFFF;
  uint16_t networkIdM = 0xFFFF;
  uint8_t versionM = 0;
  uint8_t flagsM = 0;
};

class ApgChannelCache : public ZelCore {
 public:
  ApgChannelCache(ZelMempool* pool, int32_t owner, ApgIdInfoCache* idInfo, int32_t buckets, int32_t grow);
  ~ApgChannelCache() override;

  // Creates or refreshes the entry of a channel object.
  ApgChannelEntry* AddChannel(ApgChannelObject* channel);
  void Put(ApgChannelEntry* entry);
  ApgChannelEntry* Lookup(uint32_t id);
  void Remove(ApgChannelEntry* entry);
  // Takes no lock. REQUIRES: the caller holds it.
  void RemoveList(const ZelArray& ids);
  void ClearChannels();
  void SetPendingDeletes(const ZelArray& ids);
  // Drops the pending entries and their channels from the satellite source;
  // the database work runs after the lock is given back, so the main
  // thread's cache calls never wait on a disk transaction.
  void FlushDeletes();
  ZelStatus FindSatelliteSource(ref<DbSetup>* setup, ref<DbSignalSource>* source);
  virtual ZelStatus RemoveChannelsFromSignalSource(const ZelArray& ids);
  ZelStatus RemoveChannelsFromSignalSourceNoRetry(const ZelArray& ids);

  int32_t Count();
  uint32_t Stored() const { return storedM; }
  int32_t PendingCount();

 private:
  friend class ApgChannelCacheIter;

  // Fields in order.
  volatile int32_t lockM = 0;
  ZelHashIntToCore<ApgChannelEntry> entriesM;
  ZelArray pendingDeletesM;
  ApgIdInfoCache* pIdInfoM;
  uint32_t storedM = 0;
};

class ApgChannelCacheIter : public ZelCore {
 public:
  explicit ApgChannelCacheIter(ApgChannelCache* cache);
  ~ApgChannelCacheIter() override;
  void First();
  int32_t IsValid() const;
  ApgChannelEntry* Current() const;
  void Next();
  void Done();

 private:
  ref<ApgChannelCache> cacheM;
  ZelHashIterator iterM;
  int32_t lockedM = 0;
};

// Whether a Setup source is the satellite one.
constexpr int32_t kApgSatelliteSignalType = 6;
