/*
 * Keeps live television as a recording made of chunks: it makes the recording, adds a chunk before
 * the current one is full and gives chunks back when the cache is long enough or others need the
 * space. Check, run repeatedly by a deadline task, reads the live position, frees an old chunk and
 * schedules AllocateFiles for when a new one is due. AllocateFiles and the creation loop call the
 * recorder's reclaim when the disk is full, which can in turn take a chunk from this action.
 * CreateRecordingObject must precede Associate, which needs the recording id.
 */
#include "pvr/recorder/livecache.h"

#include <cstdlib>

#include "db/schema/dblinktag.h"
#include "graphics/resourcemanager.h"
#include "media/tags/gxfields.h"
#include "media/tags/tvtaghandler.h"
#include "media/tags/tvtagmanager.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/spaceprogress.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

namespace {

// Chunks of a cache past which the oldest goes whatever the cache's length.
constexpr size_t kMaxLiveCacheChunks = 8;
constexpr int32_t kRecorderFacility = 3;

int64_t WholeSeconds(const ZelTime& t) { return t.Value() / ZelTime::kNsPerSec; }

// Level 0 comes back when there is no policy.
uint32_t LevelValue(int32_t level) {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy ? policy->GetLevelValue(level) : 0;
}

TvPriority WatchingNow() {
  TvPriority p;
  p.level = LevelValue(kLevelWatchingNow);
  return p;
}

}  // namespace

int32_t GetLiveCacheChunkKb(TvRecorderSpace* recorder) {
  // Test-only: a small chunk fills and frees within a test's time.
  if (const char* s = getenv(kLiveCacheChunkSetting)) {
    char* end = nullptr;
    long kb = strtol(s, &end, 10);
    // The whole text must be a number: 256k is ignored for its letter, 200 because it is no
    // multiple of 128. A value that fails any test falls through to the size chosen by tuner.
    if (end != s && *end == 0 && kb >= 128 && kb <= kLiveCacheChunkKbSatellite && kb % 128 == 0) {
      return static_cast<int32_t>(kb);
    }
  }
  return recorder->FHasSatelliteTuner() ? kLiveCacheChunkKbSatellite : kLiveCacheChunkKb;
}

// Alternates between trying to create the recording and deleting something, until the store has
// room. progress gets the free space before each deletion, and when it reports a stall the loop
// ends with kErrNothingToDelete, even if the deletions claimed success. Errors other than lack of
// space return at once.
ZelStatus CreateLiveCacheRecordingWithDeletion(TvRecorderSpace* recorder, int32_t* streamId, DbObjId* recording) {
  ZelLogger* log = recorder->GetLogger();
  int32_t chunk = GetLiveCacheChunkKb(recorder);
  TvSpaceProgress progress;
  for (;;) {
    ZelStatus s = recorder->GetSpaceStore()->CreateLiveCacheRecording(chunk, streamId, recording);
    if (s == 0) return 0;
    if (!IsOutOfSpace(s)) {
      log->Log(priemerg, "Error %s creating live cache", ZelErrorName(s));
      return s;
    }
    if (progress.Stalled(recorder->GetFreeSpace(kUserPartition))) {
      log->Log(priemerg, "Error %s during emergency deletion for new live cache", ZelErrorName(kErrNothingToDelete));
      return kErrNothingToDelete;
    }
    log->Log(priinfo, "Emergency deletion creating live cache");
    int32_t needToAsk = 0;
    ref<DbRecordingListItem> ask;
    s = recorder->DeleteSomethingRetry(WatchingNow(), nullptr, kReclaimNoOneToAsk, kUserPartition, &needToAsk, &ask);
    // A question instead of a deletion has freed nothing, and nobody is there to answer it;
    // without this the loop would go round again.
    if (s == 0 && needToAsk) s = kErrNothingToDelete;
    if (s != 0) {
      log->Log(priemerg, "Error %s during emergency deletion for new live cache", ZelErrorName(s));
      return s;
    }
  }
}

