// The space side's jobs on the object database.
#include "pvr/recorder/recordingstore.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

constexpr int32_t kStreamRecordKb = 128;
constexpr uint32_t kStreamKind = 0x20000;
constexpr int32_t kShowingCopied = 2;

void Split(const ZelTime& t, int32_t* seconds, int32_t* nanos) { t.ToSecondsNs(seconds, nanos); }

}  // namespace

ZelStatus CreateLiveRecordingNoRetry(ZelMempool* pool, uint32_t streamId, DbObjId* out) {
  ref<ZelString> live = new (pool) ZelString("Live");
  ref<DbRecording> r;
  ZelStatus s = DbRecordingBase::New(0, 0, 0, 0, 0, kRecStateInProgress, &r);
  ref<DbProgram> program;
  if (s == kZelOk) s = DbProgramBase::New(live.get(), &program);
  ref<DbStation> station;
  if (s == kZelOk) s = DbStationBase::New(live.get(), live.get(), &station);
  ZelTime now;
  now.SetNow();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  ref<DbShowing> showing;
  if (s == kZelOk) s = DbShowingBase::NewIn(r.get(), day, 0, program.get(), station.get(), second, &showing);
  ref<DbRecordingBehavior> behavior;
  if (s == kZelOk) s = DbRecordingBehaviorBase::NewIn(r.get(), kDiskBehaviorLiveCache, 8, 6, 8, &behavior);
  ref<DbRecordingPart> part;
  if (s == kZelOk) s = DbRecordingPartBase::NewIn(r.get(), streamId, &part);
  if (s != kZelOk) return s;
  r->SetShowing(showing.get());
  r->SetRecordingBehavior(behavior.get());
  r->AddPart(part.get());
  r->SetStartTime(now);
  r->SetStopTime(now);
  for (DbCached* object : {static_cast<DbCached*>(part.get()), static_cast<DbCached*>(showing.get()),
                           static_cast<DbCached*>(program.get()), static_cast<DbCached*>(station.get()),
                           static_cast<DbCached*>(r.get()), static_cast<DbCached*>(behavior.get())})
    if ((s = DbJobSaveObject(object)) != kZelOk) return s;
  *out = r->GetObjectRef();
  return kZelOk;
}

ZelStatus ConvertRecordingFromLive(ZelMempool* pool, const DbObjId& target, const DbObjId& source,
                                   const ZelTime& start, const ZelTime& stop) {
  return TvRecorderUtilLogError(__LINE__, DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> from;
    ZelStatus s = DbRecordingBase::Fetch(source, &from);
    ref<DbShowing> showing;
    if (s == kZelOk) s = from->GetShowingObject(&showing);
    ref<DbRecordingBehavior> fromBehavior;
    if (s == kZelOk && from->HasRecordingBehavior()) s = from->GetRecordingBehaviorObject(&fromBehavior);
    ref<DbRecordingListUpdater> updater;
    if (s == kZelOk) s = TvRecordingUpdater(target, &updater);
    if (s != kZelOk) return guard.End(s);
    ref<DbRecording> to = updater->GetRecording();
    // The scheduled showing's values, not the guide's object (a copy).
    ref<DbShowing> copy = updater->GetShowing();
    if (showing && copy) {
      copy->AssignFrom(showing.get());
      copy->ClearApgScheduleEvent();
      copy->SetReason(kShowingCopied);
    }
    to->SetStartTime(start);
    to->SetStopTime(stop);
    to->SetState(kRecStateInProgress);
    to->SetSelectionType(from->GetSelectionType());
    to->SetExpirationTime(from->GetExpirationTime());
    to->SetRecordQuality(from->GetRecordQuality());
    to->SetStartPadding(from->GetStartPadding());
    to->SetEndPadding(from->GetEndPadding());
    to->SetServiceRecordingPriority(from->GetServiceRecordingPriority());
    to->SetCreatedBy(from->GetCreatedBy());
    if (fromBehavior) {
      ref<DbRecordingBehavior> b = updater->GetRecordingBehavior();
      b->SetTunerBehavior(fromBehavior->GetTunerBehavior());
      b->SetDiskBehavior(fromBehavior->GetDiskBehavior());
      b->SetProgramGuideBehavior(fromBehavior->GetProgramGuideBehavior());
      b->SetPresentationBehavior(fromBehavior->GetPresentationBehavior());
    }
    for (int32_t i = 0; i < from->GetProgramSourceCount(); i++) {
      ref<DbEpisodia> pass;
      ZelStatus e = from->GetProgramSourceObject(i, &pass);
      if (e == errDbNotFound || (e == kZelOk && !pass)) continue;
      if (e != kZelOk) return guard.End(e);
      to->AddProgramSource(pass.get());
    }
    TvDbUtil::AppendErrorStringNoRetry(pool, to.get(), "converted from live");
    return guard.End(updater->Update());
  }));
}

