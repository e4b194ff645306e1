// The scheduler's two resources before a rebuild or a proposal: the tuners
// it may plan with and how the recordings partition splits into live
// cache, overhead and planning space; and its one-line descriptions.
#include <cstdlib>

#include "db/cache/dbjob.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdiskmanager.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerresources.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr RmId kRmLiveCacheSeconds = 0x180029;
constexpr RmId kRmAllocationSeconds = 0x180020;
constexpr int32_t kPartitionRecordings = 10;
constexpr int32_t kPartitionClips = 11;

long Mb(int64_t kb) { return static_cast<long>(kb >> 10); }

}  // namespace

void TvScheduler::ComputeTunerCount() {
  int32_t count = SchedulerTunerCount(PvrVideoTunerCount());
  nSimTunerCountM = count;
  nCacheTunerCountM = count;
}

ZelStatus TvScheduler::CalculateUnusableSizeHelper() {
  if (!pDiskAllocationsM) {
    if (ZelStatus s = TvDiskManager::Load(Pool(), &pDiskAllocationsM)) return SchedulerLogError(s, "TvScheduler", __LINE__);
  }
  TvDiskManager* disk = pDiskAllocationsM.get();
  if (getenv("KELU_SIMULATED_DISK_SIZE")) {
    disk->SetLiveCacheSize(0);
    disk->SetOverhead(kPartitionRecordings, 0);
    disk->SetOverhead(kPartitionClips, 0);
    nPlanningSpaceM = 0;
    return kZelOk;
  }
  int32_t rate = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return ChooseLiveCacheBitRate(&rate); });
  if (s) return SchedulerLogError(s, "TvScheduler", __LINE__);
  ref<TvDiskPartitionInfo> recordings = disk->GetPartition(kPartitionRecordings);
  UnusableSizeInputs in{};
  in.liveCacheBitRate = rate;
  in.liveCacheSeconds = RmGetInteger(kRmLiveCacheSeconds);
  in.allocationSeconds = RmGetInteger(kRmAllocationSeconds);
  in.liveCacheFileKb = UnitDigitalTunerCount() > 0 ? kLiveCacheFileKbSatellite : kLiveCacheFileKb;
  in.cacheTunerCount = nCacheTunerCountM;
  in.simTunerCount = nSimTunerCountM;
  in.recordingsTotalKb = recordings ? static_cast<int32_t>(recordings->GetTotalSize()) : 0;
  UnusableSizes out = CalculateUnusableSizes(in);
  // Negative figures would wrap in the unsigned partition fields.
  disk->SetLiveCacheSize(static_cast<uint32_t>(out.liveCacheKb < 0 ? 0 : out.liveCacheKb));
  disk->SetOverhead(kPartitionRecordings, static_cast<uint32_t>(out.recordingsOverheadKb < 0 ? 0 : out.recordingsOverheadKb));
  disk->SetOverhead(kPartitionClips, static_cast<uint32_t>(out.clipsOverheadKb < 0 ? 0 : out.clipsOverheadKb));
  nPlanningSpaceM = out.planningSpaceKb;
  return kZelOk;
}

void TvScheduler::ComputeDiskSpace() {
  if (ZelStatus s = CalculateUnusableSizeHelper())
    if (pLoggerM) pLoggerM->Log(priinfo, "Error from CalculateUnusableSizeHelper %s", ZelErrorName(s));
  if (!pDiskAllocationsM || !pLoggerM) return;
  ref<TvDiskPartitionInfo> rec = pDiskAllocationsM->GetPartition(kPartitionRecordings);
  ref<TvDiskPartitionInfo> clips = pDiskAllocationsM->GetPartition(kPartitionClips);
  pLoggerM->Log(priinfo, "DISK SPACE: Total: %ld Live cache: %ld Overhead: %ld", Mb(rec ? rec->GetTotalSize() : 0),
                Mb(rec ? rec->GetLiveCacheSize() : 0), Mb(rec ? rec->GetOverhead() : 0));
  pLoggerM->Log(priinfo, "KELU CLIPS DISK SPACE: Total: %ld Overhead: %ld", Mb(clips ? clips->GetTotalSize() : 0),
                Mb(clips ? clips->GetOverhead() : 0));
}

int32_t TvScheduler::GetLiveCacheSize() {
  ref<TvDiskPartitionInfo> rec =
      pDiskAllocationsM ? pDiskAllocationsM->GetPartition(kPartitionRecordings) : ref<TvDiskPartitionInfo>();
  return rec ? static_cast<int32_t>(rec->GetLiveCacheSize()) : 0;
}

ZelStatus TvScheduler::DescribeRecording(ZelMempool* pool, const DbRecordingListItem* item, ref<ZelString>* out) {
  return ::DescribeRecording(pool, item, out);
}

ZelStatus TvScheduler::DescribeShowing(ZelMempool* pool, const DbShowing* showing, ref<ZelString>* out) {
  return ::DescribeShowing(pool, showing, out);
}

ZelStatus TvScheduler::DescribeSource(ZelMempool* pool, TvProgramSource* source, ref<ZelString>* out) {
  if (!source) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  ZelString::Format(out, pool, "%ld [%s]", static_cast<long>(source->GetId().idFile), "<?>");
  return kZelOk;
}
