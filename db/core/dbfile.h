#pragma once
// DbFile: the in-memory image of one object file during one transaction. A
// primary object and its subobjects live together in one media-file-system
// file of type tyDb:
//
//   header (8): 0 idNext(4) | 4 reserved(1) | 5 sFile(3)
//   then object slots (records, dbrecord.h), each sAlloc bytes, up to sFile
//
// The file reads the whole file into one buffer (a pool chunk whose size is
// a power of two), hands out handles on its records, grows records and the
// buffer, and at commit drops what nothing reaches, compacts and writes the
// buffer back as one block.
#include <cstdint>
#include <utility>
#include <vector>

#include "db/core/dbrecord.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelMempool;

constexpr uint32_t kDbFileHeaderBytes = 8;
constexpr int32_t kDbFirstSubobjectId = 10;
constexpr uint32_t kDbNewSlotBytes = 80;
constexpr uint32_t kDbMaxFileBytes = 1u << 24;  // sFile is 24 bits
constexpr int32_t kDbIdPrimary = -1;
constexpr int32_t kDbIdSecondary = -2;

enum DbFileHeaderOffset : uint32_t {
  kDbFhIdNext = 0,
  kDbFhReserved = 4,
  kDbFhSFile = 5,
};

// Maps a record to a word for DbFile::ListObjects (a station day lists its
// showings with their times).
class DbRecordMapper {
 public:
  virtual ~DbRecordMapper() = default;
  virtual uint32_t Map(const DbObjectHeader* record) = 0;
};

class DbFile : public ZelCore {
 public:
  ZEL_ALLOCATED_FOR_OWNER(kOwnerDatabase)

  // An empty file with an owned buffer still to come (Create or Get).
  DbFile();
  // Over a buffer the caller filled and keeps: read-only, never written,
  // grown or freed (assertion DbFile: capacity and buffer non-zero).
  DbFile(uint32_t fsid, uint32_t capacity, uint8_t* buffer);
  ~DbFile() override;

  // A new tyDb file in the current transaction with only its header
  // (idNext 10, sFile 8), dirty. FsFile::Create's error, or errDbNoMemory.
  ZelStatus Create();
  // Reads the file. errDbNotFound when it does not exist or the gone-set
  // marks it (and the open-gone-objects switch is clear); errDbNoMemory; any
  // other read error. A size that disagrees stops the box (file-system
  // assertion).
  ZelStatus Get(uint32_t fsid);
  // Audits and writes sFile bytes as the file's contents; clean after.
  // REQUIRES: not borrowed (assertion Put).
  ZelStatus Put();

  // Appends an empty 80-byte record; the record, or null with *err set
  // (errDbNoMemory, the transaction aborted).
  DbObjectHeader* AllocObject(uint16_t type, int32_t idSubobject, ZelStatus* err);
  int32_t NextSubobjectId();
  // Gives the record a slot of at least `needed` bytes (at least 1024 more
  // than before, capped at the 16-bit limit), moving it to the end of the
  // file unless it is the last slot; *record follows the move. 0, or
  // errDbNoMemory with the transaction aborted.
  ZelStatus ReallocateObject(uint32_t needed, DbObjectHeader** record);

  // -1 the primary, -2 the secondary, else by number; free slots never match.
  DbObjectHeader* FindRecord(int32_t idSubobject);
  bool FHasRecord(int32_t idSubobject) { return FindRecord(idSubobject) != nullptr; }
  // The one handle of the record (an open one again, or a new one made with
  // the handle's validation); errDbNotFound when there is no such record.
  ZelStatus FindObject(int32_t idSubobject, ref<DbObject>* out);

  // Slot iteration over records whose type is not 0, in file order.
  void First();
  bool FValid() const { return pCursorM != nullptr; }
  void Next();
  DbObjectHeader* Cursor() const { return pCursorM; }

  // Records of the type neither under construction nor deleted.
  int32_t CountObjects(uint16_t type);
  // count x {idSubobject, mapper word} in file order, allocated from pool
  // (the caller frees it); null when there are none.
  int32_t ListObjects(ZelMempool* pool, uint16_t type, DbRecordMapper* mapper, uint32_t** out);

  // Drops unreachable subobjects (see the commit order of DbActive).
  // REQUIRES: a primary record (assertion CleanupSubobjects).
  void CleanupSubobjects(bool secondPass);
  // Moves every live record down and drops free and deleted slots.
  void Compact();
  // Flips CONSTRUCTION and sets SWAPPED on every record not INDEX_OBJECT.
  void ToggleConstruction();
  // The structural checks, failing through the file-system assertion.
  void Audit(bool full, bool clear);

  uint32_t Fsid() const { return idFileM; }
  uint32_t Size() const;
  bool FDirty() const { return fDirtyM; }
  void SetDirty() { fDirtyM = true; }
  bool FBorrowed() const { return fBorrowedM; }
  bool FHasHandles() const { return pObjectsM != nullptr; }
  const uint8_t* Bytes() const { return pHeaderM; }

  // Fields in order.
  ref<DbFile> pNextM;
  uint32_t idFileM;
  uint32_t sBufferM;
  uint8_t* pHeaderM;
  bool fDirtyM;
  bool fBorrowedM;
  DbObjectHeader* pCursorM;
  DbObject* pObjectsM;

 private:
  friend class DbObject;
  void SetSize(uint32_t size);
  uint8_t* End() const { return pHeaderM + Size(); }
  // 0, or errDbNoMemory (the transaction aborted).
  ZelStatus Grow(uint32_t bytes);
  // index: the records' offsets by number (first in file order), or null
  // to walk the file for each reference.
  void MarkReachable(DbObjectHeader* record, bool secondPass,
                     const std::vector<std::pair<int32_t, uint32_t>>* index);
  void Link(DbObject* handle);
  void Unlink(DbObject* handle);
};

// Opens an object of a file that the caller read itself (the maintenance
// process): a borrowed file over the buffer and the handle on the record.
ZelStatus DbOpenObjectInBuffer(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, uint32_t capacity,
                               uint8_t* buffer, ref<DbObject>* out);

// Reads the file in the current transaction into *buffer (grown as the file
// needs; the caller keeps it for the next read) and opens the record over
// it as DbOpenObjectInBuffer does, without the transaction's file table:
// for reading many objects once each, past the files a transaction may
// hold. The handle lasts until the buffer is read into again. Errors and
// checks as Get and FindObject. REQUIRES: the transaction has not changed
// the file.
ZelStatus DbReadObjectInBuffer(ZelMempool* pool, uint32_t fsid, int32_t idSubobject,
                               std::vector<uint8_t>* buffer, ref<DbObject>* out);

// The smallest power of two not below n (n >= 1).
uint32_t DbPowerOfTwoAtLeast(uint32_t n);
