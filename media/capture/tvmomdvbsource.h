#pragma once
// The capture source of a DVB input: the board delivers the service's
// video and audio as PES packets with their own stamps, so the source only
// differs in its video ring's length and in its parsers, which read each
// unit's time from its PES header.
#include <cstdint>

#include "media/capture/tvmommediaswitchsource.h"

class TvMomDvbSource : public TvMomMediaSwitchSource {
 public:
  // graph and transform are counted, as the base takes them.
  TvMomDvbSource(EvtPipeControl* graph, ZelXfrm* transform);
  ~TvMomDvbSource() override;

  // Slot 15: 13/16 of the area, a multiple of 32, whatever the standard.
  uint32_t VideoBufferLength(uint32_t size) override;
  // Slot 18: DVB parsers for video, audio, events and data, a plain one for
  // high-speed data, then DoSetup.
  ZelStatus Setup(uint8_t* mapped, int32_t input, int32_t digital) override;
};

// The DVB source factory (registered with the media factories; nothing
// chooses it).
void TvMomDvbSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph, int32_t sourceArgument,
                           const char* name);
