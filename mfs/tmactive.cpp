// Objects activated in a transaction and the shared table that keeps every
// other transaction off them.
#include "mfs/tmactive.h"

#include <cstring>

#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelassert.h"

namespace {
// Each process keeps its own pointer to the one shared table, so StartTable must run in a process
// before anything here that goes through TheTable.
TmActiveTable* tableG = nullptr;

TmActiveTable* TheTable() {
  ZelRtAssert(tableG != nullptr, "TmActive");
  return tableG;
}
}  // namespace

TmActiveTable::TmActiveTable(int32_t buckets)
    : ZelSeed(kFsOwner), ppBucketM(nullptr), cBucketM(buckets), pLockM(nullptr) {}

TmActiveTable::~TmActiveTable() {
  // Frees the bucket array and the lock but none of the objects still chained. StartTable also
  // deletes a table that got only one of the two, which is why the constructor nulls both.
  FsFree(ppBucketM);
  delete pLockM;
}

uint32_t TmActiveTable::Count() const {
  uint32_t n = 0;
  for (int32_t i = 0; i < cBucketM; i++)
    for (TmActive* a = ppBucketM[i]; a; a = a->pNextHashM) n++;
  return n;
}

ZelStatus TmActive::StartTable(int32_t size, bool created) {
  ZelMempool* heap = FsHeap();
  if (!heap) return errTmNoMemory;
  // A process that joins ignores size; the bucket count comes from the table it finds.
  if (!created) {
    tableG = static_cast<TmActiveTable*>(heap->GetRegistry()->Lookup(kTmKeyActive));
    return tableG ? kZelOk : errTmNoMemory;
  }
  int32_t buckets = 2 * size;
  ZelStatus st = kZelOk;
  TmActiveTable* t = FsNew<TmActiveTable>(&st, buckets);
  if (!t) return errTmNoMemory;
  uint32_t bytes = static_cast<uint32_t>(sizeof(TmActive*)) * static_cast<uint32_t>(buckets);
  t->ppBucketM = static_cast<TmActive**>(FsAlloc(bytes));
  t->pLockM = FsNew<FsLock>(&st, 503);
  if (!t->ppBucketM || !t->pLockM) {
    delete t;
    return errTmNoMemory;
  }
  // Null ends a chain, so the buckets are cleared before Register lets other processes find the
  // table.
  memset(t->ppBucketM, 0, bytes);
  int32_t stored = heap->GetRegistry()->Register(kTmKeyActive, t);
  ZelRtAssert(stored, "MakeMempoolItem");
  tableG = t;
  return kZelOk;
}

TmActiveTable* TmActive::Table() { return tableG; }
void TmActive::ForgetTable() { tableG = nullptr; }
FsLock* TmActive::TableLock() { return TheTable()->pLockM; }

// The transaction's id and system flag are copied, so Find can judge a conflict without touching
// the holder's transaction.
TmActive::TmActive(TmTransaction* trans, uint32_t fsid, uint8_t type, uint8_t mode)
    : TmObject(trans, fsid, 0),
      tidM(trans->Id()),
      fSystemM(trans->FSystem()),
      tyObjM(type),
      tyModeM(0),
      pNextHashM(nullptr) {
  Insert(this);
  if (mode) AddMode(mode);
}

TmActive::~TmActive() { Remove(this); }

void TmActive::AddMode(uint8_t mode) {
  FsAssertText(mode, "tyMode");
  tyModeM |= mode;
}

void TmActive::Insert(TmActive* object) {
  TmActiveTable* t = TheTable();
  FsLockGuard lock(t->pLockM);
  // With 200 buckets, id 1 gives 67289 % 200, bucket 89.
  TmActive** bucket = &t->ppBucketM[t->Bucket(object->idM)];
  for (TmActive* a = *bucket; a; a = a->pNextHashM)
    FsAssertText(a->idM != object->idM, "pTma->idM != idM");
  object->pNextHashM = *bucket;
  *bucket = object;
}

void TmActive::Remove(TmActive* object) {
  TmActiveTable* t = TheTable();
  FsLockGuard lock(t->pLockM);
  // Walks the links rather than the objects, so unlinking the bucket's head needs no special case.
  TmActive** link = &t->ppBucketM[t->Bucket(object->idM)];
  while (*link && *link != object) link = &(*link)->pNextHashM;
  FsAssertText(*link, "*ppTma");
  *link = object->pNextHashM;
  object->pNextHashM = nullptr;
}

TmActive* TmActive::Lookup(uint32_t fsid) {
  TmActiveTable* t = TheTable();
  for (TmActive* a = t->ppBucketM[t->Bucket(fsid)]; a; a = a->pNextHashM)
    if (a->idM == fsid) return a;
  return nullptr;
}

ZelStatus TmActive::Find(TmTransaction* trans, uint32_t fsid, TmActive** out) {
  *out = nullptr;
  TmActive* a = Lookup(fsid);
  if (!a) return kZelOk;
  // On a conflict *out stays null, just as for an inactive id; only the status tells the two
  // apart.
  if (a->tidM == trans->Id()) {
    *out = a;
    return kZelOk;
  }
  // Isolation in every mode: readers conflict too.
  return a->fSystemM ? errTmSystemTransLockConflict : errTmActiveLockConflict;
}
