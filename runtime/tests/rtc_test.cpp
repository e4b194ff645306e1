/*
 * Checks the clock calls against a plain file used as the I2C device, so a test can preset the
 * chip's registers and read back what was stored. ZelRtcSet and ZelRtcGet count days from zero,
 * while ZelRtcWrite and ZelRtcRead pass them as the chip holds them. Cases that should print a
 * message run in a child process, whose output and exit status are compared. The last test calls
 * the I2C layer directly.
 */
#include "runtime/rtc.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "platform/i2c.h"
#include "platform/kelupath.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"

namespace {

std::string ImagePath() { return KeluPath("/dev/i2c"); }

// Pads short input with zero bytes to the full register count, so registers the caller did not
// give can still be read.
void WriteImage(const std::string& regs) {
  std::string image = regs;
  image.resize(kKeluI2cRegisterCount, '\0');
  kelutest::WriteFile(ImagePath(), image);
}

std::string Registers() { return kelutest::ReadFile(ImagePath()).substr(0, 8); }

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(RtcTest, SetStoresBcdRegistersAndGetReadsThemBack) {
  WriteImage("");
  // 31 December 2005, a Saturday, 23:59:58.
  ZelCalendar cal = {58, 59, 23, 30, 11, 105, 6, 0};
  ASSERT_EQ(ZelRtcSet(&cal), kZelOk);
  // The registers run second, minute, hour, weekday, day, month, year, with two decimal digits to
  // a byte. Weekday 6, day 30 and month 11 each gain one (0x07, 0x31, 0x12), and year 105 drops
  // its hundred to give 0x05.
  EXPECT_EQ(Registers(), Bytes({0x58, 0x59, 0x23, 0x07, 0x31, 0x12, 0x05, 0x00}));

  ZelCalendar back = {};
  ASSERT_EQ(ZelRtcGet(&back), kZelOk);
  EXPECT_EQ(back.sec, 58);
  EXPECT_EQ(back.min, 59);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.wday, 6);
  EXPECT_EQ(back.mday, 30);
  EXPECT_EQ(back.mon, 11);
  EXPECT_EQ(back.year, 105);
}

TEST(RtcTest, WriteAndReadLeaveDaysCountedFromOne) {
  WriteImage("");
  ZelCalendar cal = {0, 30, 12, 31, 11, 99, 7, 0};
  ASSERT_EQ(ZelRtcWrite(&cal), kZelOk);
  // Weekday 7 and day 31 go out unchanged, but month 11 still becomes 0x12: months count from zero
  // in both pairs of calls.
  EXPECT_EQ(Registers(), Bytes({0x00, 0x30, 0x12, 0x07, 0x31, 0x12, 0x99, 0x00}));
  ZelCalendar back = {};
  ASSERT_EQ(ZelRtcRead(&back), kZelOk);
  EXPECT_EQ(back.wday, 7);
  EXPECT_EQ(back.mday, 31);
  EXPECT_EQ(back.mon, 11);
  EXPECT_EQ(back.year, 99);
}

TEST(RtcTest, YearRegisterCoversNineteenNinetyToTwentyEightyNine) {
  struct Case {
    int reg;
    int year;
  } cases[] = {{0x00, 100}, {0x05, 105}, {0x89, 189}, {0x90, 90}, {0x99, 99}};
  for (const Case& c : cases) {
    // Weekday, day and month are 1 because ZelRtcGet takes one off each. Register 0x89 must read
    // as 189 but 0x90 as 90, so the century turns between them.
    WriteImage(Bytes({0, 0, 0, 1, 1, 1, c.reg}));
    ZelCalendar back = {};
    ASSERT_EQ(ZelRtcGet(&back), kZelOk);
    EXPECT_EQ(back.year, c.year) << std::hex << c.reg;
  }
}

// A value the chip cannot hold is refused without ending the process and
// without touching the chip.
TEST(RtcTest, UnencodableRecordIsRefusedAndChipUnchanged) {
  // Year 200 loses 100 before encoding and leaves 100, which does not fit two digits; -1 is
  // reported as it stands.
  struct Case {
    ZelCalendar cal;
    const char* message;
  } cases[] = {
      {{0, 0, 0, 0, 0, 200, 0, 0}, "Bad bcd val: 100\n"},  // year 2100
      {{0, 0, 0, 0, 0, -1, 0, 0}, "Bad bcd val: -1\n"},
      {{-5, 0, 0, 0, 0, 105, 0, 0}, "Bad bcd val: -5\n"},
      {{0, 0, 0, 0, 0, 105, 0, 0}, ""},  // control: encodable
  };
  for (const Case& c : cases) {
    std::string before = Bytes({0x11, 0x22, 0x13, 0x02, 0x15, 0x06, 0x07});
    WriteImage(before);
    logtest::ChildResult r = logtest::RunChild([&] { _exit(ZelRtcSet(&c.cal) == errZelRtcBadValue ? 3 : 0); });
    ASSERT_TRUE(WIFEXITED(r.status));
    bool bad = c.message[0] != '\0';
    EXPECT_EQ(WEXITSTATUS(r.status), bad ? 3 : 0);
    EXPECT_EQ(r.out, c.message);
    if (bad) {
      EXPECT_EQ(Registers().substr(0, 7), before);
    }
  }
}

TEST(RtcTest, MissingBusEndsTheProcessWithItsMessage) {
  for (int set = 0; set < 2; ++set) {
    logtest::ChildResult r = logtest::RunChild([&] {
      ZelCalendar cal = {0, 0, 0, 0, 0, 105, 0, 0};
      if (set)
        ZelRtcSet(&cal);
      else
        ZelRtcGet(&cal);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.out, "Can't open /dev/i2c\n");
  }
}

// A bus that opens but cannot transfer (a FIFO cannot be read at an offset).
TEST(RtcTest, FailedTransferEndsTheProcessWithItsMessage) {
  KeluMakeDirs(KeluPath("/dev"));
  // mkfifo fails if the path exists, so no image may be written first. Both directions expect the
  // same message text, where 0xffffffff is -1 printed as unsigned.
  ASSERT_EQ(mkfifo(ImagePath().c_str(), 0600), 0);
  for (int set = 0; set < 2; ++set) {
    logtest::ChildResult r = logtest::RunChild([&] {
      ZelCalendar cal = {0, 0, 0, 0, 0, 105, 0, 0};
      if (set)
        ZelRtcSet(&cal);
      else
        ZelRtcGet(&cal);
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.out, "RTC write ioctl returns 0xffffffff\n");
  }
}

TEST(I2cTest, OnlyTheClockChipAnswers) {
  WriteImage(Bytes({0x42}));
  int fd = KeluI2cOpen("/dev/i2c", O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t data[2] = {};
  KeluI2cTransfer t{0xA0, 0, 2, 0, data};
  EXPECT_EQ(KeluI2cIoctl(fd, kKeluI2cRead, &t), -1);
  t = {kKeluI2cRtcAddress, 63, 2, 0, data};  // past the register space
  EXPECT_EQ(KeluI2cIoctl(fd, kKeluI2cRead, &t), -1);
  t = {kKeluI2cRtcAddress, 0, 2, 0, data};
  EXPECT_EQ(KeluI2cIoctl(fd, 3, &t), -1);
  EXPECT_EQ(KeluI2cIoctl(fd, kKeluI2cRead, &t), 0);
  EXPECT_EQ(data[0], 0x42);
  KeluI2cClose(fd);
}

}  // namespace
