// Segment editing on buffers built from the segment kinds the capture
// parser writes: which segments stay after a jump or in one-frame mode.
#include "media/xfrm/zelsegedit.h"

#include <string>

#include "media/xfrm/tests/xfrmfixture.h"
#include "media/xfrm/zelxfrmbuf.h"

namespace {

constexpr uint32_t kV = 0xE0, kA = 0xC0, kD = 0x00;

struct Seg {
  uint32_t stream, kind;
};

class SegEditTest : public xfrmtest::PoolTest {
 protected:
  // A buffer of the given segments; itime at index `itime`, its time 1000.
  ref<ZelXfrmBufPes> Make(std::initializer_list<Seg> segs, int32_t itime) {
    ref<ZelXfrmBufPes> b(new (pool) ZelXfrmBufPes(kOwnerMom));
    ZelRtAssert(b->TakeMemoryChunk(0x20000) == 0, "test");
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    b->nNetSizeM = 0x20000;
    int32_t i = 0;
    for (const Seg& s : segs) {
      b->Segment(i)->Set(s.stream, s.kind, 16);
      b->Segment(i)->SetTime(1000);
      i++;
    }
    b->cSegmentsM = i;
    b->nITimeIndexM = itime;
    return b;
  }
  // "k" kept, "d" dropped, per segment.
  static std::string Kept(const ZelXfrmBufPes* b) {
    std::string s;
    for (int32_t i = 0; i < b->cSegmentsM; i++) s += b->Segment(i)->Dropped() ? 'd' : 'k';
    return s;
  }
};

TEST_F(SegEditTest, FilterFramesAfterAJump) {
  struct Case {
    const char* name;
    int32_t oneFrame;
    int64_t windowStart, windowEnd;
    int32_t answer, recoveryAfter, editState;
    const char* kept;
  } cases[] = {
      {"one frame only", 1, -1, -1, 0, 3, 1, "dkkdddddd"},
      {"recovery runs to the P picture", 0, -1, -1, 0, 0, 0, "dkkddkkkk"},
      {"window excludes the itime", 0, 2000, -1, -1, 3, 0, "ddddddddd"},
      {"window holds the itime", 0, 500, 1500, 0, 0, 0, "dkkddkkkk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref<ZelXfrmBufPes> b = Make({{kA, 4}, {kV, 8}, {kV, 2}, {kV, 11}, {kV, 11}, {kV, 10}, {kV, 2}, {kV, 11}, {kD, 14}}, 1);
    int32_t recovery = 3, keep = 1;
    EXPECT_EQ(c.answer, FilterFrames(b, &recovery, c.oneFrame, 0, &keep, ZelTime(c.windowStart), ZelTime(c.windowEnd)));
    EXPECT_EQ(c.recoveryAfter, recovery);
    EXPECT_EQ(c.editState, b->nEditStateM);
    // The data segment keeps its bit whatever the case: clear here.
    std::string want = c.kept;
    want.back() = 'k';
    EXPECT_EQ(want, Kept(b));
  }
}

TEST_F(SegEditTest, FilterFramesSpecialCases) {
  // Audio itime: nothing dropped, recovery ends.
  ref<ZelXfrmBufPes> a = Make({{kA, 4}, {kV, 11}}, 0);
  int32_t recovery = 3, keep = 0;
  EXPECT_EQ(0, FilterFrames(a, &recovery, 0, 0, &keep, ZelTime(-1), ZelTime(-1)));
  EXPECT_EQ(0, recovery);
  EXPECT_EQ("kk", Kept(a));
  // One frame whose picture goes on in the next buffer.
  ref<ZelXfrmBufPes> o = Make({{kV, 7}, {kV, 8}, {kV, 2}, {kA, 4}}, 1);
  recovery = 3;
  EXPECT_EQ(static_cast<int32_t>(kV), FilterFrames(o, &recovery, 1, 0, &keep, ZelTime(-1), ZelTime(-1)));
  EXPECT_EQ(2, o->nEditStateM);
  EXPECT_EQ("dkkd", Kept(o));
  // Continuing that picture: its pieces stay up to the next unit.
  ref<ZelXfrmBufPes> c = Make({{kV, 2}, {kA, 4}, {kV, 2}, {kV, 10}, {kV, 2}}, -1);
  EXPECT_EQ(0, FilterFrames(c, &recovery, 1, kV, &keep, ZelTime(-1), ZelTime(-1)));
  EXPECT_EQ("kdkdd", Kept(c));
  // A data segment dropped inline stays dropped; others are undropped first.
  ref<ZelXfrmBufPes> d = Make({{kD, 14}, {kV, 8}}, 1);
  d->Segment(0)->SetDropped(true);
  d->Segment(1)->SetDropped(true);
  recovery = 0;
  EXPECT_EQ(0, FilterFrames(d, &recovery, 0, 0, &keep, ZelTime(-1), ZelTime(-1)));
  EXPECT_EQ("dk", Kept(d));
}

TEST_F(SegEditTest, JoinFramePairKeepsThePictureAcrossTwoBuffers) {
  // I ... then in B: a B picture (dropped up to the P, kept), then the
  // next picture ends it.
  ref<ZelXfrmBufPes> a = Make({{kA, 4}, {kV, 7}, {kV, 8}, {kV, 2}}, 1);
  ref<ZelXfrmBufPes> b = Make({{kV, 2}, {kA, 4}, {kV, 11}, {kV, 2}, {kV, 10}, {kV, 2}, {kV, 11}, {kV, 2}}, -1);
  EXPECT_EQ(0, JoinFramePair(a, b));
  EXPECT_EQ("dkkk", Kept(a));
  EXPECT_EQ(2, a->nEditStateM);
  EXPECT_EQ("kdddkkdd", Kept(b));
  // Nothing ends the scan: the picture goes on.
  ref<ZelXfrmBufPes> a2 = Make({{kV, 8}, {kV, 2}}, 0);
  ref<ZelXfrmBufPes> b2 = Make({{kV, 2}, {kV, 2}}, -1);
  EXPECT_EQ(static_cast<int32_t>(kV), JoinFramePair(a2, b2));
  EXPECT_EQ(2, b2->nEditStateM);
  // No itime: all of A goes.
  ref<ZelXfrmBufPes> a3 = Make({{kV, 2}}, -1);
  EXPECT_EQ(-1, JoinFramePair(a3, b2));
  EXPECT_EQ("d", Kept(a3));
}

}  // namespace
