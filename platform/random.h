#pragma once
// The kernel's random device. A box root may carry its own
// KeluPath("/dev/urandom") (tests put fixed bytes there); without it the
// host's "/dev/urandom" is used.
#include <cstddef>
#include <string>

// Host path of the random device to open.
std::string KeluRandomDevicePath();
// Fills `buf` from the host kernel's generator (getrandom). False when it
// cannot deliver.
bool KeluHostRandom(void* buf, size_t n);
