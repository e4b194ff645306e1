#pragma once
// The space side's database and media jobs (TvSpaceStore) on the object
// database: the bookkeeping's operations, each in a retried job.
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/livecacheconversion.h"

class ZelMempool;

// A live-cache Recording (State 3, "Live", disk behaviour 12, the four
// behaviours 12/8/6/8) with one part on the stream, inside the caller's
// transaction.
ZelStatus CreateLiveRecordingNoRetry(ZelMempool* pool, uint32_t streamId, DbObjId* out);
// The live cache's recording (target) takes over the scheduled one's
// (source) showing, values, behaviours and surviving series passes, with
// start and stop, State 3 and "converted from live" appended.
ZelStatus ConvertRecordingFromLive(ZelMempool* pool, const DbObjId& target, const DbObjId& source,
                                   const ZelTime& start, const ZelTime& stop);

class TvDbSpaceStore : public TvSpaceStore {
 public:
  // pool outlives the store.
  explicit TvDbSpaceStore(ZelMempool* pool) : poolM(pool) {}

  ZelStatus CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) override;
  ZelStatus AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t clipFlag, int32_t* clipId,
                               ref<ZelCore>* clip) override;
  ZelStatus RemoveRecordingPart(DbObjId recording, int32_t fileId) override;
  ZelStatus WipeOutDbObjects(DbObjId recording) override;
  ZelStatus ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) override;
  ZelStatus DeleteRecording(DbObjId recording, int32_t reason) override;
  int32_t FHasTuningData(DbObjId recording) override;
  ZelStatus AddAnchor(DbObjId recording, int32_t number, int32_t flags, ZelTime offset) override;
  ZelStatus AddClip(DbObjId recording, const ClipValues& clip) override;

 private:
  ZelMempool* poolM;
};
