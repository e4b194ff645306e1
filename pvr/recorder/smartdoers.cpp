// Tidying a finished recording's anchors and clips in small transactions.
#include "pvr/recorder/smartdoers.h"

#include <cstdlib>

#include "db/core/dbstatus.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbrecording.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

namespace {

ZelTime Offset(int32_t seconds, int32_t nanos) {
  return ZelTime(static_cast<int64_t>(seconds) * ZelTime::kNsPerSec + nanos);
}

template <class T>
ZelStatus Fetched(ZelStatus s, const ref<T>& object) {
  return s == kZelOk && !object ? errDbNotFound : s;
}

const TvAnchorInfo* FindInfo(const std::vector<TvAnchorInfo>& infos, int32_t number) {
  for (const TvAnchorInfo& info : infos)
    if (info.fSet && info.number == number) return &info;
  return nullptr;
}

}  // namespace

bool FOffsetWithinRecording(const DbRecording* recording, const ZelTime& offset) {
  ZelTime span = recording->GetStopTime() - recording->GetStartTime();
  return offset.Value() >= 0 && offset <= span;
}

TvSmartRemoveInvalidAnchorDoer::TvSmartRemoveInvalidAnchorDoer(ZelMempool* pool, DbRecording* recording)
    : SmartTxnDoer(pool), recordingM(recording), countWhenMadeM(recording->GetAnchorsCount()) {}

int32_t TvSmartRemoveInvalidAnchorDoer::Count() { return recordingM->GetAnchorsCount(); }

ZelStatus TvSmartRemoveInvalidAnchorDoer::DoOne(int32_t index) {
  int32_t entry = countWhenMadeM - 1 - index;
  if (entry < 0 || entry >= recordingM->GetAnchorsCount()) return kZelOk;
  ref<DbAnchor> anchor;
  if (ZelStatus s = Fetched(recordingM->GetAnchorsObject(entry, &anchor), anchor)) return s;
  if (FOffsetWithinRecording(recordingM.get(), Offset(anchor->GetOffsetSeconds(), anchor->GetOffsetNanos())))
    return kZelOk;
  anchor->SetBitsFlag0();
  if (ZelStatus s = DbJobSaveObject(anchor.get())) return s;
  recordingM->RemoveAnchorsAt(entry);
  return DbJobSaveObject(recordingM.get());
}

TvSmartGetAnchorIdDoer::TvSmartGetAnchorIdDoer(ZelMempool* pool, DbRecording* recording)
    : SmartTxnDoer(pool), recordingM(recording) {
  for (int32_t i = 0; i < recording->GetAnchorsCount(); i++) {
    TvAnchorInfo info;
    info.anchor = recording->GetAnchors(i);
    infosM.push_back(info);
  }
}

ZelStatus TvSmartGetAnchorIdDoer::DoOne(int32_t index) {
  if (index < 0 || index >= Count()) return kZelOk;
  ref<DbAnchor> anchor;
  if (ZelStatus s = Fetched(DbAnchorBase::Fetch(infosM[index].anchor, &anchor), anchor)) return s;
  infosM[index].fSet = 1;
  infosM[index].number = anchor->GetNumber();
  infosM[index].offset = Offset(anchor->GetOffsetSeconds(), anchor->GetOffsetNanos());
  return kZelOk;
}

TvSmartResolveStartAnchorsDoer::TvSmartResolveStartAnchorsDoer(ZelMempool* pool, DbRecording* recording,
                                                               const std::vector<TvAnchorInfo>& infos)
    : SmartTxnDoer(pool), recordingM(recording), infosM(infos) {}

int32_t TvSmartResolveStartAnchorsDoer::Count() { return recordingM->GetClipsCount(); }

ZelStatus TvSmartResolveStartAnchorsDoer::DoOne(int32_t index) {
  if (index < 0 || index >= Count()) return kZelOk;
  ref<DbClip> clip;
  if (ZelStatus s = Fetched(recordingM->GetClipsObject(index, &clip), clip)) return s;
  if (!clip->HasStartAnchorNumber()) return kZelOk;
  const TvAnchorInfo* info = FindInfo(infosM, clip->GetStartAnchorNumber());
  if (!info) return kZelOk;
  int32_t seconds = 0, nanos = 0;
  info->offset.ToSecondsNs(&seconds, &nanos);
  clip->SetOffsetSeconds(seconds);
  clip->SetOffsetNanos(nanos);
  return DbJobSaveObject(clip.get());
}

TvSmartRemoveInvalidClipsDoer::TvSmartRemoveInvalidClipsDoer(ZelMempool* pool, DbRecording* recording,
                                                             const std::vector<TvAnchorInfo>& infos)
    : SmartTxnDoer(pool), recordingM(recording), infosM(infos), countWhenMadeM(recording->GetClipsCount()) {}

