// The anchor time list: marking, the table image, finding by time and
// stepping, read back from a stored table.
#include "media/xfrm/zelanchortimelist.h"

#include <utility>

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

// Which group holds a time: the first by index whose span holds it, a
// boundary time going to the earlier group, a flat group skipped.
TEST_F(AnchorTest, FindByTimeAcrossGroupEdges) {
  logtest::LogCollector log;
  ref<ZelAnchorTimelist> rising = Make(5);
  // Group 1 ends at 3000 where flat group 2 and group 3 begin.
  for (auto [r, t] : {std::pair{0, 1000}, {40, 1400}, {64, 2000}, {100, 2500}, {127, 3000}, {128, 3000},
                      {191, 3000}, {192, 3000}, {200, 3500}})
    rising->SetAbsolute(r, ZelTime(t));
  // The clock went back in group 2: group 2's span lies below group 0's.
  ref<ZelAnchorTimelist> back = Make(5);
  for (auto [r, t] : {std::pair{0, 1000}, {64, 2000}, {128, 500}, {150, 900}}) back->SetAbsolute(r, ZelTime(t));
  // Wrapped: group 0 written again after group 2, 1.
  ref<ZelAnchorTimelist> wrapped = Make(3);
  for (auto [r, t] : {std::pair{0, 1000}, {64, 2000}, {100, 2400}, {128, 3000}, {190, 3600}, {1, 4000}, {30, 4300}})
    wrapped->SetAbsolute(r, ZelTime(t));
  ASSERT_EQ(1, wrapped->Wrapped());
  // Groups 0 and 1 flat at the earliest time: group 2 is the earliest span.
  ref<ZelAnchorTimelist> flat = Make(4);
  for (auto [r, t] : {std::pair{0, 1000}, {64, 1000}, {128, 1000}, {130, 2000}}) flat->SetAbsolute(r, ZelTime(t));
  // A stored copy of the rising table answers as the table does.
  ref<ZelAnchorTimelist> stored(new (pool) ZelAnchorTimelist());
  ASSERT_EQ(0, stored->Init(8, 8, 1000000000, rising->UsedBytes(), rising->Table()));
  struct Case {
    ZelAnchorTimelist* list;
    int64_t time;
    int32_t forward, backward;
  } cases[] = {
      {rising.get(), 500, 0, -1},      // before the first group (forward: raised)
      {rising.get(), 1000, 0, 0},      // group 0's first time
      {rising.get(), 1400, 40, 0},     // the estimate goes by the span, not the marks
      {rising.get(), 1700, 64, 40},    // past group 0's last mark, still its span
      {rising.get(), 2000, 64, 40},    // group 0's end and group 1's start: group 0
      {rising.get(), 2500, 100, 64},   //
      {rising.get(), 3000, 127, 127},  // equal times over groups 1 to 3: group 1
      {rising.get(), 3200, 200, 192},  // group 3, the current one
      {rising.get(), 3500, 200, 200},  // the last time
      {rising.get(), 3501, -1, -1},    // past the last
      {stored.get(), 500, 0, -1},      {stored.get(), 2000, 64, 40},  {stored.get(), 3000, 127, 127},
      {stored.get(), 3200, 200, 192},  {stored.get(), 3501, -1, -1},
      {flat.get(), 500, 128, -1},      {flat.get(), 1000, 128, 128},  {flat.get(), 1500, 130, 130},
      {flat.get(), 2000, 130, 130},    {flat.get(), 2001, -1, -1},
      {back.get(), 700, 150, 128},     // only group 2 holds it
      {back.get(), 400, 128, -1},      // before the earliest group: raised to group 2
      {back.get(), 1500, -1, 0},       // group 1 is no span: forward finds nothing
      {back.get(), 2100, -1, -1},      // no group holds it
      {wrapped.get(), 500, 128, -1},   // before the earliest group: group 2 now
      {wrapped.get(), 2200, 128, -1},  // group 1 lost its time to group 0's rewrite
      {wrapped.get(), 3600, 190, 128}, // the last group's end, where group 0 begins
      {wrapped.get(), 4100, 30, 1},    //
      {wrapped.get(), 4400, -1, -1},   //
  };
  for (const Case& c : cases) {
    for (int32_t forward : {1, 0}) {
      ZelTime t(c.time);
      EXPECT_EQ(forward ? c.forward : c.backward, c.list->FindByTime(&t, forward))
          << (c.list == rising.get() ? "rising " : c.list == stored.get() ? "stored " : c.list == back.get() ? "back " : c.list == flat.get() ? "flat " : "wrapped ")
          << c.time << (forward ? " forward" : " backward");
    }
  }
  ZelTime raised(400);
  back->FindByTime(&raised, 1);
  EXPECT_EQ(500, raised.Value());
}

// A long recording's table searched by halves answers as the same table
// scanned group by group: anchors every few records, the clock still for a
// while now and then (equal times across groups), queries over the whole
// range and just outside it.
TEST_F(AnchorTest, TheSearchAnswersAsTheScan) {
  constexpr int32_t kRecords = 64 * 40 - 20;
  ref<ZelAnchorTimelist> searched = Make(41);
  ref<ZelAnchorTimelist> scanned = Make(41);
  uint32_t seed = 7;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
  int64_t t = 5000000;
  for (int32_t r = 0; r < kRecords; r++) {
    if (rnd() % 3 == 0) continue;
    if ((r / 90) % 4 != 3) t += 100000 + rnd() % 50000;  // every fourth stretch of 90 records: still
    searched->SetAbsolute(r, ZelTime(t));
    scanned->SetAbsolute(r, ZelTime(t));
  }
  ASSERT_EQ(1, searched->fInOrderM);
  scanned->fInOrderM = 0;
  ref<ZelAnchorTimelist> stored(new (pool) ZelAnchorTimelist());
  ASSERT_EQ(0, stored->Init(8, 8, 1000000000, searched->UsedBytes(), searched->Table()));
  ASSERT_EQ(1, stored->fInOrderM);
  for (int64_t q = 4000000; q <= t + 1000000; q += 7919) {
    for (int32_t forward : {1, 0}) {
      ZelTime a(q), b(q), c(q);
      int32_t want = scanned->FindByTime(&b, forward);
      ASSERT_EQ(want, searched->FindByTime(&a, forward)) << q << " " << forward;
      ASSERT_EQ(b, a) << q;
      ASSERT_EQ(want, stored->FindByTime(&c, forward)) << q << " " << forward;
    }
  }
  // Back to group 0 with a later time: out of order, scanned from then on.
  searched->SetAbsolute(0, ZelTime(t + 1));
  EXPECT_EQ(0, searched->fInOrderM);
  searched->Reset();
  EXPECT_EQ(1, searched->fInOrderM);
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
