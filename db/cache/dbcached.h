#pragma once
// The two bases every typed database class derives from: DbCachedData, the
// values of one object as the process's cache keeps them, and DbCached, a
// handle on such a record. Several handles share one record until one of
// them writes: the first setter replaces the handle's record by a private
// copy (copy-on-write) and marks dirty bits in the copy's flags word; the
// job's save writes only the dirty attributes.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbschema.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelArray;
class ZelByteString;
class ZelMempool;
class ZelString;

// The flags word of a record.
enum : uint32_t {
  kDbCachedPrivate = 0x1,       // a writable copy owned by one handle
  kDbCachedNew = 0x2,           // made by InitNew, not yet stored
  kDbCachedBits0 = 0x4,         // bit 0 of the Bits attribute (Save only ever sets it)
  kDbCachedResolve = 0x8,       // references to resolve before saving
  kDbCachedBits1 = 0x10,        // bit 1 of the Bits attribute
  kDbCachedDirtyMask = 0xFFFFFFE0,
  kDbCachedDirtyWithRefs = 0xFFFFFFE8,
  kDbCachedKeptOnCommit = kDbCachedBits0 | kDbCachedBits1,
};
// The dirty bit of saved field k: 27 bits serve any number of fields.
constexpr uint32_t DbDirtyBit(uint32_t k) { return 1u << (5 + k % 27); }

// A field designator: has-value bit << 16 | byte position of the field in
// the record; bit 0xFF means the field has no has-value bit.
using DbFieldIndex = uint32_t;
constexpr uint32_t kDbNoHasBit = 0xFF;
constexpr DbFieldIndex DbMakeFieldIndex(uint32_t hasBit, uint32_t position) { return hasBit << 16 | position; }
constexpr uint32_t DbFieldHasBit(DbFieldIndex d) { return d >> 16; }
constexpr uint32_t DbFieldPosition(DbFieldIndex d) { return d & 0xFFFF; }

// One row of a type's reference table; a row whose target is 0 ends it.
enum : uint8_t { kDbRefOptional = 0, kDbRefSingle = 1, kDbRefMulti = 3 };
struct DbReferenceRow {
  uint8_t kind;
  uint8_t reserved[3];
  DbFieldIndex field;
  uint32_t target;
};

class DbCachedData : public ZelCore {
 public:
  // Make with operator new (size, pool). Identity null, flags 0, a new
  // watch owner number from the file system's watch table.
  DbCachedData();
  // Hands the watch owner number back.
  ~DbCachedData() override;

  virtual uint16_t GetTypeCode() const = 0;
  // Has-value bits; the base has none (false, nothing).
  virtual bool IsSet(uint32_t bit) const;
  virtual void SetIsSet(uint32_t bit, bool on);
  // Identity and the two Bits mirrors from the object; derived records call
  // this first, then read every field.
  virtual void Load(DbObject* object);
  // flags = private; identity and Bits mirrors from a new object.
  virtual void InitFromObject(DbObject* object);
  // Re-targets the record at object: identity, Bits bit 1 mirror; values
  // and other flags kept.
  virtual void RefreshFromObject(DbObject* object);
  // flags = private | new, identity null.
  virtual void InitNew();
  // Writes the Bits mirrors and the dirty fields into object; the first
  // failing write's status (the transaction is aborted then).
  virtual ZelStatus Save(DbObject* object) = 0;
  // A new record of the same class from this record's pool, filled by
  // CloneFrom (this).
  virtual void Clone(ref<DbCachedData>* out) const = 0;
  // REQUIRES: the same type code (assertion CloneFrom). Identity and the
  // merged flags; derived records then copy every field.
  virtual void CloneFrom(const DbCachedData* other);

  DbObjId GetObjectRef() const { return DbObjId{objectIdM, subobjectIndexM}; }

  // Fields in order.
  uint32_t objectIdM;
  int32_t subobjectIndexM;
  uint32_t watchOwnerM;
  uint32_t flagsM;
};

class DbCached;
// The two factories through which generic code makes typed records and
// handles: a new empty record in pool; a new handle over data (enlist 1:
// an envelope of the current job).
using DbDataFactory = void (*)(ref<DbCachedData>* out, ZelMempool* pool);
using DbHandleFactory = void (*)(ref<DbCached>* out, ZelMempool* pool, DbCachedData* data, int32_t enlist);

class DbJob;

class DbCached : public ZelCore {
 public:
  // Make with operator new (size, pool). With enlist 1 while the thread
  // has a job, the handle joins the job's envelopes (and its open
  // transaction's handles) and the job watches the object's fsid.
  DbCached(DbCachedData* data, int32_t enlist);
  // Leaves the envelope list, drops the job's watch and the record.
  ~DbCached() override;

