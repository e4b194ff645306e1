#pragma once
// Small helpers of the recorder core's log lines and notes: the name a
// recording goes by in messages, and a note appended to its error text.
#include <string>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// "nil" for the nil id, else "rec %ld" of the object id.
std::string RecorderName(ZelMempool* pool, const DbObjId& recording);
// Appends text to the recording's error string (kept to its last 2000
// characters) in a retried job; the job's status.
ZelStatus AppendRecordingError(ZelMempool* pool, const DbObjId& recording, const char* text);
