// The tuner count's override, the partition split's sums and the one-line
// description of a recording-list entry.
#include "pvr/scheduler/schedulerresources.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "runtime/zelstring.h"

namespace {

TEST(SchedulerResources, TunerCountOverride) {
  unsetenv("TUNER_COUNT");
  EXPECT_EQ(2, SchedulerTunerCount(2));
  setenv("TUNER_COUNT", "3", 1);
  EXPECT_EQ(3, SchedulerTunerCount(1));
  // Unreadable capabilities (-1 per tuner kind) or a bad override: none.
  setenv("TUNER_COUNT", "-1", 1);
  EXPECT_EQ(0, SchedulerTunerCount(2));
  unsetenv("TUNER_COUNT");
  EXPECT_EQ(0, SchedulerTunerCount(-2));
  // With no tuner the split still leaves the disk for recordings.
  UnusableSizes none = CalculateUnusableSizes({6000000, 0, 60, kLiveCacheFileKb, SchedulerTunerCount(-2),
                                               SchedulerTunerCount(-2), 8000000});
  EXPECT_EQ(none.liveCacheKb, 0);
  EXPECT_EQ(none.recordingsOverheadKb, 0);
}

TEST(SchedulerResources, PartitionSplit) {
  struct Case {
    int32_t bitRate;
    UnusableSizes want;
  };
  // 100 KB/s: the hour of live cache is one whole file per tuner plus two.
  // 4000 bit/s: no reserve, but overheads still count one KB per second.
  const Case cases[] = {
      {8192 * 100, {720000, 208896 * 3 * 2 - 720000 + 60 * 100 * 2, 6000, 100000000 - (208896 + 6000) - 720000}},
      {4000, {0, 208896 * 2 * 2 + 60 * 2, 60, 100000000 - (208896 + 60)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitRate);
    UnusableSizes got = CalculateUnusableSizes({c.bitRate, 3600, 60, kLiveCacheFileKb, 2, 2, 100000000});
    EXPECT_EQ(c.want.liveCacheKb, got.liveCacheKb);
    EXPECT_EQ(c.want.recordingsOverheadKb, got.recordingsOverheadKb);
    EXPECT_EQ(c.want.clipsOverheadKb, got.clipsOverheadKb);
    EXPECT_EQ(c.want.planningSpaceKb, got.planningSpaceKb);
  }
}

TEST(SchedulerResources, ARateAboveOneFilePerSecondDoesNotDivideByZero) {
  // 250,000 KB/s fills a 204 MB file in under a second.
  UnusableSizes got = CalculateUnusableSizes({8192 * 250000, 3600, 60, kLiveCacheFileKb, 1, 1, 0});
  EXPECT_EQ(60 * 250000, got.clipsOverheadKb);
}

struct Describe : rectest::RecorderVolume {
  std::string Text(const DbRecordingListItem* item) {
    ref<ZelString> out;
    EXPECT_EQ(0, DescribeRecording(pool, item, &out));
    return out->Utf8();
  }
  ref<DbRecordingListItem> Item(int32_t tuner, int32_t disk, int32_t startPad, int32_t endPad, int32_t size) {
    DbRecordingListItem::Values v{};
    v.tunerBehavior = tuner;
    v.diskBehavior = disk;
    v.showingStart.FromDaySeconds(11688, 72000);
    v.showingEnd.FromDaySeconds(11688, 72000 + 1800);
    v.startPadding = startPad;
    v.endPadding = endPad;
    v.size = size;
    return DbRecordingListItem::Create(pool, v);
  }
};

TEST_F(Describe, ListEntry) {
  ref<DbRecordingListItem> stored = Item(1, 2, 60, 120, 2048);
  stored->SetRecordingRef(DbObjId{1234, -1});
  EXPECT_EQ("1234 <?>(2MB)(11688 72000)-60(1800)+120:ExpKHe", Text(stored.get()));
  // A candidate without paddings, with kinds that have no tags.
  EXPECT_EQ("0 <?>(0MB)(11688 72000)(1800):UKN", Text(Item(8, 6, 0, -5, 1023).get()));
  EXPECT_EQ("NULL", Text(nullptr));
}

}  // namespace
