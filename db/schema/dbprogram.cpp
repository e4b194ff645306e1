// The program's own members.
#include "db/schema/dbprogram.h"
#include "runtime/zelstring.h"

bool DbProgramBase::FTitleEmpty() const {
  ref<ZelString> title;
  GetTitle(&title);
  return !title || title->Length() == 0;
}

bool DbProgramBase::FTvRatingBitsValid() const {
  bool bitsSet = HasBits();
  if (!HasTvRating()) return !bitsSet;
  int32_t bits = bitsSet ? GetBits() : 0;
  switch (GetTvRating()) {
    case 1:
      return !bitsSet || bits == 0x100000;
    case 2:
    case 3:
      return !bitsSet;
    case 4:
    case 5:
    case 7:
      return true;
    case 6:
      return (bits & 0x80000) == 0;
    default:
      return false;
  }
}
