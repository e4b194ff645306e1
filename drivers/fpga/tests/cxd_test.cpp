// The encoder through the driver's nodes: download, LSI resets, start and
// stop, its interrupt and the pending list, read back from the board's
// register trace and the driver's log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fpgahost_fixture.h"
#include "platform/captureboard_encoder.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

using fpgatest::Be;
using fpgatest::FpgaHost;

constexpr uint32_t kResetInput = 0x800, kBootUcode = 0x20000, kStart = 0x4, kStop = 0x8;
constexpr uint32_t kParams = 0x100, kEncoderDebug = 0x400;

struct Node {
  int fd;
  explicit Node(const char* name) : fd(KeluDevOpen(name, O_RDWR)) {}
  ~Node() { Close(); }
  void Close() {
    if (fd >= 0) KeluDevClose(fd);
    fd = -1;
  }
  int64_t operator()(uint32_t command, uintptr_t argument = 0) const {
    errno = 0;
    int32_t r = KeluDevIoctl(fd, command, argument);
    return r == -1 && errno ? -errno : static_cast<int64_t>(r);
  }
};

// Caller memory a 32-bit record word can point at.
unsigned char gMicrocode[0x8800];
uint32_t gRecord[5];
unsigned char gParams[64];

std::vector<std::string> Trace() {
  std::istringstream in(kelutest::ReadFile(KeluPath(kCaptureBoardEncoderTracePath)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
  return n;
}

size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The trace's lines after the last one starting with `prefix`, or all of it.
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].rfind(prefix, 0) == 0)
      return std::vector<std::string>(lines.begin() + static_cast<long>(i) + 1, lines.end());
  return lines;
}

std::string W(uint32_t reg, uint32_t value) {
  char text[32];
  snprintf(text, sizeof text, "w 0x%04x 0x%04x", reg, value);
  return text;
}

// A log of this board alone, with the driver's debug traces.
struct DebugLog {
  DebugLog() {
    setenv("KELU_KERNEL_LOGLEVEL", "7", 1);
    unlink((kelutest::Root() + "/fpgahost.log").c_str());
  }
};

// One board, its video node and the encoder commands the box sends.
struct Encoder : DebugLog {
  FpgaHost host;
  Node video{"/dev/mswitch0v"};
  explicit Encoder(const std::vector<std::string>& parameters = {}) : host(1, parameters) {}

  int64_t Reset() {
    gRecord[0] = 0;
    return video(kResetInput, reinterpret_cast<uintptr_t>(gRecord));
  }
  // Starts the video ring, and so the encoder.
  int64_t Start() {
    uint32_t base = static_cast<uint32_t>(video(0x10000005));
    video(0x1, base);
    video(0x2, 4096);
    return video(kStart);
  }
  // 0 while the encoder runs, 2 when not (the parameters' answer).
  int64_t Running() { return video(kParams, reinterpret_cast<uintptr_t>(gParams)); }
  std::string Board(const std::string& command) { return host.Board("encoder " + command); }
};

TEST(Cxd, DownloadWritesTheMicrocodeAndThePostBootRegisters) {
  struct Case {
    std::vector<std::string> parameters;
    bool pal;
  } cases[] = {{{}, false}, {{"sTVStandard=PAL"}, true}};
  for (const Case& c : cases) {
    Encoder e(c.parameters);
    ASSERT_TRUE(e.host.Running()) << e.host.Log();
    ASSERT_EQ(0, e.video(kEncoderDebug, 1 | 8));
    ASSERT_EQ(0, e.Reset());
    std::vector<std::string> boot = After(Trace(), W(0x400, 1));
    ASSERT_GE(boot.size(), 7u);
    EXPECT_EQ("irq 0x8000 0x0000", boot[0]);
    EXPECT_EQ(W(0x414, 0x8000), boot[1]);
    EXPECT_EQ(W(0x416, 0), boot[2]);
    EXPECT_EQ("ucode 17408 ", boot[3].substr(0, 12));
    std::vector<std::string> post = {W(0x486, 0x7FF), W(0x2A0, 15000), W(0x006, 1), W(0x1F4, 1), W(0x08E, 0)};
    if (c.pal) post.insert(post.end(), {W(0x224, 6), W(0x1E0, 1)});
    EXPECT_EQ(post, std::vector<std::string>(boot.begin() + 4, boot.end())) << c.pal;
    e.host.Stop();
    std::string log = e.host.Log();
    for (const char* line : {"cxd: download try #4", "cxd: CxdSetState: tyCxdBootStep2->tyCxdBootStep3",
                             "cxd: starting to write ucode", "cxd: WaitNo c",
                             "cxd: CxdSetState: tyCxdMicrocodeLoaded->tyCxdBootStep6"})
      EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

TEST(Cxd, CallersMicrocodeIsByteSwappedWordForWord) {
  Encoder e;
  ASSERT_TRUE(e.host.Running()) << e.host.Log();
  gMicrocode[0] = 0x12, gMicrocode[1] = 0x34, gMicrocode[2] = 0xAB, gMicrocode[3] = 0xCD, gMicrocode[4] = 0x77;
  gRecord[3] = Be(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gMicrocode)));
  gRecord[4] = Be(5);  // the odd byte is not a word
  ASSERT_EQ(0, e.video(kBootUcode, reinterpret_cast<uintptr_t>(gRecord)));
  EXPECT_EQ(1u, Count(Trace(), "ucode 2 0x3412 0xcdab 0x000101bd"));
}

