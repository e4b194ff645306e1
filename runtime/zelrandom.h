#pragma once
// Random bytes and numbers from the kernel's "/dev/urandom".
#include <cstddef>
#include <cstdint>

// Fills buffer with n random bytes. Should the device fail or run dry, the
// rest comes from the kernel's generator directly; the call never returns
// fewer bytes and never loops without end.
void ZelReadRandom(void* buffer, size_t n);
// A value from low to high - 1 (low when they are equal); 99 when high is
// below low or the device cannot be read.
int32_t ZelRandomRange(int32_t low, int32_t high);
