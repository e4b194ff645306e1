/*
 * Drives the file-system disk classes against image files that stand in for partitions, and checks
 * each result twice: by the status the disk returns and by the bytes or device trace found behind
 * it. The fixture maps device names to images, a disk object opens its name in its constructor,
 * and transfers then go by sector number with a byte count or a vector. Physical disks report
 * failed or incomplete transfers as a short-transfer error, while pseudo disks work on plain files
 * and keep their open error. The last test forks, so that one process can be held back by a panic
 * stop that the other lifts.
 */
#include "mfs/fsphysdisk.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mfs/tests/fsdiskfixture.h"
#include "platform/diskio.h"
#include "platform/kelupath.h"

namespace {

using fsdisktest::MakeImage;
using fsdisktest::ReadImage;
using fsdisktest::WriteImage;

constexpr uint32_t kSector = 512;

// Starts a heap and maps two partitions of different sizes, 4096 and 2048 sectors, so a test can
// tell by Size alone which one it got. A test that needs another layout calls MapDisks again, and
// does so before it constructs a disk, because the constructor opens the device.
class FsPhysDiskTest : public fsdisktest::Fixture {
 protected:
  void SetUp() override {
    StartHeap(4 << 20, false);
    a = MakeImage("hda10.img", 4096 * kSector);
    b = MakeImage("hda11.img", 2048 * kSector);
    MapDisks("/dev/hda10=" + a + ":/dev/hda11=" + b);
  }
  // Paths of the image files. Tests read and write them directly to see what reached the device
  // without going through the disk under test.
  std::string a, b;
};

// The cylinder count is the sector count divided by sectors per track times heads, rounded down.
// With 16 * 64 = 1024 sectors to a cylinder, 4096 + 1023 = 5119 sectors still give 4 cylinders;
// with 8 * 4 = 32, 4096 sectors give 128.
TEST_F(FsPhysDiskTest, GeometryCutsTheSizeToWholeCylinders) {
  struct Case {
    uint64_t sectors;
    uint32_t sectorsPerTrack, heads;
    uint32_t cylinders;
  } cases[] = {
      {4096, 16, 64, 4},
      {4096 + 1023, 16, 64, 4},                  // the partial cylinder is dropped
      {(64ull << 30) / 512 + 1000, 16, 64, 131072},  // a 64 GB device
      {4096, 8, 4, 128},
  };
  for (const Case& c : cases) {
    std::string path = MakeImage("g.img", c.sectors * kSector);
    MapDisks("/dev/hda10=" + path);
    FsInitParams params = FsDefaultInitParams();
    params.sectorsPerTrackM = c.sectorsPerTrack;
    params.headsM = c.heads;
    FsPhysDisk disk(&params, "/dev/hda10");
    EXPECT_EQ(0, disk.Status());
    EXPECT_EQ(c.cylinders, disk.Geometry().band[0].cylinders);
    EXPECT_EQ(1u, disk.Geometry().bands);
    // Size is built from whole cylinders, so it can be less than the image. The largest case is 16
    // * 64 * 131072 = 134217728 sectors, which fits the 32-bit product; its extra 1000 sectors are
    // lost.
    EXPECT_EQ(c.sectorsPerTrack * c.heads * c.cylinders, disk.Size()) << c.sectors;
    EXPECT_STREQ("/dev/hda10", disk.Name());
  }
}

TEST_F(FsPhysDiskTest, PaddingAndBounceFillWholeSectors) {
  FsPhysDisk disk(nullptr, "/dev/hda10");
  // Known old contents in sectors 0 and 1, so the bytes compared below must have come from the
  // writes under test.
  WriteImage(a, 0, std::string(2 * kSector, 'o'));
  KeluDiskFaults::Trace(true);

  // 232 bytes (a header) at sector 0: one sector moves, the rest of the
  // sector comes from the pad buffer and the caller's memory is not touched
  // past its 232 bytes.
  alignas(4) char header[240];
  memset(header, 'h', 232);
  memset(header + 232, '#', 8);
  ASSERT_EQ(0, disk.Write(0, header, 232));
  EXPECT_EQ(std::string(232, 'h'), ReadImage(a, 0, 232));
  alignas(4) char back[240];
  // The '#' fill is a guard: the device moves 512 bytes, but bytes 232 to 239 of this buffer must
  // still be '#' after the read.
  memset(back, '#', sizeof back);
  ASSERT_EQ(0, disk.Read(0, back, 232));
  EXPECT_EQ(0, memcmp(back, header, 232));
  EXPECT_EQ(std::string(8, '#'), std::string(back + 232, 8));

  // 13 bytes: the 13th goes through the bounce word; a read brings it back
  // without writing the 14th byte of the caller's buffer.
  alignas(4) char thirteen[16] = "abcdefghijklm##";
  ASSERT_EQ(0, disk.Write(1, thirteen, 13));
  EXPECT_EQ("abcdefghijklm", ReadImage(a, kSector, 13));
  alignas(4) char in[16];
  memset(in, '#', sizeof in);
  ASSERT_EQ(0, disk.Read(1, in, 13));
  EXPECT_EQ("abcdefghijklm###", std::string(in, 16));

  // Bytes past one sector: two sectors requested.
  std::vector<char> big(700, 'B');
  ASSERT_EQ(0, disk.Write(2, big.data(), 700));
  EXPECT_EQ(std::string(700, 'B'), ReadImage(a, 2 * kSector, 700));

  // The trace lists writes, so the reads in between add no entry. 232 and 13 bytes each round up
  // to one sector, and 700 bytes to two.
  std::vector<KeluDiskWrite> t = KeluDiskFaults::WriteTrace();
  ASSERT_EQ(3u, t.size());
  EXPECT_EQ(0u, t[0].sector);
  EXPECT_EQ(1u, t[0].sectors);
  EXPECT_EQ(1u, t[1].sector);
  EXPECT_EQ(1u, t[1].sectors);
  EXPECT_EQ(2u, t[2].sector);
  EXPECT_EQ(2u, t[2].sectors);
}

TEST_F(FsPhysDiskTest, VectorsPadToSectorsAndRefuseOddEntries) {
  FsPhysDisk disk(nullptr, "/dev/hda10");
  alignas(8) static char data[3 * kSector];
  memset(data, 'v', sizeof data);
  // 300 + 424 + 100 bytes: padded by 200 to two sectors.
  FsIovec v[3] = {{data, 300}, {data + 300, 424}, {data + 724, 100}};
  ASSERT_EQ(0, disk.Writev(10, 2, v, 3, kFsForever));
  EXPECT_EQ(std::string(824, 'v'), ReadImage(a, 10 * kSector, 824));

  // The transfer count is taken before the refused calls. If it is unchanged afterwards, the
  // vector was checked before any I/O, so a refused write cannot leave part of its data on the
  // disk.
  uint32_t before = KeluDiskFaults::Transfers();
  FsIovec odd[1] = {{data, 511}};
  EXPECT_EQ(errFsOddVector, disk.Writev(20, 1, odd, 1, 0));
  // The length 510 is even here. The buffer is aligned to 8, so data + 1 is an odd address, and
  // that alone is enough for a refusal.
  FsIovec oddAddress[1] = {{data + 1, 510}};
  EXPECT_EQ(errFsOddVector, disk.Readv(20, 1, oddAddress, 1, 0));
  EXPECT_EQ(before, KeluDiskFaults::Transfers());  // nothing reached the device

  // A vector longer than the sectors asked: the device moves the sectors,
  // and the count differs.
  FsIovec longer[1] = {{data, 3 * kSector}};
  EXPECT_EQ(errFsPhysShort, disk.Writev(30, 2, longer, 1, 0));
  // Past the end of the image.
  FsIovec two[1] = {{data, 2 * kSector}};
  // Sector 4095 is the last of 4096, so the second sector asked for does not exist.
  EXPECT_EQ(errFsPhysShort, disk.Readv(4095, 2, two, 1, 0));
}

TEST_F(FsPhysDiskTest, InjectedFaultsBecomeShortTransfers) {
  FsPhysDisk disk(nullptr, "/dev/hda10");
  alignas(8) char data[kSector];
  memset(data, 'f', sizeof data);
  // The count starts here and the fault strikes once: the write to sector 5 is the first transfer,
  // the write to sector 6 is the second and fails, and the one to sector 7 goes through.
  KeluDiskFaults::FailTransfer(2);
  EXPECT_EQ(0, disk.Write(5, data, kSector));
  EXPECT_EQ(errFsPhysShort, disk.Write(6, data, kSector));
  EXPECT_EQ(0, disk.Write(7, data, kSector));
  // Unlike the counted fault, this one stays with the sector. The 4-byte read of 8 fails, and so
  // does the vector over 7 and 8, while the one over 6 and 7 succeeds.
  KeluDiskFaults::FailSector(8);
  EXPECT_EQ(errFsPhysShort, disk.Read(8, data, 4));
  FsIovec v[2] = {{data, kSector}, {data, kSector}};
  EXPECT_EQ(errFsPhysShort, disk.Readv(7, 2, v, 2, 0));
  EXPECT_EQ(0, disk.Readv(6, 2, v, 2, 0));
}

TEST_F(FsPhysDiskTest, TransfersBelow128SectorsCountAsSmall) {
  std::unique_ptr<FsPhysDisk> disk(new FsPhysDisk(nullptr, "/dev/hda10"));
  // The small-transfer counters live in the globals, so these must exist before the first transfer
  // that is to be counted.
  StartGlobals(disk.get());
  std::vector<char> data(128 * kSector, 's');
  FsIovec v127[1] = {{data.data(), 127 * kSector}};
  FsIovec v128[1] = {{data.data(), 128 * kSector}};
  ASSERT_EQ(0, disk->Writev(0, 127, v127, 1, 0));
  ASSERT_EQ(0, disk->Writev(0, 128, v128, 1, 0));
  ASSERT_EQ(0, disk->Readv(0, 128, v128, 1, 0));
  ASSERT_EQ(0, disk->Readv(0, 127, v127, 1, 0));
  ASSERT_EQ(0, disk->Read(0, data.data(), 13));
  // Of the two writes only the one of 127 sectors is small. Of the three reads, the one of 127
  // sectors and the 13-byte one are small, and 128 sectors is already over the limit.
  EXPECT_EQ(1u, globals->nSmallWritesM);
  EXPECT_EQ(2u, globals->nSmallReadsM);
  uint32_t reads = 0, writes = 0;
  volume->GetSmallIoCounts(&reads, &writes);
  EXPECT_EQ(2u, reads);
  EXPECT_EQ(1u, writes);
}

TEST_F(FsPhysDiskTest, ProbeAndMakeDiskPickThePartitionKind) {
  int32_t physical = -1;
  // The probe returns the size in sectors, or -1 when the device cannot be opened, and tells
  // through the second argument whether the name is a device (1) or a plain file (0).
  EXPECT_EQ(4096, FsProbeDevice("/dev/hda10", &physical));
  EXPECT_EQ(1, physical);
  kelutest::WriteFile(KeluPath("/var/backing"), std::string(10000, 'x'));
  // 10000 / 512 is 19 whole sectors with 272 bytes left over.
  EXPECT_EQ(19, FsProbeDevice("/var/backing", &physical));  // the partial sector is dropped
  EXPECT_EQ(0, physical);
  EXPECT_EQ(-1, FsProbeDevice("/dev/hda12", &physical));  // not in the table

  // The first name of a pair is the partition.
  FsInitParams params = FsDefaultInitParams();
  std::unique_ptr<FsDisk> disk(FsMakeDisk("/dev/hda10 /dev/hda11", &params, &physical));
  ASSERT_NE(nullptr, disk);
  EXPECT_EQ(1, physical);
  EXPECT_NE(nullptr, dynamic_cast<FsPhysDisk*>(disk.get()));
  EXPECT_STREQ("/dev/hda10", disk->Name());
  EXPECT_EQ(4096u, disk->Size());

  // The 100 extra bytes are less than a sector and do not count: 2048 sectors at the default
  // geometry make 2 cylinders of 1024.
  MakeImage("backing2", 2048 * kSector + 100);
  std::unique_ptr<FsDisk> pseudo(FsMakeDisk("/backing2", &params, &physical));
  ASSERT_NE(nullptr, pseudo);
  EXPECT_EQ(0, physical);
  EXPECT_NE(nullptr, dynamic_cast<FsPseudoDisk*>(pseudo.get()));
  EXPECT_EQ(0, pseudo->Status());
  EXPECT_EQ(2048u, pseudo->Size());
  EXPECT_EQ(2u, pseudo->Geometry().band[0].cylinders);

  // An unmapped device gives a null disk here, whereas constructing FsPhysDisk on such a name
  // directly ends the process, as a later test shows.
  EXPECT_EQ(nullptr, FsMakeDisk("/dev/hda13", &params, &physical));
}

TEST_F(FsPhysDiskTest, AttachDevicesAppendsTheOtherNames) {
  MakeImage("hda12.img", 1024 * kSector);
  MapDisks("/dev/hda10=" + a + ":/dev/hda11=" + b + ":/dev/hda12=" + kelutest::Root() + "/hda12.img");
  // Held by a plain pointer because the attached disks hang off it through Next; the loop at the
  // end deletes the whole chain.
  FsPhysDisk* first = new FsPhysDisk(nullptr, "/dev/hda10");
  EXPECT_EQ(0, FsAttachDevices(first, nullptr, ""));
  EXPECT_EQ(0, FsAttachDevices(first, nullptr, nullptr));
  // The first name stands for the partition already there, even when it
  // differs.
  EXPECT_EQ(0, FsAttachDevices(first, nullptr, "  /dev/other   /dev/hda11 "));
  ASSERT_NE(nullptr, first->Next());
  EXPECT_STREQ("/dev/hda11", first->Next()->Name());
  EXPECT_EQ(2048u, first->Next()->Size());
  // With two partitions every name is a new one.
  EXPECT_EQ(0, FsAttachDevices(first, nullptr, "/dev/hda12"));
  ASSERT_NE(nullptr, first->Next()->Next());
  EXPECT_EQ(1024u, first->Next()->Next()->Size());
  // The name is 32 characters long and is refused with a status; the chain keeps the three disks
  // it had.
  EXPECT_EQ(errFsAttachDevice,
            FsAttachDevices(first, nullptr, "/dev/a-name-of-thirty-two-chars."));
  EXPECT_EQ(nullptr, first->Next()->Next()->Next());
  for (FsDisk* d = first; d;) {
    // The link is read before the delete, since it is part of the disk being deleted.
    FsDisk* next = d->Next();
    delete d;
    d = next;
  }
}

TEST_F(FsPhysDiskTest, UnopenableDeviceIsAFileSystemAssertion) {
  // The predicate accepts every way of ending, so the test rests on the assertion text alone.
  EXPECT_EXIT(FsPhysDisk(nullptr, "/dev/hda12"), [](int) { return true; },
              "Filesystem assert: hDeviceM >= 0");
}

TEST_F(FsPhysDiskTest, PseudoDiskMovesBytesAndKeepsItsOpenError) {
  std::string path = MakeImage("pseudo.img", 64 * kSector);
  // 16 * 4 * 1 gives the 64 sectors that Size reports. The geometry is passed in by the caller and
  // matches the image made above.
  FsGeometry geometry = {16, 1, {{4, 1}, {0, 0}}};
  FsPseudoDisk disk("/pseudo.img", geometry);  // a box path
  ASSERT_EQ(0, disk.Status());
  EXPECT_EQ(64u, disk.Size());
  char text[13] = "pseudo-bytes";
  ASSERT_EQ(0, disk.Write(3, text, 12));
  EXPECT_EQ("pseudo-bytes", ReadImage(path, 3 * kSector, 12));
  char back[12];
  ASSERT_EQ(0, disk.Read(3, back, 12));
  EXPECT_EQ(0, memcmp(back, text, 12));

  std::vector<char> one(kSector, '1'), two(kSector, '2');
  FsIovec v[2] = {{one.data(), kSector}, {two.data(), kSector}};
  ASSERT_EQ(0, disk.Writev(10, 2, v, 2, 0));
  EXPECT_EQ(std::string(kSector, '1') + std::string(kSector, '2'), ReadImage(path, 10 * kSector, 2 * kSector));
  std::vector<char> in(2 * kSector);
  // Two buffers were gathered into sectors 10 and 11, and one buffer reads both back. Byte 512 is
  // the first of the second sector, so a '2' there shows that the order was kept.
  FsIovec r[1] = {{in.data(), 2 * kSector}};
  ASSERT_EQ(0, disk.Readv(10, 2, r, 1, 0));
  EXPECT_EQ('2', in[kSector]);
  EXPECT_EQ(0, disk.Sync());

  // A failed open does not assert here. The constructor keeps the mapped errno for Status, and
  // later transfers return errFsNoDevice.
  FsPseudoDisk missing("/var/none.img", geometry);
  EXPECT_EQ(0x10009, missing.Status());  // ENOENT
  EXPECT_EQ(errFsNoDevice, missing.Read(0, back, 12));
  EXPECT_EQ(errFsNoDevice, missing.Writev(0, 2, v, 2, 0));
  EXPECT_EQ(0x10101, missing.Ioctl(1, nullptr));
  // Valid sectors are 0 to 63. Reading past the end asserts on a pseudo disk, where a physical
  // disk returns errFsPhysShort.
  EXPECT_EXIT(disk.Read(64, back, 12), [](int) { return true; }, "Filesystem assert: !err");
}

// The second argument is the status for errors without a mapping of their own: EIO and 0 both come
// back as 0x4242.
TEST(FsStatusFromErrnoTest, MapsTheKnownErrors) {
  struct {
    int error;
    ZelStatus status;
  } cases[] = {{ENOENT, 0x10009}, {EACCES, 0x10005},      {ENOTDIR, 0x1000B}, {EISDIR, 0x1000A},
               {ENAMETOOLONG, 0x1000D}, {ENOTEMPTY, 0x1000C}, {EIO, 0x4242},      {0, 0x4242}};
  for (const auto& c : cases) EXPECT_EQ(c.status, FsStatusFromErrno(c.error, 0x4242)) << c.error;
}

// Another process's panic stop freezes this process's transfers until it
// is lifted; the holder itself goes on.
class FsPanicStopTest : public fsdisktest::Fixture {};

TEST_F(FsPanicStopTest, TransfersWaitWhileAnotherProcessHoldsThePanicStop) {
  StartHeap(1 << 20, true);
  std::string a = MakeImage("hda10.img", 1024 * kSector);
  MapDisks("/dev/hda10=" + a);
  std::unique_ptr<FsPhysDisk> disk(new FsPhysDisk(nullptr, "/dev/hda10"));
  StartGlobals(disk.get());

  globals->nPanicStopHolderM = getpid();
  alignas(8) char data[kSector];
  memset(data, 'p', sizeof data);
  ASSERT_EQ(0, disk->Write(1, data, kSector));  // the holder is not stopped

  // The holder must be neither 0, which means no stop, nor the pid of this process or its child.
  // The parent's pid fits, with 2 in its place when the parent is process 1.
  globals->nPanicStopHolderM = getppid() == 1 ? 2 : getppid();  // someone else
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    alignas(8) char mine[kSector];
    memset(mine, 'c', sizeof mine);
    // _exit leaves without running the destructors and test teardown inherited from the parent,
    // which still uses those objects. The exit code carries the result of the write.
    _exit(disk->Write(2, mine, kSector) == 0 ? 0 : 1);
  }
  usleep(400 * 1000);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running. The image check that follows shows that
  // its sector has not been written either.
  EXPECT_EQ(0, waitpid(child, &status, WNOHANG));
  EXPECT_EQ(std::string(4, '\0'), ReadImage(a, 2 * kSector, 4));
  // The child sees this store because the globals lie in memory shared across the fork. Storing 0
  // lifts the stop, and the blocking wait below can then finish.
  __atomic_store_n(&globals->nPanicStopHolderM, 0, __ATOMIC_RELEASE);
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("cccc", ReadImage(a, 2 * kSector, 4));
}

}  // namespace