TEST(Cxd, DownloadFaults) {
  struct Case {
    const char* fault;
    int64_t result;
    size_t boots, loads;
    const char* log;
  } cases[] = {
      // The boot interrupt never comes: five one-second attempts.
      {"fail boot 5", -1, 5, 0, "cxd: Could not CxdBoot"},
      {"fail boot 4", 0, 5, 1, nullptr},
      // The loader never gets there: five attempts of 100 polls each.
      {"progress 5", -1, 5, 5, "cxd: Could not CxdBoot"},
      // The loader reports a fault: the download ends at once.
      {"progress 13", -1, 1, 1, "cxd: Could not CxdBoot"},
  };
  for (const Case& c : cases) {
    Encoder e;
    ASSERT_TRUE(e.host.Running()) << e.host.Log();
    ASSERT_EQ("ok", e.Board(c.fault));
    EXPECT_EQ(c.result, e.Reset()) << c.fault;
    std::vector<std::string> trace = Trace();
    EXPECT_EQ(c.boots, Count(trace, W(0x400, 1))) << c.fault;
    EXPECT_EQ(c.loads, Count(trace, "ucode ")) << c.fault;
    e.host.Stop();
    if (c.log) {
      EXPECT_NE(std::string::npos, e.host.Log().find(c.log)) << c.fault;
    }
  }
}

TEST(Cxd, StartTakesUpToThreeLsiResetsAndTheThirdMayStartIt) {
  struct Case {
    int failures;
    int64_t running;
    size_t resets;
  } cases[] = {{0, 0, 1}, {2, 0, 3}, {3, 2, 3}};
  for (const Case& c : cases) {
    Encoder e;
    ASSERT_TRUE(e.host.Running()) << e.host.Log();
    ASSERT_EQ(0, e.Reset());
    ASSERT_EQ(2, e.Running());  // loaded, not running; the list is for width 720
    ASSERT_EQ("ok", e.Board("fail lsi " + std::to_string(c.failures)));
    ASSERT_EQ(0, e.Start());
    EXPECT_EQ(c.running, e.Running()) << c.failures;
    std::vector<std::string> trace = After(Trace(), "ucode ");
    EXPECT_EQ(c.resets, Count(trace, W(0x410, 0xE20F))) << c.failures;
    std::vector<std::string> started = After(trace, "irq 0x4000");
    if (c.running == 0) {
      // The pending list, read back, then the encoder is told to run.
      std::vector<std::string> expected = {W(0x414, 0x4000), W(0x416, 0),     W(0x1DE, 0),
                                           W(0x22C, 0),      W(0x20A, 0),     W(0x20C, 0),
                                           W(0x222, 0),      W(0x228, 720),   W(0x402, 1),
                                           W(0x404, 1)};
      EXPECT_EQ(expected, started) << c.failures;
    } else {
      EXPECT_EQ(0u, Count(trace, W(0x404, 1)));
    }
  }
}

