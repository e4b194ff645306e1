/*
 * Lets the space code run against memory alone, with answers and failures chosen by the test. A
 * test sets fields on FakeOwner, FakeSpace and FakeProxy, runs the code through the interfaces
 * they implement, then reads their call lists, events and counters. FakeOwner hands out the other
 * two by raw pointer, so they must be set first and outlive it. FakeSpace plays recorder and store
 * at once, joined by one free-space counter that allocations lower and reclaims raise. Positions
 * are built in seconds, and SpaceVolume supplies the resources and the policy.
 */
#pragma once
// Stand-ins for what the space side asks of the recorder, the database and
// the video manager: a partition whose free space the store's allocations
// and a scripted disk reclaim move, and a proxy whose positions the test
// sets. Every call is recorded so that a test can read what was asked.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/livecache.h"
#include "pvr/recorder/livecacheconversion.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/spaceprogress.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "runtime/deadline.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"

namespace spacetest {

constexpr int64_t kNs = ZelTime::kNsPerSec;
inline ZelTime Sec(int64_t s) { return ZelTime(s * kNs); }

class FakeProxy : public TvSpaceProxy {
 public:
  TvClipPosition live, record;
  // A nonzero status makes the matching position call fail; zero lets it answer from live or
  // record.
  int32_t liveStatus = 0, recordStatus = 0, inputState = kInputStateLiveCaching, sessionType = 13;
  int32_t addFileStatus = 0, removeStatus = 0;
  // The search for a cache to convert succeeds even with this null id, so "none found" shows in
  // the id and not in the status.
  DbObjId convertible = DbNullObjId;
  int32_t convertStatus = 0;
  std::vector<std::string> calls;

  // The comma expression copies the position and then yields 0. On a failure status the output
  // stays untouched.
  int32_t GetLivePosition(TvClipPosition* out) override { return liveStatus ? liveStatus : (*out = live, 0); }
  int32_t GetRecordPosition(TvClipPosition* out) override { return recordStatus ? recordStatus : (*out = record, 0); }
  int32_t GetInputState() override { return inputState; }
  int32_t GetSessionType() override { return sessionType; }
  int32_t AddFile(int32_t clipId, ZelCore*) override {
    // Recorded before the status is returned, so failed attempts appear in the list too.
    calls.push_back("AddFile " + std::to_string(clipId));
    return addFileStatus;
  }
  // Drops the oldest chunk of the live position, as the media manager does.
  int32_t RemoveWrittenLiveFile(int32_t* fileId) override { return Remove("RemoveWritten", fileId); }
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId) override { return Remove("RemoveUnwritten", fileId); }
  int32_t AssociateWithLiveCache(DbObjId id) override {
    calls.push_back("Associate " + std::to_string(id.idFile));
    return 0;
  }
  int32_t FindLiveCacheToConvert(DbObjId* out) override {
    *out = convertible;
    return 0;
  }
  int32_t PerformPendingLiveCacheConversion(DbObjId fresh, int32_t clipId, ZelCore*) override {
    calls.push_back("Convert " + std::to_string(fresh.idFile) + " " + std::to_string(clipId));
    return convertStatus;
  }
  void Close() override { calls.push_back("Close"); }

 private:
  // Both kinds of removal take the front chunk without looking at its state; the recorded word is
  // what tells them apart. A scripted failure removes nothing and leaves fileId alone.
  int32_t Remove(const char* what, int32_t* fileId) {
    calls.push_back(what);
    if (removeStatus) return removeStatus;
    // With chunks 1000 and 1001, two calls return those ids in turn and a third gets this error.
    if (live.clips.empty()) return 0x40012;
    *fileId = live.clips.front().clipId;
    live.clips.erase(live.clips.begin());
    return 0;
  }
};

// One scripted answer of disk reclaim: its status, whether the viewer must
// be asked, and how many kilobytes it frees.
struct Reclaim {
  ZelStatus status = 0;
  int32_t needToAsk = 0;
  int32_t freedKb = 0;
};

