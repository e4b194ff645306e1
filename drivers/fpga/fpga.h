#pragma once
// The capture driver `fpga`: standins (one per stream of an input), the two
// mediaswitches (inputs) and the command codes of its character device.
#include <cstdint>

#include "drivers/fpga/board.h"

constexpr unsigned int kFpgaMajor = 90;

// Two builds ship from this source (FPGA_SECOND_BUILD 0 or 1, set by the
// build): the second locks the tuner directly and uses the sound
// processor's second prescale profile. Nothing else may differ.
#ifndef FPGA_SECOND_BUILD
#define FPGA_SECOND_BUILD 0
#endif
constexpr bool kDirectLock = FPGA_SECOND_BUILD != 0;
constexpr int kPrescaleProfile = FPGA_SECOND_BUILD ? 2 : 1;

// Standin kinds.
enum FpgaKind : int32_t {
  kKindInfo = 1,
  kKindAvin = 2,
  kKindDvin = 3,
  kKindAain = 4,
  kKindDain = 5,
  kKindEvt = 6,
  kKindVbi = 7,
  kKindVsync = 8,
};

// The standin name table's rows, in its order.
enum FpgaStandinIndex : int32_t {
  kAvin1, kAvin2, kVbi1, kVbi2, kVsync1, kVsync2, kDvin1, kDvin2,
  kAain1, kAain2, kDain1, kDain2, kInfo, kEvt, kStandinCount
};

// Ioctl commands.
constexpr uint32_t MS_SET_ADDR = 0x1;
constexpr uint32_t MS_SET_LEN = 0x2;
constexpr uint32_t MS_START = 0x4;
constexpr uint32_t MS_STOP = 0x8;
constexpr uint32_t MS_BOOT_ENCODER = 0x10;
constexpr uint32_t MS_SET_DEBUG = 0x20;
constexpr uint32_t MS_DMA_DEBUG = 0x40;
constexpr uint32_t MS_TUNE = 0x80;
constexpr uint32_t MS_SET_ENCODER_PARAMS = 0x100;
constexpr uint32_t MS_SET_TAILS = 0x200;
constexpr uint32_t MS_SET_ENCODER_DEBUG = 0x400;
constexpr uint32_t MS_RESET_INPUT = 0x800;
constexpr uint32_t MS_SET_VBI_LINES = 0x1000;
constexpr uint32_t MS_RAW_TUNE = 0x2000;
constexpr uint32_t MS_SET_FINE_TUNE = 0x4000;
constexpr uint32_t MS_TUNE_ENCODE = 0x8000;
constexpr uint32_t MS_TUNE_ENCODE2 = 0x400000;
constexpr uint32_t MS_CHECK_LOCK = 0x10000;
constexpr uint32_t MS_BOOT_ENCODER_UCODE = 0x20000;
constexpr uint32_t MS_GET_TUNE_STATUS = 0x40000;
constexpr uint32_t MS_GET_ADJUSTMENTS = 0x80000;
constexpr uint32_t MS_SET_PRESCALE = 0x100000;
constexpr uint32_t MS_SET_TUNER_TRACE = 0x200000;
constexpr uint32_t MS_GET_DSP_CHECK = 0x800000;
constexpr uint32_t MS_READ_REG = 0x1000000;
constexpr uint32_t MS_GET_REG = 0x1000001;
constexpr uint32_t MS_WRITE_REG = 0x2000000;
constexpr uint32_t MS_SET_REG_BITS = 0x4000000;
constexpr uint32_t MS_AND_REG = 0x8000000;
constexpr uint32_t MS_GET_BOARD_KIND = 0x10000000;
constexpr uint32_t MS_GET_ADDR = 0x10000001;
constexpr uint32_t MS_GET_LEN = 0x10000002;
constexpr uint32_t MS_GET_DIGITAL_INPUTS = 0x10000003;
constexpr uint32_t MS_GET_ANALOG_INPUTS = 0x10000004;
constexpr uint32_t MS_GET_BUFFER_BASE = 0x10000005;
constexpr uint32_t MS_GET_BUFFER_SIZE = 0x10000006;
constexpr uint32_t MS_SET_CTRL_MODE = 0x10000007;

