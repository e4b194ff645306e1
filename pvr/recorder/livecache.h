#pragma once
// The database side of an input's live cache: a Recording whose parts are
// the chunks the media pipeline writes, the next chunk allocated before the
// current one fills, the oldest freed when the cache is long enough or when
// disk reclaim picks it. Runs on the recorder's thread, in its heartbeat.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "runtime/deadline.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zeltime.h"

class GXDataType;
class ZelDumper;
struct TvTagRecord;

// Chunk sizes (kilobytes): with and without a digital satellite tuner.
constexpr int32_t kLiveCacheChunkKbSatellite = 0x40000;
constexpr int32_t kLiveCacheChunkKb = 0x33000;
// A test-only setting: the chunk size in kilobytes (a multiple of 128),
// so that a test fills and frees chunks quickly.
constexpr const char* kLiveCacheChunkSetting = "KELU_LIVECACHE_CHUNK_KB";
// Input state "live caching".
constexpr int32_t kInputStateLiveCaching = 2;
// The tag kind the live cache keeps (previews).
constexpr int32_t kTagKindPreview = 12;
// Deletion levels of the recording policy a live cache answers with.
constexpr int32_t kLevelWatchingNow = 1;
constexpr int32_t kLevelCacheMayShrink = 6;
constexpr int32_t kLevelCacheKeep = 7;

// The chunk size of this unit (the setting when set and sane).
int32_t GetLiveCacheChunkKb(TvRecorderSpace* recorder);

class TvLiveCacheAction;

class TvLiveCacheCheckTask : public ZelDeadlineTask {
 public:
  // Make with operator new(size, pool); holds the action (counted).
  TvLiveCacheCheckTask(TvLiveCacheAction* action, ZelTime delay, int32_t windowSeconds);
  int32_t Run(int32_t argument) override;
  ref<TvLiveCacheAction> actionM;
};

class TvLiveCacheAllocateTask : public ZelDeadlineTask {
 public:
  TvLiveCacheAllocateTask(TvLiveCacheAction* action, ZelTime delay, int32_t windowSeconds);
  int32_t Run(int32_t argument) override;
  ref<TvLiveCacheAction> actionM;
};

// The first chunk and the cache's Recording, deleting for space when the
// file system is full (reclaim with the priority of watching now).
ZelStatus CreateLiveCacheRecordingWithDeletion(TvRecorderSpace* recorder, int32_t* streamId, DbObjId* recording);

// The oldest chunk may go: the cache holds more than the cache length
// (resource 0x180029 + 10 s) from its second chunk on, or more than 8 chunks.
int32_t FCanFreeOldestChunk(const TvClipPosition& live);

// The chunk disk reclaim may take from a cache: an unwritten one, the
// oldest written one, or none. The media never gives up the chunk its
// writer is writing; the viewer keeps the chunk they watch while another
// may go.
enum class TvChunkForSpace { kNone, kUnwritten, kOldestWritten };
TvChunkForSpace ChunkForSpace(const TvClipPosition& live);

// The live cache shares only `TvBaseAction`'s two slots, `HandleTagData`
// and the stream test (`FOwnsClip`), with the recording actions.
class TvLiveCacheAction : public TvBaseAction {
 public:
  // Make with operator new(size, pool). recorder outlives the action.
  // REQUIRES: RemoveTasks before the owner lets the action go: its pending
  // tasks hold it.
  explicit TvLiveCacheAction(TvRecorderSpace* recorder);
  ~TvLiveCacheAction() override;

  // Kind 12 goes to the tag manager for this cache and stream; others 0.
  ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& record) override;
  // Whether the stream is one of the chunks of the live position.
  int32_t FOwnsClip(int32_t streamId) override;
  virtual void DumpState(ZelDumper* dumper);

  // The first chunk and the Recording; the cache size becomes one chunk.
  ZelStatus CreateRecordingObject(int32_t* streamId);
  // Opens the proxy, associates it with the cache and schedules the first
  // check (also when the association failed, whose status is answered).
  ZelStatus Associate();
  // The check task's work: the next check, the oldest chunk freed when it
  // may go, the next allocation planned. Errors are logged and answered.
  ZelStatus Check();
  // One more chunk, deleting for space with the priority of watching now;
  // when nothing may be deleted, in place of the cache's own oldest chunk
  // (once, and not one the viewer watches); 0x9000c when nothing more can
  // be freed or the viewer would be asked.
  // A chunk the proxy refuses is dropped from the Recording again.
  ZelStatus AllocateFiles();
  // Frees the oldest chunk through the proxy and drops its part; a part
  // that cannot be dropped is logged as a leaked file and answered.
  ZelStatus FreeOldestChunk();
  // Disk reclaim's chunk (ChunkForSpace); 0x9000c when none may go.
  ZelStatus FreeChunkForSpace();
  // Whether disk reclaim may take a chunk of this cache now.
  int32_t FHasChunkForSpace();
  // Whether the oldest chunk may make room for the next when nothing else
  // may be deleted.
  int32_t FMayReuseOldestChunk();
  // The live cache's value for disk reclaim (the policy's level value).
  uint32_t GetDeletionLevel();
  void ScheduleCheck();
  // delay may be negative (already late): runs at the next heartbeat.
  void ScheduleAllocate(ZelTime delay);
  void RemoveTasks();
  void CloseProxy();
  // State 2, no parts, the garbage bit: a conversion that failed.
  ZelStatus WipeOutDbObjects();

  DbObjId GetRecordingId() const { return recordingIdM; }
  TvSpaceProxy* GetProxy() const { return proxyM.get(); }
  int32_t GetCacheSizeKb() const { return cacheSizeM; }

  // Fields in order.
  DbObjId recordingIdM;
  ref<TvSpaceProxy> proxyM;
  TvRecorderSpace* recorderM;
  ref<ZelLogger> loggerM;  // facility 3, "Recorder"
  int32_t firstStreamIdM = 0;
  ref<TvLiveCacheCheckTask> checkTaskM;
  ref<TvLiveCacheAllocateTask> allocateTaskM;
  int32_t cacheSizeM = 0;
  int32_t fFirstCheckM = 1;

 private:
  int32_t ChunkKb();
  ZelStatus FreeChunk(int32_t unwritten);
};
