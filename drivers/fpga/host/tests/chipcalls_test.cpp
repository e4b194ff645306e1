// The decoder, sound-processor and DSP calls the tunes make, called in one
// process on the simulated board: what each chip was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/fpga/decoder.h"
#include "drivers/fpga/fpga.h"
#include "drivers/fpga/msp.h"
#include "platform/captureboard.h"
#include "platform/captureboard_i2c.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// The board wants these three callbacks; the tests here look at chip traffic and registers, so
// nothing needs to happen in them.
void NoDma(int) {}
void NoIrq(int) {}
void NoDrain() {}

// One board per process (its memory sits at a fixed address); each test
// starts the chips afresh.
class ChipCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static's initialiser runs once, so later tests reuse the board and its result.
    // ms_base_addr must point at the board's registers before any driver call touches one.
    static bool started = [] {
      std::string error;
      bool ok = CaptureBoard::Start({NoDma, NoIrq, NoDrain}, &error);
      ms_base_addr = CaptureBoard::Registers();
      return ok;
    }();
    ASSERT_TRUE(started);
    CaptureBoardI2c::Start();
  }
  static std::string Board(const std::string& command) {
    char answer[96] = {};
    // A refused command yields a text other than "ok", so the ASSERT_EQ at the call shows what
    // went wrong.
    return CaptureBoardI2c::Control(command.c_str(), answer, sizeof answer) ? answer : "not a chip command";
  }
  // The lines of the chip trace that start with `prefix`, past it, "|"
  // between them; the trace starts afresh.
  static std::string Take(const std::string& prefix) {
    // Lines "i2c 42 w 09 40" and "i2c 42 w 02 81" with prefix "i2c 42 w " give "09 40|02 81".
    // Lines that do not match are lost as well, so Take("") before a call serves to discard
    // earlier traffic.
    std::string path = KeluPath(kCaptureBoardChipTracePath);
    std::istringstream in(kelutest::ReadFile(path));
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out += (out.empty() ? "" : "|") + line.substr(prefix.size());
    EXPECT_EQ(0, truncate(path.c_str(), 0));
    return out;
  }
};

// In each write the first byte is the register and the rest its data. An empty string means that
// the decoder kind lacks the input and must be sent nothing.
TEST_F(ChipCalls, InputSelectionByKind) {
  struct Case {
    int32_t kind;
    int input;
    const char* writes;
  } cases[] = {
      {kSaa7114, kInputBaseband1, "09 40|02 82|0a 7d 43 43 01|0e 01|0e 81"},
      {kSaa7114, kInputBaseband2, "09 80|02 89|0a 7d 43 44 01|0e 01|0e 81"},
      {kSaa7114, kInputBaseband3, ""},
      {kSaa7118, kInputTuner, "09 40|02 8f|0a 7f 46 3b 02|0e 01|0e 81|29 00|11 01"},
      {kSaa7118, kInputBaseband1, "09 40|02 81|0a 80 48 40 01|0e 01|0e 81|29 00|11 00"},
      {kSaa7118, kInputBaseband2, "09 80|02 89|0a 7d 43 44 01|0e 01|0e 81"},
      {kSaa7118, kInputBaseband3, "09 40|02 b1|0a 80 48 40 01 01|0e 81|11 00|24 90 90|29 c0 b1 60 5d"},
      {kSaa7112, kInputTuner, ""},
  };
  for (const Case& c : cases) {
    gDecoderKind = c.kind;
    Take("");
    DecoderSelectInput(c.input);
    EXPECT_EQ(c.writes, Take("i2c 42 w ")) << c.kind << " " << c.input;
  }
  // The reset's selector numbers: 4 is baseband 1.
  gDecoderKind = kSaa7118;
  EXPECT_EQ(0, DecoderSetup(4, 1));
  std::string writes = Take("i2c 42 w ");
  // The same writes as the kSaa7118 baseband 1 row above. The leading "|" requires that setup
  // wrote something else before them.
  EXPECT_NE(std::string::npos, writes.find("|09 40|02 81|0a 80 48 40 01|0e 01|0e 81|29 00|11 00")) << writes;
}

