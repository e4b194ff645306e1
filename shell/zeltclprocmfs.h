#pragma once
// "mfs": scripts' direct access to the media file system inside the open
// transaction: objects by fsid, streams, paths, directory scans and the
// tracking of stream sizes. Exists only while a transaction is open.
#include "shell/zeltclinterp.h"

class ZelTclProcMfs : public ZelTclProc {
 public:
  // Lengths, sizes, counts and offsets from scripts are refused above this
  // (and below 0): nothing larger fits the Tcl pool's transfer buffer.
  static constexpr long kMaxTransfer = 0x6400000;

  explicit ZelTclProcMfs(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

 private:
  // Each stage answers TCL_CONTINUE when the subcommand is not its own.
  int ObjectCommands(const char* verb, int objc, Tcl_Obj* const objv[]);
  int StreamCommands(const char* verb, int objc, Tcl_Obj* const objv[]);
  int PathCommands(const char* verb, int objc, Tcl_Obj* const objv[]);
  int ScanCommands(const char* verb, int objc, Tcl_Obj* const objv[]);
  int TrackCommands(const char* verb, int objc, Tcl_Obj* const objv[]);

  int Get(int objc, Tcl_Obj* const objv[]);
  int GetPart(int objc, Tcl_Obj* const objv[]);
  int SetOrPut(const char* verb, int objc, Tcl_Obj* const objv[]);
  int StreamSize(Tcl_Obj* fsidObj);
  int StreamFill(Tcl_Obj* const objv[]);
  int Unlink(const char* path);
  int Scan(int objc, Tcl_Obj* const objv[]);
  int ScanCount(const char* path);

  // A number of the script within [low, high], else "bad <what>: <text>".
  int Number(Tcl_Obj* obj, const char* what, long low, long high, long* out);
  // Grows the process's transfer buffer to hold n bytes.
  int ReserveBuffer(long n);
  TmTransaction* Trans() const { return pWrapperM->pTransactionM; }
};
