// keluapp: one program, many personalities, chosen by the name it runs under.
#include <cstdio>
#include <cstring>

namespace {

const char* const kPersonalitiesG[] = {
    "vismora", "vrphonehome", "switcherstart", "mcp",    "expect",   "mfsadd",  "fsfix",
    "mfscheck", "convert-db", "dbgc-mcp",     "ApgManager", "kelush", "mfsassert", "mfsd",
};

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  const char* name = BaseName(argv[0]);
  for (const char* p : kPersonalitiesG) {
    if (strcmp(p, name) == 0) {
      fprintf(stderr, "keluapp: %s is not available in this build yet\n", name);
      return 1;
    }
  }
  printf("KeluApp: Ack!  I don't support program %s\n", name);
  return 1;
}
