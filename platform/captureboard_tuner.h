#pragma once
// The capture board's tuner and what follows from it: the channel plan on
// the cable (the carriers a test puts there), the PLL word the driver
// programmed, and from the divider's distance to the nearest carrier the
// decoder's lock and the sound DSP's tuning-status bits. Also the
// processor's 54 MHz time base, which a test can step.
//
// Distance d = programmed divider - carrier divider, in PLL steps of
// 31.25 kHz. Within 8 steps the decoder locks; the tuning status then has
// bit 0 when d < 0 (tune higher) and bit 1 when |d| <= 1 (on the carrier).
// Farther away there is no picture and both bits are clear.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kTunerLockSteps = 8;
constexpr uint64_t kTimeBaseHz = 54000000;

class CaptureBoardTuner {
 public:
  // The tuner answers at 0xC6, or 0xC2 on video configuration 7.
  static void Start(int videoConfig);
  // An I2C write without register number: {db1, db2, CB, BS}. Answers the
  // length, or -1 when nothing answers at `address` or the length is not 4.
  static int Write(int address, const unsigned char* bytes, int length);
  // The carriers, as local-oscillator frequencies in Hz; replaces the plan.
  // At start the plan is "KELU_BOARD_CARRIERS" (Hz separated by spaces),
  // else empty.
  static void SetCarriers(const std::vector<uint32_t>& hz);
  // Whether input 0's signal is there at all (the player's "lock"): while
  // it is gone neither the tuner nor a baseband input locks.
  static void SetSignal(bool present);
  // The picture on the baseband inputs.
  static void SetBasebandLock(bool locked);
  // What the video decoder was given (register 0x02 selects its input: the
  // tuner for 0xC0 or 0x8F, else a baseband input).
  static void DecoderWrite(int reg, const unsigned char* bytes, int length);
  // The decoder's status register (0x1F) on that input: bit 6 set while
  // not locked.
  static uint8_t StatusByte();
  // Tuning-status bits 0 and 1.
  static uint32_t TuningStatus();
  // The DSP mailbox word the tuning status is read from (status << 4,
  // big-endian), kept current.
  static volatile uint32_t* StatusWord();

  static uint64_t TimeBase();
  // Board control node commands of the tuner; false when `request` is not
  // one of them:
  //   "tuner carriers <hz> ..."   the plan ("ok <count>")
  //   "tuner baseband <0|1>"       baseband picture ("ok")
  //   "tuner"                      "ok n <divider> pll <b0> <b1> <b2> <b3> writes <k> lock <0|1>"
  //   "timebase hold"              from now on it moves only by steps ("ok")
  //   "timebase <ms>"             steps the time base ahead ("ok")
  static bool Control(const char* request, char* answer, size_t size);
};
