#pragma once
// "event": the shell's connection to the event switcher. Scripts register a
// script per event type, send events and poll; incoming records wait in a
// small ring queue and are run by the interpreter's event loop.
#include <cstdint>

#include "shell/zeltclinterp.h"

class ZelTclProcEvent : public ZelTclProc {
 public:
  static constexpr int kQueueDefault = 20;
  // A ring of more records than this is refused: qsize is a script's ask.
  static constexpr int kQueueMax = 4096;

  explicit ZelTclProcEvent(ZelTclInterp* wrapper);
  // Disconnects.
  ~ZelTclProcEvent() override;
  int Command(int objc, Tcl_Obj* const objv[]) override;

  // The process's event command, or null before the shell's set-up.
  static ZelTclProcEvent* Process();
  // TCL_OK when connected (now or before); else "No EventSwitcher active".
  int Connect();
  // Drops the connection (and the file system started here), empties the
  // queue and runs the failure script. Nothing when not connected.
  void Disconnect();

  Tcl_Obj* pFailScriptM = nullptr;
  int fConnectedM = 0;

 private:
  int Register(int objc, Tcl_Obj* const objv[]);
  int Fail(int objc, Tcl_Obj* const objv[]);
  int Send(int objc, Tcl_Obj* const objv[]);
  int Poll(int objc);
  int QueueSize(int objc, Tcl_Obj* const objv[]);
};
