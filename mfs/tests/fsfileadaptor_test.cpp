/*
 * Checks MfsFile as a private copy of a stored file: Open takes the bytes, Read moves a position
 * through them, and Close drops them so that a later Open copies afresh. Each test gets its own
 * formatted and mounted volume. File contents go in through committed transactions, and the
 * adaptors then read them back by fsid or by path. Return values matter throughout: Open gives 1
 * only when it has just made a copy, and 0 both for a file already open and for a missing one.
 */
#include "mfs/fsfileadaptor.h"

#include <signal.h>
#include <sys/prctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "mfs/nmdir.h"
#include "mfs/nmpath.h"
#include "mfs/tests/fsassertchild.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

using fsfiletest::Tx;

class MfsFileTest : public fsfiletest::MountedVolume {
 protected:
  void SetUp() override {
    MountedVolume::SetUp();
    ASSERT_EQ(ZelMempool::CreatePrivate("files", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    // The thread must let go of the pool before the pool is destroyed, and the volume is shut down
    // last, the reverse of SetUp. The null check covers a SetUp that failed before the pool
    // existed, since TearDown still runs then.
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
    pool = nullptr;
    MountedVolume::TearDown();
  }
  ref<MfsFile> Make(uint32_t fsid) { return new (pool) MfsFile(fsid); }
  // Reads from the current position, not from the start, so after a partial read it returns only
  // the rest. A result of 0 or less ends the loop even if AtEnd stays 0; the caller's comparison
  // then fails instead of the test hanging.
  static std::vector<uint8_t> ReadWhole(MfsFile* f, int32_t piece) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(static_cast<size_t>(piece));
    while (!f->AtEnd()) {
      int32_t n = f->Read(buf.data(), piece);
      if (n <= 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
  }
  ZelMempool* pool = nullptr;
};

// Inline files, one-run files and a large file, read in odd pieces.
TEST_F(MfsFileTest, OpensAndReadsFilesOfEverySize) {
  // 452 is the most that fits inline: a 512-byte node page less the 60 bytes before its data. 453
  // is therefore the first size that needs a run.
  for (uint32_t size : {1u, 300u, 452u, 453u, 5000u, 200000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> data = Pattern(size, size);
    uint32_t fsid = PutCommitted(data);
    ref<MfsFile> f = Make(fsid);
    EXPECT_EQ(f->Size(), 0);
    EXPECT_EQ(f->AtEnd(), 1);
    EXPECT_EQ(f->Kind(), 3);
    EXPECT_EQ(f->Hash(), fsid);
    EXPECT_EQ(std::string(f->Name()), "FsId:" + std::to_string(fsid));
    ASSERT_EQ(f->Open(), 1);
    EXPECT_EQ(f->Size(), static_cast<int32_t>(size));
    EXPECT_EQ(f->AtEnd(), 0);
    // 777 divides none of the sizes, so the last read is always short: 200000 bytes take 257 full
    // pieces and one of 311.
    EXPECT_EQ(ReadWhole(f.get(), 777), data);
    EXPECT_EQ(f->AtEnd(), 1);
    f->Close();
    EXPECT_EQ(f->Size(), 0);
    EXPECT_EQ(f->AtEnd(), 1);
  }
}

TEST_F(MfsFileTest, SecondOpenKeepsCopyAndPosition) {
  std::vector<uint8_t> data = Pattern(3000, 1);
  uint32_t fsid = PutCommitted(data);
  ref<MfsFile> f = Make(fsid);
  ASSERT_EQ(f->Open(), 1);
  uint8_t head[100];
  ASSERT_EQ(f->Read(head, 100), 100);
  // The file changes: the open copy does not, until it is opened again.
  std::vector<uint8_t> changed = Pattern(1000, 2);
  {
    Tx t;
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, changed.data(), 1000), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(f->Open(), 0);
  EXPECT_EQ(f->Size(), 3000);
  std::vector<uint8_t> rest = ReadWhole(f.get(), 512);
  // The 100 bytes read before the second Open stay consumed, leaving 2900 of the old 3000.
  EXPECT_EQ(rest, std::vector<uint8_t>(data.begin() + 100, data.end()));
  f->Close();
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(ReadWhole(f.get(), 512), changed);
}

TEST_F(MfsFileTest, EmptyAndMissingFiles) {
  uint32_t empty = 0;
  {
    Tx t;
    ASSERT_EQ(FsFile::Create(&t, FsFile::tyFile, &empty), 0);
    ASSERT_EQ(FsFile::Ref(&t, empty), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  ref<MfsFile> f = Make(empty);
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(f->Size(), 0);
  EXPECT_EQ(f->AtEnd(), 1);
  uint8_t b[4];
  EXPECT_EQ(f->Read(b, 4), 0);

  // Ids are handed out in rising order, so on this fresh volume nothing has an id 1000 higher.
  ref<MfsFile> missing = Make(empty + 1000);
  EXPECT_EQ(missing->Open(), 0);
  EXPECT_EQ(missing->AtEnd(), 1);
  // A later transaction of the thread still works: Open left none behind.
  EXPECT_FALSE(TmTransaction::FCurrent());
}

// Compare returns the difference of the ids, 40 - 45 = -5, and needs no stored file behind them.
TEST_F(MfsFileTest, CompareByFsid) {
  ref<MfsFile> a = Make(40), b = Make(40), c = Make(45);
  EXPECT_EQ(a->Compare(b.get()), 0);
  EXPECT_EQ(a->Compare(c.get()), -5);
  EXPECT_EQ(c->Compare(a.get()), 5);
  bool died = false;
  // Comparing with another kind of file ends the process, so it runs in a child whose output must
  // name Compare.
  std::string out = fsassertchild::InChild(
      [&] {
        ref<UnixFile> u = new (pool) UnixFile("/nowhere");
        a->Compare(u.get());
      },
      &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("Compare"), std::string::npos) << out;
}

// Another process holds the file active: Open retries until it commits and
// then copies the new bytes.
TEST_F(MfsFileTest, OpenWaitsOutAnActiveWriter) {
  std::vector<uint8_t> first = Pattern(6000, 3), second = Pattern(7000, 4);
  uint32_t fsid = PutCommitted(first);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // Forked before the transaction starts, so the child inherits none.
  pid_t child = ForkMounted();
  if (child == 0) {
    char c;
    if (read(toChild[0], &c, 1) != 1) _exit(3);  // the parent holds the file
    if (write(toParent[1], "x", 1) != 1) _exit(4);
    ref<MfsFile> f = Make(fsid);
    if (f->Open() != 1) _exit(5);
    if (ReadWhole(f.get(), 4096) != second) _exit(6);
    // _exit runs no destructors, so the reference is dropped by hand while the volume is still
    // mounted.
    f = nullptr;
    FsShutdown();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  {
    Tx t;
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, second.data(), 7000), 0);
    // Sent only after Set, so the child cannot try Open before the file is held.
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    usleep(300000);  // the child is retrying by now
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(ExitCode(child), 0);
}

// Paths of any depth open; missing names, directories and paths through a
// plain file do not.
TEST_F(MfsFileTest, OpensAFileByPath) {
  ASSERT_EQ(FsCreateRootDirectory(), 0);
  std::vector<uint8_t> data = Pattern(2500, 8);
  uint32_t fsid = PutCommitted(data);
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(FsHeap(), "/logo.png", fsid), 0);
    ASSERT_EQ(NmPath::LinkMakingDirectories(FsHeap(), "/a/b/logo.png", fsid), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // OpenByPath hands back a file that is already open, so it is read without calling Open.
  for (const char* path : {"/logo.png", "/a/b/logo.png"}) {
    ref<MfsFile> f = MfsFile::OpenByPath(path);
    ASSERT_TRUE(f) << path;
    EXPECT_EQ(f->FsId(), fsid);
    EXPECT_EQ(ReadWhole(f.get(), 1000), data);
  }
  for (const char* path : {"/missing", "logo.png", "/", "", "/a", "/a/b", "/logo.png/x",
                           "/a/logo.png"})
    EXPECT_FALSE(MfsFile::OpenByPath(path)) << path;
  EXPECT_FALSE(TmTransaction::FCurrent());
}

}  // namespace
