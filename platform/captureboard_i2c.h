#pragma once
// The capture board's I2C chips and its audio DSP, as fpgahost's board
// layer reaches them: the video decoder at 0x42 (256 byte registers, the
// status register 0x1F scripted), the MSP34x0 sound processor at 0x88
// (version words; writes recorded), and the DSP's memory window (program
// memory, data memory with optional stuck bits, a mailbox that answers
// once the program has been loaded).
//
// Every transfer and mailbox command goes, one line each, to the trace
// file KeluPath(kCaptureBoardChipTracePath), written before the call
// returns:
//   "i2c <dev> w <sub> <bytes...>"   a write (hex; sub is the register or port)
//   "i2c <dev> r <sub> <bytes...>"   a read and what it gave
//   "i2c 88 r <port> <hi> <lo> <hi> <lo>"  a sound-processor register read,
//                                    or "... fail" when refused
//   "dsp boot pm <halves> dm <cells>"  the boot word went in: program halves
//                                    and data cells loaded since the last
//                                    data-memory clear
//   "dsp <command> <value>"          a mailbox command (hex value) of
//                                    program 0's protocol
//   "dsp1 <request>"                 one of program 1's (1 start, 2 stop,
//                                    4 tuning status)
// A test truncates the file to start afresh.
//
// Settings at Start from the environment:
//   "KELU_VIDEO_CONFIG"  the board's video configuration (default 0)
//   "KELU_MSP_VERSION"   "<0x1E word>,<0x1F word>" (default 0x0004,0x0A23: an
//                        MSP3410D)
//   "KELU_MSP_FAIL"      the first that many version reads fail
#include <cstddef>
#include <cstdint>

constexpr const char* kCaptureBoardChipTracePath = "/dev/captureboard.chips";
constexpr uint32_t kCaptureBoardDspPhysical = 0xFD000000u;
constexpr uint32_t kCaptureBoardDspBytes = 0x20000;

class CaptureBoardI2c {
 public:
  // Resets every chip and opens the trace (called by CaptureBoard::Start).
  static void Start();

  // The board layer's I2C calls; they answer as the kernel's do (bytes
  // moved, negative on failure).
  static int Write(int device, int reg, const unsigned char* buffer, int length);
  static int Read(int device, int reg, unsigned char* buffer, int length);
  static int ReadMsp(int device, int port, int regHigh, int regLow, unsigned char* buffer);

  // The DSP window, reached by byte offset from kCaptureBoardDspPhysical:
  // 16-bit big-endian cells, program memory below 0x10000 (two halves per
  // instruction), data memory above (one value per 4-byte slot).
  static bool HasWindow(uint64_t physical, uint64_t length);
  static uint16_t DspRead(uint32_t offset);
  static void DspWrite(uint32_t offset, uint16_t value);

  // What the other simulators feed in: the decoder's status byte when no
  // script is pending, and the DSP's tuning-status word. Null: 0.
  static void SetStatusSource(uint8_t (*source)());
  static void SetTuneStatusSource(uint32_t (*source)());
  // Told of every decoder write (the input it selects), after the trace;
  // called under the chips' lock, so it must not call back here.
  static void SetDecoderObserver(void (*observer)(int reg, const unsigned char* bytes, int length));

  // One control-node command; false when it is not a chip command.
  //   "dec status <b>..."    the next status reads, the last repeating
  //   "dec reg <r> <v>"      sets a decoder register
  //   "dsp stuck <cell> <mask>"  the masked bits of a data cell read 0
  //   "dsp hang <0|1>"       the DSP stops (or resumes) answering
  //   "dsp tune <word>"      the tuning-status word
  //   "dsp dm <cell>"        answers "ok <value>"
  //   "dsp pm <address>"     answers "ok <half 0> <half 1>"
  static bool Control(const char* request, char* answer, size_t size);
};
