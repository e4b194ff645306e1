// Entries of the personalities whose subsystems are not in this build yet.
// Each moves to its subsystem's folder with its subsystem; until then it
// says so and fails, rather than pretend to have run.
#include "app/personalities.h"

#include <cstdio>

#include "app/defaultkeys.h"

namespace {

int NotBuilt(const char* personality, const char* subsystem) {
  fprintf(stderr, "%s: %s is not built yet\n", personality, subsystem);
  return 1;
}

}  // namespace

int VismoraMain(int, char**) {
  KeluSetDefaultKey("vismora");
  return NotBuilt("vismora", "the user interface");
}

int VrphonehomeMain(int, char**) {
  KeluSetDefaultKey("vrphonehome");
  return NotBuilt("vrphonehome", "the service connection client");
}

int switcherstart_main(int, char**) { return NotBuilt("switcherstart", "the event switcher"); }

int mcp_main(int, char**) {
  KeluSetDefaultKey("mcp");
  return NotBuilt("mcp", "the master control process");
}

int mfsadd_main(int, char**) { return NotBuilt("mfsadd", "the media file system"); }

int fsfix_main(int, char**) { return NotBuilt("fsfix", "the media file system"); }

int mfscheck_main(int, char**) { return NotBuilt("mfscheck", "the media file system"); }

int ConvertDbMain(int, char**) { return NotBuilt("convert-db", "the database maintenance"); }

int DbGcMcpMain(int, char**) {
  KeluSetDefaultKey("dbgc-mcp");
  return NotBuilt("dbgc-mcp", "the database maintenance");
}

int ApgManager_main(int, char**) {
  KeluSetDefaultKey("ApgManager");
  return NotBuilt("ApgManager", "the satellite guide data manager");
}

int kelush_main(int, char**) { return NotBuilt("kelush", "the scripting shell"); }

int fsassert_main(int, char**) { return NotBuilt("mfsassert", "the media file system"); }

int mfsd_main(int, char**) { return NotBuilt("mfsd", "the media file system"); }
