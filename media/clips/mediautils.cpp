/*
 * Reads from the database what playback needs of a recording: the stream file of each part, and
 * the bookmark where it resumes. The work runs in DbRetryJob, whose body may run more than once,
 * so each body empties or overwrites its output.
 */
#include "media/clips/mediautils.h"

#include "db/cache/dbjob.h"
#include "db/schema/dbbookmark.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "media/clips/mediaclip.h"
#include "runtime/zellog.h"

namespace {
constexpr const char* kIdent = "MediaUtils";
}

ZelStatus GetRecordingStreamFilesNoRetry(ZelMempool* pool, const DbObjId& recording, ZelCoreArray* out) {
  // A repeated attempt finds the entries of the failed one still in out; without this, parts would
  // be listed twice.
  out->Remove(0, out->Count());
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
  for (int32_t i = 0; i < r->GetPartCount(); i++) {
    ref<DbRecordingPart> part;
    if (ZelStatus s = r->GetPartObject(i, &part)) return s;
    out->Append(new (pool) ClipFileEntry(part->GetFile()));
  }
  return kZelOk;
}

ZelStatus GetRecordingStreamFiles(ZelMempool* pool, const DbObjId& recording, ZelCoreArray* out) {
  return DbRetryJob(pool, [&] { return GetRecordingStreamFilesNoRetry(pool, recording, out); });
}

void MediaUtils::GetBookmarkTime(ZelTime* out, ZelMempool* pool, const DbRecording* recording) {
  *out = ZelTime();
  if (!recording->HasBookmark()) return;
  int32_t ms = 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbBookmark> mark;
    if (ZelStatus e = recording->GetBookmarkObject(0, &mark)) return e;
    ms = mark->GetTimeMs();
    return kZelOk;
  });
  if (s != kZelOk) {
    ZelLog(0, 4, kIdent, "error %s from GetBookmark()!", ZelErrorName(s));
    return;
  }
  if (ms < 0) {
    ZelLog(0, 4, kIdent, "insane bookmark at %d msec (dur=%d sec)!", ms, recording->GetDurationSeconds());
    ms = 0;
  }
  *out = ZelTime(static_cast<int64_t>(ms) * 1000000);
}
