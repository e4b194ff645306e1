/*
 * Turns the recorder's space requests into database objects and file-system streams. Most methods
 * of the store pass a lambda to DbRetryJob. Each lambda fetches or builds its objects anew, so a
 * further attempt does not start from half-changed ones. Where several writes belong together, a
 * DbTxnGuard opens first and the returns after it go through guard.End with the status. A stream's
 * id is what links the two sides: it becomes the file of a recording part, and callers get it back
 * as the clip or stream id.
 */
#include "pvr/recorder/spacestore.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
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
#include "pvr/recorder/livecacheconversion.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

namespace {

// Kilobytes in one stream record; it converts a chunk size into the record count that
// FsStream::Create takes.
constexpr int32_t kStreamRecordKb = 128;
constexpr uint32_t kStreamKind = 0x20000;
// The live cache's behaviours: disk, presentation, guide, tuner.
constexpr int32_t kLivePresentationBehavior = 8;
constexpr int32_t kLiveProgramGuideBehavior = 6;
constexpr int32_t kLiveTunerBehavior = 8;

// Splits a time into the two fields that anchors and clips store: 2.5 s becomes 2 seconds and
// 500000000 nanoseconds. The seconds are narrowed to 32 bits.
void SplitTime(ZelTime t, int32_t* seconds, int32_t* nanos) {
  *seconds = static_cast<int32_t>(t.Value() / ZelTime::kNsPerSec);
  *nanos = static_cast<int32_t>(t.Value() % ZelTime::kNsPerSec);
}

ZelStatus Logged(ZelStatus s) { return TvRecorderUtilLogError(__LINE__, s); }

}  // namespace

// Opens no transaction of its own: an early return only passes the status up, and the caller must
// end its guard with it. *recording is written only after Update() has succeeded.
ZelStatus CreateLiveRecordingNoRetry(ZelMempool* pool, uint32_t streamId, DbObjId* recording) {
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::CreateEmpty(list.get());
  ref<DbRecording> r = updater->GetRecording();
  r->SetState(kRecStateInProgress);
  r->SetSelectionType(0);
  r->SetExpirationTime(ZelTime());
  ref<DbProgram> program;
  ref<DbStation> station;
  if (ZelStatus s = DbProgramBase::New(new (pool) ZelString(kLiveCacheTitle), &program)) return s;
  if (ZelStatus s = DbStationBase::New(new (pool) ZelString(""), new (pool) ZelString(""), &station)) return s;
  ref<DbShowing> showing = updater->GetShowing();
  showing->SetProgram(program.get());
  showing->SetStation(station.get());
  ref<DbRecordingBehavior> behavior = updater->GetRecordingBehavior();
  behavior->SetDiskBehavior(kDiskBehaviorLiveCache);
  behavior->SetPresentationBehavior(kLivePresentationBehavior);
  behavior->SetProgramGuideBehavior(kLiveProgramGuideBehavior);
  behavior->SetTunerBehavior(kLiveTunerBehavior);
  ref<DbRecordingPart> part;
  // The part carries the stream id, which ties the recording to the stream the caller created.
  DbRecordingPartBase::NewDetached(&part, pool, streamId);
  updater->AddPart(part.get());
  // The new program and station are saved first, then Update() stores the recording whose showing
  // points at them.
  if (ZelStatus s = DbJobSaveObject(program.get())) return s;
  if (ZelStatus s = DbJobSaveObject(station.get())) return s;
  if (ZelStatus s = updater->Update()) return s;
  *recording = updater->GetRecording()->GetObjectRef();
  return kZelOk;
}

// Creates the stream and the recording that owns it under one guard, so both share one outcome.
// *streamId is set only once both steps have succeeded.
ZelStatus TvDbSpaceStore::CreateLiveCacheRecording(int32_t chunkKb, int32_t* streamId, DbObjId* recording) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    // The division rounds down: 1000 KB gives 7 records (896 KB) and the other 104 KB are not
    // asked for. Less than 128 KB gives 0 records.
    uint32_t records = static_cast<uint32_t>(chunkKb / kStreamRecordKb);
    uint32_t stream = 0;
    // Create gets the current transaction, which makes the new stream part of the same unit of
    // work as the recording below.
    ZelStatus s = FsStream::Create(TmTransaction::Current(), kStreamKind, &records, &stream);
    if (s != kZelOk) {
      ZelLog(0, priinfo, "Recorder", "Error %s while creating cache file part.", ZelErrorName(s));
      return guard.End(s);
    }
    s = CreateLiveRecordingNoRetry(poolM, stream, recording);
    if (s != kZelOk) {
      ZelLog(0, priinfo, "Recorder", "Error %s while creating recording for cache.", ZelErrorName(s));
      return guard.End(s);
    }
    *streamId = static_cast<int32_t>(stream);
    return guard.End(kZelOk);
  });
}

