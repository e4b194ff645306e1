// VBI line records from the data ring: lines gathered across records and
// the ring's end, the checks a line must pass, the queue's capacity and
// the data items it gives, and the caption pairs that reach the tag
// handler.
#include <gtest/gtest.h>

#include "media/capture/tests/capturetestkit.h"
#include "media/capture/zelteletextpacketinputhandler.h"
#include "media/tags/tests/tagtestkit.h"
#include "media/tags/tvmomdatasegment.h"

namespace {

using namespace captest;

uint8_t WithParity(uint8_t b) { return static_cast<uint8_t>((b & 0x7F) | ((__builtin_popcount(b & 0x7F) & 1) ? 0 : 0x80)); }

struct LineShape {
  int line = 10, field = 0, type = kVbiLineCaption;
  uint8_t b4 = 0x41, b5 = 0x42;
};

Bytes Line(const LineShape& s) {
  Bytes r(48, 0);
  r[0] = 0x8A;
  r[1] = 0x4B;
  r[2] = WithParity(static_cast<uint8_t>(((s.line >> 3) & 0x3F) | s.field << 6));
  r[3] = WithParity(static_cast<uint8_t>((s.type & 0xF) | (s.line & 7) << 4));
  r[4] = s.b4;
  r[5] = s.b5;
  r[46] = 0x40;
  r[47] = WithParity(0x15);
  return r;
}

class VbiTest : public ParserTest {
 protected:
  // The data parser over the first `length` ring bytes with a handler of
  // `capacity` entries, as the source sets it up.
  void MakeData(uint32_t length, int32_t capacity = 64) {
    parser = new (pool) MomSourceCircularBuffer(kMomParserData);
    parser->pOwnerM = &owner;
    parser->Reset();
    parser->SetStreamId(8);
    parser->pRingM = ring;
    parser->nLengthM = length;
    handler = new (pool) ZelTeletextPacketInputHandler(parser.get(), capacity);
    parser->pTeletextM = handler;
    Vbi(0, 0);  // after a reset the first record is only remembered
  }
  void TearDown() override {
    handler = nullptr;
    ParserTest::TearDown();
  }
  void Put(uint32_t at, const Bytes& b) {
    for (size_t i = 0; i < b.size(); i++) ring[(at + i) % parser->nLengthM] = b[i];
  }
  void Vbi(uint32_t at, uint32_t length) {
    parser->NextEvent(MomEventRecord::MakeVbi(14, at, length));
  }
  struct Item {
    uint32_t kind;
    Bytes bytes;
  };
  std::vector<Item> Drain() {
    std::vector<Item> out;
    ZelPesSegment s;
    while (handler->PopEntry(&s) == 1) {
      uint8_t b[8];
      int32_t n = UnpackBytes(s.aBytesM, b, sizeof b, 0);
      EXPECT_EQ(kSegmentKindData, s.Kind());
      out.push_back({DataSegmentKind(s.aBytesM), Bytes(b, b + n)});
    }
    return out;
  }

  ref<ZelTeletextPacketInputHandler> handler;
};

TEST_F(VbiTest, ALineSplitOverTwoRecordsAndTheRingsEndIsDecodedOnce) {
  constexpr uint32_t kRing = 400, kStart = 320;
  MakeData(kRing);
  Put(kStart, Bytes(24, 0x55));  // the end of a line from before
  Put(kStart + 24, Line({.line = 10, .b4 = 0x11, .b5 = 0x12}));
  Put(kStart + 72, Line({.line = 11, .b4 = 0x21, .b5 = 0x22}));  // crosses the ring's end
  Put(kStart + 120, Line({.line = 12, .b4 = 0x31, .b5 = 0x32}));
  Vbi(kStart, 96);  // line 10 and the first half of line 11
  EXPECT_EQ(24, parser->nVbiAlignmentM);
  EXPECT_EQ(1, handler->PendingCount());
  EXPECT_EQ(24, handler->CurrentLine().cGatheredM);
  Vbi((kStart + 96) % kRing, 48);  // the rest of line 11, half of line 12
  EXPECT_EQ(2, handler->PendingCount());
  EXPECT_EQ(32, handler->PendingBytes());
  std::vector<Item> got = Drain();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(kDataCaptionField1, got[0].kind);
  EXPECT_EQ((Bytes{0x12, 0x11}), got[0].bytes);  // record byte 5, then byte 4
  EXPECT_EQ((Bytes{0x22, 0x21}), got[1].bytes);

  // Data without a line sync loses the lock; the line in progress is
  // completed from its own bytes.
  Put(kStart + 168, Bytes(48, 0x77));
  std::string log = Stdout([&] { Vbi((kStart + 144) % kRing, 48); });
  EXPECT_NE(std::string::npos, log.find("Lost VBI lock")) << log;
  EXPECT_EQ(0, parser->nVbiAlignmentM);
  got = Drain();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0x32, 0x31}), got[0].bytes);
}

