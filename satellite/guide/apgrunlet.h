#pragma once
// What the reader and the objects need of the writer's runlet and its
// id-information cache. The writer implements it; tests record through it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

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