// The "::" selects the free function rather than this method of the same name. The outputs are
// written on failure too, so callers must look at the status first. No clip object is handed out:
// *clip is always null and the clip is known by its stream id.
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

// Keeps the recording object but marks it cancelled and takes away its parts. They are removed
// from the last index down, so no remaining part shifts; a recording without parts skips the loop.
ZelStatus TvDbSpaceStore::WipeOutDbObjects(DbObjId recording) {
  return Logged(DbRetryJob(poolM, [&]() -> ZelStatus {
    ref<DbRecordingListUpdater> updater;
    if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
    ref<DbRecording> r = updater->GetRecording();
    r->SetState(kRecStateCancelled);
    while (r->GetPartCount() > 0) r->RemovePartAt(r->GetPartCount() - 1);
    return updater->Update();
  }));
}

// The source is only read; changes go to the target through its updater and are stored by the
// single Update() at the end. The source's parts are not moved here.
ZelStatus ConvertRecordingFromLiveNoRetry(ZelMempool* pool, const DbObjId& target, const DbObjId& source,
                                          ZelTime start, ZelTime stop) {
  DbTxnGuard guard;
  ref<DbRecording> from;
  if (ZelStatus s = DbRecordingBase::Fetch(source, &from)) return guard.End(s);
  ref<DbShowing> theirs;
  if (ZelStatus s = from->GetShowingObject(&theirs)) return guard.End(s);
  ref<DbRecordingBehavior> theirBehavior;
  if (ZelStatus s = from->GetRecordingBehaviorObject(&theirBehavior)) return guard.End(s);
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(target, &updater)) return guard.End(s);
  ref<DbRecording> r = updater->GetRecording();
  // A copy into the target's own showing: the scheduled recording goes
  // with its showing.
  ref<DbShowing> showing = updater->GetShowing();
  // Either showing may be null even though its fetch succeeded; the copy is then skipped and the
  // conversion goes on.
  if (theirs && showing) {
    showing->AssignFrom(theirs.get());
    // Has to come after AssignFrom, so that a schedule event copied from the source does not stay
    // on the target's showing.
    showing->ClearApgScheduleEvent();
  }
  // The times come from the caller, unlike the values below, which are taken from the source.
  r->SetStartTime(start);
  r->SetStopTime(stop);
  r->SetState(kRecStateInProgress);
  r->SetSelectionType(from->GetSelectionType());
  r->SetExpirationTime(from->GetExpirationTime());
  r->SetRecordQuality(from->GetRecordQuality());
  r->SetStartPadding(from->GetStartPadding());
  r->SetEndPadding(from->GetEndPadding());
  r->SetServiceRecordingPriority(from->GetServiceRecordingPriority());
  r->SetCreatedBy(from->GetCreatedBy());
  // The target's own list is emptied first, so it ends up holding only passes of the source.
  r->ClearProgramSource();
  for (int32_t i = 0; i < from->GetProgramSourceCount(); i++) {
    ref<DbEpisodia> pass;
    // The object is fetched only to see that it still exists; the reference is what gets added. A
    // pass that cannot be fetched is left out without failing the conversion: of A, B and C with B
    // gone, A and C remain.
    if (from->GetProgramSourceObject(i, &pass) == kZelOk && pass)
      r->AddProgramSourceRef(from->GetProgramSource(i));
  }
  ref<DbRecordingBehavior> behavior = updater->GetRecordingBehavior();
  if (theirBehavior && behavior) {
    behavior->SetDiskBehavior(theirBehavior->GetDiskBehavior());
    behavior->SetPresentationBehavior(theirBehavior->GetPresentationBehavior());
    behavior->SetProgramGuideBehavior(theirBehavior->GetProgramGuideBehavior());
    behavior->SetTunerBehavior(theirBehavior->GetTunerBehavior());
  }
  // Without an earlier error text, old stays null and CombineErrorText receives a null pointer in
  // its place.
  ref<ZelString> old;
  r->GetErrorString(&old);
  std::string text = TvDbUtil::CombineErrorText(old ? old->Utf8() : nullptr, "converted from live");
  r->SetErrorString(new (pool) ZelString(text.c_str()));
  return guard.End(updater->Update());
}

