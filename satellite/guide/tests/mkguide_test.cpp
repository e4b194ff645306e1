// tools/mkguide: a described stream read back through the reader, and the
// descriptions it refuses.
#include <gtest/gtest.h>

#include "runtime/zelstring.h"
#include "platform/kelupath.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/guidefixture.h"
#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

using guideenc::Bytes;
using guidetest::GuideFixture;
using kelutest::Outcome;

// The record PushChannel made last, kept so that a test can look at its fields after the reader
// has finished. It lives at file scope because a program step is a plain function with no pointer
// to the test.
ref<DbCached> gTarget;

// First step of the body programs: it makes an empty channel record and pushes it as the frame's
// target, which the later store steps reach through kApgLastTarget. The step runs again for a
// nested object, so gTarget then moves on to that object's record.
ZelStatus PushChannel(ApgObject*, ApgParseFrame* frame, const ApgInstruction*) {
  gTarget = guidetest::NewChannel(frame->Pool());
  frame->PushTarget(gTarget.get());
  return kZelOk;
}
// Takes the 16-bit number its step reads as the length of a nested object. Object 100 below writes
// 0 there and adds no extra log entry; object 200 carries object 201.
ZelStatus Nested(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step, uint32_t length) {
  return object->ParseNestedObject(frame, step, length);
}

// ORs the designator of a channel field into the selector for the last pushed target. The name
// must be in the channel layout: for an unknown one ChannelField fails the test and returns 0.
uint32_t Key(const char* field) { return ApgTargetKey(kApgLastTarget, 0, 0) | guidetest::ChannelField(field); }

class MkguideTest : public GuideFixture {
 protected:
  // gTarget outlives the test, so its record has to be let go before the fixture destroys the
  // pool.
  void TearDown() override {
    gTarget = nullptr;
    GuideFixture::TearDown();
  }
  // Each call overwrites the same guide.txt. The status is left to the caller, since refused
  // descriptions come back through the same Outcome.
  Outcome Make(const std::string& description, const std::string& out) {
    std::string in = kelutest::Root() + "/guide.txt";
    kelutest::WriteFile(in, description);
    return kelutest::RunProgram(kelutest::Program("mkguide"), {"mkguide", "-o", out, in});
  }
};

TEST_F(MkguideTest, ADescribedStreamReadsBack) {
  std::string out = kelutest::Root() + "/guide.apg";
  Outcome o = Make(R"(# two objects, the second in small frames and holding a third
object 0x80 1 100
  bits 8 1
  bits 32 0x12345678
  strings
    entry 2 1 "Titre"
    entry 0 2 "The Description"
  endstrings
  descriptors
    descriptor 0x08
      text "abc"
    enddescriptor
    descriptor 0x85
    enddescriptor
  enddescriptors
  bits 16 0
end
frames max=64 carousel=0x03
object 0x80 2 200 12345
  bits 8 0
  bits 32 7
  descriptors
  enddescriptors
  nested 0x80 1 201
    bits 8 0
    bits 32 8
    bytes 00 00 00 00
  endnested
end
)",
                   out);
  ASSERT_EQ(0, o.status) << o.err;
  // The summary counts outer objects only: 100 and 200, not the nested 201.
  EXPECT_NE(std::string::npos, o.err.find("2 objects"));
  std::string stream = kelutest::ReadFile(out);
  // For object 100 the steps take 8 bits (1, and a strings block follows), 32 bits into
  // ApgObjectId, the strings, the descriptors and a nested length of 0. Object 201 has 0 in its
  // first 8 bits and no strings; its four zero bytes are an empty descriptor block and a nested
  // length of 0.
  guidetest::CurrentPrograms().body = {
      {eFunction, 0, 0, ApgStepFunction(&PushChannel)},
      {eLoadRegister, 8, 0, {}},
      {eStoreInt, 32, Key("ApgObjectId"), {}},
      {eStoreHtmlString, 0, Key("AboutText"), {}},
      {eDescriptors, 16, 0, {}},
      {eFunctionInt, 16, 0, ApgStepFunction(&Nested)},
      {eEOP, 0, 0, {}},
  };
  // Tag 0x85 has no entry here, so GetDescriptorProgram answers null and a count of 0 for it; the
  // object must be logged all the same.
  guidetest::CurrentPrograms().descriptors[0x08] = {{eStoreDescriptorExpr, 0, Key("GuideInclusionExpr"), {}},
                                                     {eEOP, 0, 0, {}}};
  ref<guidetest::RecordingRunlet> runlet = new (pool) guidetest::RecordingRunlet();
  guideenc::FrameShape shape;
  ref<ApgFileFrameIter> source = Source(Bytes(stream.begin(), stream.end()), shape);
  ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
  ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
  reader->Run();
  ASSERT_EQ(3u, runlet->log.size());
  EXPECT_EQ(100u, runlet->log[0].id);
  EXPECT_EQ(201u, runlet->log[1].id) << "the nested object is realized first";
  EXPECT_EQ(200u, runlet->log[2].id);
  EXPECT_EQ(2, runlet->log[2].version);
  ASSERT_TRUE(gTarget);
  EXPECT_EQ(8, static_cast<DbApgChannel*>(gTarget.get())->GetApgObjectId()) << "the nested object pushed the last record";
}

