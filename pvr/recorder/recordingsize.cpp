// Planned sizes and bit rates.
#include "pvr/recorder/recordingsize.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "mfs/fsstream.h"
#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/recorder/recordquality.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {


// Reads decimal numbers separated by spaces: "12 40 7" gives {12, 40, 7}. A missing resource gives
// an empty list, which makes BitRateForGenres fall back to the default rate.
std::vector<uint32_t> NumberList(uint32_t id) {
  std::vector<uint32_t> out;
  if (!RmHasString(id)) return out;
  ref<ZelString> text = RmGetString(id);
  const char* p = text ? text->Utf8() : "";
  while (*p) {
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 10);
    // strtoul leaves end at p when no digits follow. Stopping here keeps the numbers read so far
    // ("12 x 7" gives {12}) and prevents an endless loop.
    if (end == p) break;
    out.push_back(static_cast<uint32_t>(v));
    p = end;
    while (*p == ' ') p++;
  }
  return out;
}

}  // namespace

// 0x40000 KB is 256 MB and 0x33000 KB is 204 MB.
int32_t TvDbUtil::GetClipSizeKb() { return UnitDigitalTunerCount() > 0 ? 0x40000 : 0x33000; }

int32_t TvDbUtil::GetBitRateOverheadPercent() { return UnitDigitalTunerCount() > 0 ? 0 : 4; }

// Only the variable's presence counts, so a value of "0" also switches planning to the simulated
// disk.
bool TvPolicy::FSimulatedDisk() { return getenv("KELU_SIMULATED_DISK_SIZE") != nullptr; }

int32_t TvPolicy::SimulatedConflictBitRate() {
  const char* v = getenv("CONFLICT_BIT_RATE");
  // Text without leading digits parses as 0, which PlannedSizeKb then treats as 1 KB per second.
  return v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : kSimulatedConflictBitRate;
}

// The two resource lists pair up by position, and entries beyond the shorter list are ignored.
// With codes "3 7" and rates "2000000 4000000", a program of genres 3 and 7 gets 4000000.
int32_t TvPolicy::BitRateForGenres(const int32_t* genres, int32_t count) {
  std::vector<uint32_t> codes = NumberList(kRmEstimateGenres);
  std::vector<uint32_t> rates = NumberList(kRmEstimateBitRates);
  uint32_t best = 0;
  for (int32_t i = 0; i < count; i++)
    for (size_t j = 0; j < codes.size() && j < rates.size(); j++)
      if (codes[j] == static_cast<uint32_t>(genres[i]) && rates[j] > best) best = rates[j];
  return best ? static_cast<int32_t>(best) : RmGetInteger(kRmDefaultEstimatedBitRate);
}

ZelStatus TvPolicy::EstimateBitrateNoRetry(DbShowing* showing, int32_t, int32_t* bitRate) {
  ref<DbProgram> program;
  if (showing) {
    ZelStatus s = showing->GetProgramObject(&program);
    // Checked before logging, so a status that a retry may cure goes back to the job without a log
    // line.
    if (TvDbUtil::FTransient(s)) return s;
    if (s != kZelOk) {
      ZelLog(0, prierr, "policy", "%s trying to find program in %s", ZelErrorName(s),
             "static int TvPolicy::EstimateBitrateNoRetry(class DbShowing *, long int, int &)");
      // Clears whatever the failed fetch left, so the default-rate branch below takes over and the
      // caller sees kZelOk.
      program = nullptr;
    }
  }
  if (!program) {
    *bitRate = RmGetInteger(kRmDefaultEstimatedBitRate);
    return kZelOk;
  }
  std::vector<int32_t> genres;
  for (int32_t i = 0; i < program->GetGenreCount(); i++) genres.push_back(program->GetGenre(i));
  *bitRate = BitRateForGenres(genres.data(), static_cast<int32_t>(genres.size()));
  return kZelOk;
}

