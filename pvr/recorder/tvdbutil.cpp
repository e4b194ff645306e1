// Program keys and small helpers of the recorder's database work.
#include "pvr/recorder/tvdbutil.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/core/dbstatus.h"
#include "db/schema/dbprogram.h"
#include "mfs/fsinit.h"
#include "runtime/hash.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Turns program ids from text into 64-bit keys and back, and holds the recorder's small helpers
// for errors and times. The top byte of a key is its kind: 1 a plain number, 4 a number after 'A',
// 2 two letters with a short number, 3 two letters with a long one. Key 0 means no id. The Pack
// methods build keys, GetPackedProgramId chooses between a program's two ids, and the readers
// below switch on the kind before they touch the other bits.
constexpr uint64_t Key(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }
uint32_t Kind(uint64_t key) { return static_cast<uint32_t>(key >> 56); }
// Ten digits reach 9999999999, which needs 34 bits, so the number takes the low word and two bits
// above it.
uint64_t Number34(uint64_t key) { return key & 0x3FFFFFFFFull; }

// Kinds 1 and 4: a negative number's sign bits fill the high word below the
// kind byte, which stays the kind (or'ed over it, they would make it 0xFF).
uint64_t SignedKey(uint32_t kind, int32_t number) {
  // For kind 1 and -1 the high word is 0x01FFFFFF and the low word 0xFFFFFFFF.
  uint32_t high = (kind << 24) | (number < 0 ? 0x00FFFFFFu : 0);
  return Key(high, static_cast<uint32_t>(number));
}

// The letters sit in the two bytes below the kind. "SH123456" becomes 0x025348000001E240. The
// casts to uint8_t keep a char above 0x7F from spreading its sign over the kind byte.
uint64_t LetterKey(uint32_t kind, char first, char second, uint64_t number) {
  uint32_t high = (kind << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 16) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(second)) << 8) |
                  static_cast<uint32_t>((number >> 32) & 0xFF);
  return Key(high, static_cast<uint32_t>(number));
}

uint64_t Digits(const char* p) {
  uint64_t n = 0;
  for (; *p; p++) n = n * 10 + static_cast<uint64_t>(*p - '0');
  return n;
}

}  // namespace

uint64_t TvDbUtil::PackTmsId(const char* text) {
  if (!text) return 0;
  size_t n = strlen(text);
  // The length is tested first, so text[2] is read just when it exists. Other lengths give 0.
  if ((n != 8 && n != 12) || !isdigit(static_cast<unsigned char>(text[2]))) return 0;
  return LetterKey(n == 8 ? 2 : 3, text[0], text[1], Digits(text + 2));
}

uint64_t TvDbUtil::PackServerId(const char* text) {
  if (!text) return 0;
  if (text[0] == 'A') {
    if (!isdigit(static_cast<unsigned char>(text[1]))) return 0;
    return SignedKey(4, static_cast<int32_t>(strtol(text + 1, nullptr, 10)));
  }
  // strtol would read these as 0 and give them all one nonzero key, kind 1 with number 0. The ids
  // from MakeCaptureRequestProgramId start with "CR" and so have no key.
  if (strncmp(text, "CR", 2) == 0 || strncmp(text, "JG", 2) == 0) return 0;
  return SignedKey(1, static_cast<int32_t>(strtol(text, nullptr, 10)));
}

uint64_t TvDbUtil::GetPackedProgramId(const DbProgram* program) {
  if (!program) return 0;
  uint64_t key = 0;
  if (program->HasTmsId()) {
    ref<ZelString> tms;
    program->GetTmsId(&tms);
    key = PackTmsId(tms ? tms->Utf8() : nullptr);
  }
  // The server id is used when the TMS id is absent and also when it cannot be packed.
  if (key == 0 && program->HasServerId()) {
    ref<ZelString> id;
    program->GetServerId(&id);
    key = PackServerId(id ? id->Utf8() : nullptr);
  }
  return key;
}

uint64_t TvDbUtil::PackTagProgramId(char first, char second, uint64_t number) {
  number &= 0x3FFFFFFFFull;
  // A long EP number ending in 0000 is folded into the short SH form: EP 1234560000 gets the same
  // key as "SH123456".
  if (first == 'E' && second == 'P' && number % 10000 == 0) return LetterKey(2, 'S', 'H', number / 10000);
  return LetterKey(3, first, second, number);
}

