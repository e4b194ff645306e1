// The vrphonehome personality: the service-connection daemon.
#include "app/personalities.h"

#include "comm/phonehome.h"
#include "events/evtconnection.h"
#include "mfs/fsinit.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"

int VrphonehomeMain(int argc, char** argv) {
  KeluSetDefaultKey("vrphonehome");
  static ZelInitInfo* const needs[] = {&mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("vrphonehome", 2, needs);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  int status = PhoneHomeRun();
  CommonShutdown();
  return status;
}
