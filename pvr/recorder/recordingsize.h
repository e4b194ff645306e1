#pragma once
// Size and bit-rate estimates for planning and for the clip files: the bit
// rate a recording will need and the KB a planned recording takes (the clip
// file sizes are TvDbUtil's). Sizes in KB, bit rates in bits per second. No state.
#include <cstdint>

#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

struct DbObjId;
class DbRecording;
class DbShowing;
class ZelMempool;

// Resources of the estimates.
constexpr uint32_t kRmDefaultEstimatedBitRate = 0x12007B;
constexpr uint32_t kRmEstimateGenres = 0x12007C;
constexpr uint32_t kRmEstimateBitRates = 0x12007D;
constexpr uint32_t kRmDataCaptureBitRate8 = 0x12007E;
constexpr uint32_t kRmDataCaptureBitRate15 = 0x12007F;
constexpr uint32_t kRmSatelliteLiveCacheBitRate = 0x120079;
// Disk behaviours: no disk space, and the two data-capture kinds.
constexpr int32_t kDiskBehaviorNoSpace = 7;
constexpr int32_t kDiskBehaviorDataCapture = 8;
constexpr int32_t kDiskBehaviorDataCapture2 = 15;
// Planning on a simulated disk without "CONFLICT_BIT_RATE".
constexpr int32_t kSimulatedConflictBitRate = 4000000;

struct TvPolicy {
  // "KELU_SIMULATED_DISK_SIZE" set: planning uses one bit rate.
  static bool FSimulatedDisk();
  // "CONFLICT_BIT_RATE" (decimal), else 4000000.
  static int32_t SimulatedConflictBitRate();
  // The bit rate of the showing's program genres (null: the default rate).
  // A transient fetch status is answered; other failures are logged.
  static ZelStatus EstimateBitrateNoRetry(DbShowing* showing, int32_t unused, int32_t* bitRate);
  // The largest listed rate of the genres (compared unsigned); the default
  // rate when none is listed or all are 0.
  static int32_t BitRateForGenres(const int32_t* genres, int32_t count);
  // Both rates of the quality on the source's signal type; a source without
  // a type is errDbNotFound. REQUIRES: inside a job.
  static ZelStatus GetConflictBitRate(int32_t quality, int32_t sourceIndex, int32_t* bitRate, int32_t* maxBitRate);
  static ZelStatus GetDataCaptureBitRate(int32_t diskBehavior, int32_t* bitRate);
  // The recording's size on disk in KB: StreamFileSize in states 4 and 5,
  // the sum of its parts' streams in 3 and 7 (the first error ends the sum),
  // else 0 with a log line.
  static ZelStatus GetActualSize(DbRecording* recording, int32_t* out);
  // Type-6 source: the genre estimate; any other: the conflict maximum.
  static ZelStatus GetPlanningBitRateNoRetry(DbShowing* showing, int32_t quality, int32_t sourceIndex,
                                             int32_t* bitRate);
  // The planned size of a showing or a station for the duration (whole
  // seconds count), through ChooseBitRateNoRetry.
  static ZelStatus EstimateShowingSizeNoRetry(DbShowing* showing, ZelTime duration, int32_t quality,
                                              int32_t diskBehavior, int32_t* size);
  static ZelStatus EstimateStationSizeNoRetry(const DbObjId& station, ZelTime duration, int32_t quality,
                                              int32_t diskBehavior, int32_t* size);
  // The size the recording list shows: on disk for states 4 and 5, else
  // planned for what is left of it (0 for disk behaviour 7).
  static ZelStatus EstimateRecordingSizeNoRetry(DbRecording* recording, int32_t* size);
  // seconds x (rate / 8192 + 1), plus 5 %: in 64 bits, capped at the
  // largest 32-bit size (a long planned recording would wrap otherwise).
  static int32_t PlannedSizeKb(int32_t seconds, int32_t bitRate);
};

// The planned size in KB of a recording of the showing (or null) on the
// station for the duration, at the quality (low byte) and disk behaviour.
// Inside the caller's job; a transient status is answered for the retry.
ZelStatus ChooseBitRateNoRetry(DbShowing* showing, const DbObjId& station, ZelTime duration, int32_t quality,
                               int32_t diskBehavior, int32_t* size);
// The largest bit rate over "/Setup"'s sources: 0x120079 for type 6, else
// the conflict maximum at the live cache's quality; a source without a type
// is logged and skipped. Inside the caller's job.
ZelStatus ChooseLiveCacheBitRate(int32_t* bitRate);
