#pragma once
// A silent card costs the exchange's whole wait (20 s): while one of these
// lives, the wait is a fifth of a second.
#include <cstdlib>

#include "satellite/card/cammanager.h"

namespace cardui {

struct ShortCardWait {
  ShortCardWait() { setenv(kCamExchangeWaitSetting, "200", 1); }
  ~ShortCardWait() { unsetenv(kCamExchangeWaitSetting); }
  ShortCardWait(const ShortCardWait&) = delete;
  ShortCardWait& operator=(const ShortCardWait&) = delete;
};

}  // namespace cardui
