// Frame sources over recorded streams: size limits, the object position
// machine, filters, red dye and the end of a file.
#include "satellite/guide/apgframeiter.h"

#include <gtest/gtest.h>

#include "satellite/guide/apgstatus.h"
#include "satellite/guide/tests/guidefixture.h"

namespace {

using guideenc::Bytes;
using guideenc::FrameShape;
using guidetest::GuideFixture;

class FrameIterTest : public GuideFixture {};

// A start-and-end frame of exactly n bytes (its length field n).
Bytes FrameOfLength(uint32_t n) {
  // 24 bytes are the header of a start frame, so the payload is what remains of n; below 24 there
  // is none.
  Bytes f = guideenc::Frame(0xC0, Bytes(n > 24 ? n - 24 : 0, 0x11), FrameShape(), n, n);
  // Sets the size to n but never under a full header. The length field is then written over
  // whatever the encoder put there, so the field alone can claim a smaller frame.
  f.resize(n < 24 ? 24 : n);
  guideenc::Put16(&f, 0, static_cast<uint16_t>(n));
  return f;
}

TEST_F(FrameIterTest, FrameSizesAtTheLimits) {
  struct Case {
    uint32_t length;
    // Both limits are inclusive: 32 and 4096 bytes pass, and one byte less or more is refused,
    // each with its own error.
    ZelStatus status;
  } cases[] = {{32, kZelOk}, {31, errApgFrameTooShort}, {4096, kZelOk}, {4097, errApgFrameTooBig}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ref<ApgFileFrameIter> source = Source(FrameOfLength(c.length));
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(c.status, source->AdvanceFrame(&frame, &length));
    if (c.status == kZelOk) {
      EXPECT_EQ(c.length, length);
    }
  }
}

TEST_F(FrameIterTest, ALengthFieldBeyondWhatArrivedIsRefused) {
  Bytes f = FrameOfLength(64);
  ApgFrameRef ref;
  EXPECT_EQ(kZelOk, ref.Load(f.data(), 64));
  // 64 bytes less the start header of 24.
  EXPECT_EQ(40, ref.payloadLength);
  EXPECT_EQ(errApgFrameTooShort, ref.Load(f.data(), 63)) << "the length field says 64";
  // The same object held a good frame from the first Load; a failed one must not leave it marked
  // as valid.
  EXPECT_FALSE(ref.valid);
  // 11 bytes are not even the 12 of the shorter header.
  EXPECT_EQ(errApgFrameTooShort, ref.Load(f.data(), 11));
  // Enough bytes have arrived, but the frame's own length of 20 cannot hold the 24 of its start
  // header.
  guideenc::Put16(&f, 0, 20);  // shorter than its own start header
  EXPECT_EQ(errApgFrameTooShort, ref.Load(f.data(), 64));
}

TEST_F(FrameIterTest, AFileEndingInsideAFrameEndsTheStream) {
  Bytes s = Object(7, Bytes(100, 1));
  s.resize(s.size() - 5);
  ref<ApgFileFrameIter> source = Source(s);
  const uint8_t* frame;
  uint32_t length;
  EXPECT_EQ(errApgEndOfFile, source->AdvanceFrame(&frame, &length));
  // The end is lasting: asking again gives the same answer.
  EXPECT_EQ(errApgEndOfFile, source->AdvanceFrame(&frame, &length));
}

TEST_F(FrameIterTest, ObjectsAcrossFramesAndTheDropRules) {
  FrameShape small;
  small.maxFrame = 64;
  // The first frame carries 40 bytes and each later one up to 52, so three hold at most 144. The
  // 150 bytes of body alone already need a fourth.
  Bytes first = Object(1, Bytes(150, 0xA1), 1, guidetest::kTestType, small);  // 4 frames
  std::vector<Bytes> second = guideenc::Frames(guideenc::ObjectHeader(0x80, 1, 0, 2), small);
  Bytes stray = guideenc::Frame(0x00, Bytes(20, 0xEE), small, 0, 0);  // a middle frame while seeking
  // An object cut off after its start frame: the next start frame drops it.
  Bytes cut = guideenc::Frame(0x80, guideenc::ObjectHeader(0x80, 1, 0, 3), small, 64, 100);
  // The order is the stray middle frame, a complete object, the cut one and a last complete one,
  // so each rule is met while the source is in a different position.
  Bytes stream = stray;
  guideenc::Append(&stream, first);
  guideenc::Append(&stream, cut);
  guideenc::Append(&stream, guideenc::Stream(second));
  ref<ApgFileFrameIter> source = Source(stream);

  source->AdvanceToNextStartFrame();
  ASSERT_EQ(eValidFrame, source->State());
  EXPECT_EQ(eInStart, source->Position());
  EXPECT_EQ(0, source->Collector().unexpectedStartFrameM) << "the stray frame is passed over uncounted";
  int frames = 1;
  for (;;) {
    source->NextFrameOfObject();
    // A null frame means the object was dropped. Leaving the loop here keeps the test from running
    // on, and the count of 4 then fails.
    if (!source->CurrentFrame()) break;
    frames++;
    if (source->Position() == eInEnd) break;
  }
  EXPECT_EQ(4, frames);
  source->AdvanceToNextStartFrame();  // the cut object
  ASSERT_TRUE(source->CurrentFrame());
  // Finds the start frame of the last object where a continuation was due. The cut object is lost,
  // but the new frame must be kept for the next search.
  source->NextFrameOfObject();  // meets the next start frame
  EXPECT_EQ(eDroppedFrame, source->State());
  EXPECT_EQ(nullptr, source->CurrentFrame());
  EXPECT_EQ(1, source->Collector().unexpectedStartFrameM);
  source->AdvanceToNextStartFrame();
  ASSERT_TRUE(source->CurrentFrame());
  // The last byte of the object id written into the header, here 2.
  EXPECT_EQ(2, source->CurrentFrame()->payload[11]) << "the start frame that caused the drop begins the next object";
  // The last object has no start frame behind it, so the search runs to the end of the stream.
  source->AdvanceToNextStartFrame();
  EXPECT_EQ(eNoMoreFrames, source->State());
  EXPECT_EQ(1, source->Collector().advanceFrameReturnedNoMoreFramesM);
}

TEST_F(FrameIterTest, StartFramesOutsideTheFiltersAreDropped) {
  FrameShape other;
  other.scid = 0x200;
  FrameShape wrongCarousel;
  wrongCarousel.carousel = 0x02;
  // The first object fails on its scid and the second on its carousel; only the third agrees with
  // the filter added below.
  Bytes stream = Object(1, Bytes(10, 1), 1, guidetest::kTestType, other);
  guideenc::Append(&stream, Object(2, Bytes(10, 1), 1, guidetest::kTestType, wrongCarousel));
  guideenc::Append(&stream, Object(3, Bytes(10, 1)));
  ref<ApgFileFrameIter> source = Source(stream);
  source->ClearFilters();
  source->AddFilter(0x100, 1, 0x01);
  source->AdvanceToNextStartFrame();
  ASSERT_TRUE(source->CurrentFrame());
  EXPECT_EQ(3, source->CurrentFrame()->payload[11]);
  // The carousel is tested as a mask: 0x81 shares the bit 0x01 with the filter and passes without
  // being equal. The value in the middle has to be the same, as the next check shows.
  EXPECT_EQ(1, source->MatchesFilter(0x100, 1, 0x81));
  EXPECT_EQ(0, source->MatchesFilter(0x100, 2, 0x01));
  source->ClearFilters();
  EXPECT_EQ(0, source->MatchesFilter(0x100, 1, 0x01)) << "with no filters no start frame passes";
}

TEST_F(FrameIterTest, UpdateFilterAnswersWhetherAMaskChanged) {
  ref<ApgFileFrameIter> source = Source(Bytes());
  EXPECT_EQ(0, source->UpdateFilter(0x100, 1, 0xFF)) << "the fixture's filter has this mask";
  EXPECT_EQ(1, source->UpdateFilter(0x100, 1, 0x01));
  EXPECT_EQ(1, source->UpdateFilter(0x300, 1, 0x01)) << "an absent item is added";
  // The fixture's own filter and the one for 0x300; changing a mask is not counted as adding.
  EXPECT_EQ(2u, source->Collector().filterCount) << "filters ever added";
  EXPECT_EQ(1, source->MatchesFilter(0x300, 1, 0x01));
}

TEST_F(FrameIterTest, RedDyeInTheMiddleOfAnObjectDropsItThenReports) {
  FrameShape small;
  small.maxFrame = 64;
  Bytes stream = Object(1, Bytes(150, 0xA1), 1, guidetest::kTestType, small);
  ref<ApgFileFrameIter> source = Source(stream);
  source->AdvanceToNextStartFrame();
  ASSERT_EQ(eInStart, source->Position());
  // The request comes while an object is half read. The object is given up first, and the dye
  // itself appears only at the next search for a start frame.
  source->RequestRedDye();
  source->NextFrameOfObject();
  EXPECT_EQ(eDroppedFrame, source->State());
  source->AdvanceToNextStartFrame();
  const ApgFrameRef* f = source->CurrentFrame();
  ASSERT_TRUE(f);
  // A frame made by the source and not found in the stream: 24 bytes of header and an object
  // header of 12, start and end in one.
  EXPECT_EQ(36, f->FrameLength());
  EXPECT_TRUE(f->IsStart() && f->IsEnd());
  EXPECT_EQ(36u, f->ObjectSize());
  EXPECT_EQ(0xFFFF, f->NetworkId());
  EXPECT_EQ(0x0FFF, f->Scid());
  EXPECT_EQ(0xFF, f->Carousel());
  EXPECT_EQ(Bytes({0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes(f->payload, f->payload + 12));
  source->ClearFilters();
  EXPECT_EQ(0, source->redDyeM) << "clearing the filters ends the request";
}

TEST_F(FrameIterTest, KeepingByInterestAndWindow) {
  ref<ApgFileFrameIter> source = Source(Bytes());
  ApgObjectHeader h;
  h.object_type = 0x88;
  source->AddInterestedType(0x88);
  EXPECT_EQ(0, source->ShouldKeep(h)) << "a type without a class never becomes of interest";
  // The dye passes although its type was never added to the interests.
  EXPECT_EQ(1, source->ShouldKeep(ApgObjectHeader::RedDye()));
  h.object_type = guidetest::kTestType;
  ZelTime now;
  now.SetNow();
  // Two hours ahead, so it lies outside the window of one hour set below. The wide type keeps the
  // count of nanoseconds from overflowing.
  h.time_first_referenced = now + ZelTime(int64_t{7200} * ZelTime::kNsPerSec);
  EXPECT_EQ(1, source->ShouldKeep(h)) << "no window: everything is kept";
  source->SetWindow(ZelTime(int64_t{3600} * ZelTime::kNsPerSec));
  EXPECT_EQ(0, source->ShouldKeep(h));
  // An object without a time of first reference is kept whatever the window says.
  h.time_first_referenced = ZelTime();
  EXPECT_EQ(1, source->ShouldKeep(h));
  EXPECT_EQ(0, source->IsInterested(0x95));
}

}  // namespace
