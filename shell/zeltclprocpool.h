#pragma once
// "pool": create, attach and inspect memory pools, and read or write a
// pool's raw memory through its channel (the handle is the channel name).
#include "shell/zeltclinterp.h"

class ZelTclProcPool : public ZelTclProc {
 public:
  // Also enters the channel over the shell's own Tcl pool in the main table.
  explicit ZelTclProcPool(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

 private:
  int Allocate(int objc, Tcl_Obj* const objv[]);
  int Attach(int objc, Tcl_Obj* const objv[]);
  int Operation(int objc, Tcl_Obj* const objv[]);
};
