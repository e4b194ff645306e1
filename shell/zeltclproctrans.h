#pragma once
// "transaction", "itrans", "exit" and "holdoff": scripts reach the file
// system only inside a file-system transaction, which also brings the
// "mfs" command (and the database's "db" and "dbobj") for its length.
// "slice" and "AddObject" write database objects into slice files.
#include "shell/zeltclinterp.h"

// Whether the file system runs in this process, and its start: the shell
// attaches the daemon's heap and mounts. Without "MFS_DEVICE" the start
// says so on stderr and ends the shell with status 1.
bool ShellFsIsStarted();
ZelStatus ShellFsStartUp();
// Gets the shell ready for a transaction: connects to the switcher and
// starts the file system when needed. TCL_OK, or TCL_ERROR with the result.
int PrepareTransaction(Tcl_Interp* interp);

class ZelTclProcTrans : public ZelTclProc {
 public:
  explicit ZelTclProcTrans(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

  // The command objects made for the open transaction.
  ZelTclProc* pMfsProcM = nullptr;
  ZelTclProc* pDbDatabaseProcM = nullptr;

 private:
  int Transaction(int objc, Tcl_Obj* const objv[]);
  int Itrans(int objc, Tcl_Obj* const objv[]);
  [[noreturn]] void Exit(int objc, Tcl_Obj* const objv[]);
  int Holdoff(int objc, Tcl_Obj* const objv[]);
  void Open();
  // Drops the transaction's commands and handles; the caller then commits
  // or aborts the transaction it gets back (and deletes it).
  TmTransaction* Close();
  int Finish(TmTransaction* trans, bool commit);
};

// "slice" writes the objects its script adds with "AddObject" into one
// slice file, finished when the script ends.
class ZelTclProcDbSlice : public ZelTclProc {
 public:
  explicit ZelTclProcDbSlice(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

 private:
  int Slice(int objc, Tcl_Obj* const objv[]);
  int AddObject(int objc, Tcl_Obj* const objv[]);
};
