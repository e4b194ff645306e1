#pragma once
// The recording-state icon of a recording, as lists put it beside a row.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "src/data/resource/resources.h"

class DbRecording;

// Flags: 0x20 recording now, 0x04 kept, 0x08 suggestion, 0x10 saved and
// expiring kinds, 0x40 deleted-soon kinds.
constexpr uint32_t kShowingIconRecordingNow = 0x20;
constexpr uint32_t kShowingIconBehaviorFlags = 0x04 | 0x08 | 0x10 | 0x40;

// Whether the video manager is recording this recording now; until the
// video manager registers one, nothing is.
using ShowingIconRecordingTest = bool (*)(const DbRecording* recording);
void SetShowingIconRecordingTest(ShowingIconRecordingTest test);
ShowingIconRecordingTest GetShowingIconRecordingTest();

// *icon 0 unless a rule matches; a failed fetch of the recording's
// behaviour object is logged ("Icon err") and answered. REQUIRES: inside a
// database job when a behaviour flag is given.
ZelStatus GetShowingIcon(const DbRecording* recording, uint32_t flags, RmId* icon);
