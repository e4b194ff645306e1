#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"

int mcp_main(int, char**) {
  KeluSetDefaultKey("mcp");
  return ZelPersonalityNotBuilt("mcp", "the master control process");
}
