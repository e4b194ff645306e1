/*
 * Works out how many days ahead each station has schedule entries and condenses that into text
 * summaries per headend. A scan of the "/Schedule" names first fills one 32-bit day mask per
 * station; a database job then walks the signal sources of the setup, collects the stations of
 * each and asks the masks for their last covered days. The masks are complete before the job
 * starts, and station names are remembered while the stations are collected, so both the worst
 * list and the mask log depend on that step having run. The result strings are replaced only when
 * scan and job both succeed.
 */
#include "comm/programdatautil.h"

#include <cstdlib>
#include <string>

#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/nmscan.h"
#include "runtime/zeltime.h"

namespace {

// One bit per day in a uint32_t mask, so the window cannot grow beyond 32 without a wider mask
// type.
constexpr int32_t kWindowDays = 32;
constexpr int32_t kWorstLimit = 10;

}  // namespace

StationDayAccumulator::StationDayAccumulator(int32_t baseDay, int32_t today)
    : ZelCore(kOwnerCommCall), baseDayM(baseDay), todayM(today), masksM(Pool(), 64, 1, kOwnerCommCall) {}

StationDayAccumulator::~StationDayAccumulator() = default;

void StationDayAccumulator::AddDay(uint32_t station, int32_t day) {
  // Widened to 64 bits because the day comes from parsed text and may be as large as 0x7fffffff.
  // Days outside the window are dropped silently.
  int64_t bit = static_cast<int64_t>(day) - baseDayM;
  if (bit < 0 || bit >= kWindowDays) return;
  masksM.Store(station, GetMask(station) | 1u << bit);
}

uint32_t StationDayAccumulator::GetMask(uint32_t station) {
  uint32_t mask = 0;
  masksM.LookupValue(station, &mask);
  return mask;
}

// Follows the unbroken run of set bits that starts at today; days after a gap do not count. With
// base 100, today 104 and days 104, 105, 106 and 108 present, the answer is 106. If today itself
// is missing, the default is returned even when later days are set.
int32_t StationDayAccumulator::LastDay(uint32_t station, int32_t defaultDay) {
  uint32_t mask = GetMask(station);
  int32_t bit = todayM - baseDayM;
  if (bit < 0 || bit >= kWindowDays || !(mask & 1u << bit)) return defaultDay;
  while (bit + 1 < kWindowDays && (mask & 1u << (bit + 1))) ++bit;
  return baseDayM + bit;
}

// The minimum over the list, with a station lacking today counted as ending today. An empty list
// also gives today.
int32_t StationDayAccumulator::EarliestLastDay(const std::vector<uint32_t>& stations) {
  int32_t earliest = 0;
  for (size_t i = 0; i < stations.size(); ++i) {
    int32_t last = LastDay(stations[i], todayM);
    if (i == 0 || last < earliest) earliest = last;
  }
  return stations.empty() ? todayM : earliest;
}

// Element j counts the stations whose last day is today + j: with today 100 and last days 100, 102
// and 102 the result is 1, 0, 2. An empty station list gives no elements.
void StationDayAccumulator::Histogram(const std::vector<uint32_t>& stations, std::vector<int32_t>* counts) {
  counts->clear();
  std::vector<int32_t> lasts;
  for (uint32_t s : stations) lasts.push_back(LastDay(s, todayM));
  size_t counted = 0;
  // Ends because LastDay, given today as default, never returns a day before today, so the rising
  // day meets every entry.
  for (int32_t day = todayM; counted < lasts.size(); ++day) {
    int32_t n = 0;
    for (int32_t last : lasts) n += last == day;
    counts->push_back(n);
    counted += static_cast<size_t>(n);
  }
}

// Picks the stations with the earliest last days, worst first. For last days 105, 101, 101 and a
// limit of 2 it returns the second and then the third station.
void StationDayAccumulator::WorstStations(const std::vector<uint32_t>& stations, int32_t limit,
                                          std::vector<uint32_t>* out) {
  out->clear();
  std::vector<int32_t> lasts;
  for (uint32_t s : stations) lasts.push_back(LastDay(s, todayM));
  std::vector<bool> taken(stations.size(), false);
  // Selection keeps ties in list order; the lists are a headend's stations.
  while (static_cast<int32_t>(out->size()) < limit && out->size() < stations.size()) {
    // The list size stands for "none chosen yet". The outer condition guarantees an untaken
    // station, so best is a real index after the inner loop.
    size_t best = stations.size();
    for (size_t i = 0; i < stations.size(); ++i)
      if (!taken[i] && (best == stations.size() || lasts[i] < lasts[best])) best = i;
    taken[best] = true;
    out->push_back(stations[best]);
  }
}

