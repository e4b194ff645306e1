// Accent folding and the punctuation- and case-insensitive matching of the
// keyword searches.
#include <array>

#include "runtime/zelstring.h"

namespace {

enum : uint16_t { kFoldFirst = 0x00C0, kFoldLast = 0x02A0 };

struct FoldRow {
  char letter;
  const char* codes;  // hexadecimal units and ranges
};

constexpr FoldRow kFoldRows[] = {
    {'A', "C0-C5 100 102 104 1CD 1DE 1E0 1FA 200 202 226"},
    {'a', "E0-E5 101 103 105 1CE 1DF 1E1 1FB 201 203 227"},
    {'B', "181 182"},
    {'b', "180 183 253"},
    {'C', "C7 106 108 10A 10C 187"},
    {'c', "E7 107 109 10B 10D 188 255"},
    {'D', "10E 110 18A 18B 1F2"},
    {'d', "10F 111 18C 256 257"},
    {'E', "C8-CB 112 114 116 118 11A 204 206 228"},
    {'e', "E8-EB 113 115 117 119 11B 205 207 229"},
    {'F', "191"},
    {'f', "192"},
    {'G', "11C 11E 120 122 193 1E4 1E6 1F4"},
    {'g', "11D 11F 121 123 1E5 1E7 1F5 260"},
    {'H', "124 126 21E"},
    {'h', "125 127 21F 266"},
    {'I', "CC-CF 128 12A 12C 12E 130 197 1CF 208 20A"},
    {'i', "EC-EF 129 12B 12D 12F 1D0 209 20B 268"},
    {'J', "134"},
    {'j', "135 1F0 29D"},
    {'K', "136 198 1E8"},
    {'k', "137 199 1E9"},
    {'L', "139 13B 13D 13F 141 1C8"},
    {'l', "13A 13C 13E 140 142 19A 26B 26C 26D"},
    {'m', "271"},
    {'N', "D1 143 145 147 19D 1CB 1F8"},
    {'n', "F1 144 146 148 19E 1F9 272 273"},
    {'O', "D2-D6 D8 14C 14E 150 19F 1A0 1D1 1EA 1EC 1FE 20C 20E 22A 22C 22E 230"},
    {'o', "F2-F6 F8 14D 14F 151 1A1 1D2 1EB 1ED 1FF 20D 20F 22B 22D 22F 231"},
    {'P', "1A4"},
    {'p', "1A5"},
    {'q', "2A0"},
    {'R', "154 156 158 210 212"},
    {'r', "155 157 159 211 213 27C 27D 27E"},
    {'S', "15A 15C 15E 160 218"},
    {'s', "15B 15D 15F 161 219 282"},
    {'T', "162 164 166 1AC 1AE 21A"},
    {'t', "163 165 167 1AB 1AD 21B 288"},
    {'U', "D9-DC 168 16A 16C 16E 170 172 1AF 1D3 1D5 1D7 1D9 1DB 214 216"},
    {'u', "F9-FC 169 16B 16D 16F 171 173 1B0 1D4 1D6 1D8 1DA 1DC 215 217"},
    {'V', "1B2"},
    {'v', "28B"},
    {'W', "174"},
    {'w', "175"},
    {'Y', "DD 176 178 1B3 232"},
    {'y', "FD FF 177 1B4 233"},
    {'Z', "179 17B 17D 1B5 224"},
    {'z', "17A 17C 17E 1B6 225 290 291"},
};

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Built at compile time from the rows above; 0 means "unchanged".
constexpr auto kFoldTable = [] {
  std::array<char, kFoldLast - kFoldFirst + 1> table{};
  for (const FoldRow& row : kFoldRows) {
    const char* p = row.codes;
    while (*p) {
      int from = 0;
      while (HexValue(*p) >= 0) from = from * 16 + HexValue(*p++);
      int to = from;
      if (*p == '-') {
        ++p;
        to = 0;
        while (HexValue(*p) >= 0) to = to * 16 + HexValue(*p++);
      }
      for (int u = from; u <= to; ++u) table[u - kFoldFirst] = row.letter;
      while (*p == ' ') ++p;
    }
  }
  return table;
}();

static_assert(kFoldTable[0xE9 - kFoldFirst] == 'e');
static_assert(kFoldTable[0xDF - kFoldFirst] == 0);
static_assert(kFoldTable[0x2A0 - kFoldFirst] == 'q');

// Skipped on both sides: ! " # & ' * : ; ? @ `
inline bool IsIgnorable(unsigned char c) {
  switch (c) {
    case 33: case 34: case 35: case 38: case 39: case 42:
    case 58: case 59: case 63: case 64: case 96:
      return true;
    default:
      return false;
  }
}

// Separators compare as a space; ASCII letters as upper case; the rest,
// bytes of 0x80 and above included, as themselves.
inline int MapLoose(unsigned char c) {
  switch (c) {
    case 40: case 41: case 45: case 46: case 47:
    case 60: case 61: case 62: case 95:
      return ' ';
    default:
      return c >= 'a' && c <= 'z' ? c - 32 : c;
  }
}

inline bool IsAsciiAlnum(unsigned char c) { return ZelUtf16IsAlnum(c); }

// The shared loop: the mapped difference at the first mismatch, else 0 with
// *end at the text byte reached.
int32_t LooseLoop(const char* pattern, const char* text, int32_t n, const unsigned char** end) {
  static const char kEmpty[] = "";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern ? pattern : kEmpty);
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text ? text : kEmpty);
  int32_t consumed = 0;
  while (consumed < n) {
    if (IsIgnorable(*p)) {
      ++p;
      ++consumed;
      continue;
    }
    if (IsIgnorable(*t)) {
      ++t;
      continue;
    }
    int mp = MapLoose(*p);
    int mt = MapLoose(*t);
    if (mp != mt) return mp - mt;
    if (!mp) break;  // both ended
    ++p;
    ++t;
    ++consumed;
  }
  *end = t;
  return 0;
}

}  // namespace

uint16_t ZelFoldAccent(int32_t unit) {
  uint16_t u = static_cast<uint16_t>(unit);
  if (u >= kFoldFirst && u <= kFoldLast) {
    char base = kFoldTable[u - kFoldFirst];
    if (base) return static_cast<uint16_t>(base);
  }
  return u;
}

int32_t ZelStrCmpLoose(const char* pattern, const char* text, int32_t n) {
  const unsigned char* end;
  return LooseLoop(pattern, text, n, &end);
}

int32_t ZelWordMatch(const char* pattern, const char* text, int32_t n) {
  const unsigned char* end;
  int32_t result = LooseLoop(pattern, text, n, &end);
  if (result) return result;
  return IsAsciiAlnum(*end) ? 1 : 0;
}

int32_t ZelFindWord(const char* text, const char* pattern) {
  int32_t textLength = ZelStrLen(text);
  int32_t m = ZelStrLen(pattern);
  if (m > textLength) return 0;
  if (!text) text = "";
  if (!pattern) pattern = "";
  const bool prefix = m > 0 && pattern[m - 1] == '*';
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  int32_t pos = 0;
  while (pos < textLength - m + 1) {
    while (pos < textLength && !IsAsciiAlnum(t[pos])) ++pos;
    const char* word = text + pos;
    int32_t r = prefix ? ZelStrCmpLoose(pattern, word, m) : ZelWordMatch(pattern, word, m);
    if (r == 0) return 1;
    if (pos == textLength) break;
    while (pos < textLength && IsAsciiAlnum(t[pos])) ++pos;
  }
  return 0;
}
