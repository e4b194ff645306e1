/*
 * Checks the binary record format and its readers and writers from both sides: bytes packed from
 * values must equal images written by hand, and those images must read back to the same values.
 * Memory blocks come first, then the readers stacked on another reader (a window, and bytes put in
 * front), then files. Two small subclasses record the calls or marks they receive, and a stdio
 * reader serves as the model for the file reader. The tests build on a shared contract: a failed
 * read gives zeros and sets a flag that stays set. The file tests create their fixtures under one
 * folder made in SetUp.
 */
#include "runtime/packer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one pack call against a scratch block and returns the bytes it produced. The image must fit
// in 16 bytes, because Size also counts bytes that found no room.
Bytes Packed(void (*pack)(Packer*, int64_t), int64_t value) {
  uint8_t block[16];
  // With this filler, a byte that was counted but not written shows up as 0xee in the returned
  // image.
  memset(block, 0xee, sizeof block);
  BlockPacker p(block, sizeof block);
  pack(&p, value);
  EXPECT_EQ(p.Failed(), 0);
  return Bytes(block, block + p.Size());
}

// The lambda captures nothing, so it converts to the plain function pointer Packed takes. The
// value travels as int64_t and is cast back without loss, since it began as an int32_t.
Bytes VarIntBytes(int32_t value) {
  return Packed([](Packer* p, int64_t v) { p->PackVarInt(static_cast<int32_t>(v)); }, value);
}

// Expected images written out by hand from the format table.
struct VarIntCase {
  int32_t value;
  Bytes image;
};

// Pairs sit on both sides of each change of length. One to four bytes carry 7, 14, 21 and 28 bits
// in two's complement, after lead bits 0, 10, 110 and 1110. So -65 is 0x3fbf in 14 bits, and with
// 0x80 added on top it becomes bf bf. Wider values take a lead of f0, or f7 when negative, and
// then four big-endian bytes.
const VarIntCase kVarInts[] = {
    {0, {0x00}},
    {1, {0x01}},
    {-1, {0x7f}},
    {63, {0x3f}},
    {-64, {0x40}},
    {64, {0x80, 0x40}},
    {-65, {0xbf, 0xbf}},
    {8191, {0x9f, 0xff}},
    {-8192, {0xa0, 0x00}},
    {8192, {0xc0, 0x20, 0x00}},
    {-8193, {0xdf, 0xdf, 0xff}},
    {(1 << 20) - 1, {0xcf, 0xff, 0xff}},
    {-(1 << 20), {0xd0, 0x00, 0x00}},
    {1 << 20, {0xe0, 0x10, 0x00, 0x00}},
    {-(1 << 20) - 1, {0xef, 0xef, 0xff, 0xff}},
    {(1 << 27) - 1, {0xe7, 0xff, 0xff, 0xff}},
    {-(1 << 27), {0xe8, 0x00, 0x00, 0x00}},
    {1 << 27, {0xf0, 0x08, 0x00, 0x00, 0x00}},
    {-(1 << 27) - 1, {0xf7, 0xf7, 0xff, 0xff, 0xff}},
    {0x12345678, {0xf0, 0x12, 0x34, 0x56, 0x78}},
    {INT32_MAX, {0xf0, 0x7f, 0xff, 0xff, 0xff}},
    {INT32_MIN, {0xf7, 0x80, 0x00, 0x00, 0x00}},
};

TEST(PackerTest, VarIntImagesAtEveryLengthBoundary) {
  for (const VarIntCase& c : kVarInts) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(VarIntBytes(c.value), c.image);

    // The reader gets exactly the image's length, so AtEnd proves that it used neither fewer nor
    // more bytes than the packer made.
    BlockUnpacker u(c.image.data(), static_cast<uint32_t>(c.image.size()));
    EXPECT_EQ(u.UnpackVarInt(), c.value);
    EXPECT_EQ(u.Failed(), 0);
    EXPECT_EQ(u.AtEnd(), 1);
  }
}

