// File operations on a mounted volume: each size class written, committed
// and read back, references and deletion, copies, types, and two real
// processes sharing the heap "fs".
#include "mfs/fsfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstring>
#include <vector>

#include "mfs/fsnodetable.h"
#include "mfs/tests/fsfilefixture.h"
#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"

namespace {

using fsfiletest::MountedVolume;
using fsfiletest::SysTx;
using fsfiletest::Tx;

class FileTest : public MountedVolume {};

TEST_F(FileTest, EverySizeClassReadsBackAfterCommit) {
  struct Case {
    uint32_t size;
    bool inlineData;
  } cases[] = {{0, true}, {1, true}, {452, true}, {453, false}, {1001, false},
               {4096, false}, {40000, false}, {300000, false}};
  for (const Case& c : cases) {
    uint32_t freeBefore = AppFree();
    std::vector<uint8_t> data = Pattern(c.size, c.size);
    uint32_t fsid = PutCommitted(data);
    ASSERT_NE(fsid, 0u) << c.size;
    EXPECT_EQ(AppFree() == freeBefore, c.inlineData) << c.size;
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadAll(fsid, &back), 0) << c.size;
    EXPECT_EQ(back, data) << c.size;
    // A short buffer gets the first bytes and the full size.
    if (c.size > 10) {
      Tx t;
      uint8_t first[10];
      uint32_t got = 0, size = 0;
      EXPECT_EQ(FsFile::GetFile(&t, fsid, first, 10, &got, &size), 0);
      EXPECT_EQ(got, 10u);
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(0, memcmp(first, data.data(), 10));
      EXPECT_EQ(t.Commit(), 0);
    }
  }
}

TEST_F(FileTest, GetFileBytesReadsTheWholeFileIntoAByteString) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("bytes", 1 << 21, nullptr, &pool), 0);
  for (uint32_t n : {0u, 1u, 452u, 453u, 40000u}) {
    std::vector<uint8_t> data = Pattern(n, n + 7);
    uint32_t fsid = PutCommitted(data);
    ASSERT_NE(fsid, 0u) << n;
    Tx t;
    ref<ZelByteString> bytes = new (pool) ZelByteString();
    ASSERT_EQ(FsFile::GetFileBytes(&t, fsid, bytes.get()), 0) << n;
    EXPECT_EQ(std::vector<uint8_t>(bytes->Data(), bytes->Data() + bytes->Size()), data) << n;
    EXPECT_EQ(t.Commit(), 0);
  }
  uint32_t stream = 0;
  {
    Tx t;
    ASSERT_EQ(FsFile::Create(&t, FsFile::tyStream, &stream), 0);
    ASSERT_EQ(FsFile::Ref(&t, stream), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    ref<ZelByteString> bytes = new (pool) ZelByteString();
    EXPECT_EQ(FsFile::GetFileBytes(&t, 0, bytes.get()), 0x10009);
    EXPECT_EQ(FsFile::GetFileBytes(&t, stream, bytes.get()), 0x11007);
    EXPECT_EQ(bytes->Size(), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  pool->~ZelMempool();
}

TEST_F(FileTest, SetReplacesAndSetPartOverwrites) {
  uint32_t fsid = PutCommitted(Pattern(5000, 1));
  std::vector<uint8_t> next = Pattern(2000, 2);
  {
    Tx t;
    EXPECT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, next.data(), 2000), 0);
    std::vector<uint8_t> part = Pattern(600, 3);
    EXPECT_EQ(FsFile::SetPart(&t, FsFile::tyFile, fsid, 1024, part.data(), 600), 0);
    memcpy(next.data() + 1024, part.data(), 600);
    next.resize(1624);  // the size follows the last write
    EXPECT_EQ(FsFile::SetPart(&t, FsFile::tyFile, fsid, 100, part.data(), 10), 0x10002);
    EXPECT_EQ(t.Commit(), 0);
  }
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadAll(fsid, &back), 0);
  EXPECT_EQ(back, next);
  // An aborted change leaves the committed bytes.
  {
    Tx t;
    std::vector<uint8_t> other = Pattern(3000, 4);
    EXPECT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, other.data(), 3000), 0);
    EXPECT_EQ(t.Abort(0x10002), 0);
  }
  ASSERT_EQ(ReadAll(fsid, &back), 0);
  EXPECT_EQ(back, next);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, kFsStateClean);
}

