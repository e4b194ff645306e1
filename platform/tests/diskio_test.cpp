/*
 * Runs the disk layer against image files named in KELU_DISKS and checks the outcome by reading
 * those files back with plain system calls, so a wrong transfer cannot hide behind its own read
 * path. The fixture builds two images, publishes the name table and only then opens the first
 * device. Armed faults outlive a single call and are shared by the tests in a process, so they are
 * reset on both sides of each fixture test. One test starts this same binary again to see faults
 * armed from the environment alone.
 */
#include "platform/diskio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

constexpr uint32_t kSector = 512;

// A sparse image of the given bytes under the test's root.
std::string MakeImage(const std::string& name, off_t bytes) {
  std::string path = kelutest::Root() + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  // Setting the length writes no data, so an untouched sector reads as zero bytes. The fault tests
  // rely on this: a '\0' from SectorByte shows that a write did not land.
  EXPECT_EQ(0, ftruncate(fd, bytes));
  close(fd);
  return path;
}

std::string ReadBytes(const std::string& path, off_t at, size_t n) {
  std::string out(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = pread(fd, out.data(), n, at);
  close(fd);
  // A read past the end comes back short and a failed open or read comes back empty, so a
  // comparison fails instead of matching the zero fill above.
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

// Writes `sectors` sectors filled with `fill` at `sector`.
int64_t WriteFill(int32_t fd, uint32_t sector, uint32_t sectors, char fill) {
  std::vector<char> data(sectors * kSector, fill);
  struct iovec v = {data.data(), data.size()};
  // The result is the transfer's own: bytes moved, such as 1024 for two sectors, or -1 on a fault.
  return KeluDiskTransfer(fd, 1, sector, &v, 1);
}

char SectorByte(const std::string& path, uint32_t sector) {
  std::string b = ReadBytes(path, static_cast<off_t>(sector) * kSector, 1);
  // Only the first byte stands for the sector. '?' marks an unreadable one, since '\0' already
  // means a sector never written.
  return b.empty() ? '?' : b[0];
}

class DiskIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeluDiskFaults::Reset();
    // 64 * 512 + 100 is 32868 bytes: 64 whole sectors and 100 bytes that must not show up in the
    // sector count.
    a = MakeImage("a.img", 64 * kSector + 100);  // a partial last sector
    b = MakeImage("b.img", 32 * kSector);
    std::string table = "/dev/hda10=" + a + ":/dev/hda11=" + b;
    setenv("KELU_DISKS", table.c_str(), 1);
    fd = KeluDiskOpen("/dev/hda10", O_RDWR, nullptr);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) KeluDiskClose(fd);
    unsetenv("KELU_DISKS");
    KeluDiskFaults::Reset();
  }
  std::string a, b;
  // Stays -1 when SetUp stops before the open, which tells TearDown there is nothing to close.
  int32_t fd = -1;
};

TEST_F(DiskIoTest, TableMapsNamesAndUnmappedNamesAreBoxPaths) {
  EXPECT_EQ(a, KeluDiskMapped("/dev/hda10"));
  EXPECT_EQ(b, KeluDiskMapped("/dev/hda11"));
  EXPECT_EQ("", KeluDiskMapped("/dev/hda1"));  // a prefix is not a name
  EXPECT_EQ("", KeluDiskMapped("/dev/hda12"));

  int32_t device = -1;
  int32_t other = KeluDiskOpen("/dev/hda11", O_RDONLY, &device);
  ASSERT_GE(other, 0);
  EXPECT_EQ(1, device);
  uint32_t sectors = 0;
  ASSERT_EQ(0, KeluDiskSectors(other, &sectors));
  EXPECT_EQ(32u, sectors);
  // This request fills an unsigned long, while KeluDiskSectors fills a uint32_t; the variable's
  // type has to follow the call.
  unsigned long blk = 0;
  ASSERT_EQ(0, KeluDiskIoctl(other, kKeluBlkGetSize, &blk));
  EXPECT_EQ(32ul, blk);
  KeluDiskClose(other);
  ASSERT_EQ(0, KeluDiskSectors(fd, &sectors));
  EXPECT_EQ(64u, sectors);  // the partial sector does not count

  // An unmapped device name is missing, as a missing partition is.
  errno = 0;
  EXPECT_EQ(-1, KeluDiskOpen("/dev/hda12", O_RDWR, &device));
  EXPECT_EQ(ENOENT, errno);
  // An unmapped name of an ordinary file under the box root is no device.
  kelutest::WriteFile(KeluPath("/var/backing"), std::string(3000, 'x'));
  int32_t plain = KeluDiskOpen("/var/backing", O_RDONLY, &device);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(0, device);
  errno = 0;
  EXPECT_EQ(-1, KeluDiskSectors(plain, &sectors));
  EXPECT_EQ(ENOTTY, errno);
  KeluDiskClose(plain);
}

