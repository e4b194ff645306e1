// Request records: what counts as a conflict, what Clear forgets, and the
// one-line texts the proposals log.
#include "pvr/scheduler/schedulerconflictinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/zelstring.h"

namespace {

struct ConflictInfo : rectest::RecorderVolume {
  ref<SimulatorEvent> Event() { return new (pool) SimulatorEvent(); }
  // The values reappear in the change text: id 1234, size 2048 as 2MB, start 11688 72000, and a
  // length of 1800 from 73800 - 72000.
  ref<DbRecordingListItem> Entry() {
    DbRecordingListItem::Values v{};
    v.tunerBehavior = 1;
    v.diskBehavior = 2;
    v.showingStart.FromDaySeconds(11688, 72000);
    v.showingEnd.FromDaySeconds(11688, 73800);
    v.size = 2048;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    item->SetRecordingRef(DbObjId{1234, -1});
    return item;
  }
};

TEST_F(ConflictInfo, ConflictsAreVictimsOrUnscheduledOnly) {
  TvExplicitSelectionInfo info(pool);
  EXPECT_FALSE(info.FHasConflicts());
  EXPECT_EQ(0, info.fRefusedM);
  info.scheduledM.Append(Event().get());
  EXPECT_FALSE(info.FHasConflicts());
  info.unscheduledM.Append(Event().get());
  EXPECT_TRUE(info.FHasConflicts());
  // Empties the unscheduled list, so the conflict reported next can come only from the victim.
  info.Clear();
  info.victimsM.Append(Event().get());
  EXPECT_TRUE(info.FHasConflicts());
}

// The request is compared through its text, taken before and after Clear. Clear resets the refusal
// and the three event lists, while the low-space flag and the simulated conflict outlive it.
TEST_F(ConflictInfo, ClearForgetsTheOutcomeButNotTheRequest) {
  TvChangeRecordingInfo info(pool);
  info.pRecordingItemM = Entry();
  info.nQualityM = 50;
  info.nStartPadM = 60;
  info.fKlM = 1;
  info.fRefusedM = 1;
  info.fKeptSpaceLowM = 1;
  info.pSimConflictM = new (pool) SimConflictInfo();
  info.victimsM.Append(Event().get());
  info.scheduledM.Append(Event().get());
  ref<ZelString> before, after;
  ASSERT_EQ(0, info.Describe(pool, &before));
  info.Clear();
  ASSERT_EQ(0, info.Describe(pool, &after));
  EXPECT_STREQ(before->Utf8(), after->Utf8());
  EXPECT_EQ(0, info.fRefusedM);
  EXPECT_EQ(1, info.fKeptSpaceLowM);
  EXPECT_TRUE(info.pSimConflictM);
  EXPECT_EQ(0, info.victimsM.Count() + info.scheduledM.Count() + info.unscheduledM.Count());
}

// Without a recording item the text shows [NULL]. The expiry is printed as day:second, so day
// 11690 and second 3600 give 11690:3600.
TEST_F(ConflictInfo, ExplicitSelectionText) {
  TvExplicitSelectionInfo info(pool);
  info.nQualityM = 40;
  info.nStartPadM = 60;
  info.nEndPadM = 120;
  info.tExpireM.FromDaySeconds(11690, 3600);
  ref<ZelString> out;
  ASSERT_EQ(0, info.Describe(pool, &out));
  EXPECT_STREQ(
      "ExpSelInfo: [NULL] Q:40 Pad:60:120 Expire:11690:3600 MAN:F PPV:F WTO:F KF:F KL:F BLZ:F AST:F",
      out->Utf8());
  // The value 7 shows that any nonzero flag prints as T, not just 1.
  info.fManM = info.fPpvM = info.fWtoM = info.fKfM = info.fKlM = info.fBlzM = info.fAstM = 7;
  ASSERT_EQ(0, info.Describe(pool, &out));
  EXPECT_NE(std::string::npos, std::string(out->Utf8()).find("MAN:T PPV:T WTO:T KF:T KL:T BLZ:T AST:T"));
  // Clears the pads and flags but leaves the quality at 40, so a caller wanting another quality
  // must set it.
  info.ResetOptions();
  EXPECT_EQ(0, info.nStartPadM + info.fAstM + info.fManM);
  EXPECT_EQ(40, info.nQualityM);
}

TEST_F(ConflictInfo, ChangeTextWithAndWithoutANewTime) {
  TvChangeRecordingInfo info(pool);
  info.pRecordingItemM = Entry();
  info.nQualityM = 40;
  info.fKfM = 1;
  ref<ZelString> out;
  ASSERT_EQ(0, info.Describe(pool, &out));
  EXPECT_STREQ("ChangeRecInfo: [1234 <?>(2MB)(11688 72000)(1800):ExpKHe] Q:40 Pad:0:0 Expire:0:0 KF:T KL:F",
               out->Utf8());
  // This flag adds the new time to the text. The part follows KL:F with no space between, and the
  // test expects it that way.
  info.fNewTimeM = 1;
  info.tNewStartM.FromDaySeconds(11689, 600);
  info.nNewDurationM = 3600;
  ASSERT_EQ(0, info.Describe(pool, &out));
  EXPECT_NE(std::string::npos, std::string(out->Utf8()).find("KF:T KL:FTime:11689:600 Dur:3600 <?>"));
  // Goes further than Clear: the recording item, the new time and the option flags are dropped
  // too. The quality is kept here as well.
  info.Reset();
  EXPECT_FALSE(info.pRecordingItemM);
  EXPECT_EQ(0, info.fNewTimeM + info.nNewDurationM + info.fKfM);
  EXPECT_EQ(40, info.nQualityM);
}

}  // namespace
