// The database's participant in a file-system transaction: it collects the
// transaction's object files and, at commit, re-indexes, validates, renames
// and writes them; afterwards it announces the changes.
#include "db/core/dbactive.h"

#include <cstring>
#include <new>

#include "db/core/dbdatabase.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

// Before the directories and files whose changes the prepare step makes.
constexpr int32_t kDbActivePriority = 2;
// The bits a record keeps past a commit. The complement, 0x00DF, holds the marks that Reindex
// clears, so a mark meant to last one transaction must lie in it: bits 0x0125 leave as 0x0120.
constexpr uint16_t kKeptBits = 0xFF20;

// One key space serves two kinds of watch: a file is named by its fsid, an object type by its
// negated number, so type 5 goes out as 0xFFFFFFFB. With no volume or no globals there is nothing
// to break and the answer is 0.
ZelStatus BreakWatches(int32_t key) {
  FsDibs* dibs = pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr;
  return dibs ? dibs->BreakWatches(static_cast<uint32_t>(key)) : kZelOk;
}

// Asked after a step that itself returned 0, so that an error recorded on the transaction still
// ends the commit. REQUIRES a current transaction.
ZelStatus TransactionError() { return TmTransaction::Current()->Status(); }

// The numbers of the records whose bits have `mask`, in file order: the
// walks below change files, so they go by number, not by slot.
void RecordsWith(DbFile* f, uint16_t mask, ZelArray* out) {
  out->Remove(0, out->Count());
  // A mask of 0xFFFF still leaves out a record with no bits at all. The walk moves the file's own
  // cursor, so it must not run inside another walk of the same file.
  for (f->First(); f->FValid(); f->Next())
    if (f->Cursor()->Bits() & mask) out->Append(static_cast<uint32_t>(f->Cursor()->IdSubobject()));
}

// Whether a record holds marks that the commit clears: a file that was only
// read has none, and its walk below would do nothing.
bool HasTransientBits(DbFile* f) {
  for (f->First(); f->FValid(); f->Next())
    if (f->Cursor()->Bits() & static_cast<uint16_t>(~kKeptBits)) return true;
  return false;
}

// 0 for no notice.
uint32_t NoticeKind(const DbObjectHeader* r) {
  // The order of the tests decides when several bits are set: the two REPLACED bits win over
  // CONSTRUCTION, and that wins over CREATED, SWAPPED and DELETED.
  uint16_t b = r->Bits();
  bool primary = r->FPrimary(), secondary = r->FSecondary();
  if (r->Type() == kDbTypePlaceHolder || (b & DbObjectHeader::INDEX_OBJECT)) return 0;
  const uint32_t none = 0;
  if (b & DbObjectHeader::REPLACED_SAME_TYPE) return primary ? kDbNoticeChanged : none;
  if (b & DbObjectHeader::REPLACED_OTHER_TYPE) return primary ? kDbNoticeCreated : secondary ? kDbNoticeDeleted : none;
  // A record under construction is announced in one case: swapped, not created in this transaction
  // and not secondary, which counts as a deletion.
  if (b & DbObjectHeader::CONSTRUCTION)
    return (b & DbObjectHeader::SWAPPED) && !(b & DbObjectHeader::CREATED) && !secondary ? kDbNoticeDeleted : none;
  // Made and deleted within one transaction, the two cancel out and no notice is due.
  if ((b & DbObjectHeader::CREATED) && (b & DbObjectHeader::DELETED)) return 0;
  if (b & DbObjectHeader::SWAPPED) return kDbNoticeCreated;
  if (b & DbObjectHeader::DELETED) return kDbNoticeDeleted;
  if (b & DbObjectHeader::CREATED) return kDbNoticeCreated;
  // What is left carries none of the marks tested above; from Reindex that means MODIFIED without
  // SWAPPED.
  return kDbNoticeChanged;
}

// The sort hands over pointers to the array's slots, hence the double indirection. Equal paths
// must end up side by side with the removal in front, because ApplyLinks compares a removal with
// its direct successor.
int CompareLinks(const void* a, const void* b) {
  const DbaLink* x = *static_cast<DbaLink* const*>(a);
  const DbaLink* y = *static_cast<DbaLink* const*>(b);
  int c = strcmp(x->Path(), y->Path());
  if (c) return c;
  return x->opM - y->opM;  // removals (0) first
}

}  // namespace

DbaLink* DbaLink::Make(ZelMempool* pool, int32_t op, uint32_t fsid, const char* path) {
  // The length includes the terminating 0: the path "/a" adds 3 bytes to the object's size. Path()
  // relies on the text starting right behind the object.
  const size_t n = strlen(path) + 1;
  // The pool's block is freed whole with the object, path and all.
  void* block = ZelSpore::operator new(sizeof(DbaLink) + n, pool);
  DbaLink* link = ::new (block) DbaLink(op, fsid);
  memcpy(reinterpret_cast<char*>(link + 1), path, n);
  return link;
}

