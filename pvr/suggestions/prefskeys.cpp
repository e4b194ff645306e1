// Names, keys and legacy conversions of preference elements.
#include "pvr/suggestions/prefskeys.h"

#include <cstdio>

#include "db/core/dbnamepath.h"

const char* PrefsKindName(int32_t kind) {
  switch (kind) {
    case 1: return "ShowType";
    case 2: return "MpaaRating";
    case 3: return "Country";
    case 4: return "NetworkSource";
    case 5: return "SourceType";
    case 6: return "Advisory";
    case 14: return "Genre";
    case 15: return "Series";
    case 16: return "Program";
    case 17: return "Actor";
    case 18: return "GuestStar";
    case 19: return "Director";
    case 20: return "ExecProducer";
    case 21: return "Producer";
    case 22: return "Writer";
    case 23: return "Host";
    default: return "unkown";
  }
}

int32_t PrefsKindForRole(int32_t role) {
  switch (role) {
    case 9: return kPrefsDirector;
    case 10: return kPrefsExecProducer;
    case 11: return kPrefsProducer;
    case 12: return kPrefsWriter;
    case 13: return kPrefsHost;
    default: return kPrefsActor;
  }
}

// Kind 9 becomes 19. The results lie outside 7..13, so converting a kind a second time changes
// nothing.
int32_t PrefsConvertOldKind(int32_t kind) { return kind >= 7 && kind <= 13 ? kind + 10 : kind; }

// The bounds are not symmetrical: 400 gives 3 but -400 gives -2, and 50 gives 1 but -50 gives 0.
// At the upper end 400 must be tested before 200.
int32_t PointsToLevel(int32_t p) {
  if (p < -400) return -3;
  if (p < -200) return -2;
  if (p < -50) return -1;
  if (p < 50) return 0;
  if (p >= 400) return 3;
  if (p >= 200) return 2;
  return 1;
}

int32_t LevelToPoints(int32_t level) {
  // Each value lies inside the band PointsToLevel assigns to its level, so a level turned into
  // points and back stays the same.
  static const int32_t kPoints[7] = {-500, -300, -100, 0, 100, 300, 500};
  if (level < -3) level = -3;
  if (level > 3) level = 3;
  return kPoints[level + 3];
}

int32_t GetSeriesKeyForm(bool hasIntKey, int32_t intKey) {
  if (!hasIntKey || intKey == 0) return 1;
  return intKey == 1 ? 3 : 2;
}

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string NormalizeTitle(const std::string& title) {
  // The blank is required, so "Theater" stays whole. The article keeps its own case: "the Office"
  // becomes "Office, the".
  if (title.size() >= 4 && Upper(title[0]) == 'T' && Upper(title[1]) == 'H' && Upper(title[2]) == 'E' &&
      title[3] == ' ')
    return title.substr(4) + ", " + title.substr(0, 3);
  if (title.size() >= 2 && title[0] == 'A' && title[1] == ' ') return title.substr(2) + ", A";
  return title;
}

std::string TitleKey(const std::string& text) {
  std::string key;
  uint32_t sum = 0;
  for (unsigned char c : text) {
    // The sum also takes in the characters the key drops, so titles that differ only in
    // punctuation still get different keys. "Team, A" gives "TeamA532".
    sum += c;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) key += static_cast<char>(c);
  }
  return key + std::to_string(sum);
}

std::string NameKey(const std::string& name) {
  char key[11];
  DbMakeNameKey(name.c_str(), key);
  // Taken by length, so the padding blanks stay part of the key.
  return std::string(key, 10);
}

std::string PersonKey(const std::string& name, int32_t objectId) {
  return NameKey(name) + ":" + std::to_string(objectId);
}

// "Doe|Jane" gives "Jane Doe", "Doe, Jane" or "DoeJane". Without a bar the whole text counts as
// the last name, and kFirstLast returns it unchanged instead of putting a blank before it.
std::string PersonDisplayName(const std::string& stored, PersonNameForm form) {
  size_t bar = stored.find('|');
  std::string last = bar == std::string::npos ? stored : stored.substr(0, bar);
  std::string first = bar == std::string::npos ? std::string() : stored.substr(bar + 1);
  switch (form) {
    case PersonNameForm::kFirstLast:
      return bar == std::string::npos ? stored : first + " " + last;
    case PersonNameForm::kLastCommaFirst:
      return last + ", " + first;
    case PersonNameForm::kJoined:
      return last + first;
  }
  return stored;
}

bool FSafeServerIdComponent(const std::string& id) {
  // Only these two exact names are refused for their dots; an id such as "..a" or "1.2" passes.
  if (id == "." || id == "..") return false;
  for (unsigned char c : id)
    if (c < ' ' || c > '~' || c == '/' || c == '\\') return false;
  return true;
}
