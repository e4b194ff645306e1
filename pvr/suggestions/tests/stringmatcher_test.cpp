// Person tables: keys, counters that saturate, explicit levels and the
// lookup cache across removal.
#include "pvr/suggestions/stringmatcher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

namespace {

// Checks the table that holds, for each name, seven counters for the levels -3 to 3 and possibly
// an explicit level. Tests add entries, shift counts between levels and remove names, then read
// the counters back through this helper, which copies all seven at once. Each test owns its
// matcher, so nothing carries over between them.
std::array<uint8_t, 7> Vector(StringMatcher& m, const std::string& name) {
  std::array<uint8_t, 7> v;
  m.GetVector(name, v.data());
  return v;
}

TEST(StringMatcherTest, KeyIsZlibCrc32OfTheName) {
  const std::string name = "Smith|John";
  EXPECT_EQ(StringMatcher::Key(name),
            crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
}

TEST(StringMatcherTest, AddLevelAndExplicit) {
  StringMatcher m;
  // Level n is counted at index n + 3, so -3 goes to 0 and 3 to 6. The odd levels are added as
  // explicit; the even ones report 0 as their explicit level although their counter is raised.
  for (int level = -3; level <= 3; level++) {
    std::string name = "p" + std::to_string(level);
    m.AddLevel(name, level, level % 2 != 0);
    auto v = Vector(m, name);
    for (int i = 0; i < 7; i++) EXPECT_EQ(v[i], i == level + 3 ? 1 : 0) << level << " " << i;
    EXPECT_EQ(m.HasExplicit(name), level % 2 != 0) << level;
    EXPECT_EQ(m.GetExplicitLevel(name), level % 2 != 0 ? level : 0) << level;
  }
  EXPECT_EQ(m.GetEntryCount(), 7);
  EXPECT_FALSE(m.HasExplicit("nobody"));
  EXPECT_EQ(Vector(m, "nobody"), (std::array<uint8_t, 7>{}));

  m.SetExplicitLevel("p0", -3);
  EXPECT_EQ(m.GetExplicitLevel("p0"), -3);
  EXPECT_EQ(m.GetCount("p0", 0), 1);  // counters untouched
  m.SetExplicitLevel("p0", 5);        // ignored
  EXPECT_EQ(m.GetExplicitLevel("p0"), -3);
  // Unlike for a known name, an explicit level for a new one also starts its counter at 1.
  m.SetExplicitLevel("new", 2);
  EXPECT_EQ(m.GetExplicitLevel("new"), 2);
  EXPECT_EQ(m.GetCount("new", 2), 1);
}

TEST(StringMatcherTest, MoveCountSaturatesAndSkips) {
  StringMatcher m;
  uint8_t full[7] = {0, 0, 0, 255, 0, 0, 255};
  m.Add("a", full, 4);
  m.MoveCount("a", -2, 3);  // -2 at 0 stays 0, +3 at 255 stays 255
  EXPECT_EQ(Vector(m, "a"), (std::array<uint8_t, 7>{0, 0, 0, 255, 0, 0, 255}));
  m.MoveCount("a", 0, 1);   // one count from 0 to +1, nothing bleeds over
  EXPECT_EQ(Vector(m, "a"), (std::array<uint8_t, 7>{0, 0, 0, 254, 1, 0, 255}));
  m.MoveCount("a", 4, -3);  // first rating: raise only
  EXPECT_EQ(Vector(m, "a"), (std::array<uint8_t, 7>{1, 0, 0, 254, 1, 0, 255}));
  // Equal levels, and a target of 7 outside the range, both leave the counters as they were.
  m.MoveCount("a", 1, 1);
  m.MoveCount("a", 1, 7);
  EXPECT_EQ(Vector(m, "a"), (std::array<uint8_t, 7>{1, 0, 0, 254, 1, 0, 255}));
  m.MoveCount("b", 2, -1);  // missing: appended with the new level only
  EXPECT_EQ(Vector(m, "b"), (std::array<uint8_t, 7>{0, 0, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(m.HasExplicit("b"));
  uint8_t explicitOne[7] = {1, 2, 3, 4, 5, 6, 7};
  m.Add("c", explicitOne, -1);
  EXPECT_EQ(m.GetExplicitLevel("c"), -1);
  std::array<uint8_t, 7> at;
  {
    // Indexes follow the order of adding, a, b, c, so c is at 2. The lock is held just for this
    // block.
    std::lock_guard<std::mutex> hold(m.Lock());
    m.GetVectorAt(2, at.data());
  }
  EXPECT_EQ(at, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  // An index past the end or below 0 overwrites the buffer with zeros, so c's counts do not linger
  // in it.
  m.GetVectorAt(3, at.data());
  EXPECT_EQ(at, (std::array<uint8_t, 7>{}));
  m.GetVectorAt(-1, at.data());
  EXPECT_EQ(at, (std::array<uint8_t, 7>{}));
}

TEST(StringMatcherTest, RemoveInvalidatesCacheAndDuplicatesFindFirst) {
  StringMatcher m;
  m.AddLevel("x", 1, false);
  m.AddLevel("y", 2, false);
  m.AddLevel("y", -2, true);
  EXPECT_EQ(m.GetCount("y", 2), 1);  // the first of two entries
  EXPECT_FALSE(m.HasExplicit("y"));
  m.Remove("x");  // y's cached index moves
  // The lookup above found y at index 1, and it is now at 0. A stale 1 would reach the second y,
  // whose count for +2 is 0.
  EXPECT_EQ(m.GetCount("y", 2), 1);
  EXPECT_EQ(m.GetEntryCount(), 2);
  // Only the first y goes, which uncovers the second with its explicit level.
  m.Remove("y");
  EXPECT_TRUE(m.HasExplicit("y"));
  m.Clear();
  EXPECT_EQ(m.GetEntryCount(), 0);
  EXPECT_FALSE(m.HasExplicit("y"));
}

}  // namespace