DbActive::DbActive(ZelMempool* pool)
    : TmObject(TmTransaction::Current(), 0, kDbActivePriority),
      linksM(pool, kOwnerDatabase),
      cFilesM(0) {
  DbThreadGlobals* g = DbMakeThreadGlobals(pool);
  ZelRtAssert(g->pActiveM == nullptr, "DbActive");
  g->pActiveM = this;
}

DbActive::~DbActive() {
  DbThreadGlobals* g = DbCurrentThreadGlobals();
  // The constructor asserts that this slot is empty, so leaving it set would stop the thread's
  // next DbActive. The comparison spares a slot that names another one.
  if (g && g->pActiveM == this) g->pActiveM = nullptr;
  pFilesM = nullptr;
  if (pNoticesM) Pool()->Free(pNoticesM);
}

ZelStatus DbActive::AddNewFile(ref<DbFile>* out) {
  *out = nullptr;
  if (cFilesM >= kDbMaxFilesPerTransaction) return errDbTooManyFiles;
  ref<DbFile> f = new (Pool()) DbFile();
  ZelStatus err = f->Create();
  if (err) return err;
  // The file joins the list after Create has succeeded, so a failure leaves both the list and its
  // count as they were.
  f->pNextM = pFilesM;
  pFilesM = f;
  cFilesM++;
  *out = f;
  return kZelOk;
}

ZelStatus DbActive::GetFile(uint32_t fsid, ref<DbFile>* out) {
  *out = nullptr;
  FsDibs* dibs = pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pDibsM : nullptr;
  // This test comes before the list is searched: a marked file is refused even when the
  // transaction already holds it, unless gone objects may be opened.
  if (dibs && dibs->FMarked(fsid) && !DbFOpenGoneObjects()) return errDbNotFound;
  for (DbFile* f = pFilesM; f; f = f->pNextM)
    if (f->Fsid() == fsid) {
      *out = f;
      return kZelOk;
    }
  // Checked after the search, so a transaction holding 60 files can still reopen any unmarked one
  // of them; a 61st is refused before it is read. Returning the listed file keeps one in-memory
  // copy per fsid, where all changes meet.
  if (cFilesM >= kDbMaxFilesPerTransaction) return errDbTooManyFiles;
  ref<DbFile> f = new (Pool()) DbFile();
  ZelStatus err = f->Get(fsid);
  if (err) return err;
  f->pNextM = pFilesM;
  pFilesM = f;
  cFilesM++;
  *out = f;
  return kZelOk;
}

// The subobject number comes first here, but the fsid comes first in OpenObject. Both are plain
// integers, so a swapped call can compile unnoticed.
ZelStatus DbActive::OpenFileObject(int32_t idSubobject, uint32_t fsid, ref<DbObject>* out) {
  ref<DbFile> f;
  ZelStatus err = GetFile(fsid, &f);
  if (err) {
    *out = nullptr;
    return err;
  }
  return f->FindObject(idSubobject, out);
}

ZelStatus DbActive::OpenObject(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, ref<DbObject>* out) {
  DbActive* active = DbGetActive(pool);
  ZelPerformance::Count(0x20007, 1);
  return active->OpenFileObject(idSubobject, fsid, out);
}

void DbActive::QueueLink(uint32_t fsid, const char* path) { linksM.Append(DbaLink::Make(Pool(), 1, fsid, path)); }

void DbActive::QueueUnlink(uint32_t fsid, const char* path) { linksM.Append(DbaLink::Make(Pool(), 0, fsid, path)); }

void DbActive::QueueNotice(uint32_t kind, DbFile* file, const DbObjectHeader* record, uint32_t modDate) {
  if (cNoticesM == nNoticeRoomM) {
    // Room goes 16, 32, 64 and so on. The old block is freed after its notices are copied, and on
    // the first call there is none to copy or free.
    const int32_t room = nNoticeRoomM ? 2 * nNoticeRoomM : 16;
    auto* grown = static_cast<MfsNotification*>(
        Pool()->Alloc(static_cast<uint32_t>(room * sizeof(MfsNotification)), kOwnerDatabase));
    ZelRtAssert(grown != nullptr, "QueueNotice");
    if (cNoticesM) memcpy(grown, pNoticesM, cNoticesM * sizeof(MfsNotification));
    if (pNoticesM) Pool()->Free(pNoticesM);
    pNoticesM = grown;
    nNoticeRoomM = room;
  }
  MfsNotification n{};
  n.fsidM = file->Fsid();
  n.cRefM = 0;
  n.modDateM = modDate;
  n.typeWordM = 8;
  n.pidM = static_cast<uint32_t>(ZelThread::CurrentPid());
  n.kindM = kind;
  n.objectTypeM = record->Type();
  // A primary or secondary record is reported as 0xFFFFFFFF instead of by its number.
  n.reservedM = record->FPrimary() || record->FSecondary() ? 0xFFFFFFFFu
                                                           : static_cast<uint32_t>(record->IdSubobject());
  pNoticesM[cNoticesM++] = n;
}

