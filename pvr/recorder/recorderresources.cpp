#include "pvr/recorder/recorderresources.h"

#include <cstdio>

#include "pvr/recorder/recordquality.h"

namespace {

struct Value {
  uint32_t id;
  const char* text;
};

// Times in seconds unless noted. The phases' leads and windows are short so
// that a recording starts within a minute of being made; the rest are our
// own choices where the recorder's behaviour fixes no value.
const Value kTimes[] = {
    {0x180011, "14"},  // days ahead a repeating manual recording is planned
    {0x180014, "60"},  // creation lead before the padded start
    {0x180015, "5"},   // initial phase window
    {0x180016, "10"},  {0x180017, "5"},  // tuner request lead, window
    {0x180018, "5"},   {0x180019, "5"},  // allocation lead (and emergency look-ahead), window
    {0x18001A, "0"},   {0x18001B, "1"},  // start lead, window
    {0x18001C, "5"},   {0x18001D, "2"},  // stop-pending lead, window
    {0x18001E, "0"},   {0x18001F, "1"},  // stop lead, window
    {0x180020, "60"},  // next clip's allocation lead
    {0x180021, "10"},  // incremental allocation window
    {0x180022, "30"},  // lead when ending in the clip; clip span margin
    {0x180023, "60"},  // time the viewer has to answer a deletion question
    {0x180024, "30"},  {0x180025, "5"},  // check interval, window
    {0x180026, "60"},  {0x180027, "5"},  // update interval, window
    {0x180028, "5"},   // cleanup window
    {0x180029, "1800"},    // live cache length
    {0x18002A, "204800"},  // low-space threshold, kilobytes
    {0x18002B, "604800"},  // suggestions kept a week
    {0x18002C, "604800"},  // suggestions looked for a week ahead
    {0x18002D, "86400"},   // data capture kept a day
    {0x18002E, "86400"},   // daily data kept a day
    {0x18002F, "2"},       // days ahead daily data is looked for
    {0x180030, "DAILYDATA"},  // the daily-data station's name before ":"
    {0x180031, "1"},          // daily data starts at 01:00 local at the earliest
    {0x180032, "6"},          // and before 06:00
    {0x180033, "3600"},       // and lasts at most an hour
    {0x180035, "7"},          // days between thumbs logs
    {0x180036, "28"},         // days a no-re-record entry looks back
    {0x180037, "7"},          // days ahead suggestions are planned
    // Seconds since the viewer's last key that an input still counts as in
    // use: the one on screen, then the others.
    {0x180038, "10800"},
    {0x180039, "1800"},
    {0x180050, "2000"},       // end-anchor tolerance, milliseconds
};

// Quality values of the four choices, descending, and each choice's bit
// rate and maximum in bits per second. Resolution code 0 (full) and filter
// bytes 0 (none) on every input; the alternate rows are the same.
constexpr int32_t kLiveCacheQuality = 75;
constexpr int32_t kQuality[kNumQualityChoices] = {100, 75, 50, 25};
constexpr int32_t kBitRate[kNumQualityChoices] = {6000000, 4000000, 3000000, 2000000};
constexpr int32_t kMaxBitRate[kNumQualityChoices] = {8000000, 6000000, 4500000, 3000000};
constexpr int32_t kInputClasses = 3;
constexpr int32_t kRowValues = 8;

const Value kRates[] = {
    {0x120079, "6000000"},  // live cache on the built-in satellite input
    {0x12007B, "4000000"},  // estimated bit rate of a program without a listed genre
    {0x12007C, "2"},        // genres estimated apart (sports) ...
    {0x12007D, "6000000"},  // ... and their bit rates, pairwise
    {0x12007E, "2000000"},  // data capture of kind 8
    {0x12007F, "2000000"},  // data capture of any other kind
};

// Top-level genres when the guide brings none (codes 1 to 8), and the
// names of those codes when the guide has none for them.
const Value kGenres[] = {
    {0x160011, "1 2 3 4 5 6 7 8"},
    {0xA0011, "Movies"}, {0xA0012, "Sports"}, {0xA0013, "News"},        {0xA0014, "Children"},
    {0xA0015, "Comedy"}, {0xA0016, "Drama"},  {0xA0017, "Documentary"}, {0xA0018, "Music"},
};

void Rows(uint32_t base, const std::function<void(uint32_t, const char*)>& fn) {
  char text[16];
  for (int32_t c = 0; c < kInputClasses; c++) {
    for (int32_t q = 0; q < kNumQualityChoices; q++) {
      uint32_t row = base + 32 * c + kRowValues * q;
      snprintf(text, sizeof text, "%d", kBitRate[q]);
      fn(row + kBitRateOffset, text);
      snprintf(text, sizeof text, "%d", kMaxBitRate[q]);
      fn(row + kMaxBitRateOffset, text);
      for (uint32_t k = kResolutionOffset; k < kRowValues; k++) fn(row + k, "0");
    }
  }
}

}  // namespace

void ForEachRecorderResource(const std::function<void(uint32_t id, const char* text)>& fn) {
  for (const Value& v : kTimes) fn(v.id, v.text);
  char text[16];
  snprintf(text, sizeof text, "%d", kLiveCacheQuality);
  fn(kRmLiveCacheQuality, text);
  for (int32_t q = 0; q < kNumQualityChoices; q++) {
    snprintf(text, sizeof text, "%d", kQuality[q]);
    fn(kRmQualityOfChoice + static_cast<uint32_t>(q), text);
  }
  Rows(kRmBitRateRows, fn);
  for (const Value& v : kRates) fn(v.id, v.text);
  Rows(kRmAlternateBitRateRows, fn);
  for (const Value& v : kGenres) fn(v.id, v.text);
}
