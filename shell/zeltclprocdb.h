#pragma once
// The database commands' names. The object database is not in this build
// yet: each name is there so scripts learn that, rather than meeting an
// unknown command.
#include "shell/zeltclinterp.h"

// "dbopen", "dbclose", "dbhandles", "dbload", "dbunload", "dbhasrefcounts",
// "dbloadmfs", "dbloadschema", "dbindex", "EnableTransactionHoldoff".
class ZelTclProcDbOpen : public ZelTclProc {
 public:
  explicit ZelTclProcDbOpen(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;
};

// "db" and "dbobj", present while a transaction is open.
class ZelTclProcDbDatabase : public ZelTclProc {
 public:
  explicit ZelTclProcDbDatabase(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;
};
