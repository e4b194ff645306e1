// Quality choices and the bit-rate rows, read from resources of groups 0x12
// and 0x13 the way the recorder lays them out.
#include "pvr/recorder/recordquality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pvr/recorder/tests/recorderfixture.h"

namespace {

// Quality values 90, 70, 50, 30; each row holds 1000 x row number + offset,
// so a value names the row it came from. Filter values above 255 show the cut.
std::vector<rmtest::Item> Group(uint32_t group, std::vector<std::string>* texts) {
  // Builds one resource group: the numbers go into the returned items and the strings into texts,
  // in the same order, so that entry i of one belongs to entry i of the other.
  std::vector<rmtest::Item> items;
  auto add = [&](int32_t number, std::string text) {
    texts->push_back(std::move(text));
    // The item gets its number alone here. Its text pointer is set in SetUp, once the vector
    // holding the strings has stopped growing.
    items.push_back(rmtest::Item{number});
  };
  // The live-cache quality and the four quality values exist in group 0x12 alone; group 0x13 holds
  // just the rows.
  if (group == 0x12) {
    add(0x14, "40");
    const char* q[] = {"90", "70", "50", "30"};
    for (int32_t i = 0; i < 4; i++) add(0x15 + i, q[i]);
  }
  for (int32_t cls = 0; cls < 3; cls++)
    for (int32_t choice = 0; choice < 4; choice++)
      for (int32_t off = 0; off < 8; off++) {
        // Class 1, choice 2, offset 0 gives 25 + 32 + 16 = 73 = 0x49, the low part of the resource
        // ids expected below.
        int32_t number = 0x19 + 32 * cls + 8 * choice + off;
        int32_t value = static_cast<int32_t>(group) * 100000 + number * 10 + off;
        // The low byte of 0x100 * number + off is off itself, so a filter value cut to uint8_t
        // shows its offset, 3 to 7.
        if (off >= 3) value = 0x100 * number + off;
        add(number, std::to_string(value));
      }
  return items;
}

struct Quality : rectest::RecorderVolume {
  std::vector<std::string> texts12, texts13;
  void SetUp() override {
    RecorderVolume::SetUp();
    // Group 0x12 makes 5 + 96 = 101 strings and group 0x13 makes 96, so neither vector outgrows
    // its reserve.
    texts12.reserve(200);
    texts13.reserve(200);
    std::vector<rmtest::Item> g12 = Group(0x12, &texts12), g13 = Group(0x13, &texts13);
    // The items point into strings owned by the fixture, so these vectors must stay unchanged
    // while the resources are in use.
    for (size_t i = 0; i < g12.size(); i++) g12[i].text = texts12[i].c_str();
    for (size_t i = 0; i < g13.size(); i++) g13[i].text = texts13[i].c_str();
    UseResources({{0x12, g12}, {0x13, g13}});
  }
};

TEST_F(Quality, ChoicesAndQualities) {
  EXPECT_EQ(NumQualityChoices(), 4);
  for (int32_t choice = 0; choice < 4; choice++) {
    EXPECT_EQ(RecordQualityFromQualityChoiceOnUnit(choice, 0), 90 - 20 * choice);
    EXPECT_EQ(RecordQualityFromQualityChoiceOnUnit(choice, 1), 90) << "a satellite unit records the best";
  }
  struct Case {
    // A quality takes the first choice whose value does not exceed it: 89 misses 90 and takes 70,
    // choice 1. Below 30 the last choice still applies.
    int32_t quality, choice;
  } cases[] = {{100, 0}, {90, 0}, {89, 1}, {50, 2}, {60, 2}, {30, 3}, {29, 3}, {0, 3}};
  for (const Case& c : cases) EXPECT_EQ(QualityChoiceFromRecordQuality(c.quality), c.choice) << c.quality;
  EXPECT_EQ(ShortStringFromQualityChoice(3), 0x10007Du);
  EXPECT_EQ(LongStringFromQualityChoice(0), 0x10007Au);
  EXPECT_EQ(LiveCacheRecordQuality(), 40);
}

TEST_F(Quality, RowsOfTheInputClassAndChoice) {
  struct Case {
    // Types without a class of their own, -1 among them, land in class 2.
    int32_t signalType, inputClass;
  } types[] = {{3, 0}, {4, 0}, {2, 1}, {5, 1}, {0, 2}, {1, 2}, {6, 2}, {-1, 2}};
  for (const Case& c : types) EXPECT_EQ(InputClassFromInputType(c.signalType), c.inputClass) << c.signalType;
  EXPECT_EQ(BitRateResourceId(1, 2, 1), 0x130049u);
  EXPECT_EQ(BitRateResourceId(1, 2, 0), 0x120049u);
  EXPECT_EQ(BitRateResourceId(2, 3, 0), 0x120019u + 64 + 24);

  // Quality 50 is choice 2; type 5 is class 1.
  const int32_t row12 = 0x19 + 32 + 16;
  EXPECT_EQ(BitRate(50, 5, 0), 0x12 * 100000 + row12 * 10);
  // The row starts at 73, so the bit rate is 1800730 and the maximum, one number further, is
  // 1800741.
  EXPECT_EQ(MaxBitRate(50, 5, 0), 0x12 * 100000 + (row12 + 1) * 10 + 1);
  EXPECT_EQ(Resolution(50, 5, 0), 0x12 * 100000 + (row12 + 2) * 10 + 2);
  EXPECT_EQ(BitRate(50, 5, 1), 0x13 * 100000 + row12 * 10);
  uint8_t filters[kNumFilterParams] = {};
  FilterParams(50, 5, 0, filters);
  for (int32_t i = 0; i < kNumFilterParams; i++) EXPECT_EQ(filters[i], 3 + i) << "low byte of offset " << 3 + i;
}

TEST_F(Quality, SourcesFollowTheRegistrysAlternateFlag) {
  // No "/Setup" source: signal type 0, class 2; without a registry the flag is 0.
  const int32_t row = 0x19 + 64 + 8;  // quality 70 is choice 1
  EXPECT_EQ(ResolutionForSource(pool, 70, 0), 0x12 * 100000 + (row + 2) * 10 + 2);
  PVRGlobals::Create();
  PVRGlobals::SetUseAlternateBitrates(1);
  // The flag moves the lookup to group 0x13 while the row stays the same.
  EXPECT_EQ(ResolutionForSource(pool, 70, 0), 0x13 * 100000 + (row + 2) * 10 + 2);
  uint8_t filters[kNumFilterParams] = {};
  FilterParamsForSource(pool, 70, 0, filters);
  // Filter 4 sits at offset 3 + 4 = 7, which is also its low byte.
  EXPECT_EQ(filters[4], 7);
}

using QualityDeathTest = Quality;
TEST_F(QualityDeathTest, AQualityAbove100StopsTheProcess) {
  // In the fast style the forked child runs the statement directly; threadsafe would start the
  // test binary again for it.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_ZEL_ASSERT(BitRate(101, 0, 0), "BitRate");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

}  // namespace
