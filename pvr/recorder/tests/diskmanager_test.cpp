// The partition records: sizes from the split's overrides, the unrefreshed
// used word, missing partitions and independent copies.
#include "pvr/recorder/diskmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pvr/recorder/tests/recorderfixture.h"

namespace {

// The sizes come from the environment, so they are set before a manager is built and removed again
// afterwards; left in place they would reach later tests in the same process.
struct DiskManager : rectest::RecorderVolume {
  void SetUp() override {
    RecorderVolume::SetUp();
    setenv("KELU_SIM_PARTITION_USER_SIZE", "900000", 1);
    setenv("KELU_SIM_PARTITION_KELU_CLIPS_SIZE", "50000", 1);
    setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", "7000", 1);
  }
  void TearDown() override {
    unsetenv("KELU_SIM_PARTITION_USER_SIZE");
    unsetenv("KELU_SIM_PARTITION_KELU_CLIPS_SIZE");
    unsetenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE");
    RecorderVolume::TearDown();
  }
};

TEST_F(DiskManager, PartitionsInOrderAndFreeSpaceBeforeAndAfterRefresh) {
  ref<TvDiskManager> m = new (pool) TvDiskManager(pool);
  ASSERT_EQ(m->Count(), 3);
  struct Case {
    int32_t id, total;
  } cases[] = {{10, 900000}, {11, 50000}, {12, 7000}};
  for (const Case& c : cases) {
    ref<TvDiskPartitionInfo> p = m->FindPartition(c.id);
    ASSERT_TRUE(p) << c.id;
    EXPECT_EQ(p->GetTotal(), c.total);
    EXPECT_EQ(p->GetUsed(), -1);
  }
  m->SetLiveCacheSize(1000);
  // Live cache and overhead both reduce the user partition: 900000 - 1000 - 500 = 898500.
  m->SetOverhead(10, 500);
  EXPECT_EQ(m->GetLiveCacheSize(), 1000);
  ref<TvDiskPartitionInfo> user = m->FindPartition(10);
  EXPECT_EQ(user->GetRecordingSpace(), 900000 - 1500);
  // Never refreshed: used -1 makes free one kilobyte more.
  EXPECT_EQ(user->GetFree(), 900000 - 1500 + 1);
  m->RefreshUsed();  // no usage entries yet
  EXPECT_EQ(user->GetUsed(), 0);
  EXPECT_EQ(user->GetFree(), 900000 - 1500);
  // Added use comes off the free space at once, without another refresh.
  user->AddUsed(2000);
  EXPECT_EQ(user->GetFree(), 900000 - 3500);
}

TEST_F(DiskManager, MissingPartitionsAnswerNothingAndCopiesAreIndependent) {
  ref<TvDiskManager> m = new (pool) TvDiskManager(pool);
  EXPECT_FALSE(m->FindPartition(13));
  // Setting the overhead of an unknown partition is ignored and creates no record, so reading it
  // gives 0.
  m->SetOverhead(13, 5);
  EXPECT_EQ(m->GetOverhead(13), 0);
  // FindPartition hands out the manager's own record, so a change made through a temporary
  // reference is still there at the next lookup.
  m->FindPartition(11)->AddScheduled(40);
  m->FindPartition(11)->AddKept(30);
  ref<TvDiskManager> copy = new (pool) TvDiskManager(*m);
  ref<TvDiskPartitionInfo> c11 = copy->FindPartition(11);
  EXPECT_EQ(c11->GetScheduled(), 40);
  EXPECT_EQ(c11->GetKept(), 0);  // a copy's kept starts empty
  // From here the copy has 45 scheduled and the source 40. The changes to the copy's cache size
  // and kept space must not reach the source either.
  c11->AddScheduled(5);
  copy->SetLiveCacheSize(77);
  copy->ClearKept();
  EXPECT_EQ(m->FindPartition(11)->GetScheduled(), 40);
  EXPECT_EQ(m->FindPartition(11)->GetKept(), 30);
  EXPECT_EQ(m->GetLiveCacheSize(), 0);
  // It works the other way too: clearing the source leaves the copy at 45.
  m->ClearPlanning();
  EXPECT_EQ(m->FindPartition(11)->GetScheduled(), 0);
  EXPECT_EQ(c11->GetScheduled(), 45);
}

}  // namespace
