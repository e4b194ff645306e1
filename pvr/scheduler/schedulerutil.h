#pragma once
// The scheduler's database side: what a simulated recording becomes in the
// stored schedule. Stored recordings a candidate can take over, new and
// updated recordings with their showing and behaviour, moved ends and
// expirations, cancelled and stopped recordings, and a source taken off
// the recordings it made. Functions ending in NoRetry run inside the
// caller's job; the others open the recording list themselves inside that
// job. REQUIRES (all): a current database job. Failures are logged in the
// scheduler's form and returned unchanged.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbProgram;
class DbRecording;
class DbRecordingListItem;
class DbShowing;
class SimRecordingInfo;
class TvProgramSource;
class ZelMempool;

// The lowest sub-priority: a recording whose source no longer claims it.
constexpr int32_t kSchedLowestSubPriority = 4999;

struct TvSchedulerUtil {
  // Adopts cancelled and duplicate stored recordings for the candidates;
  // drops those whose cancelled recording the viewer deleted (12, 24)
  // unless keepDeleted. infos keeps the rest, in order.
  static ZelStatus MatchStoredRecordings(ZelMempool* pool, int32_t keepDeleted, int32_t takeExpiration,
                                         ZelCoreArray* infos);
  // 0 found, 0x30001 none.
  static ZelStatus FindListDuplicate(ZelMempool* pool, DbRecordingListItem* item, ref<DbRecordingListItem>* out);
  static ZelStatus FindCancelledRecording(ZelMempool* pool, DbRecordingListItem* item, ref<DbRecording>* out);
  static ZelStatus SaveSimulatedRecording(ZelMempool* pool, SimRecordingInfo* info, TvProgramSource* source);
  // 0x9000a, writing nothing, when the entry already has a stored recording.
  static ZelStatus CreateDbRecordingNoRetry(ZelMempool* pool, int32_t state, int32_t cancelReason,
                                            const DbObjId& idSource, SimRecordingInfo* info,
                                            ref<DbRecording>* out);
  static ZelStatus UpdateDbRecordingNoRetry(ZelMempool* pool, SimRecordingInfo* info, TvProgramSource* source);
  static ZelStatus AddSourceToStoredRecording(SimRecordingInfo* info, TvProgramSource* source);
  static ZelStatus AddProgramSource(DbRecording* recording, TvProgramSource* source);
  static ZelStatus FindProgramForShowing(ZelMempool* pool, SimRecordingInfo* info, DbShowing* showing,
                                         ref<DbProgram>* out);
  static ZelStatus SetStopTime(ZelMempool* pool, SimRecordingInfo* info, const ZelTime& stopTime);
  static ZelStatus ShortenExpiration(ZelMempool* pool, SimRecordingInfo* info, const ZelTime& expiration);
  static ZelStatus CancelRecording(ZelMempool* pool, SimRecordingInfo* info, int32_t reason, const char* text);
  // 0x9000a without a source. Recordings no other source claims are
  // deleted or stopped, unless their tuner behaviour is 1, 3, 4 or 14.
  static ZelStatus RemoveSource(ZelMempool* pool, const DbObjId& recording, TvProgramSource* source, int32_t reason,
                                const char* text);

  // Program-guide behaviours 3 and 8: the request sets the time.
  static bool FTimeBound(int32_t programGuideBehavior) {
    return programGuideBehavior == 3 || programGuideBehavior == 8;
  }
  // Whether a candidate (SimRecordingInfo) of candidates has item's
  // showing start, station and time-bound class.
  static bool FStillWanted(const DbRecordingListItem* item, const ZelCoreArray* candidates);
  // 1 when the guide still has a showing of the same program on the
  // showing's station at its start.
  static int32_t FShowingStillValid(ZelMempool* pool, DbShowing* showing);
};