// Fixed layout of the contiguous input memory.
constexpr uint32_t kEventAreaSize = 0x4000;
constexpr uint32_t kEventRecordSize = 8;
constexpr int32_t kTailsWords = 12;
// The largest microcode the encoder's program memory takes.
constexpr uint32_t kMaxMicrocodeBytes = 0x8800;

// Event standin flags: set-once marks of its address and length.
constexpr uint32_t kEvtAddrSet = 1u << 30;
constexpr uint32_t kEvtLenSet = 1u << 31;
// Mediaswitch flags.
constexpr uint32_t kMsVsyncOn = 1u << 30;
constexpr uint32_t kMsPrevTuneStatus = 1u << 29;
constexpr uint32_t kMsJustRetuned = 1u << 28;
constexpr uint32_t kMsInitialSetup = 1u << 27;

struct MsMediaswitch;

struct MsStandin {
  const char* name;
  uint32_t debug;  // bit 31 traces operations, bit 2 ring notifications
  uint32_t address;
  uint32_t length;
  int32_t dmaChannel;   // -1 none
  int32_t mediaswitch;  // -2 none, -1 shared, 0 or 1
  int32_t openCount;
  int32_t kind;
  // EVT: how many inputs run the shared ring, and the set-once flags.
  int32_t startCount;
  uint32_t flags;
  // VBI: whether its ring runs.
  int32_t running;
  // Digital inputs: the lock word (DVIN: bit 31 lock, 30 video) and the
  // presence bit (DAIN: bit 31), as the front end's status register last
  // gave them (MsReadFrontEnd).
  uint32_t lockWord;
};

struct MsMediaswitch {
  MsStandin* video;
  MsStandin* audio;
  MsStandin* vbi;
  MsStandin* vsync;
  MsStandin* event;
  uint32_t base;
  uint32_t size;
  uint32_t tailsPhysical;  // 0: none
  volatile uint32_t* tails;  // kernel address of the tails block
  uint32_t eventMask;
  uint32_t flags;
  uint64_t lockLossTimer;  // time base, 0 = not running
  int32_t channel;
};

extern MsStandin gStandins[kStandinCount];
extern MsMediaswitch gMediaswitches[2];
extern int32_t gBoardKind;
extern int32_t gBoardRevision;
extern int32_t gInputCount;
extern int32_t gTvStandard;  // 0 NTSC, 1 PAL, 2 SECAM

// Register word at a byte offset of the board window.
uint32_t MsReadReg(uint32_t offset);
void MsWriteReg(uint32_t offset, uint32_t value);
int32_t MsDigitalInputs();
int32_t MsAnalogInputs();
inline bool MsDigitalBoard() { return gBoardKind >= 2 && gBoardKind <= 4; }
inline MsMediaswitch* MsOf(const MsStandin* s) {
  return &gMediaswitches[s->mediaswitch == 1 ? 1 : 0];
}

// Rings, tails and events (msring.cpp).
void MsLayoutMemory();
void MsSetNotifications();
// 0, or -EINVAL for a ring that leaves its area (never started then).
int MsStartRing(MsStandin* s);
void MsStopRing(MsStandin* s);
extern "C" void MsNotify(int channel, void* standin);
void MsSetTails(MsMediaswitch* ms);
void MsUpdateTails(MsMediaswitch* ms);
void MsEnableEvents(MsStandin* s, int operation, uint32_t mask);
int MsStart(MsStandin* s, unsigned long arg);
void MsStop(MsStandin* s);
// The digital front end's status of mediaswitch i, one register word each
// from kMsFrontEndStatus: bit 31 locked, 30 video present, 29 audio present.
constexpr uint32_t kMsFrontEndStatus = 0x1100;
// Refreshes the DVIN lock word and the DAIN presence bit from it.
void MsReadFrontEnd(MsMediaswitch* ms);
void MsDigitalLock(MsMediaswitch* ms, uint32_t* record);
void MsPrintTails(const MsMediaswitch* ms);
