#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelflagset.h"
#include "runtime/zelthread.h"

namespace {

class FlagSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("flags", 1 << 23, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  static std::vector<uint32_t> Keys(ZelFlagSet& set) {
    std::vector<uint32_t> keys;
    for (ref<ZelFlagSetIterator> it = set.NewIterator(); !it->Done(); it->Next()) keys.push_back(it->Key());
    return keys;
  }
  static std::pair<uint32_t, uint32_t> Counts(const ZelFlagSet& set) {
    uint32_t inner = 0, leaves = 0;
    set.Counts(&inner, &leaves);
    return {inner, leaves};
  }
  ZelMempool* pool = nullptr;
};

TEST_F(FlagSetTest, LevelsFromTheShape) {
  struct Case {
    uint32_t a, b, levels;
  } cases[] = {{4, 8, 6}, {8, 8, 3}, {2, 0, 16}, {12, 8, 2}, {16, 0, 2}};
  for (const Case& c : cases) {
    ZelFlagSet set(pool, 1, c.a, c.b, kOwnerDatabase);
    EXPECT_EQ(set.Levels(), c.levels) << c.a << "," << c.b;
    set.SetFlag(0xdeadbeef, 0, 1);
    EXPECT_EQ(Keys(set), std::vector<uint32_t>{0xdeadbeef}) << c.a << "," << c.b;
    EXPECT_EQ(Counts(set).first, c.levels);
  }
}

TEST_F(FlagSetTest, EmptySetTouchesNothing) {
  ZelFlagSet set(pool, 2, 4, 8, kOwnerDatabase);
  EXPECT_FALSE(set.TestFlag(12345, 1));
  EXPECT_FALSE(set.AnyFlag(0xffffffff));
  EXPECT_EQ(Counts(set), std::make_pair(0u, 0u));
  ref<ZelFlagSetIterator> it = set.NewIterator();
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(Counts(set), std::make_pair(0u, 0u));
  EXPECT_EQ(set.MemoryUsed(), 64u);
}

TEST_F(FlagSetTest, TopKeyMakesOneNodePerLevelAndOneLeaf) {
  ZelFlagSet set(pool, 1, 4, 8, kOwnerDatabase);
  set.SetFlag(0xFFFFFFFF, 0, 1);
  EXPECT_EQ(Counts(set), std::make_pair(6u, 1u));
  EXPECT_EQ(Keys(set), std::vector<uint32_t>{0xFFFFFFFF});
  EXPECT_EQ(set.LeafSize(), 32u);
  // Inner nodes are 16 child pointers; the 8s and the 64 are the overheads.
  EXPECT_EQ(set.MemoryUsed(), 6 * (16 * sizeof(void*) + 8) + (32 + 8) + 64);
  EXPECT_EQ(pool->OwnerOf(set.LeafOf(0xFFFFFFFF)), int32_t(kOwnerDatabase));
}

TEST_F(FlagSetTest, BitLayoutFromTheTopOfByteZero) {
  ZelFlagSet set(pool, 2, 4, 8, kOwnerDatabase);
  EXPECT_EQ(set.LeafSize(), 64u);
  set.SetFlag(5, 1, 1);  // bit 5 * 2 + 1 = 11
  const uint8_t* leaf = set.LeafOf(5);
  ASSERT_NE(leaf, nullptr);
  for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(leaf[i], i == 1 ? 0x10 : 0) << i;
  EXPECT_TRUE(set.TestFlag(5, 1));
  EXPECT_FALSE(set.TestFlag(5, 0));
  EXPECT_FALSE(set.TestFlag(4, 1));
  EXPECT_FALSE(set.TestFlag(6, 0));
  // Three flags per key: leaf bytes are shared unevenly between keys.
  ZelFlagSet three(pool, 3, 4, 8, kOwnerDatabase);
  EXPECT_EQ(three.LeafSize(), 96u);
  three.SetFlag(2, 2, 1);  // bit 8: the top of byte 1
  EXPECT_EQ(three.LeafOf(2)[1], 0x80);
  EXPECT_FALSE(three.AnyFlag(3));
  EXPECT_TRUE(three.AnyFlag(2));
}

TEST_F(FlagSetTest, SetAndClearAcrossWordLeafAndNodeBoundaries) {
  ZelFlagSet set(pool, 2, 4, 8, kOwnerDatabase);
  // Byte edges (3/4), word edges (15/16), leaf edges (255/256) and the
  // edges of whole inner nodes (0xFFFFF/0x100000) and of the key space.
  std::vector<uint32_t> keys = {0,       3,          4,          15,         16,        255,
                                256,     0x0FFFF,    0x10000,    0xFFFFF,    0x100000,  0x7FFFFFFF,
                                0x80000000, 0xFFFFFF00, 0xFFFFFFFE, 0xFFFFFFFF};
  for (uint32_t k : keys) set.SetFlag(k, k & 1, 1);
  EXPECT_EQ(Keys(set), keys);
  std::set<uint32_t> touched(keys.begin(), keys.end());
  for (uint32_t k : keys) {
    EXPECT_TRUE(set.TestFlag(k, k & 1)) << std::hex << k;
    EXPECT_FALSE(set.TestFlag(k, (k & 1) ^ 1)) << std::hex << k;
    // Neighbours in the same leaf read clear.
    for (uint32_t n : {k - 1, k + 1})
      if (!touched.count(n)) {
        EXPECT_FALSE(set.AnyFlag(n)) << std::hex << n;
      }
  }
  auto before = Counts(set);
  // Clearing leaves the nodes; cleared keys drop out of the walk.
  for (uint32_t k : {0u, 255u, 256u, 0xFFFFFFFFu}) set.SetFlag(k, k & 1, 0);
  EXPECT_EQ(Counts(set), before);
  std::vector<uint32_t> left;
  for (uint32_t k : keys)
    if (k != 0 && k != 255 && k != 256 && k != 0xFFFFFFFF) left.push_back(k);
  EXPECT_EQ(Keys(set), left);
  // A leaf whose flags are all clear is passed over.
  for (uint32_t k : left) set.SetFlag(k, k & 1, 0);
  EXPECT_TRUE(Keys(set).empty());
  EXPECT_EQ(Counts(set), before);
  set.Clear();
  EXPECT_EQ(Counts(set), std::make_pair(0u, 0u));
  EXPECT_TRUE(set.NewIterator()->Done());
  EXPECT_FALSE(set.TestFlag(0x7FFFFFFF, 1));
}

TEST_F(FlagSetTest, WalkMatchesAPlainSet) {
  ZelFlagSet set(pool, 1, 4, 8, kOwnerDatabase);
  std::set<uint32_t> expected;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; i++) {
    x = x * 1103515245u + 12345u;
    // Clustered and scattered keys alike.
    uint32_t key = (i % 3 == 0) ? (x >> 20) : x;
    set.SetFlag(key, 0, 1);
    expected.insert(key);
  }
  std::vector<uint32_t> keys = Keys(set);
  EXPECT_EQ(keys, std::vector<uint32_t>(expected.begin(), expected.end()));
}

bool AnyEnd(int) { return true; }
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

using FlagSetDeathTest = FlagSetTest;

TEST_F(FlagSetDeathTest, ShapesThatMissBitsAreRefused) {
  EXPECT_ZEL_ASSERT({ ZelFlagSet s(pool, 1, 5, 8, kOwnerDatabase); }, "ZelFlagSet");  // 5 * 4 + 8 = 28
  EXPECT_ZEL_ASSERT({ ZelFlagSet s(pool, 1, 30, 8, kOwnerDatabase); }, "ZelFlagSet");  // no level
}

}  // namespace
