#pragma once
// The tuner manager as the guts see it: a counted reference to the process's
// one TunerManager and the calls the guts make of it.
#include "input/tunermanager.h"
#include "video/videolinks.h"

class TvTunerManagerLink : public TvVideoTunerLink {
 public:
  // Keeps a reference to tuner (not null).
  explicit TvTunerManagerLink(TunerManager* tuner);
  ~TvTunerManagerLink() override;

  void LoadTunersLocked() override;
  int32_t GrabTunerLocked(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t capture,
                          int32_t wait, int32_t sequence) override;
  int32_t FBlackChannelChange(TuningData* tuning) override;
  ref<ZelCore> PrepareLookUp(TuningData* tuning) override;
  void RunLookUp(ZelCore* lookUp) override;
  void OfferLookUp(ZelCore* lookUp) override;
  ref<DbChannelListItem> GetStartChannel() override;
  ref<DbChannelListItem> GetDefaultChannel() override;
  void Heartbeat() override;
  void SetIrDevice(ZelCore* device) override;
  void SetCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                    TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) override;
  EvtPipeElem* Element() override;

  TunerManager* Tuner() const { return pTunerM.get(); }

 private:
  ref<TunerManager> pTunerM;
};
