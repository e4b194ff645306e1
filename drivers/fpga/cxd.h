#pragma once
// The MPEG encoder of an analog input (a CXD1922): its state machine and
// interrupt, the microcode download, the restart of a loaded encoder, the
// LSI reset, start and stop, and the pending list of register writes that
// carries the capture size, bit rates and frame mode. One context, used by
// the AVIN1 standin; every entry runs under the kernel lock.
#include <cstdint>

#include "drivers/fpga/fpga.h"

// States, numbered as the name table CxdSetState prints. Wait results 1 and
// 2 share the numbers of kCxdTimeout and kCxdSignal.
enum CxdState : int32_t {
  kCxdTimeout = 1, kCxdSignal, kCxdBadState, kCxdNoBootIrq, kCxdBadBootIsr, kCxdNoLsiIrq,
  kCxdBadLsiIsr, kCxdMicrocodeDoesntRun, kCxdNoEncoderReadyIrq, kCxdBadEncoderReadyIsr,
  kCxdInit, kCxdBootStep1, kCxdBootStep2, kCxdBootStep3, kCxdBootStep4and5, kCxdBootStep6,
  kCxdBootStep7, kCxdEncoderReady, kCxdEncoderStarted, kCxdEncoderStopped,
  kCxdSawBootStartIrq, kCxdMicrocodeLoaded, kCxdEncoderStopping, kCxdFrameBeginning,
  kCxdFrameWaitingForVsync, kCxdDiagnosing,
};

constexpr uint32_t kCxdPhysical = 0xFC000000u;
constexpr uint32_t kCxdWindowBytes = 0x1000;
constexpr int32_t kCxdPendingMax = 14;
constexpr int kCxdIrq = 35;

// Debug flags (MS_SET_ENCODER_DEBUG): bit 0 states and interrupts, bit 1
// pictures, bit 3 waits, boot and stop; bit 31 traces every register write
// and is cleared by each download.
extern uint32_t gCxdDebug;
constexpr uint32_t kCxdDebugState = 1u << 0;
constexpr uint32_t kCxdDebugPictures = 1u << 1;
constexpr uint32_t kCxdDebugWait = 1u << 3;
constexpr uint32_t kCxdRegisterTrace = 1u << 31;

struct CxdPair {
  uint16_t reg;
  uint16_t value;
};

struct CxdContext {
  volatile int32_t state;
  int32_t pendingCount;
  CxdPair pending[kCxdPendingMax];
  uint32_t reserved;
  uint32_t pictureCount;
  uint32_t stallCount;
  uint32_t lastPicture;
  wait_queue* queue;
};
extern CxdContext gCxd;

// The built-in microcode, 0x8800 bytes, written as stored.
extern const uint16_t* const kCxdMicrocode;

// Load: state 11, interrupt 35 registered (left disabled). 0, or -1 when
// the window or the interrupt cannot be had.
int CxdInit();
// Unload: interrupt 35 disabled and released, the window unmapped.
void CxdExit();

// Downloads `bytes` of microcode (`swap`: each word byte-swapped as it is
// written) when `download` is set, else restarts the loaded encoder. 0, a
// wait result (1 time-out, 2 signal) or the state number it stopped in;
// -1 when the boot interrupt came in a state it should not.
int CxdBoot(const uint16_t* microcode, uint32_t bytes, int swap, int download, int standard);
// Power-on reset: a download of the built-in microcode. 0 or as CxdBoot.
int CxdPoReset(MsStandin* s);
// A download of `size` (at most 0x8800) bytes of the caller's microcode at
// `user`, each word byte-swapped. 0, -EINVAL past the encoder's memory,
// -EFAULT when the caller's memory cannot be read, else as CxdBoot.
int CxdDownloadFrom(MsStandin* s, const void* user, uint32_t size);
// Up to three LSI resets, then the encoder runs (state 19): 0, or the
// state number the resets left.
int CxdStart(MsStandin* s);
// Stops a running encoder (state 19; any other state: nothing, 0). 0 once
// it reported its last picture, else the wait's result (1 time-out, 2
// signal).
int CxdStop(MsStandin* s);

// Pending list.
void CxdClearPending(MsMediaswitch* ms);
// Starts the list over for capture width 0, 352, 480, 544 or 720 (and sets
// the decoder's capture size); -1 with an empty list for any other width.
int CxdSetCaptureWidth(int width);
// Appends the bit-rate pairs when 500000 <= rate <= maximum, else logs the
// bad rates and appends nothing. Always 0.
int CxdSetBitRates(int32_t rate, int32_t maximum, int iframeOnly);
// Writes the pending pairs and reads each back: 0, or -1 when a count is
// out of range or a read-back differs (every pair is still written).
int CxdBangRegs();
// MS_SET_ENCODER_PARAMS: the caller's 64-byte block at `user`. 0 when the
// encoder runs, 2 when not, -EFAULT.
int CxdSetParams(MsMediaswitch* ms, const void* user);

extern "C" void CxdIsr(int irq, void* devId, void* regs);
