// The vrphonehome personality: the service-connection daemon.
#include "app/personalities.h"

#include "comm/phonehome.h"
#include "events/evtconnection.h"
#include "mfs/fsinit.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"

int VrphonehomeMain(int argc, char** argv) {
  KeluSetDefaultKey("vrphonehome");
  // The comm pool comes first, before any module forks a thread: the
  // switcher's listener, forked at the second init step, must map it too.
  static ZelInitInfo commPool("PhoneHomeCommPool", PhoneHomeMakeCommPool, nullptr, nullptr,
                              PhoneHomeDropCommPool, 0, nullptr);
  static ZelInitInfo* const needs[] = {&commPool, &mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("vrphonehome", 3, needs);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  int status = PhoneHomeRun();
  CommonShutdown();
  return status;
}
