// File-system transactions from scripts, and the shell's exit.
#include "shell/zeltclproctrans.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/core/dbslice.h"
#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "shell/kelush.h"
#include "shell/zeltcldbobject.h"
#include "shell/zeltclprocdb.h"
#include "shell/zeltclprocevent.h"
#include "shell/zeltclprocmfs.h"

namespace {

const char* const kTransNames[] = {"transaction", "itrans", "exit", "holdoff"};
const char* const kSliceNames[] = {"slice", "AddObject"};

struct sigaction savedSigintG;

}  // namespace

bool ShellFsIsStarted() { return FsHeapAttached() && FsStarted(); }

ZelStatus ShellFsStartUp() {
  // The file system takes a missing device list for a fault of the box and
  // reboots it; for a shell it is only a mistake in how it was started.
  if (!getenv("MFS_DEVICE")) {
    fprintf(stderr, "kelush: MFS_DEVICE is not set: cannot start the file system\n");
    if (ZelTclProcEvent* events = ZelTclProcEvent::Process()) events->Disconnect();
    Tcl_Exit(1);
  }
  FsSetCreateHeapRequest(false);
  return FsInit();
}

ZelTclProcTrans::ZelTclProcTrans(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kTransNames, 4) {}

int ZelTclProcTrans::Command(int objc, Tcl_Obj* const objv[]) {
  const char* name = Tcl_GetString(objv[0]);
  if (strcmp(name, "itrans") == 0) return Itrans(objc, objv);
  if (strcmp(name, "exit") == 0) Exit(objc, objv);
  if (strcmp(name, "holdoff") == 0) return Holdoff(objc, objv);
  return Transaction(objc, objv);
}

