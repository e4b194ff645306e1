// The recorder toolbox's changes of a recording's state and error text.
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

namespace {

constexpr int32_t kStateComplete = 4;
constexpr int32_t kStateViewerDeleted = 5;
constexpr int32_t kCancelUnknown = 19;

}  // namespace

ZelStatus TvDbUtil::AppendErrorStringNoRetry(ZelMempool* pool, DbRecording* recording, const char* text) {
  ref<ZelString> old;
  if (recording->HasErrorString()) recording->GetErrorString(&old);
  ref<ZelString> combined = new (pool) ZelString(CombineErrorText(old ? old->Utf8() : nullptr, text).c_str());
  recording->SetErrorString(combined.get());
  return kZelOk;
}

ZelStatus TvDbUtil::AppendRecordingErrorNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  AppendErrorStringNoRetry(pool, updater->GetRecording().get(), text);
  return updater->Update();
}

ZelStatus TvDbUtil::AppendErrorString(ZelMempool* pool, const DbObjId& recording, const char* text) {
  if (!text || recording == DbNullObjId) return kZelOk;
  return DbRetryJob(pool, [&] { return AppendRecordingErrorNoRetry(pool, recording, text); });
}

ZelStatus TvDbUtil::SetRecordingStateNoRetry(ZelMempool* pool, const DbObjId& recording, int32_t state,
                                             const char* text, int32_t reason) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  r->SetState(state);
  if (text) AppendErrorStringNoRetry(pool, r.get(), text);
  if (state == kStateViewerDeleted) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    r->SetCancelReason(reason);
    r->SetDeletionDate(day);
    r->SetDeletionTime(seconds);
  } else if (state == kStateComplete) {
    r->SetCancelReason(kCancelUnknown);
  }
  return updater->Update();
}

ZelStatus TvDbUtil::SetRecordingState(ZelMempool* pool, const DbObjId& recording, int32_t state, const char* text,
                                      int32_t reason) {
  return DbRetryJob(pool, [&] { return SetRecordingStateNoRetry(pool, recording, state, text, reason); });
}

ZelStatus TvDbUtil::MarkDeletedByViewerNoRetry(ZelMempool* pool, const DbObjId& recording, const char* text,
                                               int32_t reason) {
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
  if (r->GetState() != kStateComplete) return kZelOk;
  return SetRecordingStateNoRetry(pool, recording, kStateViewerDeleted, text, reason);
}

ZelStatus TvDbUtil::MarkDeletedByViewer(ZelMempool* pool, const DbObjId& recording, const char* text,
                                        int32_t reason) {
  return LogError(985, DbRetryJob(pool, [&] { return MarkDeletedByViewerNoRetry(pool, recording, text, reason); }));
}
