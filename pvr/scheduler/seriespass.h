#pragma once
// Series passes: the showings of one series on one station, optionally
// first-run only (source type 1).
#include <cstdint>

#include "pvr/scheduler/programsource.h"

class TvEpisodia : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    // Lists the series' showings on the station from the window start and
    // stands on the first the first-run filter keeps.
    Iterator(TvEpisodia* source, const ZelTime& windowStart, int32_t includeRunning);
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;

   protected:
    void Position() override;
  };

  TvEpisodia();
  ~TvEpisodia() override;

  ZelStatus SaveToObject(DbEpisodia* object) override;
  // 0x30020 without Series or Station.
  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  // 1 when the channel list has a channel for the station.
  ZelStatus FWantsCandidates(int32_t* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  DbObjId GetSeries() const { return idSeriesM; }
  DbObjId GetStation() const { return idStationM; }
  ZelString* GetCaptureRequestName() const { return pCaptureRequestNameM.get(); }
  void SetCaptureRequestName(ZelString* name) { pCaptureRequestNameM = name; }
  uint8_t GetPresentationBehavior() const { return nPresentationBehaviorM; }

  // A pass of source type 1 with these values, not saved.
  static void Create(ZelMempool* pool, int32_t quality, int32_t priority, int32_t keepTime, int32_t maxRecordings,
                     const DbObjId& series, const DbObjId& station, ref<TvEpisodia>* out);

 private:
  // Fields in order.
  DbObjId idSeriesM = DbNullObjId;
  DbObjId idStationM = DbNullObjId;
  ref<ZelString> pCaptureRequestNameM;
  uint8_t nPresentationBehaviorM = 2;
};

// 1 when the channel list has a channel for station; another failure is
// answered.
ZelStatus TvFStationInLineup(const DbObjId& station, int32_t* out);
