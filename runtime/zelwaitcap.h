#pragma once
// Designed waits that tests shorten: a setting in the environment holding a
// smaller non-negative count caps the wait; anything else leaves it as
// designed. The box never sets these.
#include <cstdint>

// `designed`, or the value of the setting `name` when that is smaller.
// Not for signal context (it reads the environment).
int32_t ZelWaitCap(const char* name, int32_t designed);
