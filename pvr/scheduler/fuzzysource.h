#pragma once
// The suggestions as a program source (source type 4): the pending
// recordings the suggestions engine keeps, offered as candidates; its
// policy refuses a suggestion that lost its reason and cancels a partial one.
#include <cstdint>

#include "pvr/scheduler/programsource.h"

// Days after the window start a pending recording may start.
constexpr uint32_t kRmFuzzyHorizonDays = 0x180037;

class TvFuzzySource : public TvProgramSource {
 public:
  class Iterator : public TvProgramSource::Iterator {
   public:
    Iterator(TvFuzzySource* source, const ZelTime& windowStart, int32_t includeRunning);
    ZelStatus GetCandidate(ref<DbRecordingListItem>* out) override;
    ZelStatus GetShowing(ref<DbShowing>* out) override;

   protected:
    void Position() override;
  };

  TvFuzzySource();
  ~TvFuzzySource() override;

  ZelStatus InitFromObject(DbEpisodia* object) override;
  ZelStatus CreateIterator(const ZelTime& windowStart, int32_t includeRunning,
                           ref<TvProgramSource::Iterator>* out) override;
  ZelStatus FIncludesShowing(DbShowing* showing, int32_t* out) override;
  ZelStatus GetPolicyNoRetry(ref<TvProgramSourcePolicy>* out) override;
  ZelStatus Describe(ref<ZelString>* out) override;

  // Whether a pending recording's showing [start, end) is in the window.
  static bool FInWindow(const ZelTime& start, const ZelTime& end, const ZelTime& windowStart,
                        const ZelTime& horizon, int32_t includeRunning);

 private:
  void SetFixedValues();
};

class TvFuzzyPolicy : public TvProgramSourcePolicy {
 public:
  // Refuses a showing already begun (0), pay-per-view (26), suggestions
  // turned off (17) and a series the viewer rated below 0 (7).
  ZelStatus FAllowedToRecord(DbRecordingListItem* item, EvtPipeElem* element, int32_t* allowed,
                             int32_t* reason) override;
  // Cancels (reason 0) unless the showing ends within ten seconds.
  ZelStatus FCancelRecording(DbRecordingListItem* item, EvtPipeElem* element, int32_t* cancel,
                             int32_t* reason) override;
  // The cancel decision at now.
  static int32_t FCancelAt(const ZelTime& showingEnd, const ZelTime& now);
};
