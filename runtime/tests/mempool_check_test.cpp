/*
 * Exercises the pool's self-checks: leak reports, dumps, statistics lines, and the assertions that
 * end the process when a block, a link or a pointer is bad. The fixture formats a 64 KB heap
 * buffer as pool "cpool", and the tests then leak or damage blocks on purpose. Results are read
 * back from captured output, from dump files under the box root, or from the log socket. Fatal
 * checks run in the child process of EXPECT_EXIT, so the parent's pool is unchanged afterwards and
 * the test goes on with it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelcore.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"


namespace {

// Accepts whatever way the child ended, so an EXPECT_EXIT using it is decided by the message on
// standard error alone.
bool Ends(int) { return true; }

struct LogSink : logtest::BoundSocket {
  LogSink() : logtest::BoundSocket("/dev/log") { ZelLogToStdout(0); }
  // Drains the socket until `ms` pass in silence, so a second call returns only records logged
  // after the first. Headers are stripped and each record ends in a newline, which lets a test
  // match whole lines.
  std::string Text(int ms = 200) {
    std::string all;
    for (const std::string& r : Drain(ms)) all += logtest::Body(r) + "\n";
    return all;
  }
};

// A pool object with one pointer of its own, used both as a leak and as a block whose contents
// hold an address for the dump to find.
class Leaky : public ZelCore {
 public:
  explicit Leaky(int32_t owner) : ZelCore(owner) {}
  void* link = nullptr;
};

class MempoolCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    region = aligned_alloc(16, 64 * 1024);
    pool = ZelMempool::Format(region, 64 * 1024, "cpool");
  }
  // The pool's bookkeeping lies inside the region, so the pool is forgotten before the memory
  // goes.
  void TearDown() override {
    ZelMempool::Forget(pool);
    free(region);
  }
  uint32_t* St() { return ZelMempoolInternals::Stats(pool); }
  void* region = nullptr;
  ZelMempool* pool = nullptr;
};

TEST_F(MempoolCheckTest, LeakReportNamesTheOwnerAndDumps) {
  // Listed message records are no leak.
  pool->GetMessageQueues()->SetCache(5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pool->ReportLeaks(1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ref<Leaky> leaked(new (pool) Leaky(kOwnerScheduler));
  // 600 bytes are served by a 1024-byte chunk, and the report and the dump both give that rounded
  // size.
  void* chunk = pool->GetChunk(600, kOwnerApg);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(pool->ReportLeaks(1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  char line[160];
  // Size() counts the 8-byte block header, the report only the payload, hence the subtraction here
  // and in the dump line below.
  snprintf(line, sizeof line, "leak: %4d bytes at %p, user scheduler, pool cpool\n",
           static_cast<int32_t>(ZelBlock::OfPayload(leaked.get())->Size() - 8),
           static_cast<void*>(leaked.get()));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  snprintf(line, sizeof line, "Chunk at %p not freed.  Size = 1024 (0x400)\n", chunk);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  // The chunk's descriptor is a block of the runtime's own.
  EXPECT_NE(err.find("bytes at 0x"), std::string::npos);
  // Searches again from just past the first hit: the leaked object must be reported once, not
  // twice.
  EXPECT_EQ(err.find("user scheduler", err.find("user scheduler") + 1), std::string::npos) << err;
  EXPECT_NE(err.find("   setenv ZEL_POOL_DEBUG_LEAK \"cpool\"\n   export ZEL_POOL_DEBUG_LEAK=\"cpool\""),
            std::string::npos);

  std::string path = KeluPath("/tmp/Leak." + std::to_string(getpid()));
  EXPECT_NE(out.find("Dumping mempool to " + path + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   $KELU_ROOT/devbin/poolview.tcl <app-with-symbols> " + path), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string dump = kelutest::ReadFile(path);
  // The pointer after the owner name is the object's first word, which for a class with virtual
  // functions is its vtable pointer.
  snprintf(line, sizeof line, "block %p %d scheduler %p {} {", static_cast<void*>(leaked.get()),
           static_cast<int32_t>(ZelBlock::OfPayload(leaked.get())->Size() - 8),
           *reinterpret_cast<void**>(leaked.get()));
  EXPECT_NE(dump.find(line), std::string::npos) << dump;
  snprintf(line, sizeof line, "chunk %p 1024 apg {} {} {}\n", chunk);
  EXPECT_NE(dump.find(line), std::string::npos) << dump;

  // Dropping the last reference releases the object's block; with the chunk returned as well, the
  // report is silent again and answers 1.
  leaked = nullptr;
  pool->ReturnChunk(chunk);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pool->ReportLeaks(0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MempoolCheckTest, DumpShowsPointersAndEscapedStrings) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, "a{b}\nc");
  ref<Leaky> holder(new (pool) Leaky(kOwnerIdl));
  holder->link = holder.get();
  char* chunk = static_cast<char*>(pool->GetChunk(512, kOwnerOsd));
  // Stores the chunk's own address at offset 16, which the dump must list as {16 address}.
  memcpy(chunk + 16, &chunk, sizeof(chunk));
  std::string path = KeluPath("/tmp/dump");
  testing::internal::CaptureStdout();
  pool->Dump(path.c_str());
  testing::internal::GetCapturedStdout();
  std::string dump = kelutest::ReadFile(path);
  EXPECT_NE(dump.find(" {a\\{b\\}\\nc} {"), std::string::npos) << dump;
  // The holder's own address at its link word (offset 24).
  char line[160];
  snprintf(line, sizeof line, " idl %p {} { {24 %p}} {} {}\n", *reinterpret_cast<void**>(holder.get()),
           static_cast<void*>(holder.get()));
  EXPECT_NE(dump.find(line), std::string::npos) << dump;
  snprintf(line, sizeof line, "chunk %p 512 osd {} { {16 %p}} {}\n", static_cast<void*>(chunk),
           static_cast<void*>(chunk));
  EXPECT_NE(dump.find(line), std::string::npos) << dump;
  // Every line is one block or chunk.
  size_t lines = 0;
  // Counting newlines works only because the one inside the string is escaped; written raw, it
  // would make one line too many. The 1 added below is the chunk.
  for (char c : dump) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(St()[kStatBlocks] + 1));
  pool->ReturnChunk(chunk);
}

// A symbolic link already stands at the dump path. Dump still announces the path, but the file
// behind the link must keep its contents.
TEST_F(MempoolCheckTest, DumpDoesNotFollowALinkAtItsPath) {
  std::string target = KeluPath("/tmp/target");
  kelutest::WriteFile(target, "keep");
  std::string path = KeluPath("/tmp/Leak.1");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  testing::internal::CaptureStdout();
  pool->Dump(path.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Dumping mempool to " + path + "\n");
  EXPECT_EQ(kelutest::ReadFile(target), "keep");
}

TEST_F(MempoolCheckTest, StatisticsLinesPerOwner) {
  LogSink sink;
  // 100 bytes plus the 8-byte header round up to a 112-byte block, which is counted as 104 bytes
  // of payload.
  void* a = pool->Alloc(100, kOwnerFont);
  void* chunk = pool->GetChunk(512, kOwnerMcp);  // chunks only
  void* raw = operator new(40, pool);           // owner 1: never listed
  pool->PrintStatistics();
  std::string log = sink.Text();
  EXPECT_NE(log.find("Current  (total pool size = 65536, unused = "), std::string::npos) << log;
  EXPECT_NE(log.find("font             104/      0 bytes (   1 blocks/ 0 chunks)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("mcp                0/    512 bytes (   0 blocks/ 1 chunks)\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("unassigned"), std::string::npos);
  EXPECT_EQ(log.find("free "), std::string::npos);
  pool->Free(a);
  pool->ReturnChunk(chunk);
  pool->Free(raw);
  // Set after the block was freed: the high water line still shows the 104 bytes once used, now
  // with the limit behind them.
  pool->SetLimit(kOwnerFont, 5000);
  pool->PrintHighWater();
  pool->Check();
  log = sink.Text();
  EXPECT_NE(log.find("High water mark:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("font             104/      0 bytes (   1 blocks/ 0 chunks)  5000 limit\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cpool block: 1kB/1kB  chunk: 0kB/0kB  unused: 60kB  search: "), std::string::npos)
      << log;
  EXPECT_NE(log.find(" (size=65536)"), std::string::npos) << log;
}

TEST_F(MempoolCheckTest, CheckingFlagChecksEveryAllocationAndRelease) {
  pool->SetChecking(1);
  void* a = pool->Alloc(30, kOwnerZel);
  void* b = pool->Alloc(300, kOwnerZel);
  pool->Free(a);
  void* c = pool->Realloc(b, 600);
  pool->Free(c);
  pool->AssertValidPointer(pool->Alloc(1, kOwnerZel));
  pool->CheckConsistency();

  // Damage a free block far from anything handed out next: with the flag,
  // the next allocation and the next release each notice it.
  auto* damaged = static_cast<uint32_t*>(pool->Alloc(40, kOwnerZel));
  // Stays in use between the damaged block and `other`, so that freeing `other` can't merge with
  // the damaged block and must find the damage through the check.
  void* keep = pool->Alloc(8, kOwnerZel);
  void* other = pool->Alloc(8, kOwnerZel);
  pool->Free(damaged);
  // Payload word 5 is word 7 of the block, past the two list links in words 2 and 3, so only the
  // fill pattern is broken and the list stays intact.
  damaged[5] = 0x12345678;
  EXPECT_EXIT(pool->Alloc(8, kOwnerZel), Ends, "AssertDeadBeef");
  // This release happens in the child only. In the parent `other` is still allocated, which is why
  // it can be freed below.
  EXPECT_EXIT(pool->Free(other), Ends, "AssertDeadBeef");
  // Without it the same release goes through.
  pool->SetChecking(0);
  pool->Free(other);
  pool->Free(keep);
  damaged[5] = kDeadBeef;
  pool->CheckConsistency();
}

TEST_F(MempoolCheckTest, BrokenFillPatternIsLoggedAndEndsTheProcess) {
  LogSink sink;
  auto* a = static_cast<uint32_t*>(pool->Alloc(40, kOwnerZel));
  pool->Alloc(8, kOwnerZel);
  pool->Free(a);
  ZelBlock* h = ZelBlock::OfPayload(a);
  a[5] = 0x12345678;  // word 7 of the free block
  // CheckDeadBeef alone only logs and answers 0; it is CheckConsistency, further down, that ends
  // the process on the same damage.
  EXPECT_EQ(CheckDeadBeef(h), 0);
  char line[160];
  snprintf(line, sizeof line, "CheckDeadBeef() failed for block %p (%p is 12345678)\n",
           static_cast<void*>(h), static_cast<void*>(&a[5]));
  std::string log = sink.Text();
  // Compares the whole log, so a single bad word must give exactly one record.
  EXPECT_EQ(log, line);
  a[5] = kDeadBeef;
  EXPECT_EQ(CheckDeadBeef(h), 1);
  a[5] = 0;
  // The pool's backing copy is kept before the process ends.
  kelutest::WriteFile(KeluPath("/var/tmp/cpool"), "pool image");
  EXPECT_EXIT(pool->CheckConsistency(), Ends, "AssertDeadBeef");
  // The child made this copy while ending, from the file of the pool's name in /var/tmp; the
  // parent sees it because both use the same box root.
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/cpool")), "pool image");
  struct stat st;
  ASSERT_EQ(stat(KeluPath("/var/log/cpool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MempoolCheckTest, FreeingInsideABlockFails) {
  char* a = static_cast<char*>(pool->Alloc(64, kOwnerZel));
  // With the payload zeroed, the bytes just before a + 16, where a block header would be, are
  // known to be zero and not leftover data.
  memset(a, 0, 64);
  EXPECT_EXIT(pool->Free(a + 16), Ends, "AssertValidPointer");
  EXPECT_EXIT(pool->Free(a + 4), Ends, "AssertValidPointer");
  int onStack = 0;
  EXPECT_EXIT(pool->AssertValidPointer(&onStack), Ends, "AssertValidPointer");
}

TEST_F(MempoolCheckTest, BrokenListLinkFailsTheCheck) {
  void* a = pool->Alloc(40, kOwnerZel);
  // Keeps the two 40-byte requests apart. Without a used block between them they would merge when
  // freed, and the list would have no second entry whose link could be broken.
  pool->Alloc(8, kOwnerZel);
  void* b = pool->Alloc(40, kOwnerZel);
  pool->Alloc(8, kOwnerZel);
  pool->Free(a);
  pool->Free(b);
  ZelBlock::OfPayload(a)->prevLink = 0;  // a follows b on the list
  EXPECT_EXIT(pool->CheckConsistency(), Ends, "InternalCheckPool");
}

TEST_F(MempoolCheckTest, ShouldBeEmptyAssertsOnALeak) {
  pool->ShouldBeEmpty();
  // 10 bytes plus the header round up to a 24-byte block, so the leak is reported as 16 bytes.
  pool->Alloc(10, kOwnerQelo);
  EXPECT_EXIT(
      {
        fclose(stdout);
        pool->ShouldBeEmpty();
      },
      Ends, "leak:   16 bytes at 0x[0-9a-f]+, user qelo, pool cpool");
}

}  // namespace
