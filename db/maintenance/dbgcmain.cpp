// The dbgc-mcp personality: the options, the program's set-up and the mode.
#include <cstdio>
#include <cstring>

#include "db/maintenance/dbgcclient.h"
#include "events/evtconnection.h"
#include "mfs/fsinit.h"
#include "runtime/defaultkeys.h"
#include "runtime/perflog.h"
#include "runtime/zelinit.h"

namespace {

// The usage routine prints nothing.
void Usage(const char*, const char*) {}

}  // namespace

int DbGcMcpMain(int argc, char** argv) {
  // The key comes from the runtime's one default-key setting only.
  KeluSetDefaultKey("dbgc-mcp");
  int32_t mode = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "-fg") == 0) {
      mode = 3;
    } else if (strcmp(a, "-fg-index") == 0) {
      mode = 2;
    } else if (strcmp(a, "-fg-gc") == 0) {
      mode = 1;
    } else if (strcmp(a, "-mcp") == 0) {
      mode = 0;
    } else {
      if (strcmp(a, "-test") == 0)
        Usage(argv[0], "-test isn't available unless compiled with INCLUDE_TEST");
      else if (strcmp(a, "-deleteNonSchemaNonDbStateObjects") == 0)
        Usage(argv[0], "-deleteNonSchemaNonDbStateObjects isn't available unless compiled INCLUDE_TESTHELPER");
      else
        Usage(argv[0], nullptr);
      return 1;
    }
  }
  static ZelInitInfo* const needs[] = {&mfsInitInfoG, &evtMasterPipeInfoG};
  static ZelInitInfo info("dbgc-mcp", 2, needs);
  InitializeProgramOrDie(&argc, argv, 0x400000, &info);
  ZelPerformance::Disable();
  int32_t status = DbGcRunMode(mode);
  CommonShutdown();
  return status;
}
