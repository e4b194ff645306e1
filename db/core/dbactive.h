#pragma once
// DbActive: the database's participant in one file-system transaction. The
// first database create or open of a transaction makes it; it keeps the
// object files the transaction read or made (at most 60), queues name-space
// changes and change notices, and at commit turns the in-memory changes into
// a consistent database: drops unreachable subobjects, re-indexes changed
// objects, validates them, applies the name changes, writes the changed
// files and breaks the watches of other processes. After the commit it hands
// the notices to the notifier.
#include <cstdint>

#include "db/core/dbfile.h"
#include "mfs/fsnotifier.h"
#include "mfs/tmobject.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class DbObject;
class ZelMempool;

constexpr int32_t kDbMaxFilesPerTransaction = 60;

// Change kinds of a notice.
enum : uint32_t {
  kDbNoticeCreated = 16,
  kDbNoticeChanged = 32,
  kDbNoticeDeleted = 64,
};

// One queued name-space change: op 1 adds the name, 0 removes it. The path
// is kept behind the object in its own block (every indexed object queues
// one at each commit): make it with DbaLink::Make.
class DbaLink : public ZelCore {
 public:
  static DbaLink* Make(ZelMempool* pool, int32_t op, uint32_t fsid, const char* path);
  const char* Path() const { return reinterpret_cast<const char*>(this + 1); }
  int32_t opM;
  uint32_t fsidM;

 private:
  DbaLink(int32_t op, uint32_t fsid) : ZelCore(kOwnerDatabase), opM(op), fsidM(fsid) {}
};

class DbActive : public TmObject {
 public:
  ZEL_ALLOCATED_FOR_OWNER(kOwnerFile)  // a TmObject's

  // Registers with the current transaction and becomes the thread's.
  // REQUIRES: a current transaction and a thread state without a DbActive
  // (assertion DbActive).
  DbActive(ZelMempool* pool);
  ~DbActive() override;

  // A new object file at the front of the list: errDbTooManyFiles at 60, or
  // DbFile::Create's error.
  ZelStatus AddNewFile(ref<DbFile>* out);
  // The listed file, or the file read now (errDbNotFound for a gone one,
  // errDbTooManyFiles at 60, DbFile::Get's error).
  ZelStatus GetFile(uint32_t fsid, ref<DbFile>* out);
  ZelStatus OpenFileObject(int32_t idSubobject, uint32_t fsid, ref<DbObject>* out);
  // Opens through the thread's DbActive (made when missing), under
  // construction or not. REQUIRES: a current transaction.
  static ZelStatus OpenObject(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, ref<DbObject>* out);
  // Queue a name to add or remove at commit (the DbaLink holds a copy of
  // the path).
  void QueueLink(uint32_t fsid, const char* path);
  void QueueUnlink(uint32_t fsid, const char* path);
  // Queues a notice of the kind for the record, handed out after the commit;
  // modDate in seconds since 1970.
  void QueueNotice(uint32_t kind, DbFile* file, const DbObjectHeader* record, uint32_t modDate);

  // The commit's work (clean-up, re-indexing, validation, names, writing);
  // a non-zero answer aborts the transaction and nothing is written.
  ZelStatus Prepare() override;
  // After the commit: hands out the queued notices. Always 0.
  ZelStatus Commit() override;
  // After an abort: drops the files unwritten. Always 0.
  ZelStatus Abort() override;

  int32_t FileCount() const { return cFilesM; }

  // Fields after the TmObject part, in order.
  ref<DbFile> pFilesM;
  ZelCoreArray linksM;
  int32_t cFilesM;
  // The queued notices, in one pool block that grows by doubling (a commit
  // of many objects queues one for each).
  MfsNotification* pNoticesM = nullptr;
  int32_t cNoticesM = 0;
  int32_t nNoticeRoomM = 0;

 private:
  ZelStatus Unindex();
  ZelStatus Reindex();
  ZelStatus Validate();
  ZelStatus ApplyLinks();
};

// Logs "%s: Error in %s with %s" (ident "DbUtil") when error is not 0.
void DbUtilReportError(ZelStatus error, const char* fileName, const char* operation);
