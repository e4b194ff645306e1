#pragma once
// How far the guide data reaches per headend: which days of a 32-day window
// (from four days before today) each station's schedule covers, and the
// three ident texts made of it: each headend's last day every station
// covers, a histogram of the stations' last days, the ten worst stations.
#include <cstdint>
#include <vector>

#include "comm/commlogger.h"
#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

class StationDayAccumulator : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  StationDayAccumulator(int32_t baseDay, int32_t today);
  ~StationDayAccumulator() override;

  // Sets the day's bit; a day before the base or 32 or more after it is dropped.
  void AddDay(uint32_t station, int32_t day);
  // The station's mask (0 for a station never added).
  uint32_t GetMask(uint32_t station);
  // defaultDay when today is not covered, else the last day of the run of
  // covered days from today (at most base + 31).
  int32_t LastDay(uint32_t station, int32_t defaultDay);
  // The smallest LastDay (default today) of the list; today for an empty one.
  int32_t EarliestLastDay(const std::vector<uint32_t>& stations);
  // counts[j]: stations whose last day is today + j, up to the day at which
  // every listed station has been counted (nothing for an empty list).
  void Histogram(const std::vector<uint32_t>& stations, std::vector<int32_t>* counts);
  // At most limit stations, in increasing last day, ties in list order.
  void WorstStations(const std::vector<uint32_t>& stations, int32_t limit, std::vector<uint32_t>* out);

  int32_t BaseDay() const { return baseDayM; }
  int32_t Today() const { return todayM; }

 private:
  int32_t baseDayM;
  int32_t todayM;
  ZelHashIntToInt masksM;
};

class ProgramDataUtil : public ZelCore {
 public:
  // A new one in pool with the client logger.
  static void Create(ZelMempool* pool, ref<ProgramDataUtil>* out);
  // REQUIRES: made by operator new (size, pool).
  explicit ProgramDataUtil(CommLogger* logger);
  ~ProgramDataUtil() override;

  // Scans "/Schedule" and the Setup's signal sources; on 0 the three texts
  // are set. REQUIRES: a database, no transaction.
  ZelStatus AccumulateStats();
  // "<station>:<day>:..." names; 0 on success.
  static ZelStatus ParseEntryName(const char* name, uint32_t* station, int32_t* day);

  ref<ZelString> headendList;
  ref<ZelString> histogramText;
  ref<ZelString> worstText;

 private:
  ZelStatus ScanSchedules(StationDayAccumulator* days);
  ZelStatus GetSourceStationIds(const class DbSignalSource* source, std::vector<uint32_t>* stations);
  void LogStationMasks(const char* headend, StationDayAccumulator* days, const std::vector<uint32_t>& stations);
  const char* StationName(uint32_t station);

  ref<CommLogger> loggerM;
  ZelHashIntToCore<ZelString> stationNamesM;
};
