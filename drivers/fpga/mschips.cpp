// The chips as an idle board shows them: nothing to program yet, every
// command accepted. The encoder, decoder and sound files replace these one
// by one.
#include "drivers/fpga/mschips.h"

#include <cstring>

uint32_t gCxdDebug;

int CxdInit() {
  return request_irq(35, CxdIsr, SA_INTERRUPT, "cxd1922", nullptr) == 0 ? 0 : -1;
}
void CxdClearPending(MsMediaswitch*) {}
int CxdStart(MsStandin*) { return 0; }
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
int CxdSetCaptureWidth(int width) {
  return width == 0 || width == 352 || width == 480 || width == 544 || width == 720 ? 0 : -1;
}
int CxdSetBitRates(int32_t, int32_t, int) { return 0; }
int CxdBoot(const uint16_t*, uint32_t, int, int, int) { return 0; }

