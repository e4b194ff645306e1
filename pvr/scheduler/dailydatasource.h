#pragma once
// The daily data recording: the data program on the data station that
// starts inside a band of local hours (source type 6), and the policy of
// every recording the broadcast data use.
#include <cstdint>

#include "pvr/scheduler/programsource.h"

// Resources of the daily data source.
constexpr uint32_t kRmDailyDataWindowDays = 0x18002F;
constexpr uint32_t kRmDailyDataFirstHour = 0x180031;
constexpr uint32_t kRmDailyDataEndHour = 0x180032;
constexpr uint32_t kRmDailyDataMaxDuration = 0x180033;

class TvDailyDataSource : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    Iterator(TvDailyDataSource* source, const ZelTime& windowStart, int32_t includeRunning);
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;

   protected:
    void Position() override;
  };

  // Station and limits from the resources; keep time the policy's.
  TvDailyDataSource();
  ~TvDailyDataSource() override;

  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  DbObjId GetDataStation() const { return idStationM; }
  void SetDataStation(const DbObjId& station) { idStationM = station; }
  int32_t GetMaxDuration() const { return nMaxDurationM; }
  int32_t GetFirstHour() const { return nFirstHourM; }
  int32_t GetEndHour() const { return nEndHourM; }
  // The local hour band: first hour <= hour < end hour.
  bool FHourInBand(const ZelTime& utcStart) const;

 private:
  // Fields in order.
  DbObjId idStationM;
  int32_t nMaxDurationM;
  int32_t nFirstHourM;
  int32_t nEndHourM;
};

// Records the data recording's progress in the broadcast-data status and
// announces it on the pipes.
class TvDailyDataPolicy : public TvProgramSourcePolicy {
 public:
  ZelStatus OnRecordingStarted(DbRecordingListItem* item, EvtPipeElem* element) override;
  ZelStatus OnRecordingAborted(DbRecordingListItem* item, EvtPipeElem* element) override;
  ZelStatus OnRecordingFinished(DbRecordingListItem* item, EvtPipeElem* element) override;

 private:
  ZelStatus Ended(DbRecordingListItem* item, EvtPipeElem* element, uint16_t subCode, int32_t status);
};
