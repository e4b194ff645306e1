#pragma once
// The doers that tidy a finished recording's anchors and clips, one list
// entry per step, at most 64 steps per transaction (the driver's chunks).
#include <cstdint>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecording;
class ZelMempool;

// Milliseconds an end anchor may lie from a clip's end (integer resource).
constexpr uint32_t kRmEndAnchorTolerance = 0x180050;

// One anchor of the recording; the values are unset until
// TvSmartGetAnchorIdDoer fills them.
struct TvAnchorInfo {
  DbObjId anchor;
  int32_t fSet = 0;
  int32_t number = 0;
  ZelTime offset;
};

// Anchors whose offset is not within [0, stop - start] go, last first.
class TvSmartRemoveInvalidAnchorDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartRemoveInvalidAnchorDoer(ZelMempool* pool, DbRecording* recording);
  int32_t Count() override;
  ZelStatus DoOne(int32_t index) override;

 private:
  ref<DbRecording> recordingM;
  int32_t countWhenMadeM;
};

// Fills one info per anchor, in list order.
class TvSmartGetAnchorIdDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartGetAnchorIdDoer(ZelMempool* pool, DbRecording* recording);
  int32_t Count() override { return static_cast<int32_t>(infosM.size()); }
  ZelStatus DoOne(int32_t index) override;
  const std::vector<TvAnchorInfo>& Infos() const { return infosM; }

 private:
  ref<DbRecording> recordingM;
  std::vector<TvAnchorInfo> infosM;
};

// A clip with a start anchor number takes that anchor's offset.
class TvSmartResolveStartAnchorsDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartResolveStartAnchorsDoer(ZelMempool* pool, DbRecording* recording, const std::vector<TvAnchorInfo>& infos);
  int32_t Count() override;
  ZelStatus DoOne(int32_t index) override;

 private:
  ref<DbRecording> recordingM;
  std::vector<TvAnchorInfo> infosM;
};

// Clips whose anchors do not resolve, or that lie outside the recording,
// go, last first.
class TvSmartRemoveInvalidClipsDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartRemoveInvalidClipsDoer(ZelMempool* pool, DbRecording* recording, const std::vector<TvAnchorInfo>& infos);
  int32_t Count() override;
  ZelStatus DoOne(int32_t index) override;

 private:
  ref<DbRecording> recordingM;
  std::vector<TvAnchorInfo> infosM;
  int32_t countWhenMadeM;
};

// Clip i is authorized when a capture-request series pass of the
// recording names a request that has a TmsId.
class TvSmartAuthorizeClipDoer : public DbJob::SmartTxnDoer {
 public:
  TvSmartAuthorizeClipDoer(ZelMempool* pool, DbRecording* recording);
  int32_t Count() override;
  ZelStatus DoOne(int32_t index) override;

 private:
  ref<DbRecording> recordingM;
};

// Whether an offset lies within the recording: 0 <= t <= stop - start.
bool FOffsetWithinRecording(const DbRecording* recording, const ZelTime& offset);

// The tidying of a finished recording, in retried jobs, each stopping the
// sequence with its error: invalid anchors removed, clips' offsets from
// their start anchors, invalid clips removed, clips authorized.
ZelStatus TvSmartTidyRecording(ZelMempool* pool, const DbObjId& recording);
