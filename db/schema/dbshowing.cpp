// The showing's times.
#include "db/schema/dbshowing.h"

void DbShowing::GetStartTime(ZelTime* out) const { out->FromDaySeconds(GetDate(), GetTime()); }

void DbShowing::GetEndTime(ZelTime* out) const {
  ZelTime start;
  GetStartTime(&start);
  *out = ZelTime(start.Value() + static_cast<int64_t>(GetDuration()) * ZelTime::kNsPerSec);
}