// In the five-byte form the value comes wholly from the four bytes after the lead, so the lead
// must be one of two exact values. Others in the 0xf1 to 0xff range are errors, not alternative
// spellings.
TEST(PackerTest, VarIntReaderTakesOnlyTheTwoFiveByteLeads) {
  const uint8_t minusOne[] = {0xf7, 0xff, 0xff, 0xff, 0xff};
  BlockUnpacker u(minusOne, sizeof minusOne);
  EXPECT_EQ(u.UnpackVarInt(), -1);
  EXPECT_EQ(u.Failed(), 0);

  // The lead byte states the form, not the sign: 0xf0 is taken as is.
  const uint8_t f0[] = {0xf0, 0xff, 0xff, 0xff, 0xfe};
  BlockUnpacker u2(f0, sizeof f0);
  EXPECT_EQ(u2.UnpackVarInt(), -2);
  EXPECT_EQ(u2.Failed(), 0);

  for (int lead = 0xf1; lead <= 0xff; lead++) {
    if (lead == 0xf7) continue;
    SCOPED_TRACE(lead);
    // Four more bytes follow the bad lead, so the failure cannot come from running out of data.
    const uint8_t bad[] = {static_cast<uint8_t>(lead), 0x01, 0x02, 0x03, 0x04};
    BlockUnpacker b(bad, sizeof bad);
    EXPECT_EQ(b.UnpackVarInt(), 0);
    EXPECT_NE(b.Failed(), 0);
    // The lead itself is consumed before it is rejected, while the four bytes after it are left
    // unread.
    EXPECT_EQ(b.Tell(), 1u);
  }
}

TEST(PackerTest, TruncatedVarIntFailsAndStaysFailed) {
  // Each image ends before the length its lead announces: ef promises four bytes and has three, f7
  // promises five and has one. The empty one fails on the lead itself.
  const Bytes truncated[] = {
      {},
      {0x80},
      {0xc0, 0x20},
      {0xef, 0xef, 0xff},
      {0xf0, 0x08, 0x00, 0x00},
      {0xf7},
  };
  for (const Bytes& t : truncated) {
    SCOPED_TRACE(t.size());
    BlockUnpacker u(t.data(), static_cast<uint32_t>(t.size()));
    EXPECT_EQ(u.UnpackVarInt(), 0);
    EXPECT_NE(u.Failed(), 0);
  }

  // Later good reads deliver their bytes, but the flag never clears.
  const uint8_t data[] = {0xc0, 0x20};
  BlockUnpacker u(data, sizeof data);
  EXPECT_EQ(u.UnpackVarInt(), 0);
  EXPECT_NE(u.Failed(), 0);
  // The lead was taken, but the two bytes it asked for were not there, so the position stops after
  // the lead. That is why the next GetByte returns 0x20.
  EXPECT_EQ(u.Tell(), 1u);
  EXPECT_EQ(u.GetByte(), 0x20);
  EXPECT_NE(u.Failed(), 0);
}

// A packer that records how it was driven.
class TracePacker : public Packer {
 public:
  // Each call leaves one entry that includes its length, so a four-byte piece is logged as
  // "bytes4" and can be told from four single bytes.
  void PutBytes(const void* data, uint32_t length) override {
    calls.push_back("bytes" + std::to_string(length));
    out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  }
  void PutByte(uint8_t byte) override {
    calls.push_back("byte");
    out.push_back(byte);
  }
  // Seeking does nothing here; the position is simply the number of bytes collected so far.
  void Seek(uint32_t) override {}
  uint32_t Tell() override { return static_cast<uint32_t>(out.size()); }

  std::vector<std::string> calls;
  Bytes out;
};

// The split into calls matters because BlockPacker drops a piece that does not fit as a whole. A
// long form sent in one PutBytes is therefore stored complete or not at all, not torn in the
// middle.
TEST(PackerTest, VarIntShortFormByPutByteLongFormsInOnePutBytes) {
  // The values climb through the five lengths: 5 fits in 7 bits, 100 in 14, 10000 in 21, 1 << 21
  // in 28, and -(1 << 30) needs the five-byte form.
  TracePacker p;
  p.PackVarInt(5);
  p.PackVarInt(100);
  p.PackVarInt(10000);
  p.PackVarInt(1 << 21);
  p.PackVarInt(-(1 << 30));
  p.PackU16(1);
  p.PackU32(1);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"byte", "bytes2", "bytes3", "bytes4", "bytes5", "bytes2",
                                               "bytes4"}));
}

