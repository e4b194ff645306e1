// The slice loader's waiting objects: completed copies that wait under
// "/Database/Waiting%d" for the objects they depend on, swapped in once
// every target is more than a PlaceHolder.
#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbretry.h"
#include "db/core/dbsliceloader.h"
#include "mfs/nmscan.h"
#include "runtime/zelstring.h"

ZelStatus DbSliceLoader::ProcessWaiting() {
  bool checked = DbFLoadedNamesChecked();
  DbSetLoadedNamesChecked(true);
  ZelStatus err;
  int32_t progress;
  // A pass that swapped one in may have completed a target of another.
  do {
    progress = 0;
    err = WaitingPass(&progress);
  } while (!err && progress);
  DbSetLoadedNamesChecked(checked);
  return err;
}

ZelStatus DbSliceLoader::WaitingPass(int32_t* progress) {
  NmScanNoTrans scan(Pool(), "/Database", nullptr, "Waiting");
  for (; scan.FValid(); scan.Next()) {
    uint32_t fsid = scan.GetFsId();
    int32_t swapped = 0;
    ZelStatus err = ProcessOneWaitingGeneric(fsid, &swapped);
    if (err) errM.Printf("Error %s processing waiting object %ld", ZelErrorName(err), static_cast<long>(fsid));
    if (swapped) *progress = 1;
  }
  ZelStatus err = scan.Error();
  if (err == errNmNameNotFound) return kZelOk;  // nothing ever waited
  if (err) errM.Printf("Error scanning for waiting objects: %s", ZelErrorName(err));
  return err;
}

ZelStatus DbSliceLoader::ProcessOneWaitingGeneric(uint32_t fsid, int32_t* progress) {
  *progress = 0;
  int32_t swapped = 0, more = 1;
  ZelStatus err = kZelOk;
  // Each transaction resolves a dependency or stops, so this ends.
  while (more && !err) {
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ZelStatus e = ProcessOneWaitingInTr(fsid, &swapped, &more);
      ResetTransactionState();
      return e;
    });
    if (err && swapped) {
      // The commit after the swap failed (a name taken?): the copy waits on.
      errM.Printf("ProcessOneWaitingGen(%d) dupindex?", static_cast<int>(fsid));
      return RptErr(err, "ProcessOneWaitingGeneric(%d):trans", static_cast<int>(fsid));
    }
    if (err) return RptErr(err, "ProcessOneWaitingGeneric(%d):trans", static_cast<int>(fsid));
  }
  if (!swapped) return kZelOk;
  *progress = 1;
  return DeleteSecondary(fsid);
}

ZelStatus DbSliceLoader::ProcessOneWaitingInTr(uint32_t fsid, int32_t* swapped, int32_t* more) {
  *swapped = *more = 0;
  int fs = static_cast<int>(fsid);
  ref<DbObject> copy;
  ZelStatus err = DbActive::OpenObject(Pool(), fsid, kDbIdSecondary, &copy);
  if (err) return RptErr(err, "ProcessOneWaitingInTr(%d) under cons", fs);
  for (int32_t removals = 0;; removals++) {
    if (copy->GetCount(kDbAttrUnsatisfied) == 0) {
      ref<DbObject> primary;
      err = DbActive::OpenObject(Pool(), fsid, kDbIdPrimary, &primary);
      if (err) return RptErr(err, "ProcessOneWaiting open swap=%d under cons", fs);
      CompleteReplacement(primary, copy);
      *swapped = 1;
      return kZelOk;
    }
    if (removals == kWaitingRemovalsPerTransaction) {
      *more = 1;
      return kZelOk;
    }
    ref<ZelString> id, path;
    copy->GetStringCopyAt(kDbAttrUnsatisfied, 0, &id);
    DbServerPath(&path, Pool(), id->Utf8());
    ref<DbObject> target;
    err = DbDatabase::OpenObjectForLoading(Pool(), path->Utf8(), &target);
    if (err) return RptErr(err, "ProcessOneWaiting open target %s under cons", id->Utf8());
    if (target->GetType() == kDbTypePlaceHolder) return kZelOk;  // still missing
    copy->RemoveValueAt(kDbAttrUnsatisfied, 0);
  }
}
