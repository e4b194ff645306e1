#pragma once
// The satellite screens' tests drain the log socket as the others do.
#include "runtime/tests/logdrain.h"

namespace sattest {
using logtest::LogDrain;
}  // namespace sattest
