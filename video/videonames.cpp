// Names of the video manager's numbers, for logs and dumps.
#include "video/videomanager.h"
#include "video/videostate.h"

// Turns the numbers of session types, output modes, input modes and policy types into fixed
// strings for people to read. The four switches stand alone and share no state. A number without a
// case gives "XXX", so a caller can print the result without a null check. Policy types are
// matched as bare numbers: 1 gives TogglePolicy and 3 gives XXX, so a renumbered policy needs its
// case changed here by hand. The strings are literals, which live as long as the program and must
// not be freed.
const char* GetVideoSessionTypeName(int32_t type) {
  switch (type) {
    case kSessionMaintainCache: return "MaintainCache";
    case kSessionPlayLoopset: return "PlayLoopset";
    case kSessionWatchLive: return "WatchLive";
    case kSessionPlayRecording: return "PlayRecording";
    case kSessionWatchOnlyPPV: return "WatchOnlyPPV";
    case kSessionPipTuneaway: return "PipTuneaway";
    case kSessionRecordingFuzzy: return "RecordingFuzzy";
    case kSessionDataCapturePlanY: return "DataCapturePlanY";
    case kSessionDataCaptureRadizure: return "DataCaptureRadizure";
    case kSessionTime: return "Time";
    case kSessionEpg: return "Epg";
    case kSessionRecording: return "Recording";
    case kSessionSetup: return "Setup";
    case kSessionApgBooting: return "ApgBooting";
    case kSessionGuidedSetup: return "GuidedSetup";
    case kSessionOutputControl: return "OutputControl";
    default: return "XXX";
  }
}

const char* GetOutputModeName(int32_t mode) {
  switch (mode) {
    case kOutputIdle: return "OutputIdle";
    case kOutputLoopset: return "OutputLoopset";
    case kOutputRecording: return "OutputRecording";
    case kOutputPlayLive: return "OutputPlayLive";
    default: return "XXX";
  }
}

const char* GetVideoPolicyTypeName(int32_t type) {
  switch (type) {
    case 0: return "LeapfrogPolicy";
    case 1: return "TogglePolicy";
    case 2: return "EvilPolicy";
    default: return "XXX";
  }
}

const char* GetInputModeName(int32_t mode) {
  switch (mode) {
    case kInputDisabled: return "InputDisabled";
    case kInputIdle: return "InputIdle";
    case kInputLiveCache: return "InputLiveCache";
    case kInputRecording: return "InputRecording";
    default: return "XXX";
  }
}
