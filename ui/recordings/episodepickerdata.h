#pragma once
// The argument of the upcoming-programs list (contexts 70 and 108): which
// standing searches (or other objects) to list the programs of, and the
// list's title. The standing-search screens fill the ids, the flag and the
// title; the other fields keep their defaults.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class EpisodePickerData : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  EpisodePickerData() : ZelCore(kOwnerOsd), idsM(Pool()) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Fields in order.
  ref<ZelCore> pSourceM;
  int32_t nFirstM = 1;
  int32_t aSpareM[5] = {0, 0, 0, 0, 0};
  int32_t nLastM = 1;
  DbIdList idsM;          // {id, -1} each
  int32_t fThemeIdsM = 0;  // 1: idsM names standing searches
  ref<ZelString> pTitleM;  // null: the list's own title
};
