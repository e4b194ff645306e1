// The vocabulary of names that the index functions write and the readers of
// the name space rebuild or take apart.
#include "db/core/dbnamepath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/core/dbidlist.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

const DbFixedPaths kDbPaths = {
    "/Setup",
    "/State/SatConfig",
    "/State/Vismora",
    "/State/UpdateHistory",
    "/var/tmp",
    "/GuideIndex",
    "/GuideIndex.temp",
    "/GuideIndexV2",
    "/GuideIndexV2.temp",
    "Clips",
    "Auth",
    "NotAuth",
    "FsId",
    "/Avalanche/Icebox",
    "/Recording/ByUser/Radizure",
    "/State/Avalanche",
    "/State/Modem",
    {"/State/AvConfig", "/State/GeneralConfig", "/State/PhoneConfig", "/State/LocationConfig", "/State/ArmConfig",
     "/State/ServiceConfig", "/State/EpgBroadcastConfig", "/State/AutoClockAdjustConfig", "/State/LiveCacheConfig"},
    "/Table/KeluAffiliation",
    {"Actor", "Director", "Genre", "Keyword", "TitleKeyword", "Program", "ProgramToSeries", "Showing", "Title", "Tms",
     "Correlation", "GenreTable", "ChannelTable", "GlimraRef"},
    "/ShowcaseIndex.temp",
    "/ShowcaseIndex",
    {"ShowcaseHasClipIndex", "ShowcaseHasProgramIndex", "ShowcaseIdentToIdIndex"},
    "/Recording/NowShowingByClassic",
    "/Recording/NowShowingByExpiration",
    "/Recording/NowShowingByTitle",
    "/Recording/KeluClipNowShowing",
    {"QeloRes", "SHA1", "Holder", "Group", "State", "Active", "Pending"},
};

namespace {

constexpr const char* kCaptureRequest = "/CaptureRequest";
constexpr const char* kEpisodia = "/Episodia";
constexpr const char* kDiskUsed = "/Recording/DiskUsed";
constexpr const char* kRecordingActive = "/Recording/Active";
constexpr const char* kRecordingHistory = "/Recording/History";
constexpr const char* kRecordingCancelled = "/Recording/Cancelled";
constexpr const char* kRecordingTmsId = "/Recording/TmsId";
constexpr const char* kRecordingEpisodia = "/Recording/Episodia";
constexpr const char* kStateRegistry = "/State/Registry";

bool FKept(unsigned char c, bool slashes) { return c >= 0x20 && c <= 0x7E && c != '\\' && (slashes || c != '/'); }

std::string San(const char* text, bool slashes = false) {
  std::string s(text ? text : "");
  for (char& c : s)
    if (!FKept(static_cast<unsigned char>(c), slashes)) c = '_';
  return s;
}

bool FAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a leading "THE " or "A " in either case, else 0.
size_t ArticleLength(const char* t) {
  if (strncasecmp(t, "THE ", 4) == 0) return 4;
  if (strncasecmp(t, "A ", 2) == 0) return 2;
  return 0;
}

}  // namespace

void DbSanitizeNameComponent(ref<ZelString>* out, ZelMempool* pool, const ZelString* text, bool slashesAllowed) {
  const char* t = text->Utf8();
  for (const char* p = t; *p; p++)
    if (!FKept(static_cast<unsigned char>(*p), slashesAllowed)) {
      ZelString::Create(out, pool, San(t, slashesAllowed).c_str());
      return;
    }
  *out = const_cast<ZelString*>(text);
}

void DbSanitizeUtf8(ref<ZelString>* out, ZelMempool* pool, const char* text, bool slashesAllowed) {
  ZelString::Create(out, pool, San(text, slashesAllowed).c_str());
}