ZelStatus TvDbSpaceStore::CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) {
  ZelMempool* pool = poolM;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    uint32_t records = static_cast<uint32_t>(chunkKb / kStreamRecordKb);
    uint32_t fsid = 0;
    ZelStatus s = FsStream::Create(TmTransaction::Current(), kStreamKind, &records, &fsid);
    if (s != kZelOk) {
      ZelLog(0, priinfo, "Recorder", "Error %s while creating cache file part.", ZelErrorName(s));
      return guard.End(s);
    }
    s = CreateLiveRecordingNoRetry(pool, fsid, recording);
    if (s != kZelOk) ZelLog(0, priinfo, "Recorder", "Error %s while creating recording for cache.", ZelErrorName(s));
    *streamId = static_cast<int32_t>(fsid);
    return guard.End(s);
  });
}

ZelStatus TvDbSpaceStore::AllocateClipHelper(DbObjId recording, int32_t sizeKb, int32_t, int32_t* clipId,
                                             ref<ZelCore>* clip) {
  uint32_t stream = 0;
  ZelStatus s = ::AllocateClipHelper(poolM, recording, sizeKb, &stream);
  *clipId = static_cast<int32_t>(stream);
  *clip = nullptr;
  return s;
}

ZelStatus TvDbSpaceStore::RemoveRecordingPart(DbObjId recording, int32_t fileId) {
  return ::RemoveRecordingPart(poolM, recording, static_cast<uint32_t>(fileId));
}

ZelStatus TvDbSpaceStore::WipeOutDbObjects(DbObjId recording) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> r;
    ZelStatus s = DbRecordingBase::Fetch(recording, &r);
    if (s != kZelOk) return guard.End(s);
    r->ClearPart();
    r->SetBitsFlag0();
    r->SetState(kRecStateCancelled);
    return guard.End(DbJobSaveObject(r.get()));
  });
}

ZelStatus TvDbSpaceStore::ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) {
  return ::ConvertRecordingFromLive(poolM, target, source, start, stop);
}

ZelStatus TvDbSpaceStore::DeleteRecording(DbObjId recording, int32_t reason) {
  return TvDbUtil::DeleteRecording(poolM, recording, reason, nullptr, nullptr);
}

int32_t TvDbSpaceStore::FHasTuningData(DbObjId recording) {
  DbObjId station = DbNullObjId;
  ZelStatus s = DbRetryJob(poolM, [&]() -> ZelStatus {
    ref<DbRecording> r;
    ref<DbShowing> showing;
    if (ZelStatus e = DbRecordingBase::Fetch(recording, &r)) return e;
    if (ZelStatus e = r->GetShowingObject(&showing)) return e;
    if (showing) station = showing->GetStation();
    return kZelOk;
  });
  if (s != kZelOk || station == DbNullObjId) return 0;
  ref<DbChannelListItem> channel;
  return ChooseChannelForRecording(poolM, station, &channel, 0, 0) == kZelOk && channel;
}

ZelStatus TvDbSpaceStore::AddAnchor(DbObjId recording, int32_t number, int32_t flags, ZelTime offset) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbAnchor> anchor;
    ZelStatus s = DbAnchorBase::New(number, &anchor);
    if (s != kZelOk) return guard.End(s);
    int32_t seconds = 0, nanos = 0;
    Split(offset, &seconds, &nanos);
    anchor->SetFlags(flags);
    anchor->SetOffsetSeconds(seconds);
    anchor->SetOffsetNanos(nanos);
    if ((s = DbJobSaveObject(anchor.get())) != kZelOk) return guard.End(s);
    ref<DbRecording> r;
    if ((s = DbRecordingBase::Fetch(recording, &r)) != kZelOk) return guard.End(s);
    r->AddAnchors(anchor.get());
    return guard.End(DbJobSaveObject(r.get()));
  });
}

ZelStatus TvDbSpaceStore::AddClip(DbObjId recording, const ClipValues& values) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> r;
    ZelStatus s = DbRecordingBase::Fetch(recording, &r);
    if (s != kZelOk) return guard.End(s);
    if (r->GetClipsCount() >= kMaxRecordingClips) return guard.End(kZelOk);
    ref<DbClip> clip;
    if ((s = DbClipBase::New(0, &clip)) != kZelOk) return guard.End(s);
    for (const char* name : values.names) {
      ref<ZelString> text = new (poolM) ZelString(name ? name : "");
      clip->AddClipName(text.get());
    }
    if (values.number) clip->SetNumber(values.number);
    if (values.fEndAnchor) clip->SetEndAnchorNumber(values.endAnchor);
    if (values.fStartAnchor) clip->SetStartAnchorNumber(values.startAnchor);
    int32_t seconds = 0, nanos = 0;
    Split(values.offset, &seconds, &nanos);
    clip->SetOffsetSeconds(seconds);
    clip->SetOffsetNanos(nanos);
    Split(values.duration, &seconds, &nanos);
    clip->SetDurationSeconds(seconds);
    clip->SetDurationNanos(nanos);
    if ((s = DbJobSaveObject(clip.get())) != kZelOk) return guard.End(s);
    r->AddClips(clip.get());
    return guard.End(DbJobSaveObject(r.get()));
  });
}
