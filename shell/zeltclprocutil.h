#pragma once
// The shell's system operations: loggers, sync, ioctl on channels, signals,
// hard links, reboot, reaping children, random numbers, scheduling, the
// interpreter's object cache and the removal of pool key files. One command
// object serves thirteen names and picks the body by the name it was called.
#include "runtime/zelcore.h"
#include "shell/zeltclinterp.h"

class ZelLogger;

// A handle ("log" and the counter) on a logger of the Tcl pool.
class ZelTclLogger : public ZelTclObject {
 public:
  explicit ZelTclLogger(ZelLogger* logger);
  ref<ZelLogger> pLoggerM;
};

class ZelTclProcUtil : public ZelTclProc {
 public:
  explicit ZelTclProcUtil(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

  ZelTclObjectTable loggerTableM;

 private:
  int Log(int objc, Tcl_Obj* const objv[]);
  int LogOpen(int objc, Tcl_Obj* const objv[]);
  int Ioctl(int objc, Tcl_Obj* const objv[]);
  int Kill(int objc, Tcl_Obj* const objv[]);
  int Random(int objc, Tcl_Obj* const objv[]);
  int SetPri(int objc, Tcl_Obj* const objv[]);
  int GetPri(int objc, Tcl_Obj* const objv[]);
  int CleanChildren();
  int Link(int objc, Tcl_Obj* const objv[]);
  int Unlink(int objc, Tcl_Obj* const objv[]);
};
