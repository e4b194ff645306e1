/*
 * Drives ZelSerialPort over a pseudo-terminal: the fixture links a box device name to the slave
 * side, the port opens that name, and the tests use the master side as the remote device would. A
 * timed read changes VMIN and VTIME on the line and puts them back afterwards, so some tests also
 * read the terminal settings. The port's memory pool is made before it and destroyed after it.
 */
#include "runtime/serialport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

// A pseudo-terminal pair: the port opens the far end through a box device
// name, the test drives the master side.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("serial", 0x10000, nullptr, &pool_), 0);
    char name[128];
    // The test keeps its own slave descriptor open until TearDown, because on Linux a read on the
    // master fails once no slave is open.
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    // The line starts cooked at 19200 baud.
    struct termios tio;
    ASSERT_EQ(tcgetattr(slave_, &tio), 0);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &tio), 0);
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/dev")));
    ASSERT_EQ(symlink(name, KeluPath("/dev/ttyS1").c_str()), 0);
  }
  // Drops the port first, since it was opened with pool_ and must let go before the pool is
  // destroyed. pool_ can still be null here if SetUp failed early.
  void TearDown() override {
    port_ = nullptr;
    close(master_);
    close(slave_);
    if (pool_) pool_->~ZelMempool();
  }
  void OpenPort() {
    ZelSerialPort::Open(&port_, pool_, "/dev/ttyS1");
    ASSERT_TRUE(port_);
  }
  // The far end's data has reached the port.
  void WaitForData() {
    pollfd p = {port_->Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
  }
  void Send(const std::string& s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  struct termios Line() {
    struct termios tio = {};
    EXPECT_EQ(tcgetattr(port_->Descriptor(), &tio), 0);
    return tio;
  }

  ZelMempool* pool_ = nullptr;
  int master_ = -1, slave_ = -1;
  ref<ZelSerialPort> port_;
};

TEST_F(SerialPortTest, OpenPutsTheLineInRawModeAndKeepsItsSpeed) {
  OpenPort();
  struct termios tio = Line();
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cc[VMIN], 1);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B19200));
}

TEST_F(SerialPortTest, OpenFailureLogsAndGivesNull) {
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  ref<ZelSerialPort> port(nullptr);
  ZelSerialPort::Open(&port, pool_, "/dev/ttyS7");
  EXPECT_FALSE(port);
  std::string record = sink.Next();
  EXPECT_EQ(logtest::Body(record), "Unable to open /dev/ttyS7, err = 2");
  EXPECT_NE(record.find("ZelSerialPort::Open["), std::string::npos);
  EXPECT_EQ(record.substr(0, 5), "<132>");  // warning, local0
}

TEST_F(SerialPortTest, WriteAllAndRawBytesBothWays) {
  OpenPort();
  // The control bytes would show up a line left cooked: output processing would turn \n into \r\n.
  // WriteAll reports success as 1, not as a byte count.
  std::string out("ab\ncd\r\x03\xff", 8);
  EXPECT_EQ(port_->WriteAll(out.data(), out.size()), 1);
  port_->Drain();
  char buf[16];
  pollfd p = {master_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ssize_t n = read(master_, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), out);  // no output processing

  // With input processing on, \r would arrive as \n, and \x03 would raise an interrupt instead of
  // being read.
  Send(std::string("x\r\x03y", 4));
  WaitForData();
  EXPECT_EQ(port_->WaitReadable(), 1);
  char in[8] = {};
  EXPECT_EQ(port_->ReadTimed(in, 4, 500), 4);
  EXPECT_EQ(std::string(in, 4), std::string("x\r\x03y", 4));  // no input processing
}

