// Placeholders of the database commands until the object database is built.
#include "shell/zeltclprocdb.h"

namespace {

const char* const kDbOpenNames[] = {"dbopen",    "dbclose",      "dbhandles", "dbload",
                                    "dbunload",  "dbhasrefcounts", "dbloadmfs", "dbloadschema",
                                    "dbindex",   "EnableTransactionHoldoff"};
const char* const kDbDatabaseNames[] = {"db", "dbobj"};

int NotBuilt(Tcl_Interp* interp) { return ZelTclError(interp, "database commands are not built yet"); }

}  // namespace

ZelTclProcDbOpen::ZelTclProcDbOpen(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kDbOpenNames, 10) {}
int ZelTclProcDbOpen::Command(int, Tcl_Obj* const[]) { return NotBuilt(Interp()); }

ZelTclProcDbDatabase::ZelTclProcDbDatabase(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kDbDatabaseNames, 2) {}
int ZelTclProcDbDatabase::Command(int, Tcl_Obj* const[]) { return NotBuilt(Interp()); }