bool DbFSafeRawText(const char* text) {
  if (!text || !*text || strcmp(text, ".") == 0 || strcmp(text, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

void DbMakeNameKey(const char* text, char out[11]) {
  const char* t = text + ArticleLength(text);
  int n = 0;
  for (; *t && n < 10; t++) {
    unsigned char c = static_cast<unsigned char>(*t);
    if (FAlnum(c))
      out[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    else if (c == ' ')
      out[n++] = '-';
  }
  while (n < 10) out[n++] = ' ';
  out[10] = 0;
}

void DbMakeTitleKey(ref<ZelString>* out, ZelMempool* pool, const ZelString* text) {
  const uint16_t* u = text->String();
  int32_t n = text->Length();
  int32_t i = 0;
  auto upper = [](uint16_t c) { return static_cast<uint16_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  // The article test is on the UTF-16 form, in either case.
  if (n >= 4 && upper(u[0]) == 'T' && upper(u[1]) == 'H' && upper(u[2]) == 'E' && u[3] == ' ')
    i = 4;
  else if (n >= 2 && upper(u[0]) == 'A' && u[1] == ' ')
    i = 2;
  std::string key;
  for (; i < n; i++) {
    uint16_t c = ZelFoldAccent(u[i]);
    if (c < 0x80 && FAlnum(static_cast<unsigned char>(c)))
      key += static_cast<char>(upper(c));
    else if (c == ' ' && !key.empty())
      key += ' ';
  }
  ZelString::Create(out, pool, key.c_str());
}

void DbMakeTitleKey40(ref<ZelString>* out, ZelMempool* pool, const ZelString* text) {
  DbMakeTitleKey(out, pool, text);
  if ((*out)->Utf8Length() > 40) {
    std::string cut((*out)->Utf8(), 40);
    ZelString::Create(out, pool, cut.c_str());
  }
}

void DbMakeAlnumKey(ref<ZelString>* out, ZelMempool* pool, const char* text, uint32_t* sum) {
  std::string key;
  *sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    *sum += *p;
    if (FAlnum(*p)) key += static_cast<char>(*p);
  }
  ZelString::Create(out, pool, key.c_str());
}

void DbServerIdKey(ref<ZelString>* out, ZelMempool* pool, DbObject* object) {
  ZelString::Format(out, pool, "%s:%u:%d:%u", object->GetStringAt(kDbAttrServerId, 0),
                    static_cast<unsigned>(object->GetType()), object->GetIntOr(kDbAttrServerVersion, -1),
                    object->GetBit(kDbAttrBits, 1) ? 1u : 0u);
}

// ------------------------------------------------------------------ builders

#define F(...) ZelString::Format(out, pool, __VA_ARGS__)

void DbUuidPath(ref<ZelString>* out, ZelMempool* pool, const char* uuid) { F("/Uuid/%s", San(uuid).c_str()); }
void DbServerPath(ref<ZelString>* out, ZelMempool* pool, const char* id) { F("/Server/%s", San(id).c_str()); }
void DbCorrelationPath(ref<ZelString>* out, ZelMempool* pool, const char* seriesId, int32_t package) {
  F("/Correlation/%d/%s", package, seriesId);
}
void DbCorrelationAllPath(ref<ZelString>* out, ZelMempool* pool, const char* seriesId) {
  F("/Correlation/All/%s", seriesId);
}
void DbSignedFilePath(ref<ZelString>* out, ZelMempool* pool, const char* name) {
  F("%s/SignedFile/%s", "/Service", San(name).c_str());
}
void DbHeadendTmsPath(ref<ZelString>* out, ZelMempool* pool, const char* id) { F("/HeadendTms/%s", San(id).c_str()); }
void DbTablePath(ref<ZelString>* out, ZelMempool* pool, const char* name) { F("/Table/%s", San(name).c_str()); }
void DbLogoGroupPath(ref<ZelString>* out, ZelMempool* pool, int32_t space, int32_t size, int32_t palette) {
  F("/LogoGroup/%d:%d:%d", space, size, palette);
}
void DbHeadendPostalCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code, uint32_t fsid) {
  F("/HeadendPostalCode/%s~%d", San(code).c_str(), static_cast<int32_t>(fsid));
}
void DbPostalCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code) {
  F("/PostalCode/%s", San(code).c_str());
}
void DbPostalCodeLocationPath(ref<ZelString>* out, ZelMempool* pool, const char* code, const char* location) {
  F("/PostalCode/%s~%s", San(code).c_str(), San(location).c_str());
}
void DbOrqMiniGuidePath(ref<ZelString>* out, ZelMempool* pool, const char* channelId) {
  F("%s/%s", "/Orq/OrqMiniGuide", channelId);
}
void DbEnumPath(ref<ZelString>* out, ZelMempool* pool, const char* name) { F("/Enum/%s", San(name).c_str()); }
void DbComponentCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code) {
  F("/Component/Code/%s", San(code).c_str());
}
void DbComponentTypePath(ref<ZelString>* out, ZelMempool* pool, const char* name, int32_t type) {
  F("/Component/Type/%d/%s", type, San(name).c_str());
}
void DbCaptureRequestPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kCaptureRequest); }
void DbCaptureRequestUnprocessedPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/Unprocessed", kCaptureRequest); }
void DbCaptureRequestProcessedPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/Processed", kCaptureRequest); }
void DbCaptureRequestCancelledPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/Cancelled", kCaptureRequest); }
void DbCaptureRequestNamePath(ref<ZelString>* out, ZelMempool* pool) { F("%s/Name", kCaptureRequest); }
void DbCaptureRequestUnprocessedEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, uint32_t fsid) {
  F("%s/Unprocessed/%s:~%d", kCaptureRequest, key, static_cast<int32_t>(fsid));
}
void DbCaptureRequestProcessedEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, int32_t contentType,
                                    int32_t priority, uint32_t fsid) {
  F("%s/Processed/%s:%d:%d~%d", kCaptureRequest, key, contentType, priority, static_cast<int32_t>(fsid));
}
void DbCaptureRequestCancelledEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t fsid) {
  F("%s/Cancelled/%d", kCaptureRequest, static_cast<int32_t>(fsid));
}
void DbCaptureRequestNameLeaf(ref<ZelString>* out, ZelMempool* pool, const char* name, uint32_t fsid) {
  F("%s:%08x", San(name).c_str(), fsid);
}
void DbCaptureRequestNameEntry(ref<ZelString>* out, ZelMempool* pool, const char* name, uint32_t fsid) {
  F("%s/Name/%s:%08x", kCaptureRequest, San(name).c_str(), fsid);
}
void DbRecordingPendingEntry(ref<ZelString>* out, ZelMempool* pool, int32_t priority, uint32_t fsid) {
  F("%s/%04d:%d", "/Recording/Pending", priority, static_cast<int32_t>(fsid));
}
void DbKeluClipNowShowingEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t fsid) {
  F("%s/%s:%05d:%05d:%d", kDbPaths.keluClipNowShowing, "A", 99999 - date, 99999 - time, static_cast<int32_t>(fsid));
}
void DbEpisodiaPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kEpisodia); }
void DbEpisodiaSpecialPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/Special", kEpisodia); }
void DbEpisodiaUserPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/User", kEpisodia); }
void DbEpisodiaKeluClipPath(ref<ZelString>* out, ZelMempool* pool) { F("%s/KeluClip", kEpisodia); }
void DbEpisodiaCaptureRequestNamePath(ref<ZelString>* out, ZelMempool* pool) { F("%s/CaptureRequestName", kEpisodia); }
void DbDiskUsedPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kDiskUsed); }
void DbDiskUsedPartitionPath(ref<ZelString>* out, ZelMempool* pool, int32_t partition) {
  F("%s/%d", kDiskUsed, partition);
}
void DbDiskUsedEntry(ref<ZelString>* out, ZelMempool* pool, int32_t partition, uint32_t fsid, int32_t size) {
  F("%s/%d/%d:%d", kDiskUsed, partition, static_cast<int32_t>(fsid), size);
}
void DbRecordingActivePath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kRecordingActive); }

