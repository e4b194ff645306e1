/*
 * Specializes the media switch source for DVB by choosing its own ring length and parsers and
 * leaving the rest to the base class. Setup makes the five parsers and then hands over to DoSetup,
 * which opens the nodes, places the rings and starts the thread. A static object registers the
 * factory during program start-up.
 */
#include "media/capture/tvmomdvbsource.h"

#include "media/capture/momdvbcircularbuffer.h"
#include "media/clips/mediafactory.h"

TvMomDvbSource::TvMomDvbSource(EvtPipeControl* graph, ZelXfrm* transform)
    : TvMomMediaSwitchSource(graph, transform, "TvMomDvbSource") {}

TvMomDvbSource::~TvMomDvbSource() = default;

// For 1000000 bytes, 13/16 is 812500, cut to 812480. The product is 32-bit, so size must stay at
// or below 330382099.
uint32_t TvMomDvbSource::VideoBufferLength(uint32_t size) { return ((13u * size) / 16u) & ~31u; }

ZelStatus TvMomDvbSource::Setup(uint8_t* mapped, int32_t input, int32_t digital) {
  // DoSetup dereferences the parsers without a check, so they must exist before it is called.
  pVideoM = new (Pool()) MomDvbCircularBuffer(kMomParserVideo);
  pAudioM = new (Pool()) MomDvbCircularBuffer(kMomParserAudio);
  pEventM = new (Pool()) MomDvbCircularBuffer(kMomParserEvent);
  pDataM = new (Pool()) MomDvbCircularBuffer(kMomParserData);
  pHighSpeedM = new (Pool()) MomSourceCircularBuffer(kMomParserHighSpeed);
  return DoSetup(mapped, input, digital);
}

void TvMomDvbSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph, int32_t sourceArgument,
                           const char*) {
  auto* transform = reinterpret_cast<ZelXfrm*>(static_cast<uintptr_t>(static_cast<uint32_t>(sourceArgument)));
  *out = new (pool) TvMomDvbSource(graph, transform);
}

namespace {
struct RegisterFactory {
  RegisterFactory() { SetDvbSourceFactory(&TvMomDvbSourceFactory); }
} gRegisterFactory;
}  // namespace
