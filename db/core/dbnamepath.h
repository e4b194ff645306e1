/*
 * Spells the paths and entry names under which database records are filed, and turns such names
 * back into their fields. Fixed paths sit in one constant table; free text goes through a
 * sanitizer or key maker and then, with dates, times and file ids, into a builder for one kind of
 * name. Parsers go the other way and give the fields back through out parameters, so a builder and
 * its parser must agree on field order and width. A few functions at the end work on an object, a
 * transaction or an id list instead of on a name.
 */
#pragma once
// The vocabulary of names: fixed paths, the name-component sanitizer, the
// key builders, a builder for every name pattern that readers need, and
// parsers for the names readers take apart. Builders answer a new counted
// string from the caller's pool.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

// Forward declarations are enough, since the signatures below use these classes only by pointer or
// as the argument of a ref<>. A source file that calls the functions and touches the results needs
// the full definitions.
class DbIdList;
class DbObject;
class TmTransaction;
class ZelMempool;
class ZelString;
class ZelTime;

// Fixed paths and words.
struct DbFixedPaths {
  // Each member is a bare pointer to text that the table does not own or free. If the table is
  // initialised by position, moving or inserting a member silently shifts every path after it,
  // because all the scalar members have the same type.
  const char* setup;
  const char* satConfig;
  const char* vismoraState;
  const char* updateHistory;
  const char* tempDir;
  const char* oldGuideIndex;
  const char* oldGuideIndexTemp;
  const char* guideIndex;
  const char* guideIndexTemp;
  const char* clips;
  const char* auth;
  const char* notAuth;
  const char* byFsId;
  const char* icebox;
  const char* userRecordings;
  const char* avalancheState;
  const char* modemState;
  // The bound is the only record of the length: there is no count and no terminator. An
  // initialiser with fewer than nine strings leaves the rest null, and one with more does not
  // compile. The same holds for the other arrays in this struct.
  const char* configObjects[9];
  const char* affiliationTable;
  const char* guideIndexNames[14];
  const char* showcaseIndexTemp;
  const char* showcaseIndex;
  const char* showcaseIndexNames[3];
  const char* nowShowingByClassic;
  const char* nowShowingByExpiration;
  const char* nowShowingByTitle;
  const char* keluClipNowShowing;
  const char* resourceWords[7];
};
// The extern matters because a const object at namespace scope otherwise has internal linkage.
// With it, one source file defines the table and all users share that copy.
extern const DbFixedPaths kDbPaths;

// Printable ASCII 0x20..0x7E other than "\" (and "/" unless allowed) kept,
// every other byte "_"; the same string (a new reference) when nothing changes.
void DbSanitizeNameComponent(ref<ZelString>* out, ZelMempool* pool, const ZelString* text, bool slashesAllowed);
// Under the byte rule stated above, a character that takes two bytes in UTF-8 becomes two
// underscores. Different accented names can therefore end up as the same component, so a sanitized
// name alone does not identify a record.
void DbSanitizeUtf8(ref<ZelString>* out, ZelMempool* pool, const char* text, bool slashesAllowed);
// A raw component from outside is safe to join into a path: not empty, not
// "." or "..", no control byte (below 0x20, or 0x7F). Slashes are the
// caller's concern.
bool DbFSafeRawText(const char* text);

// Ten characters and a NUL in out.
void DbMakeNameKey(const char* text, char out[11]);
void DbMakeTitleKey(ref<ZelString>* out, ZelMempool* pool, const ZelString* text);
void DbMakeTitleKey40(ref<ZelString>* out, ZelMempool* pool, const ZelString* text);
void DbMakeAlnumKey(ref<ZelString>* out, ZelMempool* pool, const char* text, uint32_t* sum);
// "%s:%u:%d:%u" of (first ServerId, type, ServerVersion or -1, bit 1 of Bits).
void DbServerIdKey(ref<ZelString>* out, ZelMempool* pool, DbObject* object);