TEST_F(SerialPortTest, SetSpeed) {
  OpenPort();
  struct Case {
    int code;
    int32_t result;
    speed_t speed;
  } cases[] = {{0, 1, B9600}, {1, 1, B38400}, {2, 1, B57600}, {3, 0, B57600}, {-1, 0, B57600}};
  // The cases share one port and run in order: codes 3 and -1 are refused with 0 and must leave
  // the 57600 set by code 2.
  for (const Case& c : cases) {
    EXPECT_EQ(port_->SetSpeed(c.code), c.result) << c.code;
    struct termios tio = Line();
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.code;
    EXPECT_EQ(cfgetispeed(&tio), c.speed) << c.code;
  }
}

TEST_F(SerialPortTest, ShortTimeoutReturnsAtOnceWithWhatIsThere) {
  OpenPort();
  Send("abc");
  WaitForData();
  char buf[16];
  // A timeout of 5 divides down to VTIME 0, and with VMIN also 0 the read does not wait; 20 gives
  // VTIME 2.
  EXPECT_EQ(port_->ReadTimed(buf, sizeof buf, 5), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // Nothing there: the silence interval (here 0.2 s) passes with no data.
  EXPECT_EQ(port_->ReadTimed(buf, sizeof buf, 20), 0);
  struct termios tio = Line();
  EXPECT_EQ(tio.c_cc[VMIN], 1);  // settings restored
  EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(SerialPortTest, TimedReadCollectsDataArrivingInPieces) {
  OpenPort();
  std::thread far([&] {
    Send("he");
    usleep(50000);
    Send("llo");
  });
  char buf[8];
  // With VMIN 0 a single read can return just the first two bytes, so ReadTimed has to go on
  // reading until it has the five asked for.
  int32_t n = port_->ReadTimed(buf, 5, 1000);
  far.join();
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

// The line's VTIME while a read waits, seen from the far end (the master
// side reports the terminal's settings); 2,560 ms and more must not wrap.
TEST_F(SerialPortTest, TimedReadSetsVtimeAndClampsLongTimeouts) {
  OpenPort();
  // VTIME is the timeout divided by ten, held at 255 because the field is one byte: 2560 would
  // give 256, which wraps to 0.
  struct Case {
    int32_t timeoutMs;
    int vtime;
  } cases[] = {{200, 20}, {2550, 255}, {2560, 255}, {3000, 255}, {600000, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    std::atomic<int32_t> result{-2};
    char buf[4];
    // The read blocks, so it runs in its own thread while this one polls for VMIN 0, the sign that
    // the timed settings are in place.
    std::thread reader([&] { result = port_->ReadTimed(buf, 4, c.timeoutMs); });
    int vtime = -1;
    for (int i = 0; i < 2000 && vtime < 0; ++i) {
      struct termios tio;
      ASSERT_EQ(tcgetattr(master_, &tio), 0);
      if (tio.c_cc[VMIN] == 0) vtime = tio.c_cc[VTIME];
      else usleep(1000);
    }
    // Four bytes satisfy the request, so even the 600000 case ends without waiting out its
    // timeout.
    Send("wxyz");
    reader.join();
    EXPECT_EQ(vtime, c.vtime);
    EXPECT_EQ(result.load(), 4);
    EXPECT_EQ(Line().c_cc[VMIN], 1);
  }
  EXPECT_EQ(ZelSerialPort::VtimeForMs(2559), 255);
  EXPECT_EQ(ZelSerialPort::VtimeForMs(9), 0);
  EXPECT_EQ(ZelSerialPort::VtimeForMs(-100), 0);
}

TEST_F(SerialPortTest, FlushDiscardsPendingInput) {
  OpenPort();
  Send("stale");
  WaitForData();
  port_->Flush(7);  // unknown code: nothing happens
  pollfd p = {port_->Descriptor(), POLLIN, 0};
  // The input is still readable here, so the empty read further down is the work of Flush(0).
  EXPECT_EQ(poll(&p, 1, 0), 1);
  port_->Flush(0);
  char buf[8];
  EXPECT_EQ(port_->ReadTimed(buf, sizeof buf, 5), 0);
  Send("new");
  WaitForData();
  port_->Flush(2);
  EXPECT_EQ(port_->ReadTimed(buf, sizeof buf, 5), 0);
}

}  // namespace