int32_t DbActiveStateDigit(int32_t state) {
  switch (state) {
    case 3: return 3;
    case 4:
    case 5: return 1;
    case 6: return 4;
    case 7: return 2;
    default: return 5;
  }
}

void DbActiveLeaf(ref<ZelString>* out, ZelMempool* pool, int32_t state, int32_t day, int32_t second, uint32_t fsid) {
  F("%d:%05d:%05d:%d", DbActiveStateDigit(state), day, second, static_cast<int32_t>(fsid));
}
void DbActiveEntry(ref<ZelString>* out, ZelMempool* pool, int32_t state, int32_t day, int32_t second, uint32_t fsid) {
  F("%s/%d:%05d:%05d:%d", kRecordingActive, DbActiveStateDigit(state), day, second, static_cast<int32_t>(fsid));
}
void DbRecordingHistoryPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kRecordingHistory); }
void DbHistoryEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t fsid) {
  F("%s/%05d:%05d:%d", kRecordingHistory, date, time, static_cast<int32_t>(fsid));
}
void DbRecordingCancelledPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kRecordingCancelled); }
void DbCancelledEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t station,
                      uint32_t fsid) {
  F("%s/%05d:%05d:%d:%d", kRecordingCancelled, date, time, static_cast<int32_t>(station), static_cast<int32_t>(fsid));
}
void DbRecordingTmsIdPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kRecordingTmsId); }
void DbTmsIdEntry(ref<ZelString>* out, ZelMempool* pool, const char* tmsId, int32_t date, int32_t time,
                  uint32_t fsid) {
  F("%s/%s:%05d:%05d:%d", kRecordingTmsId, San(tmsId).c_str(), 99999 - date, 99999 - time,
    static_cast<int32_t>(fsid));
}

void DbNoReRecordEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, int32_t digit, int32_t date,
                       uint32_t fsid) {
  char normalized[48];
  unsigned char first = static_cast<unsigned char>(key[0]);
  if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))
    snprintf(normalized, sizeof normalized, "%c%x", first, static_cast<uint32_t>(strtoul(key + 1, nullptr, 16)));
  else
    snprintf(normalized, sizeof normalized, "%d", static_cast<int32_t>(strtol(key, nullptr, 10)));
  if (date >= 100000) date = 99999;
  F("/Recording/NoReRecord/%s:%01d:%05d:%08d", normalized, digit, date, static_cast<int32_t>(fsid));
}

void DbRecordingEpisodiaPath(ref<ZelString>* out, ZelMempool* pool) { F("%s", kRecordingEpisodia); }
void DbRecordingEpisodiaDir(ref<ZelString>* out, ZelMempool* pool, uint32_t seriesPass) {
  F("%s/%08d", kRecordingEpisodia, static_cast<int32_t>(seriesPass));
}
void DbRecordingEpisodiaEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t seriesPass, int32_t date, int32_t time,
                              uint32_t fsid) {
  F("%s/%08d/%05d:%05d:%d", kRecordingEpisodia, static_cast<int32_t>(seriesPass), 99999 - date, 99999 - time,
    static_cast<int32_t>(fsid));
}
void DbNowShowingClassicEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                              uint32_t fsid) {
  F("%s/%1d:%05d:%05d:%d", kDbPaths.nowShowingByClassic, digit, 99999 - date, 99999 - time,
    static_cast<int32_t>(fsid));
}
void DbNowShowingExpirationEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                                 uint32_t fsid) {
  F("%s/%1d:%05d:%05d:%d", kDbPaths.nowShowingByExpiration, digit, date, time, static_cast<int32_t>(fsid));
}
void DbNowShowingTitleEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                            uint32_t fsid, const ZelString* title) {
  ref<ZelString> key;
  DbMakeTitleKey40(&key, pool, title);
  F("%s/%1d:%s:%05d:%05d:%d", kDbPaths.nowShowingByTitle, digit, key->Utf8(), 99999 - date, 99999 - time,
    static_cast<int32_t>(fsid));
}
void DbScheduleDayPrefix(ref<ZelString>* out, ZelMempool* pool, uint32_t station) {
  F("%d:", static_cast<int32_t>(station));
}
void DbScheduleEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t station, int32_t day, int32_t start,
                     int32_t duration, int32_t complete, uint32_t fsid) {
  F("/Schedule/%d:%05d:%05d:%05d:%d:%d", static_cast<int32_t>(station), day, start, duration, complete,
    static_cast<int32_t>(fsid));
}
void DbClipAuthPath(ref<ZelString>* out, ZelMempool* pool, const char* name) {
  F("/%s/%s/%s", kDbPaths.clips, kDbPaths.auth, San(name, true).c_str());
}
void DbClipNotAuthPath(ref<ZelString>* out, ZelMempool* pool, const char* name) {
  F("/%s/%s/%s", kDbPaths.clips, kDbPaths.notAuth, San(name, true).c_str());
}
void DbRegistryEntry(ref<ZelString>* out, ZelMempool* pool, const char* client, const char* path, int32_t value) {
  F("%s/%s%s %d", kStateRegistry, client, path, value);
}

