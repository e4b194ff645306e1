#pragma once
// What the reader and the objects need of the writer's runlet and its
// id-information cache. The writer implements it; tests record through it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ApgObject;
class DbCached;

// Marker kinds the reader adds.
enum : int32_t { kApgMarkerRedDye = 3 };

// An object's pending work: the records it fills and the references it
// needs, handed to the runlet by Realize.
class ApgRunletItem : public ZelCore {
 public:
  ApgRunletItem() : ZelCore(16) {}
  // The database reference standing for a guide object id of that type.
  virtual ZelStatus RefForGuideId(uint32_t guideId, uint16_t dbType, DbObjId* out) = 0;
  // record becomes a child of parent (null: a top record of the object).
  virtual void AddRecord(DbCached* record, DbCached* parent) = 0;
  // The object the item belongs to, handed over just before AddItem.
  virtual void SetGuideObject(ApgObject*) {}
};

class ApgRunlet : public ZelCore {
 public:
  ApgRunlet() : ZelCore(16) {}
  // A new item for an object about to be parsed.
  virtual ZelStatus NewItem(uint32_t objectId, uint8_t version, uint8_t type, ref<ApgRunletItem>* out) = 0;
  // Takes over the item of a parsed object; the runlet's status.
  virtual ZelStatus AddItem(ApgRunletItem* item, uint32_t objectId, uint8_t version, uint8_t type) = 0;
  virtual ZelStatus AddMarker(int32_t kind, uint32_t objectId, uint8_t version, uint8_t type) = 0;
  // 1 when the id-information cache holds the id at that version in a
  // state other than 2 (the reader then skips the object).
  virtual int32_t IdInfoHolds(uint32_t objectId, uint8_t version) = 0;
  virtual ZelStatus Status() = 0;
};

// ---------------------------------------------------------------- the real one


#include "db/cache/dbcached.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgpoollist.h"

class ApgCamInterfaceForApg;
class ApgObject;
class ApgSystemInfo;
class ZelMempool;
class ZelSema;
class ZelString;

enum : ZelStatus {
  errApgClumpFull = 0x13000A,       // 30 database objects registered
  errApgRunletFull = 0x13000B,      // a non-blocking put on a full queue
  errApgNothingTaken = 0x13000D,    // a closed, empty runlet
  errApgBadOutgoingRef = 0x13000F,  // a placeholder outside the list
  errApgNoApgChannel = 0x130011,    // a line-up channel without its ApgChannel
  errApgRunletTimeout = 0x130029,   // Get's wait ran out
};

// One guide object with the database objects its Realize built, their
// parent links and their still unresolved references to other guide objects;
// or a marker (end of stream, red dye).
class ApgClump : public ApgRunletItem {
 public:
  enum : int32_t { kKindObject = 1, kKindEndOfStream = 2, kKindRedDye = 3 };
  static constexpr int32_t kMaxObjects = 30;
  // Space 1 placeholders start here; same-clump handles above both ranges.
  static constexpr int32_t kSpace1Base = 0x10000;
  static constexpr int32_t kSameClumpBase = 0x20000;

  explicit ApgClump(int32_t kind);
  ~ApgClump() override;

  int32_t Kind() const { return kindM; }

  ZelStatus AddObject(DbCached* object, uint32_t id, int32_t version);
  ZelStatus AddSpecial(DbCached* object, uint32_t id, int32_t version);
  ZelStatus AddSubobject(DbCached* child, DbCached* parent);
  // The placeholder of (id, type) in a space; 1 when it was listed already.
  int32_t AddOutgoingRef(uint32_t id, uint16_t type, int32_t space, DbObjId* placeholder);
  ZelStatus ResolveOutgoingRef(DbObjId placeholder, int32_t space, uint32_t* id, uint16_t* type) const;
  int32_t GetOutgoingRefCount(int32_t space) const { return static_cast<int32_t>(refsM[space & 1].size()); }
  void GetOutgoingRef(int32_t index, int32_t space, uint32_t* id, uint16_t* type) const;
  // The id recorded with an object or special, -1 when absent.
  int64_t GetObjectId(const DbCached* object) const;
  uint16_t GetObjectSourceId(const DbCached* object) const {
    return static_cast<uint16_t>(GetObjectId(object) & 0xFFFF);
  }
  DbCached* GetParent(const DbCached* child) const;
  // The clump object a same-clump reference names, or null.
  DbCached* SameClumpObject(DbObjId ref) const;
  static bool FSameClumpRef(DbObjId ref) { return ref.idFile == 0 && ref.idSubobject >= kSameClumpBase; }
  static int32_t SpaceOf(DbObjId ref);

