// The database-level commands: the shell's one database handle, slice loads
// from files and media file system files, and the hold-off switch.
#include "shell/zeltclprocdb.h"

#include <cstdio>
#include <cstring>

#include "db/core/dbdatabase.h"
#include "db/core/dbsliceloader.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/tmtrans.h"
#include "runtime/zelthread.h"
#include "shell/kelush.h"
#include "shell/zeltcldbobject.h"
#include "shell/zeltclproctrans.h"

namespace {

const char* const kDbOpenNames[] = {"dbopen",   "dbclose",        "dbhandles", "dbload",
                                    "dbunload", "dbhasrefcounts", "dbloadmfs", "dbloadschema",
                                    "dbindex",  "EnableTransactionHoldoff"};

}  // namespace

ZelTclProcDbOpen::ZelTclProcDbOpen(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kDbOpenNames, 10) {}

int ZelTclProcDbOpen::Command(int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  Tcl_Obj* name = objv[0];
  if (ZelTclIs(name, "dbhandles")) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(pDatabaseM ? pDatabaseM->Name() : "", -1));
    return TCL_OK;
  }
  if (ZelTclIs(name, "dbopen")) return Open(objc);
  if (ZelTclIs(name, "dbclose")) {
    // The database stays open for the life of the shell.
    if (objc < 2) return ZelTclError(interp, "need to specify at least one db handle");
    return TCL_OK;
  }
  if (ZelTclIs(name, "dbload")) return Load(objc, objv, false);
  if (ZelTclIs(name, "dbloadmfs")) return Load(objc, objv, true);
  if (ZelTclIs(name, "dbhasrefcounts")) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("0", -1));
    return TCL_OK;
  }
  if (ZelTclIs(name, "dbunload")) return ZelTclFailed(interp, "dbunload", errDbLoaderFailed);
  if (ZelTclIs(name, "dbloadschema"))
    return ZelTclError(interp, objc < 2 ? "usage: dbloadschema <DB>" : "dbloadschema command is obsolete");
  if (ZelTclIs(name, "dbindex")) return ZelTclFailed(interp, "dbindex ...", errDbLoaderFailed);
  if (ZelTclIs(name, "EnableTransactionHoldoff")) return Holdoff(objc, objv);
  return ZelTclError(interp, "unknown command");
}

int ZelTclProcDbOpen::Open(int objc) {
  Tcl_Interp* interp = Interp();
  // The POOLSIZE word is accepted and not read: the database always lives
  // in the shell's Tcl pool.
  if (objc > 2) return ZelTclError(interp, "usage: dbopen [<POOLSIZE>]");
  if (!pDatabaseM) {
    if (PrepareTransaction(interp) != TCL_OK) return TCL_ERROR;
    // The thread's database is made outside transactions only; making it
    // inside one would stop the shell.
    DbThreadGlobals* globals = DbCurrentThreadGlobals();
    if ((!globals || !globals->databaseM) && TmTransaction::FCurrent())
      return ZelTclError(interp, "can't set up database inside a transaction");
    ZelMempool* pool = kelushG.pTclPool;
    ref<DbDatabase> database;
    ZelStatus status = DbGetDatabase(&database, pool);
    if (status != kZelOk) return ZelTclFailed(interp, "can't set up database", status);
    pDatabaseM = new ZelTclDbDatabase(database, pool);
  }
  Tcl_SetObjResult(interp, Tcl_NewStringObj(pDatabaseM->Name(), -1));
  return TCL_OK;
}

int ZelTclProcDbOpen::Load(int objc, Tcl_Obj* const objv[], bool mfs) {
  Tcl_Interp* interp = Interp();
  const char* what = mfs ? "dbloadmfs" : "dbload";
  if (objc < 3) return ZelTclError(interp, mfs ? "usage: dbloadmfs <DB> <FSID>" : "usage: dbload <DB> <SLICEFILE>");
  if (mfs && PrepareTransaction(interp) != TCL_OK) return TCL_ERROR;
  if (!pDatabaseM || !ZelTclIs(objv[1], pDatabaseM->Name())) return ZelTclError(interp, "no such database");
  // The loader runs transactions of its own; inside a script's transaction
  // it would stop the shell.
  if (TmTransaction::FCurrent()) return ZelTclError(interp, "can't load a slice inside a transaction");
  ref<DbDatabase> database = pDatabaseM->databaseM;
  ZelMempool* pool = pDatabaseM->pPoolM;
  if (pool != DbDatabase::GetMempool()) {
    fprintf(stderr, mfs ? "Wrong mempool error (a)\n" : "Wrong mempool error (b)\n");
    return TCL_ERROR;
  }
  int32_t fsid = 0;
  if (mfs && ZelTclGetLong32(interp, objv[2], &fsid) != TCL_OK) return TCL_ERROR;
  ZelStatus status = kZelOk;
  // Coded records too: a script loads whatever slices the box is given.
  ref<DbSliceLoader> loader = new (pool) DbSliceLoader(tyLoadSnow, &status);
  if (status == kZelOk)
    status = mfs ? loader->ProcessMFS(static_cast<uint32_t>(fsid)) : loader->ProcessFile(Tcl_GetString(objv[2]));
  // Objects still waiting for their targets are completed now.
  if (status == kZelOk) status = loader->ProcessWaiting();
  if (status != kZelOk) return ZelTclFailed(interp, what, status);
  return TCL_OK;
}

int ZelTclProcDbOpen::Holdoff(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "usage: EnableTransactionHoldoff <boolean>");
  // Read as strtol reads it: a malformed word is its valid prefix, or 0.
  int32_t value = ZelTclStrtol32(Tcl_GetString(objv[1]));
  if (ZelThread* self = ZelThread::Current()) self->SetUserFlag(value != 0 ? 1 : 0);
  return TCL_OK;
}
