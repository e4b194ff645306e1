// Object removal. Large objects are emptied a budget of values at a time,
// each budget in a transaction of its own, so no transaction holds too many
// files or too large a change; index users are re-indexed and committed
// first, so their links to the object are gone before it is.
#include "db/core/dbunloader.h"

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "runtime/zellog.h"

ZelStatus DbMarkRubbish(ZelMempool* pool, uint32_t fsid) {
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> object;
    ZelStatus err = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &object);
    if (err) return err;
    object->SetBit(kDbAttrBits, kDbBitRubbish, true);
    return kZelOk;
  });
}

ZelStatus DbMarkRubbishGone(ZelCore* context, uint32_t fsid) {
  DbSetOpenGoneObjects(true);
  ref<DbObject> object;
  ZelStatus err = DbDatabase::OpenPrimaryObject(context->Pool(), fsid, &object);
  if (!err) object->SetBit(kDbAttrBits, kDbBitRubbish, true);
  object = nullptr;
  DbSetOpenGoneObjects(false);
  return err;
}

ZelStatus DbObject::DeleteByGc() {
  if (FPlainSubobject()) return errDbPlainSubobject;
  if (GetCount(kDbAttrIndexUsedBy) > 0) return errDbStillIndexed;
  if (pHeaderM->FSecondary()) return Delete();
  if (pFileM->FHasRecord(kDbIdSecondary)) return errDbHasSecondary;
  // Only the object's own names may keep the file: removing the last of
  // them at commit frees it.
  const uint32_t names = static_cast<uint32_t>(GetCount(kDbAttrIndexPath));
  TmTransaction* trans = TmTransaction::Current();
  uint32_t count = 0;
  ZelStatus err = FsFile::GetRef(trans, GetFsId(), &count);
  while (!err && count > names) {
    err = FsFile::Deref(trans, GetFsId());
    if (err) {
      TmTransaction::AbortCurrent(err);
      ZelLog(0, prierr, "DbObject", "Can't deref %ld during DeleteByGc (%s)", static_cast<long>(GetFsId()),
             ZelErrorName(err));
      return err;
    }
    err = FsFile::GetRef(trans, GetFsId(), &count);
  }
  if (err) return err;
  return Delete();
}

ZelStatus DbDeleteObjectQuick(ZelCore* unloader, uint32_t fsid, uint16_t* type) {
  ZelMempool* pool = unloader->Pool();
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> object;
    ZelStatus err = DbActive::OpenObject(pool, fsid, kDbIdSecondary, &object);
    if (!err) return errDbHasSecondary;
    if (err != errDbNotFound) return err;
    if ((err = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &object))) return err;
    *type = object->GetType();
    return object->DeleteByGc();
  });
}

ZelStatus DbDeleteObject(ZelCore* unloader, uint32_t fsid, uint16_t* type) {
  ZelStatus err = DbDeleteObjectQuick(unloader, fsid, type);
  return err ? DbDeleteObjectFully(unloader, fsid, type) : err;
}

ZelStatus DbReplaceByPlaceHolder(ZelCore* unloader, uint32_t fsid) {
  ZelMempool* pool = unloader->Pool();
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> old, holder;
    ZelStatus err = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &old);
    if (!err) err = CreateSecondaryObject(pool, kDbTypePlaceHolder, old, 0, &holder);
    if (err) return err;
    CompleteReplacement(old, holder);
    return kZelOk;
  });
}

