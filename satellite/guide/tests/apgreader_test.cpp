// The reader over the pass-through sorter: what reaches the runlet, objects
// the database holds, types without a class, red dye and nested objects.
#include "satellite/guide/apgreader.h"

#include <gtest/gtest.h>

#include "satellite/guide/apgstatus.h"
#include "satellite/guide/tests/guidefixture.h"

namespace {

using guideenc::Bytes;
using guidetest::GuideFixture;
using guidetest::kTestType;

// Register 5 holds the length the program's first step loaded, and it bounds how much of the frame
// the embedded object may take.
ZelStatus Nested(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step) {
  return object->ParseNestedObject(frame, step, frame->GetRegister(5));
}
// Any status other than 0 fails the parse of the object. The program gets here only when the
// closing byte is not 0x5A.
ZelStatus Refuse(ApgObject*, ApgParseFrame*, const ApgInstruction*) { return 0x777; }

// Body: a 16-bit length, that many bytes of an embedded object (none when
// 0), then the byte 0x5A the object insists on.
const std::vector<ApgInstruction> kNestingProgram = {
    {eLoadRegister, 16, 5, {}},
    {eIfNotEqual, 5, ApgRange(0, 0), {}},
    {eFunction, 0, 0, ApgStepFunction(&Nested)},
    {eEndIf, 0, 0, {}},
    {eLoadRegister, 8, 6, {}},
    {eIfNotEqual, 6, ApgRange(0x5A, 0x5A), {}},
    {eFunction, 0, 0, ApgStepFunction(&Refuse)},
    {eEndIf, 0, 0, {}},
    {eEOP, 0, 0, {}},
};

// With nothing embedded the body is three bytes, a zero length and 0x5A. Embedding an object of 15
// bytes, a 12-byte header and such an empty body, gives 2 + 15 + 1 = 18.
Bytes Body(const Bytes& embedded) {
  Bytes b(2);
  guideenc::Put16(&b, 0, static_cast<uint16_t>(embedded.size()));
  guideenc::Append(&b, embedded);
  b.push_back(0x5A);
  return b;
}

// Unlike Body, this writes the object's own header too, so the result can be placed inside another
// body. The type can be changed to one the reader has no class for.
Bytes Embedded(uint32_t id, const Bytes& inner, uint8_t type = kTestType) {
  Bytes o = guideenc::ObjectHeader(type, 1, 0, id);
  guideenc::Append(&o, Body(inner));
  return o;
}

// Keeps what the reader announces for each object, in order, so a test can tell an object that was
// seen but held from one that was never of interest.
class Notes : public ApgReader::Observer {
 public:
  void ReaderNotify(const ApgObjectHeader& h, int32_t isNew) override { seen.push_back({h.object_id, isNew}); }
  std::vector<std::pair<uint32_t, int32_t>> seen;
};

class ReaderTest : public GuideFixture {
 protected:
  void SetUp() override {
    GuideFixture::SetUp();
    guidetest::CurrentPrograms().body = kNestingProgram;
    runlet = new (pool) guidetest::RecordingRunlet();
  }
  void TearDown() override {
    runlet = nullptr;
    GuideFixture::TearDown();
  }
  // Runs one stream to its end through a fresh reader. `objects` is overwritten each time, but the
  // runlet's log and the notes keep growing, so a test that reads twice clears the log in between.
  void Read(const Bytes& stream) {
    ref<ApgFileFrameIter> source = Source(stream);
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
    reader->SetObserver(&notes);
    reader->Run();
    objects = reader->ObjectCount();
  }
  // The log holds markers as well as items, so it is filtered here. The order is that in which the
  // objects were put.
  std::vector<uint32_t> Items() const {
    std::vector<uint32_t> ids;
    for (const guidetest::Recorded& r : runlet->log)
      if (r.what == "item") ids.push_back(r.id);
    return ids;
  }
  ref<guidetest::RecordingRunlet> runlet;
  Notes notes;
  uint32_t objects = 0;
};

TEST_F(ReaderTest, ObjectsReachTheRunletUnlessHeldOrWithoutClass) {
  runlet->held[3] = 1;
  Bytes s = Object(1, Body({}));
  guideenc::Append(&s, Object(2, Body({}), 1, 0x88));   // HTTP: no class, never of interest
  guideenc::Append(&s, Object(3, Body({})));            // held at version 1
  guideenc::Append(&s, Object(4, Body({}), 2, guidetest::kOtherTestType));
  // The length is 0, so nothing is embedded, and 0x11 then fails the check for 0x5A.
  guideenc::Append(&s, Object(5, Bytes({0, 0, 0x11})));  // its parse fails: not realized
  Read(s);
  EXPECT_EQ((std::vector<uint32_t>{1, 4}), Items());
  EXPECT_EQ(4u, objects);
  // The held object is announced with 0, and object 5 with 1 although its parse fails. Object 2 is
  // neither announced nor counted, which leaves four.
  std::vector<std::pair<uint32_t, int32_t>> want = {{1, 1}, {3, 0}, {4, 1}, {5, 1}};
  EXPECT_EQ(want, notes.seen);
}

TEST_F(ReaderTest, NestedObjectsStopAtEightLevels) {
  Bytes inner;
  // Built from the inside out: object 10 is the innermost and object 1 ends up around all the
  // others.
  for (uint32_t id = 10; id >= 1; id--) inner = Embedded(id, inner);
  Bytes top(inner.begin() + 12, inner.end());  // object 1's body
  Read(Object(1, top));
  // An embedded object is put before the one that holds it, since the outer parse ends later. That
  // is why 8 comes first and 1 last.
  EXPECT_EQ((std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 1}), Items())
      << "the ninth level and what it holds are skipped by length; every level above goes on parsing";
}

TEST_F(ReaderTest, AHeldOrClasslessEmbeddedObjectIsSkippedByLength) {
  runlet->held[21] = 1;
  // Object 22 is not held itself, but it lies inside 21 and is skipped with it. Object 20 still
  // finds its 0x5A, so the skip ended at the right byte.
  Bytes body = Body(Embedded(21, Embedded(22, {})));
  Read(Object(20, body));
  EXPECT_EQ((std::vector<uint32_t>{20}), Items());
  runlet->log.clear();
  Read(Object(30, Body(Embedded(31, {}, 0x88))));
  EXPECT_EQ((std::vector<uint32_t>{30}), Items());
}

TEST_F(ReaderTest, RedDyeClearsTheFiltersAndMarksTheRunlet) {
  ref<ApgFileFrameIter> source = Source(Object(1, Body({})));
  ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
  ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
  // The request must reach the source before the reader runs, which is why this test does not use
  // Read.
  source->RequestRedDye();
  reader->Run();
  ASSERT_GE(runlet->log.size(), 1u);
  // The marker comes ahead of any item of the stream, and its id and type are all ones, as no
  // object belongs to it.
  EXPECT_EQ("marker", runlet->log[0].what);
  EXPECT_EQ(kApgMarkerRedDye, runlet->log[0].kind);
  EXPECT_EQ(0xFFFFFFFFu, runlet->log[0].id);
  EXPECT_EQ(0xFF, runlet->log[0].type);
  EXPECT_EQ(0, source->HasFilters());
}

}  // namespace