// Implements both sides in one object, so that space taken through the store is at once visible to
// the recorder's free-space query.
class FakeSpace : public TvRecorderSpace, public TvSpaceStore {
 public:
  explicit FakeSpace(ZelMempool* pool) : poolM(pool) {
    ZelLogger* logger = new (pool) ZelLogger();
    logger->nDefaultLevelM = 6;
    logger->pNameM = new (pool) ZelString("TvRecorder");
    loggerM = logger;
    schedulerM = new (pool) ZelDeadlineScheduler();
  }
  // Each pass removes the task at index 0, so the loop ends when the scheduler is empty.
  ~FakeSpace() override {
    // Tasks hold their actions: drop them before the pool goes.
    while (schedulerM->Count() > 0) schedulerM->Remove(static_cast<ZelDeadlineTask*>(schedulerM->tasksM.Get(0).get()));
  }

  int32_t freeKb = 0;
  int32_t satellite = 0;
  std::deque<Reclaim> reclaims;  // empty: 0x9000c
  int32_t reclaimCalls = 0;
  // These hold the arguments of the latest reclaim call; earlier ones are overwritten.
  TvPriority lastToBeat;
  int32_t lastUserOk = -1, lastPartition = -1;
  ref<DbRecordingListItem> askAbout;
  std::vector<EvtEvent> events;
  ZelStatus createStatus = 0;      // once, then success
  // Stays in force until the test clears it, unlike createStatus, which resets itself.
  ZelStatus allocateStatus = 0;    // every allocation
  ZelStatus removePartStatus = 0;
  // Live-cache chunks and clips draw from this one counter, so their ids never collide within a
  // FakeSpace unless a test resets it.
  int32_t nextStream = 1000;
  uint32_t nextRecording = 500;
  // Maps a recording's file id to its stream ids in order of allocation.
  std::map<uint32_t, std::vector<int32_t>> parts;
  std::vector<std::string> calls;
  ref<TvSpaceProxy> nextProxy;
  std::vector<ref<TvLiveCacheAction>> caches;  // the recorder's list holds its caches

  // TvRecorderSpace
  ZelMempool* GetSpacePool() override { return poolM; }
  ZelLogger* GetLogger() override { return loggerM.get(); }
  ZelDeadlineScheduler* GetDeadlineScheduler() override { return schedulerM.get(); }
  TvSpaceStore* store = this;  // a test may put the real one here
  TvSpaceStore* GetSpaceStore() override { return store; }
  // Partitions other than the user partition report -1, not 0.
  int32_t GetFreeSpace(int32_t partition) override { return partition == kUserPartition ? freeKb : -1; }
  ZelStatus DeleteSomethingRetry(const TvPriority& toBeat, DbRecordingListItem*, int32_t userOk, int32_t partition,
                                 int32_t* needToAsk, ref<DbRecordingListItem>* ask) override {
    // Counted before any answer is chosen, so calls that find nothing to delete are included.
    reclaimCalls++;
    lastToBeat = toBeat, lastUserOk = userOk, lastPartition = partition;
    *needToAsk = 0;
    if (reclaims.empty()) return kErrNothingToDelete;
    Reclaim r = reclaims.front();
    // With answers freeing 100 and 200, the first call frees 100 and each later one 200. A test
    // that wants reclaim to run dry must end the queue with a failing answer.
    if (reclaims.size() > 1) reclaims.pop_front();  // the last answer repeats
    // The space is added whatever the status is, so an answer can fail and still free something.
    freeKb += r.freedKb;
    // The item to ask about is written only when a question is needed; otherwise the caller's
    // reference keeps its value.
    if (r.needToAsk) *needToAsk = 1, *ask = askAbout;
    return r.status;
  }
  void OpenLiveCacheProxy(ref<TvSpaceProxy>* out) override { *out = nextProxy; }
  void SendRecorderEvent(const EvtEvent& e) override { events.push_back(e); }
  TvLiveCacheAction* FindLiveCacheForRecording(DbObjId id) override {
    for (const ref<TvLiveCacheAction>& c : caches)
      if (c->GetRecordingId() == id) return c.get();
    return nullptr;
  }
  void ReplaceLiveCache(TvLiveCacheAction* old, TvLiveCacheAction* fresh) override {
    for (ref<TvLiveCacheAction>& c : caches)
      if (c.get() == old) c = fresh;
    calls.push_back("ReplaceLiveCache");
  }
  int32_t FHasSatelliteTuner() override { return satellite; }

