#pragma once
// The space side of a recording: how big its next clip is, when it is
// allocated, and what happens when the partition is full (disk reclaim,
// and the deletion question to the viewer with its deadline).
//
// The space side talks to the rest of the recorder through three small
// interfaces, so that it runs the same against the real recorder, video
// manager and database as against a test's stand-ins:
//   TvRecorderSpace  what TvRecorder supplies (free space, reclaim, the
//                    deadline scheduler, the live-cache list, events);
//   TvSpaceStore     the database and media-manager jobs (each retried);
//   TvSpaceProxy     a recording proxy of the video manager.
// TvClipAllocation holds the fields `TvNormalRecording` keeps for its clips
// and carries out `SetKbPerSecond`, `ComputeClipSize`, `GetClipSize`,
// `AllocateClip`, `IncrementalAlloc`, the allocation planning of `Check`,
// `HandleRecorderEvent` and `DeletionTimeout`; the action supplies the rest
// through TvClipAllocationOwner.
#include <cstdint>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "pvr/recorder/recordingpolicy.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class TvLiveCacheAction;
class ZelDeadlineScheduler;
class ZelLogger;
class ZelMempool;

// Clips are whole megabytes, at most 512 MB.
constexpr int32_t kMaxClipSizeKb = 524288;
constexpr int32_t kClipSizeUnitKb = 1024;

// Statuses.
constexpr ZelStatus kErrRecorderNotFound = 0x9000a;  // no live-cache action, no tuning data
constexpr ZelStatus kErrNothingToDelete = 0x9000c;
constexpr ZelStatus kErrAskingViewer = 0x9000d;
constexpr ZelStatus kErrFsNotEnoughSpace = 0x11006;
constexpr ZelStatus kErrFsTooFragmented = 0x1102f;
constexpr ZelStatus kErrRecordingNotInProgress = 0x1D0005;
inline bool IsOutOfSpace(ZelStatus s) { return s == kErrFsNotEnoughSpace || s == kErrFsTooFragmented; }

// The user-said-ok flag of disk reclaim: whether the viewer answers for a
// recording the policy wants confirmed before it goes.
constexpr int32_t kReclaimMayAsk = 0;         // the reclaim names it, the caller asks
constexpr int32_t kReclaimViewerSaidYes = 1;  // the viewer was asked and agreed
constexpr int32_t kReclaimNoOneToAsk = 2;     // nobody can be asked: it stays

// Time resources (whole seconds).
constexpr uint32_t kRmAllocLead = 0x180020;         // next allocation while recording goes on
constexpr uint32_t kRmAllocWindow = 0x180021;       // IncrementalAlloc / AllocateLiveCache window
constexpr uint32_t kRmAllocLeadAtEnd = 0x180022;    // lead when ending in this clip; span margin
constexpr uint32_t kRmDeletionAnswerTime = 0x180023;
constexpr uint32_t kRmCheckInterval = 0x180024;
constexpr uint32_t kRmCheckWindow = 0x180025;
constexpr uint32_t kRmLiveCacheLength = 0x180029;

// The partition of user recordings, the only one a live cache lives in.
constexpr int32_t kUserPartition = 10;

// EVT_RECORDER: the deletion question (sub-code 0) and its answers.
constexpr uint16_t kEvtRecorder = 51;
constexpr uint16_t kRecorderSubAsk = 0;
constexpr uint16_t kRecorderSubDoDelete = 1;
constexpr uint16_t kRecorderSubDontDelete = 2;
struct TvRecorderEventLayout {
  static constexpr int32_t kWordRecording = 3;
  static constexpr int32_t kWordProposed = 4;
  static constexpr int32_t kWordNeededAt = 5;
};
// The question: word 3 the asking recording, word 4 the proposed one (0 for
// none), word 5 the wall-clock second the space is needed.
EvtEvent MakeDeletionQuestion(uint32_t recording, uint32_t proposed, ZelTime neededAt);

// One clip of a position report. For a recording: clip id, state (1 once
// written and closed), start, end, the time it will be full (negative when
// not known) and its size. For a live cache the same fields are the chunk's
// file id, written flag, minimum, maximum and projected maximum time.
struct TvClipPositionEntry {
  int32_t clipId = 0;
  int32_t state = 0;
  ZelTime start;
  ZelTime end;
  ZelTime full;
  int32_t sizeKb = 0;
};

// A position report, copied out of the media manager's.
struct TvClipPosition {
  int32_t fRecording = 0;
  int32_t iPlay = 0;
  ZelTime playTime;
  int32_t iCurrent = 0;  // the clip being written
  ZelTime position;      // the record (write) time
  std::vector<TvClipPositionEntry> clips;

