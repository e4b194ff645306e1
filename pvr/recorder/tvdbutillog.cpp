// The recorder toolbox's dump of the recordings to the log, for judging the
// disk's use and the recordings' rates from the field.
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbdiskspaceallocation.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"

namespace {

// Takes a snapshot of the recording list with its totals and the disk figures, then writes it to
// the log as one summary line, one line for each entry and an end mark. Collecting and writing are
// separate steps: the database work may run more than once under DbRetryJob, while the log lines
// must come out once and only from a complete snapshot. LogRecordings brings its own retry job,
// and LogRecordingsNoRetry runs inside whatever job the caller has.
struct RecordingLogEntry {
  DbObjId recording;
  int32_t durationSeconds, sizeKb, state;
  int32_t tuner, disk, programGuide, presentation;
};

struct RecordingLogSums {
  std::vector<RecordingLogEntry> entries;
  uint32_t sizeKb = 0, seconds = 0;
  int32_t mediaTotal = 0, allocation = 0, used = 0;
};

// Resets the sums before anything else, so a repeated attempt doesn't add its entries to those of
// a failed one. Any error ends the collection at once, and the callers then write no log lines.
ZelStatus CollectNoRetry(ZelMempool* pool, RecordingLogSums* out) {
  *out = RecordingLogSums{};
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  for (ref<DbRecordingList::Iterator> it = list->CreateIterator(); it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    int32_t state = item->GetState();
    if (state == 1 || state == 6 || state == 7) continue;
    ref<DbRecording> r;
    if (ZelStatus s = item->FetchRecording(&r)) return s;
    RecordingLogEntry e{item->GetRecordingRef(), r->GetDurationSeconds(), 0, state,
                        item->GetTunerBehavior(),  item->GetDiskBehavior(), item->GetProgramGuideBehavior(),
                        item->GetPresentationBehavior()};
    // States 4 and 5 take the size the list item already carries, and state 3 has it worked out
    // from the recording itself. In other states the size stays 0 while the duration still counts,
    // which lowers the overall rate.
    if (state == 4 || state == 5)
      e.sizeKb = item->GetSize();
    else if (state == 3)
      if (ZelStatus s = TvPolicy::GetActualSize(r.get(), &e.sizeKb)) return s;
    out->sizeKb += static_cast<uint32_t>(e.sizeKb);
    out->seconds += static_cast<uint32_t>(e.durationSeconds);
    out->entries.push_back(e);
  }
  int32_t free = 0;
  if (ZelStatus s = DbDiskSpaceAllocation::GetMediaSpace(&out->mediaTotal, &free)) return s;
  if (ZelStatus s = DbDiskSpaceAllocation::GetPartitionSize(pool, DbDiskSpaceAllocation::kUser, &out->allocation))
    return s;
  return DbDiskSpaceAllocation::GetDiskUsed(pool, DbDiskSpaceAllocation::kUser, &out->used);
}

void WriteRecordingLog(const RecordingLogSums& sums) {
  // Kilobytes times 8 over seconds gives kilobits per second: 3,600,000 KB over 7,200 s is 4000.
  // The product is formed in 64 bits because it would overflow 32 bits from 536,870,912 KB on.
  uint32_t rate = sums.seconds ? static_cast<uint32_t>(static_cast<uint64_t>(sums.sizeKb) * 8 / sums.seconds) : 0;
  ZelLog(0, priinfo, "TvDbUtil", "LogRecordings3: Begin (%d): %d, %d, %d, %d, %lu, %lu, %lu",
         static_cast<int32_t>(sums.entries.size()), sums.mediaTotal, sums.allocation, sums.used,
         sums.allocation - sums.used, static_cast<unsigned long>(sums.sizeKb), static_cast<unsigned long>(sums.seconds),
         static_cast<unsigned long>(rate));
  for (const RecordingLogEntry& e : sums.entries) {
    // A zero duration shows as -1, which keeps it apart from a real rate of 0, such as that of an
    // entry without a size.
    int64_t each = e.durationSeconds ? static_cast<int64_t>(e.sizeKb) * 8 / e.durationSeconds : -1;
    ZelLog(0, priinfo, "TvDbUtil", "LogRecordings3: %ld, %ld, %ld, %ld, %#lx, %#x, %#x, %#x, %#x",
           static_cast<long>(e.recording.idFile), static_cast<long>(e.sizeKb), static_cast<long>(e.durationSeconds),
           static_cast<long>(each), static_cast<unsigned long>(e.state), static_cast<unsigned>(e.tuner),
           static_cast<unsigned>(e.disk), static_cast<unsigned>(e.programGuide), static_cast<unsigned>(e.presentation));
  }
  ZelLog(0, priinfo, "TvDbUtil", "LogRecordings3: End");
}

}  // namespace

ZelStatus TvDbUtil::LogRecordings(ZelMempool* pool) {
  RecordingLogSums sums;
  ZelStatus s = DbRetryJob(pool, [&] { return CollectNoRetry(pool, &sums); });
  if (s != kZelOk) return LogError(__LINE__, s);
  WriteRecordingLog(sums);
  return kZelOk;
}

ZelStatus TvDbUtil::LogRecordingsNoRetry(ZelMempool* pool) {
  RecordingLogSums sums;
  if (ZelStatus s = CollectNoRetry(pool, &sums)) return s;
  WriteRecordingLog(sums);
  return kZelOk;
}

