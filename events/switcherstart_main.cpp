#include "runtime/zelinit.h"

int switcherstart_main(int, char**) { return ZelPersonalityNotBuilt("switcherstart", "the event switcher"); }
