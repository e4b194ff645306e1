#pragma once
// DbObject: the counted handle through which all code reads and changes one
// object record inside an open object file. Valid only inside the
// transaction that opened it; every handle of a file must be dropped before
// that transaction commits. Writes enforce the schema, keep the reference
// counts of the files the object names, queue name changes for IndexPath
// values, record what indexing writes into other objects, mark objects for
// re-indexing and raise the primary's Version once per transaction.
#include <cstdint>

#include "db/core/dbfile.h"
#include "db/core/dbobjid.h"
#include "db/core/dbrecord.h"
#include "db/core/dbschema.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbIdList;
class DbObjectReadIndex;
class ZelArray;
class ZelByteString;
class ZelCoreArray;
class ZelMempool;
class ZelString;

class DbObject : public ZelCore {
 public:
  ZEL_ALLOCATED_FOR_OWNER(kOwnerDatabase)

  // A handle on an existing record of file. A record without MODIFIED is
  // validated: a structurally corrupt one stops the box (file-system
  // assertion), one that fails only the schema answers errDbSchemaViolation
  // and no handle. The handle joins the file's list.
  static ZelStatus Open(ZelMempool* pool, DbFile* file, DbObjectHeader* header, ref<DbObject>* out);
  // A new record of the type in file (the creating form): the schema's
  // subobject rule unless the ignore-schema switch is set (errDbSchemaViolation,
  // the transaction aborted), Version 1 unless a subobject, CREATED,
  // MODIFIED and NEEDS_INDEXING (INDEX_OBJECT while indexing).
  static ZelStatus MakeNew(ZelMempool* pool, uint16_t type, DbFile* file, bool subobject, int32_t flags,
                           ref<DbObject>* out);
  // A new subobject of the type in the parent's file.
  static ZelStatus CreateSubobject(DbObject* parent, uint16_t type, int32_t flags, ref<DbObject>* out);
  ~DbObject() override;

  // --- identity ---
  uint32_t GetFsId() const { return pFileM->Fsid(); }
  uint16_t GetType() const { return pHeaderM->Type(); }
  // {fsid, -1} primary, {fsid, -2} secondary, else {fsid, number}.
  DbObjId GetObjIdOf() const;
  bool FPlainSubobject() const { return !pHeaderM->FPrimary() && !pHeaderM->FSecondary(); }
  DbObjectHeader* Header() const { return pHeaderM; }
  DbFile* File() const { return pFileM; }

  // --- additions (assertions on schema violations by the caller) ---
  // A value that would take the record past its 16-bit size is not added:
  // the transaction aborts with errDbSchemaViolation (logged).
  void AddInt(DbAttrId id, int32_t value);
  void AddString(DbAttrId id, const ZelString* value);
  void AddStringUtf8(DbAttrId id, const char* value);
  void AddFile(DbAttrId id, uint32_t fsid);
  void AddObject(DbAttrId id, DbObject* target);
  void AddObjectWithoutSchemaCheck(DbAttrId id, DbObject* target);
  // A reference to another file's primary without opening it, for a caller
  // that has seen it and knows it is no index object (the slice loader).
  // REQUIRES: fsid is not this object's file.
  void AddPrimaryReferenceWithoutSchemaCheck(DbAttrId id, uint32_t fsid);
  // Raw references: only while the object cache saves (cache-save switch).
  void AddObjectId(DbAttrId id, DbObjId target);

  // --- removals ---
  void RemoveAttribute(DbAttrId id);
  void RemoveValueAt(DbAttrId id, int32_t i);
  void RemoveInt(DbAttrId id, int32_t value);
  void RemoveFile(DbAttrId id, uint32_t fsid);
  void RemoveString(DbAttrId id, const char* value);
  void RemoveObjId(DbAttrId id, DbObjId value);
  void RemoveObject(DbAttrId id, DbObject* target);
  // Every record but Version and the index-made ones. REQUIRES: not indexing.
  void Clear();
  // DELETED, then Clear; the record goes when the file is written.
  ZelStatus Delete();
  // The collector's deletion, in the caller's transaction: errDbPlainSubobject,
  // errDbStillIndexed, errDbHasSecondary; else drops the file's references
  // beyond the object's own names and deletes it (dbunloader.cpp).
  ZelStatus DeleteByGc();
  void SetBit(DbAttrId id, uint32_t n, bool on);
  bool GetBit(DbAttrId id, uint32_t n) const { return pHeaderM->GetBit(id, n); }
  void Touch() { PrepareModify(true); }

