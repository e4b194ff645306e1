// The guide manager's personality: its options, then the runtime and the
// manager's process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/personalities.h"
#include "events/evtconnection.h"
#include "mfs/fsinit.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"
#include "satellite/guide/apgmanager.h"

int ApgManager_main(int argc, char** argv) {
  KeluSetDefaultKey("ApgManager");
  int32_t testing = 0;
  const char* file = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-test") == 0) {
      testing = 1;
    } else if (file) {
      return 1;
    } else {
      file = argv[i];
    }
  }
  if (!file) file = getenv("KELU_APG_FILE");
  fprintf(stderr, "Calling Run... \n");
  static ZelInitInfo* const needs[] = {&mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("ApgManager_main", 2, needs);
  InitializeProgramOrDie(&argc, argv, 0x620000, &info);
  int32_t status = ApgManagerRun(file, testing);
  CommonShutdown();
  return status;
}
