#pragma once
// The recorder's database toolbox: packed 64-bit program keys, the
// capture-request program id, the error filter for logs, the bounded error
// text, recording deletion, the clip and part sizes, the made-up channels
// of numbers outside the lineup, the showings a recording caught or a tuner
// holds, bookmarks, copies and order of showings, the guide data left and
// the showcase items' icons.
//
// A packed key's top byte is its kind: 1 numeric server id, 2 an 8-character
// TMS id (2 letters, 6 digits), 3 a 12-character one (10 digits), 4 "A" and
// digits. Key 0 is no key. Kinds 2 and 3 keep a 34-bit number: bits 32 and 33
// stand in the low two bits of the high word.
#include <cstdint>
#include <string>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

struct DbObjId;
struct DbProgramIdCode;
class DbCaptureRequest;
class DbPackage;
class DbShowcase;
class EvtEvent;
class ZelCoreArray;
class DbChannelList;
class DbChannelListItem;
class DbEpisodia;
class DbProgram;
class DbRecording;
class DbShowing;
class EvtPipeElem;
class ZelMempool;
class ZelString;

// The longest error text a recording keeps (longer ones keep their end).
constexpr size_t kMaxRecordingErrorText = 2000;

struct TvDbUtil {
  // The statuses after which a database job runs again (lock conflicts, the
  // hold-off, a broken watch, a changed list).
  static bool FTransient(ZelStatus status);
  static uint64_t PackTmsId(const char* text);
  static uint64_t PackServerId(const char* text);
  // The program's TmsId, else its ServerId; 0 for null.
  static uint64_t GetPackedProgramId(const DbProgram* program);
  // The same for a stored program, fetched in a retried job; 0 when the
  // fetch fails.
  static uint64_t GetPackedProgramIdByRef(ZelMempool* pool, const DbObjId& program);
  // A tag's two letters and 34-bit number: "EP" n x 10000 is "SH" n.
  static uint64_t PackTagProgramId(char first, char second, uint64_t number);
  // "%c%c" for kinds 2 and 3, else "???".
  static std::string GetPackedIdPrefix(uint64_t key);
  // The number of the key (kinds 1 to 4, else 0); *isShort 1 for kind 2.
  static uint64_t GetPackedIdNumber(uint64_t key, int32_t* isShort);
  static std::string FormatPackedId(uint64_t key);
  // "SH" ids answer 1; an "EP" id of a multiple of 10000 becomes "SH%06ld".
  static int32_t NormalizeTmsId(std::string* text);
  // "CRProgram%lu" of the name's rotate-xor hash.
  static std::string MakeCaptureRequestProgramId(const char* name);
  // Logs a non-transient status as "%s at line %d" (ident "TvDbUtil");
  // answers the status unchanged.
  static ZelStatus LogError(int32_t line, ZelStatus status);
  // The text a recording's ErrorString becomes when text is appended.
  static std::string CombineErrorText(const char* old, const char* text);
  // The open end of time: day 24855, second 0.
  static ZelTime MaxTime();

  // Deletes the recording inside the caller's job: 0x21004 while it is
  // played back; nothing for one already in State 2; else State 2, the
  // cancel date, the reason (a viewer-deleted one keeps its own), no program
  // sources or parts, its clips, anchors and aux infos removed, StreamFileSize
  // 0, the text appended to its ErrorString; reasons 6, 12 and 15 send the
  // usage-log event from element. element and text may be null.
  static ZelStatus DeleteRecordingNoRetry(ZelMempool* pool, const DbObjId& recording, int32_t reason,
                                          EvtPipeElem* element, const char* text);
  // The same in a retried job; a final failure other than 0x21004 goes to
  // the error filter.
  static ZelStatus DeleteRecording(ZelMempool* pool, const DbObjId& recording, int32_t reason, EvtPipeElem* element,
                                   const char* text);

