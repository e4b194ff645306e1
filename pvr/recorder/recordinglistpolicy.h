#pragma once
// What the recording list asks the recorder about each recording: the
// series pass that controls it, its size on disk and its program id.
// Every operation runs inside the caller's database job; no state.
#include <cstdint>

#include "db/cache/lists/dbrecordinglist.h"

class TvRecordingListPolicy : public RecordingListPolicy {
 public:
  // REQUIRES: made by operator new (size, pool).
  TvRecordingListPolicy() = default;
  // The program source of smallest Priority (the first on ties; one of the
  // largest priority is never chosen); none for explicit and pay-per-view
  // kinds (tuner 1, 3, 4, 14) and an empty list. 0x30020 without behaviour.
  ZelStatus GetProgramSourceRef(DbRecording* recording, DbObjId* out) override;
  // The size the list shows, in KB: on disk once made, else planned
  // (EstimateRecordingSizeNoRetry).
  ZelStatus GetActualSize(DbRecording* recording, int32_t* out) override;
  // 0x30020 without behaviour; the empty code for program-guide kinds 3 and
  // 8; else the showing's program's id (GetProgramIdString).
  ZelStatus GetProgramIdCode(DbRecording* recording, DbShowing* showing, DbProgramIdCode* out) override;
};

// "A" and hexadecimal digits: {'A', value}; another letter: {0, 0}; digits
// {0, decimal value}.
DbProgramIdCode ParseServerIdKey(const char* text);
