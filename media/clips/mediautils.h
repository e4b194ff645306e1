#pragma once
// The video manager's playback helpers over the database: a recording's
// streams in part order and where a recording resumes.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbRecording;
class ZelMempool;

// Inside the caller's database job: empties out, then appends a
// ClipFileEntry with the stream of each of the recording's parts. The first
// failing status, else 0.
ZelStatus GetRecordingStreamFilesNoRetry(ZelMempool* pool, const DbObjId& recording, ZelCoreArray* out);
// The same in a retried job of its own.
ZelStatus GetRecordingStreamFiles(ZelMempool* pool, const DbObjId& recording, ZelCoreArray* out);

namespace MediaUtils {
// The recording's first bookmark in nanoseconds; 0 without one (no
// database access then), when it cannot be read, or for a negative one
// (both logged). REQUIRES: recording non-null.
void GetBookmarkTime(ZelTime* out, ZelMempool* pool, const DbRecording* recording);
}  // namespace MediaUtils
