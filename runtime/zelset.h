#pragma once
// A counted set of 32-bit ids, kept as a plain array.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"

class ZelIdSet : public ZelCore {
 public:
  explicit ZelIdSet(int32_t owner) : ZelCore(owner), idsM(Pool(), owner) {}

  ZelArray idsM;
};