ZelStatus TvPolicy::GetConflictBitRate(int32_t quality, int32_t sourceIndex, int32_t* bitRate, int32_t* maxBitRate) {
  // Tested before the source lookup, so a simulated disk gives the same rate for both outputs
  // whatever the source index or quality.
  if (FSimulatedDisk()) {
    *bitRate = *maxBitRate = SimulatedConflictBitRate();
    return kZelOk;
  }
  int32_t type = 0;
  ZelStatus s = GetSignalSourceSignalTypeNoRetry(sourceIndex, &type);
  if (s != kZelOk) return s;
  if (type == 0) return errDbNotFound;
  int32_t alternate = PVRGlobals::FUseAlternateBitrates();
  *bitRate = BitRate(quality, type, alternate);
  *maxBitRate = MaxBitRate(quality, type, alternate);
  return kZelOk;
}

// Any behaviour other than 8 gets the second rate; ChooseBitRateNoRetry calls this only for 8 and
// 15.
ZelStatus TvPolicy::GetDataCaptureBitRate(int32_t diskBehavior, int32_t* bitRate) {
  if (FSimulatedDisk()) {
    *bitRate = SimulatedConflictBitRate();
    return kZelOk;
  }
  *bitRate = RmGetInteger(diskBehavior == kDiskBehaviorDataCapture ? kRmDataCaptureBitRate8 : kRmDataCaptureBitRate15);
  return kZelOk;
}

// 8192 bits are one KB, and the + 1 makes up for the fraction the division drops. For 3600 seconds
// at 4000000: 4000000 / 8192 is 488, plus 1 is 489; times 3600 is 1760400; a twentieth more,
// 88020, gives 1848420 KB.
int32_t TvPolicy::PlannedSizeKb(int32_t seconds, int32_t bitRate) {
  int64_t size = static_cast<int64_t>(seconds) * (bitRate / 8192 + 1);
  size += size / 20;
  if (size > INT32_MAX) return INT32_MAX;
  return size < 0 ? 0 : static_cast<int32_t>(size);
}

ZelStatus TvDbUtil::GetPartsSizeKb(DbRecording* recording, int32_t* out) {
  *out = 0;
  // Summed in 64 bits and capped only when stored, so many large parts cannot wrap the total.
  int64_t sum = 0;
  for (int32_t i = 0; i < recording->GetPartCount(); i++) {
    ref<DbRecordingPart> part;
    ZelStatus s = recording->GetPartObject(i, &part);
    // A part that fetches without error but is null counts as a failure, so it cannot pass as an
    // empty one.
    if (s == kZelOk && !part) s = errDbNotFound;
    uint32_t kb = 0;
    if (s == kZelOk) {
      DbReadOnlyTxnGuard guard;
      // What the stream recorded: its allocation also holds the slack its
      // truncation leaves, or all of it before that.
      s = FsStream::GetRecordedSizeKb(part->GetFile(), &kb);
    }
    // The first failure ends the loop: the caller gets the error together with the sum of the
    // parts before it. Transient errors stay out of the log.
    if (s != kZelOk) {
      if (!TvDbUtil::FTransient(s))
        ZelLog(0, prierr, "Vismora", "Error getting stream size for Id:%ld - %s",
               static_cast<long>(part ? part->GetFile() : 0), ZelErrorName(s));
      *out = static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
      return s;
    }
    sum += kb;
  }
  *out = static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
  return kZelOk;
}

namespace {

// What a simulated disk holds: the recorded span planned at the
// recording's quality and disk behaviour.
ZelStatus GetSimulatedSize(DbRecording* recording, int32_t* out) {
  ref<DbRecordingBehavior> behavior;
  ZelStatus s = recording->GetRecordingBehaviorObject(&behavior);
  if (s == kZelOk && !behavior) s = errDbNotFound;
  if (s != kZelOk) return s;
  ref<DbShowing> showing;
  // A recording without a showing is allowed: the fetch is skipped, and the null showing and null
  // station go on to ChooseBitRateNoRetry.
  if (!(recording->GetShowing() == DbNullObjId) && (s = recording->GetShowingObject(&showing)) != kZelOk) return s;
  ZelTime duration = recording->GetStopTime() - recording->GetStartTime();
  DbObjId station = showing ? showing->GetStation() : DbNullObjId;
  return ChooseBitRateNoRetry(showing.get(), station, duration, recording->GetRecordQuality(),
                              behavior->GetDiskBehavior(), out);
}

}  // namespace

