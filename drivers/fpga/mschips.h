#pragma once
// What the device interface asks of the board's chips: the MPEG encoder,
// the video decoder (decoder.h), the sound processor with its DSP (msp.h),
// and the tuner (tuner.h). Each chip gets its own file; until then
// mschips.cpp answers as an idle chip.
#include <cstdint>

#include "drivers/fpga/decoder.h"
#include "drivers/fpga/fpga.h"
#include "drivers/fpga/msp.h"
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

