// Simulation records over real list items and the box's recording policy:
// the descriptions the logs and stored texts carry, the tie rule of the
// simulator's orders, the kept-until-deleted class and the outcome summary.
#include "pvr/scheduler/simrecords.h"

#include <gtest/gtest.h>

#include <string>

#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "pvr/scheduler/recordingkinds.h"
#include "runtime/zelstring.h"

namespace {

// Builds simulation records in memory from a Shape: Info makes a list item and wraps it, Event
// puts the record in a simulator event, and Text renders it for comparison. The list items are
// created directly from values, so no recording has to be stored first.
struct Sim : rectest::RecorderVolume {
  ref<TvRecordingPolicy> policy;
  void SetUp() override {
    RecorderVolume::SetUp();
    UseResources({{0x18, {{0x2A, "500"}, {0x2B, "3600"}, {0x2D, "600"}}}});
    policy = new (pool) TvKeluRecordingPolicy();
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    policy = nullptr;
    RecorderVolume::TearDown();
  }
  // The defaults give a record with both paddings set and no recording of its own; each test
  // changes just the fields its case turns on.
  struct Shape {
    int32_t tuner = 1, disk = 2, startPad = 60, endPad = 120, size = 2048, quality = 40;
    uint32_t recording = 0, station = 7;
  };
  ref<SimRecordingInfo> Info(const Shape& s) {
    DbRecordingListItem::Values v{};
    v.state = kRecStateScheduled;
    v.tunerBehavior = s.tuner;
    v.diskBehavior = s.disk;
    v.recordQuality = s.quality;
    // The showing runs from second 72000 to 73800 of day 11688, so descriptions show a length of
    // 1800; it expires at the start of day 11690.
    v.showingStart.FromDaySeconds(11688, 72000);
    v.showingEnd.FromDaySeconds(11688, 72000 + 1800);
    v.expiration.FromDaySeconds(11690, 0);
    v.startPadding = s.startPad;
    v.endPadding = s.endPad;
    v.size = s.size;
    v.subPriority = 100;
    v.station = DbObjId{s.station, -1};
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    // Zero leaves the item's recording reference unset, which is what makes the record a
    // candidate.
    if (s.recording) item->SetRecordingRef(DbObjId{s.recording, -1});
    return new (pool) SimRecordingInfo(item.get());
  }
  // A null info is passed straight on to Describe, which must succeed for it too.
  std::string Text(const SimRecordingInfo* info) {
    ref<ZelString> out;
    EXPECT_EQ(0, SimRecordingInfo::Describe(info, pool, &out));
    return out->Utf8();
  }
  ref<SimulatorEvent> Event(SimRecordingInfo* info, int32_t kind) {
    ref<SimulatorEvent> e = new (pool) SimulatorEvent();
    e->pRecInfoM = info;
    e->nKindM = kind;
    // 71940 is the showing start less the default start padding, 72000 - 60.
    e->tWhenM.FromDaySeconds(11688, 71940);
    return e;
  }
};

TEST_F(Sim, RecordingDescriptions) {
  Shape stored;
  stored.recording = 1234;
  // Size is in KB, so 2048 prints as 2 MB. After the start come the start padding, the length
  // without paddings (73800 - 72000 = 1800) and the end padding; the quality, 40, closes the text.
  EXPECT_EQ("1234 <?>(2 MB)(11688 72000)-60(1800)+120:ExpKFe:40", Text(Info(stored).get()));

  Shape bare;
  bare.startPad = bare.endPad = 0;
  ref<SimRecordingInfo> candidate = Info(bare);
  candidate->SetStoredRecordingId(DbObjId{77, -1});
  // Zero paddings vanish along with their signs. The candidate's own number prints as 0, with the
  // stored recording it stands for in brackets.
  EXPECT_EQ("0(77) <?>(2 MB)(11688 72000)(1800):ExpKFe:40", Text(candidate.get()));
  EXPECT_EQ(77u, candidate->GetStoredRecordingRef().idFile);
  // Standing for a stored recording does not turn the record into one: it still counts as a
  // candidate.
  EXPECT_TRUE(candidate->IsCandidate());

  Shape fuzzy;
  fuzzy.tuner = 7;
  fuzzy.disk = 10;
  ref<SimRecordingInfo> expired = Info(fuzzy);
  expired->SetExpired(1);
  // Only the codes are compared here; the expired flag shows as the exclamation mark after them.
  EXPECT_NE(std::string::npos, Text(expired.get()).find(":FzyFzy!:"));
  EXPECT_EQ("NULL", Text(nullptr));
}

TEST_F(Sim, EventDescriptionNamesTheKeptRecording) {
  Shape a, b;
  b.recording = 55;
  ref<SimRecordingInfo> loser = Info(a), winner = Info(b);
  ref<ZelString> out;
  ASSERT_EQ(0, SimulatorEvent::Describe(Event(loser.get(), kSimEventCancelledTuner).get(), pool, &out));
  // With no replacement set, the text ends in the same NULL that a null record is described by.
  EXPECT_EQ("11688 71940: CANCELLED_TUNER " + Text(loser.get()) + " got instead NULL", out->Utf8());
  loser->SetGotInstead(winner.get());
  ASSERT_EQ(0, SimulatorEvent::Describe(Event(loser.get(), kSimEventCancelledUnwanted).get(), pool, &out));
  EXPECT_EQ("11688 71940: XXX " + Text(loser.get()) + " got instead " + Text(winner.get()), out->Utf8());
}

TEST_F(Sim, EqualPrioritiesPutTheGreaterStationFirst) {
  Shape low, high;
  high.station = 9;
  ref<SimRecordingInfo> a = Info(low), b = Info(high);
  // The records differ only in station, 7 against 9. A positive result sorts the first argument
  // later, so station 9 leads, and swapping the arguments must flip the sign for the order to be
  // consistent.
  EXPECT_GT(SimRecordingInfo::CompareTunerPriority(a.get(), b.get()), 0);
  EXPECT_LT(SimRecordingInfo::CompareTunerPriority(b.get(), a.get()), 0);
  EXPECT_GT(SimRecordingInfo::CompareDiskPriority(a.get(), b.get()), 0);
  EXPECT_EQ(0, SimRecordingInfo::CompareTunerPriority(a.get(), a.get()));
}

TEST_F(Sim, UnexpiredKeepUntilDeletedCandidateTakesItsClass) {
  Shape keep;
  keep.disk = 4;
  ref<SimRecordingInfo> info = Info(keep);
  // While unexpired, the level comes from the policy's level table and not from its deletion
  // priority.
  EXPECT_EQ(policy->GetLevelValue(5), info->GetDiskPriority().level);
  info->SetExpired(1);
  // The same record must answer differently once expired, so the level read above must not stick.
  // The 1 passed to the policy matches the expired flag.
  EXPECT_EQ(policy->ComputeDeletionPriority(info->GetItem(), 1, 0, 0).level, info->GetDiskPriority().level);
  // A stored recording keeps the policy's own rank.
  keep.recording = 12;
  ref<SimRecordingInfo> stored = Info(keep);
  EXPECT_EQ(policy->ComputeDeletionPriority(stored->GetItem(), 0, 0, 0).level, stored->GetDiskPriority().level);
}

TEST_F(Sim, PaddingsCommitOnlyWhenAsked) {
  ref<SimRecordingInfo> info = Info(Shape{});
  info->SetStartPadding(0);
  info->SetEndPadding(30);
  // Setting a padding changes the record alone; the list item still reads 60 until the commit, and
  // each padding has a commit of its own.
  EXPECT_EQ(60, info->GetItemStartPadding());
  info->CommitStartPadding();
  info->CommitEndPadding();
  EXPECT_EQ(0, info->GetItemStartPadding());
  EXPECT_EQ(30, info->GetItemEndPadding());
}

TEST_F(Sim, SummaryCountsEachListByKind) {
  ref<SimConflictInfo> outcome = new (pool) SimConflictInfo();
  ref<SimRecordingInfo> info = Info(Shape{});
  outcome->scheduledM.Append(Event(info.get(), kSimEventStart).get());
  outcome->unscheduledM.Append(Event(info.get(), kSimEventCancelledTuner).get());
  outcome->conflictsM.Append(Event(info.get(), kSimEventShortenedDisk).get());
  outcome->conflictsM.Append(Event(info.get(), kSimEventStopEarly).get());
  ref<ZelString> out;
  outcome->Summary(&out);
  // One record serves all four events, so the counts follow the list and the event kind, not the
  // recording. The shortened event counts as SD1 and the early stop as I1, both under Conflicts.
  EXPECT_STREQ("Sched:C1 SD0 SM0 S0 I0Unsched:TC1 DC0 D0 M0 I0Conflicts:TC0 SD1 CD0 D0 SM0 I1", out->Utf8());
  // Set by hand so that the check after Clear shows the flag being reset along with the three
  // lists.
  outcome->fKeptSpaceLowM = 1;
  outcome->Clear();
  outcome->Summary(&out);
  EXPECT_STREQ("Sched:C0 SD0 SM0 S0 I0Unsched:TC0 DC0 D0 M0 I0Conflicts:TC0 SD0 CD0 D0 SM0 I0", out->Utf8());
  EXPECT_EQ(0, outcome->fKeptSpaceLowM);
}

TEST_F(Sim, VictimsOnlyOnEventsThatCarryThem) {
  ref<SimulatorEvent> plain = new (pool) SimulatorEvent();
  ref<SimulatorEventWithVictims> start = new (pool) SimulatorEventWithVictims();
  // A plain event answers null, so code handling mixed events has to test the result before using
  // the list.
  EXPECT_EQ(nullptr, plain->GetVictims());
  ASSERT_NE(nullptr, start->GetVictims());
  start->GetVictims()->Append(plain.get());
  EXPECT_EQ(plain.get(), start->GetVictims()->GetHead().get());
}

}  // namespace
