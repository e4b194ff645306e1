#pragma once
// The demonstration recordings: the cached list under "/Recording/Demo"
// that the in-store demonstration plays from, looked up by display title.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbRecording;
class ZelMempool;
class ZelString;

// The status when the demonstration list is missing (no cache manager or
// no list in this process).
constexpr ZelStatus errDemoListMissing = 0x9000A;
// How many recordings a complete demonstration holds.
constexpr int32_t kDemoRecordingCount = 7;

// In a retried job: the list holds exactly seven recordings; false on any
// error.
int32_t FDemoRecordingsPresent(ZelMempool* pool);
// In a retried job: *out becomes the first recording of the list whose
// display title (the program's title, without the episode) equals title,
// and stays null when none does. 0, errDemoListMissing, or the job's error.
ZelStatus FindRecordingByTitle(ZelMempool* pool, const ZelString* title, ref<DbRecording>* out);