// Measures what would remain without the oldest chunk: from the start of the second to the end of
// the newest written one. If the set length were 1800 s, a remainder of 1811 s lets the oldest go
// and 1810 s does not. An unwritten second chunk rules the length test out. With 9 chunks or more
// the answer is yes anyway.
int32_t FCanFreeOldestChunk(const TvClipPosition& live) {
  const std::vector<TvClipPositionEntry>& c = live.clips;
  if (c.size() >= 2 && c[1].state != 0) {
    ZelTime newest = c[1].end;
    for (size_t i = c.size(); i-- > 1;) {
      if (c[i].state != 0) {
        newest = c[i].end;
        break;
      }
    }
    ZelTime length = RmGetTime(kRmLiveCacheLength) + ZelTime(10 * ZelTime::kNsPerSec);
    if (newest - c[1].start > length) return 1;
  }
  return c.size() > kMaxLiveCacheChunks;
}

TvLiveCacheCheckTask::TvLiveCacheCheckTask(TvLiveCacheAction* action, ZelTime delay, int32_t windowSeconds)
    : ZelDeadlineTask("LiveCache", delay, 1, windowSeconds, 0, 1), actionM(action) {}

int32_t TvLiveCacheCheckTask::Run(int32_t) {
  // Check drops and replaces the action's checkTaskM, which can be this very task, so a local
  // reference holds the action for the whole run.
  ref<TvLiveCacheAction> action = actionM;
  ZelStatus s = action->Check();
  if (s != 0) ZelLog(0, prierr, "TvLiveCacheCheckTask::Run", "error %s", ZelErrorName(s));
  return 0;
}

TvLiveCacheAllocateTask::TvLiveCacheAllocateTask(TvLiveCacheAction* action, ZelTime delay, int32_t windowSeconds)
    : ZelDeadlineTask("AllocateLiveCache", delay, 1, windowSeconds, 2, 1), actionM(action) {}

int32_t TvLiveCacheAllocateTask::Run(int32_t) {
  ref<TvLiveCacheAction> action = actionM;
  ZelStatus s = action->AllocateFiles();
  if (s != 0) ZelLog(0, prierr, "TvLiveCacheAllocateTask::Run", "error %s", ZelErrorName(s));
  return 0;
}

TvLiveCacheAction::TvLiveCacheAction(TvRecorderSpace* recorder)
    : recordingIdM(DbNullObjId), recorderM(recorder) {
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nLogIdM = kRecorderFacility;
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (Pool()) ZelString("Recorder");
  loggerM = logger;
}

TvLiveCacheAction::~TvLiveCacheAction() {
  if (proxyM) proxyM->Close();
}

int32_t TvLiveCacheAction::ChunkKb() { return GetLiveCacheChunkKb(recorderM); }

ZelStatus TvLiveCacheAction::HandleTagData(GXDataType* tag, const TvTagRecord& record) {
  // Preview tags are filed under the cache's recording id, where the first Check and FreeChunk
  // find them for removal. Other kinds, and a missing manager, count as success.
  if (!tag || tag->TypeCode() != kTagKindPreview) return 0;
  ref<TvTagManager> manager;
  GetTagManager(&manager);
  if (!manager) return 0;
  return manager->AddTag(recordingIdM, record, ref<GXDataType>(tag));
}

int32_t TvLiveCacheAction::FOwnsClip(int32_t streamId) {
  TvClipPosition live;
  if (!proxyM || proxyM->GetLivePosition(&live) != 0) return 0;
  for (const TvClipPositionEntry& c : live.clips) {
    if (c.clipId == streamId) return 1;
  }
  return 0;
}

void TvLiveCacheAction::DumpState(ZelDumper* dumper) {
  dumper->DumpCString("type", "LiveCacheAction");
  dumper->DumpInt("idRecordingM.idFile", static_cast<int32_t>(recordingIdM.idFile));
}

