#pragma once
// The space side's view (TvSpaceProxy) of a recording proxy of the video
// manager: positions copied out of the media manager's reports.
#include "pvr/recorder/clipallocation.h"
#include "runtime/zelcore.h"

class TvVideoRecordingProxy;
struct ZelMultiClipPositionReport;

// The report's clips, current clip and times.
void CopyClipPosition(const ZelMultiClipPositionReport& report, TvClipPosition* out);

class TvVideoSpaceProxy : public TvSpaceProxy {
 public:
  // Make with operator new(size, pool); holds the proxy (counted).
  explicit TvVideoSpaceProxy(TvVideoRecordingProxy* proxy);
  ~TvVideoSpaceProxy() override;

  int32_t GetLivePosition(TvClipPosition* out) override;
  int32_t GetRecordPosition(TvClipPosition* out) override;
  // The recording state of the proxy's input, -1 when it has none.
  int32_t GetInputState() override;
  int32_t GetSessionType() override;
  int32_t AddFile(int32_t clipId, ZelCore* clip) override;
  int32_t RemoveWrittenLiveFile(int32_t* fileId) override;
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId) override;
  int32_t AssociateWithLiveCache(DbObjId liveCache) override;
  int32_t FindLiveCacheToConvert(DbObjId* liveCache) override;
  int32_t PerformPendingLiveCacheConversion(DbObjId newLiveCache, int32_t clipId, ZelCore* clip) override;
  void Close() override;
  // The positions the proxy kept when its recording stopped; 0x1D0005
  // when it kept none.
  int32_t GetFinalClipPosition(TvClipPosition* out);

  TvVideoRecordingProxy* Proxy() const { return proxyM.get(); }

 private:
  ref<TvVideoRecordingProxy> proxyM;
};