  // --- reading ---
  int32_t GetCount(DbAttrId id) const { return pHeaderM->Count(id); }
  // REQUIRES (single getters): the value exists (assertion PrepareGet).
  int32_t GetInt(DbAttrId id) const { return GetIntAt(id, 0); }
  int32_t GetIntAt(DbAttrId id, int32_t i) const;
  uint32_t GetFile(DbAttrId id) const { return GetFileAt(id, 0); }
  uint32_t GetFileAt(DbAttrId id, int32_t i) const;
  DbObjId GetObjId(DbAttrId id) const { return GetObjIdAt(id, 0); }
  DbObjId GetObjIdAt(DbAttrId id, int32_t i) const;
  // The stored UTF-8 bytes of value i (lives while the record is unchanged).
  const char* GetStringAt(DbAttrId id, int32_t i) const;
  void GetStringCopy(DbAttrId id, ref<ZelString>* out) const { GetStringCopyAt(id, 0, out); }
  void GetStringCopyAt(DbAttrId id, int32_t i, ref<ZelString>* out) const;
  // Exactly one value: *set true and the value; else false and 0.
  int32_t GetIntIfSet(DbAttrId id, bool* set) const;
  uint32_t GetFileIfSet(DbAttrId id, bool* set) const;
  DbObjId GetObjIdIfSet(DbAttrId id, bool* set) const;
  // The value's text, or null unless exactly one value is stored.
  const char* GetStringIfSet(DbAttrId id) const;
  int32_t GetIntOr(DbAttrId id, int32_t otherwise) const;
  void GetIntList(DbAttrId id, ZelArray* out) const;
  void GetFileList(DbAttrId id, ZelArray* out) const;
  void GetObjIdList(DbAttrId id, DbIdList* out) const;
  void GetStringList(DbAttrId id, ZelCoreArray* out) const;
  // The same, the copies made in pool.
  void GetStringListIn(DbAttrId id, ZelMempool* pool, ZelCoreArray* out) const;
  // Whether some value is {target fsid, target's own number}.
  bool FHasObject(DbAttrId id, DbObject* target) const;
  // Opens the object value i names, under construction or not.
  ZelStatus GetObjectUnderConstruction(DbAttrId id, int32_t i, ref<DbObject>* out) const;
  // The same; errDbUnderConstruction for a CONSTRUCTION object or a
  // PlaceHolder, the handle still handed out.
  ZelStatus GetObject(DbAttrId id, int32_t i, ref<DbObject>* out) const;
  // The two words of value i apart; only its fsid.
  void GetObjIdParts(DbAttrId id, int32_t i, int32_t* idSubobject, uint32_t* idFile) const;
  uint32_t GetObjFsIdAt(DbAttrId id, int32_t i) const { return GetObjIdAt(id, i).idFile; }
  // DbFile::ListObjects over this object's file.
  int32_t ListObjectsOfType(ZelMempool* pool, uint16_t type, DbRecordMapper* mapper, uint32_t** out) const {
    return pFileM->ListObjects(pool, type, mapper, out);
  }
  // Present, not Version, not index-made.
  bool FClearable(DbAttrId id) const;
  // Appends the fsid of every object value (not index-made, in a live
  // record of this file) that names another file.
  void GetReferencedFiles(ZelArray* out) const;

  // --- setters ---
  void SetInt(DbAttrId id, int32_t value);
  void SetString(DbAttrId id, const ZelString* value);
  void SetStringUtf8(DbAttrId id, const char* value);
  void SetFile(DbAttrId id, uint32_t fsid);
  void SetObject(DbAttrId id, DbObject* target);
  void SetObjId(DbAttrId id, DbObjId target);
  void SetOptionalInt(DbAttrId id, bool set, int32_t value);
  void SetOptionalString(DbAttrId id, bool set, const ZelString* value);
  void SetOptionalFile(DbAttrId id, bool set, uint32_t fsid);
  void SetOptionalObjId(DbAttrId id, bool set, DbObjId target);
  void SetIntList(DbAttrId id, const ZelArray& values);
  void SetFileList(DbAttrId id, const ZelArray& values);
  void SetObjIdList(DbAttrId id, const DbIdList& values);
  void SetStringList(DbAttrId id, const ZelCoreArray& values);
  void SetBytes(DbAttrId id, const uint8_t* bytes, uint32_t length);
  void GetBytes(DbAttrId id, ZelByteString* out) const { pHeaderM->GetBytes(id, out); }

