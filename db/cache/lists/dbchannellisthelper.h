#pragma once
// What the channel lineup needs beyond the Channel objects depends on the
// edition: a standalone unit names channels after their Station and shows
// them all; a satellite unit names them after their ApgChannel and decides
// guide inclusion with the satellite guide's expression evaluator.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelList;
class ZelMempool;

constexpr uint32_t kDbChannelKindCreated = 0x10;
constexpr uint32_t kDbChannelKindModified = 0x20;
constexpr uint32_t kDbChannelKindDeleted = 0x40;
constexpr uint32_t kDbCachedViewable = 0x8000;
// The channel is carried on the service's own network.
constexpr uint32_t kDbCachedServiceNetwork = 0x4000;
constexpr int32_t kDbServiceNetworkId = 0xA002;
constexpr int32_t kDbCallsignMax = 20;
// An evaluation that had nothing to evaluate.
constexpr ZelStatus kDbNothingEvaluated = 0xffff;

// Callsign, logo and guide-inclusion expression of one cache key, shared by
// every entry with that key.
class ChannelListItemCachedData : public ZelCore {
 public:
  // Make with operator new (size, pool): viewable, no callsign.
  ChannelListItemCachedData();
  ~ChannelListItemCachedData() override;
  // Frees the old expression; keeps bytes (from this record's pool).
  void SetExpression(uint8_t* bytes, int32_t length);
  // Cut to 20 characters.
  void SetCallsign(const char* text);
  bool FViewable() const { return flagsM & kDbCachedViewable; }
  bool FServiceNetwork() const { return flagsM & kDbCachedServiceNetwork; }

  // Fields in order.
  uint8_t* pExpressionM;
  int32_t logoIndexM;
  char callsignM[kDbCallsignMax + 1];
  uint8_t expressionLengthM;
  uint32_t flagsM;
};

// The satellite guide's evaluator of guide-inclusion expressions.
class DbCondExprEvaluator : public ZelCore {
 public:
  DbCondExprEvaluator() : ZelCore(kOwnerDatabase) {}
  // Keeps a copy of the expression bytes.
  virtual void SetExpression(const uint8_t* bytes, int32_t length) = 0;
  // Fetches the channel and keeps it for Evaluate.
  virtual void SetChannel(const DbObjId& channel) = 0;
  // *inGuide 1 when the expression holds for the channel, else 0.
  virtual ZelStatus Evaluate(int32_t* inGuide) = 0;
};

class DbChannelListHelper : public ZelCore {
 public:
  DbChannelListHelper() : ZelCore(kOwnerDatabase) {}
  virtual int32_t GetTwoPerTickLimit() const = 0;
  virtual int32_t GetHintPeriod() const = 0;
  virtual int32_t GetHeartbeatPeriod() const = 0;
  virtual int32_t GetNotificationCapacity() const { return 50; }
  virtual uint16_t GetCallsignObjectType() const = 0;
  virtual bool FLoadingAllowed() const { return true; }
  // The key under which entry's cached data is kept.
  virtual uint32_t GetCacheKey(const uint32_t* entry) const = 0;
  virtual bool FEvaluationEnabled() const { return true; }
  virtual int32_t GetDefaultInGuide() const { return 1; }
  // The helper keeps a counted reference.
  virtual void SetEvaluator(DbCondExprEvaluator*) {}
  // Fills (kind created/modified) or drops (deleted) key's cached data in
  // list. Transient errors and a full transaction (errDbTooManyFiles) are
  // returned; others are logged and answer 0.
  virtual ZelStatus HandleCacheEntry(DbChannelList* list, uint32_t key, uint32_t kind) = 0;
  // Reads key's object into the object cache only (the list untouched).
  virtual ZelStatus FetchCacheObject(uint32_t key) = 0;
  // Decides entry's in-guide bit; *changed 1 when it moved.
  virtual ZelStatus Evaluate(DbChannelList* list, uint32_t* entry, ChannelListItemCachedData* data,
                             int32_t* changed) = 0;
  virtual void DisableEvaluation() {}
};

class DbStandaloneChannelListHelper : public DbChannelListHelper {
 public:
  int32_t GetTwoPerTickLimit() const override { return 167772159; }
  int32_t GetHintPeriod() const override { return 167772159; }
  int32_t GetHeartbeatPeriod() const override { return 1; }
  uint16_t GetCallsignObjectType() const override { return 5; }
  uint32_t GetCacheKey(const uint32_t* entry) const override;
  ZelStatus HandleCacheEntry(DbChannelList* list, uint32_t key, uint32_t kind) override;
  ZelStatus FetchCacheObject(uint32_t key) override;
  ZelStatus Evaluate(DbChannelList*, uint32_t*, ChannelListItemCachedData*, int32_t* changed) override {
    *changed = 1;
    return kZelOk;
  }
};

class DbStelvixChannelListHelper : public DbChannelListHelper {
 public:
  int32_t GetTwoPerTickLimit() const override { return 1200; }
  int32_t GetHintPeriod() const override { return 19; }
  int32_t GetHeartbeatPeriod() const override { return 20; }
  uint16_t GetCallsignObjectType() const override { return 87; }
  bool FLoadingAllowed() const override { return evaluatorPresentM || evaluationOffM; }
  uint32_t GetCacheKey(const uint32_t* entry) const override;
  bool FEvaluationEnabled() const override { return !evaluationOffM; }
  void SetEvaluator(DbCondExprEvaluator* evaluator) override;
  ZelStatus HandleCacheEntry(DbChannelList* list, uint32_t key, uint32_t kind) override;
  ZelStatus FetchCacheObject(uint32_t key) override;
  ZelStatus Evaluate(DbChannelList* list, uint32_t* entry, ChannelListItemCachedData* data,
                     int32_t* changed) override;
  void DisableEvaluation() override { evaluationOffM = 1; }

  // Fields in order.
  ref<DbCondExprEvaluator> evaluatorM;
  int32_t evaluatorPresentM = 0;
  int32_t evaluationOffM = 0;
};

// Edition selection: each factory is set once, from a static initialiser.
using DbChannelListHelperFactory = void (*)(ZelMempool* pool, ref<DbChannelListHelper>* out);
void DbSetStelvixChannelListHelperFactory(DbChannelListHelperFactory factory);
void DbSetStandaloneChannelListHelperFactory(DbChannelListHelperFactory factory);
DbChannelListHelperFactory DbGetStelvixChannelListHelperFactory();
DbChannelListHelperFactory DbGetStandaloneChannelListHelperFactory();
