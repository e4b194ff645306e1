// The coverage map's interval arithmetic: merges, subtractions, trimming to
// the present, and a map's stations.
#include "satellite/guide/apgguidemap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

ZelTime At(int64_t s) { return ZelTime(s * ZelTime::kNsPerSec); }

// Pairs come out in list order, so comparing the result with an expected table checks the sorting
// as well as the bounds.
Spans ListOf(ApgChannelMap* m) {
  Spans out;
  for (ApgMapItem* it = m->Head(); it; it = it->next.get())
    out.push_back({it->start.Value() / ZelTime::kNsPerSec, it->end.Value() / ZelTime::kNsPerSec});
  return out;
}

class GuideMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("guidemap", 4 << 20, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
    map = new (pool) ApgGuideMap(pool, "complete");
  }
  void TearDown() override {
    // The map was allocated in the pool, so its reference is dropped while the pool is still whole
    // and current. The pool goes last, by a direct destructor call with no delete.
    map = nullptr;
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ref<ApgGuideMap> map;
};

// Times are whole seconds; an advance reads a alone, and its rows leave b at 0.
struct Op {
  char kind;  // 'I' insert, 'S' subtract, 'A' advance to a
  int64_t a, b;
};

TEST_F(GuideMapTest, IntervalArithmetic) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
    Spans want;
  } cases[] = {
      {"touching inserts merge", {{'I', 10, 20}, {'I', 20, 30}}, {{10, 30}}},
      {"contained insert vanishes", {{'I', 10, 30}, {'I', 15, 20}}, {{10, 30}}},
      {"bridge joins two", {{'I', 10, 20}, {'I', 30, 40}, {'I', 15, 35}}, {{10, 40}}},
      {"bridge over three", {{'I', 50, 60}, {'I', 10, 20}, {'I', 30, 40}, {'I', 5, 55}}, {{5, 60}}},
      {"out of order stays sorted", {{'I', 30, 40}, {'I', 10, 20}, {'I', 50, 60}, {'I', 22, 25}},
       {{10, 20}, {22, 25}, {30, 40}, {50, 60}}},
      {"same start", {{'I', 10, 20}, {'I', 10, 25}}, {{10, 25}}},
      {"subtract splits", {{'I', 10, 30}, {'S', 15, 25}}, {{10, 15}, {25, 30}}},
      {"subtract covers all", {{'I', 10, 20}, {'I', 30, 35}, {'S', 5, 40}}, {}},
      {"subtract across two", {{'I', 10, 25}, {'I', 28, 40}, {'S', 20, 30}}, {{10, 20}, {30, 40}}},
      {"subtract a head's front", {{'I', 10, 30}, {'S', 10, 15}}, {{15, 30}}},
      {"subtract a tail's end", {{'I', 10, 30}, {'I', 40, 50}, {'S', 45, 50}}, {{10, 30}, {40, 45}}},
      {"subtract between items", {{'I', 10, 20}, {'I', 30, 40}, {'S', 21, 29}}, {{10, 20}, {30, 40}}},
      {"subtract exact middle item", {{'I', 10, 20}, {'I', 30, 40}, {'I', 50, 60}, {'S', 30, 40}},
       {{10, 20}, {50, 60}}},
      {"advance trims the head", {{'I', 10, 20}, {'I', 22, 30}, {'A', 25, 0}}, {{25, 30}}},
      {"advance before all keeps all", {{'I', 10, 20}, {'A', 5, 0}}, {{10, 20}}},
      {"advance past all empties", {{'I', 10, 20}, {'I', 22, 30}, {'A', 31, 0}}, {}},
      {"a head ending now is past", {{'I', 10, 20}, {'I', 25, 30}, {'A', 20, 0}}, {{25, 30}}},
      {"empty insert", {{'I', 10, 20}, {'I', 15, 15}}, {{10, 20}}},
      {"reversed insert", {{'I', 10, 20}, {'I', 40, 30}}, {{10, 20}}},
      {"empty subtract", {{'I', 10, 20}, {'S', 15, 15}}, {{10, 20}}},
      {"negative times", {{'I', -30, -10}, {'I', -10, 5}, {'S', -20, -15}}, {{-30, -20}, {-15, 5}}},
  };
  // The rows share one map, but each takes a station of its own, the first being 101, so no row
  // sees intervals left by another.
  uint32_t station = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station++;
    for (const Op& op : c.ops) {
      // AddInterval makes a missing station, while the advance branch uses the result of
      // FindStation unchecked, so a row with 'A' has to insert first.
      if (op.kind == 'I')
        map->AddInterval(station, At(op.a), At(op.b));
      else if (op.kind == 'S')
        map->RemoveInterval(station, At(op.a), At(op.b));
      else
        map->FindStation(station)->AdvanceTo(At(op.a));
    }
    ApgChannelMap* m = map->FindStation(station);
    ASSERT_NE(m, nullptr);
    // Comparing the whole list also catches leftovers. In "bridge over three", 5 to 55 swallows 10
    // to 20 and 30 to 40 and joins 50 to 60, whose later end wins, so one item, 5 to 60, remains.
    EXPECT_EQ(ListOf(m), c.want);
  }
}