// The nodes one commit writes carry one date, the clock's at that commit: a
// later commit reads the clock again, and a look-up's commit between them
// leaves nothing behind for it.
TEST_F(FileTest, ACommitsNodesCarryTheClockOfThatCommit) {
  const int64_t base = KeluClockOffset();
  const uint32_t first = PutCommitted(Pattern(10, 1));
  for (int64_t shift : {int64_t{100000}, int64_t{300000}}) {
    ASSERT_TRUE(KeluClockSetOffset(base + shift * ZelTime::kNsPerSec));
    ZelTime now;
    now.Now();
    int32_t expected = 0, ns = 0;
    now.ToSecondsNs(&expected, &ns);
    {
      Tx t;
      FsFileStamp stamp;
      bool stable = false;
      EXPECT_EQ(FsFile::GetStamp(&t, first, &stamp, &stable), 0);
      EXPECT_EQ(t.Commit(), 0);
    }
    uint32_t a = 0, b = 0;
    {
      Tx t;
      std::vector<uint8_t> data = Pattern(20, 2);
      ASSERT_EQ(FsFile::Put(&t, data.data(), 20, &a), 0);
      ASSERT_EQ(FsFile::Put(&t, data.data(), 20, &b), 0);
      EXPECT_EQ(FsFile::Ref(&t, a), 0);
      EXPECT_EQ(FsFile::Ref(&t, b), 0);
      ASSERT_EQ(t.Commit(), 0);
    }
    FsFileStamp sa, sb;
    {
      Tx r;
      bool stable = false;
      EXPECT_EQ(FsFile::GetStamp(&r, a, &sa, &stable), 0);
      EXPECT_EQ(FsFile::GetStamp(&r, b, &sb, &stable), 0);
      EXPECT_EQ(r.Commit(), 0);
    }
    EXPECT_EQ(sa.dateM, sb.dateM) << shift;
    EXPECT_GE(sa.dateM, static_cast<uint32_t>(expected)) << shift;
    EXPECT_LE(sa.dateM, static_cast<uint32_t>(expected) + 60) << shift;
  }
  ASSERT_TRUE(KeluClockSetOffset(base));
}

// A reader keeps what it made of a file while its stamp holds: every
// committed write moves the stamp, even one of the same size in the same
// second; reading does not, and a transaction writing the file gets no
// stable stamp (an abort would leave the old bytes under the new one).
TEST_F(FileTest, TheStampMovesWithEveryCommittedWriteOnly) {
  auto stampOf = [](uint32_t fsid, FsFileStamp* out) {
    Tx t;
    bool stable = false;
    ZelStatus s = FsFile::GetStamp(&t, fsid, out, &stable);
    EXPECT_TRUE(s != 0 || stable);
    EXPECT_EQ(t.Commit(), 0);
    return s;
  };
  for (uint32_t n : {300u, 5000u}) {
    uint32_t fsid = PutCommitted(Pattern(n, 1));
    FsFileStamp first, again, later;
    ASSERT_EQ(stampOf(fsid, &first), 0) << n;
    EXPECT_EQ(first.sizeM, n);
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadAll(fsid, &back), 0);
    ASSERT_EQ(stampOf(fsid, &again), 0);
    EXPECT_EQ(again, first) << n;
    std::vector<uint8_t> same = Pattern(n, 2);
    {
      Tx t;
      ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, same.data(), n), 0);
      FsFileStamp inside;
      bool stable = true;
      EXPECT_EQ(FsFile::GetStamp(&t, fsid, &inside, &stable), 0);
      EXPECT_FALSE(stable) << n;
      EXPECT_EQ(t.Commit(), 0);
    }
    ASSERT_EQ(stampOf(fsid, &later), 0);
    EXPECT_EQ(later.sizeM, n);
    EXPECT_NE(later, first) << n;
    // An aborted write leaves the stamp of what is stored.
    {
      Tx t;
      ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, same.data(), n), 0);
      EXPECT_EQ(t.Abort(0x10002), 0);
    }
    ASSERT_EQ(stampOf(fsid, &again), 0);
    EXPECT_EQ(again, later) << n;
    {
      Tx t;
      EXPECT_EQ(FsFile::Deref(&t, fsid), 0);
      EXPECT_EQ(t.Commit(), 0);
    }
    EXPECT_EQ(stampOf(fsid, &again), 0x10009) << n;
  }
  FsFileStamp none;
  EXPECT_EQ(stampOf(0, &none), 0x10009);
}

