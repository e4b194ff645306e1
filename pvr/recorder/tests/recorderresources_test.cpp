// The recorder's own values, loaded as the box stores them, read back
// through the recorder's quality and bit-rate functions.
#include "pvr/recorder/recorderresources.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tests/recorderfixture.h"

namespace {

struct Table : rectest::RecorderVolume {
  std::deque<std::string> texts;
  void SetUp() override {
    RecorderVolume::SetUp();
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    ForEachRecorderResource([&](uint32_t id, const char* text) {
      texts.emplace_back(text);
      rmtest::Item item{static_cast<int32_t>(id & 0xFFFF)};
      item.text = texts.back().c_str();
      groups[id >> 16].push_back(item);
    });
    UseResources({groups.begin(), groups.end()});
  }
};

TEST_F(Table, QualitiesRoundTripAndEveryRowEncodes) {
  for (int32_t choice = 0; choice < kNumQualityChoices; choice++) {
    int32_t quality = RecordQualityFromQualityChoiceOnUnit(choice, 0);
    EXPECT_EQ(QualityChoiceFromRecordQuality(quality), choice) << quality;
  }
  EXPECT_EQ(RecordQualityFromQualityChoiceOnUnit(0, 0), 100) << "a recording's default quality is choice 0";
  // The live cache converts into recordings of its own quality: it is one
  // of the choices.
  int32_t live = LiveCacheRecordQuality();
  EXPECT_EQ(RecordQualityFromQualityChoiceOnUnit(QualityChoiceFromRecordQuality(live), 0), live);
  // The encoder makes nothing at 0: every input class, quality and group.
  for (int32_t alternate : {0, 1}) {
    for (int32_t type : {3, 2, 1, 6}) {
      for (int32_t choice = 0; choice < kNumQualityChoices; choice++) {
        int32_t quality = RecordQualityFromQualityChoiceOnUnit(choice, 0);
        SCOPED_TRACE(testing::Message() << "type " << type << " choice " << choice << " alternate " << alternate);
        EXPECT_GT(BitRate(quality, type, alternate), 0);
        EXPECT_GE(MaxBitRate(quality, type, alternate), BitRate(quality, type, alternate));
      }
    }
  }
}

TEST_F(Table, TimesAndStrings) {
  // Every phase that waits has a window to run in.
  for (RmId window : {0x180015u, 0x180017u, 0x180019u, 0x18001Bu, 0x18001Du, 0x18001Fu, 0x180021u, 0x180023u,
                      0x180025u, 0x180027u, 0x180028u}) {
    EXPECT_GT(RmGetInteger(window), 0) << std::hex << window;
  }
  EXPECT_GT(RmGetInteger(0x180029), 0);
  // The scheduler's sources plan nothing over a window of 0 days.
  for (RmId days : {0x180011u, 0x18002Fu, 0x180037u}) EXPECT_GT(RmGetInteger(days), 0) << std::hex << days;
  EXPECT_LT(RmGetInteger(0x180031), RmGetInteger(0x180032));
  EXPECT_GT(RmGetInteger(0x180033), 0);
  // A viewer counts as using the input on screen, and another input for a
  // shorter while: at 0 nobody ever would.
  EXPECT_GT(RmGetInteger(0x180039), 0);
  EXPECT_GT(RmGetInteger(0x180038), RmGetInteger(0x180039));
  EXPECT_EQ(RmGetString(0x160011)->Utf8(), std::string("1 2 3 4 5 6 7 8"));
  EXPECT_EQ(RmGetString(0xA0011)->Utf8(), std::string("Movies"));
  EXPECT_EQ(RmGetInteger(0x180035), 7);
}

}  // namespace