std::string TvDbUtil::GetPackedIdPrefix(uint64_t key) {
  uint32_t kind = Kind(key);
  if (kind != 2 && kind != 3) return "???";
  char text[3] = {static_cast<char>(key >> 48), static_cast<char>(key >> 40), 0};
  return text;
}

uint64_t TvDbUtil::GetPackedIdNumber(uint64_t key, int32_t* isShort) {
  uint32_t kind = Kind(key);
  if (isShort) *isShort = kind == 2;
  // Just the low word, without the sign bits, so a packed -1 reads as 4294967295.
  if (kind == 1 || kind == 4) return static_cast<uint32_t>(key);
  if (kind == 2 || kind == 3) return Number34(key);
  return 0;
}

std::string TvDbUtil::FormatPackedId(uint64_t key) {
  if (key == 0) return "NULL";
  char text[40];
  uint32_t kind = Kind(key);
  uint32_t low = static_cast<uint32_t>(key);
  char a = static_cast<char>(key >> 48), b = static_cast<char>(key >> 40);
  switch (kind) {
    case 1:
      snprintf(text, sizeof text, "%" PRIu32, low);
      break;
    case 4:
      snprintf(text, sizeof text, "A%" PRIu32, low);
      break;
    case 2:
      // Eight digits, although a short id is packed from six: "SH123456" prints as "SH00123456", a
      // length that PackTmsId does not accept back.
      snprintf(text, sizeof text, "%c%c%08" PRIu64, a, b, Number34(key));
      break;
    case 3:
      snprintf(text, sizeof text, "%c%c%010" PRIu64, a, b, Number34(key));
      break;
    default:
      return "???";
  }
  return text;
}

// Returns 1 when the text ends up in SH form, and otherwise 0 with the text unchanged.
// "EP1234560000" becomes "SH123456"; "EP1234560001" stays.
int32_t TvDbUtil::NormalizeTmsId(std::string* text) {
  if (text->size() == 8 && text->compare(0, 2, "SH") == 0) return 1;
  if (text->size() == 12 && text->compare(0, 2, "EP") == 0) {
    uint64_t n = Digits(text->c_str() + 2);
    if (n % 10000 != 0) return 0;
    char out[24];
    // Six digits keep the leading zeros, so "EP0001230000" gives "SH000123" with the required
    // eight characters.
    snprintf(out, sizeof out, "SH%06ld", static_cast<long>(n / 10000));
    *text = out;
    return 1;
  }
  return 0;
}

std::string TvDbUtil::MakeCaptureRequestProgramId(const char* name) {
  // Stays 0 for a null name, which gives "CRProgram0".
  uint32_t hash = 0;
  if (name) ZelHashBytes(name, static_cast<uint32_t>(strlen(name)), &hash);
  char text[40];
  snprintf(text, sizeof text, "%s%lu", "CRProgram", static_cast<unsigned long>(hash));
  return text;
}

bool TvDbUtil::FTransient(ZelStatus s) {
  return s == errTmActiveLockConflict || s == errTmBackgroundHoldoff || s == errFsWatchBroken ||
         s == errFsLockConflict || s == errDbRetryNow;
}

// Hands the status back unchanged, so a caller can log and return in one expression. Transient
// statuses are passed on without a log line.
ZelStatus TvDbUtil::LogError(int32_t line, ZelStatus status) {
  if (status != kZelOk && !FTransient(status))
    ZelLog(0, prierr, "TvDbUtil", "%s at line %d", ZelErrorName(status), line);
  return status;
}

std::string TvDbUtil::CombineErrorText(const char* old, const char* text) {
  std::string combined = old && *old ? std::string(old) + "\n" + (text ? text : "") : std::string(text ? text : "");
  // The front is cut, so the newest text survives. The three dots come on top of the limit.
  if (combined.size() > kMaxRecordingErrorText)
    combined = "..." + combined.substr(combined.size() - kMaxRecordingErrorText);
  return combined;
}

ZelTime TvDbUtil::MaxTime() {
  ZelTime t;
  // 24855 days are 2147472000 seconds, the last whole day that fits in a signed 32-bit count.
  t.FromDaySeconds(24855, 0);
  return t;
}
