// The objects a transaction holds, pending log records and the per-process
// list of record factories.
#include "mfs/tmobject.h"

#include <cstring>

#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"

namespace {
// Objects link themselves into their transaction's list when constructed and unlink when
// destroyed, so the transaction can finish by deleting its head until the list is empty. Factories
// are chained through their own pNextM, so registering allocates nothing. Records are then made by
// a name search along that chain.
TmLogFactory* factoryHeadG = nullptr;
}  // namespace

TmObject::TmObject(TmTransaction* trans, uint32_t fsid, int32_t priority)
    : TmObject(trans, fsid, priority, kFsOwner) {}

TmObject::TmObject(TmTransaction* trans, uint32_t fsid, int32_t priority, int32_t owner)
    : ZelSeed(owner), pTransM(trans), idM(fsid), pNextM(nullptr), nPriorityM(priority), errM(0) {
  // Append places the object by nPriorityM, so the fields must be set before this call.
  if (trans) trans->Append(this);
}

TmObject::~TmObject() {
  if (!pTransM) return;
  // Only a finished transaction, or the object's own failure, lets it go.
  FsAssertText(errM != kZelOk || pTransM->State() == TmTransaction::tyFinish,
               "errM || pTransM->tyStateM == tyFinish");
  pTransM->Remove(this);
  pTransM = nullptr;
}

TmLogRecord::TmLogRecord(TmTransaction* trans, uint32_t fsid, const char* factoryName)
    : TmObject(trans, fsid, 0), pszFactoryM(factoryName) {}

TmLogRecord::~TmLogRecord() {}

ZelStatus TmLogRecord::WriteLog(const void* data, uint32_t size) {
  FsAssertText(data && size, "pData && sData");
  return kZelOk;
}

void TmLogFactory::Register(TmLogFactory* entry) {
  // Compares addresses, not names: with B before A, linking A again would point A back at B and
  // make every search loop.
  for (TmLogFactory* f = factoryHeadG; f; f = f->pNextM)
    if (f == entry) return;
  entry->pNextM = factoryHeadG;
  factoryHeadG = entry;
}

bool TmLogFactory::FRegistered(const char* name) {
  for (TmLogFactory* f = factoryHeadG; f; f = f->pNextM)
    if (strcmp(f->pszNameM, name) == 0) return true;
  return false;
}

TmLogRecord* TmLogFactory::NewLogRecord(const char* name, TmTransaction* trans, uint32_t fsid,
                                        const void* data, uint32_t size) {
  // Entries go in at the head, so of two with the same name the later one is used.
  TmLogFactory* pFactory = factoryHeadG;
  while (pFactory && strcmp(pFactory->pszNameM, name) != 0) pFactory = pFactory->pNextM;
  FsAssertText(pFactory, "pFactory");
  return pFactory->pfnM(trans, fsid, data, size);
}