TEST_F(ChipCalls, CaptureSizeTablesAndTheBoardWord) {
  struct Case {
    int32_t kind;
    int size, standard;
    int result;
    size_t writes;
    uint32_t value;
    const char* width;  // the scaler's output width registers
  } cases[] = {
      {kSaa7114, 0, 0, 0, 55, 36, "9c d0|9d 02"},   {kSaa7114, 1, 0, 0, 30, 221, "9c 60|9d 01"},
      {kSaa7114, 2, 1, 0, 30, 136, "9c 20|9d 02"},  {kSaa7114, 3, 1, 0, 30, 156, "9c e0|9d 01"},
      {kSaa7112, 3, 0, 0, 30, 144, "9c e0|9d 01"},  {kSaa7118, 1, 1, 0, 30, 233, "9c 60|9d 01"},
      {kSaa7118, 0, 0, -EINVAL, 0, 0, ""},          {kSaa7114, 0, 2, -EINVAL, 0, 0, ""},
      {kSaa7114, 4, 0, -EINVAL, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " size " + std::to_string(c.size) + " std " + std::to_string(c.standard));
    gDecoderKind = c.kind;
    // All ones beforehand, so that a change to any bit outside the size field would show.
    MsWriteReg(0x1C, 0xFFFFFFFFu);
    Take("");
    EXPECT_EQ(c.result, SAA7112CaptureSize(c.size, c.standard));
    // The size is remembered even when the call refuses it.
    EXPECT_EQ(c.size, gCaptureSize);
    std::string writes = Take("i2c 42 w ");
    size_t n = writes.empty() ? 0 : std::count(writes.begin(), writes.end(), '|') + 1;
    EXPECT_EQ(c.writes, n) << writes;
    // The value fills the top nine bits and the low 23 stay as they were: 36 gives 0x127FFFFF. A
    // refused size leaves the word alone.
    EXPECT_EQ(c.result ? 0xFFFFFFFFu : (0x7FFFFFu | c.value << 23), MsReadReg(0x1C));
    if (c.result == 0) {
      EXPECT_EQ(0u, writes.find("87 00|88 d8|80 10|")) << writes;
      // The low byte comes first: "9c d0|9d 02" is 0x02D0, a width of 720.
      EXPECT_NE(std::string::npos, writes.find(c.width)) << writes;
    }
  }
}

