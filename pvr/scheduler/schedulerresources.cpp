// Tuner count, partition split and the scheduler's descriptions.
#include "pvr/scheduler/schedulerresources.h"

#include <cstdio>
#include <cstdlib>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/recordingkinds.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

// Works out the tuner count and the disk space that recordings cannot use, and writes short
// descriptions of recordings, sources and showings. The functions share no state and do not call
// one another. The describing ones answer "NULL" for a null pointer, so callers need not test
// first.
int32_t SchedulerTunerCount(int32_t videoManagerCount) {
  const char* text = getenv("TUNER_COUNT");
  // The environment variable wins over the reported count; text that is not a number reads as 0.
  const long count = text ? strtol(text, nullptr, 10) : videoManagerCount;
  // A board whose capabilities cannot be read answers -1 per kind: no
  // tuner, rather than a negative count that turns the disk's overhead
  // into terabytes and cancels every recording.
  return count < 0 ? 0 : static_cast<int32_t>(count);
}

UnusableSizes CalculateUnusableSizes(const UnusableSizeInputs& in) {
  // 64-bit sums: a long live cache at a high rate overflows 32 bits before
  // the subtraction brings it back; the stored figures stay 32-bit KB.
  int64_t k = in.liveCacheBitRate / 8192;
  // A rate below 8192 gives k as 0, so k1 keeps the divisions and the interval above zero.
  int64_t k1 = k ? k : 1;
  int64_t file = in.liveCacheFileKb;
  // At 1000 KB a second a file of 100000 KB lasts 100 seconds, so 3600 seconds need 36 files plus
  // 2.
  int64_t filesPerTuner = in.liveCacheSeconds / (file / k1 ? file / k1 : 1) + 2;
  int64_t interval = in.allocationSeconds * k1;
  UnusableSizes out;
  // With those figures and two cache tuners this is 7200000 KB. The 38 files per tuner take
  // 7600000 KB, leaving 400000 KB of overhead before the allocation intervals are added.
  int64_t liveCache = k * in.liveCacheSeconds * in.cacheTunerCount;
  out.liveCacheKb = static_cast<int32_t>(liveCache);
  out.recordingsOverheadKb =
      static_cast<int32_t>(file * filesPerTuner * in.cacheTunerCount - liveCache + interval * in.simTunerCount);
  out.clipsOverheadKb = static_cast<int32_t>(interval);
  out.planningSpaceKb = static_cast<int32_t>(in.recordingsTotalKb - (file + interval) - liveCache);
  return out;
}

ZelStatus DescribeRecording(ZelMempool* pool, const DbRecordingListItem* item, ref<ZelString>* out) {
  if (!item) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  int32_t day = 0, seconds = 0;
  item->GetShowingStartTime().ToDaySeconds(&day, &seconds);
  char when[32], startPad[24] = "", rest[48];
  snprintf(when, sizeof(when), "%d %d", day, seconds);
  if (item->GetStartPadding() > 0) snprintf(startPad, sizeof(startPad), "-%ld", static_cast<long>(item->GetStartPadding()));
  // n is the length written so far, so the end padding is appended behind it: 5400 seconds with
  // 120 of padding read "(5400)+120".
  int n = snprintf(rest, sizeof(rest), "(%ld)", static_cast<long>(item->GetDuration().Value() / ZelTime::kNsPerSec));
  if (item->GetEndPadding() > 0)
    snprintf(rest + n, sizeof(rest) - n, "+%ld", static_cast<long>(item->GetEndPadding()));
  char id[16];
  snprintf(id, sizeof(id), "%ld", static_cast<long>(item->Entry().recordingId));
  char kind[8];
  // The buffer cuts the two tags to 7 characters together.
  snprintf(kind, sizeof(kind), "%s%s", TvTunerBehaviorTag(item->GetTunerBehavior(), TvTagColumn::kListEntry),
           TvDiskBehaviorTag(item->GetDiskBehavior(), TvTagColumn::kListEntry));
  ZelString::Format(out, pool, "%s %s(%ldMB)(%s)%s%s:%s", id, "<?>", static_cast<long>(item->GetSize() / 1024), when, startPad, rest, kind);
  return kZelOk;
}

ZelStatus DescribeSource(ZelMempool* pool, const DbCached* source, ref<ZelString>* out) {
  if (!source) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  ZelString::Format(out, pool, "%ld [%s]", static_cast<long>(source->GetObjectRef().idFile), "<?>");
  return kZelOk;
}

ZelStatus DescribeShowing(ZelMempool* pool, const DbShowing* showing, ref<ZelString>* out) {
  if (!showing) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  ZelString::Format(out, pool, "%s %ld %ld", "<?>", static_cast<long>(showing->GetDate()),
                    static_cast<long>(showing->GetTime()));
  return kZelOk;
}