ZelStatus TvPolicy::GetActualSize(DbRecording* recording, int32_t* out) {
  *out = 0;
  // Comes before the state switch, so on a simulated disk every state gets a planned size and no
  // stream is read.
  if (FSimulatedDisk()) return GetSimulatedSize(recording, out);
  int32_t state = recording->GetState();
  switch (state) {
    case 4:
    case 5:
      *out = recording->GetStreamFileSize();
      return kZelOk;
    case 3:
    case 7:
      return TvDbUtil::GetPartsSizeKb(recording, out);
    // The status stays kZelOk here, so a caller cannot tell this 0 from an empty recording by the
    // status.
    default:
      ZelLog(0, prierr, "Vismora", "Asked for actual size of a recording in state %ld", static_cast<long>(state));
      return kZelOk;
  }
}

namespace {

// The signal-source index of the station's channel-list entry; 0 without one.
ZelStatus SourceOfStation(const DbObjId& station, int32_t* source) {
  *source = 0;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbCacheList> list;
  ZelStatus s = manager ? manager->GetChannelList(&list) : ZelStatus{kZelOk};
  if (s != kZelOk || !list) return s;  // a process without the list plans as source 0
  ref<DbChannelListItem> item;
  s = static_cast<DbChannelList*>(list.get())->GetChannelForStation(station, true, 0, nullptr, &item);
  // Only a transient status is passed on. Any other failed lookup leaves source 0, so planning
  // goes on with the first source.
  if (TvDbUtil::FTransient(s)) return s;
  if (s == kZelOk && item) *source = item->GetSource();
  return kZelOk;
}

// Cuts off the fraction: 59.9 seconds count as 59.
int32_t WholeSeconds(ZelTime t) { return static_cast<int32_t>(t.Value() / ZelTime::kNsPerSec); }

}  // namespace

ZelStatus TvPolicy::GetPlanningBitRateNoRetry(DbShowing* showing, int32_t quality, int32_t sourceIndex,
                                              int32_t* bitRate) {
  int32_t type = 0;
  ZelStatus s = GetSignalSourceSignalTypeNoRetry(sourceIndex, &type);
  if (s != kZelOk) return s;
  if (type == 6) return EstimateBitrateNoRetry(showing, 0, bitRate);
  // GetConflictBitRate fills both rates; the ordinary one lands in this local and is dropped,
  // while the caller's pointer takes the maximum.
  int32_t rate = 0;
  return GetConflictBitRate(quality, sourceIndex, &rate, bitRate);
}

// Despite the name, the result is a size in KB; the bit rate is only a step on the way. Data
// capture takes its rate from the disk behaviour alone, while other recordings go from station to
// source to signal type to rate.
ZelStatus ChooseBitRateNoRetry(DbShowing* showing, const DbObjId& station, ZelTime duration, int32_t quality,
                               int32_t diskBehavior, int32_t* size) {
  *size = 0;
  int32_t rate = 0;
  ZelStatus s = kZelOk;
  if (diskBehavior == kDiskBehaviorDataCapture || diskBehavior == kDiskBehaviorDataCapture2) {
    s = TvPolicy::GetDataCaptureBitRate(diskBehavior, &rate);
  } else {
    int32_t source = 0;
    s = SourceOfStation(station, &source);
    if (s == kZelOk) s = TvPolicy::GetPlanningBitRateNoRetry(showing, quality & 0xFF, source, &rate);
    if (s != kZelOk && !TvDbUtil::FTransient(s))
      ZelLog(0, prierr, "policy", "%s from ChooseBitRateNoRetry", ZelErrorName(s));
  }
  if (s != kZelOk) return s;
  *size = TvPolicy::PlannedSizeKb(WholeSeconds(duration), rate);
  return kZelOk;
}

ZelStatus TvPolicy::EstimateShowingSizeNoRetry(DbShowing* showing, ZelTime duration, int32_t quality,
                                               int32_t diskBehavior, int32_t* size) {
  // The showing must not be null here, as its station is read; ChooseBitRateNoRetry itself accepts
  // a null one.
  return ChooseBitRateNoRetry(showing, showing->GetStation(), duration, quality, diskBehavior, size);
}

