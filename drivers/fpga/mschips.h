#pragma once
// What the device interface asks of the board's chips: the MPEG encoder,
// the video decoder, the sound processor with its DSP, and the tuner
// (tuner.h). Each chip gets its own file; until then mschips.cpp answers as
// an idle chip.
#include <cstdint>

#include "drivers/fpga/fpga.h"
#include "drivers/fpga/tuner.h"

// Encoder.
extern uint32_t gCxdDebug;
// Brings the encoder up at load (its interrupt included); 0 or -1.
int CxdInit();
void CxdClearPending(MsMediaswitch* ms);
// 0, or -1 when the encoder did not start.
int CxdStart(MsStandin* s);
void CxdStop(MsStandin* s);
// Power-on reset with the built-in microcode; 0 or -1.
int CxdPoReset(MsStandin* s);
// Downloads microcode: the built-in one (null), or `size` bytes at the
// caller's address `user`. 0 or -1.
int CxdDownload(MsStandin* s, const void* user, uint32_t size);
// The 64-byte parameter block at the caller's `user`: 0 running, 2 not,
// -EFAULT.
int CxdSetParams(MsMediaswitch* ms, const void* user);
extern "C" void CxdIsr(int irq, void* devId, void* regs);
// Starts the pending list over for a capture width (0, 352, 480, 544,
// 720): 0, or -1.
int CxdSetCaptureWidth(int width);
int CxdSetBitRates(int32_t rate, int32_t maximum, int iframeOnly);
// Downloads microcode when `download` is set, else restarts the loaded
// encoder: 0, or the state it stopped in.
int CxdBoot(const uint16_t* microcode, uint32_t bytes, int swap, int download, int standard);
extern int32_t gTvStandard;

// Video decoder.
void DecoderDetect(const char* kindName);
void DecoderSetup(MsMediaswitch* ms);
int DecoderSetVbiLines(int mode, int first, int count);
void DecoderSetCaptureSize(int width);
void DecoderSetPrescale(const unsigned char* five);
// Reads the status register up to `reads` times until `consecutive` locked
// reads in a row: the reads made, or -1. `bit` (may be null) := status bit 1.
int DecoderWaitLock(int reads, int consecutive, int* bit);
void DecoderChromaHold(int on);
// The SAA7118's register 3 bit 3 (cleared at tune start, set again later).
void DecoderGainBit(int set);
// Input 0 the tuner, 1..3 baseband.
void DecoderSelectInput(int input);

// Sound processor and DSP.
void AudioSetRouting(int videoConfig);
// Sound processor mode: 0 baseband, 1 and 2 tuner audio.
void MspInit(int mode);
int AudioStartup(int program);
void DspStart();
void DspStop();
uint32_t DspTuneStatus();
uint32_t DspCheck();