TEST_F(GuideMapTest, StationsAndWholeMapOperations) {
  map->AddStation(7, 207, 3, 0xA002);
  map->AddStation(7, 999, 9, 9);  // an existing station stays as it was
  ApgChannelMap* seven = map->FindStation(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->channelNumberM, 207u);
  EXPECT_EQ(seven->networkIdM, 0xA002u);
  EXPECT_TRUE(map->HasStation(7));
  EXPECT_FALSE(map->HasStation(8));

  map->RemoveInterval(8, At(0), At(100));  // a missing station is not made
  EXPECT_FALSE(map->HasStation(8));
  map->AddInterval(8, At(10), At(20));
  EXPECT_TRUE(map->HasStation(8));
  map->AddInterval(7, At(0), At(50));
  map->AddInterval(7, At(60), At(70));
  EXPECT_EQ(map->StationCount(), 2);

  // One call trims both stations: at 15, station 7 loses the front of 0 to 50 and keeps 60 to 70
  // whole, while station 8's 10 to 20 becomes 15 to 20.
  map->Advance(At(15));
  EXPECT_EQ(ListOf(map->FindStation(7)), (Spans{{15, 50}, {60, 70}}));
  EXPECT_EQ(ListOf(map->FindStation(8)), (Spans{{15, 20}}));

  map->DumpStation(7);
  map->DumpStation(12345);
  map->Clear();
  EXPECT_EQ(map->StationCount(), 2) << "clearing keeps the stations";
  EXPECT_EQ(map->FindStation(7)->Head(), nullptr);
  EXPECT_EQ(map->FindStation(8)->Head(), nullptr);
  EXPECT_STREQ(map->Name(), "complete");
}

TEST_F(GuideMapTest, LongListsMergeAndFreeWithoutRecursion) {
  // Two days of five-minute schedule slots on one station, every other one
  // first, then the gaps: one interval at the end, and a list of thousands
  // released item by item.
  const int64_t kSlot = 300, kSlots = 20000;
  // Only the even slots go in, so 0 to 300 is followed by 600 to 900 and nothing touches: 10000
  // separate items stay in the list.
  for (int64_t i = 0; i < kSlots; i += 2) map->AddInterval(1, At(i * kSlot), At(i * kSlot + kSlot));
  EXPECT_EQ(ListOf(map->FindStation(1)).size(), static_cast<size_t>(kSlots / 2));
  // Slot 0 covers this one second from the same start, and each later slot begins where the last
  // ended, so the list ends as one item up to 20000 * 300 = 6000000.
  map->AddInterval(2, At(0), At(1));
  for (int64_t i = 0; i < kSlots; i++) map->AddInterval(2, At(i * kSlot), At(i * kSlot + kSlot));
  EXPECT_EQ(ListOf(map->FindStation(2)), (Spans{{0, kSlots * kSlot}}));
  // Station 1 still holds its 10000 linked items here. Freeing each one from within the release of
  // the item before it would nest that many calls deep.
  map = nullptr;
}

}  // namespace
