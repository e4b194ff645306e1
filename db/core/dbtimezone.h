#pragma once
// The access card reports the local time zone as a 7-bit code; the recorder
// keeps its own time-zone number.
#include <cstdint>

// The recorder's number for a card code (0..127); 7 for any code the card
// table does not list.
int32_t DbCardTimeZoneToSetting(int32_t cardCode);
// Seconds east of UTC of the recorder's time-zone number; 0 for 7 and for
// any number the table does not list.
int32_t DbTimeZoneOffset(int32_t code);
