#pragma once
// Names, keys and legacy conversions of preference elements: what fixes
// where an element lives under "/Preference" and how old profiles
// read.
#include <cstdint>
#include <string>

enum PrefsKind : int32_t {
  kPrefsShowType = 1,
  kPrefsGenre = 14,
  kPrefsSeries = 15,
  kPrefsProgram = 16,
  kPrefsActor = 17,
  kPrefsGuestStar = 18,
  kPrefsDirector = 19,
  kPrefsExecProducer = 20,
  kPrefsProducer = 21,
  kPrefsWriter = 22,
  kPrefsHost = 23,
};

// The kind's name; "unkown" for a kind without one.
const char* PrefsKindName(int32_t kind);
// The element kind of a person filed under "/Person/<role>"; 17 for any
// role without its own kind.
int32_t PrefsKindForRole(int32_t role);
// Old person kinds 7..13 move to 17..23; any other kind stays.
int32_t PrefsConvertOldKind(int32_t kind);

int32_t PointsToLevel(int32_t points);
// Level clamped to -3..3.
int32_t LevelToPoints(int32_t level);

// 1: no integer key or 0 (string key = title); 3: integer key 1 (string key
// = server id); 2: any other (legacy numeric server id).
int32_t GetSeriesKeyForm(bool hasIntKey, int32_t intKey);

// 'The Simpsons' -> 'Simpsons, The'; 'A Team' -> 'Team, A' (capital A only).
std::string NormalizeTitle(const std::string& title);
// Letters and digits, then the decimal byte sum of the whole text.
std::string TitleKey(const std::string& text);
// Ten characters, blank padded.
std::string NameKey(const std::string& name);
// "%s:%ld" of the name key and the person's object id.
std::string PersonKey(const std::string& name, int32_t objectId);

// Stored names are "Last|First".
enum class PersonNameForm { kFirstLast, kLastCommaFirst, kJoined };
std::string PersonDisplayName(const std::string& stored, PersonNameForm form);

// A series' server id comes from the guide and becomes a path component:
// refuse ".", "..", '/', '\\' and bytes outside ' '..'~'. An empty id
// adds no component (the element falls back to the title) and passes.
bool FSafeServerIdComponent(const std::string& serverId);
