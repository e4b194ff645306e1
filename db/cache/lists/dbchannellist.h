#pragma once
// The per-process channel lineup: every Channel of every signal source of
// "/Setup" as one sorted array of six-word entries, plus a record per
// source. Watches the fsid of "/Setup"; single channel changes arrive
// through a notifier queue and are patched in without a full reload.
#include <cstdint>

#include "db/cache/dbcachelist.h"
#include "db/cache/lists/dbchannellisthelper.h"
#include "runtime/zelarray.h"
#include "runtime/zeltable.h"

class DbChannel;
class DbStation;
class FsNotifier;

// Channel numbers: bits 0-15 major; bit 31 marks a minor in bits 16-30.
constexpr uint32_t kDbNoChannelNumber = 0xFFFFFFFFu;
// Order: low 16 bits unsigned, then high 16 bits; -1 sorts last.
int32_t DbCompareChannelNumbers(uint32_t a, uint32_t b);
// "%d-%d", "%d" or "???" into out (at least 16 bytes).
void DbFormatChannelNumber(uint32_t number, char* out, uint32_t size);

// Entry words and flag bits.
enum : uint32_t {
  kDbEntryFlags = 0,
  kDbEntryNumber = 1,
  kDbEntryChannelFile = 2,
  kDbEntryChannelSub = 3,
  kDbEntryStation = 4,
  kDbEntrySecond = 5,
  kDbEntryWords = 6,
  kDbEntrySurf = 0x800000,
  kDbEntryRecord = 0x400000,
  kDbEntryFavorite = 0x200000,
  kDbEntryInGuide = 0x100000,
  kDbEntryBits = 0xF00000,
};
// Mode bits of next and previous.
enum : uint32_t { kDbChanFavorite = 1, kDbChanSurf = 2, kDbChanInGuide = 4, kDbChanWrap = 0x10 };

inline int32_t DbEntrySource(const uint32_t* e) { return static_cast<int8_t>(e[kDbEntryFlags] >> 24); }
// Entry order: number, source, station, second reference.
int32_t DbCompareEntries(const uint32_t* a, const uint32_t* b);

// An immutable snapshot of one entry.
class DbChannelListItem : public ZelCore {
 public:
  // Make with operator new (size, pool). data null: callsign "???".
  DbChannelListItem(int32_t index, int32_t changeCount, const uint32_t* entry, const ChannelListItemCachedData* data);
  // Same source, number, station and second reference.
  bool FEqual(const DbChannelListItem* other) const;
  bool FSameFlagsAndNumber(const DbChannelListItem* other) const;
  DbObjId GetChannelRef() const { return DbObjId{wordsM[kDbEntryChannelFile], static_cast<int32_t>(wordsM[kDbEntryChannelSub])}; }
  DbObjId GetStationRef() const { return DbObjId{wordsM[kDbEntryStation], -1}; }
  DbObjId GetSecondRef() const { return DbObjId{wordsM[kDbEntrySecond], -1}; }
  ZelStatus FetchChannel(ref<DbChannel>* out) const;
  ZelStatus FetchStation(ref<DbStation>* out) const;
  // all: the in-guide bit; else in guide only with Record set.
  bool FInGuide(bool all) const;
  uint32_t GetFlags() const { return wordsM[kDbEntryFlags]; }
  uint32_t GetNumber() const { return wordsM[kDbEntryNumber]; }
  int32_t GetSource() const { return DbEntrySource(wordsM); }
  const char* GetCallsign() const;

  // Fields in order.
  int32_t indexM;
  int32_t changeCountM;
  uint32_t wordsM[kDbEntryWords];
  int32_t logoIndexM;
  ref<ZelString> callsignM;
};

class DbChannelList : public DbCacheList {
 public:
  // The process's list over "/Setup" (made when missing) with the helper of
  // the unit's edition. Failures are assertions.
  static void Create(ZelMempool* pool, ref<DbChannelList>* out);
  // REQUIRES: made by operator new (size, pool); keeps helper.
  DbChannelList(DbChannelListHelper* helper, uint32_t setupFsid);
  ~DbChannelList() override;

