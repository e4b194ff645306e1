#pragma once
// The receiver's guide driver as a frame source: tunes, sends the filters,
// takes frames from the driver's mapped area and gives each back before the
// next.
#include <cstdio>

#include "satellite/card/apgdriver.h"
#include "satellite/card/camrecords.h"
#include "satellite/card/dtunedriver.h"
#include "satellite/guide/apgframeiter.h"

class ApgDriverFrameIter : public ApgFrameIter {
 public:
  // Opens "/dev/apg" (or "/dev/apg2" for "maintuner" 1) and "/dev/dtune";
  // "APG_STREAM_OUTPUT" names a file (a pattern with the time in seconds)
  // that gets every frame as received. Failures leave the source without
  // frames.
  explicit ApgDriverFrameIter(int32_t logIntervalSeconds);
  ~ApgDriverFrameIter() override;

  void SetTuning(uint16_t network, uint16_t transponder) override;
  int32_t UpdateFilter(uint16_t scid, uint16_t networkId, uint8_t mask) override;
  // Once: the driver's start control.
  ZelStatus Start() override;
  // Tunes when the tuning changed, then writes the filter message when
  // either changed; a change made meanwhile stays marked.
  void ActivateFilter() override;
  ZelStatus AdvanceFrame(const uint8_t** frame, uint32_t* length) override;

  // The filter message of the list's first 16 items.
  static void BuildFilterMessage(ZelList* filters, uint8_t* out, uint32_t* length);
  int32_t FiltersChanged() const { return filtersChangedM; }
  int32_t TuningChanged() const { return tuningChangedM; }

  TApgDriver apgM;
  TDTuneDriver tuneM;
  uint64_t lastPollM = 0;
  int32_t startedM = 0;
  volatile int32_t filtersChangedM = 0;
  volatile int32_t tuningChangedM = 0;
  // Counts of changes, under the filter lock.
  uint32_t tuningGenerationM = 0;
  uint32_t filterGenerationM = 0;
  const uint8_t* pBorrowedM = nullptr;
  uint32_t borrowedLengthM = 0;
  FILE* outputM = nullptr;
  int32_t openM = 0;

 protected:
  // Called under the filter lock.
  void NoteFiltersChanged(int32_t changed) override {
    if (!changed) return;
    filtersChangedM = 1;
    filterGenerationM++;
  }
  // The tuning of (network, transponder); a retried database job.
  virtual ZelStatus LookUpTuning(uint16_t network, uint16_t transponder, TransponderParams* out);
};
