// The decoder, the sound processor and the audio DSP as the driver drives
// them through the device: what each chip was given, read from the board's
// chip trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fpgahost_fixture.h"
#include "platform/captureboard_i2c.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "testing/devnode.h"
#include "testing/kelutest.h"

namespace {

using fpgatest::Be;
using fpgatest::FpgaHost;

using Open = kelutest::DevNode;
using kelutest::DevCall;


// An environment setting for the board fpgahost starts on.
struct Env {
  std::string name;
  Env(const char* n, const std::string& value) : name(n) { setenv(n, value.c_str(), 1); }
  ~Env() { unsetenv(name.c_str()); }
};

std::string TracePath() { return KeluPath(kCaptureBoardChipTracePath); }
void ClearTrace() { ASSERT_EQ(0, truncate(TracePath().c_str(), 0)); }
std::vector<std::string> Trace() {
  std::vector<std::string> lines;
  std::istringstream in(kelutest::ReadFile(TracePath()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> TraceOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : Trace())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The second build ("KELU_FPGAHOST" fpgahost2) writes the second prescale
// profile: 0x7F for the first's 0x20 as the high byte of register 0x000E.
std::string ForBuild(std::string writes) {
  const char* host = getenv("KELU_FPGAHOST");
  if (host == nullptr || std::string(host) != "fpgahost2") return writes;
  for (size_t at = writes.find("12 00 0e 20"); at != std::string::npos; at = writes.find("12 00 0e 20", at))
    writes.replace(at, 11, "12 00 0e 7f");
  return writes;
}

uint32_t gReset[5];
int64_t ResetInput(int fd, uint32_t program = 0) {
  gReset[0] = Be(0x6BE);
  gReset[1] = 0;
  gReset[2] = Be(program);
  gReset[3] = gReset[4] = 0;
  return DevCall(fd, 0x800, reinterpret_cast<uintptr_t>(gReset));
}

TEST(FpgaDecoder, KindFromTheVideoConfigurationAndTheParameter) {
  struct Case {
    const char* config;
    const char* parameter;
    const char* line;  // null: no line at all
    const char* refusal;
  } cases[] = {
      {"0", nullptr, "fpga module running SAA7114 video encoder\n", nullptr},
      {"4", nullptr, "fpga module running SAA7114 video encoder\n", nullptr},
      {"7", nullptr, "fpga module running SAA7118 video encoder\n", nullptr},
      {"1", "sDecoderKind=SAA7118", "fpga module running SAA7118 video encoderSAA7114 detected)\n", nullptr},
      {"7", "sDecoderKind=SAA7112", "fpga module running SAA7112 video encoderSAA7118 detected)\n", nullptr},
      {"3", "sDecoderKind=bogus", "fpga module running SAA7114 video encoder\n", nullptr},
      {"2", "sDecoderKind=SAA7114", nullptr, "Unsupported configuration. Exiting"},
      {"5", "sDecoderKind=SAA7114", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    unlink((kelutest::Root() + "/fpgahost.log").c_str());
    Env config("KELU_VIDEO_CONFIG", c.config);
    FpgaHost host(1, c.parameter ? std::vector<std::string>{c.parameter} : std::vector<std::string>{});
    ASSERT_TRUE(host.Running()) << host.Log();
    SCOPED_TRACE(std::string(c.config) + " " + (c.parameter ? c.parameter : ""));
    {
      // The audio start-up at load routes the audio on every configuration
      // but 7.
      Open info("/dev/mswitch0");
      EXPECT_EQ(std::string(c.config) != "7", (DevCall(info.fd, 0x1000000, 4) & 0x20000) != 0);
    }
    EXPECT_EQ(0, host.Stop());
    std::string log = host.Log();
    if (c.line) {
      EXPECT_TRUE(Has(log, c.line)) << log;
    } else {
      EXPECT_FALSE(Has(log, "fpga module running")) << log;
    }
    if (c.refusal) {
      EXPECT_TRUE(Has(log, c.refusal)) << log;
    }
  }
}

// The reset command's decoder part: set-up table, tuner input, slicer off,
// 720 pixels, and the board's capture word at 0x1C.
TEST(FpgaDecoder, InputResetLoadsTheStandardsSetUp) {
  struct Case {
    const char* standard;
    const char* config;
    const char* parameter;
    int64_t result;
    size_t setupWrites;  // single-byte writes before the input selection
    const char* selection;  // the tuner input's writes, then the SAA7118's extra
    uint32_t word1c;
    const char* log;
  } cases[] = {
      {"NTSC", "0", nullptr, 0, 73, "09 40|02 c0|0a 7d 44 41 02|0e 01|0e 81", 0x59C000u | 36u << 23, nullptr},
      {"PAL", "0", nullptr, 0, 72, "09 40|02 c0|0a 7d 44 41 02|0e 01|0e 81", 0x59C000u | 47u << 23, nullptr},
      {"PAL", "7", nullptr, 0, 76, "09 40|02 8f|0a 7f 46 3b 02|0e 01|0e 81|29 00|11 01", 0x59C000u | 47u << 23,
       nullptr},
      {"SECAM", "0", nullptr, 0, 0, "09 40|02 c0|0a 7d 44 41 02|0e 01|0e 81", 0x59C000u,
       "No microcode for 7114 in SECAM mode"},
      {"NTSC", "7", nullptr, -1, 0, "", 0, "No microcode for 7118 in NTSC/SECAM mode"},
      {"PAL", "0", "sDecoderKind=SAA7112", -1, 0, "", 0, "7112 no longer supported"},
      {"NTSC", "2", nullptr, -1, 0, "", 0, "Unknown decoder kind = -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.standard) + " config " + c.config);
    Env config("KELU_VIDEO_CONFIG", c.config);
    std::vector<std::string> parameters{std::string("sTVStandard=") + c.standard};
    if (c.parameter) parameters.push_back(c.parameter);
    FpgaHost host(1, parameters);
    ASSERT_TRUE(host.Running()) << host.Log();
    Open video("/dev/mswitch0v");
    Open info("/dev/mswitch0");
    ClearTrace();
    EXPECT_EQ(c.result, ResetInput(video.fd));
    std::vector<std::string> dec = TraceOf("i2c 42 w ");
    if (c.result != 0) {
      EXPECT_TRUE(dec.empty()) << Joined(dec);
      EXPECT_TRUE(Has(host.Log(), c.log)) << host.Log();
      continue;
    }
    ASSERT_GT(dec.size(), c.setupWrites);
    for (size_t i = 0; i < c.setupWrites; ++i) EXPECT_EQ(14u, dec[i].size()) << dec[i];  // one byte each
    std::string selection;
    size_t at = c.setupWrites;
    for (; at < dec.size() && dec[at].rfind("i2c 42 w 4", 0) != 0; ++at)
      selection += (selection.empty() ? "" : "|") + dec[at].substr(9);
    EXPECT_EQ(c.selection, selection);
    // Slicer off on lines 2..24 in one write.
    ASSERT_LT(at, dec.size());
    std::string off = "i2c 42 w 41";
    for (int i = 0; i < 23; ++i) off += " ff";
    EXPECT_EQ(off, dec[at]);
    // The 720-pixel scaler: three pairs, then 52 (none for SECAM).
    size_t scaler = dec.size() - at - 1;
    EXPECT_EQ(c.log ? 0u : 55u, scaler) << Joined(dec);
    EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(c.word1c)), DevCall(info.fd, 0x1000000, 0x1C));
    if (c.log) {
      EXPECT_TRUE(Has(host.Log(), c.log)) << host.Log();
      EXPECT_TRUE(Has(host.Log(), "SAA7112CaptureSize: Invalid sc.")) << host.Log();
    }
  }
}

TEST(FpgaDecoder, VbiLinesAreCheckedBeforeAnyWrite) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Open info("/dev/mswitch0");
  struct Case {
    int32_t first, count;
    uint8_t mode;
    const char* writes;  // the decoder's writes, "|" between them
    const char* log;
  } cases[] = {
      {21, 486, 0x55, "86 80|54 55 55 55 55", nullptr},
      {2, 23, 0xFF, "41 ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff", nullptr},
      {10, 2, 0x18, "49 18 18|58 27", nullptr},
      {24, 9, 0xC4, "86 80|57 c4|58 e7", nullptr},
      {21, 0, 0x8C, "58 27", nullptr},
      // A first line past 24 once reached register 0x86 before the refusal.
      {30, 1, 0x55, "", "VBI line number out of range!!"},
      {25, 4, 0x55, "", "VBI line number out of range!!"},
      {1, 4, 0x55, "", "VBI line number out of range!!"},
      {10, -3, 0x55, "", "VBI line count out of range!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.count));
    ClearTrace();
    uint32_t record[3] = {Be(static_cast<uint32_t>(c.first)), Be(static_cast<uint32_t>(c.count)),
                          Be(static_cast<uint32_t>(c.mode) << 24)};
    EXPECT_EQ(0, DevCall(info.fd, 0x1000, reinterpret_cast<uintptr_t>(record)));
    std::string writes;
    for (const std::string& l : TraceOf("i2c 42 w ")) writes += (writes.empty() ? "" : "|") + l.substr(9);
    EXPECT_EQ(c.writes, writes);
    if (c.log) {
      EXPECT_TRUE(Has(host.Log(), c.log)) << host.Log();
    }
  }
  EXPECT_EQ(-EINVAL, DevCall(info.fd, 0x1000, 0));
}

TEST(FpgaDecoder, PrescaleFromTheCurrentSize) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Open video("/dev/mswitch0v");
  ASSERT_EQ(0, ResetInput(video.fd));  // 720 pixels; register 0x88 left at 0xf8
  struct Case {
    unsigned char five[5];
    const char* writes;
  } cases[] = {
      // xscy 1024: luma 0x00 0x04, chroma 0x00 0x02.
      {{0, 0, 0, 0, 0}, "a0 01|a8 00|a9 04|ac 00|ad 02|a1 00|a2 00|88 d8|88 f8"},
      // Clamped to 63, 63 and 1; 737280 / (720 * 63) = 16.
      {{100, 70, 3, 1, 1}, "a0 3f|a8 10|a9 00|ac 08|ad 00|a1 3f|a2 59|88 d8|88 f8"},
      {{4, 3, 1, 2, 0}, "a0 04|a8 00|a9 01|ac 80|ad 00|a1 03|a2 0a|88 d8|88 f8"},
  };
  for (const Case& c : cases) {
    ClearTrace();
    unsigned char five[5];
    memcpy(five, c.five, 5);
    EXPECT_EQ(0, DevCall(video.fd, 0x100000, reinterpret_cast<uintptr_t>(five)));
    std::string writes;
    for (const std::string& l : TraceOf("i2c 42 w ")) writes += (writes.empty() ? "" : "|") + l.substr(9);
    EXPECT_EQ(c.writes, writes);
    EXPECT_EQ(std::vector<std::string>{"i2c 42 r 88 f8"}, TraceOf("i2c 42 r "));
  }
}

// Load runs the audio start-up with program 0: detection, tuner mode 1,
// and the DSP's start-up parameters around it.
TEST(FpgaAudio, StartupDetectsTheSoundProcessor) {
  struct Case {
    const char* version;
    const char* lines;  // in the log, "|" between
    const char* writes;  // the sound processor's writes after the reset
  } cases[] = {
      {"0x0004,0x0A23", "Msp: MajorRevCode Version 0x4|Msp: ROM Version 0xa23|Msp: ProductCode = 0xa|Msp: MSP3410|MSP34X0D",
       "10 00 83 80 50|10 00 20 00 0a|10 00 21 00 01|10 00 bb 02 d0|12 00 0b 01 20|12 00 10 49 00|12 00 0e 20 00"},
      {"0x0007,0x0A41", "Msp: MSP3410|MSP34X0G",
       "10 00 83 80 50|10 00 20 00 0a|10 00 21 00 01|10 00 bb 02 d0|12 00 0b 01 20|12 00 10 49 00|12 00 0e 20 00"},
      {"0x0007,0x1E41", "Msp: MSP3430G",
       "10 00 30 00 61|10 00 20 00 20|10 00 bb 00 8a|12 00 0b 01 20|12 00 0e 20 02"},
      {"0x0007,0x1E23", "Msp: MSP3430G", "10 00 30 00 61|10 00 20 00 20|10 00 bb 00 8a|12 00 0b 04 20|12 00 0e 20 02"},
      {"0x0005,0x1E23", "Msp: MSP3430...unexpected version!!!...0x5", ""},
      {"0x0006,0x0A23", "Msp: ...unexpected version...0x6", ""},
      {"0x0004,0x1423", "Msp: *** Unknown MSP product!!! ***0x14", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Env version("KELU_MSP_VERSION", c.version);
    FpgaHost host(1);
    ASSERT_TRUE(host.Running()) << host.Log();
    std::string log = host.Log();
    std::stringstream want(c.lines);
    for (std::string line; std::getline(want, line, '|');) EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
    std::vector<std::string> msp = TraceOf("i2c 88 w ");
    ASSERT_GE(msp.size(), 2u);
    EXPECT_EQ("i2c 88 w 00 80 00", msp[0]);
    EXPECT_EQ("i2c 88 w 00 00 00", msp[1]);
    std::string writes;
    for (size_t i = 2; i < msp.size(); ++i) writes += (writes.empty() ? "" : "|") + msp[i].substr(9);
    EXPECT_EQ(ForBuild(c.writes), writes);
  }
}

TEST(FpgaAudio, FailedDetectionIsRepeatedOnTheNextStartup) {
  Env fail("KELU_MSP_FAIL", "1");
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  EXPECT_TRUE(Has(host.Log(), "Msp: error reading  MSP HW ver.")) << host.Log();
  EXPECT_TRUE(TraceOf("i2c 88 w 10").empty());
  Open audio("/dev/mswitch0a");
  ClearTrace();
  EXPECT_EQ(0, ResetInput(audio.fd));
  EXPECT_EQ(2u, TraceOf("i2c 88 r 13 00 1").size());
  EXPECT_EQ(7u, TraceOf("i2c 88 w 1").size());
  // Once detected, a start-up only sets the mode again.
  ClearTrace();
  EXPECT_EQ(0, ResetInput(audio.fd));
  EXPECT_TRUE(TraceOf("i2c 88 r").empty());
  EXPECT_EQ(7u, TraceOf("i2c 88 w 1").size());
}

std::vector<std::string> DspLines() {
  std::vector<std::string> out;
  for (const std::string& l : Trace())
    if (l.rfind("dsp", 0) == 0) out.push_back(l);
  return out;
}

TEST(FpgaAudio, DspBootCheckAndMailbox) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  // Program 0 at load: its segments by the low halves of the length table.
  EXPECT_EQ((std::vector<std::string>{"dsp boot pm 28702 dm 1419", "dsp 1 0000", "dsp 24 0600", "dsp 25 fc00",
                                      "dsp 26 c800", "dsp 3 4200", "dsp 4 0200", "dsp 5 0100", "dsp 6 6000",
                                      "dsp 7 0300", "dsp 19 0000"}),
            DspLines());
  Open audio("/dev/mswitch0a");
  Open info("/dev/mswitch0");
  uint32_t word = Be(0x12345678);
  EXPECT_EQ(0, DevCall(audio.fd, 0x800000, reinterpret_cast<uintptr_t>(&word)));
  EXPECT_EQ(0u, Be(word));  // a perfect data memory

  // Tuning status: bit 0 is the answer; start and stop reach the mailbox.
  struct Case {
    int fd;
    uint32_t command;
    const char* tune;
    int64_t result;
    const char* line;
  } program0[] = {
      {info.fd, 0x40000, "dsp tune 3", 1, "dsp 27 3000"},
      {info.fd, 0x40000, "dsp tune 2", 0, "dsp 27 3000"},
      {audio.fd, 0x8, "dsp tune 0", 0, "dsp 14 0000"},
  };
  for (const Case& c : program0) {
    ASSERT_EQ("ok", host.Board(c.tune));
    ClearTrace();
    EXPECT_EQ(c.result, DevCall(c.fd, c.command, 0)) << c.line;
    EXPECT_EQ(std::vector<std::string>{c.line}, DspLines());
  }
  // Starting the audio ring starts the DSP first.
  int64_t base = DevCall(audio.fd, 0x10000005, 0);
  ASSERT_EQ(0, DevCall(audio.fd, 0x1, static_cast<uintptr_t>(base) + 0x1000));
  ASSERT_EQ(0, DevCall(audio.fd, 0x2, 0x1000));
  ClearTrace();
  EXPECT_EQ(0, DevCall(audio.fd, 0x4, 0));
  EXPECT_EQ(std::vector<std::string>{"dsp 13 0000"}, DspLines());
  // Stuck bits fail the cells whose pattern they cover; program 1 speaks
  // its own protocol and ignores program 0's parameters.
  ASSERT_EQ("ok", host.Board("dsp stuck 5 0xffff"));
  ASSERT_EQ("ok", host.Board("dsp stuck 100 0x10"));
  ASSERT_EQ("ok", host.Board("dsp stuck 7 0x0f00"));
  ClearTrace();
  EXPECT_EQ(0, ResetInput(audio.fd, 1));
  EXPECT_EQ(std::vector<std::string>{"dsp boot pm 576 dm 14"}, DspLines());
  EXPECT_EQ(0, DevCall(audio.fd, 0x800000, reinterpret_cast<uintptr_t>(&word)));
  EXPECT_EQ(2u, Be(word));
  EXPECT_EQ(7u, TraceOf("i2c 88 w 1").size());
  ASSERT_EQ("ok", host.Board("dsp tune 1"));
  ClearTrace();
  EXPECT_EQ(1, DevCall(info.fd, 0x40000, 0));
  EXPECT_EQ(0, DevCall(audio.fd, 0x8, 0));
  EXPECT_EQ((std::vector<std::string>{"dsp1 4", "dsp1 2"}), DspLines());

  // A program number past 1 does nothing; a DSP that stops answering
  // times the command out and the caller goes on.
  ClearTrace();
  EXPECT_EQ(0, ResetInput(audio.fd, 7));
  EXPECT_TRUE(DspLines().empty());
  ASSERT_EQ("ok", host.Board("dsp hang 1"));
  EXPECT_EQ(0, DevCall(info.fd, 0x40000, 0));
  EXPECT_EQ(0, DevCall(audio.fd, 0x8, 0));
  EXPECT_TRUE(DspLines().empty());
  EXPECT_EQ(0, host.Stop());
}

}  // namespace