  // --- marks ---
  // Marks the file changed; with full set, the first change in the
  // transaction marks the users, the object itself and raises the version.
  void PrepareModify(bool full);
  void SetNeedsIndexing() { pHeaderM->SetNeedsIndexing(); }
  void SetBits(uint16_t set, uint16_t clear);

  // Fields in order.
  DbObject* pNextM;
  ref<DbFile> pFileM;
  DbObjectHeader* pHeaderM;
  // Set while a DbObjectReadIndex of this object lives.
  const DbObjectReadIndex* pReadIndexM = nullptr;

 private:
  friend class DbFile;
  DbObject(DbFile* file, DbObjectHeader* header);
  // The place of a new value, or null after a failure (transaction
  // aborted); while indexing, *record gets the IndexAttr record made.
  uint8_t* PrepareAdd(DbAttrId id, uint32_t kind, uint32_t size, ref<DbObject>* record);
  void CheckKind(DbAttrId id, uint32_t kind, const char* op) const;
  void RaiseVersion();
  void DropValue(const DbAttr* attr, const uint8_t* value);
  DbObjId ReferenceTo(DbObject* target) const;
  void StoreObjId(DbAttrId id, DbObjId ref);
};

// While it lives, the object's getters find an attribute's record through a
// table made once from the record instead of walking the record each time:
// for a caller that reads many attributes of an object it does not change,
// as a cached object's load does (most of them absent). REQUIRES: the
// record is not changed while it lives (one that moves or resizes it is
// noticed and puts the getters back on the walk). A second index of the
// same object does nothing.
class DbObjectReadIndex {
 public:
  explicit DbObjectReadIndex(DbObject* object);
  ~DbObjectReadIndex();
  DbObjectReadIndex(const DbObjectReadIndex&) = delete;
  DbObjectReadIndex& operator=(const DbObjectReadIndex&) = delete;
  // The record of the attribute number; null without one. REQUIRES: FFor.
  const DbAttr* Find(uint32_t number) const { return number < kNumbers ? attrsM[number] : nullptr; }
  // Whether the table still describes the object's record.
  bool FFor(const DbObject* object) const;

 private:
  // Attribute numbers below this are looked up in the table; the schema's
  // types number theirs from 1 to 60. A record holding a higher one is
  // left to the walk.
  static constexpr uint32_t kNumbers = 64;
  DbObject* objectM;
  const DbObjectHeader* headerM;
  uint16_t sObjectM;
  bool usableM;
  const DbAttr* attrsM[kNumbers];
};

// Iterates over the attribute records of one object.
class DbAttrIterator {
 public:
  explicit DbAttrIterator(DbObject* object);
  bool FValid() const { return pCurrentM < pEndM; }
  void Next() { pCurrentM = reinterpret_cast<const uint8_t*>(Attr()->PNext()); }
  const DbAttr* Attr() const { return reinterpret_cast<const DbAttr*>(pCurrentM); }
  DbAttrId GetId() const { return DbMakeAttrId(objectM->GetType(), Attr()->Number()); }
  uint32_t GetKind() const { return Attr()->Kind(); }

 private:
  ref<DbObject> objectM;
  const uint8_t* pCurrentM;
  const uint8_t* pEndM;
};

// Records byte-identical over a's length. REQUIRES: a holds the attribute
// (assertion FAttributeEqual).
bool FAttributeEqual(DbAttrId id, DbObject* a, DbObject* b);
// Same type and the same values, Version and derived attributes aside.
bool DbFObjectsEqual(DbObject* a, DbObject* b);
// Copies every attribute of source (Version and derived aside) into
// destination; errDbTypeMismatch for different types; an open's error ends it.
ZelStatus DbCopyAttributes(DbObject* destination, DbObject* source);
