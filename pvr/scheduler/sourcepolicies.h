#pragma once
// The policies that need no kind of their own: the limit every user source
// keeps on its finished recordings, the policy of recordings without a
// source and the capture-request policy.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "pvr/scheduler/programsource.h"

// Keeps a source's finished recordings under its max recordings: holds the
// max and the source id, copied when the source makes the policy.
class TvMaxRecordingsPolicy : public TvProgramSourcePolicy {
 public:
  TvMaxRecordingsPolicy(int32_t maxRecordings, const DbObjId& source)
      : nMaxRecordingsM(maxRecordings), idSourceM(source) {}
  // Nothing for a max of 0 or less; else EnsureUnderMaxRecordings, a
  // failure other than a transient one logged under "Policy".
  ZelStatus EnsureUnderMaxRecordingsForSource(DbRecordingListItem* item, EvtPipeElem* element) override;

  int32_t GetMaxRecordings() const { return nMaxRecordingsM; }
  DbObjId GetSourceId() const { return idSourceM; }

 private:
  int32_t nMaxRecordingsM;
  DbObjId idSourceM;
};

class TvEpisodiaPolicy : public TvMaxRecordingsPolicy {
 public:
  using TvMaxRecordingsPolicy::TvMaxRecordingsPolicy;
};
class TvRepeatingManualPolicy : public TvMaxRecordingsPolicy {
 public:
  using TvMaxRecordingsPolicy::TvMaxRecordingsPolicy;
};
class TvYearnixPolicy : public TvMaxRecordingsPolicy {
 public:
  using TvMaxRecordingsPolicy::TvMaxRecordingsPolicy;
};

// Recordings of single explicit requests: allows every one; a recording of
// tuner behaviour 11 reaching its stop-pending phase gets a continuation
// recording from its padded end on the same station.
class TvSingleExplicitPolicy : public TvProgramSourcePolicy {
 public:
  ZelStatus OnStopPending(DbRecordingListItem* item, EvtPipeElem* element) override;
};

// Capture-request passes: allows and keeps every recording.
class TvCaptureRequestPolicy : public TvProgramSourcePolicy {};

// The recorder's operation that deletes the source's oldest finished
// recordings (State 4, in recording-list order) while at least max remain;
// one being watched is passed over, and one the viewer kept longer than
// the pass neither counts nor goes. Runs its own retried job.
ZelStatus TvEnsureUnderMaxRecordings(ZelMempool* pool, const DbObjId& source, int32_t max);

// What a continuation recording is made with; the recorder installs the
// operation (none: success, nothing made).
using TvContinuationFn = ZelStatus (*)(ZelMempool* pool, const ZelTime& start, int32_t quality,
                                       const DbObjId& station);
void TvSetContinuationRecorder(TvContinuationFn fn);
