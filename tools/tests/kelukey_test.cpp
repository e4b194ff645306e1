// kelukey and kelusim against the simulated front panel: what reaches the
// box's end of the line, decoded here by the micro's packet layout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/frontpanel.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// Runs the command-line tools as child processes and checks the bytes that arrive at the other end
// of a simulated serial line. The fixture starts the simulated micro, opens the box's end in raw
// mode and stops both after each test. RunTool returns the exit status, or -1 if the shell did not
// exit normally, with stdout and stderr together in one file that the next run overwrites. Read
// then collects whole packets, which the tests compare directly or decode with Nec. The last test
// needs no fixture, as it starts a simulator of its own through kelusim.
int RunTool(const std::string& command, std::string* out = nullptr) {
  std::string file = kelutest::Root() + "/out.txt";
  int rc = system((command + " > " + file + " 2>&1").c_str());
  if (out) *out = kelutest::ReadFile(file);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class KeluKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared so that a setting in the caller's environment cannot reach the tools, which inherit
    // this process's variables.
    unsetenv("REMOTE_DEVICE");
    micro = KeluFrontPanelStart(kFrontPanelDevice, "9.8.7");
    ASSERT_GT(micro, 0);
    box = open(KeluPath(kFrontPanelDevice).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(box, 0);
    termios t;
    tcgetattr(box, &t);
    // Raw mode matters because packets are binary: otherwise the terminal layer could hold input
    // until a newline, echo it or change some byte values.
    cfmakeraw(&t);
    tcsetattr(box, TCSANOW, &t);
  }
  void TearDown() override {
    close(box);
    KeluFrontPanelStop(micro);
  }
  // Returns fewer than n bytes if none arrives for kPatienceMs, so callers check the size before
  // they index. The wait starts again after each piece. It does not take more than n, which leaves
  // later packets for the next call.
  std::vector<uint8_t> Read(size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      pollfd p = {box, POLLIN, 0};
      if (poll(&p, 1, kelutest::kPatienceMs) <= 0) break;
      uint8_t b[64];
      ssize_t k = read(box, b, n - got.size() < sizeof b ? n - got.size() : sizeof b);
      if (k <= 0) break;
      got.insert(got.end(), b, b + k);
    }
    return got;
  }
  // The NEC code and address of a packet, by the micro's bit layout.
  static std::pair<uint32_t, int> Nec(const std::vector<uint8_t>& p) {
    // Gathers the code's scattered bits, which travel inverted; the low four are not sent and
    // become 0. For 0x853021D0 at address 2 the bytes are p[1]=0x7A, p[2]=0x1E, p[3]=0x7B,
    // p[4]=0x6E and a low nibble of 2 in p[5]. They give raw 0x7ACFDE2F, whose inverse is the
    // code.
    uint32_t raw = 0xF | (p[5] & 0xFu) << 4 | ((p[3] >> 2) & 0x1Fu) << 8 | (p[4] & 7u) << 13 |
                   ((p[2] >> 1) & 0x3Fu) << 16 | (p[3] & 3u) << 22 | (p[1] & 0x7Fu) << 24 |
                   static_cast<uint32_t>(p[2] & 1u) << 31;
    // The address is inverted too: 0x6E >> 3 is 13, and its inverse in four bits is 2.
    return {~raw, ~(p[4] >> 3) & 0xF};
  }

  pid_t micro = -1;
  int box = -1;
};

TEST_F(KeluKeyTest, KeysDigitsPanelAndAddress) {
  std::string out;
  ASSERT_EQ(0, RunTool(kelutest::Program("kelukey") + " -a 2 PLAY 12", &out)) << out;
  auto bytes = Read(18);
  ASSERT_EQ(18u, bytes.size());
  // "12" is sent as two digit keys, so with PLAY there are three packets of six bytes.
  const uint32_t codes[] = {0x853021D0, 0x853028D0, 0x853029D0};
  for (int i = 0; i < 3; i++) {
    std::vector<uint8_t> p(bytes.begin() + 6 * i, bytes.begin() + 6 * i + 6);
    EXPECT_EQ(0xB3, p[0]);
    // Only a packet's first byte has its top bit set; the other five carry seven bits each.
    for (int k = 1; k < 6; k++) EXPECT_EQ(0, p[k] & 0x80);
    EXPECT_EQ(codes[i], Nec(p).first) << i;
    EXPECT_EQ(2, Nec(p).second);
  }
  // With -f the codes come from standard input, and 0x0102 travels low byte first.
  ASSERT_EQ(0, RunTool("echo '0x0102' | " + kelutest::Program("kelukey") + " -f", &out)) << out;
  EXPECT_EQ((std::vector<uint8_t>{0xB7, 0x02, 0x01, 0, 0, 0}), Read(6));
  EXPECT_NE(0, RunTool(kelutest::Program("kelukey") + " NOSUCHKEY", &out));
  EXPECT_NE(std::string::npos, out.find("no remote key NOSUCHKEY")) << out;
}

