// The scheduler's two resources: tuners to plan with and the user
// partition's split into live cache, overhead and space for recordings.
#include <cstdlib>

#include "db/cache/dbjob.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerresources.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// Either partition may be missing, so each use below tests the reference first.
constexpr int32_t kPartitionRecordings = 10;
constexpr int32_t kPartitionClips = 11;

// Digital and analog tuners are added up; without a current thread group or its capabilities the
// answer is 0.
int32_t HardwareTunerCount() {
  ZelThreadContext* context = ZelThread::CurrentGroup();
  if (!context) return 0;
  ref<ZelCore> hw = context->HardwareCapabilities();
  if (!hw) return 0;
  const ZelHwCap* cap = static_cast<ZelHwCap*>(hw.get());
  return cap->GetDigitalTunerCount() + cap->GetAnalogTunerCount();
}

int32_t Seconds(const ZelTime& t) { return static_cast<int32_t>(t.Value() / ZelTime::kNsPerSec); }

}  // namespace

void TvScheduler::ComputeTunerCount() {
  // The hardware count goes through SchedulerTunerCount, and planning and live cache start from
  // the same figure. CalculateUnusableSizeHelper reads both, so they have to be set before it
  // runs.
  nSimTunerCountM = SchedulerTunerCount(HardwareTunerCount());
  nCacheTunerCountM = nSimTunerCountM;
}

ZelStatus TvScheduler::CalculateUnusableSizeHelper() {
  ref<TvSchedPartitionInfo> recordings = pDiskAllocationsM->GetPartition(kPartitionRecordings);
  ref<TvSchedPartitionInfo> clips = pDiskAllocationsM->GetPartition(kPartitionClips);
  // The variable only has to exist, whatever its value. Nothing is then set aside for live cache
  // or overhead, and no bit rate is looked up.
  if (getenv("KELU_SIMULATED_DISK_SIZE")) {
    if (recordings) {
      recordings->SetLiveCacheSize(0);
      recordings->SetOverhead(0);
    }
    if (clips) clips->SetOverhead(0);
    nPlanningSpaceM = 0;
    return kZelOk;
  }
  int32_t bitRate = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return ChooseLiveCacheBitRate(&bitRate); });
  // On failure the partitions' sizes and the planning space keep what an earlier call gave them.
  if (s != kZelOk) return SchedulerLogError(s, "TvScheduler", __LINE__);
  UnusableSizeInputs in{};
  in.liveCacheBitRate = bitRate;
  in.liveCacheSeconds = Seconds(RmGetTime(0x180029));
  in.allocationSeconds = Seconds(RmGetTime(0x180020));
  // One digital tuner is enough to choose the satellite file size, whatever the number of analog
  // ones.
  in.liveCacheFileKb = UnitDigitalTunerCount() > 0 ? kLiveCacheFileKbSatellite : kLiveCacheFileKb;
  in.cacheTunerCount = nCacheTunerCountM;
  in.simTunerCount = nSimTunerCountM;
  // A missing recordings partition goes in as 0; the clips overhead and the planning space are
  // still worked out.
  in.recordingsTotalKb = recordings ? static_cast<int32_t>(recordings->GetTotalSize()) : 0;
  const UnusableSizes out = CalculateUnusableSizes(in);
  if (recordings) {
    recordings->SetLiveCacheSize(static_cast<uint32_t>(out.liveCacheKb));
    recordings->SetOverhead(static_cast<uint32_t>(out.recordingsOverheadKb));
  }
  if (clips) clips->SetOverhead(static_cast<uint32_t>(out.clipsOverheadKb));
  nPlanningSpaceM = out.planningSpaceKb;
  return kZelOk;
}

void TvScheduler::ComputeDiskSpace() {
  ZelStatus s = CalculateUnusableSizeHelper();
  // A failure does not stop the summary, which then prints the sizes the partitions held before.
  if (s != kZelOk) pLoggerM->Log(priinfo, "Error from CalculateUnusableSizeHelper %s", ZelErrorName(s));
  ref<TvSchedPartitionInfo> recordings = pDiskAllocationsM->GetPartition(kPartitionRecordings);
  ref<TvSchedPartitionInfo> clips = pDiskAllocationsM->GetPartition(kPartitionClips);
  // Sizes are kept in KB and the shift gives whole MB, rounding down: 2097152 KB prints 2048 and
  // 1023 KB prints 0. A missing partition also prints 0.
  auto mb = [](const ref<TvSchedPartitionInfo>& p, uint32_t (TvSchedPartitionInfo::*field)() const) {
    return p ? static_cast<long>(((*p).*field)() >> 10) : 0L;
  };
  pLoggerM->Log(priinfo, "DISK SPACE: Total: %ld Live cache: %ld Overhead: %ld",
                mb(recordings, &TvSchedPartitionInfo::GetTotalSize), mb(recordings, &TvSchedPartitionInfo::GetLiveCacheSize),
                mb(recordings, &TvSchedPartitionInfo::GetOverhead));
  pLoggerM->Log(priinfo, "KELU CLIPS DISK SPACE: Total: %ld Overhead: %ld", mb(clips, &TvSchedPartitionInfo::GetTotalSize),
                mb(clips, &TvSchedPartitionInfo::GetOverhead));
}

int32_t TvScheduler::GetLiveCacheSize() {
  ref<TvSchedPartitionInfo> recordings = pDiskAllocationsM->GetPartition(kPartitionRecordings);
  return recordings ? static_cast<int32_t>(recordings->GetLiveCacheSize()) : 0;
}

ZelStatus TvScheduler::DescribeRecording(ZelMempool* pool, const DbRecordingListItem* item, ref<ZelString>* out) {
  // The leading :: picks the free function; the bare name would find this member, which would then
  // call itself without end.
  return ::DescribeRecording(pool, item, out);
}

ZelStatus TvScheduler::DescribeSource(ZelMempool* pool, TvProgramSource* source, ref<ZelString>* out) {
  if (!source) {
    ZelString::Create(out, pool, "NULL");
    return kZelOk;
  }
  // The bracket holds fixed text, so the file id before it is what tells two sources apart in the
  // log.
  ZelString::Format(out, pool, "%ld [%s]", static_cast<long>(source->GetId().idFile), "<?>");
  return kZelOk;
}

ZelStatus TvScheduler::DescribeShowing(ZelMempool* pool, const DbShowing* showing, ref<ZelString>* out) {
  return ::DescribeShowing(pool, showing, out);
}