TEST(PackerTest, WordsAreBigEndian) {
  uint8_t block[6];
  BlockPacker p(block, sizeof block);
  p.PackU16(0x1234);
  p.PackU32(0xdeadbeef);
  EXPECT_EQ(p.Failed(), 0);
  EXPECT_EQ(Bytes(block, block + 6), (Bytes{0x12, 0x34, 0xde, 0xad, 0xbe, 0xef}));

  // Both words have their top bit set, which would show up if a byte or the result were
  // sign-extended on the way. The seventh byte is there for the short read below.
  const uint8_t image[] = {0xff, 0xfe, 0x80, 0x00, 0x00, 0x01, 0x00};
  BlockUnpacker u(image, sizeof image);
  EXPECT_EQ(u.UnpackU16(), 0xfffe);
  EXPECT_EQ(u.UnpackU32(), 0x80000001u);
  EXPECT_EQ(u.Failed(), 0);
  // One byte left: a word read fails, yields 0 and does not move.
  EXPECT_EQ(u.UnpackU16(), 0);
  EXPECT_NE(u.Failed(), 0);
  EXPECT_EQ(u.Tell(), 6u);
}

TEST(PackerTest, BlockPackerOverflowKeepsCountingAndWritesNothingPastTheEnd) {
  // The array has six bytes but the packer is told of four, so the last two act as guards against
  // writing past the end.
  uint8_t block[6];
  memset(block, 0xee, sizeof block);
  BlockPacker p(block, 4);
  p.PutBytes("abc", 3);
  EXPECT_EQ(p.Failed(), 0);
  // One byte of room is left, yet 'd' is not stored: a piece that does not fit is dropped whole.
  // Size still grows from 3 to 6, so it tells how large the block would have to be.
  p.PutBytes("def", 3);
  EXPECT_NE(p.Failed(), 0);
  EXPECT_EQ(p.Size(), 6u);
  EXPECT_EQ(Bytes(block, block + 6), (Bytes{'a', 'b', 'c', 0xee, 0xee, 0xee}));

  p.PutByte('x');  // past the end: counted, not stored
  EXPECT_EQ(p.Size(), 7u);
  EXPECT_EQ(block[4], 0xee);
}

TEST(PackerTest, BlockPackerPutByteFillsToTheLastByteAndSeekIsBounded) {
  uint8_t block[2];
  BlockPacker p(block, 2);
  p.PutByte(1);
  p.PutByte(2);
  EXPECT_EQ(p.Failed(), 0);
  p.Seek(2);  // the end itself is a valid place
  EXPECT_EQ(p.Failed(), 0);
  EXPECT_EQ(p.Tell(), 2u);
  // Moving back and writing replaces a byte in place, and the byte after it keeps its value.
  p.Seek(0);
  p.PutByte(9);
  EXPECT_EQ(block[0], 9);
  EXPECT_EQ(block[1], 2);
  // Place 3 is beyond the two-byte block, so the seek fails and the position stays at 1, where
  // PutByte(9) left it.
  p.Seek(3);
  EXPECT_NE(p.Failed(), 0);
  EXPECT_EQ(p.Tell(), 1u);
}

// Packing into no block at all is a way to measure a record. Failed is set because nothing fits,
// so a caller measuring this way must look at Size and ignore the flag. 300 lies between 64 and
// 8191 and so counts two bytes.
TEST(PackerTest, EmptyBlockSizesARecord) {
  BlockPacker p(nullptr, 0);
  p.PackU32(7);
  p.PackVarInt(300);
  p.PutBytes("hello", 5);
  EXPECT_NE(p.Failed(), 0);
  EXPECT_EQ(p.Size(), 4u + 2u + 5u);
}