ZelStatus TvDbSpaceStore::ConvertRecordingFromLive(DbObjId target, DbObjId source, ZelTime start, ZelTime stop) {
  return Logged(
      DbRetryJob(poolM, [&] { return ConvertRecordingFromLiveNoRetry(poolM, target, source, start, stop); }));
}

ZelStatus TvDbSpaceStore::DeleteRecording(DbObjId recording, int32_t reason) {
  return TvDbUtil::DeleteRecording(poolM, recording, reason, elementM, nullptr);
}

// Answers 1 only when the job succeeds and a channel was chosen for the showing's station. A
// failed read also gives 0, so 0 does not prove that the channel is missing.
int32_t TvDbSpaceStore::FHasTuningData(DbObjId recording) {
  ref<DbChannelListItem> channel;
  ZelStatus s = DbRetryJob(poolM, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(recording, &r)) return e;
    ref<DbShowing> showing;
    if (ZelStatus e = r->GetShowingObject(&showing)) return e;
    // A missing showing is turned into an error here, before GetStation() would be called on null.
    if (!showing) return kErrRecorderNotFound;
    return ChooseChannelForRecording(poolM, showing->GetStation(), &channel, 0, 1);
  });
  return s == kZelOk && channel;
}

// The anchor is saved first and then added to the recording, which is saved in turn. Both saves
// share one guard, so a recording that cannot be fetched ends the whole step with that error.
ZelStatus TvDbSpaceStore::AddAnchor(DbObjId recording, int32_t number, int32_t flags, ZelTime offset) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbAnchor> anchor;
    if (ZelStatus s = DbAnchorBase::New(number, &anchor)) return guard.End(s);
    anchor->SetFlags(flags);
    int32_t seconds, nanos;
    SplitTime(offset, &seconds, &nanos);
    anchor->SetOffsetSeconds(seconds);
    anchor->SetOffsetNanos(nanos);
    if (ZelStatus s = DbJobSaveObject(anchor.get())) return guard.End(s);
    ref<DbRecording> r;
    if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return guard.End(s);
    r->AddAnchors(anchor.get());
    return guard.End(DbJobSaveObject(r.get()));
  });
}

ZelStatus TvDbSpaceStore::AddClip(DbObjId recording, const ClipValues& v) {
  return DbRetryJob(poolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> r;
    if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return guard.End(s);
    // A full recording drops the clip and still reports success, so the caller gets no sign of it.
    // The check precedes DbClipBase::New, so no clip is made that nothing would refer to.
    if (r->GetClipsCount() >= kMaxRecordingClips) return guard.End(kZelOk);
    ref<DbClip> clip;
    if (ZelStatus s = DbClipBase::New(0, &clip)) return guard.End(s);
    // A null name is stored as an empty string, which keeps the later names at their own
    // positions.
    for (const char* name : v.names) clip->AddClipName(new (poolM) ZelString(name ? name : ""));
    if (v.number != 0) clip->SetNumber(v.number);
    // The flags decide, not the values, so an anchor number of 0 can be stored, and a clip without
    // an anchor keeps the field unset.
    if (v.fEndAnchor) clip->SetEndAnchorNumber(v.endAnchor);
    if (v.fStartAnchor) clip->SetStartAnchorNumber(v.startAnchor);
    int32_t seconds, nanos;
    SplitTime(v.offset, &seconds, &nanos);
    clip->SetOffsetSeconds(seconds);
    clip->SetOffsetNanos(nanos);
    SplitTime(v.duration, &seconds, &nanos);
    clip->SetDurationSeconds(seconds);
    clip->SetDurationNanos(nanos);
    // As with anchors, the clip is saved before the recording that lists it.
    if (ZelStatus s = DbJobSaveObject(clip.get())) return guard.End(s);
    r->AddClips(clip.get());
    return guard.End(DbJobSaveObject(r.get()));
  });
}
