// The members of the test types written by hand.
#include <cstdlib>

#include "db/schema/dbtest1.h"
#include "db/schema/dbtest2.h"

int32_t DbTest1Base::SumOfIM() const {
  int32_t sum = 0;
  for (int32_t i = 0; i < GetIMCount(); i++) sum += GetIM(i);
  return sum;
}

ZelStatus DbTest2::PreSave() {
  preSavesG++;
  return refuseG;
}

void DbTest2::SetI(const char* text) { DbTest2Base::SetI(static_cast<int32_t>(std::strtol(text, nullptr, 10))); }