  // End of the last clip whose state is not 0, else now.
  ZelTime LastWrittenEnd(const ZelTime& now) const;
  // The current clip's full time minus the position; the open-ended time
  // (`TvDbUtil::MaxTime`) with "projectedMaxTime < 0" logged when the full
  // time is negative or there is no current clip.
  ZelTime Remaining() const;
};

// A recording proxy of the video manager, as the space side uses it. Every
// call answers the video manager's status.
class TvSpaceProxy : public ZelCore {
 public:
  TvSpaceProxy() : ZelCore(kOwnerRecorder) {}
  virtual int32_t GetLivePosition(TvClipPosition* out) = 0;
  virtual int32_t GetRecordPosition(TvClipPosition* out) = 0;
  // The input's state (2: live caching).
  virtual int32_t GetInputState() = 0;
  virtual int32_t GetSessionType() = 0;
  virtual int32_t AddFile(int32_t clipId, ZelCore* clip) = 0;
  virtual int32_t RemoveWrittenLiveFile(int32_t* fileId) = 0;
  virtual int32_t RemoveUnwrittenLiveFile(int32_t* fileId) = 0;
  virtual int32_t AssociateWithLiveCache(DbObjId liveCache) = 0;
  // *liveCache the nil id when none may become the recording.
  virtual int32_t FindLiveCacheToConvert(DbObjId* liveCache) = 0;
  virtual int32_t PerformPendingLiveCacheConversion(DbObjId newLiveCache, int32_t clipId, ZelCore* clip) = 0;
  virtual void Close() = 0;
};

// Database and media-manager jobs of the space side; each runs retried
// and answers its last status.
class TvSpaceStore {
 public:
  virtual ~TvSpaceStore() = default;
  // In one transaction: a stream of chunkKb/128 blocks and a live Recording
  // with it as its one part (logging "Error %s while creating cache file
  // part." / "... recording for cache." at level 6).
  virtual ZelStatus CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) = 0;
  // One more stream of sizeKb for the recording (`AllocateClipHelper`).
  virtual ZelStatus AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t clipFlag, int32_t* clipId,
                                       ref<ZelCore>* clip) = 0;
  virtual ZelStatus RemoveRecordingPart(DbObjId recording, int32_t fileId) = 0;
  // State 2, no parts, garbage bit, saved.
  virtual ZelStatus WipeOutDbObjects(DbObjId recording) = 0;
  virtual ZelStatus ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) = 0;
  // `TvDbUtil::DeleteRecording` with the cancel reason.
  virtual ZelStatus DeleteRecording(DbObjId recording, int32_t reason) = 0;
  virtual int32_t FHasTuningData(DbObjId recording) = 0;
  // An Anchor listed in the recording's Anchors.
  virtual ZelStatus AddAnchor(DbObjId recording, int32_t number, int32_t flags, ZelTime offset) = 0;
  // A Clip listed in the recording's Clips, unless 50 are there already
  // (answers 0 then). names: UTF-8 texts.
  struct ClipValues {
    std::vector<const char*> names;
    int32_t number = 0;
    int32_t fEndAnchor = 0;
    int32_t endAnchor = 0;
    int32_t fStartAnchor = 0;
    int32_t startAnchor = 0;
    ZelTime offset;
    ZelTime duration;
  };
  virtual ZelStatus AddClip(DbObjId recording, const ClipValues& clip) = 0;
};

// What TvRecorder supplies to the space side.
class TvRecorderSpace {
 public:
  virtual ~TvRecorderSpace() = default;
  virtual ZelMempool* GetSpacePool() = 0;
  virtual ZelLogger* GetLogger() = 0;
  virtual ZelDeadlineScheduler* GetDeadlineScheduler() = 0;
  virtual TvSpaceStore* GetSpaceStore() = 0;
  // Free kilobytes of the partition after refreshing the accounting; -1
  // for a partition the recorder does not keep.
  virtual int32_t GetFreeSpace(int32_t partition) = 0;
  // Disk reclaim (up to 10 attempts) for a claim of toBeat; userSaidOk is
  // one of kReclaimMayAsk, kReclaimViewerSaidYes, kReclaimNoOneToAsk. 0
  // when something was freed or the viewer must be asked (*needToAsk 1,
  // *ask the candidate); 0x9000c.
  virtual ZelStatus DeleteSomethingRetry(const TvPriority& toBeat, DbRecordingListItem* needing,
                                         int32_t userSaidOk, int32_t partition, int32_t* needToAsk,
                                         ref<DbRecordingListItem>* ask) = 0;
  // A new recording proxy for a live cache (null when there is no video manager).
  virtual void OpenLiveCacheProxy(ref<TvSpaceProxy>* out) = 0;
  virtual void SendRecorderEvent(const EvtEvent& event) = 0;
  // The live-cache action holding that recording, or null (borrowed).
  virtual TvLiveCacheAction* FindLiveCacheForRecording(DbObjId recording) = 0;
  // fresh takes old's place in the live-cache list (references move).
  virtual void ReplaceLiveCache(TvLiveCacheAction* old, TvLiveCacheAction* fresh) = 0;
  // 1 on a unit with a digital satellite tuner.
  virtual int32_t FHasSatelliteTuner() = 0;
};

