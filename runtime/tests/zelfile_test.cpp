/*
 * Checks the file classes through two kinds: UnixFile, which reads from disk, and BlockFile, a
 * test class that lets the inherited Read work on a block of memory. The tests follow the order
 * Open, Read until 0, Close, and check what the calls answer outside it. They also cover identity,
 * where Hash and Compare go by the name, and end with a comparison across kinds. Objects are
 * created in a private pool that the fixture makes current.
 */
#include "runtime/zelfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// A file whose contents are a block of memory: the base class's reads.
class BlockFile : public ZelFile {
 public:
  BlockFile(const char* name, const char* data)
      : ZelFile(name, kOwnerFile), dataM(data) {}
  // Sets the inherited fields that Read then works from: data, size, position and the open mark.
  // The size comes from strlen, so the contents end at the first zero byte.
  int32_t Open() override {
    pDataM = reinterpret_cast<const uint8_t*>(dataM);
    nSizeM = static_cast<int32_t>(strlen(dataM));
    nPositionM = 0;
    nOpenM = 1;
    return 1;
  }
  void Close() override { nOpenM = 0; }
  uint32_t Hash() override { return 0; }
  int32_t Compare(ZelFile* other) override { return other == this ? 0 : 1; }

 private:
  const char* dataM;
};

class ZelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("files", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  // The new object is turned into a ref on return, which takes its first reference.
  ref<UnixFile> Make(const std::string& path) { return new (pool) UnixFile(path.c_str()); }
  ZelMempool* pool = nullptr;
};

TEST_F(ZelFileTest, ReadsAUnixFileInPieces) {
  std::string path = kelutest::Root() + "/data.bin";
  std::string data(10000, '\0');
  // Steps of 7 wrap around in a byte and pass through all 256 values, zero included, so a read
  // that stopped at some special byte would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  kelutest::WriteFile(path, data);

  ref<UnixFile> f = Make(path);
  EXPECT_EQ(f->Kind(), ZelFile::kKindUnix);
  EXPECT_STREQ(f->Name(), path.c_str());
  EXPECT_EQ(f->Size(), 0);
  EXPECT_EQ(f->AtEnd(), 1);
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(f->Open(), 0);  // already open
  EXPECT_EQ(f->Size(), 10000);
  EXPECT_EQ(f->AtEnd(), 0);

  std::string got;
  // Smaller than the file and no divisor of it: the reads give 3000, 3000, 3000 and 1000 bytes,
  // then 0 ends the loop.
  char buffer[3000];
  int32_t n;
  while ((n = f->Read(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(got, data);
  EXPECT_EQ(f->AtEnd(), 1);
  f->Close();
  // After Close the object answers as it did before Open: nothing to read, size 0 and at its end.
  EXPECT_EQ(f->Read(buffer, 10), 0);
  EXPECT_EQ(f->Size(), 0);
  EXPECT_EQ(f->AtEnd(), 1);
  // Open again from the start.
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(f->Read(buffer, 4), 4);
  EXPECT_EQ(memcmp(buffer, data.data(), 4), 0);
  EXPECT_EQ(f->AtEnd(), 0);
}

TEST_F(ZelFileTest, EmptyMissingAndUnreadableFiles) {
  std::string empty = kelutest::Root() + "/empty";
  kelutest::WriteFile(empty, "");
  ref<UnixFile> f = Make(empty);
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(f->Size(), 0);
  // An empty file opens normally but is at its end from the start.
  EXPECT_EQ(f->AtEnd(), 1);

  char buffer[16];
  ref<UnixFile> missing = Make(kelutest::Root() + "/missing");
  EXPECT_EQ(missing->Open(), 0);
  EXPECT_EQ(missing->Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(missing->Size(), 0);
  EXPECT_EQ(missing->AtEnd(), 1);

  // A folder opens but its read fails: the read stops and returns nothing.
  ref<UnixFile> folder = Make(kelutest::Root());
  ASSERT_EQ(folder->Open(), 1);
  // The failed read is reported on stderr with the method's name, so the output is captured around
  // the call.
  testing::internal::CaptureStderr();
  EXPECT_EQ(folder->Read(buffer, sizeof buffer), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("UnixFile::Read"), std::string::npos);
}

TEST_F(ZelFileTest, IdentityFollowsTheName) {
  std::string path = kelutest::Root() + "/same";
  // None of these files exists or is opened, so the results can come only from the names.
  ref<UnixFile> a = Make(path);
  ref<UnixFile> b = Make(path);
  ref<UnixFile> c = Make(path + "2");
  EXPECT_EQ(a->Hash(), b->Hash());
  EXPECT_EQ(a->Compare(b), 0);
  EXPECT_EQ(a->Compare(c), 1);
  // hash = byte xor (hash rotated left by one), bytes unsigned.
  EXPECT_EQ(Make("ab")->Hash(), 98u ^ (97u << 1));
  // A byte taken as signed would be extended to 0xffffffff here; the expected 0xff rules that out.
  EXPECT_EQ(Make("\xff")->Hash(), 0xffu);
  uint32_t expected = 0;
  // Rotates by hand: the shift moves the bits up and the top bit comes back in at the bottom.
  for (unsigned char ch : path) expected = ch ^ ((expected << 1) | (expected >> 31));
  EXPECT_EQ(a->Hash(), expected);
}

TEST_F(ZelFileTest, BlockReadsStopAtTheSize) {
  ref<BlockFile> f = new (pool) BlockFile("block", "0123456789");
  EXPECT_EQ(f->Kind(), ZelFile::kKindBase);
  char buffer[8];
  EXPECT_EQ(f->Read(buffer, 4), 0);  // not open
  ASSERT_EQ(f->Open(), 1);
  EXPECT_EQ(f->Read(buffer, 8), 8);
  EXPECT_EQ(f->AtEnd(), 0);
  // 8 of the 10 bytes are gone, so a request for 8 gets the 2 that are left.
  EXPECT_EQ(f->Read(buffer, 8), 2);
  EXPECT_EQ(memcmp(buffer, "89", 2), 0);
  EXPECT_EQ(f->AtEnd(), 1);
  EXPECT_EQ(f->Read(buffer, 8), 0);
  EXPECT_EQ(f->Size(), 10);
}

using ZelFileDeathTest = ZelFileTest;

TEST_F(ZelFileDeathTest, ComparingWithAnotherKindIsAnAssertion) {
  ref<UnixFile> a = Make("x");
  // Both objects have the same name, so only the difference in kind can end the process.
  ref<BlockFile> b = new (pool) BlockFile("x", "");
  EXPECT_EXIT(a->Compare(b), [](int) { return true; }, "Compare");
}

}  // namespace
