// Entries of the personalities whose subsystems are not in this build yet.
// Each moves to its subsystem's folder with its subsystem; until then it
// says so and fails, rather than pretend to have run.
#include "app/personalities.h"

#include <cstdio>

#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"

namespace {

int NotBuilt(const char* personality, const char* subsystem) {
  return ZelPersonalityNotBuilt(personality, subsystem);
}

}  // namespace

int ApgManager_main(int, char**) {
  KeluSetDefaultKey("ApgManager");
  return NotBuilt("ApgManager", "the satellite guide data manager");
}



