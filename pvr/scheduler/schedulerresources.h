#pragma once
// The scheduler's view of its two resources, tuners and disk space, and its
// one-line descriptions of a recording-list entry, a program source and a
// showing. `TvScheduler` keeps the figures; these are the sums and texts it
// runs, free of the video manager and the recorder core so that each can be
// checked alone.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbCached;
class DbRecordingListItem;
class DbShowing;
class ZelMempool;
class ZelString;

// The tuner count to plan with: "TUNER_COUNT" read as a decimal number when
// it is set, else what the video manager reports; never below 0.
int32_t SchedulerTunerCount(int32_t videoManagerCount);

// File size of one live-cache file in KB.
constexpr int32_t kLiveCacheFileKbSatellite = 0x40000;
constexpr int32_t kLiveCacheFileKb = 0x33000;

// What the partition split is computed from (sizes in KB, times in seconds).
struct UnusableSizeInputs {
  int32_t liveCacheBitRate;     // bits per second
  int32_t liveCacheSeconds;     // time resource 0x180029
  int32_t allocationSeconds;    // time resource 0x180020
  int32_t liveCacheFileKb;      // kLiveCacheFileKb or the satellite size
  int32_t cacheTunerCount;
  int32_t simTunerCount;
  int32_t recordingsTotalKb;    // partition 10's total
};
struct UnusableSizes {
  int32_t liveCacheKb;          // partition 10's live-cache reserve
  int32_t recordingsOverheadKb; // partition 10
  int32_t clipsOverheadKb;      // partition 11
  int32_t planningSpaceKb;      // nPlanningSpaceM
};
// The split of `CalculateUnusableSizeHelper` once the bit rate is known.
// A bit rate below 8 KB/s gives no live-cache reserve, yet the overheads
// still count at least one KB per second.
UnusableSizes CalculateUnusableSizes(const UnusableSizeInputs& in);

// Each replaces *out with a new string of pool and answers 0; a null
// argument is described "NULL".
// "%s %s(%ldMB)(%s)%s%s:%s": id (0 unstored), "<?>", size in MB, showing
// day and second, start padding, duration and end padding, kind tags.
ZelStatus DescribeRecording(ZelMempool* pool, const DbRecordingListItem* item, ref<ZelString>* out);
// "%ld [%s]": the source's object id and "<?>".
ZelStatus DescribeSource(ZelMempool* pool, const DbCached* source, ref<ZelString>* out);
// "%s %ld %ld": "<?>", the showing's Date and Time.
ZelStatus DescribeShowing(ZelMempool* pool, const DbShowing* showing, ref<ZelString>* out);
