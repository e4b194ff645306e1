/*
 * Picks the capture source and the output sink that suit the board, through function pointers
 * registered beforehand, so this code needs no knowledge of the concrete classes. Both Create
 * functions read the board kind anew, clear the caller's reference, assert that a factory is
 * registered and pass the work to it.
 */
#include "media/clips/mediafactory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/hwcap.h"
#include "runtime/zelassert.h"

namespace {

// Filled before main and never changed after.
MediaSourceFactory gMediaSwitchSource = nullptr;
// Null is a constant initializer, set before any registration code runs, so it cannot overwrite a
// registered factory.
MediaSourceFactory gStelvixSource = nullptr;
MediaSourceFactory gDvbSource = nullptr;
AvSinkFactory g5505Sink = nullptr;
AvSinkFactory gCs22Sink = nullptr;

constexpr int32_t kSatelliteBoard = 4;

int32_t BoardKind(ZelMempool* pool) {
  ref<ZelHwCap> hw = new (pool) ZelHwCap();
  return hw->GetHardwareType();
}

}  // namespace

void SetMediaSwitchSourceFactory(MediaSourceFactory factory) { gMediaSwitchSource = factory; }
void SetStelvixSourceFactory(MediaSourceFactory factory) { gStelvixSource = factory; }
void SetDvbSourceFactory(MediaSourceFactory factory) { gDvbSource = factory; }
void Set5505SinkFactory(AvSinkFactory factory) { g5505Sink = factory; }
void SetCs22SinkFactory(AvSinkFactory factory) { gCs22Sink = factory; }

void CreateMediaSwitchSource(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                             int32_t sourceArgument, const char* name) {
  MediaSourceFactory factory = BoardKind(pool) == kSatelliteBoard ? gStelvixSource : gMediaSwitchSource;
  *out = nullptr;
  ZelRtAssert(factory != nullptr, "CreateMediaSwitchSource");
  factory(out, pool, graph, sourceArgument, name);
}

void CreateAvSink(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph) {
  const char* cs22 = getenv("USE_CS22");
  // Only the exact text "true" forces the other sink on a satellite board; "1" or "TRUE" does not.
  // The source choice ignores this variable.
  bool satellite = BoardKind(pool) == kSatelliteBoard && !(cs22 && strcmp(cs22, "true") == 0);
  AvSinkFactory factory = satellite ? g5505Sink : gCs22Sink;
  *out = nullptr;
  ZelRtAssert(factory != nullptr, "CreateAvSink");
  factory(out, pool, graph);
}