TEST_F(DiskIoTest, VectorsMoveInOrderAndStopAtTheImageEnd) {
  // 700 + 324 bytes make two sectors, with the seam between the buffers 188 bytes into the second
  // one, so neither buffer is a whole number of sectors.
  std::string one(700, '1'), two(324, '2');
  struct iovec v[2] = {{one.data(), one.size()}, {two.data(), two.size()}};
  ASSERT_EQ(1024, KeluDiskTransfer(fd, 1, 5, v, 2));
  EXPECT_EQ(one + two, ReadBytes(a, 5 * kSector, 1024));

  std::string back(1024, 0);
  // The read is cut elsewhere, 10 + 500 + 514, and the first sector ends two bytes into the third
  // buffer.
  struct iovec r[3] = {{back.data(), 10}, {back.data() + 10, 500}, {back.data() + 510, 514}};
  ASSERT_EQ(1024, KeluDiskTransfer(fd, 0, 5, r, 3));
  EXPECT_EQ(one + two, back);

  // Two sectors asked at the last whole sector plus the partial one: the
  // image does not grow.
  struct stat before, after;
  stat(b.c_str(), &before);
  int32_t fdb = KeluDiskOpen("/dev/hda11", O_RDWR, nullptr);
  // Sector 31 is the last of this image's 32, so one of the two sectors moves and 512 comes back.
  // A start beyond the end moves nothing and returns 0, not an error.
  EXPECT_EQ(static_cast<int64_t>(kSector), WriteFill(fdb, 31, 2, 'z'));
  EXPECT_EQ(0, WriteFill(fdb, 40, 1, 'z'));
  stat(b.c_str(), &after);
  EXPECT_EQ(before.st_size, after.st_size);
  KeluDiskClose(fdb);
}

TEST_F(DiskIoTest, KthTransferFailsAndMovesNothing) {
  // The count starts at the arming and the fault fires once: the third transfer fails, the fourth
  // works.
  KeluDiskFaults::FailTransfer(3);
  EXPECT_EQ(512, WriteFill(fd, 0, 1, 'a'));
  EXPECT_EQ(512, WriteFill(fd, 1, 1, 'b'));
  errno = 0;
  EXPECT_EQ(-1, WriteFill(fd, 2, 1, 'c'));
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ(512, WriteFill(fd, 3, 1, 'd'));
  EXPECT_EQ('\0', SectorByte(a, 2));
  EXPECT_EQ('d', SectorByte(a, 3));
  // Reads count as transfers too.
  KeluDiskFaults::FailTransfer(1);
  char buf[kSector];
  struct iovec v = {buf, sizeof buf};
  EXPECT_EQ(-1, KeluDiskTransfer(fd, 0, 0, &v, 1));
  EXPECT_EQ(512, KeluDiskTransfer(fd, 0, 0, &v, 1));
}

TEST_F(DiskIoTest, SectorErrorHitsEveryTransferTouchingIt) {
  KeluDiskFaults::FailSector(10);
  // Sectors 9 to 11 include the bad one, and the whole transfer is refused: sector 9 keeps its
  // zeros.
  EXPECT_EQ(-1, WriteFill(fd, 9, 3, 'x'));
  EXPECT_EQ(-1, WriteFill(fd, 10, 1, 'x'));
  EXPECT_EQ('\0', SectorByte(a, 9));
  EXPECT_EQ(512 * 10, WriteFill(fd, 0, 10, 'y'));  // 0..9 stays clear of it
  EXPECT_EQ(512, WriteFill(fd, 11, 1, 'y'));
  char buf[2 * kSector];
  struct iovec v = {buf, sizeof buf};
  EXPECT_EQ(-1, KeluDiskTransfer(fd, 0, 9, &v, 1));

  // Bound to one device: the other image's sector 10 works.
  KeluDiskFaults::FailSector(10, "/dev/hda11");
  int32_t fdb = KeluDiskOpen("/dev/hda11", O_RDWR, nullptr);
  EXPECT_EQ(-1, WriteFill(fdb, 10, 1, 'x'));
  EXPECT_EQ(512, WriteFill(fd, 10, 1, 'x'));
  KeluDiskClose(fdb);
}