// ------------------------------------------------------------------ the commit

ZelStatus DbActive::Unindex() {
  ZelArray ids(Pool(), kOwnerDatabase);
  for (DbFile* f = pFilesM; f; f = f->pNextM) {
    RecordsWith(f, DbObjectHeader::NEEDS_INDEXING, &ids);
    for (int32_t i = 0; i < ids.Count(); i++) {
      // A record that no indexing ever named (a new object) has nothing to
      // take back: no handle is made for it.
      const DbObjectHeader* r = f->FindRecord(static_cast<int32_t>(ids.Get(i)));
      // A record that is no longer found does not take this shortcut; it goes on to FindObject,
      // whose status decides. Even without names to take back, the watch on the object's type must
      // be broken.
      if (r && !DbFHasIndexState(r)) {
        ZelRtAssert(!(r->Bits() & DbObjectHeader::INDEX_OBJECT), "Prepare");
        ZelStatus err = TransactionError();
        if (!err) err = BreakWatches(-static_cast<int32_t>(r->Type()));
        if (err) return err;
        continue;
      }
      ref<DbObject> h;
      ZelStatus err = f->FindObject(static_cast<int32_t>(ids.Get(i)), &h);
      if (err) return err;
      ZelRtAssert(!(h->Header()->Bits() & DbObjectHeader::INDEX_OBJECT), "Prepare");
      err = UnindexObject(h);
      if (!err) err = TransactionError();
      if (!err) err = BreakWatches(-static_cast<int32_t>(h->GetType()));
      if (err) return err;
    }
  }
  return kZelOk;
}

ZelStatus DbActive::Reindex() {
  ZelArray ids(Pool(), kOwnerDatabase);
  uint32_t now = 0;
  bool haveNow = false;
  // Files that indexing opens are put at the head of the list, behind this walk, so it does not
  // reach them. The closing loop starts from the head again and masks their records too.
  for (DbFile* f = pFilesM; f; f = f->pNextM) {
    if (!HasTransientBits(f)) continue;
    // Records that exist now; the ones indexing makes are masked below.
    RecordsWith(f, 0xFFFF, &ids);
    for (int32_t i = 0; i < ids.Count(); i++) {
      DbObjectHeader* r = f->FindRecord(static_cast<int32_t>(ids.Get(i)));
      // Indexing an earlier record may have changed the file since the numbers were collected.
      if (!r) continue;
      uint16_t b = r->Bits();
      if (b & (DbObjectHeader::MODIFIED | DbObjectHeader::SWAPPED)) {
        uint32_t kind = NoticeKind(r);
        if (kind) {
          // One clock read a commit: the notices carry whole seconds.
          if (!haveNow) {
            ZelTime t;
            t.Now();
            now = static_cast<uint32_t>(t.Value() / 1000000000);
            haveNow = true;
          }
          QueueNotice(kind, f, r, now);
        }
      }
      // The old bits live on in b, which the tests below use. NoticeKind reads the record itself,
      // so it has to run before this line.
      r->SetBits(b & kKeptBits);
      // A deleted object lost its names in Unindex and gets none back.
      if (!(b & DbObjectHeader::NEEDS_INDEXING) || (b & DbObjectHeader::DELETED)) continue;
      ZelRtAssert(!(b & DbObjectHeader::INDEX_OBJECT), "Prepare");
      ref<DbObject> h;
      ZelStatus err = f->FindObject(r->IdSubobject(), &h);
      if (!err) err = IndexObject(Pool(), h);
      if (!err) err = TransactionError();
      if (err) return err;
    }
  }
  // Records made or touched by indexing carry no marks into the file.
  for (DbFile* f = pFilesM; f; f = f->pNextM)
    for (f->First(); f->FValid(); f->Next()) f->Cursor()->SetBits(f->Cursor()->Bits() & kKeptBits);
  return kZelOk;
}

ZelStatus DbActive::Validate() {
  for (DbFile* f = pFilesM; f; f = f->pNextM) {
    if (!f->FDirty()) continue;
    for (f->First(); f->FValid(); f->Next()) {
      if (f->Cursor()->Bits() & DbObjectHeader::DELETED) continue;
      ZelStatus err = f->Cursor()->CheckSchema();
      if (err) return err;
    }
  }
  return kZelOk;
}