  virtual bool IsPrimary() const = 0;
  // The name some callers use for IsPrimary.
  bool FPrimary() const { return IsPrimary(); }
  // Takes every value of other (same type), keeps this identity, marks
  // every field dirty.
  virtual void AssignFrom(DbCached* other);
  // Checks or completes the object right before Save; a failure stops
  // the save. The base does nothing.
  virtual ZelStatus PreSave();
  // Any dirty bit set (false without a record).
  virtual bool IsModified() const;
  // The designators of ServerId, ServerVersion and Unsatisfied; the base
  // zeroes them and answers errDbNoServerIdentity.
  virtual ZelStatus GetServerIdFields(DbFieldIndex* serverId, DbFieldIndex* serverVersion,
                                      DbFieldIndex* unsatisfied) const;
  // The type's constant rows, ended by a row with target 0.
  virtual const DbReferenceRow* GetReferenceTable() const = 0;
  // Detachable types store a copy of this record as a new object; the
  // base answers errDbCannotCreate.
  virtual ZelStatus CreatePrimaryObject(ref<DbCached>* out);
  virtual ZelStatus CreateSubobject(DbCached* parent, ref<DbCached>* out);
  // Validates every reference the table names; clears kDbCachedResolve on
  // success. The first failing status.
  virtual ZelStatus ResolveReferences();

  // Replaces a shared record by its private Clone.
  void MakeWritable();
  // MakeWritable, then flags |= mask. The writable record (borrowed).
  DbCachedData* PrepareSet(uint32_t mask);
  DbCachedData* Data() const { return dataM.get(); }
  DbObjId GetObjectRef() const { return dataM->GetObjectRef(); }
  DbObjId GetObjectId() const { return GetObjectRef(); }
  uint16_t GetTypeCode() const { return dataM->GetTypeCode() & 0xFFFF; }
  bool FIsNew() const { return dataM->flagsM & kDbCachedNew; }
  bool FBitsFlag0() const { return dataM->flagsM & kDbCachedBits0; }
  bool FBitsFlag1() const { return dataM->flagsM & kDbCachedBits1; }
  void SetBitsFlag0();
  void SetBitsFlag1(int32_t on);

  // 0 when an exempt watch of the current job vouches for target, or else,
  // inside a transaction, when the job watches and opens the target itself
  // (either is recorded for the commit's check; the open's error when the
  // target is gone); errDbCorruptObject for a null reference or outside a
  // job; errFsWatchBroken otherwise.
  static ZelStatus ResolveReference(DbObjId target, uint16_t targetType);
  // Logs a setter's reference to an object the gone-set marks.
  void ReportGoneReference(DbObjId target, DbAttrId attribute, uint16_t targetType);
  // The gone check of the reference setters: reports when marked.
  void CheckGoneReference(DbObjId target, DbAttrId attribute, uint16_t targetType);

  // A copy of handle's record as a new primary object (or subobject of
  // parent) of the type in the current transaction; a new enlisted handle
  // on the copy. Errors of the creation are answered; nothing is made then.
  static ZelStatus CreatePrimaryOfType(uint16_t type, DbCached* handle, DbHandleFactory factory,
                                       ref<DbCached>* out);
  static ZelStatus CreateSubobjectOfType(uint16_t type, DbCached* parent, DbCached* handle,
                                         DbHandleFactory factory, ref<DbCached>* out);

  // Generic access by designator. Setters mark every dirty bit (and the
  // references flag for references) and set the has-value bit.
  bool IsSetAt(uint32_t bit) const;
  int32_t GetIntAt(DbFieldIndex d) const;
  void SetIntAt(DbFieldIndex d, int32_t value);
  void AddIntAt(DbFieldIndex d, int32_t value);
  // The count, then the bytes as big-endian words (not DbPackByteList's form).
  void SetBytesAt(DbFieldIndex d, const uint8_t* bytes, uint32_t n);
  // A new empty string from the handle's pool when the has-value bit is clear.
  void GetStringAt(DbFieldIndex d, ref<ZelString>* out) const;
  void SetCoreAt(DbFieldIndex d, ZelCore* value);
  void AddCoreAt(DbFieldIndex d, ZelCore* value);
  void SetRefAt(DbFieldIndex d, DbObjId value);
  void AddRefAt(DbFieldIndex d, DbObjId value);

  // Fields in order.
  ref<DbCachedData> dataM;
  DbCached* pNextEnvelopeM;
  int32_t savedInTransactionM;
  DbJob* pJobM;
};

// What a record's Save answers after its writes: the status of the current
// transaction (the object store aborts it when a write fails), 0 without one.
ZelStatus DbSaveStatus();

// Byte-valued attributes as int lists: the count, then four bytes per int,
// the first byte in the least significant 8 bits.
void DbPackByteList(const ZelByteString* bytes, ZelArray* out);
void DbUnpackByteList(const ZelArray& list, ZelByteString* out);
