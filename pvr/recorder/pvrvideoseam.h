#pragma once
// What the recorder's tables ask the video manager, until it is built: the
// channel of its current live input, and whether a recording is played back
// or being recorded. Each is empty (no video manager) until the video
// manager's start sets it; empty answers are none and 0.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"

class DbChannelListItem;
class ZelMempool;

struct PvrVideoSeam {
  void (*currentLiveChannel)(ZelMempool* pool, ref<DbChannelListItem>* out) = nullptr;
  int32_t (*isRecordingPlaying)(DbObjId recording) = nullptr;
  int32_t (*isRecordingInProgress)(DbObjId recording) = nullptr;
};

// The process's seam (borrowed); set it wholly at start, clear it at stop.
PvrVideoSeam* GetPvrVideoSeam();
// 0 without a video manager.
int32_t PvrIsRecordingPlaying(DbObjId recording);
int32_t PvrIsRecordingInProgress(DbObjId recording);
