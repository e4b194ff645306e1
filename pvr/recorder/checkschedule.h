#pragma once
// The schedule check: a deadline task of the recorder that walks the
// scheduled recordings in list order and makes the action of every one
// whose creation time (padded start less the lead) has come.
#include <cstdint>

#include "runtime/deadline.h"
#include "runtime/zelcore.h"

class TvRecorder;

// Items one check looks at before it hands the rest to a follow-up check.
constexpr int32_t kCheckScheduleItemsPerPass = 11;

class TvCheckScheduleTask : public ZelDeadlineTask {
 public:
  // REQUIRES: made by operator new (size, pool). The recorder outlives the
  // task (it drops its pending task before it goes).
  TvCheckScheduleTask(TvRecorder* recorder, const ZelTime& delay);
  // TvRecorder::RunCheckSchedule; a failure is logged as "error %s".
  int32_t Run(int32_t argument) override;

  TvRecorder* pRecorderM;
};
