/*
 * Connects the recorder's policy seam to the program sources' policies through function pointers.
 * PolicyForItem hands out a recording's policy as a plain ZelCore; CallPolicy takes it back with a
 * slot number, casts it and runs the matching operation. Installing also sets the continuation
 * recorder, and clearing resets both.
 */
#include "pvr/scheduler/recorderpolicyseam.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "runtime/zellog.h"

namespace {

// The policy's operations by their slot (4 to 10).
enum : int32_t {
  // Callers pass these numbers through the seam's call pointer, so a changed value would select
  // another operation or fall to the logged default.
  kSlotAllowedToRecord = 4,
  kSlotEnsureUnderMax = 5,
  kSlotStarted = 6,
  kSlotAborted = 7,
  kSlotStopPending = 8,
  kSlotFinished = 9,
  kSlotCancel = 10,
};

// A null item or a failed lookup leaves *out null, which CallPolicy accepts. The policy is made in
// the item's own pool.
void PolicyForItem(DbRecordingListItem* item, ref<ZelCore>* out) {
  *out = nullptr;
  if (!item) return;
  ref<TvProgramSourcePolicy> policy;
  // A failed lookup is logged by the lookup; the action goes on without.
  if (TvProgramSource::GetPolicyForRecording(&policy, item, item->Pool()) == kZelOk) *out = policy.get();
}

ZelStatus CallPolicy(ZelCore* core, int32_t slot, DbRecordingListItem* item, EvtPipeElem* recorder, int32_t* a,
                     int32_t* b) {
  auto* policy = dynamic_cast<TvProgramSourcePolicy*>(core);
  // The cast gives null for a null core too, so a recording without a policy counts as success,
  // with a and b left as the caller set them.
  if (!policy) return kZelOk;
  switch (slot) {
    case kSlotAllowedToRecord: return policy->FAllowedToRecord(item, recorder, a, b);
    case kSlotEnsureUnderMax: return policy->EnsureUnderMaxRecordingsForSource(item, recorder);
    case kSlotStarted: return policy->OnRecordingStarted(item, recorder);
    case kSlotAborted: return policy->OnRecordingAborted(item, recorder);
    case kSlotStopPending: return policy->OnStopPending(item, recorder);
    case kSlotFinished: return policy->OnRecordingFinished(item, recorder);
    case kSlotCancel: return policy->FCancelRecording(item, recorder, a, b);
    default:
      ZelLog(0, prierr, "Policy", "no policy operation %ld", static_cast<long>(slot));
      return kZelOk;
  }
}

// The stop-pending point runs outside a job: the continuation takes its own.
ZelStatus Continue(ZelMempool* pool, const ZelTime& start, int32_t quality, const DbObjId& station) {
  return DbRetryJob(pool, [&] { return TvDbUtil::CreatePlaceholderRecordingNoRetry(pool, start, quality, station); });
}

}  // namespace

void TvInstallRecorderPolicySeam() {
  TvPolicySeam* seam = GetTvPolicySeam();
  seam->getPolicyForItem = &PolicyForItem;
  seam->call = &CallPolicy;
  TvSetContinuationRecorder(&Continue);
}

void TvClearRecorderPolicySeam() {
  *GetTvPolicySeam() = TvPolicySeam{};
  TvSetContinuationRecorder(nullptr);
}