ZelStatus TvLiveCacheAction::CreateRecordingObject(int32_t* streamId) {
  ZelStatus s = CreateLiveCacheRecordingWithDeletion(recorderM, streamId, &recordingIdM);
  if (s != 0) {
    ZelLog(0, prierr, "TvLiveCacheAction", "Error %s from CreateLiveCacheRecordingWithDeletion", ZelErrorName(s));
    return s;
  }
  firstStreamIdM = *streamId;
  // One chunk to begin with; AllocateFiles adds one for each chunk the proxy accepts and FreeChunk
  // takes one off.
  cacheSizeM = ChunkKb();
  return 0;
}

ZelStatus TvLiveCacheAction::Associate() {
  recorderM->OpenLiveCacheProxy(&proxyM);
  ZelStatus s = proxyM ? proxyM->AssociateWithLiveCache(recordingIdM) : kErrRecordingNotInProgress;
  if (s != 0) loggerM->Log(prierr, "%s returned from AssociateWithLiveCache", ZelErrorName(s));
  // The check is scheduled even after a failed association; Check reschedules itself and returns
  // early until the proxy reports live caching.
  ScheduleCheck();
  return s;
}

void TvLiveCacheAction::ScheduleCheck() {
  // At most one check is pending. Were the interval 60 s and the window 10 s, it would be added
  // with a delay of 70 s.
  if (checkTaskM) return;
  int32_t window = static_cast<int32_t>(WholeSeconds(RmGetTime(kRmCheckWindow)));
  checkTaskM = new (Pool()) TvLiveCacheCheckTask(this, RmGetTime(kRmCheckInterval) + RmGetTime(kRmCheckWindow), window);
  recorderM->GetDeadlineScheduler()->Add(checkTaskM.get());
}

void TvLiveCacheAction::ScheduleAllocate(ZelTime delay) {
  ZelDeadlineScheduler* scheduler = recorderM->GetDeadlineScheduler();
  // A later estimate replaces the pending one, so two allocations never wait side by side.
  if (allocateTaskM) {
    scheduler->Remove(allocateTaskM.get());
    allocateTaskM = nullptr;
  }
  int32_t window = static_cast<int32_t>(WholeSeconds(RmGetTime(kRmAllocWindow)));
  allocateTaskM = new (Pool()) TvLiveCacheAllocateTask(this, delay, window);
  scheduler->Add(allocateTaskM.get());
}

void TvLiveCacheAction::RemoveTasks() {
  ZelDeadlineScheduler* scheduler = recorderM->GetDeadlineScheduler();
  if (checkTaskM) scheduler->Remove(checkTaskM.get());
  if (allocateTaskM) scheduler->Remove(allocateTaskM.get());
  checkTaskM = nullptr;
  allocateTaskM = nullptr;
}

void TvLiveCacheAction::CloseProxy() {
  if (proxyM) proxyM->Close();
  proxyM = nullptr;
}

