// The device shim's routes: each box device name reaches the simulator that
// plays it, and a call a device does not take is refused, not passed on.
// (The capture driver's nodes are tested with fpgahost in drivers/fpga.)
#include "platform/devshim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/diskio.h"
#include "platform/i2c.h"
#include "platform/kelupath.h"
#include "platform/osddevice.h"
#include "platform/serialpeer.h"
#include "testing/kelutest.h"

namespace {

TEST(DevShim, EachNameReachesItsSimulator) {
  // Disk: a mapped image, its size query and a sector moved both ways.
  std::string image = kelutest::Root() + "/disk.img";
  kelutest::WriteFile(image, std::string(8 * 512, '\0'));
  setenv("KELU_DISKS", ("/dev/hda10=" + image).c_str(), 1);
  int disk = KeluDevOpen("/dev/hda10", O_RDWR);
  ASSERT_GE(disk, 0);
  unsigned long sectors = 0;
  EXPECT_EQ(0, KeluDevIoctl(disk, kKeluBlkGetSize, reinterpret_cast<uintptr_t>(&sectors)));
  EXPECT_EQ(8u, sectors);
  char out[512], in[512] = {};
  memset(out, 'd', sizeof out);
  iovec put = {out, sizeof out}, get = {in, sizeof in};
  EXPECT_EQ(512, KeluDevTransfer(disk, 1, 3, &put, 1));
  EXPECT_EQ(512, KeluDevTransfer(disk, 0, 3, &get, 1));
  EXPECT_EQ(0, memcmp(in, out, sizeof in));
  EXPECT_EQ(std::string(512, 'd'), kelutest::ReadFile(image).substr(3 * 512, 512));
  EXPECT_EQ(0, KeluDevClose(disk));
  errno = 0;
  EXPECT_EQ(-1, KeluDevOpen("/dev/hda12", O_RDWR));  // a drive's name, not in the table
  EXPECT_EQ(ENOENT, errno);
  unsetenv("KELU_DISKS");

  // OSD: the request lands in the device's trace.
  ASSERT_TRUE(KeluOsdDeviceCreate(4096));
  int osd = KeluDevOpen("/dev/mpeg0v", O_RDWR);
  ASSERT_GE(osd, 0);
  EXPECT_EQ(1, KeluDevIoctl(osd, kOsdIoProbe, 0));
  EXPECT_EQ(0, KeluDevIoctl(osd, kOsdIoChainBase, 64));
  KeluOsdState state;
  ASSERT_TRUE(KeluOsdReadState(&state));
  EXPECT_EQ(64u, state.chainBase);
  EXPECT_EQ(0, KeluDevClose(osd));

  // I2C: a write reaches the clock chip's registers, a read brings it back.
  kelutest::WriteFile(KeluPath("/dev/i2c"), std::string(kKeluI2cRegisterCount, '\0'));
  int bus = KeluDevOpen("/dev/i2c", O_RDWR);
  ASSERT_GE(bus, 0);
  uint8_t regs[2] = {0x45, 0x23}, back[2] = {};
  KeluI2cTransfer w = {kKeluI2cRtcAddress, 1, 2, 0, regs}, r = {kKeluI2cRtcAddress, 1, 2, 0, back};
  EXPECT_EQ(0, KeluDevIoctl(bus, kKeluI2cWrite, reinterpret_cast<uintptr_t>(&w)));
  EXPECT_EQ(0, KeluDevIoctl(bus, kKeluI2cRead, reinterpret_cast<uintptr_t>(&r)));
  EXPECT_EQ(0, memcmp(regs, back, 2));
  KeluI2cTransfer stranger = {0xA0, 0, 1, 0, back};
  EXPECT_EQ(-1, KeluDevIoctl(bus, kKeluI2cRead, reinterpret_cast<uintptr_t>(&stranger)));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_EQ(0, KeluDevClose(bus));

  // The diagnostic port: a capture file of the box's user alone.
  int port = KeluDevOpen("/dev/ttyQSV", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(port, 0);
  EXPECT_EQ(5, KeluDevWrite(port, "hello", 5));
  EXPECT_EQ(0, KeluDevClose(port));
  EXPECT_EQ("hello", kelutest::ReadFile(KeluPath("/dev/ttyQSV")));
  struct stat st;
  ASSERT_EQ(0, stat(KeluPath("/dev/ttyQSV").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A serial peer's line is its terminal; a link to anything else is
  // refused, not followed.
  pid_t peer = KeluSerialPeerStartSatReceiver(KeluSatReceiverKnobs());
  ASSERT_GT(peer, 0);
  int line = KeluDevOpen("/dev/ttyQSV", O_RDWR);
  ASSERT_GE(line, 0);
  EXPECT_TRUE(isatty(line));
  EXPECT_EQ(0, KeluDevClose(line));
  KeluSerialPeerStop(peer);
  kelutest::WriteFile(kelutest::Root() + "/elsewhere", "");
  ASSERT_EQ(0, symlink((kelutest::Root() + "/elsewhere").c_str(), KeluPath("/dev/ttyQSV").c_str()));
  errno = 0;
  EXPECT_EQ(-1, KeluDevOpen("/dev/ttyQSV", O_RDWR));
  EXPECT_EQ(ELOOP, errno);

  // The random source: the box's own bytes when a test put them there.
  kelutest::WriteFile(KeluPath("/dev/urandom"), "wxyz");
  int random = KeluDevOpen("/dev/urandom", O_RDONLY);
  ASSERT_GE(random, 0);
  char bytes[8] = {};
  EXPECT_EQ(4, KeluDevRead(random, bytes, sizeof bytes));
  EXPECT_STREQ("wxyz", bytes);
  EXPECT_EQ(-1, KeluDevWrite(random, "x", 1));
  EXPECT_EQ(0, KeluDevClose(random));
}

// Devices played by a process of their own are reached through it: without
// the process the open fails as the simulator says, never as an unknown name.
TEST(DevShim, ProcessDevicesAndUnknownNames) {
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"/dev/cam", ENOENT},  {"/dev/apg2", ENOENT},   {"/dev/ddl", ENOENT},
      {"/dev/cua1", ENOENT}, {"/dev/mpeg0v", ENOENT}, {"/dev/i2c", ENOENT},
      {"/dev/hdz", ENOENT},  {"/dev/mpeg1v", ENODEV}, {"/dev/tty0", ENODEV},
      {"/var/backing", ENODEV}, {"", ENODEV},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(-1, KeluDevOpen(c.name, O_RDWR)) << c.name;
    EXPECT_EQ(c.error, errno) << c.name;
  }
  errno = 0;
  EXPECT_EQ(-1, KeluDevOpen(nullptr, O_RDWR));
  EXPECT_EQ(ENODEV, errno);
}

// A call the device does not take is refused by the shim.
TEST(DevShim, CallsADeviceDoesNotTake) {
  ASSERT_TRUE(KeluOsdDeviceCreate(4096));
  int osd = KeluDevOpen("/dev/mpeg0v", O_RDWR);
  ASSERT_GE(osd, 0);
  char byte = 0;
  iovec v = {&byte, 1};
  errno = 0;
  EXPECT_EQ(-1, KeluDevRead(osd, &byte, 1));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, KeluDevTransfer(osd, 0, 0, &v, 1));
  EXPECT_EQ(ENOTTY, errno);
  EXPECT_EQ(nullptr, KeluDevMmap(osd, 4096, 0));
  EXPECT_EQ(0, KeluDevClose(osd));
  // Closed, the descriptor is no device any more.
  EXPECT_EQ(-1, KeluDevIoctl(osd, kOsdIoProbe, 0));
  EXPECT_EQ(ENOTTY, errno);
  EXPECT_EQ(-1, KeluDevRead(osd, &byte, 1));
  EXPECT_EQ(EBADF, errno);
}

}  // namespace