TEST(PackerTest, BlockUnpackerShortReadZeroFillsAndStays) {
  const uint8_t data[] = {1, 2, 3};
  BlockUnpacker u(data, sizeof data);
  uint8_t buf[4];
  memset(buf, 0xaa, sizeof buf);
  // Four bytes are asked for and three exist. The whole buffer is zeroed, rather than filled with
  // the three that were there, and the position stays at 0 so that the exact read below can still
  // get them.
  u.GetBytes(buf, 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_NE(u.Failed(), 0);
  EXPECT_EQ(u.Tell(), 0u);
  EXPECT_EQ(u.SRemaining(), 3u);

  u.GetBytes(buf, 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
  // All three bytes are used up, so a single-byte read yields 0 and the reader stays at its end.
  EXPECT_EQ(u.GetByte(), 0);
  EXPECT_EQ(u.AtEnd(), 1);

  // Although the failed flag is already set, a block reader still seeks and delivers data.
  // FileUnpacker differs here, as its own test shows.
  u.Seek(1);
  EXPECT_EQ(u.GetByte(), 2);
  u.Seek(100);  // clamped to the end
  EXPECT_EQ(u.Tell(), 3u);
  EXPECT_EQ(u.SRemaining(), 0u);
}

// A block reader that records the marks asked of it.
class MarkedUnpacker : public BlockUnpacker {
 public:
  using BlockUnpacker::BlockUnpacker;
  // The entry keeps sign and offset in order, such as "+1" for a mark taken at 1 and "-1" for its
  // release.
  void AddMark(uint32_t offset) override { marks.push_back("+" + std::to_string(offset)); }
  void DropMark(uint32_t offset) override { marks.push_back("-" + std::to_string(offset)); }
  std::vector<std::string> marks;
};

TEST(PackerTest, MarkpointRestoresAndReleasesItsMark) {
  const uint8_t data[] = {10, 11, 12, 13};
  MarkedUnpacker u(data, sizeof data);
  u.GetByte();
  {
    // The markpoint takes the reader's position when it is built, which is 1 after one GetByte,
    // and announces it through AddMark. Its destructor makes the matching DropMark call.
    Unpacker::Markpoint mark(&u);
    EXPECT_EQ(mark.Offset(), 1u);
    u.GetByte();
    u.GetByte();
    // Two bytes were read since the mark, so the position is 3. Restore moves it back to 1, where
    // the byte is 11.
    u.Restore(mark);
    EXPECT_EQ(u.GetByte(), 11);
  }
  // This is checked after the inner block closes, because the release is recorded by the
  // markpoint's destructor.
  EXPECT_EQ(u.marks, (std::vector<std::string>{"+1", "-1"}));
}

TEST(PackerTest, SubUnpackerIsAWindowOfItsParent) {
  uint8_t data[16];
  // Each byte tells its own offset: 0x3a is the byte at offset 10. A read from the wrong place is
  // thus visible in its value.
  for (int i = 0; i < 16; i++) data[i] = static_cast<uint8_t>(0x30 + i);
  MarkedUnpacker parent(data, sizeof data);
  parent.Seek(10);

  // The window starts where the parent stands, at offset 10, and counts its own offsets from 0. It
  // reads through the parent, so the parent's position moves along with it.
  SubUnpacker sub(&parent, 2);
  EXPECT_EQ(sub.Tell(), 0u);
  EXPECT_EQ(sub.SRemaining(), 2u);
  EXPECT_EQ(sub.GetByte(), 0x3a);
  EXPECT_EQ(sub.Tell(), 1u);
  EXPECT_EQ(sub.GetByte(), 0x3b);
  EXPECT_EQ(sub.Failed(), 0);
  // The window's two bytes are gone, so this read fails in the window without touching the parent,
  // which stays at 12.
  EXPECT_EQ(sub.GetByte(), 0);
  EXPECT_NE(sub.Failed(), 0);
  EXPECT_EQ(parent.Failed(), 0);  // the parent still had bytes
  EXPECT_EQ(parent.Tell(), 12u);

  SubUnpacker sub2(&parent, 3);  // 12..14
  uint8_t buf[4] = {9, 9, 9, 9};
  // Four bytes do not fit in a window of three. The read is refused before the parent is asked, so
  // the parent neither moves nor fails.
  sub2.GetBytes(buf, 4);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_NE(sub2.Failed(), 0);
  EXPECT_EQ(parent.Tell(), 12u);

  // Offset 2 in a window that begins at 12 is offset 14 in the parent, where the byte is 0x3e. It
  // is the window's last byte, hence AtEnd after it.
  sub2.Seek(2);
  EXPECT_EQ(parent.Tell(), 14u);
  EXPECT_EQ(sub2.GetByte(), 0x3e);
  EXPECT_EQ(sub2.AtEnd(), 1);

  // Seeking past the window is allowed, but nothing is left to read there.
  sub2.Seek(4);
  EXPECT_EQ(sub2.SRemaining(), 0u);
  EXPECT_EQ(sub2.AtEnd(), 1);

  // Marks are passed on in the parent's offsets.
  sub2.Seek(1);
  { Unpacker::Markpoint m(&sub2); }
  // The mark was taken at offset 1 of the window, and 12 + 1 gives 13 in the parent.
  EXPECT_EQ(parent.marks, (std::vector<std::string>{"+13", "-13"}));
}

TEST(PackerTest, PrependForwardReadsOnButNeverBack) {
  const uint8_t parentData[] = {'x', 'x', 'c', 'd'};
  MarkedUnpacker parent(parentData, sizeof parentData);
  // The parent starts in the middle, so the x bytes must not turn up, and two of its bytes remain
  // to follow the two put in front.
  parent.Seek(2);

  PrependUnpacker::Forward f("ab", 2, &parent);
  EXPECT_EQ(f.SRemaining(), 4u);
  EXPECT_EQ(f.GetByte(), 'a');
  EXPECT_EQ(f.GetByte(), 'b');
  EXPECT_EQ(f.GetByte(), 'c');
  EXPECT_EQ(f.GetByte(), 'd');
  EXPECT_EQ(f.Failed(), 0);
  EXPECT_EQ(f.Tell(), 4u);
  EXPECT_EQ(f.AtEnd(), 1);
  // Going back is refused with a failure, and the position stays at 4 instead of moving.
  f.Seek(1);
  EXPECT_NE(f.Failed(), 0);
  EXPECT_EQ(f.Tell(), 4u);

  PrependUnpacker::Forward g("ab", 2, &parent);
  Unpacker* asReader = &g;
  asReader->AddMark(0);
  EXPECT_NE(g.Failed(), 0);
  // A forward reader could not return to a mark, so it fails the request itself and passes nothing
  // on to the parent.
  EXPECT_TRUE(parent.marks.empty());
}

TEST(PackerTest, PrependReadSpanningBothSources) {
  const uint8_t parentData[] = {'c', 'd', 'e'};
  BlockUnpacker parent(parentData, sizeof parentData);
  PrependUnpacker::Forward f("ab", 2, &parent);
  f.GetByte();
  char buf[4] = {};
  // One of the two front bytes is already used, so this single read takes 'b' from the front and
  // 'c' and 'd' from the parent.
  f.GetBytes(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  // Offsets run over both sources: 5 less the two front bytes is offset 3 in the parent, which is
  // its end.
  f.Seek(5);  // forward is fine
  EXPECT_EQ(f.Failed(), 0);
  EXPECT_EQ(parent.Tell(), 3u);
  EXPECT_EQ(f.SRemaining(), 0u);
  f.GetBytes(buf, 1);  // the parent runs dry
  EXPECT_NE(f.Failed(), 0);
}

TEST(PackerTest, PrependSeekableGoesBackAndHoldsAParentMark) {
  const uint8_t parentData[] = {'x', 'c', 'd'};
  MarkedUnpacker parent(parentData, sizeof parentData);
  parent.Seek(1);
  {
    // Going back needs the parent to be able to return too, so the reader marks the parent's
    // position, 1, as soon as it is built and releases the mark when it is destroyed.
    PrependUnpacker::Seekable s("ab", 2, &parent);
    EXPECT_EQ(parent.marks, (std::vector<std::string>{"+1"}));
    char buf[4] = {};
    s.GetBytes(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Offset 1 lies in the front bytes, so the parent has to be rewound to its starting place as
    // well. Otherwise 'c' could not be read again after 'b'.
    s.Seek(1);
    EXPECT_EQ(parent.Tell(), 1u);
    EXPECT_EQ(s.GetByte(), 'b');
    EXPECT_EQ(s.GetByte(), 'c');
    EXPECT_EQ(s.Failed(), 0);
    EXPECT_EQ(s.SRemaining(), 1u);
  }
  EXPECT_EQ(parent.marks, (std::vector<std::string>{"+1", "-1"}));
}

TEST(PackerTest, PrependRefusesAMovedParentAndTooManyBytes) {
  const uint8_t parentData[] = {'c', 'd'};
  BlockUnpacker parent(parentData, sizeof parentData);
  PrependUnpacker::Forward f("ab", 2, &parent);
  // The reader on top relies on the parent standing where it left it. After this direct read the
  // parent is at 1 instead of 0, so the next read through f fails even though its two bytes are in
  // front.
  parent.GetByte();  // used directly while in use
  char buf[2] = {'?', '?'};
  f.GetBytes(buf, 2);
  EXPECT_NE(f.Failed(), 0);
  EXPECT_EQ(f.Tell(), 0u);
  EXPECT_EQ(parent.Tell(), 1u);

  std::string many(PrependUnpacker::kMaxPrepend, 'z');
  PrependUnpacker::Forward full(many.data(), PrependUnpacker::kMaxPrepend, &parent);
  EXPECT_EQ(full.Failed(), 0);
  // The parent has one unread byte left, which comes on top of the largest allowed front part.
  EXPECT_EQ(full.SRemaining(), PrependUnpacker::kMaxPrepend + 1);

  std::string tooMany(PrependUnpacker::kMaxPrepend + 1, 'z');
  PrependUnpacker::Forward over(tooMany.data(), PrependUnpacker::kMaxPrepend + 1, &parent);
  EXPECT_NE(over.Failed(), 0);
  EXPECT_EQ(over.SRemaining(), 1u);  // nothing kept
}

// ---- files -----------------------------------------------------------------

class FilePackerTest : public ::testing::Test {
 protected:
  // FilePacker creates a file but not its folder, so the folder has to exist before each test.
  void SetUp() override { ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/packed"))); }
  // FilePacker and FileUnpacker take box paths, while stat, symlink and the test helpers need the
  // path on the host.
  static std::string Host(const char* boxPath) { return KeluPath(boxPath); }
};

TEST_F(FilePackerTest, RoundTripMatchesTheByteImage) {
  {
    // The inner block ends the packer's life before the file is read, so that what it still
    // buffers reaches the file.
    FilePacker p("/var/packed/record");
    ASSERT_EQ(p.Failed(), 0);
    p.PackU32(0);  // patched below
    p.PackU16(0xbeef);
    p.PackVarInt(-65);
    p.PackVarInt(1 << 27);
    p.PutByte('!');
    // The sizes add up as 4 + 2 + 2 + 5 + 1 = 14. That total is then written over the first four
    // bytes, as a record that states its own length would do.
    EXPECT_EQ(p.Tell(), 14u);
    p.Seek(0);
    p.PackU32(14);
    EXPECT_EQ(p.Failed(), 0);
  }
  const std::string image = kelutest::ReadFile(Host("/var/packed/record"));
  // The length is given because the image contains zero bytes, which would otherwise end the
  // string at its first character.
  EXPECT_EQ(image, std::string("\x00\x00\x00\x0e\xbe\xef\xbf\xbf\xf0\x08\x00\x00\x00!", 14));
  struct stat st;
  ASSERT_EQ(stat(Host("/var/packed/record").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  FileUnpacker u("/var/packed/record");
  ASSERT_EQ(u.Failed(), 0);
  EXPECT_EQ(u.SRemaining(), 14u);
  EXPECT_EQ(u.UnpackU32(), 14u);
  EXPECT_EQ(u.UnpackU16(), 0xbeef);
  EXPECT_EQ(u.UnpackVarInt(), -65);
  EXPECT_EQ(u.UnpackVarInt(), 1 << 27);
  EXPECT_EQ(u.Tell(), 13u);
  EXPECT_EQ(u.GetByte(), '!');
  EXPECT_EQ(u.AtEnd(), 1);
  EXPECT_EQ(u.Failed(), 0);

  u.Seek(100);  // clamped to the size
  EXPECT_EQ(u.Tell(), 14u);
  u.Seek(4);
  EXPECT_EQ(u.UnpackU16(), 0xbeef);

  // Past the end: zeros, the flag, and then the reader stays put.
  uint8_t buf[20];
  // The filler shows that the reader itself clears the whole buffer, including the part for which
  // no file data exists.
  memset(buf, 0xaa, sizeof buf);
  u.GetBytes(buf, sizeof buf);
  EXPECT_NE(u.Failed(), 0);
  EXPECT_EQ(Bytes(buf, buf + 20), Bytes(20, 0));
  EXPECT_EQ(u.GetByte(), 0);
  u.Seek(0);
  EXPECT_EQ(u.Tell(), 0u);
  // The file begins with 14, yet a failed file reader gives 0 even after a seek to the start. Its
  // failure is final for reads as well as for the flag.
  EXPECT_EQ(u.UnpackU32(), 0u);
}

TEST_F(FilePackerTest, GetByteAtTheEndFails) {
  { FilePacker p("/var/packed/one"); p.PutByte(7); }
  FileUnpacker u("/var/packed/one");
  EXPECT_EQ(u.GetByte(), 7);
  EXPECT_EQ(u.Failed(), 0);
  EXPECT_EQ(u.GetByte(), 0);
  EXPECT_NE(u.Failed(), 0);
  // A failed file reader answers Tell with 0, not with the 1 it had reached.
  EXPECT_EQ(u.Tell(), 0u);
}

TEST_F(FilePackerTest, MissingFileOrFolderFails) {
  FileUnpacker u("/var/packed/absent");
  EXPECT_NE(u.Failed(), 0);
  EXPECT_EQ(u.SRemaining(), 0u);
  EXPECT_EQ(u.UnpackVarInt(), 0);

  FilePacker p("/var/nofolder/record");
  EXPECT_NE(p.Failed(), 0);
  // Calls on a packer whose open failed have no file to reach, and the position stays at 0.
  p.PackU32(1);
  p.Seek(0);
  EXPECT_EQ(p.Tell(), 0u);
}

TEST_F(FilePackerTest, RefusesToWriteThroughALink) {
  kelutest::WriteFile(Host("/var/packed/target"), "keep");
  ASSERT_EQ(symlink(Host("/var/packed/target").c_str(), Host("/var/packed/link").c_str()), 0);
  FilePacker p("/var/packed/link");
  EXPECT_NE(p.Failed(), 0);
  // The open was refused, so these bytes go nowhere, and the file behind the link keeps its text.
  p.PutBytes("overwrite", 9);
  EXPECT_EQ(kelutest::ReadFile(Host("/var/packed/target")), "keep");
}

TEST_F(FilePackerTest, ReadsStopAtTheMeasuredSizeWhenTheFileGrows) {
  kelutest::WriteFile(Host("/var/packed/growing"), "ab");
  FileUnpacker u("/var/packed/growing");
  // The reader measured two bytes at the open and holds to that, so the four bytes added now do
  // not become readable.
  kelutest::WriteFile(Host("/var/packed/growing"), "abcdef");
  char buf[3];
  u.GetBytes(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(u.Failed(), 0);
  EXPECT_EQ(u.GetByte(), 0);
  EXPECT_NE(u.Failed(), 0);
  EXPECT_EQ(u.SRemaining(), 0u);
}

// The reading a file reader must answer, in plain stdio: the size measured
// at the open, a read past it or short of it failing with zeros, a failed
// reader's Seek doing nothing and its Tell answering 0.
class StdioReader : public Unpacker {
 public:
  // The end starts at -1, so a failed open, seek or tell falls into the one failure branch. The
  // total stays 0 then, and the size check in GetBytes refuses further data.
  explicit StdioReader(const std::string& host) : pFileM(fopen(host.c_str(), "re")) {
    off_t end = -1;
    if (pFileM && fseeko(pFileM, 0, SEEK_END) == 0) end = ftello(pFileM);
    if (end < 0 || fseeko(pFileM, 0, SEEK_SET) != 0) fFailedM = 1;
    else sTotalM = static_cast<uint32_t>(end);
  }
  ~StdioReader() override {
    if (pFileM) fclose(pFileM);
  }
  void GetBytes(void* buffer, uint32_t length) override {
    // The subtraction cannot wrap, because reads and seeks keep sReadM within sTotalM. The short
    // fread catches a file that became smaller after it was measured. On failure sReadM does not
    // move, so SRemaining keeps its last value.
    if (fFailedM || length > sTotalM - sReadM || fread(buffer, 1, length, pFileM) < length) {
      fFailedM = 1;
      memset(buffer, 0, length);
      return;
    }
    sReadM += length;
  }
  uint32_t SRemaining() override { return sTotalM - sReadM; }
  void Seek(uint32_t offset) override {
    if (fFailedM) return;
    sReadM = offset < sTotalM ? offset : sTotalM;
    if (fseeko(pFileM, static_cast<off_t>(sReadM), SEEK_SET) != 0) fFailedM = 1;
  }
  uint32_t Tell() override { return fFailedM ? 0 : sReadM; }

 private:
  FILE* pFileM;
  uint32_t sTotalM = 0;
  uint32_t sReadM = 0;
};

// The file reader answers every read as a plain stdio stream read byte by
// byte would, across
// block edges, past the end, after seeks back and forth and beyond the end,
// and after a failure; a file cut short after it was opened fails both at
// the same read.
TEST_F(FilePackerTest, FileReaderAnswersAsPlainStdioDoes) {
  constexpr uint32_t kBlock = FileUnpacker::kBlockBytes;
  // Three full blocks and a partial one, so the cases reach inner block edges as well as a last
  // block that is not full.
  const uint32_t size = 3 * kBlock + 1234;
  std::string bytes(size, '\0');
  // The product alone repeats after 256 bytes. The i / 7 term moves bytes that far apart by 36 or
  // 37, so data from a wrong place does not match by chance.
  for (uint32_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    enum Op { kByte, kBytes, kSeek, kVarInt, kCut };
  struct Step {
    Op op;
    // A length for kBytes, an offset for kSeek and the new file size for kCut; kByte and kVarInt
    // ignore it.
    uint32_t n;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"bytes across a block edge", {{kSeek, kBlock - 2}, {kByte, 0}, {kByte, 0}, {kByte, 0}, {kBytes, 5}}},
      {"a piece across two edges", {{kSeek, 10}, {kBytes, 2 * kBlock + 100}, {kByte, 0}}},
      {"seek back a little and on", {{kBytes, kBlock + 50}, {kSeek, kBlock - 20}, {kBytes, 40}, {kVarInt, 0}}},
      {"the last byte, then past the end", {{kSeek, size - 1}, {kByte, 0}, {kByte, 0}, {kSeek, 0}, {kByte, 0}}},
      {"more than is left", {{kSeek, size - 10}, {kBytes, 11}, {kBytes, 1}, {kSeek, 5}}},
      {"a seek beyond the end", {{kSeek, size + 1000}, {kByte, 0}}},
      {"an empty read at the end", {{kSeek, size}, {kBytes, 0}, {kByte, 0}}},
      {"varints over the whole file", {{kVarInt, 0}, {kSeek, 3 * kBlock - 1}, {kVarInt, 0}, {kVarInt, 0}}},
      {"cut short after opening", {{kBytes, 100}, {kCut, kBlock + 10}, {kSeek, kBlock + 5}, {kBytes, 4}, {kBytes, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew for each case, because kCut shortens them.
    kelutest::WriteFile(Host("/var/packed/a"), bytes);
    kelutest::WriteFile(Host("/var/packed/b"), bytes);
    StdioReader want(Host("/var/packed/a"));
    FileUnpacker got("/var/packed/b");
    ASSERT_EQ(got.Failed(), 0);
    ASSERT_EQ(got.SRemaining(), size);
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      switch (s.op) {
        case kByte:
          EXPECT_EQ(got.GetByte(), want.GetByte());
          break;
        case kBytes: {
          // The two fillers differ, so a reader that leaves its buffer untouched cannot pass as
          // equal.
          std::string a(s.n, 'x'), b(s.n, 'y');
          want.GetBytes(a.data(), s.n);
          got.GetBytes(b.data(), s.n);
          EXPECT_TRUE(a == b);
          break;
        }
        case kSeek:
          want.Seek(s.n);
          got.Seek(s.n);
          break;
        case kVarInt:
          EXPECT_EQ(got.UnpackVarInt(), want.UnpackVarInt());
          break;
        case kCut:
          // In the case that uses this, both files end at kBlock + 10. The four bytes from kBlock
          // + 5 still exist, but the 20 after them do not, although both readers measured a longer
          // file.
          ASSERT_EQ(truncate(Host("/var/packed/a").c_str(), s.n), 0);
          ASSERT_EQ(truncate(Host("/var/packed/b").c_str(), s.n), 0);
          break;
      }
      EXPECT_EQ(got.Failed(), want.Failed());
      EXPECT_EQ(got.Tell(), want.Tell());
      EXPECT_EQ(got.SRemaining(), want.SRemaining());
    }
  }
  // One read a block, however the loader steps and seeks within it.
  kelutest::WriteFile(Host("/var/packed/b"), bytes);
  FileUnpacker once("/var/packed/b");
  // The offsets stay below kBlock, so the first fill must serve every seek and read of the loop.
  for (uint32_t i = 0; i < kBlock; i += 3) {
    once.Seek(i);
    once.GetByte();
  }
  EXPECT_EQ(once.nReadsM, 1u);
  // A missing file fails at once.
  FileUnpacker missing("/var/packed/none");
  EXPECT_EQ(missing.Failed(), 1);
  EXPECT_EQ(missing.GetByte(), 0);
  EXPECT_EQ(missing.SRemaining(), 0u);
}

TEST_F(FilePackerTest, BufferedWriteErrorIsReportedByFailed) {
  // A file size limit makes the stream's flush fail after every write call
  // already succeeded into its buffer.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The size limit and the ignored signal apply to a whole process, so they are set in a child
  // that ends right after.
  if (child == 0) {
    // By default SIGXFSZ would kill the child. When it is ignored, the write past the limit
    // returns an error instead, which the packer can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    FilePacker p("/var/packed/big");
    if (p.Failed()) _exit(2);
    char chunk[1000];
    memset(chunk, 'q', sizeof chunk);
    p.PutBytes(chunk, sizeof chunk);
    // Failed has to push the buffered 1000 bytes out to notice that only 100 are allowed. Using
    // _exit keeps the child from running the test program's exit handlers, and the status tells a
    // missed error (1) from a failed open (2).
    _exit(p.Failed() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
