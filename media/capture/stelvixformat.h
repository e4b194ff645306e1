#pragma once
// The satellite service's own stream formats as its receiver hands them to
// the capture board: the picture user data (time, field flags, captions),
// the audio PES header with its two time forms, and the picture coding
// extension's field flags that we write back. A unit is the bytes between
// two event records, in at most two parts (the second from the ring's start
// when it wraps). Every reader here stays inside the unit and inside the
// window it is given: the bytes come from outside.
#include <cstdint>

// A unit of the ring: first part [first, first + firstLength), then
// [second, second + secondLength); length is the whole (the parts may offer
// more than length when a caller measures them generously; reads never
// pass length).
struct StelvixUnit {
  uint8_t* first;
  uint32_t firstLength;
  uint8_t* second;
  uint32_t secondLength;
  uint32_t length;
};

// Captions of one field: at most 3 pairs, each kept as (b2, b1).
constexpr int32_t kStelvixCaptionLimit = 6;

struct StelvixCaptions {
  uint8_t bytes[8];
  int32_t count;
};

// What a picture's user data gave.
struct StelvixUserData {
  int32_t hasTime;
  int64_t timeNs;  // (27-MHz count / 300) * 11111
  int32_t hasFlags;
  int32_t topFieldFirst;
  int32_t repeatFirstField;
  StelvixCaptions field1;
  StelvixCaptions field2;
  int32_t overCount;  // walk steps that met a full field-1 set ("OVER CC")
};

// The window of a picture unit the user data is read from.
constexpr uint32_t kStelvixUserDataWindow = 256;
// The start code 0x000001B2 is looked for at offsets 0 to this.
constexpr uint32_t kStelvixUserDataSearch = 224;
constexpr int32_t kStelvixDescriptorSteps = 9;

// Parses the user data of a picture unit. Answers 0 and leaves no data
// (both caption sets empty) when the unit is at most 255 bytes ("SHORT VIDEO
// EVENT" printed) or carries no start code in its window; else 1. Prints
// "OVER CC\n" once per overCount. A descriptor whose bytes would pass the
// window ends the walk.
int32_t StelvixParseUserData(const StelvixUnit& unit, StelvixUserData* out);
// The same over a 256-byte window already copied out.
void StelvixWalkUserData(const uint8_t window[kStelvixUserDataWindow], StelvixUserData* out);

// Writes top field first (bit 7) and repeat first field (bit 1) into byte 7
// of the first picture coding extension of the unit. Answers 1 when written;
// 0 when the first part is under 64 bytes ("Update TFF RFF too short\n" when
// the whole unit is) or no extension start code lies at an offset below 256
// and more than 4 bytes before the first part's end. *written is the byte's
// address when written (for the cache flush).
int32_t StelvixWriteFieldFlags(const StelvixUnit& unit, int32_t topFieldFirst, int32_t repeatFirstField,
                               uint8_t** written);

// The audio PES header window and its start-code search.
constexpr uint32_t kStelvixAudioWindow = 64;
constexpr uint32_t kStelvixAudioSearch = 49;

enum StelvixAudioResult : int32_t {
  kStelvixAudioShort = 0,     // fewer than 64 bytes in the unit
  kStelvixAudioNoHeader = 1,  // no 0x000001 at offsets 0 to 49
  kStelvixAudioNoTime = 2,    // neither time form
  kStelvixAudioTime = 3,
};

struct StelvixAudioHeader {
  uint32_t offset;      // of the 0x00 0x00 0x01
  uint32_t packetSize;  // packet length field + 6
  int64_t timeNs;
};

// Reads the audio PES header of a unit; fills *out as far as found.
StelvixAudioResult StelvixReadAudioHeader(const StelvixUnit& unit, StelvixAudioHeader* out);

enum StelvixRewriteResult : int32_t {
  kStelvixRewriteNoHeader = 0,
  kStelvixRewriteInvalid = 1,  // "INVALID PTS IN AUDIOPES" printed
  kStelvixRewriteDone = 2,
};

// Writes time t (as 90-kHz ticks, t / 11111) over the header's time field,
// bytes 6 to 10 for the 0x2 form, 9 to 13 for the other; bytes past the
// first part go to the second. *from and *count say what was written in
// the first part (count 0 when nothing), *from2 and *count2 in the second.
StelvixRewriteResult StelvixRewriteAudioTime(const StelvixUnit& unit, int64_t timeNs, uint8_t** from,
                                             uint32_t* count, uint8_t** from2, uint32_t* count2);

// What the packet size P says about a unit of n bytes.
enum StelvixAudioFit : int32_t {
  kStelvixFitRewrite = 0,  // n - 4 <= P <= n + 4
  kStelvixFitLonger = 1,   // P >= n + 5: left alone
  kStelvixFitDiscard = 2,  // P < n - 4
};
StelvixAudioFit StelvixAudioPacketFit(uint32_t packetSize, uint32_t n);

// The event filter: 1 to take an event of this type that ends a unit of n
// bytes begun by an event of previousType, 0 to skip it.
int32_t StelvixTakesEvent(uint32_t type, uint32_t previousType, uint32_t n, int32_t audioSelector);

// Closed-GOP bit of a GOP unit: 0 or 1, -1 for a unit under 8 bytes, -2
// when 0x000001B8 (with its four bytes) is not at offsets 0 to 7.
int32_t StelvixGopClosed(const StelvixUnit& unit);