namespace {

const char* const kFixedTexts[] = {
    "/Showcase", "/Schedule", "/Theme", "/Orq/OrqMiniGuide", "/Recording/Demo", "/Recording/Pending",
    "/State/Media", "/State/Database", "/State/Registry", "/Config/DiskConfigurations",
    "/Config/DiskConfigurations/Active", "/Uri/Station", "/Service", "/MessageItem/PreKeluCentral",
    "/MessageItem/MessageBoard", "/Recording/NowShowingByClassic", "/Recording/NowShowingByExpiration",
    "/Recording/NowShowingByTitle",
};

}  // namespace

const char* DbFixedPathText(DbFixedPath which) { return kFixedTexts[static_cast<int>(which)]; }
void DbFixedPathString(ref<ZelString>* out, ZelMempool* pool, DbFixedPath which) {
  ZelString::Create(out, pool, DbFixedPathText(which));
}
void DbSchedulePath(ref<ZelString>* out, ZelMempool* pool) { DbFixedPathString(out, pool, DbFixedPath::kSchedule); }
void DbStateDatabasePath(ref<ZelString>* out, ZelMempool* pool) {
  DbFixedPathString(out, pool, DbFixedPath::kStateDatabase);
}

#undef F

// ------------------------------------------------------------------ parsers

namespace {

// strtol(field, nullptr, 10) of a field that ends at its length: plain
// digits (the names this system writes) are read directly; anything else,
// signs, spaces or a value past 9 digits, goes through strtol as before.
long FieldValue(const char* field, size_t length, bool isUnsigned) {
  if (length > 0 && length <= 9) {
    long value = 0;
    size_t i = 0;
    for (; i < length && field[i] >= '0' && field[i] <= '9'; i++) value = value * 10 + (field[i] - '0');
    if (i == length) return value;
  }
  char copy[52];
  memcpy(copy, field, length);
  copy[length] = 0;
  return isUnsigned ? static_cast<long>(strtoul(copy, nullptr, 10)) : strtol(copy, nullptr, 10);
}

}  // namespace

// Read once for every entry of a station at every guide query: the fields
// are taken in place rather than from a copy of the name.
int32_t DbParseScheduleName(const char* name, uint32_t* station, ZelTime* start, ZelTime* end, bool* complete) {
  size_t total = strlen(name);
  if (total > 50) return 1;
  const char* fields[6] = {};
  size_t lengths[6] = {};
  int n = 0;
  for (const char* p = name; n < 6;) {
    fields[n] = p;
    const char* colon = strchr(p, ':');
    lengths[n] = colon ? static_cast<size_t>(colon - p) : strlen(p);
    n++;
    if (!colon) break;
    p = colon + 1;
  }
  if (n < 6) return 1;
  *station = static_cast<uint32_t>(FieldValue(fields[0], lengths[0], true));
  int32_t day = static_cast<int32_t>(FieldValue(fields[1], lengths[1], false));
  int32_t second = static_cast<int32_t>(FieldValue(fields[2], lengths[2], false));
  int32_t duration = static_cast<int32_t>(FieldValue(fields[3], lengths[3], false));
  start->FromDaySeconds(day, second);
  *end = ZelTime(start->Value() + int64_t{duration} * 1000000000);
  *complete = fields[4][0] == '1';
  return 0;
}

void DbParseDiskUsedLeaf(const char* text, uint32_t* fsid, int32_t* size) {
  long a = 0, b = 0;
  if (sscanf(text, "%ld:%ld:", &a, &b) != 2) a = b = 0;
  *fsid = static_cast<uint32_t>(a);
  *size = static_cast<int32_t>(b);
}

void DbParseActiveLeaf(const char* text, int32_t* day, int32_t* second) {
  long a = 0, b = 0;
  if (strlen(text) < 2 || sscanf(text + 2, "%ld:%ld:", &a, &b) != 2) a = b = 0;
  *day = static_cast<int32_t>(a);
  *second = static_cast<int32_t>(b);
}

int32_t DbActiveStateOfLeaf(const char* text) {
  switch (text[0]) {
    case '1': return 4;
    case '2': return 7;
    case '3': return 3;
    case '4': return 6;
    // Not 5, which writes digit 1: a state whose own digit is 5, so that an
    // entry read back sorts where its name stands.
    default: return 0;
  }
}

