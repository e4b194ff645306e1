#pragma once
// Repeating manual recordings: a station at a fixed local time of day for
// a fixed duration on chosen weekdays (source type 2).
#include <cstdint>

#include "pvr/scheduler/programsource.h"

class TvRepeatingManual : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    // On the first occurrence after now (or still running with the flag).
    Iterator(TvRepeatingManual* source, const ZelTime& windowStart, int32_t includeRunning);
    bool FMore() override;
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;
    ZelStatus GetShowing(ref<DbShowing>* out) override;
    ZelStatus Next() override;
    ZelTime GetOccurrence() const { return tOccurrenceM; }

   private:
    void ComputeNext();

    // Fields in order.
    ZelTime tOccurrenceM;
    ZelTime tCreatedM;
    DbObjId idStationM;
    int32_t nStartTimeM;
    int32_t nDurationM;
    uint8_t daysM;
  };

  TvRepeatingManual();
  ~TvRepeatingManual() override;

  ZelStatus SaveToObject(DbEpisodia* object) override;
  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  ZelStatus FWantsCandidates(int32_t* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  DbObjId GetStation() const { return idStationM; }
  void SetStation(const DbObjId& station) { idStationM = station; }
  int32_t GetStartTime() const { return nStartTimeM; }
  void SetStartTime(int32_t seconds) { nStartTimeM = seconds; }
  int32_t GetDuration() const { return nDurationM; }
  void SetDuration(int32_t seconds) { nDurationM = seconds; }
  uint8_t GetDays() const { return daysM; }
  void SetDays(uint8_t days) { daysM = days; }

  static void Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                     const DbObjId& station, int32_t duration, int32_t startTime, uint8_t days,
                     ref<TvRepeatingManual>* out);
  static ZelStatus CreateAndSave(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime,
                                 int32_t maxRecordings, const DbObjId& station, int32_t duration, int32_t startTime,
                                 uint8_t days, ref<TvRepeatingManual>* out);
  // The next occurrence in local time: the first slot on a set day from
  // the day after `after` (but not before from's day) that lies after from
  // (its end, with includeRunning), within the look-ahead days of 0x180011;
  // the zero time when none.
  static void GetNextOccurrence(ZelTime* out, TvRepeatingManual* source, const ZelTime& from, const ZelTime& after,
                                int32_t includeRunning, int32_t startTime, int32_t duration, uint8_t days);
  // The same with the look-ahead given.
  static ZelTime NextOccurrence(const ZelTime& from, const ZelTime& after, int32_t includeRunning,
                                int32_t startTime, int32_t duration, uint8_t days, int32_t lookAheadDays);

 private:
  // Fields in order.
  DbObjId idStationM = DbNullObjId;
  int32_t nDurationM = 0;
  int32_t nStartTimeM = 0;
  uint8_t daysM = 0;
};

// The look-ahead days of repeating manual recordings.
constexpr uint32_t kRmManualLookAheadDays = 0x180011;
