#pragma once
// The analog input's video decoder (SAA7114 or SAA7118 at I2C address
// 0x42): its register set-up per TV standard, input selection, capture
// size with the board's matching register, VBI slicer lines, the
// horizontal prescaler and the lock status the tuning logic polls.
#include <cstdint>

constexpr int kDecoderAddress = 0x42;

// Decoder kinds; -1 until chosen at load.
constexpr int32_t kSaa7112 = 0;
constexpr int32_t kSaa7114 = 1;
constexpr int32_t kSaa7118 = 2;
extern int32_t gDecoderKind;

// Inputs of DecoderSelectInput.
enum DecoderInput : int32_t {
  kInputTuner = 0,
  kInputBaseband1 = 1,
  kInputBaseband2 = 2,
  kInputBaseband3 = 3,
};

// Capture sizes: 0 (720 pixels), 1 (352), 2 (544), 3 (480).
extern int32_t gCaptureSize;

// Load: chooses the kind from the board's video configuration, then the
// module parameter `kindName` (may be null) overrides it; logs the choice.
void DecoderDetect(const char* kindName);

// Loads the register set-up for `standard` and selects the input named by
// `selector` (3 baseband 3, 4 baseband 1, 5 baseband 2, else the tuner),
// then sets the board's capture-path bits in the word at 0x1C. 0, or -1
// when the kind has no set-up for the standard (logged, nothing written).
int DecoderSetup(int selector, int standard);

// Selects one input (the tunes use it too). A kind without a record for
// the input writes nothing.
void DecoderSelectInput(int input);

// Sets capture size `size` (0..3) for `standard`: the decoder's scaler
// tables and bits 23..31 of the board word at 0x1C. 0, or -EINVAL when no
// descriptor exists (logged).
int SAA7112CaptureSize(int size, int standard);

// Slicer mode `mode` for `count` lines from `first` (clipped at line 24).
// -1 with nothing written for a first line outside 2..24 or a negative
// count; else 0.
int DecoderSetVbiLines(int mode, int first, int count);

// The five bytes xpsc, xacl, xc2_1, xdcg, pfyuv: horizontal prescaler and
// blur for the current capture size. 0.
int DecoderSetPrescale(const unsigned char* five);

// Reads the status register up to `reads` times until `consecutive`
// locked reads in a row: the number of reads made, or -1. `bit` (may be
// null) gets status bit 1 of each read.
int DecoderWaitLock(int reads, int consecutive, int* bit);

// Chroma hold for the duration of a tune.
void DecoderChromaHold(int on);

// SAA7118 only: bit 3 of register 0x03, cleared at a tune's start and set
// again some lock checks later.
void DecoderGainBit(int set);
