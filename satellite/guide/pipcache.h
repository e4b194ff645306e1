#pragma once
// The card's answers to purchase questions, kept a few seconds or minutes so
// that the same question about a PIP entry is not sent again. Keyed by PIP
// object id and message tag; an answer holds only for the PIP object's
// version it was given for. Not locked: the card interface's lock guards it.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

struct ApgPipKey {
  uint32_t pipId;
  uint32_t tag;
};

class ApgPipCacheElem : public ZelCore {
 public:
  ApgPipCacheElem() : ZelCore(kOwnerApg) {}
  ZelTime stamp;
  ApgPipKey key = {0, 0};
  uint8_t version = 0;
  uint8_t programStatus = 0;
  uint8_t caStatus = 0;
};

class ApgPipCache : public ZelCore {
 public:
  explicit ApgPipCache(ZelMempool* pool);
  ~ApgPipCache() override;

  // 1 and the statuses when an answer for the same version younger than
  // maxAge seconds is held; a stale or other-version one is dropped.
  // Widens the purge age to maxAge.
  int32_t Lookup(uint8_t maxAge, uint32_t tag, uint32_t pipId, uint8_t version, uint8_t* programStatus,
                 uint8_t* caStatus);
  // Stores (or replaces) an answer stamped now; purges first from the
  // fourth insertion on once the threshold is reached.
  void Insert(uint32_t tag, uint32_t pipId, uint8_t version, uint8_t programStatus, uint8_t caStatus);
  // Drops every answer older than age seconds (or stamped in the future).
  virtual void Purge(uint8_t age);
  // Halves the bucket array toward the entry count.
  virtual void Shrink();

  int32_t Count() const { return tableM.Count(); }
  int32_t BucketCount() const { return tableM.BucketCount(); }
  uint32_t InsertCount() const { return insertCountM; }
  uint8_t MaxAge() const { return maxAgeM; }

 private:
  using Table = ZelHashTableOfCores<const ApgPipKey*, ApgPipCacheElem>;
  static bool Expired(const ApgPipCacheElem* e, uint8_t age, const ZelTime& now);

  Table tableM;
  uint32_t insertCountM = 0;
  uint32_t purgeThresholdM = 0;
  uint32_t peakHalfCountM = 0;
  uint8_t maxAgeM = 0;
};