// Builders ("san": sanitized without slashes; "raw": unchanged).
void DbUuidPath(ref<ZelString>* out, ZelMempool* pool, const char* uuid);
void DbServerPath(ref<ZelString>* out, ZelMempool* pool, const char* serverId);
void DbCorrelationPath(ref<ZelString>* out, ZelMempool* pool, const char* seriesId, int32_t package);
void DbCorrelationAllPath(ref<ZelString>* out, ZelMempool* pool, const char* seriesId);
void DbSignedFilePath(ref<ZelString>* out, ZelMempool* pool, const char* name);
void DbHeadendTmsPath(ref<ZelString>* out, ZelMempool* pool, const char* id);
void DbTablePath(ref<ZelString>* out, ZelMempool* pool, const char* name);
void DbLogoGroupPath(ref<ZelString>* out, ZelMempool* pool, int32_t space, int32_t size, int32_t palette);
void DbHeadendPostalCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code, uint32_t fsid);
void DbPostalCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code);
void DbPostalCodeLocationPath(ref<ZelString>* out, ZelMempool* pool, const char* code, const char* location);
void DbOrqMiniGuidePath(ref<ZelString>* out, ZelMempool* pool, const char* channelId);
void DbEnumPath(ref<ZelString>* out, ZelMempool* pool, const char* name);
void DbComponentCodePath(ref<ZelString>* out, ZelMempool* pool, const char* code);
void DbComponentTypePath(ref<ZelString>* out, ZelMempool* pool, const char* name, int32_t type);
void DbCaptureRequestPath(ref<ZelString>* out, ZelMempool* pool);
void DbCaptureRequestUnprocessedPath(ref<ZelString>* out, ZelMempool* pool);
void DbCaptureRequestProcessedPath(ref<ZelString>* out, ZelMempool* pool);
void DbCaptureRequestCancelledPath(ref<ZelString>* out, ZelMempool* pool);
void DbCaptureRequestNamePath(ref<ZelString>* out, ZelMempool* pool);
void DbCaptureRequestUnprocessedEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, uint32_t fsid);
void DbCaptureRequestProcessedEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, int32_t contentType,
                                    int32_t priority, uint32_t fsid);
void DbCaptureRequestCancelledEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t fsid);
void DbCaptureRequestNameLeaf(ref<ZelString>* out, ZelMempool* pool, const char* name, uint32_t fsid);
void DbCaptureRequestNameEntry(ref<ZelString>* out, ZelMempool* pool, const char* name, uint32_t fsid);
void DbRecordingPendingEntry(ref<ZelString>* out, ZelMempool* pool, int32_t priority, uint32_t fsid);
// The date, time and file id are all plain integers that convert to one another, so swapped
// arguments compile without complaint and yield a name that no lookup will match. Check the order
// at each call, here and in the other builders with such a run of numbers.
void DbKeluClipNowShowingEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t fsid);
void DbEpisodiaPath(ref<ZelString>* out, ZelMempool* pool);
void DbEpisodiaSpecialPath(ref<ZelString>* out, ZelMempool* pool);
void DbEpisodiaUserPath(ref<ZelString>* out, ZelMempool* pool);
void DbEpisodiaKeluClipPath(ref<ZelString>* out, ZelMempool* pool);
void DbEpisodiaCaptureRequestNamePath(ref<ZelString>* out, ZelMempool* pool);
void DbDiskUsedPath(ref<ZelString>* out, ZelMempool* pool);
void DbDiskUsedPartitionPath(ref<ZelString>* out, ZelMempool* pool, int32_t partition);
// The partition is a field here, but DbParseDiskUsedLeaf gives back just the file id and the size.
// A reader that needs the partition has to remember which partition's directory it listed.
void DbDiskUsedEntry(ref<ZelString>* out, ZelMempool* pool, int32_t partition, uint32_t fsid, int32_t size);
void DbRecordingActivePath(ref<ZelString>* out, ZelMempool* pool);
// The digit that stands for a recording state in an active name.
int32_t DbActiveStateDigit(int32_t state);
// Takes the same four fields as DbActiveEntry. Reading them back takes two calls:
// DbParseActiveLeaf for the day and second, and DbActiveStateOfLeaf for the state. Neither gives
// back the file id.
void DbActiveLeaf(ref<ZelString>* out, ZelMempool* pool, int32_t state, int32_t day, int32_t second, uint32_t fsid);
void DbActiveEntry(ref<ZelString>* out, ZelMempool* pool, int32_t state, int32_t day, int32_t second, uint32_t fsid);
void DbRecordingHistoryPath(ref<ZelString>* out, ZelMempool* pool);
void DbHistoryEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t fsid);
void DbRecordingCancelledPath(ref<ZelString>* out, ZelMempool* pool);
void DbCancelledEntry(ref<ZelString>* out, ZelMempool* pool, int32_t date, int32_t time, uint32_t station,
                      uint32_t fsid);
void DbRecordingTmsIdPath(ref<ZelString>* out, ZelMempool* pool);
void DbTmsIdEntry(ref<ZelString>* out, ZelMempool* pool, const char* tmsId, int32_t date, int32_t time, uint32_t fsid);
void DbNoReRecordEntry(ref<ZelString>* out, ZelMempool* pool, const char* key, int32_t digit, int32_t date,
                       uint32_t fsid);