  class DbChannelNotification;
  class DbTypeForCallsignsNotification;

  const char* GetName() const override { return "DbChannelList"; }
  // Also true outside a transaction while station reads wait for room.
  bool FNeedsReload() override;
  ZelStatus Reload() override { return ReloadDerived(); }

  // Lookups (all take the lock; not found is errDbNotFound).
  // REQUIRES: 0 <= index < nItemM (assertion).
  ref<DbChannelListItem> GetChannelAtIndex(int32_t index);
  ZelStatus GetChannelById(const DbObjId& channel, ref<DbChannelListItem>* out);
  // In-guide entries only; source -1 for any.
  ZelStatus GetChannelByNumber(uint32_t number, int32_t source, ref<DbChannelListItem>* out);
  // Never fails: Surf and in guide, else the last in guide, else synthetic.
  ref<DbChannelListItem> GetBestChannelForNumber(uint32_t number, int32_t source);
  // types: nTypes SignalTypes the entry's source must have (null: any).
  ZelStatus GetChannelForStation(const DbObjId& station, bool all, int32_t nTypes, const int32_t* types,
                                 ref<DbChannelListItem>* out);
  ZelStatus GetChannelForStationAndNumber(const DbObjId& station, uint32_t number, ref<DbChannelListItem>* out);
  bool FInGuideForStation(const DbObjId& station, bool all);
  bool FFavoriteForStation(const DbObjId& station);
  bool FSurfForStation(const DbObjId& station);
  ZelStatus GetNearestChannel(uint32_t number, int32_t source, ref<DbChannelListItem>* out);
  // Null when no entry qualifies for mode.
  ref<DbChannelListItem> GetNextChannel(const DbChannelListItem* item, uint32_t mode);
  ref<DbChannelListItem> GetPrevChannel(const DbChannelListItem* item, uint32_t mode);
  // The same, answering item itself when nothing qualifies.
  ref<DbChannelListItem> GetNextChannelOrSame(DbChannelListItem* item, uint32_t mode);
  ref<DbChannelListItem> GetPrevChannelOrSame(DbChannelListItem* item, uint32_t mode);
  ZelStatus GetFirstSurfChannel(int32_t source, ref<DbChannelListItem>* out);

  class Iterator : public ZelCore {
   public:
    Iterator(DbChannelList* list, int32_t direction, ref<DbChannelListItem> first);
    DbChannelListItem* GetItem() const { return itemM.get(); }
    ZelStatus GetError() const { return errorM; }
    bool FValid() const { return errorM == kZelOk && itemM; }
    // The next in-guide entry; 0x30021 once the list reloaded under it.
    void Next();

    ZelStatus errorM;
    ref<DbChannelList> listM;
    ref<DbChannelListItem> itemM;
    int32_t directionM;
  };
  ref<Iterator> GetInGuideItems();
  ref<Iterator> GetInGuideItemsReverse();

  // nItemM and changeCount under the lock.
  void GetCounts(int32_t* nItems, int32_t* changeCount);
  int32_t GetSourceCount();
  // 1 for an index out of range.
  int32_t GetSourceSignalType(int32_t index);
  uint32_t GetHighestChannelNumber();
  bool FAnyFavorite();
  int32_t FindSourceForNumber(uint32_t number);
  void Audit();
  // Grows the entries by nItemToGrowM; errDbNoMemory without room.
  ZelStatus ReallocateForMoreChannels();

  // Upkeep (dbchannellistupkeep.cpp). REQUIRES (all but the public entry
  // points EvaluateTick, SetHint, SetEvaluator, DisableEvaluation, both AddChannels):
  // the lock held.
  ZelStatus ReloadDerived();
  // One step of background evaluation; skipped when the lock stays busy.
  void EvaluateTick();
  // True (and the hint cleared) for an item from before the last reload.
  bool SetHint(DbChannelListItem* item);
  void ProcessNotificationsHeartbeat();
  ZelStatus ApplyNotifications();
  ZelStatus HandleChannelEntryInTrans(const DbObjId& channel, uint32_t kind);
  ZelStatus LookupSourceForChannelInTrans(const DbObjId& channel, int32_t* source);
  void SetEvaluator(DbCondExprEvaluator* evaluator);
  void DisableEvaluation();
  // A new Channel like item (its source and number) for station; 0x30020
  // for a bad source or a number the source has already.
  ZelStatus AddChannel(const DbChannelListItem* item, DbCached* station, DbCached* apgChannel,
                       ref<DbChannelListItem>* out);
  // The same inside the caller's job (its transaction nests into one open).
  ZelStatus AddChannelNoRetry(const DbChannelListItem* item, DbCached* station, DbCached* apgChannel,
                              ref<DbChannelListItem>* out);