TEST(Cxd, StopAnswersWhenTheLastPictureNeverCame) {
  struct Case {
    bool fail;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    Encoder e;
    ASSERT_TRUE(e.host.Running()) << e.host.Log();
    ASSERT_EQ(0, e.video(kEncoderDebug, 8));
    // A stop of an encoder that does not run does nothing.
    ASSERT_EQ(0, e.video(kStop));
    EXPECT_EQ(0u, Count(Trace(), W(0x406, 1)));
    ASSERT_EQ(0, e.Reset());
    ASSERT_EQ(0, e.Start());
    ASSERT_EQ(0, e.Running());
    if (c.fail) {
      ASSERT_EQ("ok", e.Board("fail stop 1"));
    }
    EXPECT_EQ(0, e.video(kStop));
    EXPECT_EQ(2, e.Running());
    std::vector<std::string> stop = After(Trace(), W(0x406, 1));
    EXPECT_EQ(c.fail ? 0u : 1u, Count(stop, "irq 0x0200")) << c.fail;
    // A stopped encoder starts again.
    ASSERT_EQ(0, e.Start());
    EXPECT_EQ(0, e.Running());
    e.host.Stop();
    std::string log = e.host.Log();
    EXPECT_NE(std::string::npos, log.find("cxd: stop try 1")) << log;
    EXPECT_EQ(c.fail ? 1u : 0u, Count(log, "cxd: the encoder did not stop (1)")) << log;
    EXPECT_EQ(c.fail ? 0u : 1u, Count(log, "cxd: last picture")) << log;
  }
}

TEST(Cxd, PicturesErrorsAndTheRegisterTrace) {
  Encoder e;
  ASSERT_TRUE(e.host.Running()) << e.host.Log();
  ASSERT_EQ("error not encoding after 0", e.Board("pictures 1"));
  ASSERT_EQ(0, e.Reset());
  ASSERT_EQ(2, e.Running());
  ASSERT_EQ(0, e.video(kEncoderDebug, 0x80000002u));
  ASSERT_EQ(0, e.Start());
  EXPECT_EQ("ok 31", e.Board("pictures 31"));
  EXPECT_EQ("ok", e.Board("error 0x55"));
  EXPECT_EQ("ok", e.Board("error 0"));
  // A download clears the register trace.
  ASSERT_EQ(0, e.video(kStop));
  ASSERT_EQ(0, e.Reset());
  ASSERT_EQ(0, e.Start());
  e.host.Stop();
  std::string log = e.host.Log();
  EXPECT_EQ(1u, Count(log, "cxd: 15 pix: count 15, evt ")) << log;
  EXPECT_EQ(1u, Count(log, "cxd: 15 pix: count 30, evt ")) << log;
  EXPECT_EQ(2u, Count(log, "System Error: ")) << log;
  EXPECT_EQ(1u, Count(log, "error reg: 55, (55), ")) << log;
  EXPECT_EQ(1u, Count(log, "bizarre..no error val")) << log;
  EXPECT_EQ(1u, Count(log, "CxdWrite: addr 0x410, value 0xe20f (57871)")) << log;
  EXPECT_EQ(1u, Count(log, "CxdWrite: addr 0x228, value 0x2d0 (720)")) << log;
}

TEST(Cxd, ReadBackFailureAndTheLastOpenersPowerOnReset) {
  Encoder e;
  ASSERT_TRUE(e.host.Running()) << e.host.Log();
  ASSERT_EQ(0, e.Reset());
  ASSERT_EQ(2, e.Running());
  // A register that reads back wrong fails the list, yet the encoder came
  // ready, so it starts; every pair was still written.
  ASSERT_EQ("ok", e.Board("stick 0x20a 7"));
  ASSERT_EQ(0, e.Start());
  EXPECT_EQ(0, e.Running());
  EXPECT_EQ(1u, Count(After(Trace(), "irq 0x4000"), W(0x228, 720)));
  // The last opener leaves: the encoder gets the built-in microcode again.
  size_t loads = Count(Trace(), "ucode 17408 ");
  e.video.Close();
  EXPECT_TRUE(kelutest::Eventually([&] { return Count(Trace(), "ucode 17408 ") == loads + 1; }));
  e.host.Stop();
  EXPECT_EQ(1u, Count(e.host.Log(), "Couldn't bang regs..try again")) << e.host.Log();
}

}  // namespace
