// The fake modem on its pseudo-terminal: the init answer, the dial table,
// data echo once connected, and the modem lines carried by the shim.
#include "platform/fakemodem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "platform/modemlines.h"
#include "testing/kelutest.h"

namespace {

class FakeModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A newline in an answer splits it into separate lines, and an empty answer keeps the modem
    // silent. A number outside the table, such as 5554444 below, gets NO CARRIER.
    pid = KeluFakeModemStart({{"5551234", "CONNECT 2400"}, {"5550000", "RINGING\nBUSY"}, {"5559999", ""}});
    ASSERT_GT(pid, 0);
    fd = open(KeluPath(kKeluModemPort).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(0, tcgetattr(fd, &t));
    // Without raw mode the terminal would turn the modem's "\r" into a newline and echo its
    // answers back to it.
    cfmakeraw(&t);
    ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &t));
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    KeluFakeModemStop(pid);
  }
  void Say(const std::string& text) { ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size())); }
  // One line up to its newline; "" when nothing comes within `ms`.
  std::string Line(int ms = 10000) {
    // The timeout applies to each byte, not to the line, and whatever arrived before it ran out is
    // returned without a newline.
    std::string line;
    char c = 0;
    while (c != '\n') {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, ms) != 1 || read(fd, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  uint32_t Status() {
    // Preset to a value no test expects, so a call that leaves it unfilled is noticed.
    uint32_t status = 0xFFFF;
    EXPECT_EQ(0, KeluSerialIoctl(fd, kSerialIoLineStatus, &status));
    return status;
  }
  pid_t pid = -1;
  int fd = -1;
};

TEST_F(FakeModemTest, InitAndDialResults) {
  Say("ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B\r");
  EXPECT_EQ("OK\r\n", Line());
  Say("ATS6=2\r");
  EXPECT_EQ("ERROR\r\n", Line());
  // The entry 5550000 answers even with ",#123*70" dialled in front of it.
  Say("atdt,#123*705550000\r");
  EXPECT_EQ("RINGING\r\n", Line());
  EXPECT_EQ("BUSY\r\n", Line());
  EXPECT_EQ(0u, Status() & kSerialStatusCarrier);
  Say("atdt5554444\r");
  EXPECT_EQ("NO CARRIER\r\n", Line());
  Say("atdt5559999\r");
  // Silence gives no line to wait for, so the count of commands received shows that the fifth
  // arrived; only then is 100 ms of quiet meaningful.
  EXPECT_TRUE(KeluFakeModemWaitCommands(5, 10000));
  EXPECT_EQ("", Line(100)) << "a silent number answers nothing";
  // Refused commands are recorded too, in order and without their closing "\r".
  EXPECT_EQ((std::vector<std::string>{"ATS6=2S7=30S8=2S9=6S10=7S11=70%C0&D2+MS=V22B", "ATS6=2",
                                      "atdt,#123*705550000", "atdt5554444", "atdt5559999"}),
            KeluFakeModemCommands());
}

TEST_F(FakeModemTest, ConnectedItEchoesUntilTheLineDrops) {
  Say("atdp5551234\r");
  EXPECT_EQ("CONNECT 2400\r\n", Line());
  EXPECT_EQ(kSerialStatusCarrier, Status());
  // Ends in a newline because Line reads up to one, and the echo returns the text unchanged.
  Say("hello\n");
  EXPECT_EQ("hello\n", Line());
  int rts = kSerialLineRts;
  ASSERT_EQ(0, KeluSerialIoctl(fd, kSerialIoClearModemLines, &rts));
  EXPECT_EQ(kSerialStatusCarrier, Status()) << "only DTR hangs up";
  int both = kSerialLineDtr | kSerialLineRts;
  ASSERT_EQ(0, KeluSerialIoctl(fd, kSerialIoClearModemLines, &both));
  EXPECT_EQ(0u, Status());
  Say("AT\r");
  EXPECT_EQ("OK\r\n", Line()) << "back in command mode";
}

TEST_F(FakeModemTest, OtherDescriptorsGoToTheKernel) {
  int pipes[2];
  ASSERT_EQ(0, pipe(pipes));
  uint32_t status = 0;
  errno = 0;
  EXPECT_EQ(-1, KeluSerialIoctl(pipes[0], kSerialIoLineStatus, &status));
  EXPECT_EQ(ENOTTY, errno);
  close(pipes[0]);
  close(pipes[1]);
  KeluFakeModemStop(pid);
  // Keeps TearDown from stopping a process that has already ended. The descriptor stays open, so
  // the failure below comes from the modem's absence.
  pid = -1;
  EXPECT_EQ(-1, KeluSerialIoctl(fd, kSerialIoLineStatus, &status)) << "the modem is gone";
}

}  // namespace
