#pragma once
// What the scheduler asks of the process's recorder, apart from the
// recorder's own headers (their names for recording states and reasons
// overlap the scheduler's).
#include "db/core/dbobjid.h"

// Asks the recorder to start the recording at once when it is due: false
// when no recorder runs; else *started is the recording it records, or the
// null reference to keep the given one.
bool SchedStartRecordingNow(const DbObjId& recording, DbObjId* started);