  // Recording states and error texts, each through a recording-list
  // updater inside the caller's job; the forms without NoRetry retry.
  // State 5 also sets the reason and the deletion date, state 4 reason 19.
  static ZelStatus SetRecordingStateNoRetry(ZelMempool* pool, const DbObjId& recording, int32_t state,
                                            const char* text, int32_t reason);
  static ZelStatus SetRecordingState(ZelMempool* pool, const DbObjId& recording, int32_t state, const char* text,
                                     int32_t reason);
  // State 4 -> 5 only; other states are left alone (0).
  static ZelStatus MarkDeletedByViewerNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text,
                                              int32_t reason);
  static ZelStatus MarkDeletedByViewer(ZelMempool* pool, const DbObjId& recording, const char* text,
                                       int32_t reason);
  // A viewing's end: NSecondsWakched += seconds and NVisit += 1 in a retried
  // job; a failure is logged and answered.
  static ZelStatus UpdateRecordingObjSecsWatched(ZelMempool* pool, const DbObjId& recording, int32_t seconds);
  // ErrorString := CombineErrorText(old, text) on the handle (not saved).
  static ZelStatus AppendErrorStringNoRetry(ZelMempool* pool, DbRecording* recording, const char* text);
  static ZelStatus AppendRecordingErrorNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text);
  static ZelStatus AppendErrorString(ZelMempool* pool, const DbObjId& recording, const char* text);

  // The capture request (and the series pass naming one) of that name, by
  // the names' index: outside transactions (each fetch read-only), or
  // inside the current one. errDbNotFound (0x30001) when there is none.
  static ZelStatus FindCaptureRequest(ZelMempool* pool, const char* name, ref<DbCaptureRequest>* out);
  static ZelStatus FindCaptureRequestInTransaction(ZelMempool* pool, const char* name,
                                                   ref<DbCaptureRequest>* out);
  // A request that was acted on: withdrawn (Processed 2) while the service
  // knows it by its ServerId, else marked rubbish; saved in a transaction of
  // its own. REQUIRES: a job.
  static ZelStatus MarkCaptureRequestProcessed(DbCaptureRequest* request);
  static ZelStatus FindEpisodiaForCaptureRequest(ZelMempool* pool, const char* name, ref<DbEpisodia>* out);
  // *found 1 when such a series pass exists; not found is no error.
  static ZelStatus FHasEpisodiaForCaptureRequest(ZelMempool* pool, const char* name, int32_t* found);
  // A State-6 placeholder recording on the station from the time on: the
  // guide's showing then, else a day-long detached one (Reason 4).
  // REQUIRES: a job.
  static ZelStatus CreatePlaceholderRecordingNoRetry(ZelMempool* pool, const ZelTime& time, int32_t quality,
                                                     const DbObjId& station);

  // The lineup's entry of the wanted item's number and source; when it has
  // none, a new Station (callSign, name) committed on its own and a Channel
  // of that number for it on that source. errDbNotFound (0x30001) on a unit
  // with a digital satellite tuner. *out: a new reference, null on failure.
  // REQUIRES: a job.
  static ZelStatus GetOrCreateFakeChannelNoRetry(DbChannelList* list, const DbChannelListItem* wanted,
                                                 ZelString* name, ZelString* callSign,
                                                 ref<DbChannelListItem>* out);

  // The entry's Channel: Favorite set to the flag when it differs (a new
  // favourite is also surfed and recorded); saved. REQUIRES: a job.
  static ZelStatus SetChannelFavoriteNoRetry(const DbChannelListItem* entry, int32_t flag);
  // Record and Surf both set to the flag when either differs (clearing them
  // also clears Favorite); saved. REQUIRES: a job.
  static ZelStatus SetChannelRecordSurfNoRetry(const DbChannelListItem* entry, int32_t flag);
  // The lineup number of the showing's station, in a retried job; -1
  // without a showing or an entry.
  static int32_t GetChannelNumber(ZelMempool* pool, const DbShowing* showing);
  // The LogoIndex of the satellite guide's channel behind the entry's
  // Channel; -1 when it has none. REQUIRES: a job.
  static ZelStatus GetApgChannelLogo(const DbChannelListItem* entry, int32_t* logo);
  // The same in a retried job; -1 without an entry or on failure.
  static int32_t GetSatelliteLogoIndex(ZelMempool* pool, const DbChannelListItem* entry);

  // The program's history under "/Recording/NoReRecord" (scanned outside
  // transactions). FindNoReRecordEntry: 0 with *found {object, -1} when a
  // kind-2 name of the id (kind 1 too with bothKinds) from the look-back
  // window before time on names a recording other than excluded; else 1.
  // FNoReRecordOnlyFor: 1 when no name of the id names another object.
  // REQUIRES: no transaction.
  static int32_t FindNoReRecordEntry(ZelMempool* pool, const DbProgramIdCode& id, ZelTime time, int32_t bothKinds,
                                     const DbObjId& excluded, DbObjId* found);
  static int32_t FNoReRecordOnlyFor(ZelMempool* pool, const DbProgramIdCode& id, const DbObjId& recording);
  // The same for a program's id text (GetProgramIdString's): 1 when no name
  // of the id names an object other than recording's ({0, 0}: none); an
  // empty id names nothing. REQUIRES: no transaction.
  static int32_t FNoOtherNoReRecord(ZelMempool* pool, const char* idText, const DbObjId& recording);

  // A new saved Program titled title (empty for null), committed in a
  // transaction of its own. REQUIRES: a job (the other form retries).
  static ZelStatus CreateProgramNoRetry(ZelMempool* pool, ref<DbProgram>* out, const char* title);
  static ZelStatus CreateProgram(ZelMempool* pool, ref<DbProgram>* out, const char* title);
  // The guide's showing of the entry's station at time; without one a
  // detached 1800-second showing from time on that station (Reason 3) of a
  // new untitled program. REQUIRES: a job. The retried form logs at line
  // 1695.
  static ZelStatus GetShowingAtTimeNoRetry(ZelMempool* pool, const DbChannelListItem* entry, const ZelTime& time,
                                           ref<DbShowing>* out);
  static ZelStatus GetShowingAtTime(ZelMempool* pool, const DbChannelListItem* entry, const ZelTime& time,
                                    ref<DbShowing>* out);

  // Whether a planned showing still stands in the guide (*stillValid) and
  // with the same program (*sameProgram): a guide showing of the station at
  // its start with the same program and times; a made-up one (Reason 5)
  // stands without the guide; a manual one (Reason 4) on the same times
  // stands whatever the program; another program stands while either is
  // incomplete, not both belong to a series, or both to the same one.
  // REQUIRES: a job. The retried form logs at line 1816.
  static ZelStatus CheckShowingInGuideNoRetry(ZelMempool* pool, const DbShowing* showing, int32_t* stillValid,
                                              int32_t* sameProgram);
  static ZelStatus CheckShowingInGuide(ZelMempool* pool, const DbShowing* showing, int32_t* stillValid,
                                       int32_t* sameProgram);
  // In a retried job of its own: 1 when the guide's showing of the
  // showing's station at its start is of the same program, or on the same
  // times of a program of the same series; 0 otherwise or when it cannot
  // be read.
  static int32_t FShowingStillValid(ZelMempool* pool, const DbObjId& showing);

  // Logs every recording of the list but the scheduled ones (states 1, 6
  // and 7) with its size, duration and rate, after a line of the sums and
  // the user partition's space (level 6, ident "TvDbUtil"). A failed read
  // logs nothing and is answered through the error filter. The NoRetry
  // form runs inside the caller's job and answers the failure itself.
  static ZelStatus LogRecordings(ZelMempool* pool);
  static ZelStatus LogRecordingsNoRetry(ZelMempool* pool);

  // The showing a recording caught: the first of its ActualShowing list
  // with the program of its Showing, else the Showing itself. Runs in the
  // caller's job (read in a transaction of its own when none is open); the
  // retried form logs at line 885.
  static ZelStatus GetRecordedShowingNoRetry(const DbRecording* recording, ref<DbShowing>* out);
  static ZelStatus GetRecordedShowing(ZelMempool* pool, const DbRecording* recording, ref<DbShowing>* out);
  // The recording list's entries (DbRecordingListItem) that hold a tuner
  // while the showing airs, on its station and of its program.
  // REQUIRES: a job.
  static ZelStatus GetRecordingListItems(const DbShowing* showing, ZelCoreArray* out);
  // out is emptied, then gets every entry on a tuner whose showing ends
  // after start and starts before end, on station and of program where
  // those are not the null reference, and not kept after the viewer
  // deleted it (State 5). REQUIRES: a job.
  static ZelStatus GetRecordingListItemsInRange(const DbObjId& station, const ZelTime& start, const ZelTime& end,
                                                const DbObjId& program, ZelCoreArray* out);
  // The recording's one Bookmark becomes a new one at milliseconds; or it
  // has none. Retried jobs, committed.
  static ZelStatus SaveBookmark(ZelMempool* pool, const DbObjId& recording, int32_t milliseconds);
  static ZelStatus ClearAllBookmarks(ZelMempool* pool, const DbObjId& recording);
  // Append the program's Actor, Writer and Director texts (ZelString) to
  // out; a null program appends nothing.
  static void GetActorNames(const DbProgram* program, ZelCoreArray* out);
  static void GetWriterNames(const DbProgram* program, ZelCoreArray* out);
  static void GetDirectorNames(const DbProgram* program, ZelCoreArray* out);
  // For a clip's log lines, in a retried read-only job: its first ClipName
  // (null without one), its recording's program key as FormatPackedId text
  // and the recording's showing start. errDbNotFound for a clip without a
  // Recording.
  static ZelStatus GetClipLogInfo(ZelMempool* pool, const DbObjId& clip, ref<ZelString>* name,
                                  std::string* programId, ZelTime* start);

  // The hour (0 to 23) the showing starts at in local time: the location's
  // zone offset and daylight saving.
  static int32_t GetLocalStartHour(const DbShowing* showing);
  // The type code of any object. REQUIRES: a job. The retried form answers
  // the code, 0 when the object cannot be read.
  static ZelStatus GetObjectTypeCodeNoRetry(const DbObjId& object, uint16_t* out);
  static uint16_t GetObjectTypeCode(ZelMempool* pool, const DbObjId& object);
  // A new detached showing (Reason 2) with the showing's program, station,
  // times, parts and, where set, Live, Premiere, Bits and TvRating; nothing
  // else, but the showing's satellite-guide schedule event. REQUIRES: a job.
  static ZelStatus CopyShowingNoRetry(const DbShowing* showing, ZelMempool* pool, ref<DbShowing>* out);
  // The program's next guide showing on a channel of the lineup (from
  // time on): the first whose station is in the guide, else the first.
  // errDbNotFound when there is none. REQUIRES: a job. The retried form
  // logs at line 2038 unless nothing was found.
  static ZelStatus FindShowingInGuideNoRetry(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                             ref<DbShowing>* out);
  static ZelStatus FindShowingInGuide(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                      ref<DbShowing>* out);
  // Sort order of showings (< 0: a first): the earlier start, then the
  // earlier station in the channel list (stations off the list last). Reads
  // only the list already loaded.
  static int32_t CompareShowings(const DbShowing* a, const DbShowing* b);
  // Whether the guide data are current, and *daysLeft, the whole days they
  // still cover after the next: both 0 without guide data, once the data
  // ran out, or when neither flag nor the set-up bit 2 is set. *refreshed: 1
  // when the genre index reader came up to date. *first and *second: 1 and
  // 0, or with flag and a coverage report (type 57, sub-code 4) in record,
  // its more-than-half flag and percentage. record may be null.
  static int32_t GetGuideDataStatus(int32_t flag, ZelMempool* pool, const EvtEvent* record, int32_t* first,
                                    int32_t* second, int32_t* refreshed, int32_t* daysLeft);
  static int32_t GetGuideDaysLeft(int32_t flag, ZelMempool* pool, int32_t* daysLeft);
  // 1 when the genre index reader opens (again, after a new guide index)
  // without error in a retried job, else 0.
  static int32_t RefreshGenreIndex(ZelMempool* pool);
  // The arithmetic of the two: data of lastDay reach the last second of
  // the day after it; *daysLeft the whole days from localNow to then, less
  // one (never below 0); 1 while at least two whole days remain.
  static int32_t GuideDaysLeftAt(int32_t lastDay, const ZelTime& localNow, int32_t* daysLeft);
  // The clip icon of a ShowcaseItem or PackageItem: 0x2A001B when its clip
  // play list has a playable clip and it is a package or clip-list item,
  // 0x2A001A for another kind, or when its package has a recorded clip;
  // else 0 (also when the item cannot be read). Retried jobs of its own.
  static uint32_t GetShowcaseItemIcon(ZelMempool* pool, const DbObjId& item);
  // The ServerId cut to 15 characters and terminated; "0" without one.
  static void GetShowcaseServerIdText(const DbShowcase* showcase, char out[16]);
  static void GetShowcaseServerIdText(const DbPackage* package, char out[16]);

  // The sum of the stream sizes (KB) of the recording's parts, each read in
  // a read-only transaction; the first error ends the sum.
  static ZelStatus GetPartsSizeKb(DbRecording* recording, int32_t* out);

  // Clip files in KB: 0x40000 on a unit with a digital satellite tuner,
  // else 0x33000; at most 0x80000.
  static int32_t GetClipSizeKb();
  static int32_t GetMaxClipSizeKb() { return 0x80000; }
  // The audio/video configuration's RecordQuality.
  static int32_t GetDefaultRecordQuality();
  // 4 without a digital satellite tuner, else 0.
  static int32_t GetBitRateOverheadPercent();
};

// The coverage report's three times ({day, minutes of the day} big-endian
// 16-bit pairs in bytes 0..11 of times), the second and third raised to
// now: *percent = (third - now) x 100 / (second - now) in unsigned whole
// seconds (0 when the second is now), *moreThanHalf for above 50, *time the
// raised third. now is explicit for tests; the satellite screens pass now.
void ComputeGuideProgress(const uint8_t times[12], const ZelTime& now, int32_t* moreThanHalf, uint32_t* percent,
                          ZelTime* time);

// The source's complete recordings beyond room for one more are marked
// deleted by the viewer (reason 33), oldest in list order first; one being
// played back or recorded is skipped but counted; one the viewer kept
// longer than the pass keeps neither counts nor goes. REQUIRES: a job.
ZelStatus EnsureUnderMaxRecordings(ZelMempool* pool, const DbObjId& programSource, int32_t maximum);
