// The receiver's device shim: which paths are nodes, and the requests and
// records it refuses before anything reaches the receiver.
#include "platform/satdevice.h"

#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/cardpeer.h"

namespace {

TEST(SatDeviceTest, NodesAndRefusedRequests) {
  EXPECT_EQ(-1, KeluSatOpen("/dev/cam", 0));
  EXPECT_EQ(ENOENT, errno) << "no receiver running";
  kelutest::CardPeer peer;
  EXPECT_EQ(-1, KeluSatOpen("/dev/cam3", 0));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(kSatNodeDdl, KeluSatNodeOf("/dev/ddl"));
  EXPECT_STREQ("/dev/oslink2", KeluSatNodePath(kSatNodeOslink2));
  int fd = KeluSatOpen("/dev/oslink", 0);
  ASSERT_GE(fd, 0);
  kelutest::Bytes tooShort = kelutest::CardMessage(0x0201, 8, 0);
  kelutest::Bytes tooLong = kelutest::CardMessage(0x0201, 4100, 0);
  KeluSatMessageArg bad[] = {{tooShort.data(), 0, 0}, {tooLong.data(), 0, 0}, {nullptr, 0, 0}};
  for (KeluSatMessageArg& a : bad) {
    errno = 0;
    EXPECT_EQ(-1, KeluSatIoctl(fd, kSatIoWrite, reinterpret_cast<uintptr_t>(&a)));
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_EQ(-1, KeluSatIoctl(fd, 0x7777, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, KeluSatIoctl(fd, kSatIoTakeFrame, 0));
  EXPECT_EQ(nullptr, KeluSatMap(fd, kKeluSatFrameAreaBytes)) << "the link has no area";
  int pipes[2];
  ASSERT_EQ(0, pipe(pipes));
  EXPECT_EQ(-1, KeluSatIoctl(pipes[0], kSatIoControl, 0));
  EXPECT_EQ(EBADF, errno);
  close(pipes[0]);
  close(pipes[1]);
  EXPECT_EQ(0, KeluSatIoctl(fd, kSatIoControl, 3));
  EXPECT_EQ(1u, peer.Recorded().size()) << "only the good request reached the receiver";
  KeluSatClose(fd);
}

}  // namespace
