// The recorder's answers to the recording list.
#include "pvr/recorder/recordinglistpolicy.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "db/cache/dbcached.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/recordingsize.h"
#include "runtime/zelstring.h"

// Works out for the recording list which program source controls a recording, how large it is and
// which program id it carries. GetProgramSourceRef and GetProgramIdCode read the recording's
// behaviour first and fail with errDbCorruptObject without one. GetProgramIdCode then hands the
// program's server id text to ParseServerIdKey, which turns null or empty text into the default
// code.
DbProgramIdCode ParseServerIdKey(const char* text) {
  DbProgramIdCode code;
  if (!text || !*text) return code;
  if (text[0] == 'A') {
    code.kind = 'A';
    // "A1F" gives kind 'A' and number 31; parsing stops at the first character that is not a
    // hexadecimal digit.
    code.number = static_cast<uint32_t>(strtoul(text + 1, nullptr, 16));
  } else if (!isalpha(static_cast<unsigned char>(text[0]))) {
    // The cast keeps isalpha defined for bytes above 127. "1234" gives number 1234 with the kind
    // left at its default.
    code.number = static_cast<uint32_t>(strtoul(text, nullptr, 10));
  }
  return code;
}

ZelStatus TvRecordingListPolicy::GetProgramSourceRef(DbRecording* recording, DbObjId* out) {
  *out = DbNullObjId;
  ref<DbRecordingBehavior> behavior;
  if (!recording->HasRecordingBehavior() || recording->GetRecordingBehaviorObject(&behavior) != kZelOk || !behavior)
    return errDbCorruptObject;
  int32_t tuner = behavior->GetTunerBehavior();
  if (tuner == 1 || tuner == 3 || tuner == 4 || tuner == 14) return kZelOk;
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < recording->GetProgramSourceCount(); i++) {
    ref<DbEpisodia> source;
    ZelStatus s = recording->GetProgramSourceObject(i, &source);
    if (s == kZelOk && !source) s = errDbNotFound;
    if (s != kZelOk) return s;
    // Strictly less, so the first of equals stays: priorities 5, 2, 2 choose the second entry.
    if (source->GetPriority() < best) {
      best = source->GetPriority();
      *out = recording->GetProgramSource(i);
    }
  }
  return kZelOk;
}

ZelStatus TvRecordingListPolicy::GetActualSize(DbRecording* recording, int32_t* out) {
  return TvPolicy::EstimateRecordingSizeNoRetry(recording, out);
}

ZelStatus TvRecordingListPolicy::GetProgramIdCode(DbRecording* recording, DbShowing* showing, DbProgramIdCode* out) {
  *out = DbProgramIdCode{};
  ref<DbRecordingBehavior> behavior;
  if (!recording->HasRecordingBehavior() || recording->GetRecordingBehaviorObject(&behavior) != kZelOk || !behavior)
    return errDbCorruptObject;
  int32_t guide = behavior->GetProgramGuideBehavior();
  // Comes after the behaviour check, so a missing behaviour fails even when there is no showing.
  if (guide == 3 || guide == 8 || !showing) return kZelOk;
  ref<DbProgram> program;
  ZelStatus s = showing->GetProgramObject(&program);
  if (s != kZelOk) return s;
  if (!program || !program->GetIsEpisode()) return kZelOk;
  ref<ZelString> id;
  // The root id wins over the program's own id; with neither, `id` stays null and the code comes
  // out empty.
  if (program->HasRootServerId())
    program->GetRootServerId(&id);
  else if (program->HasServerId())
    program->GetServerId(&id);
  *out = ParseServerIdKey(id ? id->Utf8() : nullptr);
  return kZelOk;
}
