// keluapp: one program, many personalities, chosen by the name it runs under.
#include <cstdio>
#include <cstring>

#include "app/personalities.h"

namespace {

struct Personality {
  const char* name;
  int (*entry)(int argc, char** argv);
};

// Compared in this order, exactly.
const Personality kPersonalitiesG[] = {
    {"vismora", VismoraMain},
    {"vrphonehome", VrphonehomeMain},
    {"switcherstart", switcherstart_main},
    {"mcp", mcp_main},
    {"expect", expect_main},
    {"mfsadd", mfsadd_main},
    {"fsfix", fsfix_main},
    {"mfscheck", mfscheck_main},
    {"convert-db", ConvertDbMain},
    {"dbgc-mcp", DbGcMcpMain},
    {"ApgManager", ApgManager_main},
    {"kelush", kelush_main},
    {"mfsassert", fsassert_main},
    {"mfsd", mfsd_main},
};

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = BaseName(argc > 0 && argv[0] ? argv[0] : "");
  for (const Personality& p : kPersonalitiesG)
    if (strcmp(p.name, name) == 0) return p.entry(argc, argv);
  printf("KeluApp: Ack!  I don't support program %s\n", name);
  return 1;
}
