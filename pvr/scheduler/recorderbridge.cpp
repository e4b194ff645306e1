#include "pvr/scheduler/recorderbridge.h"

#include "pvr/recorder/recordercore.h"

bool SchedStartRecordingNow(const DbObjId& recording, DbObjId* started) {
  *started = DbNullObjId;
  ref<TvRecorder> recorder = TvRecorder::Get();
  if (!recorder) return false;
  recorder->StartNow(recording, started);
  return true;
}
