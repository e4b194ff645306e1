// The chips as an idle board shows them: nothing to program yet, every
// command accepted. The encoder, decoder, sound and tuner files replace
// these one by one.
#include "drivers/fpga/mschips.h"

#include <cstring>

uint32_t gCxdDebug;
int32_t gFineTune;
int32_t gTunerTrace;
int32_t gEncodeOnTune;

namespace {
signed char gAdjustments[2][127];
}

int CxdInit() {
  return request_irq(35, CxdIsr, SA_INTERRUPT, "cxd1922", nullptr) == 0 ? 0 : -1;
}
void CxdClearPending(MsMediaswitch*) {}
void CxdStart(MsStandin*) {}
void CxdStop(MsStandin*) {}
int CxdPoReset(MsStandin*) { return 0; }
int CxdDownload(MsStandin*, const void* user, uint32_t size) {
  if (user == nullptr) return 0;
  unsigned char word[2];
  for (uint32_t i = 0; i + 1 < size; i += 2)
    if (copy_from_user(word, static_cast<const unsigned char*>(user) + i, 2) != 0) return -1;
  return 0;
}
int CxdSetParams(MsMediaswitch*, const void* user) {
  unsigned char block[64];
  return copy_from_user(block, user, sizeof block) != 0 ? -EFAULT : 2;
}
void CxdIsr(int, void*, void*) {}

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
