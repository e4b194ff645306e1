#pragma once
// The recorder's database toolbox: packed 64-bit program keys, the
// capture-request program id, the error filter for logs, the bounded error
// text, recording deletion, the clip and part sizes, and the made-up
// channels of numbers outside the lineup.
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

  // The program's history under "/Recording/NoReRecord" (scanned outside
  // transactions). FindNoReRecordEntry: 0 with *found {object, -1} when a
  // kind-2 name of the id (kind 1 too with bothKinds) from the look-back
  // window before time on names a recording other than excluded; else 1.
  // FNoReRecordOnlyFor: 1 when no name of the id names another object.
  // REQUIRES: no transaction.
  static int32_t FindNoReRecordEntry(ZelMempool* pool, const DbProgramIdCode& id, ZelTime time, int32_t bothKinds,
                                     const DbObjId& excluded, DbObjId* found);
  static int32_t FNoReRecordOnlyFor(ZelMempool* pool, const DbProgramIdCode& id, const DbObjId& recording);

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

  // Logs every recording of the list but the scheduled ones (states 1, 6
  // and 7) with its size, duration and rate, after a line of the sums and
  // the user partition's space (level 6, ident "TvDbUtil"). A failed read
  // logs nothing and is answered through the error filter. The NoRetry
  // form runs inside the caller's job and answers the failure itself.
  static ZelStatus LogRecordings(ZelMempool* pool);
  static ZelStatus LogRecordingsNoRetry(ZelMempool* pool);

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

// The source's complete recordings beyond room for one more are marked
// deleted by the viewer (reason 33), oldest in list order first; one being
// played back or recorded is skipped but counted. REQUIRES: a job.
ZelStatus EnsureUnderMaxRecordings(ZelMempool* pool, const DbObjId& programSource, int32_t maximum);