TEST_F(MkguideTest, TheFirstObjectsFields) {
  std::string out = kelutest::Root() + "/one.apg";
  ASSERT_EQ(0, Make("object 0x80 1 5\n bits 8 1\n bits 32 9\n strings\n  entry 3 3 \"Action Academy\"\n"
                    " endstrings\n descriptors\n  descriptor 0x08\n   bytes 0a 0b\n  enddescriptor\n"
                    " enddescriptors\n bits 16 0\nend\n",
                    out)
                   .status);
  std::string stream = kelutest::ReadFile(out);
  // With a single object and nothing nested, gTarget still holds this object's record after the
  // run, so its text and expression can be checked too.
  guidetest::CurrentPrograms().body = {
      {eFunction, 0, 0, ApgStepFunction(&PushChannel)}, {eLoadRegister, 8, 0, {}},
      {eStoreInt, 32, Key("ApgObjectId"), {}},          {eStoreHtmlString, 0, Key("AboutText"), {}},
      {eDescriptors, 16, 0, {}},                        {eEOP, 0, 0, {}},
  };
  guidetest::CurrentPrograms().descriptors[0x08] = {{eStoreDescriptorExpr, 0, Key("GuideInclusionExpr"), {}},
                                                     {eEOP, 0, 0, {}}};
  ref<guidetest::RecordingRunlet> runlet = new (pool) guidetest::RecordingRunlet();
  ref<ApgFileFrameIter> source = Source(Bytes(stream.begin(), stream.end()));
  ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
  ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
  reader->Run();
  ASSERT_TRUE(gTarget);
  auto* c = static_cast<DbApgChannel*>(gTarget.get());
  EXPECT_EQ(9, c->GetApgObjectId());
  ref<ZelString> about;
  c->GetAboutText(&about);
  EXPECT_STREQ("Action Academy", about->Utf8());
  // The expression is stored as a byte count followed by the bytes packed from the high end of
  // each word: 0a 0b gives 2, then 0x0a0b0000.
  ASSERT_EQ(2, c->GetGuideInclusionExprCount());
  EXPECT_EQ(2, c->GetGuideInclusionExpr(0));
  EXPECT_EQ(0x0a0b0000, c->GetGuideInclusionExpr(1));
}

TEST_F(MkguideTest, DescriptionsItRefuses) {
  const char* bad[] = {
      "object 0x80 1 5\n",                   // never ended
      "bits 8 1\n",                          // outside an object
      "object 0x80 1 5\n bits 3 1\nend\n",   // ends inside a byte
      "object 0x80 1 5\n endstrings\nend\n",  // closes nothing
      "object 0x80 1 5\n bits 8 zz\nend\n",   // not a number
  };
  for (const char* d : bad) {
    Outcome o = Make(d, kelutest::Root() + "/bad.apg");
    EXPECT_EQ(2, o.status) << d;
    EXPECT_NE(std::string::npos, o.err.find("mkguide: line")) << o.err;
  }
  // Every line here is valid by itself; only the sum, 300 bytes under one tag, is too much. The
  // tool therefore has to check the length when the descriptor is complete.
  std::string longShort = "object 0x80 1 5\n descriptors\n  descriptor 0x08\n";
  for (int i = 0; i < 300; i++) longShort += "   bytes 01\n";
  longShort += "  enddescriptor\n enddescriptors\nend\n";
  Outcome o = Make(longShort, kelutest::Root() + "/bad.apg");
  EXPECT_EQ(2, o.status) << "a short tag cannot carry 300 bytes";
}

TEST_F(MkguideTest, AGeneratedGuideReadsBackThroughTheClasses) {
  std::string out = kelutest::Root() + "/gen.apg";
  Outcome o = kelutest::RunProgram(kelutest::Program("mkguide"), {"mkguide", "-o", out, "--generate", "3", "2"});
  ASSERT_EQ(0, o.status) << o.err;
  // A boot and a time object, then for each of 3 channels itself, 20 programs and 2 days: 2 + 3 *
  // 23 = 71.
  EXPECT_NE(std::string::npos, o.err.find("71 objects")) << o.err;
  kelutest::WriteFile(KeluPath("/dev/i2c"), std::string(64, '\0'));  // the boot object sets the clock
  // The classes come before the interests below, because a source takes only types that have a
  // class.
  ApgRegisterGuideObjectClasses();
  std::string stream = kelutest::ReadFile(out);
  ref<guidetest::RecordingRunlet> runlet = new (pool) guidetest::RecordingRunlet();
  ref<ApgFileFrameIter> source = Source(Bytes(stream.begin(), stream.end()));
  // Source asks only for the two test types, so without this loop the generated objects would be
  // passed over.
  for (uint32_t t = kApgTypeFirst; t <= kApgTypeLast; t++) source->AddInterestedType(t);
  ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
  ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
  reader->Run();
  std::map<uint8_t, int> byType;
  for (const guidetest::Recorded& r : runlet->log) byType[r.type]++;
  EXPECT_EQ(1, byType[0x81]);
  EXPECT_EQ(3, byType[0x84]);
  EXPECT_EQ(60, byType[0x8e]);
  EXPECT_EQ(6, byType[0x90]);
  // The class table is shared by the whole process and the fixture clears only its two test types,
  // so the others are taken out here to keep later tests unaffected.
  for (uint8_t t = kApgTypeFirst; t <= kApgTypeLast; t++) ApgRegisterObjectClass(t, nullptr);
}

}  // namespace
