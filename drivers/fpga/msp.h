#pragma once
// Analog audio: the MSP34x0 sound processor (I2C address 0x88) and the
// AD2183 DSP behind the board's window at 0xFD000000, with its mailbox.
#include <cstdint>

constexpr int kMspAddress = 0x88;
constexpr uint32_t kDspWindowPhysical = 0xFD000000u;
constexpr uint32_t kDspWindowBytes = 0x20000;

// Sound-processor state, driver-wide.
struct MspState {
  int32_t detected;
  int32_t product;   // 10 MSP3410, 30 MSP3430
  int32_t revision;  // major revision
  int32_t rom;       // ROM version
  int32_t scart;     // SCART switch byte
};
extern MspState gMsp;

// Detects the sound processor on the first call (again after a failed
// detection) and sets its mode: 0 baseband inputs, 1 and 2 tuner audio;
// other modes write nothing.
void MspInit(int mode);

// A DSP program: kind, program-memory segments and their lengths, data-
// memory segments and their lengths. Each segment's first word is its load
// address; the low half of a length entry counts the segment's words.
struct DspProgram {
  uint32_t kind;
  const uint16_t* const* pmSegments;
  const uint32_t* pmLengths;
  uint32_t pmCount;
  const uint16_t* const* dmSegments;
  const uint32_t* dmLengths;
  uint32_t dmCount;
};
// The two built-in programs.
extern const DspProgram kDspPrograms[2];

// The DSP check word: 0xBEEFCAFE until the first boot, then the failed
// cells of the last data-memory test.
extern uint32_t gDspCheck;

// One mailbox command: 0, -1 (a command program 1 does not know), or 1
// when the DSP does not answer. `result` gets the DSP's answer.
int DspCommand(int command, int value, uint32_t* result);
// Resets the DSP, tests and clears its data memory, and downloads
// `program` (0 or 1), ending with the handshake command.
void DspBoot(int program);

// Sets the audio routing flag (bit 31 of AAIN1's flags) at load.
void AudioSetRouting(int videoConfig);
// Boots the DSP with `program`, sets its start-up parameters and the
// sound processor's tuner mode, with AAIN1's routing flag. Programs above
// 1 do nothing. 0.
int AudioStartup(int program);

// The mailbox commands the start, stop and tuning paths use.
void DspStart();
void DspStop();
// Tuning status (bits 0 and 1).
uint32_t DspTuneStatus();
uint32_t DspCheck();
