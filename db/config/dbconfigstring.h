#pragma once
// The string getter's shape: the stored string, or a fresh empty one.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

// has: whether the attribute is set; get(out) reads it. 1 with the stored
// string, else 0 with a new empty string made in the pool; never null.
template <class Get>
int32_t DbConfigGetString(ZelMempool* pool, bool has, Get get, ref<ZelString>* string) {
  if (has) {
    get(string);
    if (*string) return 1;
  }
  *string = new (pool) ZelString("");
  return 0;
}