void DbParseHistoryLeaf(const char* text, int32_t* date, int32_t* time) {
  const char* p = text[0] >= '0' && text[0] <= '9' ? text : (strlen(text) >= 2 ? text + 2 : "");
  long a = 0, b = 0;
  if (sscanf(p, "%ld:%ld:", &a, &b) != 2) a = b = 0;
  *date = static_cast<int32_t>(a);
  *time = static_cast<int32_t>(b);
}

void DbParseMenuItemLeaf(const char* text, uint32_t* fsid, int32_t* expiration) {
  unsigned long a = 0;
  long b = 99999;
  sscanf(text, "%lx:%ld", &a, &b);
  *fsid = static_cast<uint32_t>(a);
  *expiration = static_cast<int32_t>(b);
}

int32_t DbSettingNumber(const char* text) {
  const char* blank = strchr(text, ' ');
  return blank ? static_cast<int32_t>(strtol(blank + 1, nullptr, 10)) : 0;
}

void DbSettingName(ref<ZelString>* out, ZelMempool* pool, const char* text) {
  const char* blank = strchr(text, ' ');
  std::string name = blank ? std::string(text, blank) : std::string(text);
  ZelString::Create(out, pool, name.c_str());
}

// ------------------------------------------------------------------ registry

namespace {

bool FRegistryChar(unsigned char c) { return FAlnum(c) || c == '_'; }

}  // namespace

bool DbRegistryFValidClient(const char* text) {
  size_t n = strlen(text);
  if (n > 32) return false;
  for (size_t i = 0; i < n; i++)
    if (!FRegistryChar(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool DbRegistryFValidPath(const char* text) {
  size_t n = strlen(text);
  if (n == 0 || n > 128 || text[0] != '/') return false;
  size_t component = 0;
  for (size_t i = 1; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/') {
      if (component == 0 || component > 32) return false;
      component = 0;
    } else if (FRegistryChar(c)) {
      component++;
    } else {
      return false;
    }
  }
  return true;
}

void DbRegistrySplit(ZelMempool* pool, const char* client, const char* path, ref<ZelString>* directory,
                     ref<ZelString>* leaf) {
  ref<ZelString> entry;
  DbRegistryEntry(&entry, pool, client, path, 0);
  std::string e(entry->Utf8());
  size_t slash = e.rfind('/');
  std::string rest = e.substr(slash + 1);
  size_t blank = rest.find(' ');
  ZelString::Create(directory, pool, e.substr(0, slash).c_str());
  ZelString::Create(leaf, pool, rest.substr(0, blank == std::string::npos ? rest.size() : blank + 1).c_str());
}

ZelStatus DbRegistryValue(DbObject* object, int32_t* value) {
  constexpr DbAttrId kData = 0x7D0012, kFile = 0x7D0013;
  *value = 0;
  if (object->GetType() != 125) return kZelOk;
  if (object->GetCount(kData) > 0) {
    *value = object->GetIntAt(kData, 0);
    return kZelOk;
  }
  if (object->GetCount(kFile) > 0) {
    uint32_t size = 0;
    ZelStatus err = DbGetFileAnyType(TmTransaction::Current(), object->GetFileAt(kFile, 0), &size);
    if (err) return err;
    *value = static_cast<int32_t>(size);
  }
  return kZelOk;
}

// ------------------------------------------------------------------ other operations

void DbIndexAddLiteral(DbObject* object, const char* text) { DbAddName(object, text); }

const char* DbStripLeadingSlash(const char* text) {
  return strlen(text) > 1 && text[0] == '/' ? text + 1 : text;
}

ZelStatus DbGetFileAnyType(TmTransaction* trans, uint32_t fsid, uint32_t* size) {
  uint32_t got = 0;
  return FsFile::Get(trans, FsFile::tyAny, fsid, nullptr, 0, &got, size);
}

void DbIdListReverse(DbIdList* list) {
  int32_t n = list->Count();
  for (int32_t i = 0; i < n / 2; i++) {
    DbObjId a = list->GetAt(i), b = list->GetAt(n - 1 - i);
    uint32_t* pa = list->GetFsId(i);
    uint32_t* pb = list->GetFsId(n - 1 - i);
    pa[0] = b.idFile;
    pa[1] = static_cast<uint32_t>(b.idSubobject);
    pb[0] = a.idFile;
    pb[1] = static_cast<uint32_t>(a.idSubobject);
  }
}
