// The chips as an idle board shows them: nothing to program yet, every
// command accepted. The decoder, sound and tuner files replace these one
// by one.
#include "drivers/fpga/mschips.h"

#include <cstring>

int32_t gFineTune;
int32_t gTunerTrace;
int32_t gEncodeOnTune;

namespace {
signed char gAdjustments[2][127];
}

void DecoderDetect(const char*) {}
void DecoderSetup(MsMediaswitch*) {}
int DecoderSetVbiLines(int, int, int) { return 0; }
void DecoderSetCaptureSize(int) {}
int SAA7112CaptureSize(int, int) { return 0; }
void DecoderSetPrescale(const unsigned char*) {}

void AudioSetRouting(int) {}
int AudioStartup(int) { return 0; }
void DspStart() {}
void DspStop() {}
uint32_t DspTuneStatus() { return 0; }
uint32_t DspCheck() { return 0; }

void TunerInit() {}
void TunerResetAdjustments(MsMediaswitch* ms) {
  memset(gAdjustments[ms == &gMediaswitches[1] ? 1 : 0], 127, 127);
}
void TunerGetAdjustments(MsMediaswitch* ms, signed char table[127]) {
  memcpy(table, gAdjustments[ms == &gMediaswitches[1] ? 1 : 0], 127);
}
// Keeps the channel where the capture source looks for it; a tune answers
// 0 so that a first tune's scan does not count as bad.
int StandinTune(MsStandin* s, const uint32_t* record, int) {
  MsMediaswitch* ms = MsOf(s);
  ms->channel = static_cast<int32_t>(record[1]);
  if (ms->tails) ms->tails[9] = cpu_to_be32(record[1]);
  return 0;
}
int RawTune(MsStandin*, const uint32_t* record) {
  int32_t channel = static_cast<int32_t>(record[1]);
  return channel == 0 || channel < -3 ? -1 : 0;
}
void TunerCheckLock(MsMediaswitch* ms, uint32_t* record) {
  MsUpdateTails(ms);
  record[0] = 0;
  record[1] = 0;
}
