#pragma once
// The space side's database and file-system jobs on the real database:
// the live cache's Recording, clip streams, parts, the conversion of a
// live cache into a recording, and the anchors and clips a recording's
// tags make. Each public job runs retried; a NoRetry form runs in the
// caller's job.
#include <cstdint>

#include "pvr/recorder/clipallocation.h"

class EvtPipeElem;
class ZelMempool;

// "Live": the title of a live cache's program.
constexpr const char* kLiveCacheTitle = "Live";

// A live cache's Recording (State 3, DiskBehavior 12) with a new Program
// "Live", its Station and Showing, and one part on the stream.
// REQUIRES: a job. *recording the new Recording.
ZelStatus CreateLiveRecordingNoRetry(ZelMempool* pool, uint32_t streamId, DbObjId* recording);
// In one transaction: the target takes the source's showing (a copy), the
// given times, State 3, the source's selection, expiration, quality,
// paddings, priority, creator, behaviours and surviving series passes, and
// "converted from live" in its error text. REQUIRES: a job.
ZelStatus ConvertRecordingFromLiveNoRetry(ZelMempool* pool, const DbObjId& target, const DbObjId& source,
                                          ZelTime start, ZelTime stop);

class TvDbSpaceStore : public TvSpaceStore {
 public:
  // element: where a deleted recording's announcement goes (may be null).
  TvDbSpaceStore(ZelMempool* pool, EvtPipeElem* element) : poolM(pool), elementM(element) {}

  ZelStatus CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) override;
  ZelStatus AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t clipFlag, int32_t* clipId,
                               ref<ZelCore>* clip) override;
  ZelStatus RemoveRecordingPart(DbObjId recording, int32_t fileId) override;
  ZelStatus WipeOutDbObjects(DbObjId recording) override;
  ZelStatus ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) override;
  ZelStatus DeleteRecording(DbObjId recording, int32_t reason) override;
  // The recording's showing names a station (the recorder finds its
  // channel's tuning data from it).
  int32_t FHasTuningData(DbObjId recording) override;
  ZelStatus AddAnchor(DbObjId recording, int32_t number, int32_t flags, ZelTime offset) override;
  ZelStatus AddClip(DbObjId recording, const ClipValues& clip) override;

 private:
  ZelMempool* poolM;
  EvtPipeElem* elementM;
};
