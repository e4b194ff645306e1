// Field programs over encoded objects: what each store writes into a
// record, tests and loops, descriptors, and the lexer across frames.
#include <gtest/gtest.h>

#include "runtime/zelstring.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/tests/guidefixture.h"

namespace {

using guideenc::BitWriter;
using guideenc::Bytes;
using guideenc::FrameShape;
using guidetest::ChannelField;
using guidetest::GuideFixture;

// A step function is a plain function without access to the fixture, so the record it creates is
// handed to the test through this global. The reference also keeps the record for the checks after
// the parse.
ref<DbCached> gTarget;

// Run as a program step: makes a new channel record from the frame's pool and pushes it as a
// target, so that the store steps after it have somewhere to write.
ZelStatus PushChannel(ApgObject*, ApgParseFrame* frame, const ApgInstruction*) {
  gTarget = guidetest::NewChannel(frame->Pool());
  frame->PushTarget(gTarget.get());
  return kZelOk;
}

// Comes before any store step in a program. Without it a store ends with errApgNoTarget, as one of
// the cases in TestsAndLoops shows.
constexpr ApgInstruction kPush = {eFunction, 0, 0, ApgStepFunction(&PushChannel)};
constexpr ApgInstruction kEnd = {eEOP, 0, 0, {}};

// Combines the selector for the target pushed last with the field to be written, which is the form
// the store steps take as their operand.
uint32_t Key(const char* field) { return ApgTargetKey(kApgLastTarget, 0, 0) | ChannelField(field); }

// Usable only after PushChannel has run in the current test; before that gTarget is null.
DbApgChannel* Channel() { return static_cast<DbApgChannel*>(gTarget.get()); }

class FieldProgramTest : public GuideFixture {
 protected:
  // The global outlives the fixture object, so its record is released here, before the base class
  // tears down what it set up.
  void TearDown() override {
    gTarget = nullptr;
    GuideFixture::TearDown();
  }
  // Parses one object of the test type whose body is body with program.
  ZelStatus Parse(const Bytes& body, std::vector<ApgInstruction> program, const FrameShape& shape = FrameShape()) {
    // The program is installed for the test type before the object is parsed. From there the bytes
    // take the usual path: encoded into frames by shape, read by a frame source, passed through a
    // sorter that does not sort, and parsed by the object itself.
    guidetest::CurrentPrograms().body = program;
    ref<ApgFileFrameIter> source = Source(Object(5, body, 1, guidetest::kTestType, shape), shape);
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    sorter->Start();
    ref<ApgObjectIter> iter = new (pool) ApgObjectIter(sorter.get());
    // A stream that yields no object gives -1, so a broken set-up is not taken for a result of the
    // program.
    if (iter->First() != 1) return -1;
    ref<ApgState> state = new (pool) ApgState(iter.get(), nullptr, nullptr, nullptr, nullptr);
    ref<guidetest::TestObject> object = new (pool) guidetest::TestObject(5, 1, guidetest::kTestType);
    object->SetRunletItem(new (pool) guidetest::RecordingItem());
    return object->Parse(state.get());
  }
};

TEST_F(FieldProgramTest, StoresWriteTheRecordsFields) {
  BitWriter w;
  w.Put(0x12345678, 32);                      // eStoreInt
  // Two 4-bit values share one byte, 0x39, so the steps have to read by bits and not by whole
  // bytes.
  w.Put(3, 4);                                // eAddInt, 4 bits
  w.Put(9, 4);                                // eAddInt
  w.Put(0xFFFFFFFF, 32);                      // eStoreRef: none
  w.Put(77, 32);                              // eAddRef
  w.Put(5, 8);                                // eStoreExpr: length 5
  w.PutBytes(Bytes({1, 2, 3, 4, 5}));
  w.PutBytes(guideenc::MultipleStrings({{0, 0, "Channel  <img alt=\"Nine\">"}}));  // eStoreString
  w.PutBytes(Bytes({0xAB, 0xCD}));            // eStoreBytes 2 into a field that is no attribute
  // The first body byte, 0x80, is loaded into register 0 before the fields above are read, which
  // is why it stands in front of the writer's data.
  ApgInstruction setReg = {eLoadRegister, 8, 0, {}};
  Bytes body = {0x80};
  guideenc::Append(&body, w.Data());
  ZelStatus s = Parse(body, {setReg, kPush,
                             {eStoreInt, 32, Key("ApgObjectId"), {}},
                             {eAddInt, 4, Key("Category"), {}},
                             {eAddInt, 4, Key("Category"), {}},
                             {eStoreRef, 0x03, Key("DefaultProgram"), {}},
                             {eAddRef, 0x58, Key("ChannelDefinition"), {}},
                             {eStoreExpr, 8, Key("GuideInclusionExpr"), {}},
                             {eStoreString, 0, Key("ShortName"), {}},
                             {eStoreBytes, 2, ApgTargetKey(kApgLastTarget, kApgNoAttribute, 0) |
                                                  (ChannelField("PipMessageTag") & 0xFFFF), {}},
                             kEnd});
  ASSERT_EQ(kZelOk, s);
  EXPECT_EQ(0x12345678, Channel()->GetApgObjectId());
  // eAddInt appends where eStoreInt sets: two steps on the same field leave two values, 3 and then
  // 9.
  ASSERT_EQ(2, Channel()->GetCategoryCount());
  EXPECT_EQ(9, Channel()->GetCategory(1));
  // The 32 bits are still consumed; if they were not, the eAddRef after it would not find its 77.
  EXPECT_FALSE(Channel()->HasDefaultProgram()) << "0xFFFFFFFF stores nothing";
  ASSERT_EQ(1, Channel()->GetChannelDefinitionCount());
  EXPECT_EQ(77u, Channel()->GetChannelDefinition(0).idFile);
  // The second operand of the step, 0x58, becomes the subobject, while the file id comes from the
  // stream.
  EXPECT_EQ(0x58, Channel()->GetChannelDefinition(0).idSubobject);
  // Five bytes need two words, and with the count in front that makes three.
  ASSERT_EQ(3, Channel()->GetGuideInclusionExprCount()) << "the count, then the bytes four to a word";
  EXPECT_EQ(5, Channel()->GetGuideInclusionExpr(0));
  EXPECT_EQ(0x01020304, Channel()->GetGuideInclusionExpr(1));
  // The bytes fill a word from its high end, so the single fifth byte stands on top and the rest
  // is zero.
  EXPECT_EQ(0x05000000, Channel()->GetGuideInclusionExpr(2));
  ref<ZelString> name;
  Channel()->GetShortName(&name);
  // The two spaces become one and the image tag is replaced by its alt text.
  EXPECT_STREQ("Channel Nine", name->Utf8());
  ASSERT_EQ(2, Channel()->GetPipMessageTagCount());
  // The same layout as for the expression: a count, then AB CD at the top of the word. The cast is
  // needed because 0xABCD0000 does not fit a positive int32_t.
  EXPECT_EQ(static_cast<int32_t>(0xABCD0000), Channel()->GetPipMessageTag(1));
}

TEST_F(FieldProgramTest, TestsAndLoops) {
  struct Case {
    const char* name;
    Bytes body;
    std::vector<ApgInstruction> program;
    // Each eAddInt that runs appends one category, so this number tells how many adds were
    // reached. It is compared only when the program pushed a target.
    int categories;
    ZelStatus status;
  };
  const uint32_t cat = Key("Category");
  const ApgInstruction add = {eAddInt, 8, cat, {}};
  // In the loop of none, the byte 0 is the loop count and 7 is left for the last add. Skipping
  // must pair the nested loop's end with its own start: stopping at the first eEndLoop would let
  // the add behind it take the 7, and the last add would find no data. The ranges include both
  // ends, as 200 in 2..200 shows, and a failed test reads nothing from the object.
  Case cases[] = {
      {"a loop of three", {3, 10, 11, 12},
       {kPush, {eStartLoop, 8, 0, {}}, add, {eEndLoop, 0, 0, {}}, kEnd}, 3, kZelOk},
      {"a loop of none skips nested loops and tests", {0, 7},
       {kPush, {eStartLoop, 8, 0, {}}, {eStartLoopRegister, 0, 0, {}}, {eIfEqual, 0, ApgRange(0, 0), {}}, add,
        {eEndIf, 0, 0, {}}, {eEndLoop, 0, 0, {}}, add, {eEndLoop, 0, 0, {}}, add, kEnd}, 1, kZelOk},
      {"eIfEqual 1..1 with 1", {1, 7},
       {kPush, {eLoadRegister, 8, 4, {}}, {eIfEqual, 4, ApgRange(1, 1), {}}, add, {eEndIf, 0, 0, {}}, kEnd}, 1,
       kZelOk},
      {"eIfEqual 1..1 with 2", {2},
       {kPush, {eLoadRegister, 8, 4, {}}, {eIfEqual, 4, ApgRange(1, 1), {}}, add, {eEndIf, 0, 0, {}}, kEnd}, 0,
       kZelOk},
      {"eIfNotEqual 0..0 with 0", {0},
       {kPush, {eLoadRegister, 8, 4, {}}, {eIfNotEqual, 4, ApgRange(0, 0), {}}, add, {eEndIf, 0, 0, {}}, kEnd}, 0,
       kZelOk},
      {"eIfBetween 2..200 with 200", {200, 1},
       {kPush, {eLoadRegister, 8, 4, {}}, {eIfBetween, 4, ApgRange(2, 200), {}}, add, {eEndIf, 0, 0, {}}, kEnd}, 1,
       kZelOk},
      {"a loop count from a register", {2, 1, 2},
       {kPush, {eLoadRegister, 8, 9, {}}, {eStartLoopRegister, 9, 0, {}}, add, {eEndLoop, 0, 0, {}}, kEnd}, 2,
       kZelOk},
      {"a test without its end", {0}, {kPush, {eLoadRegister, 8, 4, {}}, {eIfEqual, 4, ApgRange(1, 1), {}}, add, kEnd},
       0, errApgUnmatchedBlock},
      {"the object ends first", {1}, {kPush, {eStoreInt, 32, cat, {}}, kEnd}, 0, errApgLexerExhausted},
      {"no target", {1}, {add, kEnd}, 0, errApgNoTarget},
      {"a string step with its register 0 reads nothing", {4},
       {kPush, {eStringData, 3, 0, {}}, add, kEnd}, 1, kZelOk},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropped for each case, so that the one without a target does not check the channel left by
    // the case before it.
    gTarget = nullptr;
    EXPECT_EQ(c.status, Parse(c.body, c.program));
    if (gTarget) {
      EXPECT_EQ(c.categories, Channel()->GetCategoryCount());
    }
  }
}

TEST_F(FieldProgramTest, DescriptorsByTheirLengths) {
  const uint32_t cat = Key("Category");
  // Tag 0x7F: an 8-bit length, read by a program that stops short; 0x85: a
  // 16-bit length of 0; 0x20: no program, skipped; 0x81: its length in a
  // register.
  std::vector<Bytes> ds = {guideenc::Descriptor(0x7F, {1, 2, 3}), guideenc::Descriptor(0x85, {}),
                           guideenc::Descriptor(0x20, {9, 9, 9, 9}), guideenc::Descriptor(0x81, Bytes(300, 4))};
  // The loop starts with its 16-bit length, so the first tag is at index 2. That descriptor takes
  // five bytes, a tag, a length and three of data, which puts the second one at index 7.
  Bytes loop = guideenc::DescriptorLoop(ds);
  EXPECT_EQ(0x7F, loop[2]);
  EXPECT_EQ(3, loop[3]);
  EXPECT_EQ(Bytes({0x85, 0, 0}), Bytes(loop.begin() + 7, loop.begin() + 10));
  Bytes body = loop;
  // A byte behind the loop. Reading it as 42 at the end shows that the descriptors together
  // consumed exactly the length of the loop.
  body.push_back(42);
  auto& d = guidetest::CurrentPrograms().descriptors;
  // Reads one of the three bytes; the other two have to be skipped by the descriptor's length and
  // not by its program.
  d[0x7F] = {{eAddInt, 8, cat, {}}, kEnd};
  // The length 0 satisfies the range 0..0, and the add of zero bits stores a 0 without reading.
  // That 0 is the proof that a program runs even for an empty descriptor.
  d[0x85] = {{eLoadDescriptorLengthRegister, 0, 2, {}}, {eIfEqual, 2, ApgRange(0, 0), {}}, {eAddInt, 0, cat, {}},
             {eEndIf, 0, 0, {}}, kEnd};
  // Uses the descriptor's own length, 300, as a loop count and reads all of its bytes. The
  // eFunction step at the end carries no function, and the parse is still expected to succeed.
  d[0x81] = {{eLoadDescriptorLengthRegister, 0, 3, {}}, {eStartLoopRegister, 3, 0, {}}, {eIntData, 8, 0, {}},
             {eEndLoop, 0, 0, {}}, {eLoadDescriptorLengthRegister, 0, 6, {}}, {eFunction, 0, 0, {}}, kEnd};
  FrameShape small;
  small.maxFrame = 100;  // the long descriptor crosses frames
  ASSERT_EQ(kZelOk, Parse(body, {kPush, {eDescriptors, 16, 0, {}}, {eAddInt, 8, cat, {}}, kEnd}, small));
  // One value each comes from 0x7F, from 0x85 and from the byte after the loop; 0x20 has no
  // program and 0x81 stores nothing.
  ASSERT_EQ(3, Channel()->GetCategoryCount());
  EXPECT_EQ(1, Channel()->GetCategory(0));
  EXPECT_EQ(0, Channel()->GetCategory(1)) << "the empty descriptor ran its program";
  EXPECT_EQ(42, Channel()->GetCategory(2)) << "the byte after the loop";
}

TEST_F(FieldProgramTest, ADescriptorLongerThanTheObjectIsRefused) {
  // The loop length of 5 covers the tag 0x08, the length 0x30 and three bytes of data, so 45 of
  // the claimed 48 bytes do not exist.
  Bytes body = {0x00, 0x05, 0x08, 0x30, 1, 2, 3};  // a loop of 5 whose descriptor claims 48 bytes
  EXPECT_EQ(errApgLexerExhausted, Parse(body, {kPush, {eDescriptors, 16, 0, {}}, kEnd}));
}

TEST_F(FieldProgramTest, TheLexerReadsAcrossFrames) {
  BitWriter w;
  w.Put(40, 8);
  // Each word repeats the byte i four times. A read that slips by even one byte at a frame edge
  // would mix two neighbouring values and show up in the comparison.
  for (uint32_t i = 0; i < 40; i++) w.Put(0x01010101u * i, 32);
  FrameShape tiny;
  // A start frame has a header of 24 bytes and a later frame one of 12, which leaves the two
  // payload sizes named here.
  tiny.maxFrame = 36;  // 12 and 24 payload bytes: words cross frame edges
  ASSERT_EQ(kZelOk, Parse(w.Data(), {kPush, {eStartLoop, 8, 0, {}}, {eAddInt, 32, Key("Category"), {}},
                                     {eEndLoop, 0, 0, {}}, kEnd},
                          tiny));
  ASSERT_EQ(40, Channel()->GetCategoryCount());
  for (int32_t i = 0; i < 40; i++) EXPECT_EQ(static_cast<int32_t>(0x01010101u * i), Channel()->GetCategory(i));
}

}  // namespace