ZelStatus TvLiveCacheAction::Check() {
  // The running task has left the scheduler already; a direct call must
  // not leave a second check pending.
  if (checkTaskM) recorderM->GetDeadlineScheduler()->Remove(checkTaskM.get());
  checkTaskM = nullptr;
  // Scheduled before any other work, so none of the early returns below can end the chain of
  // checks.
  ScheduleCheck();
  if (!proxyM || proxyM->GetInputState() != kInputStateLiveCaching) return 0;
  // Happens once, at the first check that finds live caching under way: tags already filed under
  // this recording id are cleared.
  if (fFirstCheckM) {
    fFirstCheckM = 0;
    ref<TvTagManager> manager;
    GetTagManager(&manager);
    if (manager) manager->RemoveList(recordingIdM);
  }
  TvClipPosition live;
  ZelStatus s = proxyM->GetLivePosition(&live);
  if (s != 0) {
    loggerM->Log(prierr, "%s returned from GetLivePostion", ZelErrorName(s));
    return 0;
  }
  if (FCanFreeOldestChunk(live)) {
    s = FreeOldestChunk();
    if (s != 0) loggerM->Log(prierr, "Error deleting live cache clip: %s", ZelErrorName(s));
  }
  // MaxTime stands for no known end, and with it no allocation is scheduled. The full time of the
  // current chunk, less the live position, replaces it when iCurrent is a valid index and that
  // time is not negative.
  ZelTime remaining = TvDbUtil::MaxTime();
  if (live.iCurrent >= 0 && static_cast<size_t>(live.iCurrent) < live.clips.size()) {
    ZelTime projected = live.clips[live.iCurrent].full;
    if (projected < ZelTime()) {
      ZelLog(0, priinfo, "Recorder", "projectedMaxTime < 0");
    } else {
      remaining = projected - live.position;
    }
  }
  if (remaining == TvDbUtil::MaxTime()) return 0;
  for (const TvClipPositionEntry& c : live.clips) {
    if (c.state == 0) return 0;  // a chunk is already waiting
  }
  // With 300 s left and a lead of 120 s the task is due in 180 s; with 100 s left the delay is -20
  // s, which is logged and still scheduled.
  ZelTime delay = remaining - RmGetTime(kRmAllocLead);
  if (delay < ZelTime()) {
    loggerM->Log(priinfo, "Adding allocate task already %ld sec late", static_cast<long>(-WholeSeconds(delay)));
  }
  ScheduleAllocate(delay);
  return 0;
}

ZelStatus TvLiveCacheAction::AllocateFiles() {
  if (allocateTaskM) recorderM->GetDeadlineScheduler()->Remove(allocateTaskM.get());
  allocateTaskM = nullptr;
  loggerM->Log(priinfo, "AllocateFiles for live cache");
  TvPriority toBeat = WatchingNow();
  int32_t chunk = ChunkKb();
  TvSpaceProgress progress;
  int32_t reused = 0;
  for (;;) {
    // Free space is read anew on each round, after whatever the last one deleted, and the same
    // figure feeds the stall test.
    int32_t free = recorderM->GetFreeSpace(kUserPartition);
    if (progress.Stalled(free)) {
      loggerM->Log(prierr, "Error %s from DeleteSomething", ZelErrorName(kErrNothingToDelete));
      return kErrNothingToDelete;
    }
    if (free >= chunk) {
      int32_t fileId = 0;
      ref<ZelCore> clip;
      ZelStatus s = recorderM->GetSpaceStore()->AllocateClipHelper(recordingIdM, chunk, 0, &fileId, &clip);
      if (s == 0) {
        s = proxyM ? proxyM->AddFile(fileId, clip.get()) : kErrRecordingNotInProgress;
        if (s != 0) {
          loggerM->Log(prierr, "Unexpected error %s Adding file to proxy", ZelErrorName(s));
          // The media never got the chunk and nothing would ever free it:
          // every later try would take another one off the disk.
          if (ZelStatus r = recorderM->GetSpaceStore()->RemoveRecordingPart(recordingIdM, fileId))
            ZelLog(0, prierr, "Recorder", "DISASTER!! Leaked live cache file: %ld (%s)", static_cast<long>(fileId),
                   ZelErrorName(r));
          return s;
        }
        cacheSizeM += chunk;
        return 0;
      }
      // Out of space in spite of the figure above is no failure yet: it falls through to the
      // deletion.
      if (!IsOutOfSpace(s)) {
        loggerM->Log(prierr, "Unexpected error allocating for the cache: %s", ZelErrorName(s));
        return s;
      }
    }
    int32_t needToAsk = 0;
    ref<DbRecordingListItem> ask;
    // Live television asks nobody: what the viewer keeps stays.
    ZelStatus s =
        recorderM->DeleteSomethingRetry(toBeat, nullptr, kReclaimNoOneToAsk, kUserPartition, &needToAsk, &ask);
    if (s == 0 && !needToAsk) continue;
    // Nothing else may go (the disk is full of what the viewer keeps): the
    // cache's own oldest chunk makes room for the next, once. Without it
    // the writer stops at the end of its last chunk and live television
    // stands still until the viewer deletes something.
    if ((s == kErrNothingToDelete || (s == 0 && needToAsk)) && !reused && FMayReuseOldestChunk()) {
      // Set before the attempt, so that one call takes back at most one chunk.
      reused = 1;
      loggerM->Log(priinfo, "Nothing to delete: the live cache takes back its oldest chunk");
      if ((s = FreeOldestChunk()) == 0) continue;
      return s;
    }
    if (s != 0) {
      loggerM->Log(prierr, "Error %s from DeleteSomething", ZelErrorName(s));
      return s;
    }
    return kErrNothingToDelete;
  }
}