TEST_F(VbiTest, OnlyWellFormedLinesFiveToTwentyThreeAreKept) {
  struct Case {
    const char* name;
    LineShape shape;
    int byte;       // -1: none changed
    uint8_t value;  // xor into that byte
    int kept;
  };
  const Case cases[] = {
      {"line 5", {.line = 5}, -1, 0, 1},
      {"line 23", {.line = 23}, -1, 0, 1},
      {"line 4", {.line = 4}, -1, 0, 0},
      {"line 24", {.line = 24}, -1, 0, 0},
      {"not a caption", {.type = 3}, -1, 0, 0},
      {"second sync byte", {}, 1, 0x01, 0},
      {"parity of byte 2", {}, 2, 0x80, 0},
      {"parity of byte 3", {}, 3, 0x80, 0},
      {"parity of byte 47", {}, 47, 0x80, 0},
      {"byte 47 bit 6", {}, 47, 0xC0, 0},
      {"byte 46 bits alike", {}, 46, 0x80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeData(4096);
    Bytes line = Line(c.shape);
    if (c.byte >= 0) line[c.byte] ^= c.value;
    Put(0, line);
    Vbi(0, 48);
    EXPECT_EQ(c.kept, handler->PendingCount());
  }
}

TEST_F(VbiTest, TheQueueHoldsOneEntryLessThanItsCapacity) {
  MakeData(4096, 64);
  for (int i = 0; i < 64; i++) Put(48 * i, Line({.line = 5 + i % 19, .b4 = static_cast<uint8_t>(i)}));
  std::string log = Stdout([&] {
    for (int i = 0; i < 64; i++) handler->InitAndPush(ring, 4096, 48 * i, 48);
  });
  // Three breaks in the line sequence: one marker, then 62 captions fit.
  EXPECT_EQ(63, handler->PendingCount());
  EXPECT_NE(std::string::npos, log.find("Ran out of TeletextPacket entries")) << log;
  EXPECT_EQ(3, handler->FieldCounter());
  std::vector<Item> got = Drain();
  ASSERT_EQ(63u, got.size());
  EXPECT_EQ(kDataVbiLine, got[20].kind);  // after the first line that breaks the sequence
  EXPECT_EQ((Bytes{0, 0}), got[20].bytes);

  // Field 2's pairs have kind 2; the field change is a break, but the
  // marker is queued once in the handler's life.
  handler->Reset();
  Put(0, Line({.line = 7, .field = 1, .b4 = 1, .b5 = 2}));
  handler->InitAndPush(ring, 4096, 0, 48);
  got = Drain();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(kDataCaptionField2, got[0].kind);
  EXPECT_EQ((Bytes{2, 1}), got[0].bytes);
}

TEST_F(VbiTest, FirstFieldCaptionPairsReachTheTagHandler) {
  tagtest::Bytes frame = tagtest::Frame(pool, tagtest::Preview(pool, 30).get());
  for (int field : {0, 1}) {
    SCOPED_TRACE(field);
    MakeData(0x10000, 256);
    ref<tagtest::FakeSource> source = new (pool) tagtest::FakeSource(nullptr, 0xE0, 0);
    ref<TvMomKeluTagHandler> tags = new (pool) TvMomKeluTagHandler(source.get(), source.get());
    parser->pTagHandlerM = tags;
    uint32_t at = 0;
    for (size_t i = 0; i < frame.size(); i += 2, at += 48) {
      uint8_t b5 = i + 1 < frame.size() ? frame[i + 1] : 0x80;
      Put(at, Line({.line = 21, .field = field, .b4 = frame[i], .b5 = b5}));
    }
    Vbi(0, at);
    EXPECT_EQ(field == 0 ? 1 : 0, tags->PendingCount());
    EXPECT_EQ(static_cast<int32_t>((frame.size() + 1) / 2) + 1, handler->PendingCount());  // and the marker
    tags->Shutdown();
  }
}

}  // namespace
