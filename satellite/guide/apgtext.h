#pragma once
// Guide text: multiple-string structures, the choice of the string used,
// the four decodings, the 8-bit text's conversion and the small markup
// language (stored once, expanded again on display).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ApgParseFrame;
class ZelMempool;
class ZelString;
struct ApgInstruction;

// Compressions of a multiple-string entry.
enum : uint32_t { kApgTextNone = 0, kApgTextTitle = 1, kApgTextDescription = 2, kApgTextDictionary = 3 };

// The code books: 128 big-endian 16-bit tree offsets, then the trees.
const uint8_t* ApgTitleCodeBook();
const uint8_t* ApgDescriptionCodeBook();
// The dictionary: page 0..2 word 0..255 ("" outside), fragment of the
// one-byte code 4..255 ("" outside).
const char* ApgDictionaryWord(uint32_t page, uint32_t index);
const char* ApgDictionaryFragment(uint32_t code);

// The reading step of the string opcodes.
ZelStatus ReadMultipleStrings(ApgParseFrame* frame, const ApgInstruction* step);
// Decodes the current entry (the lexer at its compressed_data) into *out.
ZelStatus DecodeString(ApgParseFrame* frame, ref<ZelString>* out);
// 1 when the text (and its NUL) fitted; *outLength the full text's length.
int32_t DecodeHuffman(const uint8_t* data, uint32_t length, uint8_t* buffer, uint32_t size, uint32_t* outLength,
                      const uint8_t* codeBook);
int32_t DecodeDictionary(const uint8_t* data, uint32_t length, uint8_t* buffer, uint32_t size, uint32_t* outLength);
// ISO 8859-1 up to its first NUL (or n bytes) as a ZelString.
void ApgLatin1ToString(ZelMempool* pool, const uint8_t* text, uint32_t n, ref<ZelString>* out);

// The phrases of the user's language, supplied by the receiver screens.
class ApgHtmlResources {
 public:
  virtual ~ApgHtmlResources() = default;
  virtual const char* DateWeekdayName(int32_t weekday) = 0;
  virtual const char* WeekdayName(int32_t weekday) = 0;
  virtual const char* MonthName(int32_t month) = 0;
  virtual const char* AmPm(int32_t beforeNoon) = 0;
  virtual const char* Noon() = 0;
  virtual const char* DateAtFormat() = 0;
  virtual const char* WeekdayAtFormat() = 0;
  virtual const char* TodayAtFormat() = 0;
  virtual const char* TonightAtFormat() = 0;
  virtual const char* TomorrowAtFormat() = 0;
  virtual const char* ShortDateFormat() = 0;
  virtual const char* TimeDateFormat() = 0;
  virtual const char* LongDateFormat() = 0;
  virtual const char* LongTimeFormat() = 0;
  virtual const char* TimeFormat() = 0;
  virtual const char* HourFormat() = 0;
};

// The storing stage: white space runs to one space, images to their alt
// text, "br" kept as "<br>", "time" kept whole, other tags dropped.
ZelStatus MarkupToStoredText(ZelMempool* pool, const char* text, ref<ZelString>* out, int32_t decodeEntities);
// The display stage, entities decoded; limit < 0: none.
ZelStatus ApgExpandMarkup(ZelMempool* pool, const char* text, ApgHtmlResources* resources, int32_t zoneSeconds,
                          int32_t dst, int32_t limit, int32_t* truncated, ref<ZelString>* out);
// A time as the format ("d", "dow", "dt", "ld", "lt", "t") gives it; *ok 0
// and an empty text for another format.
void FormatGuideTime(ZelMempool* pool, ApgHtmlResources* resources, const ZelTime& local, const char* format,
                     ref<ZelString>* out, int32_t* ok);
