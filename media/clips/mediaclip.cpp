/*
 * Fills a clip with the ordered streams and the play range of a recording, a sub-recording, a
 * loop-set clip or a single stream. Each SetFrom method begins with Reset, so nothing of the
 * previous clip remains. SetFromSubRecording and SetFromLoopSetClip run inside a database job of
 * the caller; the matching Load methods supply that job, repeat it as needed and empty the clip if
 * it still fails.
 */
#include "media/clips/mediaclip.h"

#include "db/cache/dbjob.h"
#include "db/schema/dbloopsetclip.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbsubrecording.h"
#include "media/clips/mediautils.h"

namespace {
constexpr DbObjId kNoRecording{0xFFFFFFFFu, -1};

ZelTime SecondsNanos(int32_t seconds, int32_t nanos) {
  // The cast makes the product 64 bits wide, as 3 seconds in nanoseconds already exceed 32 bits. 2
  // s and 500000000 ns give 2500000000.
  return ZelTime(static_cast<int64_t>(seconds) * ZelTime::kNsPerSec + nanos);
}
}  // namespace

// Reset gives the flags, the user value and the recording reference their first values.
MediaClip::MediaClip() : ZelCore(kOwnerMom), filesM(Pool(), kOwnerZel) { Reset(); }

MediaClip::~MediaClip() = default;

void MediaClip::Reset() {
  filesM.Remove(0, filesM.Count());
  tBeginM = tEndM = tStartM = ZelTime();
  fLoopM = 0;
  fReportSwitchM = 1;
  nUserValueM = 0;
  refRecordingM = kNoRecording;
}

ZelStatus MediaClip::SetFromRecording(const DbObjId& recording, const ZelTime& begin, const ZelTime& duration,
                                      const ZelTime& startOffset) {
  Reset();
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbRecording> r;
    // The recording itself is not used further; fetching it makes a failed fetch end the attempt
    // before any streams are gathered.
    if (ZelStatus e = DbRecordingBase::Fetch(recording, &r)) return e;
    return GetRecordingStreamFilesNoRetry(Pool(), recording, &filesM);
  });
  if (s != kZelOk) return s;
  // The range and the reference are set only after the job has succeeded, so a failed call leaves
  // them as Reset made them.
  tBeginM = begin;
  tEndM = duration.Value() ? begin + duration : ZelTime();
  tStartM = startOffset;
  refRecordingM = recording;
  return kZelOk;
}

ZelStatus MediaClip::SetFromSubRecording(const DbObjId& subRecording) {
  // Done on every attempt, so a retry does not add to the list of the one before.
  Reset();
  ref<DbSubRecording> sub;
  if (ZelStatus s = DbSubRecordingBase::Fetch(subRecording, &sub)) return s;
  // Without a recording the clip has no streams, yet its times are set and the call succeeds.
  if (sub->HasRecording()) {
    if (ZelStatus s = GetRecordingStreamFilesNoRetry(Pool(), sub->GetRecording(), &filesM)) return s;
  }
  tBeginM = SecondsNanos(sub->GetOffsetSeconds(), sub->GetOffsetNanos());
  ZelTime duration = SecondsNanos(sub->GetDurationSeconds(), sub->GetDurationNanos());
  tEndM = duration.Value() ? tBeginM + duration : ZelTime();
  return kZelOk;
}

ZelStatus MediaClip::LoadSubRecording(const DbObjId& subRecording) {
  ZelStatus s = DbRetryJob(Pool(), [&] { return SetFromSubRecording(subRecording); });
  if (s != kZelOk) Reset();
  return s;
}

ZelStatus MediaClip::SetFromLoopSetClip(const DbObjId& loopSetClip) {
  Reset();
  ref<DbLoopSetClip> clip;
  if (ZelStatus s = DbLoopSetClipBase::Fetch(loopSetClip, &clip)) return s;
  // The plain form is called, not LoadSubRecording, because this already runs inside a job.
  if (clip->HasSubRecording()) return SetFromSubRecording(clip->GetSubRecording());
  if (clip->HasVideo()) filesM.Append(new (Pool()) ClipFileEntry(clip->GetVideo()));
  return kZelOk;
}

ZelStatus MediaClip::LoadLoopSetClip(const DbObjId& loopSetClip) {
  ZelStatus s = DbRetryJob(Pool(), [&] { return SetFromLoopSetClip(loopSetClip); });
  if (s != kZelOk) Reset();
  return s;
}

void MediaClip::SetFromStream(uint32_t fsid) {
  Reset();
  filesM.Append(new (Pool()) ClipFileEntry(fsid));
}

ref<ClipFileEntry> MediaClip::GetFile(int32_t index) const {
  if (index < 0 || index >= filesM.Count()) return nullptr;
  return static_cast<ClipFileEntry*>(filesM.Get(index).get());
}

int32_t MediaClip::Equals(const MediaClip* other) const {
  if (!other) return 0;
  // Equal counts are settled first, so GetFile in the loop below cannot return null for either
  // clip. Order matters: streams 5, 7 and 7, 5 differ.
  if (filesM.Count() != other->filesM.Count() || tBeginM != other->tBeginM || tEndM != other->tEndM ||
      fReportSwitchM != other->fReportSwitchM || fLoopM != other->fLoopM)
    return 0;
  for (int32_t i = 0; i < filesM.Count(); i++)
    if (GetFile(i)->GetFsid() != other->GetFile(i)->GetFsid()) return 0;
  return 1;
}

void MediaClip::GetRecordingRef(uint32_t* objectId, int32_t* subobject) const {
  *objectId = refRecordingM.idFile;
  *subobject = refRecordingM.idSubobject;
}

ClipReader::~ClipReader() {
  // Cleared by hand, so the order does not hang on how the fields are declared.
  pClipM = nullptr;
  pXfrmM = nullptr;
}
