#pragma once
// A recording of a showing already on the air takes over the input's live
// cache: the chunks that reach into the showing become its clips, older
// ones are freed and the input gets a new, empty cache. Also the tags the
// capture finds in a recording's stream: anchors, clip marks (at most 50
// per recording) and previews. Both are `TvNormalRecording`'s; the action
// supplies what they need through TvConversionOwner.
#include <cstdint>

#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/livecache.h"

class GXDataType;
struct TvTagRecord;

// Clip objects one recording keeps from clip tags.
constexpr int32_t kMaxRecordingClips = 50;

class TvConversionOwner : public TvClipAllocationOwner {
 public:
  // The showing's start without padding.
  virtual ZelTime GetShowingStart() = 0;
  virtual int32_t GetRecordQuality() = 0;
  // The recording the scheduler created (the action's copy; it never changes).
  virtual DbObjId GetScheduledRecordingId() = 0;
  // From now on the item names that recording.
  virtual void SetItemRecording(DbObjId recording) = 0;
  // State 3, the start line, the Check task, `CheckShowing` at start, the
  // Update task and `ResetEndTime`; answers the last.
  virtual ZelStatus StartConverted(ZelTime start) = 0;
};

// Tag offsets: the position (ms) plus frames of the period, less the origin.
ZelTime TagOffset(uint32_t positionMs, int32_t frames, ZelTime framePeriod, ZelTime origin);
// A clip tag's duration: frames of 1/30 s whatever the standard, whole ms.
ZelTime ClipTagDuration(int32_t frames);

class TvLiveCacheConversion {
 public:
  // owner and clips outlive the conversion; clips keeps the clip ids.
  TvLiveCacheConversion(TvConversionOwner* owner, TvClipAllocation* clips);

  // Called by `Allocate`; *converted 1 when the cache became the recording.
  ZelStatus TryToConvertLiveCache(int32_t* converted, ZelTime now);
  ZelStatus ConvertLiveCacheToRecording(DbObjId liveCache, ZelTime now);
  // Frees the cache's chunks that ended before the showing began; stops at
  // one chunk, at the first that reaches into the showing, or after
  // kMaxFutileDeletions passes in a row that freed nothing.
  ZelStatus DiscardUnwantedClips(TvLiveCacheAction* cache, ZelTime showingStart, ZelTime now);
  // Kinds 6, 7 and 12; others answer 0.
  ZelStatus HandleTagData(GXDataType* tag, const TvTagRecord& record);

  ZelTime originM;  // stream time of the recording's first clip

 private:
  ZelStatus HandOver(TvLiveCacheAction* old, TvLiveCacheAction* fresh, ZelTime now);
  ZelTime FramePeriod();
  TvConversionOwner* ownerM;
  TvClipAllocation* clipsM;
};
