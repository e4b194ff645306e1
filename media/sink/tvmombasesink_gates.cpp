// Weak stand-ins for the trick-play gates of HandleBuffer: ordinary play
// passes every segment. The trick-play code's own definitions replace them.
#include "media/sink/tvmombasesink.h"

__attribute__((weak)) void TvMomBaseSink::TrickBufferEntry(ZelXfrmBufPes*) {}
__attribute__((weak)) void TvMomBaseSink::TrickStepCheck(const ZelPesSegment&) {}
__attribute__((weak)) int32_t TvMomBaseSink::TrickFastScanSkips(const ZelPesSegment&, int32_t* skipping) {
  return *skipping = 0;
}
__attribute__((weak)) void TvMomBaseSink::TrickBufferExit() {}
