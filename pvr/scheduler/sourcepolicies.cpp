#include "pvr/scheduler/sourcepolicies.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zellog.h"

namespace {
TvContinuationFn gContinuation = nullptr;
}  // namespace

void TvSetContinuationRecorder(TvContinuationFn fn) { gContinuation = fn; }

ZelStatus TvMaxRecordingsPolicy::EnsureUnderMaxRecordingsForSource(DbRecordingListItem* item, EvtPipeElem*) {
  if (nMaxRecordingsM <= 0 || !item) return kZelOk;
  ZelStatus s = TvEnsureUnderMaxRecordings(item->Pool(), idSourceM, nMaxRecordingsM);
  if (s != kZelOk && !TvSourceFQuiet(s))
    ZelLog(0, prierr, "Policy", "%s from EnsureUnderMaxRecordingsForSource", ZelErrorName(s));
  return s;
}

ZelStatus TvSingleExplicitPolicy::OnStopPending(DbRecordingListItem* item, EvtPipeElem*) {
  if (!item || item->GetTunerBehavior() != 11 || !gContinuation) return kZelOk;
  return gContinuation(item->Pool(), item->GetPaddedEndTime(), item->GetRecordQuality(), item->GetStationRef());
}

ZelStatus TvEnsureUnderMaxRecordings(ZelMempool* pool, const DbObjId& source, int32_t max) {
  // The finished recordings are gathered first and deleted after, each in
  // its own retried job, so that a deletion does not move the walk.
  ZelArray finished(pool, kOwnerScheduler);
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    while (finished.Count() > 0) finished.Remove(finished.Count() - 1, 1);
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbCacheList> list;
    if (manager)
      if (ZelStatus e = manager->GetRecordingList(&list)) return e;
    if (!list) return kZelOk;
    auto* recordings = static_cast<DbRecordingList*>(list.get());
    // A list without the recorder's policy knows no sources: ask the
    // recording itself. With it, the entry names the controlling pass.
    bool knowsSources = recordings->policyM != nullptr;
    ref<DbRecordingList::Iterator> it = recordings->CreateIterator();
    for (; it->FValid(); it->Next()) {
      ref<DbRecordingListItem> entry = it->GetItem();
      if (entry->GetState() != kRecStateCompleted) continue;
      bool ours = entry->GetProgramSourceRef() == source;
      if (!ours && !knowsSources) {
        ref<DbRecording> recording;
        if (ZelStatus e = entry->FetchRecording(&recording)) return e;
        for (int32_t i = 0; recording && i < recording->GetProgramSourceCount(); i++)
          ours |= recording->GetProgramSource(i).idFile == source.idFile;
      }
      if (ours) finished.Append(entry->GetRecordingRef().idFile);
    }
    return it->GetError();
  });
  if (s != kZelOk) return s;
  int32_t count = finished.Count();
  for (int32_t i = 0; i < finished.Count() && count >= max; i++, count--) {
    s = TvDbUtil::DeleteRecording(pool, DbObjId{finished.Get(i), -1}, kCancelDeletedMaxRecordings, nullptr,
                                  "Deleted in EnsureUnderMaxRecordings");
    if (s == 0x21004) continue;  // being watched: kept
    if (s != kZelOk) return s;
  }
  return kZelOk;
}