  // Lock held: the full load, bounds, and the cache of keys.
  ZelStatus LoadFromSetup();
  void ComputeSourceRanges();
  void SortEntries();
  ref<ChannelListItemCachedData> CachedDataFor(const uint32_t* entry) const;
  void StoreCachedData(uint32_t key, ChannelListItemCachedData* data) { itemCacheM.Add(key, data); }
  void DropCachedData(uint32_t key) { itemCacheM.Remove(key); }
  ref<ChannelListItemCachedData> CachedDataForKey(uint32_t key) const;
  uint32_t* Entry(int32_t i) const { return pEntriesM + kDbEntryWords * i; }
  DbChannelListHelper* Helper() const { return helperM.get(); }
  FsNotifier* Notifier() const { return pNotifierM; }

  // Fields in order.
  ref<DbChannelListHelper> helperM;
  int32_t* pSourcesM;  // three words per source
  int32_t nSourcesM;
  uint32_t* pEntriesM;
  ZelArray toEvaluateM;
  ZelTable itemCacheM;
  ZelTable channelNotificationsM;
  ZelTable callsignNotificationsM;
  // Cache keys whose read found no room in a caller's transaction.
  ZelArray deferredKeysM;
  FsNotifier* pNotifierM;
  ref<DbChannelListItem> hintM;
  int32_t nItemM;
  int32_t nItemAllocatedM;
  int32_t nItemToGrowM;
  DbObjId setupRefM;
  int32_t anyFavoriteM;
  int32_t loadingAllowedM;
  // Non-zero: the satellite edition keeps the service's own network (0xA002)
  // out of the guide.
  int32_t hideServiceNetworkM;
  int32_t changedDuringPassM;
  int32_t notificationsPendingM;
  int32_t evalCursorM;
  int32_t evalChangeCountM;
  int32_t heartbeatCountM;
  int32_t stuckCountM;
  int32_t twoPerTickM;
  int32_t initialLoadDoneM;
  int32_t fullReloadNeededM;
  int32_t deferredPassesM;  // loads outside a transaction that tried deferredKeysM

  // Reads the deferred keys' objects into the object cache without the
  // list's lock, so that the reload under it starts no transaction for
  // them. Outside a transaction and inside a job only.
  void WarmDeferred();

 private:
  ref<DbChannelListItem> MakeItem(int32_t index);
  void MarkEmpty(int32_t from, int32_t to);
  ZelStatus FillEntry(uint32_t* entry, int32_t source, DbChannel* channel);
  int32_t StartIndex(const DbChannelListItem* item) const;
  bool FQualifies(int32_t index, uint32_t mode) const;
  int32_t FindForStation(uint32_t station, bool all, int32_t nTypes, const int32_t* types, bool needRecord) const;
  ZelStatus FullReload();
  ZelStatus ClassifyAndEvaluateAll();
  void Classify();
  ZelStatus EvaluateNow(int32_t index, int32_t* changed);
  void EvaluateStep(int32_t* changedAny);
  bool FTransient(ZelStatus status) const;
  // HandleCacheEntry, or key queued in deferredKeysM where the caller's
  // transaction has no room for another object file.
  ZelStatus CacheEntryOrDefer(uint32_t key, uint32_t kind);
  ZelStatus ApplyDeferred();
  bool FReadDeferredNow() const;
};

// The process's channel list, loaded when stale (null when the process has
// none); the second form does not load it.
ZelStatus DbGetChannelList(ref<DbChannelList>* out);
void DbGetChannelListRaw(ref<DbChannelList>* out);