void ProgramDataUtil::Create(ZelMempool* pool, ref<ProgramDataUtil>* out) {
  *out = new (pool) ProgramDataUtil(CommGlobals::GetLogger().get());
}

ProgramDataUtil::ProgramDataUtil(CommLogger* logger)
    : ZelCore(kOwnerCommCall), loggerM(logger), stationNamesM(Pool(), 64, 1, kOwnerCommCall) {}

ProgramDataUtil::~ProgramDataUtil() = default;

// Accepts "station:day:" and ignores what follows the second colon: "12:14000:x" gives 12 and
// 14000. The outputs are written only on success.
ZelStatus ProgramDataUtil::ParseEntryName(const char* name, uint32_t* station, int32_t* day) {
  char* end = nullptr;
  // The digit tests here and for the day keep out the leading blanks and signs that strtoul and
  // strtol would accept.
  if (!name || *name < '0' || *name > '9') return 0xffff;
  unsigned long s = strtoul(name, &end, 10);
  if (*end != ':' || s > 0xffffffffUL) return 0xffff;
  const char* dayText = end + 1;
  if (*dayText < '0' || *dayText > '9') return 0xffff;
  long d = strtol(dayText, &end, 10);
  if (*end != ':' || d > 0x7fffffffL) return 0xffff;
  *station = static_cast<uint32_t>(s);
  *day = static_cast<int32_t>(d);
  return 0;
}

ZelStatus ProgramDataUtil::ScanSchedules(StationDayAccumulator* days) {
  int32_t entries = 0, haveLast = 0, lastDay = 0;
  uint32_t lastStation = 0;
  NmScanNoTrans scan(Pool(), "/Schedule", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    uint32_t station = 0;
    int32_t day = 0;
    // An unreadable name ends the walk, but the days gathered so far stay, and the result is still
    // 0 unless the scan itself reports an error.
    if (ParseEntryName(scan.GetName(), &station, &day) != 0) {
      loggerM->Error("ProgramDataUtil: parse failed, entryName = \"%s\"", scan.GetName());
      break;
    }
    // Compares neighbouring entries only, for the log; the day is added to the mask either way. A
    // step from 100 to 102 within one station is reported.
    if (haveLast && station == lastStation) {
      if (day != lastDay + 1) loggerM->Info("ProgramDataUtil: discontiguous station days %d -> %d", lastDay, day);
    } else if (day > days->Today()) {
      loggerM->Info("ProgramDataUtil: station starts with day %d, today is %d", day, days->Today());
    }
    days->AddDay(station, day);
    haveLast = 1;
    lastStation = station;
    lastDay = day;
    ++entries;
  }
  if (scan.Error() != 0) {
    loggerM->Error("ProgramDataUtil: NmScan /Schedule failed, %s", ZelErrorName(scan.Error()));
    return scan.Error();
  }
  loggerM->Info("ProgramDataUtil: Accumulated %d station days", entries);
  return 0;
}

// Knows only stations already stored by GetSourceStationIds; others read as "0".
const char* ProgramDataUtil::StationName(uint32_t station) {
  ZelString* name = nullptr;
  return stationNamesM.LookupValue(station, &name) && name ? name->Utf8() : "0";
}

// Fills the list with the station object ids, the keys used for the day masks, and remembers each
// server id as the name. A station on two channels is listed twice. On failure the list may be
// partly filled.
ZelStatus ProgramDataUtil::GetSourceStationIds(const DbSignalSource* source, std::vector<uint32_t>* stations) {
  stations->clear();
  int32_t channels = source->GetChannelCount();
  for (int32_t i = 0; i < channels; ++i) {
    ref<DbChannel> channel;
    ref<DbStation> station;
    ZelStatus s = source->GetChannelObject(i, &channel);
    if (s == 0 && channel) s = channel->GetStationObject(&station);
    if (s != 0) {
      loggerM->Error("ProgramDataUtil: GetSourceStationIds failed, %s", ZelErrorName(s));
      return s;
    }
    // Also covers a null channel: station is then still null, so the channel is not dereferenced
    // below.
    if (!station || !station->HasServerId()) continue;
    ref<ZelString> id;
    station->GetServerId(&id);
    stations->push_back(channel->GetStation().idFile);
    stationNamesM.Store(channel->GetStation().idFile, id.get());
  }
  loggerM->Info("ProgramDataUtil: found %d of %d station IDs", static_cast<int32_t>(stations->size()), channels);
  return 0;
}