int PrepareTransaction(Tcl_Interp* interp) {
  ZelTclProcEvent* events = ZelTclProcEvent::Process();
  if (events && !events->fConnectedM && events->Connect() != TCL_OK) return TCL_ERROR;
  if (!ShellFsIsStarted()) {
    ZelStatus status = ShellFsStartUp();
    if (status != kZelOk) {
      ZelTclMessage(interp, "unable to initialize filesystem");
      Tcl_SetErrorCode(interp, ZelErrorName(status), static_cast<char*>(nullptr));
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

void ZelTclProcTrans::Open() {
  if (kelushG.fInteractive) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedSigintG);
  }
  pWrapperM->pTransactionM = new TmTransaction();
  pWrapperM->pTransTableM = new ZelTclObjectTable(pWrapperM);
  pMfsProcM = new ZelTclProcMfs(pWrapperM);
  pDbDatabaseProcM = new ZelTclProcDbDatabase(pWrapperM);
  pWrapperM->Append(pMfsProcM);
  pWrapperM->Append(pDbDatabaseProcM);
}

TmTransaction* ZelTclProcTrans::Close() {
  pWrapperM->Remove(pDbDatabaseProcM);
  pWrapperM->Remove(pMfsProcM);
  pDbDatabaseProcM = pMfsProcM = nullptr;
  delete pWrapperM->pTransTableM;
  pWrapperM->pTransTableM = nullptr;
  TmTransaction* trans = pWrapperM->pTransactionM;
  pWrapperM->pTransactionM = nullptr;
  return trans;
}

// Commits or aborts the closed transaction; TCL_OK, or the commit's failure.
int ZelTclProcTrans::Finish(TmTransaction* trans, bool commit) {
  ZelStatus status = kZelOk;
  if (commit)
    status = trans->Commit();
  else
    trans->Abort(0);
  // A failed commit has aborted; what is left unfinished the destructor takes.
  if (status != kZelOk && trans->State() == TmTransaction::tyActive) trans->Abort(status);
  delete trans;
  if (kelushG.fInteractive) sigaction(SIGINT, &savedSigintG, nullptr);
  return status == kZelOk ? TCL_OK : ZelTclFailed(Interp(), "commit failed", status);
}

int ZelTclProcTrans::Transaction(int objc, Tcl_Obj* const objv[]) {
  if (objc != 2) return ZelTclError(Interp(), "usage: transaction { list ... }");
  if (pWrapperM->pTransactionM) return ZelTclError(Interp(), "transaction already active");
  if (PrepareTransaction(Interp()) != TCL_OK) return TCL_ERROR;
  Open();
  int status = Tcl_EvalObjEx(Interp(), objv[1], 0);
  TmTransaction* trans = Close();
  if (status != TCL_OK) {
    Finish(trans, false);
    return status;
  }
  // The script's result survives a successful commit.
  Tcl_Obj* result = Tcl_GetObjResult(Interp());
  Tcl_IncrRefCount(result);
  status = Finish(trans, true);
  if (status == TCL_OK) Tcl_SetObjResult(Interp(), result);
  Tcl_DecrRefCount(result);
  return status;
}

int ZelTclProcTrans::Itrans(int objc, Tcl_Obj* const objv[]) {
  if (objc <= 1) return ZelTclError(Interp(), "usage: itrans [start|abort|commit]");
  const char* verb = Tcl_GetString(objv[1]);
  if (strcmp(verb, "start") == 0) {
    if (pWrapperM->pTransactionM) return ZelTclError(Interp(), "transaction already active");
    if (PrepareTransaction(Interp()) != TCL_OK) return TCL_ERROR;
    Open();
    Tcl_ResetResult(Interp());
    return TCL_OK;
  }
  bool abort = strcmp(verb, "abort") == 0;
  if (!abort && strcmp(verb, "commit") != 0)
    return ZelTclError(Interp(), "unknown interactive transaction command");
  if (!pWrapperM->pTransactionM) return ZelTclError(Interp(), "transaction not active");
  TmTransaction* trans = Close();
  Tcl_ResetResult(Interp());
  int status = Finish(trans, !abort);
  if (abort) return ZelTclError(Interp(), "transaction aborted");
  return status;
}

void ZelTclProcTrans::Exit(int objc, Tcl_Obj* const objv[]) {
  int status = 0;
  if (objc > 1 && Tcl_GetIntFromObj(nullptr, objv[1], &status) != TCL_OK) status = 0;
  delete pWrapperM->pTransTableM;
  pWrapperM->pTransTableM = nullptr;
  if (TmTransaction* trans = pWrapperM->pTransactionM) {
    pWrapperM->pTransactionM = nullptr;
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
    printf("aborting open transaction ...\n");
    fflush(stdout);
    trans->Abort(0);
    delete trans;
  }
  if (ZelTclProcEvent* events = ZelTclProcEvent::Process()) events->Disconnect();
  Tcl_Exit(status);
  _exit(status);  // Tcl_Exit does not come back
}

int ZelTclProcTrans::Holdoff(int objc, Tcl_Obj* const objv[]) {
  ZelThread* self = ZelThread::Current();
  uint32_t flag = self ? self->GetUserFlag() : 0;
  Tcl_SetObjResult(Interp(), Tcl_NewStringObj(flag ? "1" : "0", -1));
  int value = 0;
  // A value that is no integer leaves the flag as it is.
  if (objc > 1 && self && Tcl_GetIntFromObj(nullptr, objv[1], &value) == TCL_OK)
    self->SetUserFlag(value != 0 ? 1 : 0);
  return TCL_OK;
}

// --- slices ---

ZelTclProcDbSlice::ZelTclProcDbSlice(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kSliceNames, 2) {}

int ZelTclProcDbSlice::Command(int objc, Tcl_Obj* const objv[]) {
  if (ZelTclIs(objv[0], "AddObject")) return AddObject(objc, objv);
  return Slice(objc, objv);
}

int ZelTclProcDbSlice::Slice(int objc, Tcl_Obj* const objv[]) {
  if (pWrapperM->pSliceM) return ZelTclError(Interp(), "slice already active");
  if (objc != 3 && objc != 4) return ZelTclError(Interp(), "usage: slice [filename] [comment] { list ... }");
  ZelMempool* pool = kelushG.pTclPool;
  pWrapperM->pSliceM = new (pool) DbSlice(pool, Tcl_GetString(objv[1]));
  // The comment's status is not the script's: a slice that cannot be
  // written says so at its first object.
  if (objc == 4) pWrapperM->pSliceM->AddComment(Tcl_GetString(objv[2]));
  pWrapperM->pSliceTableM = new ZelTclObjectTable(pWrapperM);
  int status = Tcl_EvalObjEx(Interp(), objv[objc - 1], 0);
  // The last reference finishes the slice file.
  pWrapperM->pSliceM = nullptr;
  delete pWrapperM->pSliceTableM;
  pWrapperM->pSliceTableM = nullptr;
  return status;
}

int ZelTclProcDbSlice::AddObject(int objc, Tcl_Obj* const objv[]) {
  const char* name = objc > 1 ? Tcl_GetString(objv[1]) : "";
  ZelTclObjectTable* table = pWrapperM->pTransTableM;
  auto* handle = table ? dynamic_cast<ZelTclDbObject*>(table->Lookup(name)) : nullptr;
  if (!handle) return ZelTclError(Interp(), "no such object: %s", name);
  if (!pWrapperM->pSliceM) return ZelTclError(Interp(), "AddObject needs an open slice");
  ZelStatus status = pWrapperM->pSliceM->AddObject(handle->objectM);
  if (status != kZelOk) return ZelTclError(Interp(), "error slicing object: %s", ZelErrorName(status));
  return TCL_OK;
}