TEST_F(FileTest, FsidZeroIsNotFoundWithoutTouchingTheDisk) {
  Tx t;
  KeluDiskFaults::Reset();
  uint8_t b[4];
  uint32_t got = 1, size = 1, n = 1;
  uint8_t type = 1;
  EXPECT_EQ(FsFile::Get(&t, FsFile::tyAny, 0, b, 4, &got, &size), 0x10009);
  EXPECT_EQ(FsFile::Set(&t, FsFile::tyFile, 0, b, 4), 0x10009);
  EXPECT_EQ(FsFile::GetType(&t, 0, &type), 0x10009);
  EXPECT_EQ(FsFile::GetRef(&t, 0, &n), 0x10009);
  EXPECT_EQ(FsFile::Ref(&t, 0), 0x10009);
  EXPECT_EQ(FsFile::Deref(&t, 0), 0x10009);
  EXPECT_EQ(FsFile::GetModdate(&t, 0, &n), 0x10009);
  EXPECT_EQ(KeluDiskFaults::Transfers(), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(t.Commit(), 0);
}

TEST_F(FileTest, TypesReferencesAndDeletion) {
  uint32_t stream = 0, dir = 0;
  {
    Tx t;
    ASSERT_EQ(FsFile::Create(&t, FsFile::tyStream, &stream), 0);
    ASSERT_EQ(FsFile::Create(&t, FsFile::tyDir, &dir), 0);
    EXPECT_EQ(FsFile::Ref(&t, stream), 0);
    EXPECT_EQ(FsFile::Ref(&t, dir), 0);
    EXPECT_EQ(FsFile::Ref(&t, dir), 0x11020);
    EXPECT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    uint8_t type = 0;
    EXPECT_EQ(FsFile::GetType(&t, stream, &type), 0);
    EXPECT_EQ(type, FsFile::tyStream);
    uint8_t b[16];
    uint32_t got, size;
    EXPECT_EQ(FsFile::Get(&t, FsFile::tyFile, stream, b, 16, &got, &size), 0x11007);
    uint32_t refs = 0, date = 0;
    EXPECT_EQ(FsFile::GetRef(&t, dir, &refs), 0);
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(FsFile::GetModdate(&t, dir, &date), 0);
    EXPECT_GT(date, 1500000000u);
    EXPECT_EQ(t.Commit(), 0);
  }
  uint32_t freeBefore = AppFree();
  uint32_t file = PutCommitted(Pattern(20000, 5));
  EXPECT_LT(AppFree(), freeBefore);
  {
    Tx t;
    EXPECT_EQ(FsFile::Deref(&t, file), 0);
    EXPECT_EQ(FsFile::Deref(&t, file), 0x11021);
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(AppFree(), freeBefore);  // its sectors went back
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadAll(file, &back), 0x10009);
  // A new object never given a reference is gone after its commit.
  uint32_t orphan = 0;
  {
    Tx t;
    std::vector<uint8_t> d = Pattern(3000, 6);
    ASSERT_EQ(FsFile::Put(&t, d.data(), 3000, &orphan), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(ReadAll(orphan, &back), 0x10009);
  EXPECT_EQ(AppFree(), freeBefore);
}

TEST_F(FileTest, CopyInChunks) {
  std::vector<uint8_t> data = Pattern(40000, 7);
  uint32_t src = PutCommitted(data);
  uint32_t copy = 0;
  {
    Tx t;
    ASSERT_EQ(FsFile::Copy(&t, src, &copy), 0);
    EXPECT_NE(copy, src);
    EXPECT_EQ(FsFile::Ref(&t, copy), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadAll(copy, &back), 0);
  EXPECT_EQ(back, data);
  // A small file's copy is inline like a Put of it.
  uint32_t small = PutCommitted(Pattern(300, 8));
  uint32_t freeBefore = AppFree();
  {
    Tx t;
    ASSERT_EQ(FsFile::Copy(&t, small, &copy), 0);
    EXPECT_EQ(FsFile::Ref(&t, copy), 0);
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(AppFree(), freeBefore);
  ASSERT_EQ(ReadAll(copy, &back), 0);
  EXPECT_EQ(back, Pattern(300, 8));
}

// The parent mounts; the child attaches to the heap "fs" without reading the
// disk. While the parent holds the file active the child is refused; after
// the parent's commit the child reads the new bytes.
TEST_F(FileTest, TwoProcessesShareTheVolume) {
  std::vector<uint8_t> first = Pattern(6000, 10), second = Pattern(7000, 11);
  uint32_t fsid = PutCommitted(first);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    if (FsHeapCreated() || KeluDiskFaults::Transfers() != 0) _exit(2);
    char c;
    if (read(toChild[0], &c, 1) != 1) _exit(3);  // the parent holds the file
    {
      Tx t;
      uint8_t b[8];
      uint32_t got, size;
      if (FsFile::Get(&t, FsFile::tyFile, fsid, b, 8, &got, &size) != 0x21001) _exit(4);
      t.Abort(0x21001);
    }
    if (write(toParent[1], "x", 1) != 1) _exit(5);
    if (read(toChild[0], &c, 1) != 1) _exit(6);  // the parent committed
    std::vector<uint8_t> back;
    if (ReadAll(fsid, &back) != 0) _exit(7);
    if (back != second) _exit(8);
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  {
    Tx t;
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, second.data(), 7000), 0);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(t.Commit(), 0);
  }
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// The format tool makes the root directory, fsid 1, as its first object:
// an empty directory page {size 4, leaf | root, 0} with one reference.
class FormatToolTest : public MountedVolume {
 protected:
  void SetUp() override { MakeImages(); }
};

TEST_F(FormatToolTest, MakesTheRootDirectoryFirst) {
  std::string cmd = kelutest::Program("mkmfs") + " -n 1024 /dev/hda10 /dev/hda11 >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  ASSERT_EQ(Mount(true), 0);
  Tx t;
  uint8_t type = 0;
  ASSERT_EQ(FsFile::GetType(&t, 1, &type), 0);
  EXPECT_EQ(type, FsFile::tyDir);
  uint32_t refs = 0;
  EXPECT_EQ(FsFile::GetRef(&t, 1, &refs), 0);
  EXPECT_EQ(refs, 1u);
  uint8_t page[16];
  uint32_t got = 0, size = 0;
  EXPECT_EQ(FsFile::Get(&t, FsFile::tyDir, 1, page, sizeof page, &got, &size), 0);
  ASSERT_EQ(size, 4u);
  ASSERT_EQ(got, 4u);
  const uint8_t expected[4] = {0x00, 0x04, 0x03, 0x00};  // size 4 big-endian, flags 3, reserved
  EXPECT_EQ(0, memcmp(page, expected, 4));
  // The node page on the disk, decoded by offsets: primary copy of the
  // slot of fsid 1.
  uint32_t slot = FsNodeTable::SlotOf(1, FsTheNodeTable()->Size());
  uint32_t sector = FsNodeTable::AreaSector(2 * slot);
  ASSERT_LT(sector, kApp);
  std::vector<uint8_t> raw(512);
  int fd = open(app.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, raw.data(), 512, static_cast<off_t>(sector) * 512), 512);
  close(fd);
  auto be32 = [&](uint32_t at) {
    return (uint32_t{raw[at]} << 24) | (uint32_t{raw[at + 1]} << 16) | (uint32_t{raw[at + 2]} << 8) | raw[at + 3];
  };
  struct Field {
    uint32_t offset, value;
    const char* what;
  } fields[] = {{0, 1, "id"}, {4, 1, "references"}, {16, slot, "slot"}, {20, 0, "record size"},
                {24, 4, "size"}, {44, 0x91231EBC, "magic"}, {56, 0, "run count"}};
  for (const Field& f : fields) EXPECT_EQ(be32(f.offset), f.value) << f.what;
  EXPECT_EQ(raw[40], 4);  // directory
  EXPECT_EQ(raw[41], 2);  // application region
  EXPECT_TRUE(be32(52) & 0x40000000u);  // inline content
  EXPECT_EQ(0, memcmp(raw.data() + 60, expected, 4));
  uint32_t next = 0;
  EXPECT_EQ(FsFile::Create(&t, FsFile::tyFile, &next), 0);
  EXPECT_EQ(next, 2u);  // the root's id is not handed out again
  EXPECT_EQ(t.Abort(0x10002), 0);
}

}  // namespace