ZelStatus TvPolicy::EstimateStationSizeNoRetry(const DbObjId& station, ZelTime duration, int32_t quality,
                                               int32_t diskBehavior, int32_t* size) {
  // Without a showing there are no genres, so a type-6 source plans at the default estimated rate.
  return ChooseBitRateNoRetry(nullptr, station, duration, quality, diskBehavior, size);
}

ZelStatus TvPolicy::EstimateRecordingSizeNoRetry(DbRecording* recording, int32_t* size) {
  *size = 0;
  ref<DbRecordingBehavior> behavior;
  ZelStatus s = recording->GetRecordingBehaviorObject(&behavior);
  if (s == kZelOk && !behavior) s = errDbNotFound;
  if (s != kZelOk) return s;
  int32_t disk = behavior->GetDiskBehavior();
  int32_t state = recording->GetState();
  // A simulated disk skips this branch, so finished sizes are planned like the rest.
  if (!FSimulatedDisk() && (state == 4 || state == 5)) {
    s = GetActualSize(recording, size);
    if (s != kZelOk) ZelLog(0, priinfo, "Vismora", "GetActualSize: %s", ZelErrorName(s));
    return s;
  }
  // Placed after the on-disk branch, so a recording in state 4 or 5 reports its stored size even
  // with this behaviour.
  if (disk == kDiskBehaviorNoSpace) return kZelOk;
  ref<DbShowing> showing;
  if ((s = recording->GetShowingObject(&showing)) == kZelOk && !showing) s = errDbNotFound;
  if (s != kZelOk) return s;
  // With a duration of 1800, end padding of 120 and start padding of 60, a recording not in state
  // 3 plans 1980 seconds.
  int64_t seconds = static_cast<int64_t>(showing->GetDuration()) + recording->GetEndPadding();
  if (!FSimulatedDisk() && state == 3) {
    ZelTime start;
    showing->GetStartTime(&start);
    // In state 3 the recording's own start replaces the start padding. Starting 30 seconds into
    // the showing gives 1800 + 120 - 30 = 1890; starting 60 seconds early makes the difference
    // negative and gives 1980.
    seconds -= (recording->GetStartTime().Value() - start.Value()) / ZelTime::kNsPerSec;
  } else {
    seconds += recording->GetStartPadding();
  }
  // A recording that began after the padded end would come out negative.
  if (seconds < 0) seconds = 0;
  return ChooseBitRateNoRetry(showing, showing->GetStation(), ZelTime(seconds * ZelTime::kNsPerSec),
                              recording->GetRecordQuality(), disk, size);
}

ZelStatus ChooseLiveCacheBitRate(int32_t* bitRate) {
  *bitRate = 0;
  ref<DbSetup> setup;
  ZelStatus s = DbSetup::FetchByPath("/Setup", &setup);
  if (s != kZelOk) return s;
  int32_t count = setup->GetSourceCount();
  for (int32_t i = 0; i < count; i++) {
    int32_t type = 0;
    s = GetSignalSourceSignalTypeNoRetry(i, &type);
    if (s != kZelOk) return s;
    // Caught before GetConflictBitRate, which would answer errDbNotFound for this source and end
    // the whole search.
    if (type == 0) {
      ZelLog(0, prierr, "Vismora", "ChooseLiveCacheBitRate: Unknown signal type for source %d of %d", i, count);
      continue;
    }
    int32_t rate = 0, max = 0;
    if (type == 6) {
      max = RmGetInteger(kRmSatelliteLiveCacheBitRate);
    } else if ((s = TvPolicy::GetConflictBitRate(LiveCacheRecordQuality(), i, &rate, &max)) != kZelOk) {
      return s;
    }
    // Keeps the largest rate so far, so the result fits the most demanding source; it stays 0 when
    // no source has a known type.
    if (max > *bitRate) *bitRate = max;
  }
  return kZelOk;
}

int32_t TvDbUtil::GetDefaultRecordQuality() { return GetRecordQuality(); }