  // TvSpaceStore: allocations take from the free space like the file system.
  ZelStatus CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) override {
    calls.push_back("CreateLiveCacheRecording " + std::to_string(chunkKb));
    // std::exchange hands out the scripted status and sets it to 0 in one step, so a retry goes on
    // to the space check.
    if (createStatus) return std::exchange(createStatus, 0);
    // A request for exactly the free amount succeeds: 100 of 100 leaves 0, while 101 fails and
    // changes nothing.
    if (chunkKb > freeKb) return kErrFsNotEnoughSpace;
    freeKb -= chunkKb;
    *streamId = nextStream++;
    *recording = DbObjId{nextRecording++, -1};
    // The first chunk is entered as a part at once, so RemoveRecordingPart can find it later.
    parts[recording->idFile].push_back(*streamId);
    return 0;
  }
  ZelStatus AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t clipFlag, int32_t* clipId,
                               ref<ZelCore>*) override {
    calls.push_back("AllocateClipHelper " + std::to_string(sizeKb) + " " + std::to_string(clipFlag));
    // Checked ahead of the space, so a scripted failure takes no kilobytes and uses up no stream
    // id. The last output parameter is not written on any path.
    if (allocateStatus) return allocateStatus;
    if (sizeKb > freeKb) return kErrFsNotEnoughSpace;
    freeKb -= sizeKb;
    *clipId = nextStream++;
    parts[recording.idFile].push_back(*clipId);
    return 0;
  }
  ZelStatus RemoveRecordingPart(DbObjId recording, int32_t fileId) override {
    // Removing a part neither raises freeKb nor adds to calls; a test sees it in parts.
    if (removePartStatus) return removePartStatus;
    // The index operator creates an empty list for an unknown recording, and the search then ends
    // in the not-found error.
    std::vector<int32_t>& p = parts[recording.idFile];
    for (size_t i = 0; i < p.size(); i++) {
      if (p[i] == fileId) {
        // Erasing shifts the later indices, so the loop is left right after it.
        p.erase(p.begin() + static_cast<long>(i));
        return 0;
      }
    }
    return kErrRecorderNotFound;
  }
  ZelStatus WipeOutDbObjects(DbObjId recording) override {
    calls.push_back("Wipe " + std::to_string(recording.idFile));
    // Drops all parts of the recording together. freeKb stays as it was, so a test that expects
    // space back has to add it itself.
    parts.erase(recording.idFile);
    return 0;
  }
  ZelStatus ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) override {
    // Target comes before source, and the times are cut to whole seconds: 1.9 s is recorded as 1.
    calls.push_back("ConvertFromLive " + std::to_string(target.idFile) + " " + std::to_string(source.idFile) + " " +
                    std::to_string(start.Value() / kNs) + " " + std::to_string(stop.Value() / kNs));
    return 0;
  }
  ZelStatus DeleteRecording(DbObjId recording, int32_t reason) override {
    calls.push_back("DeleteRecording " + std::to_string(recording.idFile) + " " + std::to_string(reason));
    return 0;
  }
  int32_t tuningData = 1;
  int32_t FHasTuningData(DbObjId) override { return tuningData; }
  ZelStatus AddAnchor(DbObjId, int32_t number, int32_t flags, ZelTime offset) override {
    // Unlike the conversion times, the offset is recorded undivided, in nanoseconds, so small
    // shifts stay visible.
    calls.push_back("Anchor " + std::to_string(number) + " " + std::to_string(flags) + " " +
                    std::to_string(offset.Value()));
    return 0;
  }
  std::vector<ClipValues> clips;
  ZelStatus AddClip(DbObjId, const ClipValues& clip) override {
    // Kept as whole values, in order of the calls, so a test can compare single fields.
    clips.push_back(clip);
    return 0;
  }

 private:
  // Not owned: the pool must outlive this object, as the logger and the scheduler are allocated
  // from it.
  ZelMempool* poolM;
  ref<ZelLogger> loggerM;
  ref<ZelDeadlineScheduler> schedulerM;
};

// A chunk or clip of a position: id, written state, start, end, full (s).
inline TvClipPositionEntry Clip(int32_t id, int32_t state, int64_t start, int64_t end, int64_t full, int32_t kb = 0) {
  TvClipPositionEntry e;
  // Sec turns the three times into nanoseconds; a size that is left out stays 0.
  e.clipId = id, e.state = state, e.start = Sec(start), e.end = Sec(end), e.full = Sec(full), e.sizeKb = kb;
  return e;
}