void DbRecordingEpisodiaPath(ref<ZelString>* out, ZelMempool* pool);
void DbRecordingEpisodiaDir(ref<ZelString>* out, ZelMempool* pool, uint32_t seriesPass);
void DbRecordingEpisodiaEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t seriesPass, int32_t date, int32_t time,
                              uint32_t fsid);
void DbNowShowingClassicEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                              uint32_t fsid);
void DbNowShowingExpirationEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                                 uint32_t fsid);
// Unlike the two builders before it, this one takes a title as well, and takes it as a counted
// string rather than as bare text.
void DbNowShowingTitleEntry(ref<ZelString>* out, ZelMempool* pool, int32_t digit, int32_t date, int32_t time,
                            uint32_t fsid, const ZelString* title);
void DbScheduleDayPrefix(ref<ZelString>* out, ZelMempool* pool, uint32_t station);
// The name is built from a day, a start and a duration, while DbParseScheduleName gives back a
// start and an end time. A change to how the fields are written must be made in both, or the
// computed end will be off.
void DbScheduleEntry(ref<ZelString>* out, ZelMempool* pool, uint32_t station, int32_t day, int32_t start,
                     int32_t duration, int32_t complete, uint32_t fsid);
void DbClipAuthPath(ref<ZelString>* out, ZelMempool* pool, const char* name);
void DbClipNotAuthPath(ref<ZelString>* out, ZelMempool* pool, const char* name);
void DbRegistryEntry(ref<ZelString>* out, ZelMempool* pool, const char* client, const char* path, int32_t value);

// Fixed-path builders.
enum class DbFixedPath {
  // A scoped enum, so a value cannot slip into one of the integer parameters of the other
  // builders. The three kNowShowingBy names also have counterparts in kDbPaths, and both ways of
  // asking must give the same path.
  kShowcase, kSchedule, kTheme, kOrqMiniGuide, kRecordingDemo, kRecordingPending, kStateMedia,
  kStateDatabase, kStateRegistry, kDiskConfigurations, kDiskConfigurationsActive, kUriStation, kService,
  kMessagePreKeluCentral, kMessageBoard, kNowShowingByClassic, kNowShowingByExpiration, kNowShowingByTitle,
};
void DbFixedPathString(ref<ZelString>* out, ZelMempool* pool, DbFixedPath which);
// Takes no pool and answers bare text, for callers that do not need a counted string to hold on
// to; DbFixedPathString serves those that do.
const char* DbFixedPathText(DbFixedPath which);
void DbSchedulePath(ref<ZelString>* out, ZelMempool* pool);
void DbStateDatabasePath(ref<ZelString>* out, ZelMempool* pool);

// Parsers.
// 1 when the leaf is longer than 50 characters or a field is missing, else 0.
int32_t DbParseScheduleName(const char* name, uint32_t* station, ZelTime* start, ZelTime* end, bool* complete);
// Has no result code, unlike DbParseScheduleName, so the caller cannot learn from the call itself
// that the leaf was malformed. The same goes for the active, history and menu item parsers.
void DbParseDiskUsedLeaf(const char* text, uint32_t* fsid, int32_t* size);
void DbParseActiveLeaf(const char* text, int32_t* day, int32_t* second);
int32_t DbActiveStateOfLeaf(const char* text);
void DbParseHistoryLeaf(const char* text, int32_t* date, int32_t* time);
void DbParseMenuItemLeaf(const char* text, uint32_t* fsid, int32_t* expiration);
int32_t DbSettingNumber(const char* text);
void DbSettingName(ref<ZelString>* out, ZelMempool* pool, const char* text);

// Registry names.
bool DbRegistryFValidClient(const char* text);
bool DbRegistryFValidPath(const char* text);
// Gives one registry name back as two strings, the directory to look in and the leaf to look for.
// It returns no status, so a caller that must turn down a bad client or path does so first, with
// the two checks above.
void DbRegistrySplit(ZelMempool* pool, const char* client, const char* path, ref<ZelString>* directory,
                     ref<ZelString>* leaf);
// For a Registry object: its first Data value, else the size of its File,
// else 0; for other types 0. The size read's error is answered.
ZelStatus DbRegistryValue(DbObject* object, int32_t* value);

// Other operations.
void DbIndexAddLiteral(DbObject* object, const char* text);
// No pool is passed, so treat the result as pointing into text and keep text alive for as long as
// the result is used.
const char* DbStripLeadingSlash(const char* text);
ZelStatus DbGetFileAnyType(TmTransaction* trans, uint32_t fsid, uint32_t* size);
void DbIdListReverse(DbIdList* list);