int32_t TvSmartRemoveInvalidClipsDoer::Count() { return recordingM->GetClipsCount(); }

ZelStatus TvSmartRemoveInvalidClipsDoer::DoOne(int32_t index) {
  int32_t entry = countWhenMadeM - 1 - index;
  if (entry < 0 || entry >= recordingM->GetClipsCount()) return kZelOk;
  ref<DbClip> clip;
  if (ZelStatus s = Fetched(recordingM->GetClipsObject(entry, &clip), clip)) return s;
  bool hasStart = clip->HasStartAnchorNumber(), hasEnd = clip->HasEndAnchorNumber();
  if (!hasStart && !hasEnd) return kZelOk;
  ZelTime start = Offset(clip->GetOffsetSeconds(), clip->GetOffsetNanos());
  ZelTime end = start + Offset(clip->GetDurationSeconds(), clip->GetDurationNanos());
  bool startResolved = !hasStart || FindInfo(infosM, clip->GetStartAnchorNumber());
  bool endResolved = !hasEnd;
  if (hasEnd) {
    const int64_t tolerance = RmGetInteger(kRmEndAnchorTolerance);
    for (const TvAnchorInfo& info : infosM) {
      if (!info.fSet || info.number != clip->GetEndAnchorNumber()) continue;
      if (std::llabs((end - info.offset).Value() / 1000000) < tolerance) {
        endResolved = true;
        break;
      }
    }
  }
  bool valid = startResolved && endResolved && FOffsetWithinRecording(recordingM.get(), start) &&
               FOffsetWithinRecording(recordingM.get(), end);
  if (valid) return kZelOk;
  clip->SetBitsFlag0();
  if (ZelStatus s = DbJobSaveObject(clip.get())) return s;
  recordingM->RemoveClipsAt(entry);
  return DbJobSaveObject(recordingM.get());
}

TvSmartAuthorizeClipDoer::TvSmartAuthorizeClipDoer(ZelMempool* pool, DbRecording* recording)
    : SmartTxnDoer(pool), recordingM(recording) {}

int32_t TvSmartAuthorizeClipDoer::Count() { return recordingM->GetClipsCount(); }

ZelStatus TvSmartAuthorizeClipDoer::DoOne(int32_t index) {
  if (index < 0 || index >= Count()) return kZelOk;
  constexpr int32_t kCaptureRequestPass = 5;
  for (int32_t i = 0; i < recordingM->GetProgramSourceCount(); i++) {
    ref<DbEpisodia> pass;
    ZelStatus s = recordingM->GetProgramSourceObject(i, &pass);
    if (s == errDbNotFound || (s == kZelOk && !pass)) continue;
    if (s != kZelOk) return s;
    if (pass->GetType() != kCaptureRequestPass || !pass->HasCaptureRequestName()) continue;
    ref<ZelString> name;
    pass->GetCaptureRequestName(&name);
    ref<DbCaptureRequest> request;
    s = TvDbUtil::FindCaptureRequestInTransaction(poolM, name->Utf8(), &request);
    if (s == errDbNotFound) continue;
    if (s != kZelOk) return s;
    if (!request->HasTmsId()) continue;
    ref<DbClip> clip;
    if ((s = Fetched(recordingM->GetClipsObject(index, &clip), clip)) != kZelOk) return s;
    clip->SetAuthorized(1);
    return DbJobSaveObject(clip.get());
  }
  return kZelOk;
}

ZelStatus TvSmartTidyRecording(ZelMempool* pool, const DbObjId& id) {
  // Each pass fetches the recording anew inside its own retried job.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    TvSmartRemoveInvalidAnchorDoer anchors(pool, r.get());
    return anchors.DoAllNoRetry();
  });
  if (s != kZelOk) return s;
  std::vector<TvAnchorInfo> infos;
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    TvSmartGetAnchorIdDoer get(pool, r.get());
    if (ZelStatus e = get.DoAllNoRetry()) return e;
    infos = get.Infos();
    TvSmartResolveStartAnchorsDoer resolve(pool, r.get(), infos);
    return resolve.DoAllNoRetry();
  });
  if (s != kZelOk) return s;
  s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    TvSmartGetAnchorIdDoer get(pool, r.get());
    if (ZelStatus e = get.DoAllNoRetry()) return e;
    TvSmartRemoveInvalidClipsDoer clips(pool, r.get(), get.Infos());
    return clips.DoAllNoRetry();
  });
  if (s != kZelOk) return s;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    TvSmartAuthorizeClipDoer authorize(pool, r.get());
    return authorize.DoAllNoRetry();
  });
}