// A recording action as the space side sees it; every call is recorded.
struct FakeOwner : TvConversionOwner {
  // Both pointers are borrowed and null until the test sets them.
  FakeSpace* space = nullptr;
  FakeProxy* proxy = nullptr;
  ref<DbRecordingListItem> item;
  int32_t diskBehavior = 5, partition = kUserPartition, state = 3, deletionPending = 0;
  // claim is the answer about the recording itself, proposedPriority the answer about another
  // item.
  TvPriority claim{15, 0, 0};
  TvPriority proposedPriority{8, 0, 0};
  ZelTime end;
  int32_t allocated = 0;
  std::vector<std::string> calls;

  TvRecorderSpace* GetRecorderSpace() override { return space; }
  TvSpaceProxy* GetSpaceProxy() override { return proxy; }
  DbRecordingListItem* GetItem() override { return item.get(); }
  DbObjId recording{77, -1};
  DbObjId GetRecordingId() override { return recording; }
  const char* GetRecordingName() override { return "News"; }
  int32_t GetDiskBehavior() override { return diskBehavior; }
  int32_t GetDiskPartition() override { return partition; }
  TvPriority GetDeletionPriorityAtStart(DbRecordingListItem* other) override {
    // A null item asks for the recording's own claim; any other item gets the same proposed
    // priority, whichever it is.
    return other ? proposedPriority : claim;
  }
  ZelTime GetEndTime() override { return end; }
  int32_t GetState() override { return state; }
  // Adds up over all calls, so a test sees the total and not the single sizes.
  void AddAllocatedSize(int32_t kb) override { allocated += kb; }
  int32_t FDeletionTaskPending() override { return deletionPending; }
  ZelStatus AddDeletionTask(ZelTime needed) override {
    calls.push_back("AddDeletionTask " + std::to_string(needed.Value() / kNs));
    // Later queries now report a pending task. Nothing here clears the flag, so a test that plays
    // the task's run must reset it.
    deletionPending = 1;
    return 0;
  }
  ZelStatus AddIncrementalAllocTask(ZelTime at) override {
    calls.push_back("AddIncrementalAllocTask " + std::to_string(at.Value() / kNs));
    return 0;
  }
  ZelStatus StopAction() override {
    // Recorded without changing state, so GetState answers as before until the test sets it.
    calls.push_back("StopAction");
    return 0;
  }
  ZelStatus Abort(const char* text) override {
    calls.push_back(std::string("Abort ") + text);
    return 0;
  }
  ZelStatus Check() override {
    calls.push_back("Check");
    return 0;
  }
  ZelStatus ResetEndTime() override {
    calls.push_back("ResetEndTime");
    return 0;
  }
  void AppendErrorString(const char* text) override { calls.push_back(std::string("Error ") + text); }

  ZelTime showingStart;
  int32_t quality = 0;
  ZelTime GetShowingStart() override { return showingStart; }
  int32_t GetRecordQuality() override { return quality; }
  // Stays 77 even after SetItemRecording has moved the current recording to another id, which
  // keeps the two apart.
  DbObjId GetScheduledRecordingId() override { return DbObjId{77, -1}; }
  void SetItemRecording(DbObjId id) override {
    // The new id is stored as well as recorded, so GetRecordingId returns it from then on.
    recording = id;
    calls.push_back("SetItemRecording " + std::to_string(id.idFile));
  }
  ZelStatus StartConverted(ZelTime start) override {
    calls.push_back("StartConverted " + std::to_string(start.Value() / kNs));
    return 0;
  }
};

// The recorder's time resources, short: lead 30, window 5, end lead 0,
// answer 60, check 10 + 5, cache length 600 seconds; live-cache quality 3.
struct SpaceVolume : rectest::RecorderVolume {
  ref<TvRecordingPolicy> policy;
  void SetUp() override {
    RecorderVolume::SetUp();
    UseResources({{0x18,
                   {{0x20, "30"}, {0x21, "5"}, {0x22, "0"}, {0x23, "60"}, {0x24, "10"}, {0x25, "5"}, {0x29, "600"}}},
                  {0x12, {{0x14, "3"}}}});
    // Created after the resources are in place, so the policy never meets a volume without them.
    policy = new (pool) TvKeluRecordingPolicy();
  }
  void TearDown() override {
    // The policy was allocated from the volume's pool, so its reference has to go before the base
    // class tears the volume down.
    policy = nullptr;
    RecorderVolume::TearDown();
  }
};

}  // namespace spacetest
