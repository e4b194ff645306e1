#pragma once
// What the device interface asks of the board's chips: the MPEG encoder,
// the video decoder (decoder.h), the sound processor with its DSP (msp.h),
// and the tuner. Each chip gets its own file; until then mschips.cpp
// answers as an idle chip.
#include <cstdint>

#include "drivers/fpga/decoder.h"
#include "drivers/fpga/fpga.h"
#include "drivers/fpga/msp.h"

// Encoder.
extern uint32_t gCxdDebug;
// Brings the encoder up at load (its interrupt included); 0 or -1.
int CxdInit();
void CxdClearPending(MsMediaswitch* ms);
void CxdStart(MsStandin* s);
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

// Tuner.
extern int32_t gFineTune;
extern int32_t gTunerTrace;
extern int32_t gEncodeOnTune;
void TunerInit();
void TunerResetAdjustments(MsMediaswitch* ms);
void TunerGetAdjustments(MsMediaswitch* ms, signed char table[127]);
// The standin tune of an eight-word tune record; 0 or -1.
int StandinTune(MsStandin* s, const uint32_t* record, int withEncoder);
int RawTune(MsStandin* s, const uint32_t* record);
void TunerCheckLock(MsMediaswitch* ms, uint32_t* record);
