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

void DecoderDetect(const char*) {}
void DecoderSetup(MsMediaswitch*) {}
int DecoderSetVbiLines(int, int, int) { return 0; }
void DecoderSetCaptureSize(int) {}
void DecoderSetPrescale(const unsigned char*) {}
int DecoderWaitLock(int reads, int consecutive, int* bit) {
  int left = consecutive;
  for (int n = 1; n <= reads; ++n) {
    unsigned char status = 0x40;
    I2CRead(0x42, 0x1F, &status, 1);
    if (bit) *bit = (status >> 1) & 1;
    left = (status & 0x40) ? consecutive : left - 1;
    if (left == 0) return n;
  }
  return -1;
}
void DecoderChromaHold(int) {}
void DecoderGainBit(int) {}
void DecoderSelectInput(int input) {
  // Register 2 picks the decoder's input: the tuner, or baseband 1 and 2.
  unsigned char mode = input == 0 ? 0xC0 : input == 2 ? 0x89 : 0x82;
  I2CWrite(0x42, 0x02, &mode, 1);
}

void AudioSetRouting(int) {}
void MspInit(int) {}
int AudioStartup(int) { return 0; }
void DspStart() {}
void DspStop() {}
uint32_t DspTuneStatus() {
  // Program 1 answers the tuning-status command in this mailbox word.
  const volatile uint32_t* word = static_cast<const volatile uint32_t*>(phys_to_virt(0xFD01FF6Cu));
  return word ? be32_to_cpu(*word) >> 4 : 0;
}
uint32_t DspCheck() { return 0; }
