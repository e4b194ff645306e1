// The series-recording rule's own members.
#include "db/schema/dbepisodia.h"

int32_t DbEpisodiaBase::GetDayOfWeekMask() const {
  int32_t mask = 0;
  // Day numbers outside 0..6 name no weekday; shifting by them is undefined.
  for (int32_t i = 0; i < GetDayOfWeekLocalCount(); i++) {
    int32_t day = GetDayOfWeekLocal(i);
    if (day >= 0 && day <= 6) mask |= 1 << day;
  }
  return mask;
}