namespace {

// The subobjects whose removal step runs, outermost first: a reference
// back into the chain drops the value without running the step again.
struct DbRemovalChain {
  static constexpr int32_t kMax = 64;
  int32_t ids[kMax];
  int32_t depth = 0;
  bool FHas(int32_t id) const {
    for (int32_t i = 0; i < depth; i++)
      if (ids[i] == id) return true;
    return false;
  }
};

ZelStatus DbRemovalStep(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, int32_t* counter,
                        DbRemovalChain* chain, bool* reindexed);

// Marks the object's index users for re-indexing and ends the budget, so
// the transaction commits their new links first.
ZelStatus DbMarkIndexUsers(DbObject* object, int32_t* counter) {
  for (int32_t i = 0; i < object->GetCount(kDbAttrIndexUsedBy) && *counter > 0; i++) {
    ref<DbObject> user;
    ZelStatus err = object->GetObjectUnderConstruction(kDbAttrIndexUsedBy, i, &user);
    if (err) return err;
    user->SetNeedsIndexing();
    --*counter;
  }
  *counter = 0;
  return kZelOk;
}

// The first attribute the removal may clear, or 0.
DbAttrId DbFirstClearable(DbObject* object) {
  for (DbAttrIterator it(object); it.FValid(); it.Next())
    if (object->FClearable(it.GetId())) return it.GetId();
  return 0;
}

// Removes the attribute's values from the front while the budget lasts; a
// value naming another subobject of this file empties that one first.
ZelStatus DbClearValues(ZelMempool* pool, DbObject* object, DbAttrId id, int32_t* counter, DbRemovalChain* chain,
                        bool* reindexed) {
  const uint32_t fsid = object->GetFsId();
  const int32_t own = object->Header()->IdSubobject();
  const bool objects = object->Header()->FindAttribute(id)->Kind() == kDbKindObject;
  while (*counter > 0 && object->GetCount(id) > 0) {
    if (objects) {
      DbObjId target = object->GetObjIdAt(id, 0);
      if (target.idFile == fsid && target.idSubobject != own && !chain->FHas(target.idSubobject) &&
          chain->depth < DbRemovalChain::kMax) {
        ZelStatus err = DbRemovalStep(pool, fsid, target.idSubobject, counter, chain, reindexed);
        if (err) return err;
        if (*counter <= 0) return kZelOk;
      }
    }
    object->RemoveValueAt(id, 0);
    --*counter;
  }
  return kZelOk;
}

// One removal step on {fsid, idSubobject}, inside the caller's transaction.
ZelStatus DbRemovalStep(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, int32_t* counter,
                        DbRemovalChain* chain, bool* reindexed) {
  ref<DbObject> object;
  ZelStatus err = DbActive::OpenObject(pool, fsid, idSubobject, &object);
  if (err) return err;
  if (object->GetCount(kDbAttrIndexUsedBy) > 0) {
    *reindexed = true;
    return DbMarkIndexUsers(object, counter);
  }
  chain->ids[chain->depth++] = object->Header()->IdSubobject();
  while (*counter > 0 && !err) {
    DbAttrId id = DbFirstClearable(object);
    if (id == 0) break;
    err = DbClearValues(pool, object, id, counter, chain, reindexed);
  }
  chain->depth--;
  if (err) return err;
  if (object->Header()->FSecondary() && *counter > 0) return object->DeleteByGc();
  return kZelOk;
}

}  // namespace

ZelStatus DbDeleteSecondaryVersion(ZelCore* unloader, uint32_t fsid) {
  ZelMempool* pool = unloader->Pool();
  int32_t budget = kDbRemovalBudget;
  // Rounds that only re-indexed users: users whose re-indexing keeps their
  // link would otherwise bring the removal back here for ever.
  int32_t reindexRounds = 0;
  for (;;) {
    int32_t counter = budget;
    bool reindexed = false;
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      counter = budget;
      reindexed = false;
      DbRemovalChain chain;
      return DbRemovalStep(pool, fsid, kDbIdSecondary, &counter, &chain, &reindexed);
    });
    if (err) {
      if (budget == 1 || err == errDbStillIndexed || err == errDbNotFound) return err;
      budget /= 4;
      if (budget < 1) budget = 1;
      continue;
    }
    if (counter > 0) return kZelOk;
    reindexRounds = reindexed ? reindexRounds + 1 : 0;
    if (reindexRounds >= kDbMaxReindexRounds) return errDbStillIndexed;
  }
}

ZelStatus DbDeleteObjectFully(ZelCore* unloader, uint32_t fsid, uint16_t* type) {
  ZelStatus err = DbDeleteSecondaryVersion(unloader, fsid);
  if (err && err != errDbNotFound) return err;
  if ((err = DbReplaceByPlaceHolder(unloader, fsid))) return err;
  if ((err = DbDeleteSecondaryVersion(unloader, fsid))) return err;
  ZelMempool* pool = unloader->Pool();
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> holder;
    ZelStatus e = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &holder);
    if (e) return e;
    *type = holder->GetType();
    return holder->DeleteByGc();
  });
}
