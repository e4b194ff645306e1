#pragma once
// The recorder's own values as an installed software system brings them:
// its times, its strings and its quality and bit-rate rows. The resource
// listing stores them on the box; the recorder's tests set short times of
// their own.
#include <cstdint>
#include <functional>

// Calls fn once per id with its text.
void ForEachRecorderResource(const std::function<void(uint32_t id, const char* text)>& fn);
