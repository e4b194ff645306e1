#pragma once
// The small guide objects: two wrap embedded objects (cluster, conditional),
// four carry values for the manager's states (deletion, marker, time,
// update list, which is also stored per network) and two carry PIP data
// (PIP, vendor's dealer PIP).
#include <cstdint>

#include "runtime/zelarray.h"
#include "satellite/guide/apgobject.h"

class DbApgDealerPip;
class DbApgPip;

class ApgClusterObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  int32_t GetObjectType() override { return 0x85; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
};

class ApgConditionalObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  int32_t GetObjectType() override { return 0x86; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
};

class ApgDeletionObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  ~ApgDeletionObject() override;
  int32_t GetObjectType() override { return 0x87; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;

  virtual ZelStatus SetDeletionRange(ApgParseFrame* frame);
  virtual ZelStatus BeginDeletionList(ApgParseFrame* frame);
  // Field "delete_object_id".
  virtual ZelStatus AddDeletionId(ApgParseFrame* frame, uint32_t value);

  // Range form: first <= id <= last (unsigned); list form: one of the ids.
  bool Covers(uint32_t id) const;
  uint32_t IsRange() const { return isRangeM; }
  uint32_t FirstId() const { return firstIdM; }
  uint32_t LastId() const { return lastIdM; }
  uint32_t IdCapacity() const { return idCapacityM; }
  uint32_t IdCount() const { return idCountM; }
  // REQUIRES: i below IdCount().
  uint32_t IdAt(uint32_t i) const { return pIdsM[i]; }

  // Fields in order.
  uint32_t isRangeM = 0;
  uint32_t firstIdM = 0;
  uint32_t lastIdM = 0;
  uint32_t idCapacityM = 0;
  uint32_t idCountM = 0;
  uint32_t* pIdsM = nullptr;
};

class ApgMarkerObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  int32_t GetObjectType() override { return 0x89; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  virtual ZelStatus SetMarkerValues(ApgParseFrame* frame);

  uint16_t markerValueM = 0;
  uint8_t markerByte1M = 0;
  uint8_t markerByte2M = 0;
  uint8_t markerByte3M = 0;
  uint8_t markerByte4M = 0;
};

class ApgTimeObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  int32_t GetObjectType() override { return 0x91; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  // Hands the clock to the guide clock, late frames discarded.
  virtual ZelStatus SetTimeFromObject(ApgParseFrame* frame);

  uint32_t gpsSecondsM = 0;
  uint8_t gpsUtcOffsetM = 0;
};

class ApgPipObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  ~ApgPipObject() override;
  int32_t GetObjectType() override { return 0x8D; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  virtual ZelStatus BeginPip(ApgParseFrame* frame);
  virtual ZelStatus FinishPip(ApgParseFrame* frame);

  ref<DbApgPip> pipM;
};

class ApgUpdateListObject : public ApgObject {
 public:
  class ObjectState : public ZelCore {
   public:
    ObjectState() : ZelCore(kOwnerApg) {}
    uint32_t objectId = 0;
    uint32_t objectType = 0;
    uint32_t version = 0;
    uint32_t carouselMask = 0;
    uint32_t seen = 0;
  };
  static constexpr uint16_t kBootLevelNetwork = 0xFFFF;

  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ApgUpdateListObject(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ~ApgUpdateListObject() override;
  int32_t GetObjectType() override { return 0x92; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;

  virtual ZelStatus BeginUpdateList(ApgParseFrame* frame);
  virtual ZelStatus AddUpdateListEntry(ApgParseFrame* frame);
  // By object id; duplicates are logged, not removed.
  virtual ZelStatus SortUpdateListEntries(ApgParseFrame* frame);

  int32_t EntryCount() const { return entriesM.Count(); }
  ObjectState* EntryAt(int32_t i) const { return static_cast<ObjectState*>(entriesM.Get(i).get()); }
  uint32_t EntryObjectId(int32_t i) const { return EntryAt(i)->objectId; }
  uint32_t EntryObjectType(int32_t i) const { return EntryAt(i)->objectType; }
  bool HasBootEntry() const;
  // Logs every unseen channel entry with a zero carousel mask; whether one was.
  bool CheckChannelCarouselMasks() const;
  // 1 when entry i is (now) seen: already, or id and 8-bit version match.
  int32_t MarkEntrySeen(int32_t i, uint32_t objectId, uint32_t version);
  bool AllSeen() const { return pendingCountM == 0; }
  uint32_t PendingCount() const { return pendingCountM; }
  uint16_t NetworkId() const { return networkIdM; }
  uint16_t ListValue() const { return listValueM; }

  // Fields in order.
  ZelCoreArray entriesM;
  uint32_t pendingCountM = 0;
  uint16_t networkIdM = kBootLevelNetwork;
  uint16_t listValueM = 0;
};

class ApgVendorObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;
  ~ApgVendorObject() override;
  int32_t GetObjectType() override { return 0x94; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  // Identification 0/0: the dealer PIP; anything else is skipped by length.
  virtual ZelStatus ReadVendorPayload(ApgParseFrame* frame);
  virtual ZelStatus BeginDealerPip(ApgParseFrame* frame, uint32_t messageTag);
  uint32_t IsDealerPip() const { return isDealerPipM; }

  ref<DbApgDealerPip> dealerPipM;
  uint32_t isDealerPipM = 0;
};
