#pragma once
// What the device interface asks of the board's chips: the MPEG encoder,
// the video decoder, the sound processor with its DSP, and the tuner. Each
// chip gets its own file (the encoder's is cxd.h); until then mschips.cpp
// answers as an idle chip.
#include <cstdint>

#include "drivers/fpga/cxd.h"
#include "drivers/fpga/fpga.h"

// Video decoder.
void DecoderDetect(const char* kindName);
void DecoderSetup(MsMediaswitch* ms);
int DecoderSetVbiLines(int mode, int first, int count);
void DecoderSetCaptureSize(int width);
// Capture size 0..3 (720, 352, 544, 480 pixels) for a TV standard.
int SAA7112CaptureSize(int size, int standard);
void DecoderSetPrescale(const unsigned char* five);

// Sound processor and DSP.
void AudioSetRouting(int videoConfig);
int AudioStartup(int program);
void DspStart();
void DspStop();
uint32_t DspTuneStatus();
uint32_t DspCheck();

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
