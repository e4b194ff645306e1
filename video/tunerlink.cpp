// The guts' link to the process's tuner manager.
#include "video/tunerlink.h"

#include "input/irdevice.h"
#include "input/tuningdata.h"
#include "input/tuningsource.h"

// Passes the guts' calls on to the one tuner manager it holds a reference to, adding only type
// conversions. The constructor's tuner must not be null, since the calls go through pTunerM
// without a test. Look-ups travel as plain ZelCore references: PrepareLookUp hands one out, and
// RunLookUp and OfferLookUp take it back.
TvTunerManagerLink::TvTunerManagerLink(TunerManager* tuner) : pTunerM(tuner) {}

TvTunerManagerLink::~TvTunerManagerLink() = default;

void TvTunerManagerLink::LoadTunersLocked() { pTunerM->LoadTunerLocked(); }

int32_t TvTunerManagerLink::GrabTunerLocked(TuningData* tuning, int32_t quality, int32_t input, int32_t record,
                                            int32_t capture, int32_t wait, int32_t sequence) {
  return pTunerM->GrabTunerLocked(tuning, quality, input, record, capture, wait, sequence);
}

int32_t TvTunerManagerLink::FBlackChannelChange(TuningData* tuning) { return pTunerM->FBlackChannelChange(tuning); }

ref<ZelCore> TvTunerManagerLink::PrepareLookUp(TuningData* tuning) {
  ref<TuneLookUp> lookUp = pTunerM->PrepareLookUp(tuning);
  return ref<ZelCore>(lookUp.get());
}

// The cast is unchecked, so lookUp must be a TuneLookUp, such as PrepareLookUp returned. Null is
// accepted and runs nothing.
void TvTunerManagerLink::RunLookUp(ZelCore* lookUp) {
  if (lookUp) static_cast<TuneLookUp*>(lookUp)->Run();
}

void TvTunerManagerLink::OfferLookUp(ZelCore* lookUp) { pTunerM->OfferLookUp(static_cast<TuneLookUp*>(lookUp)); }

ref<DbChannelListItem> TvTunerManagerLink::GetStartChannel() { return pTunerM->GetStartChannel(); }

ref<DbChannelListItem> TvTunerManagerLink::GetDefaultChannel() { return pTunerM->GetDefaultChannel(); }

void TvTunerManagerLink::Heartbeat() { pTunerM->HeartBeat(); }

// The device must really be an IrDevice, as the static_cast does not verify it.
void TvTunerManagerLink::SetIrDevice(ZelCore* device) { pTunerM->SetIrDevice(static_cast<IrDevice*>(device)); }

void TvTunerManagerLink::SetCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                                      TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) {
  pTunerM->SetCallbacks(quality, resolution, bitRate, filter);
}

EvtPipeElem* TvTunerManagerLink::Element() { return pTunerM.get(); }
