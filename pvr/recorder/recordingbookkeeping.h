#pragma once
// The recorder's bookkeeping of Recording objects: keeps each recording's
// parts (its stream files), State, start and stop times and size true to
// what is on disk, finishes at start-up what an earlier run left unfinished,
// and writes a fresh copy of an interrupted recording for the scheduler.
//
// Every X runs XNoRetry in a retried database job; an XNoRetry runs inside
// the caller's job. Errors are logged "TvRecorderUtil:err %s line %d"
// (category "Recorder", level 3), the transient codes excepted.
#include <cstdint>
#include <string>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class DbRecording;
class DbRecordingList;
class DbRecordingListItem;
class DbRecordingListUpdater;
class EvtPipeElem;
class ZelMempool;
struct TvClipPosition;

// Recording State values.
enum TvRecordingState : int32_t {
  kRecStateCancelled = 2,
  kRecStateInProgress = 3,
  kRecStateComplete = 4,
  kRecStateViewerDeleted = 5,
  kRecStateScheduled = 6,
  kRecStateAllocated = 7,
};
// The disk behaviour of a live-cache recording.
constexpr int32_t kDiskBehaviorLiveCache = 12;
// The name a new stream holds until a part takes it.
constexpr const char* kAllocatedStreamPath = "/tmp/AllocatedStream";
// Statuses.
constexpr ZelStatus errTvNoRecordingBehavior = 0x30020;
constexpr ZelStatus errTvFileUnusable = 0x40001;
// The longest outage a clean-up records.
constexpr int64_t kMaxOutageMs = 86400LL * 1000;

// The process's recording list; an updater of a stored recording. Both
// answer the failure that stopped them. REQUIRES: a job.
ZelStatus TvGetRecordingList(ref<DbRecordingList>* out);
ZelStatus TvRecordingUpdater(const DbObjId& recording, ref<DbRecordingListUpdater>* out);

// Logs "TvRecorderUtil:err %s line %d" unless the status is 0 or
// transient; answers the status.
ZelStatus TvRecorderUtilLogError(int32_t line, ZelStatus status);

// State 7 -> 3 with start and stop time both `start`; else 0x90001.
ZelStatus SetRecordingInProgressNoRetry(ZelMempool* pool, const DbObjId& recording, const ZelTime& start);
ZelStatus SetRecordingInProgress(ZelMempool* pool, const DbObjId& recording, const ZelTime& start);
// State 3 -> 4 with StreamFileSize the recording's actual size; another
// State is left alone (0).
ZelStatus SetRecordingCompleteNoRetry(ZelMempool* pool, const DbObjId& recording);
ZelStatus SetRecordingComplete(ZelMempool* pool, const DbObjId& recording);
// States 4 and 5: StreamFileSize := the actual size.
ZelStatus SetRecordingStreamFileSize(ZelMempool* pool, const DbObjId& recording);
// A part on the stream: State 2 answers 0x90001, State 6 becomes 7, State 3
// stays, any other answers 0x9000a.
ZelStatus AddRecordingPartNoRetry(ZelMempool* pool, const DbObjId& recording, uint32_t streamId);
ZelStatus AddRecordingPart(ZelMempool* pool, const DbObjId& recording, uint32_t streamId);
// State 3 only: stop time := now (or the expiration, when earlier); part i
// gets Begin/End of written chunk i (ms from the first chunk's start); with
// removeTrailing, parts after the last one set go.
ZelStatus UpdateRecordingClipTimesNoRetry(ZelMempool* pool, const DbObjId& recording,
                                          const TvClipPosition& position, int32_t removeTrailing);
ZelStatus UpdateRecordingClipTimes(ZelMempool* pool, const DbObjId& recording, const TvClipPosition& position,
                                   int32_t removeTrailing);
// The part on that stream goes; 0x9000a when there is none.
ZelStatus RemoveRecordingPartNoRetry(ZelMempool* pool, const DbObjId& recording, uint32_t streamId);
ZelStatus RemoveRecordingPart(ZelMempool* pool, const DbObjId& recording, uint32_t streamId);
// One more stream of sizeKb for the recording, held under
// "/tmp/AllocatedStream" until its part is stored. *streamId the new
// stream; the answer is the part's status. A stream no part took is freed.
ZelStatus AllocateClipHelper(ZelMempool* pool, const DbObjId& recording, int32_t sizeKb, uint32_t* streamId);
// The start-up clean-up of one recording an earlier run left unfinished.
ZelStatus CleanupRecording(ZelMempool* pool, const DbObjId& recording, EvtPipeElem* element);
// "nil", "rec %ld", or "Error %s getting recording name for %ld".
std::string RecordingName(ZelMempool* pool, const DbObjId& recording);
std::string RecordingListItemName(ZelMempool* pool, DbRecordingListItem* item);
ZelStatus RecordingListItemNameNoRetry(ZelMempool* pool, DbRecordingListItem* item, std::string* out);
// The channel to record the station on (see the any-input flag in the
// .cpp); errDbNotFound when there is none.
ZelStatus ChooseChannelForRecording(ZelMempool* pool, const DbObjId& station, ref<DbChannelListItem>* out,
                                    int32_t source, int32_t anyInput);

struct TvRecorderUtil {
  // A fresh State-6 copy of the recording with the series passes that
  // still exist; a failed update is logged and ignored.
  static ZelStatus RescheduleRecording(ZelMempool* pool, const DbObjId& recording, const DbIdList* seriesPasses);
};
