#pragma once
// One tuning source per signal source of "/Setup"; a grab goes to the source
// that serves the channel's signal source. A pipe element ("TunerManager")
// of the video manager's graph: every source's records and notices leave
// through it. No lock of its own: the video manager's lock is held around
// every call.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class DbSignalSource;
class IrDevice;
class TuningData;
class TuneLookUp;
class TuningSource;

// Where the sources' records go before the graph: the media manager's
// PostToSourceDeferred. The input layer is built below the media pipeline,
// so the video side hands the tuner manager this one call.
class TunerMediaTarget {
 public:
  virtual ~TunerMediaTarget() = default;
  virtual ZelStatus PostToSourceDeferred(int32_t input, const EvtEvent& record) = 0;
};

class TunerManager : public EvtPipeElem {
 public:
  using QualityFn = int32_t (*)();
  using ResolutionFn = int32_t (*)(int32_t quality, int32_t source);
  using BitRateFn = ZelStatus (*)(int32_t quality, int32_t source, int32_t* bitRate, int32_t* maxBitRate);
  using FilterFn = ZelStatus (*)(int32_t quality, int32_t source, uint8_t out[5]);

  // Make with operator new(size, pool). media may be null (the records
  // then only enter the graph); not owned, it outlives the manager.
  TunerManager(EvtPipeControl* graph, TunerMediaTarget* media);
  ~TunerManager() override;

  // Rebuilds the tuner array from "/Setup", one source per signal source.
  void LoadTunerLocked();
  // The tuner of the channel's source tunes it; quality -1 takes the
  // quality callback's. errTunerNoTuner (0x9000a) without a channel or tuner.
  ZelStatus GrabTunerLocked(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t dataCapture,
                            int32_t await, uint16_t sequence);
  int32_t FBlackChannelChange(TuningData* tuning);
  // The look-up the grab of tuning would do (the source's), not yet run;
  // null when there is none.
  ref<TuneLookUp> PrepareLookUp(TuningData* tuning);
  // The next grab's source may use this look-up (null: none); the grab
  // takes it, used or not.
  void OfferLookUp(TuneLookUp* lookUp);
  // For the sources: the offered look-up, now withdrawn; null when none.
  ref<TuneLookUp> TakeLookUp();
  // Every tuner's heartbeat, in array order (deferred commits).
  void HeartBeat();
  // Tunes input 0 through a temporary internal source of the first signal
  // source on connector 1; 0xffff when there is none.
  ZelStatus TuneFirstRfSource(DbSignalSource* source, TuningData* tuning);
  void SetIrDevice(IrDevice* device) { pIrDeviceM = device; }
  IrDevice* GetIrDevice() const { return pIrDeviceM; }
  void SetCallbacks(QualityFn quality, ResolutionFn resolution, BitRateFn bitRate, FilterFn filter);
  // The audio/video configuration's TunerCount, else 1.
  int32_t TunerCount();
  // One retried job each; null when nothing is found. A new reference.
  ref<DbChannelListItem> GetDefaultChannel();
  ref<DbChannelListItem> GetStartChannel();

  int32_t Count() const { return tunersM.Count(); }
  // Borrowed; null outside the array.
  TuningSource* Tuner(int32_t index) const;
  TunerMediaTarget* Media() const { return pMediaManagerM; }

  // For the sources.
  int32_t Quality();
  int32_t Resolution(int32_t quality, int32_t source);
  ZelStatus BitRates(int32_t quality, int32_t source, int32_t* bitRate, int32_t* maxBitRate);
  ZelStatus Filter(int32_t quality, int32_t source, uint8_t out[5]);
  // A record to the media manager for the input (its answer); 0 without one.
  virtual ZelStatus GiveToMedia(int32_t input, const EvtEvent& record);
  // A record or notice into the graph.
  void Post(const EvtEvent& event) { Send(event); }

  // Fields in order.
  QualityFn pQualityM;
  ResolutionFn pResolutionM;
  BitRateFn pBitRateM;
  FilterFn pFilterM;
  ZelCoreArray tunersM;
  TunerMediaTarget* pMediaManagerM;
  IrDevice* pIrDeviceM;
  ref<TuneLookUp> pOfferedLookUpM;

 private:
  ref<TuningSource> BuildTuner(int32_t index, DbSignalSource* source);
  ZelStatus GetDefaultChannelNoRetry(ref<DbChannelListItem>* out);
};