  void SetGuideObject(ApgObject* object) override;
  ApgObject* GetGuideObject() const { return guideObjectM.get(); }
  uint8_t GuideType() const { return guideTypeM; }
  uint32_t GuideId() const { return guideIdM; }
  uint8_t GuideVersion() const { return guideVersionM; }
  void SetCompleteReferences(int32_t on) { completeRefsM = on; }
  int32_t CompleteReferences() const { return completeRefsM; }
  void SetGuideHeader(uint32_t id, uint8_t version, uint8_t type) {
    guideIdM = id;
    guideVersionM = version;
    guideTypeM = type;
  }

  const ApgPoolList<ref<DbCached>>& Objects() const { return objectsM; }
  const ApgPoolList<ref<DbCached>>& Specials() const { return specialsM; }
  const ApgPoolList<ref<DbCached>>& Children() const { return childrenM; }

  // The seam the object classes fill.
  ZelStatus RefForGuideId(uint32_t guideId, uint16_t dbType, DbObjId* out) override;
  void AddRecord(DbCached* record, DbCached* parent) override;
  // The first refusal AddRecord met.
  ZelStatus AddStatus() const { return addStatusM; }

  void Dump(const char* ident) const;

 private:
  struct Ref {
    uint32_t id;
    uint16_t type;
  };
  int32_t Registered() const { return static_cast<int32_t>(objectsM.size() + specialsM.size()); }
  void GiveHandle(DbCached* record);

  int32_t kindM;
  ApgPoolList<ref<DbCached>> objectsM;
  ApgPoolList<uint32_t> idsM;
  ApgPoolList<ref<DbCached>> childrenM;
  ApgPoolList<DbCached*> parentsM;
  ApgPoolList<ref<DbCached>> specialsM;
  ApgPoolList<uint32_t> specialIdsM;
  ApgPoolList<Ref> refsM[2];
  ApgPoolList<DbCached*> handledM;  // same-clump handle - kSameClumpBase -> record
  ref<ApgObject> guideObjectM;
  uint32_t guideIdM = 0;
  uint8_t guideVersionM = 0;
  uint8_t guideTypeM = 0;
  int32_t completeRefsM = 0;
  ZelStatus addStatusM = kZelOk;
};

// The bounded queue from the reader thread to the writer thread; owns the
// id-information cache. (The guide manager's ApgRunlet.)
class ApgRunletQueue : public ApgRunlet {
 public:
  // Its card interface made plain: never opened, it answers as a card that
  // says nothing (tools and tests without a tuner or a database).
  explicit ApgRunletQueue(ZelMempool* pool);
  // The guide manager's: the card interface made by
  // `ApgCamInterfaceForApg::Create` (its settings read from the mounted
  // database, the main tuner's guide device opened).
  static ref<ApgRunletQueue> CreateWithCard(ZelMempool* pool);
  ~ApgRunletQueue() override;

  // id -1 notes nothing (markers).
  ZelStatus Put(ApgClump* clump, int64_t id, uint8_t version, uint8_t type);
  // timeoutMs < 0 waits without limit.
  ZelStatus Get(ref<ApgClump>* out, int32_t timeoutMs);
  int32_t IsEmpty();
  int32_t GetCount();
  void Close();
  // Drops every clump up to the first red dye; gives up after maxWaitMs
  // (default 10 s) without one and answers as a failed flush.
  ZelStatus FlushRedDye();
  void SetFlushWaitMs(int32_t ms) { flushWaitMsM = ms; }
  void DiscardClump(ApgClump* clump, int32_t remove);
  int32_t AuditCache();
  int32_t IsPending(uint32_t id);

  ApgIdInfoCache* IdInfoCache() { return &idInfoM; }
  ApgCamInterfaceForApg* CardInterface() const { return cardM.get(); }
  ApgSystemInfo* SystemInfo() const { return systemInfoM.get(); }
  int32_t MaxClumps() const { return maxClumpsM; }
  void SetMaxClumps(int32_t n) { maxClumpsM = n > 0 ? n : 5; }
  void SetBlockWhenFull(int32_t on) { blockWhenFullM = on; }

  // The reader's seam.
  ZelStatus NewItem(uint32_t objectId, uint8_t version, uint8_t type, ref<ApgRunletItem>* out) override;
  ZelStatus AddItem(ApgRunletItem* item, uint32_t objectId, uint8_t version, uint8_t type) override;
  ZelStatus AddMarker(int32_t kind, uint32_t objectId, uint8_t version, uint8_t type) override;
  int32_t IdInfoHolds(uint32_t objectId, uint8_t version) override;
  ZelStatus Status() override { return kZelOk; }

 private:
  volatile int32_t lockM = 0;
  ref<ZelSema> notEmptyM;
  ref<ZelSema> notFullM;
  ApgPoolList<ref<ApgClump>> queueM;
  ApgIdInfoCache idInfoM;
  ref<ApgCamInterfaceForApg> cardM;
  ref<ApgSystemInfo> systemInfoM;
  int32_t maxClumpsM = 5;
  int32_t closedM = 0;
  int32_t blockWhenFullM = 1;
  int32_t flushWaitMsM = 10000;
};
