// A recording proxy as the space side sees it.
#include "pvr/recorder/videospaceproxy.h"

#include "media/xfrm/zelmulticache.h"
#include "video/medialink.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

void CopyClipPosition(const ZelMultiClipPositionReport& report, TvClipPosition* out) {
  out->fRecording = report.fRecordM;
  out->iPlay = report.iPlayClipM;
  out->playTime = report.playTimeM;
  out->iCurrent = report.iRecordClipM;
  out->position = report.recordTimeM;
  out->clips.clear();
  for (int32_t i = 0; i < report.aItemsM.Count(); i++) {
    auto* item = static_cast<ZelMultiClipPositionInfoItem*>(report.aItemsM.Get(i).get());
    if (!item) continue;
    TvClipPositionEntry e;
    e.clipId = item->nFsIdM;
    e.state = item->fWrittenM;
    e.start = item->tMinM;
    e.end = item->tMaxM;
    e.full = item->tProjectedMaxM;
    e.sizeKb = item->nSizeM;
    out->clips.push_back(e);
  }
}

namespace {

template <class Read>
int32_t ReadPosition(TvVideoRecordingProxy* proxy, TvClipPosition* out, Read read) {
  ref<TvClipPositions> report = new (proxy->Pool()) TvClipPositions(proxy->Pool());
  int32_t s = read(report.get());
  if (s == 0) CopyClipPosition(report->reportM, out);
  return s;
}

}  // namespace

TvVideoSpaceProxy::TvVideoSpaceProxy(TvVideoRecordingProxy* proxy) : proxyM(proxy) {}
TvVideoSpaceProxy::~TvVideoSpaceProxy() = default;

int32_t TvVideoSpaceProxy::GetLivePosition(TvClipPosition* out) {
  return ReadPosition(proxyM.get(), out, [&](ZelCore* r) { return proxyM->GetLivePosition(r); });
}

int32_t TvVideoSpaceProxy::GetRecordPosition(TvClipPosition* out) {
  return ReadPosition(proxyM.get(), out, [&](ZelCore* r) { return proxyM->GetRecordPosition(r); });
}

int32_t TvVideoSpaceProxy::GetFinalClipPosition(TvClipPosition* out) {
  int32_t s = proxyM->GetFinalClipPosition(nullptr);
  if (s != 0) return s;
  auto* kept = static_cast<TvClipPositions*>(proxyM->GetFinalPositions());
  if (!kept) return kVideoErrNoInput;
  CopyClipPosition(kept->reportM, out);
  return 0;
}

int32_t TvVideoSpaceProxy::GetInputState() {
  ref<SessionStatus> status = proxyM->GetStatus();
  return status && status->nInputIdM != kVideoNoInput ? status->nInputStateM : -1;
}

int32_t TvVideoSpaceProxy::GetSessionType() { return proxyM->GetSessionType(); }
int32_t TvVideoSpaceProxy::AddFile(int32_t clipId, ZelCore* clip) { return proxyM->AddFile(clipId, clip); }
int32_t TvVideoSpaceProxy::RemoveWrittenLiveFile(int32_t* fileId) { return proxyM->RemoveWrittenLiveFile(fileId); }
int32_t TvVideoSpaceProxy::RemoveUnwrittenLiveFile(int32_t* fileId) {
  return proxyM->RemoveUnwrittenLiveFile(fileId);
}
int32_t TvVideoSpaceProxy::AssociateWithLiveCache(DbObjId liveCache) {
  return proxyM->AssociateWithLiveCache(liveCache);
}
int32_t TvVideoSpaceProxy::FindLiveCacheToConvert(DbObjId* liveCache) {
  return proxyM->FindLiveCacheToConvert(liveCache);
}
int32_t TvVideoSpaceProxy::PerformPendingLiveCacheConversion(DbObjId newLiveCache, int32_t clipId, ZelCore* clip) {
  return proxyM->PerformPendingLiveCacheConversion(newLiveCache, clipId, clip);
}
void TvVideoSpaceProxy::Close() { proxyM->Close(); }
