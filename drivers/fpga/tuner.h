#pragma once
// The analog input's tuner: channel to local-oscillator frequency, the PLL
// word, the per-channel fine-tuning adjustments and the tuning state machine
// that finds and tracks them, and the standin tune.
#include <cstdint>

#include "drivers/fpga/fpga.h"

enum TuningState : int32_t {
  FINE_TUNE_LOCKED = 0,
  FINE_TUNE_TRACKING = 1,
  FINE_TUNE_ROUGH_TUNING = 2,
  FINE_TUNE_NO_LOCK = 3,
};
constexpr int32_t kStepMeasure = 4;
constexpr int32_t kStepApply = 5;
constexpr signed char kNoAdjustment = 127;
constexpr int32_t kTuningChannels = 127;

// One mediaswitch's tuning data; it assumes one caller at a time.
struct MsTuning {
  int32_t signalType;
  int32_t state;
  int32_t stepKind;
  int32_t adjustment;  // signed PLL steps
  int32_t windowMax, windowMin;
  int32_t scanStep;
  int32_t interval, countdown;
  int32_t networkMax, networkMin;
  signed char table[kTuningChannels];  // entry n for channel n
  uint32_t bit0, bit1, prevBit1;
  int32_t tuneOk;
  uint64_t movementTimer;  // time base, 0 = not running
  uint32_t lastVideoTail;
  uint32_t* lockRecord;  // during a check
};

// Driver-wide tuner state.
extern int32_t gFineTune;  // PLL steps added to every divider
extern int32_t gTunerTrace;
extern int32_t gEncodeOnTune;
extern int32_t gTuneFailed;
extern int32_t gTunerAddress;
extern int32_t gRearmCountdown;

// The processor's 54 MHz time base.
constexpr uint64_t kTicksPerMs = 54000;
uint64_t TunerTimeBase();

// Keeps types 1 and 5; every other value is standard cable (4).
int32_t TunerNormaliseType(int32_t type);
// The local-oscillator frequency in Hz and its band (0..2), or -1.
int32_t ChannelToFrequency(int32_t channel, int32_t type, int32_t* band);
// Programs the tuner for the channel; 0, or -1 when it has no frequency.
int TunerProgram(int32_t channel, int32_t type);
int TuneChannel(int32_t channel, int32_t type);
// Chooses the tuner's I2C address from the video configuration (load).
void TunerInit();

MsTuning* TuningOf(MsMediaswitch* ms);
void TuningSetState(MsMediaswitch* ms, int32_t state);
void TuningPrepare(MsMediaswitch* ms);
void TuningRemember(MsMediaswitch* ms, int keep);
// The AVIN/DVIN open: forget every adjustment ("resetting adjustments").
void TunerResetAdjustments(MsMediaswitch* ms);
void TunerGetAdjustments(MsMediaswitch* ms, signed char table[127]);
// MS_CHECK_LOCK on AVIN: record {lock out, status out, control in}.
void TunerCheckLock(MsMediaswitch* ms, uint32_t* record);

// The standin tune of an eight-word tune record (MS_TUNE, MS_TUNE_ENCODE);
// logs its status and answers 0.
int StandinTune(MsStandin* s, const uint32_t* record, int withEncoder);
// MS_RAW_TUNE: the tuner alone; 0 or -1.
int RawTune(MsStandin* s, const uint32_t* record);