ZelStatus DbActive::ApplyLinks() {
  if (linksM.Count() == 0) return kZelOk;  // a transaction that only read
  linksM.Sort(CompareLinks);
  // Sorted, the names of one directory follow each other: it is walked to
  // once for them all.
  NmPath::DirMemo memo;
  int32_t n = linksM.Count();
  for (int32_t i = 0; i < n; i++) {
    DbaLink* l = static_cast<DbaLink*>(linksM.Get(i).get());
    // A removal and an addition of one path for the same fsid cancel out: "/A/x" taken from 7 and
    // given to 7 touches nothing. If the addition is for 9, both steps run, and the removal has to
    // come first or the name would still be taken.
    if (l->opM == 0 && i + 1 < n) {
      DbaLink* next = static_cast<DbaLink*>(linksM.Get(i + 1).get());
      if (next->opM == 1 && next->fsidM == l->fsidM && strcmp(next->Path(), l->Path()) == 0) {
        i++;  // the name survives re-indexing
        continue;
      }
    }
    const char* path = l->Path();
    if (l->opM != 0 && l->opM != 1) continue;
    // A taken or missing name leaves the transaction running, so that the
    // commit answers with the status of this step.
    if (l->opM == 1) {
      ZelStatus err = NmPath::LinkMakingDirectories(Pool(), path, l->fsidM, false, &memo);
      if (err == errNmNameAlreadyExists) {
        ZelLog(0, prierr, "Database", "Duplicate index: %s\n", path);
        return errDbDuplicateIndex;
      }
      if (err) return err;
    } else {
      ZelStatus err = NmPath::Unlink(Pool(), path, false, &memo);
      // A name that is already gone is logged and passed over, while a taken name above ends the
      // commit.
      if (err == errNmNameNotFound) {
        ZelLog(0, prierr, "Database", "Object not found at %s", path);
      } else if (err) {
        return err;
      }
    }
  }
  return kZelOk;
}

ZelStatus DbActive::Prepare() {
  // The handles that Unindex and Reindex open later are local references, dropped at the end of
  // each round.
  for (DbFile* f = pFilesM; f; f = f->pNextM) ZelRtAssert(!f->FHasHandles(), "Prepare");
  for (DbFile* f = pFilesM; f; f = f->pNextM) {
    if (!f->FDirty()) continue;
    f->CleanupSubobjects(false);
    ZelStatus err = BreakWatches(static_cast<int32_t>(f->Fsid()));
    if (err) return err;
  }
  // Old names are taken back before the second clean-up, while the changed records can still be
  // looked up by number.
  ZelStatus err = Unindex();
  if (err) return err;
  for (DbFile* f = pFilesM; f; f = f->pNextM)
    if (f->FDirty()) f->CleanupSubobjects(true);
  // The order matters: Reindex queues the names that ApplyLinks carries out, and Validate stands
  // between them so that a bad object stops the commit before a name changes.
  if ((err = Reindex()) || (err = Validate()) || (err = ApplyLinks())) return err;
  for (DbFile* f = pFilesM; f; f = f->pNextM) {
    if (!f->FDirty()) continue;
    // Files that only indexing changed were not dirty at the first break.
    if ((err = BreakWatches(static_cast<int32_t>(f->Fsid())))) return err;
    f->Compact();
    if ((err = f->Put())) return err;
  }
  // Commit asserts an empty list. On the error returns above the files stay listed, and Abort
  // drops them.
  pFilesM = nullptr;
  cFilesM = 0;
  return kZelOk;
}

ZelStatus DbActive::Commit() {
  for (int32_t i = 0; i < cNoticesM; i++) {
    // The files are already written, so a failed notice is logged at most and does not change the
    // answer; running out of memory is not even logged.
    ZelStatus err = FsNotifier::NotifyAll(pNoticesM[i]);
    if (err && err != errFsNoMemory)
      ZelLog(0, prierr, "Database", "Error from FsNotifier::NotifyAll: %s", ZelErrorName(err));
  }
  cNoticesM = 0;
  ZelRtAssert(!pFilesM, "Commit");
  return kZelOk;
}

ZelStatus DbActive::Abort() {
  // Queued notices are not handed out here; their block is freed by the destructor.
  pFilesM = nullptr;
  cFilesM = 0;
  return kZelOk;
}

void DbUtilReportError(ZelStatus error, const char* fileName, const char* operation) {
  if (error) ZelLog(0, prierr, "DbUtil", "%s: Error in %s with %s", fileName, operation, ZelErrorName(error));
}