// What `TvNormalRecording` supplies to its clip allocation.
class TvClipAllocationOwner {
 public:
  virtual ~TvClipAllocationOwner() = default;
  virtual TvRecorderSpace* GetRecorderSpace() = 0;
  virtual TvSpaceProxy* GetSpaceProxy() = 0;  // null without a proxy
  virtual DbRecordingListItem* GetItem() = 0;
  virtual DbObjId GetRecordingId() = 0;  // the item's recording
  virtual const char* GetRecordingName() = 0;
  virtual int32_t GetDiskBehavior() = 0;
  virtual int32_t GetDiskPartition() = 0;
  // The recording policy's deletion priority of `item` at this recording's
  // padded start (the item's own when item is null).
  virtual TvPriority GetDeletionPriorityAtStart(DbRecordingListItem* item) = 0;
  virtual ZelTime GetEndTime() = 0;
  virtual int32_t GetState() = 0;
  virtual void AddAllocatedSize(int32_t kb) = 0;
  virtual int32_t FDeletionTaskPending() = 0;
  virtual ZelStatus AddDeletionTask(ZelTime needed) = 0;
  virtual ZelStatus AddIncrementalAllocTask(ZelTime at) = 0;
  virtual ZelStatus StopAction() = 0;
  virtual ZelStatus Abort(const char* text) = 0;
  virtual ZelStatus Check() = 0;
  virtual ZelStatus ResetEndTime() = 0;
  virtual void AppendErrorString(const char* text) = 0;
};

// Rate limits of the disk behaviour, inclusive (kilobytes per second).
void GetKbPerSecondLimits(int32_t diskBehavior, int32_t* lowest, int32_t* highest);
// The rate within those limits (logging a clamp at level 3).
int32_t ClampKbPerSecond(ZelLogger* logger, int32_t diskBehavior, int32_t rate);
// Whole megabytes for span seconds (negative counts as 0) plus the margin,
// at most kMaxClipSizeKb.
int32_t ClipSizeForSpan(ZelTime span, ZelTime margin, int32_t kbPerSecond);

class TvClipAllocation {
 public:
  // owner outlives the allocation; clip ids are kept in pool.
  TvClipAllocation(TvClipAllocationOwner* owner, ZelMempool* pool);

  void SetKbPerSecond(int32_t rate);
  void ComputeClipSize(ZelTime span);
  // The clip size, with a bad one replaced by kMaxClipSizeKb (logged).
  int32_t GetClipSize();
  // One clip file; needed: from now (0 or less: at once). 0, 0x9000c,
  // 0x9000d (the viewer was asked), or another status.
  ZelStatus AllocateClip(int32_t addToRecording, ZelTime needed);
  ZelStatus IncrementalAlloc();
  // After `Check` read the position: schedules the next allocation.
  ZelStatus PlanAllocation(const TvClipPosition& position, ZelTime now);
  ZelStatus HandleRecorderEvent(const EvtEvent& event);
  ZelStatus DeletionTimeout();
  int32_t FOwnsClip(int32_t clipId) const { return clipIdsM.Contains(static_cast<uint32_t>(clipId)); }

  // Fields (of `TvNormalRecording`).
  int32_t clipIdM = 0;
  ref<ZelCore> clipM;
  int32_t fDeleteM = 0;
  int32_t clipSizeM = -1;
  int32_t kbPerSecondM = 0;
  int32_t fSmallClipM = 0;
  ZelArray clipIdsM;

 private:
  ZelStatus AskViewer(DbRecordingListItem* proposed, const TvPriority& claim, ZelTime needed);
  ZelLogger* Logger();
  TvClipAllocationOwner* ownerM;
};