TEST_F(DiskIoTest, PowerCutDropsLaterWritesSilently) {
  // Written before the trace is switched on, so it is absent from the trace but present in the
  // total of sectors written.
  WriteFill(fd, 0, 8, 'o');  // old content
  KeluDiskFaults::Trace(true);
  // The budget counts sectors, not calls: the first write uses two of the three, the second lands
  // sector 2 and loses sector 3, yet still reports 1024.
  KeluDiskFaults::PowerCutAfter(3);
  EXPECT_EQ(1024, WriteFill(fd, 0, 2, 'n'));
  EXPECT_FALSE(KeluDiskFaults::PowerIsCut());
  EXPECT_EQ(1024, WriteFill(fd, 2, 2, 'n'));  // only its first sector lands
  EXPECT_TRUE(KeluDiskFaults::PowerIsCut());
  EXPECT_EQ(512, WriteFill(fd, 4, 1, 'n'));
  EXPECT_EQ(0, KeluDiskSync(fd));
  const char expect[] = "nnnooooo";
  for (uint32_t s = 0; s < 8; s++) EXPECT_EQ(expect[s], SectorByte(a, s)) << "sector " << s;
  // Reads still see the disk.
  char buf[kSector];
  struct iovec v = {buf, sizeof buf};
  EXPECT_EQ(512, KeluDiskTransfer(fd, 0, 3, &v, 1));
  EXPECT_EQ('o', buf[0]);

  std::vector<KeluDiskWrite> t = KeluDiskFaults::WriteTrace();
  ASSERT_EQ(4u, t.size());
  // The write that straddles the cut is recorded as two entries, its landed sector and its dropped
  // one.
  struct { uint32_t sector, sectors; bool dropped; } want[] = {
      {0, 2, false}, {2, 1, false}, {3, 1, true}, {4, 1, true}};
  for (size_t i = 0; i < t.size(); i++) {
    EXPECT_EQ("/dev/hda10", t[i].device);
    EXPECT_EQ(want[i].sector, t[i].sector) << i;
    EXPECT_EQ(want[i].sectors, t[i].sectors) << i;
    EXPECT_EQ(want[i].dropped, t[i].dropped) << i;
  }
  EXPECT_EQ(8u + 3u, KeluDiskFaults::SectorsWritten());  // the old content too
  KeluDiskFaults::Reset();  // power back on
  EXPECT_EQ(512, WriteFill(fd, 5, 1, 'n'));
  EXPECT_EQ('n', SectorByte(a, 5));
}

TEST_F(DiskIoTest, TornTwoSectorWriteLandsItsFirstHalfOnly) {
  WriteFill(fd, 0, 8, 'o');
  KeluDiskFaults::TearTwoSectorWrite(2);
  EXPECT_EQ(1536, WriteFill(fd, 0, 3, 'n'));  // not a two-sector write
  EXPECT_EQ(1024, WriteFill(fd, 4, 2, 'n'));  // first two-sector write: whole
  EXPECT_EQ(1024, WriteFill(fd, 6, 2, 'm'));  // torn
  EXPECT_TRUE(KeluDiskFaults::PowerIsCut());
  EXPECT_EQ(512, WriteFill(fd, 3, 1, 'm'));
  // Sector 6 has the torn write's first half and sector 7 its old content. Sector 3 stays 'o'
  // because the power is cut by then, although that write reported 512.
  const char expect[] = "nnnonnmo";
  for (uint32_t s = 0; s < 8; s++) EXPECT_EQ(expect[s], SectorByte(a, s)) << "sector " << s;
}

// Run by EnvironmentArmsFaultsInAStartedProcess as a process of its own.
TEST(DiskIoChild, WritesUnderEnvironmentFaults) {
  if (!getenv("KELU_DISKIO_CHILD")) GTEST_SKIP() << "started by the parent test only";
  int32_t fd = KeluDiskOpen("/dev/hda10", O_RDWR, nullptr);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(1024, WriteFill(fd, 1, 2, 'c'));
  EXPECT_EQ(512, WriteFill(fd, 7, 1, 'c'));
  EXPECT_TRUE(KeluDiskFaults::PowerIsCut());
  KeluDiskClose(fd);
}

TEST_F(DiskIoTest, EnvironmentArmsFaultsInAStartedProcess) {
  std::string trace = kelutest::Root() + "/trace";
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, these variables reach the child only. KELU_DISKS is inherited from
    // SetUp, so the child opens the same image.
    setenv("KELU_DISKIO_CHILD", "1", 1);
    std::string faults = "powercut=1,trace=" + trace;
    setenv("KELU_DISK_FAULTS", faults.c_str(), 1);
    execl("/proc/self/exe", "diskio_test", "--gtest_filter=DiskIoChild.*", nullptr);
    // Reached only if execl fails. _exit leaves without running the exit handlers copied from the
    // parent, and 127 fails the status check below.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // A skipped child would also exit with 0, so the trace and the image are what prove that it
  // wrote. With a budget of one sector, the write at 1 splits into a landed and a dropped entry.
  EXPECT_EQ("/dev/hda10 1 1\n/dev/hda10 2 1 dropped\n/dev/hda10 7 1 dropped\n",
            kelutest::ReadFile(trace));
  EXPECT_EQ('c', SectorByte(a, 1));
  EXPECT_EQ('\0', SectorByte(a, 2));
  EXPECT_EQ('\0', SectorByte(a, 7));
}

}  // namespace