// With the oldest chunk ending at 600 s, a viewer at 600 s lets it go and one at 599 s keeps it.
// An unreadable position counts as no.
int32_t TvLiveCacheAction::FMayReuseOldestChunk() {
  TvClipPosition live;
  if (!proxyM || proxyM->GetLivePosition(&live) != 0) return 0;
  const std::vector<TvClipPositionEntry>& c = live.clips;
  // A later chunk is written (the oldest is not the writer's), and the
  // viewer is not watching the oldest.
  return c.size() >= 2 && c[0].state != 0 && c[1].state != 0 && !(live.playTime < c[0].end);
}

ZelStatus TvLiveCacheAction::FreeOldestChunk() {
  TvClipPosition live;
  ZelStatus s = proxyM ? proxyM->GetLivePosition(&live) : kErrRecordingNotInProgress;
  if (s != 0) {
    loggerM->Log(prierr, "%s returned from GetLivePostion", ZelErrorName(s));
    return s;
  }
  int32_t unwritten = 0;
  for (const TvClipPositionEntry& c : live.clips) unwritten += c.state == 0;
  // With two or more chunks still unwritten one of those goes, which leaves at least one for the
  // writer to move into; otherwise a written one goes.
  return FreeChunk(unwritten > 1);
}

// Decides without changing anything, so FHasChunkForSpace can ask and FreeChunkForSpace can act by
// the same rule. Take four chunks, the last unwritten and the writer in the third: a viewer past
// the first gives kOldestWritten, a viewer in the first gives kUnwritten. Were the last one
// written too, with the writer in it, a viewer in the first would get kOldestWritten as well.
TvChunkForSpace ChunkForSpace(const TvClipPosition& live) {
  const std::vector<TvClipPositionEntry>& c = live.clips;
  int32_t n = static_cast<int32_t>(c.size());
  int32_t unwritten = 0, oldest = -1, newest = -1;
  for (int32_t i = 0; i < n; i++) {
    if (c[i].state == 0) {
      unwritten++;
    } else {
      if (oldest < 0) oldest = i;
      newest = i;
    }
  }
  // Two chunks are the least a cache turns over in: with one the writer
  // stops at its end and live TV freezes until a recording goes, so a
  // recording that needs room does without the cache's chunks then.
  if (n < 3) return TvChunkForSpace::kNone;
  if (unwritten > 1) return TvChunkForSpace::kUnwritten;
  // The writer is in the newest written chunk when the report names none.
  int32_t writer = live.iCurrent >= 0 && live.iCurrent < n && c[live.iCurrent].state != 0 ? live.iCurrent : newest;
  bool oldestMayGo = oldest >= 0 && oldest != writer;
  if (oldestMayGo && !(live.playTime < c[oldest].end)) return TvChunkForSpace::kOldestWritten;
  if (unwritten == 1) return TvChunkForSpace::kUnwritten;
  // Only the chunk the viewer watches is left: the recording that needs
  // the room wins, and the media moves the viewer on to the next chunk.
  return oldestMayGo ? TvChunkForSpace::kOldestWritten : TvChunkForSpace::kNone;
}

