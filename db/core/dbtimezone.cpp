// Card time-zone codes: the even codes 2 to 46 map to settings; the order
// runs against the codes from 24 on.
#include "db/core/dbtimezone.h"

int32_t DbCardTimeZoneToSetting(int32_t cardCode) {
  // Index code / 2 for the even codes 2..46.
  static const int8_t kSettings[] = {7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                     25, 24, 6,  5,  4,  3,  2,  1,  23, 22, 21, 20};
  if (cardCode < 0 || cardCode % 2 != 0 || cardCode / 2 >= int32_t{sizeof kSettings}) return 7;
  return kSettings[cardCode / 2];
}

int32_t DbTimeZoneOffset(int32_t code) {
  static const int32_t kWest[] = {-18000, -21600, -25200, -28800, -32400, -36000};  // 1..6
  static const int32_t kMore[] = {-3600, -7200, -10800, -14400, -39600, -43200};    // 20..25
  if (code >= 1 && code <= 6) return kWest[code - 1];
  if (code >= 8 && code <= 19) return (code - 7) * 3600;
  if (code >= 20 && code <= 25) return kMore[code - 20];
  return 0;
}
