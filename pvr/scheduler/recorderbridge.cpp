/*
 * Forwards the scheduler's requests to the process's recorder, which each call looks up afresh and
 * holds only for its own duration. Without a recorder nothing is forwarded and the answer is
 * false.
 */
#include "pvr/scheduler/recorderbridge.h"

#include "pvr/recorder/recordercore.h"

bool SchedStartRecordingNow(const DbObjId& recording, DbObjId* started) {
  *started = DbNullObjId;
  ref<TvRecorder> recorder = TvRecorder::Get();
  if (!recorder) return false;
  recorder->StartNow(recording, started);
  return true;
}

bool SchedStopRecordingSoon(const DbObjId& recording, int32_t reason, const char* text) {
  ref<TvRecorder> recorder = TvRecorder::Get();
  if (!recorder) return false;
  recorder->RequestStop(recording, reason, text);
  return true;
}

bool SchedRecorderRuns() { return static_cast<bool>(TvRecorder::Get()); }