// The category is split over two bytes, seven bits in the first: 0x135A is 0x5A + 0x26 * 128.
TEST_F(KeluKeyTest, KeyTheNecRemoteLacksGoesAsTheSonyStandAloneRemote) {
  std::string out;
  ASSERT_EQ(0, RunTool(kelutest::Program("kelukey") + " NOWSHOWING", &out)) << out;
  auto p = Read(6);
  ASSERT_EQ(6u, p.size());
  EXPECT_EQ(0xB6, p[0]);  // a Sony 20-bit packet
  EXPECT_EQ(0x2B, p[1]);  // NOWSHOWING in the stand-alone table
  // The category as the box reads it: the recorder's own, address 1.
  EXPECT_EQ(0x135Au, p[2] + (p[3] & 0x3Fu) * 128);
}

TEST_F(KeluKeyTest, HeldKeyIsResentUntilItsHoldEnds) {
  std::string out;
  ASSERT_EQ(0, RunTool(kelutest::Program("kelukey") + " UP:500", &out)) << out;
  // Sent at once and every 108 ms while held: at least the first and one resend.
  auto bytes = Read(12);
  // Must stop the test here when short, since the comparison below reads all twelve bytes. Two
  // packets are enough, so the exact number of resends in 500 ms does not matter.
  ASSERT_EQ(12u, bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 6, bytes.begin() + 6));
  EXPECT_EQ(0x853014E0u, Nec(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6)).first);
}

TEST_F(KeluKeyTest, StatusShowsLedsVersionAndBlasts) {
  uint8_t version = 0x43, led = 0x52;
  ASSERT_EQ(1, write(box, &version, 1));
  // The version reply is read away so that the next Read starts at what follows it.
  EXPECT_EQ(6u, Read(6).size());
  ASSERT_EQ(1, write(box, &led, 1));
  // Carrier 32, then 5 for the five bytes after the 0. Among those a 1 announces a two-byte
  // duration, low byte first: 10, then 0x012C = 300, then 20, as the status prints them.
  uint8_t blast[] = {'G', 32, 5, 0, 10, 1, 0x2C, 0x01, 20};
  ASSERT_EQ(static_cast<ssize_t>(sizeof blast), write(box, blast, sizeof blast));
  EXPECT_EQ((std::vector<uint8_t>{4, 2}), Read(2));
  std::string out;
  ASSERT_EQ(0, RunTool(kelutest::Program("kelukey") + " status", &out));
  EXPECT_TRUE(kelutest::HasLine(out, "LEDs: 0 2")) << out;
  EXPECT_TRUE(kelutest::HasLine(out, "Micro version: 9.8.7")) << out;
  EXPECT_TRUE(kelutest::HasLine(out, "Blasts: 1")) << out;
  EXPECT_TRUE(kelutest::HasLine(out, "Blast 0: carrier=32 durations=10,300,20")) << out;
}

TEST(KeluSim, StartsTheFrontPanelUntilItStops) {
  pid_t sim = fork();
  ASSERT_GE(sim, 0);
  if (sim == 0) {
    std::string program = kelutest::Program("kelusim");
    execl(program.c_str(), program.c_str(), "frontpanel", "-d", "/dev/ttyS3", "-v", "3.3.3", nullptr);
    // Reached only if execl fails. _exit keeps the child from going on as a second copy of the
    // test program.
    _exit(127);
  }
  EXPECT_TRUE(kelutest::Eventually([] { return !KeluFrontPanelControl("status", "/dev/ttyS3").empty(); }));
  EXPECT_NE(std::string::npos, KeluFrontPanelControl("status", "/dev/ttyS3").find("version=3.3.3"));
  EXPECT_EQ("ok", KeluFrontPanelControl("stop", "/dev/ttyS3"));
  int status = 0;
  // Waiting for the child proves that "stop" ended the process itself, with status 0; a failed
  // start would show 127 here.
  ASSERT_EQ(sim, waitpid(sim, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
