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
  // The recorder's: it keeps what is being watched or recorded.
  return DbRetryJob(pool, [&] { return EnsureUnderMaxRecordings(pool, source, max); });
}
