// The anchor time list: marking, the table image, finding by time and
// stepping, read back from a stored table.
#include "media/xfrm/zelanchortimelist.h"

#include "media/xfrm/tests/xfrmfixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelbyteorder.h"

namespace {

class AnchorTest : public xfrmtest::PoolTest {
 protected:
  // groups of 64 records
  ref<ZelAnchorTimelist> Make(int32_t groups) {
    ref<ZelAnchorTimelist> l(new (pool) ZelAnchorTimelist());
    EXPECT_EQ(0, l->Init(8, 8, 1000000000, 16 * groups, nullptr));
    return l;
  }
  static uint64_t TimeField(const ZelAnchorTimelist* l, int32_t i) {
    const uint8_t* p = l->Table() + 16 * i;
    return uint64_t{ZelGetBe32(p)} << 32 | ZelGetBe32(p + 4);
  }
};

TEST_F(AnchorTest, MarksLandInTheTableImage) {
  ref<ZelAnchorTimelist> l = Make(4);
  EXPECT_EQ(8 * 2 + 8, l->UsedBytes());  // no marks: two times, one bitmap
  EXPECT_EQ(0, l->Earliest().Value());
  l->SetAbsolute(0, ZelTime(100));
  l->SetAbsolute(5, ZelTime(200));
  EXPECT_EQ(100u, TimeField(l, 0));
  EXPECT_EQ(200u, TimeField(l, 1));
  EXPECT_EQ(0x21, l->Table()[8]);  // bits 0 and 5 of group 0's first byte
  EXPECT_EQ(100, l->Earliest().Value());
  EXPECT_EQ(200, l->Latest().Value());
  EXPECT_EQ(8 + 16, l->UsedBytes());
  l->SetAbsolute(64 + 9, ZelTime(0));  // 0 is kept as 1 ns
  EXPECT_EQ(1u, TimeField(l, 1));
  EXPECT_EQ(0x02, l->Table()[16 + 8 + 1]);
  l->SetAbsolute(70, ZelTime(-5));  // ignored
  EXPECT_EQ(3, l->AnchorCount());
}

TEST_F(AnchorTest, FindByTimeAndTheWedgedLowCase) {
  logtest::LogCollector log;
  ref<ZelAnchorTimelist> l = Make(4);
  // Anchors every 4 records, 133 ms apart, from 10 s.
  const int64_t t0 = 10 * ZelTime::kNsPerSec, step = 133000000;
  for (int32_t r = 0; r < 128; r += 4) l->SetAbsolute(r, ZelTime(t0 + r / 4 * step));
  struct Case {
    int64_t time;
    int32_t forward;
    int32_t record;
  } cases[] = {
      // The estimate is the nearest record: just past an anchor is that anchor.
      {t0, 1, 0},           {t0 + 2 * step, 1, 8},           {t0 + 2 * step + 10, 1, 8},
      {t0 + 5 * step / 2, 1, 12}, {t0 + 5 * step / 2, 0, 8}, {t0 + 20 * step, 0, 80},
      {t0 + 31 * step, 1, 124},
      {t0 + 40 * step, 1, -1},
  };
  for (const Case& c : cases) {
    ZelTime t(c.time);
    EXPECT_EQ(c.record, l->FindByTime(&t, c.forward)) << c.time << " " << c.forward;
  }
  ZelTime early(5);
  EXPECT_EQ(-1, l->FindByTime(&early, 0));
  EXPECT_EQ(0, l->FindByTime(&early, 1));
  EXPECT_EQ(t0, early.Value());  // raised to the earliest group
  EXPECT_TRUE(log.Saw("TRICKPLAY WEDGED LOW!"));
}

TEST_F(AnchorTest, NarrowAndEmptyGroupSpans) {
  ref<ZelAnchorTimelist> l = Make(2);
  l->SetAbsolute(3, ZelTime(1000));
  l->SetAbsolute(7, ZelTime(1010));  // a span below 64 ns: t1 is raised
  ZelTime t(1005);
  EXPECT_EQ(3, l->FindByTime(&t, 1));
  ref<ZelAnchorTimelist> flat = Make(2);
  flat->SetAbsolute(3, ZelTime(500));  // t0 == t1: never searched
  ZelTime u(500);
  EXPECT_EQ(-1, flat->FindByTime(&u, 0));
}

TEST_F(AnchorTest, StepAnchorsAndWrapping) {
  ref<ZelAnchorTimelist> l = Make(2);
  for (int32_t r : {2, 10, 70}) l->SetAbsolute(r, ZelTime(1000 + r));
  EXPECT_EQ(10, l->StepAnchors(2, 1));
  EXPECT_EQ(70, l->StepAnchors(2, 2));
  EXPECT_EQ(2, l->StepAnchors(70, -2));
  EXPECT_EQ(-1, l->StepAnchors(70, 1));  // not wrapped: off the end
  EXPECT_EQ(-1, l->StepAnchors(2, -1));
  EXPECT_EQ(0, l->Wrapped());
  l->SetAbsolute(1, ZelTime(5000));  // back to group 0 from the last group
  EXPECT_EQ(1, l->Wrapped());
  EXPECT_EQ(16 * 2 + 8, l->UsedBytes());
  EXPECT_EQ(1, l->StepAnchors(70, 1));  // group 0 was cleared but for record 1
  EXPECT_EQ(70, l->StepAnchors(1, -1));
  ref<ZelAnchorTimelist> empty = Make(2);
  empty->SetAbsolute(5, ZelTime(1));
  empty->SetAbsolute(64, ZelTime(2));
  empty->SetAbsolute(0, ZelTime(3));
  empty->Reset();
  EXPECT_EQ(-1, empty->StepAnchors(0, 1));
}

TEST_F(AnchorTest, AStoredTableReadsBack) {
  ref<ZelAnchorTimelist> w = Make(8);
  for (int32_t r = 0; r < 200; r += 15) w->SetAbsolute(r, ZelTime(ZelTime::kNsPerSec * (1 + r)));
  ref<ZelAnchorTimelist> r(new (pool) ZelAnchorTimelist());
  ASSERT_EQ(0, r->Init(8, 8, 1000000000, w->UsedBytes(), w->Table()));
  EXPECT_EQ(w->AnchorCount(), r->AnchorCount());
  EXPECT_EQ(w->Earliest(), r->Earliest());
  EXPECT_EQ(w->Latest(), r->Latest());
  EXPECT_EQ(w->Current(), r->Current());
  for (int64_t s : {1, 46, 100, 196}) {
    ZelTime a(ZelTime::kNsPerSec * s), b = a;
    EXPECT_EQ(w->FindByTime(&a, 0), r->FindByTime(&b, 0)) << s;
  }
  EXPECT_EQ(w->StepAnchors(0, 5), r->StepAnchors(0, 5));
  // (last - first) / count, at least 15 ms.
  EXPECT_EQ((195 - 0) * ZelTime::kNsPerSec / 14, r->MeanAnchorInterval().Value());
  ref<ZelAnchorTimelist> none = Make(1);
  EXPECT_EQ(ZelTime::kNsPerSec / 2, none->MeanAnchorInterval().Value());
  none->SetAbsolute(0, ZelTime(1000));
  none->SetAbsolute(1, ZelTime(2000));
  EXPECT_EQ(15000000, none->MeanAnchorInterval().Value());
}

}  // namespace