int32_t TvLiveCacheAction::FHasChunkForSpace() {
  TvClipPosition live;
  if (!proxyM || proxyM->GetLivePosition(&live) != 0) return 0;
  return ChunkForSpace(live) != TvChunkForSpace::kNone;
}

ZelStatus TvLiveCacheAction::FreeChunkForSpace() {
  // The position is read again because writer and viewer may have moved since FHasChunkForSpace
  // was asked.
  TvClipPosition live;
  ZelStatus s = proxyM ? proxyM->GetLivePosition(&live) : kErrRecordingNotInProgress;
  if (s != 0) {
    loggerM->Log(prierr, "%s returned from GetLivePostion", ZelErrorName(s));
    return s;
  }
  switch (ChunkForSpace(live)) {
    case TvChunkForSpace::kUnwritten:
      return FreeChunk(1);
    case TvChunkForSpace::kOldestWritten:
      return FreeChunk(0);
    case TvChunkForSpace::kNone:
      break;
  }
  loggerM->Log(priinfo, "No live cache chunk may go now");
  return kErrNothingToDelete;
}

// Needs a proxy: both callers have read the position through it first. The media lets go of the
// file and names it, then its tags go, and the storage is released last, so nothing is deleted
// while the media still holds it.
ZelStatus TvLiveCacheAction::FreeChunk(int32_t unwritten) {
  int32_t fileId = 0;
  ZelStatus s = unwritten ? proxyM->RemoveUnwrittenLiveFile(&fileId) : proxyM->RemoveWrittenLiveFile(&fileId);
  if (s != 0) {
    loggerM->Log(prierr, "%s returned from RemoveWritten/UnwrittenLiveFile", ZelErrorName(s));
    return s;
  }
  ref<TvTagManager> manager;
  GetTagManager(&manager);
  if (manager) {
    s = manager->RemoveStreamTags(recordingIdM, static_cast<uint32_t>(fileId));
    if (s != 0) {
      loggerM->Log(prierr, "%s returned from RemoveTagsFromStreamFile", ZelErrorName(s));
      return s;
    }
  }
  loggerM->Log(priinfo, "Free live cache chunk: %ld", static_cast<long>(fileId));
  s = recorderM->GetSpaceStore()->RemoveRecordingPart(recordingIdM, fileId);
  if (s != 0) {
    ZelLog(0, prierr, "Recorder", "DISASTER!! Leaked live cache file: %ld", static_cast<long>(fileId));
    return s;
  }
  // Counted off only after the store has removed the part, so a chunk that stayed on disk stays in
  // the size.
  cacheSizeM -= ChunkKb();
  return 0;
}

// Gives the recorder the level by which it compares caches. Two chunks or fewer, or an unreadable
// position, count as being watched, and so does a viewer still inside the first chunk. Past it, a
// cache whose oldest chunk can be freed gets kLevelCacheMayShrink and any other kLevelCacheKeep.
uint32_t TvLiveCacheAction::GetDeletionLevel() {
  TvClipPosition live;
  if (!proxyM || proxyM->GetLivePosition(&live) != 0 || live.clips.size() <= 2) {
    return LevelValue(kLevelWatchingNow);
  }
  int32_t level;
  if (live.playTime < live.clips[0].end) {
    level = kLevelWatchingNow;
  } else {
    level = FCanFreeOldestChunk(live) ? kLevelCacheMayShrink : kLevelCacheKeep;
  }
  return LevelValue(level);
}

ZelStatus TvLiveCacheAction::WipeOutDbObjects() { return recorderM->GetSpaceStore()->WipeOutDbObjects(recordingIdM); }