// A status with 0x40 set breaks the run of locked reads, and the last status listed repeats. In
// the second row reads 2 and 4 start runs, read 3 breaks the first, and read 5 completes two in a
// row, so the result is 5. The bit comes from 0x02 in that final read.
TEST_F(ChipCalls, WaitLockCountsConsecutiveLockedReads) {
  gDecoderKind = kSaa7114;
  struct Case {
    const char* status;
    int reads, consecutive;
    int result;
    int bit;
    size_t made;
  } cases[] = {
      {"0x00", 10, 2, 2, 0, 2},
      {"0x40 0x00 0x40 0x00 0x02", 10, 2, 5, 1, 5},
      {"0x40", 10, 2, -1, 0, 10},
      {"0x42 0x42 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x02", 35, 8, 10, 1, 10},
      {"0x00 0x00 0x00 0x40", 4, 4, -1, 0, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ("ok", Board(std::string("dec status ") + c.status));
    Take("");
    // Neither 0 nor 1, so the rows that fail also prove that the call stores a bit.
    int bit = -1;
    EXPECT_EQ(c.result, DecoderWaitLock(c.reads, c.consecutive, &bit)) << c.status;
    EXPECT_EQ(c.bit, bit) << c.status;
    std::string reads = Take("i2c 42 r 1f");
    EXPECT_EQ(c.made, static_cast<size_t>(std::count(reads.begin(), reads.end(), '|') + 1)) << reads;
  }
}

TEST_F(ChipCalls, ChromaHoldAndTheGainBit) {
  ASSERT_EQ("ok", Board("dec reg 0x0f 0x2a"));
  ASSERT_EQ("ok", Board("dec reg 0x03 0x1c"));
  Take("");
  DecoderChromaHold(1);
  DecoderChromaHold(0);
  // One read for two calls: the second works from the remembered value, not from the chip.
  EXPECT_EQ("0f 2a", Take("i2c 42 r "));
  Take("");
  DecoderChromaHold(1);
  // Hold is bit 0x80: 0x2d becomes 0xad, and "off" returns it to 0x2d.
  EXPECT_EQ("0f ad", Take("i2c 42 w "));  // on top of the 0x2d left by "off"
  DecoderChromaHold(0);
  EXPECT_EQ("0f 2d", Take("i2c 42 w "));
  gDecoderKind = kSaa7114;
  DecoderGainBit(0);
  // This prefix matches reads and writes alike, so a kSaa7114 must see no traffic at all.
  EXPECT_EQ("", Take("i2c 42 "));
  gDecoderKind = kSaa7118;
  DecoderGainBit(0);
  // The gain bit is 0x08: 0x1c becomes 0x14, with the other bits kept.
  EXPECT_EQ("03 14", Take("i2c 42 w "));
  DecoderGainBit(1);
  EXPECT_EQ("03 1c", Take("i2c 42 w "));
}

// The first and last rows have the same chip state; mode 0 sends four writes and mode 3 none.
TEST_F(ChipCalls, SoundProcessorModes) {
  struct Case {
    MspState msp;
    int mode;
    const char* writes;
  } cases[] = {
      {{1, 10, 4, 0x23, 0x40}, 0, "10 00 83 80 50|12 00 0b 02 20|12 00 13 43 00|12 00 0d 1b 00"},
      {{1, 30, 7, 0x23, 0}, 0, "10 00 30 00 60|12 00 0b 02 20|12 00 13 03 00|12 00 0d 19 00"},
      {{1, 30, 7, 0x23, 0}, 2, "10 00 30 00 61|10 00 20 00 21|10 00 bb 00 8a|12 00 0b 04 20|12 00 0e 20 02"},
      {{1, 30, 7, 0x41, 0}, 1, "10 00 30 00 61|10 00 20 00 20|10 00 bb 00 8a|12 00 0b 01 20|12 00 0e 20 02"},
      {{1, 10, 7, 0x23, 0x40}, 2,
       "10 00 83 80 50|10 00 20 00 21|10 00 21 00 01|10 00 bb 02 d0|12 00 0b 01 20|12 00 10 49 00|12 00 0e 20 00"},
      {{1, 10, 4, 0x23, 0x40}, 3, ""},
  };
  for (const Case& c : cases) {
    // Set directly, so the row's state decides the writes and no detection has to run first.
    gMsp = c.msp;
    Take("");
    MspInit(c.mode);
    EXPECT_EQ(c.writes, Take("i2c 88 w ")) << c.msp.product << " mode " << c.mode;
  }
}

// Data memory cells lie four bytes apart from 0x10000: address 3 is read at 0x1000C.
uint16_t Cell(uint32_t address) { return CaptureBoardI2c::DspRead(0x10000 + 4 * address); }

TEST_F(ChipCalls, DspDownloadAndMailbox) {
  EXPECT_EQ(0xBEEFCAFEu, DspCheck());  // nothing booted in this process yet
  for (int program = 0; program < 2; ++program) {
    SCOPED_TRACE(program);
    DspBoot(program);
    EXPECT_EQ(0u, DspCheck());
    const DspProgram& p = kDspPrograms[program];
    for (uint32_t s = 0; s < p.dmCount; ++s) {
      const uint16_t* seg = p.dmSegments[s];
      // A segment's first word is its load address and the data follow, so k starts at 1. The low
      // 16 bits of the length count that word too: a length of 5 means four cells, from seg[0] to
      // seg[0] + 3.
      for (uint32_t k = 1; k < (p.dmLengths[s] & 0xFFFF); ++k) ASSERT_EQ(seg[k], Cell(seg[0] + k - 1)) << s << " " << k;
    }
    for (uint32_t s = 0; s < p.pmCount; ++s) {
      const uint16_t* seg = p.pmSegments[s];
      // Program memory starts at 0 and holds two 16-bit words per address: k = 1 and 2 land at 4 *
      // seg[0] and 2 bytes on, k = 3 at the next address.
      for (uint32_t k = 1; k < (p.pmLengths[s] & 0xFFFF); ++k)
        ASSERT_EQ(seg[k], CaptureBoardI2c::DspRead(4 * seg[0] + 2 * (k - 1))) << s << " " << k;
    }
  }
  // Program 1: command 1 reads the mailbox, 27 the shifted status, and
  // program 0's parameters are not its own.
  uint32_t result = 0;
  // In Cell's terms this is address 0x3FD8, since 0xFF60 / 4 = 0x3FD8.
  CaptureBoardI2c::DspWrite(0x1FF60, 0x0123);
  EXPECT_EQ(0, DspCommand(1, 0, &result));
  EXPECT_EQ(0x0123u, result);
  // -1 is a command refused for the running program; 1, further down, is a DSP that does not
  // answer.
  EXPECT_EQ(-1, DspCommand(24, 0x0600, &result));
  ASSERT_EQ("ok", Board("dsp tune 5"));
  EXPECT_EQ(0, DspCommand(27, 0x3000, &result));
  EXPECT_EQ(5u, result);
  ASSERT_EQ("ok", Board("dsp hang 1"));
  EXPECT_EQ(1, DspCommand(13, 0, &result));
  DspBoot(0);
  // The hang belongs to the simulated board and outlasts a boot, as does the tune value 5 read
  // back at the end.
  EXPECT_EQ(1, DspCommand(27, 0x3000, &result));
  ASSERT_EQ("ok", Board("dsp hang 0"));
  EXPECT_EQ(0, DspCommand(27, 0x3000, &result));
  EXPECT_EQ(5u, result);
}

}  // namespace
