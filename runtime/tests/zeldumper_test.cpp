/*
 * Checks the text a ZelDumper writes, from single members through nested blocks to whole dump
 * files. Text cases go through Capture, which runs a callback on a dumper over a memory stream and
 * returns what was written for an exact comparison. File cases open the dumper by path and look at
 * the file during the dump and after the dumper is destroyed. The last test shows that a failed
 * open still lets the caller make the usual calls.
 */
#include "runtime/zeldumper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

// What the calls write into a stream the caller keeps.
std::string Capture(const std::function<void(ZelDumper&)>& body) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  {
    ZelDumper d(f);
    body(d);
  }
  fclose(f);  // the dumper does not own it
  // open_memstream brings data and size up to date on a flush or close, so they are read only
  // after fclose, and the buffer is then the caller's to free.
  std::string out(data, size);
  free(data);
  return out;
}

class ZelDumperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZelMempool::CreatePrivate("dumper", 0x10000, nullptr, &pool_), 0); }
  void TearDown() override { pool_->~ZelMempool(); }
  ZelMempool* pool_ = nullptr;
};

TEST_F(ZelDumperTest, TypedMembers) {
  ref<ZelString> text;
  ZelString::Create(&text, pool_, "h\xC3\xA9llo");
  ZelTime time;
  time.FromDaySeconds(10, 3600);
  ZelArray empty(pool_, kOwnerZel);
  ZelArray items(pool_, kOwnerZel);
  items.Append(1);
  // The bit pattern is 0xFFFFFFFE; the expected -2 shows that elements are printed as signed
  // numbers.
  items.Append(static_cast<uint32_t>(-2));
  items.Append(300000);

  struct Case {
    std::function<void(ZelDumper&)> call;
    const char* text;
  } cases[] = {
      {[](ZelDumper& d) { d.DumpBool("on", 5); }, "on {true}\n"},
      {[](ZelDumper& d) { d.DumpBool("on", 0); }, "on {false}\n"},
      {[](ZelDumper& d) { d.DumpInt("n", -3); }, "n {-3}\n"},
      {[](ZelDumper& d) { d.DumpHex("h", 0xBEEF); }, "h {0xbeef}\n"},
      {[](ZelDumper& d) { d.DumpHex("h", 0xFFFFFFFF); }, "h {0xffffffff}\n"},
      {[](ZelDumper& d) { d.DumpId("id", 1234, -1); }, "id {1234/-1}\n"},
      {[](ZelDumper& d) { d.DumpCString("s", "abc"); }, "s {abc}\n"},
      {[](ZelDumper& d) { d.DumpCString("s", nullptr); }, "s {(null)}\n"},
      {[&](ZelDumper& d) { d.DumpString("u", text); }, "u {h\xC3\xA9llo}\n"},
      {[](ZelDumper& d) { d.DumpString("u", nullptr); }, "u {(null)}\n"},
      {[&](ZelDumper& d) { d.DumpTime("t", time); }, "t {10 3600}\n"},
      {[&](ZelDumper& d) { d.DumpIntArray("a", &items); }, "a {1 -2 300000}\n"},
      {[&](ZelDumper& d) { d.DumpIntArray("a", &empty); }, "a {}\n"},
      {[](ZelDumper& d) { d.DumpIntArray("a", nullptr); }, "a {}\n"},
      {[](ZelDumper& d) { d.DumpField("f", "%s=%d", "x", 7); }, "f {x=7}\n"},
      {[](ZelDumper& d) { d.Printf("raw %d", 1); }, "raw 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Capture(c.call), c.text);
}

TEST_F(ZelDumperTest, BlocksNestWithFourBlanksALevel) {
  // Starts at a value the dumper should not give, so the final 0 proves that the callback ran and
  // that each Begin was matched.
  int32_t level = -1;
  std::string out = Capture([&](ZelDumper& d) {
    d.Begin("context");
    d.Begin("screen");
    d.DumpInt("x", 2);
    d.End();
    d.DumpBool("shown", 1);
    d.End();
    level = d.Level();
  });
  EXPECT_EQ(out,
            "context {\n"
            "    screen {\n"
            "        x {2}\n"
            "    }\n"
            "    shown {true}\n"
            "}\n");
  EXPECT_EQ(level, 0);
}

TEST_F(ZelDumperTest, ChannelNumberTexts) {
  struct Case {
    // With the top bit set the number has two parts: bits 0-15 give the first and bits 16-30 the
    // second. 0x80070002 reads as 2-7, and 0xFFFF0005 as 5-32767 because the top bit is left out
    // of the second part. The word with all bits set, -1, is the exception and gives question
    // marks.
    int32_t word;
    const char* text;
  } cases[] = {
      {-1, "???"},
      {static_cast<int32_t>(0x80000000u | (7u << 16) | 2u), "2-7"},
      {static_cast<int32_t>(0xFFFF0000u | 5u), "5-32767"},
      {7, "7"},
      {0x00030009, "9"},  // only bits 0-15 count for a one-part number
      {0, "0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ZelDumperChannelNumber(c.word), c.text) << c.word;
  EXPECT_STREQ(ZelDumperBoolName(-4), "true");
  EXPECT_STREQ(ZelDumperBoolName(0), "false");
}

TEST_F(ZelDumperTest, EachStateDumpReplacesTheFile) {
  std::string path = KeluPath(kZelStateDumpPath);
  EXPECT_EQ(path, kelutest::Root() + "/tmp/vxstate");
  // Two equal rounds: a dumper that appended would leave the block in the file twice.
  for (int i = 0; i < 2; i++) {
    ZelDumper d(path.c_str());
    ASSERT_TRUE(d.IsOpen());
    d.Begin("recorder");
    d.DumpInt("state", 3);
    d.End();
  }
  EXPECT_EQ(kelutest::ReadFile(path), "recorder {\n    state {3}\n}\n");
  {
    // A reader meanwhile finds the last dump whole, never a truncated one.
    ZelDumper d(path.c_str());
    ASSERT_TRUE(d.IsOpen());
    d.Begin("context");
    // The rows come to about 28 KB, more than a usual stdio buffer holds, so part of the dump has
    // been written out before the old file is read back.
    for (int i = 0; i < 2000; i++) d.DumpInt("row", i);
    d.End();
    EXPECT_EQ(kelutest::ReadFile(path), "recorder {\n    state {3}\n}\n");
  }
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(kelutest::ReadFile(path).rfind("context {\n    row {0}\n", 0), 0u);
  // The name with .new added must be gone once the dump is complete.
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ZelDumperTest, AFileThatCannotBeOpenedSwallowsTheDump) {
  std::string target = kelutest::Root() + "/target";
  kelutest::WriteFile(target, "keep");
  std::string link = KeluPath(kZelStateDumpPath);
  // A symbolic link now stands at the dump path. Opening must refuse it rather than follow it, or
  // the dump would overwrite the target's text.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Two causes of failure, a link in the last place and a missing folder, must behave alike.
  for (const std::string& path : {link, KeluPath("/no/such/folder/vxstate")}) {
    ZelDumper d(path.c_str());
    EXPECT_FALSE(d.IsOpen());
    d.Begin("context");
    d.DumpCString("screen", "main");
    d.DumpIntArray("a", nullptr);
    d.End();
    EXPECT_EQ(d.Level(), 0);
  }
  EXPECT_EQ(kelutest::ReadFile(target), "keep");
}

}  // namespace
