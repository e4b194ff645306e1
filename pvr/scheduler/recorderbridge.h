#pragma once
// What the scheduler asks of the process's recorder, apart from the
// recorder's own headers (their names for recording states and reasons
// overlap the scheduler's).
#include <cstdint>

#include "db/core/dbobjid.h"

// Asks the recorder to start the recording at once when it is due: false
// when no recorder runs; else *started is the recording it records, or the
// null reference to keep the given one.
bool SchedStartRecordingNow(const DbObjId& recording, DbObjId* started);

// Hands a stop of the recording to the recorder, which carries it out on
// its own thread after the caller's job has let go: false when no recorder
// runs. Safe inside a database job and under the scheduler's lock.
bool SchedStopRecordingSoon(const DbObjId& recording, int32_t reason, const char* text);
// Whether the process's recorder is registered.
bool SchedRecorderRuns();
