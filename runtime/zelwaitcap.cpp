#include "runtime/zelwaitcap.h"

#include <cstdlib>

int32_t ZelWaitCap(const char* name, int32_t designed) {
  const char* cap = getenv(name);
  if (!cap) return designed;
  char* end = nullptr;
  long most = strtol(cap, &end, 10);
  if (end != cap && *end == '\0' && most >= 0 && most < designed) return static_cast<int32_t>(most);
  return designed;
}