void ProgramDataUtil::LogStationMasks(const char* headend, StationDayAccumulator* days,
                                      const std::vector<uint32_t>& stations) {
  loggerM->Info("ProgramDataUtil: begin station masks for headend %s", headend);
  loggerM->Info("ProgramDataUtil: base date is %d, today's date is %d", days->BaseDay(), days->Today());
  // Five stations to a log line, the last one padded with "#0-0": seven stations give two lines,
  // the second with three pads.
  for (size_t i = 0; i < stations.size(); i += 5) {
    const char* names[5];
    unsigned long masks[5];
    for (size_t k = 0; k < 5; ++k) {
      bool real = i + k < stations.size();
      names[k] = real ? StationName(stations[i + k]) : "0";
      masks[k] = real ? days->GetMask(stations[i + k]) : 0;
    }
    loggerM->Info("#%s-%lx #%s-%lx #%s-%lx #%s-%lx #%s-%lx", names[0], masks[0], names[1], masks[1], names[2],
                  masks[2], names[3], masks[3], names[4], masks[4]);
  }
  loggerM->Info("ProgramDataUtil: end station masks for headend %s", headend);
}

ZelStatus ProgramDataUtil::AccumulateStats() {
  ZelTime now;
  now.Now();
  int32_t today = 0, seconds = 0;
  now.ToDaySeconds(&today, &seconds);
  // Today is bit 4, so the window runs from four days back to 27 days ahead.
  ref<StationDayAccumulator> days = new (Pool()) StationDayAccumulator(today - 4, today);
  ZelStatus status = ScanSchedules(days.get());
  std::string list, histogram, worst;
  if (status == 0)
    status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      // The job body may run again on a retry, so text from an earlier attempt must go first.
      list.clear();
      histogram.clear();
      worst.clear();
      ref<DbSetup> setup;
      if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
      // Stays empty until a source has been written, so skipped sources leave no stray "|".
      const char* separator = "";
      for (int32_t i = 0; setup && i < setup->GetSourceCount(); ++i) {
        ref<DbSignalSource> source;
        ref<DbHeadend> headend;
        if (ZelStatus s = setup->GetSourceObject(i, &source)) return s;
        if (!source || !source->HasHeadend()) {
          loggerM->Info("Signal source has no headend: ignoring");
          continue;
        }
        if (ZelStatus s = source->GetHeadendObject(&headend)) return s;
        ref<ZelString> name;
        if (headend) headend->GetTmsHeadendId(&name);
        const char* tms = name ? name->Utf8() : "";
        loggerM->Info("working on headend, TMS Id: %s", tms);
        std::vector<uint32_t> stations;
        if (ZelStatus s = GetSourceStationIds(source.get(), &stations)) return s;
        list += std::string(separator) + tms + "-" + std::to_string(days->EarliestLastDay(stations));
        histogram += std::string(separator) + tms + ":";
        std::vector<int32_t> counts;
        days->Histogram(stations, &counts);
        const char* comma = "";
        for (size_t j = 0; j < counts.size(); ++j) {
          // Days on which no station ends are left out, while j still gives the offset from today:
          // counts 3, 0, 1 with today 14000 become "14000-3,14002-1".
          if (counts[j] == 0) continue;
          histogram += std::string(comma) + std::to_string(today + static_cast<int32_t>(j)) + "-" +
                       std::to_string(counts[j]);
          comma = ",";
        }
        worst += std::string(separator) + tms + ":";
        std::vector<uint32_t> worstStations;
        days->WorstStations(stations, kWorstLimit, &worstStations);
        comma = "";
        for (uint32_t s : worstStations) {
          worst += std::string(comma) + StationName(s);
          comma = ",";
        }
        LogStationMasks(tms, days.get(), stations);
        separator = "|";
      }
      return 0;
    });
  if (status != 0) {
    loggerM->Error("ProgramDataUtil: AccumulateStats failed, %s", ZelErrorName(status));
    return status;
  }
  loggerM->Info("LastDayPerHeadend = %s", list.c_str());
  headendList = new (Pool()) ZelString(list.c_str());
  histogramText = new (Pool()) ZelString(histogram.c_str());
  worstText = new (Pool()) ZelString(worst.c_str());
  return 0;
}
