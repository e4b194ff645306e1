// The policy's deletion and scheduling ranks over recording-list items, its
// choice of behaviours, the keep and proximity rules and its registration.
#include "pvr/recorder/recordingpolicy.h"

#include <gtest/gtest.h>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbthumbsrating.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/tests/recorderfixture.h"

namespace {

constexpr int64_t kNs = ZelTime::kNsPerSec;
// Turns whole seconds into nanosecond times, so the tests can state their boundaries in seconds.
ZelTime At(int64_t seconds) { return ZelTime(seconds * kNs); }

constexpr int64_t kStart = 1000000;  // the showing's start, in seconds
// The showing lasts 1800 s, so the expiration falls 5400 s after its end and a test can place the
// clock between the two.
constexpr int64_t kExp = kStart + 7200;

// Holds the policy under test over a recorder volume. SetUp installs the resources before it makes
// the policy. TearDown clears the video seam, whose callbacks read statics of a test, and drops
// the policy before the volume goes.
struct Policy : rectest::RecorderVolume {
  ref<TvRecordingPolicy> policy;
  void SetUp() override {
    RecorderVolume::SetUp();
    // The 500 comes back from GetLowSpaceThreshold. The 3600 and 600 match the limits in seconds
    // that FStillOpen is probed against for disk behaviours 10 and 8.
    UseResources({{0x18, {{0x2A, "500"}, {0x2B, "3600"}, {0x2D, "600"}}}});
    // Constructing the policy is enough to register it: the first test gets this same object back
    // without a further call.
    policy = new (pool) TvKeluRecordingPolicy();
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    policy = nullptr;
    RecorderVolume::TearDown();
  }
  // Builds a list item in memory, without a stored recording behind it. Start padding and
  // subPriority are fixed because they resurface in the expected tie-breaks: the padded start is
  // kStart - 60, and subPriority appears as 0x10000342.
  static ref<DbRecordingListItem> Item(int32_t state, int32_t disk, int32_t tuner = 1, uint32_t recording = 0) {
    DbRecordingListItem::Values v{};
    v.state = state;
    v.diskBehavior = disk;
    v.tunerBehavior = tuner;
    v.showingStart = At(kStart);
    v.showingEnd = At(kStart + 1800);
    v.expiration = At(kExp);
    v.startPadding = 60;
    v.subPriority = 0x10000342;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    // Left at 0, the item has no recording reference, which some rules depend on: FStillOpen
    // accepts disk behaviour 4 without a reference and refuses it with one.
    if (recording) item->SetRecordingRef(DbObjId{recording, -1});
    return item;
  }
};

// Compares both tie-breaks as well as the level, since a wrong tie-break would reorder recordings
// of equal level without changing the level.
bool Same(const TvPriority& a, const TvPriority& b) { return a.level == b.level && a.tie1 == b.tie1 && a.tie2 == b.tie2; }

TEST_F(Policy, RegistersItselfAndUnregisters) {
  ref<TvRecordingPolicy> got;
  TvRecordingPolicy::Get(&got);
  EXPECT_EQ(got.get(), policy.get());
  EXPECT_EQ(CompareDeletionPriorities(TvPriority{1, 0, 0}, TvPriority{2, 0, 0}), -1);
  // Unregistering changes what Get hands out, and Get then clears the caller's reference. The
  // object itself lives on through the fixture's reference and still answers from its resources.
  UnregisterRecordingPolicy();
  TvRecordingPolicy::Get(&got);
  EXPECT_FALSE(got);
  EXPECT_EQ(policy->GetLowSpaceThreshold(), 500);
}

TEST_F(Policy, DeletionPrioritiesByStateAndDiskBehaviour) {
  // A smaller priority is deleted sooner and tie-breaks compare unsigned. A plain start therefore
  // sends the older showing first, and its complement the newer: ~1000000 is 4293967295, while a
  // showing one second later gives 4293967294.
  const uint32_t exp = static_cast<uint32_t>(kExp), start = static_cast<uint32_t>(kStart);
  struct Case {
    int32_t state, disk, expired, recording, early;
    TvPriority want;
  } cases[] = {
      {5, 1, 0, 0, 1, {1, 0, 0}},   // viewer-deleted goes first, before early
      {4, 1, 0, 0, 1, {2, 0, 0}},
      {4, 1, 1, 0, 0, {10, 0, exp}},
      {4, 1, 0, 0, 0, {21, 0, ~start}},
      {6, 2, 0, 0, 0, {19, 0, ~start}},
      {4, 2, 0, 0, 0, {20, 0, ~start}},
      {6, 3, 0, 0, 0, {18, 0, ~start}},
      {4, 4, 1, 1, 0, {14, 0, exp}},  // being recorded beats expired
      {4, 4, 1, 0, 0, {10, 0, exp}},
      {4, 4, 0, 0, 0, {13, 0, exp}},
      {4, 5, 1, 1, 0, {14, 0, exp}},
      {4, 5, 0, 0, 0, {12, 0, start}},
      {4, 8, 1, 0, 0, {3, 0, start}},
      {4, 8, 0, 0, 0, {22, 0, start}},
      {4, 10, 1, 0, 0, {5, 0, start}},
      {4, 10, 0, 0, 0, {6, 0x10000342, start}},
      {4, 15, 1, 0, 0, {3, 0, exp}},
      {4, 15, 0, 0, 0, {20, 0, ~start}},
      {4, 9, 0, 0, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    // The three flags are passed in directly, so the table can combine them freely. The next test
    // checks how GetDeletionPriority works them out from the clock and the video seam.
    TvPriority p = policy->ComputeDeletionPriority(Item(c.state, c.disk), c.expired, c.recording, c.early);
    EXPECT_TRUE(Same(p, c.want)) << "state " << c.state << " disk " << c.disk << ": " << p.Text();
  }
}

TEST_F(Policy, TheVideoManagerAndTheClockDecideTheFlags) {
  ref<DbRecordingListItem> item = Item(4, 5, 1, 77);
  EXPECT_TRUE(Same(policy->GetDeletionPriority(item, At(kStart)), TvPriority{12, 0, kStart}));
  // Expiration is inclusive: at exactly kExp the item already counts as expired and drops from
  // level 12 to 10.
  EXPECT_EQ(policy->GetDeletionPriority(item, At(kExp)).level, 10u);
  // A deletion time that has passed acts as the early flag, giving level 2 although the item has
  // not expired at kStart.
  item->SetDeletionTime(At(kStart - 10));
  EXPECT_EQ(policy->GetDeletionPriority(item, At(kStart)).level, 2u);

  // The seam takes plain function pointers, so its lambdas cannot capture. Statics are reachable
  // without capture, but they keep their values between runs and are therefore assigned here.
  static uint32_t playing, recording;
  playing = 0;
  recording = 77;
  GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) { return static_cast<int32_t>(r.idFile == playing); };
  GetPvrVideoSeam()->isRecordingInProgress = [](DbObjId r) { return static_cast<int32_t>(r.idFile == recording); };
  ref<DbRecordingListItem> live = Item(3, 5, 1, 77);
  EXPECT_EQ(policy->GetDeletionPriority(live, At(kExp)).level, 14u);
  playing = 77;
  // Being watched outranks both being recorded and expired: the level rises from 14 to 22 and both
  // tie-breaks become zero.
  EXPECT_TRUE(Same(policy->GetDeletionPriority(live, At(kExp)), TvPriority{22, 0, 0}));
  // The same stored item with tuner behaviour 1 would schedule at level 9 if idle in state 6, as
  // the table of tuner behaviours shows.
  EXPECT_EQ(policy->GetSchedulingPriority(live).level, 12u);
}

TEST_F(Policy, ComparisonsOfLevelsAndTieBreaks) {
  // The two words sort opposite to the ratings: as an unsigned number the word of up is the
  // smaller. The sign of a result thus tells whether a comparison read ratings or raw words, as in
  // the level 6 row, where deletion gives 1 and scheduling -1.
  DbThumbsRating up, down;
  up.SetFromLevel(2);
  down.SetFromLevel(-1);
  struct Case {
    TvPriority a, b;
    int32_t deletion, scheduling;
  } cases[] = {
      {{1, 0, 0}, {0xFFFFFFFF, 0, 0}, -1, -1},  // levels unsigned
      // Deletion reads level 6's first tie-break as ratings, scheduling 1 and 7
      // (7 reversed); the other levels compare the words unsigned.
      {{6, up.Word(), 0}, {6, down.Word(), 0}, 1, -1},
      {{6, 3, 0}, {6, 5, 0}, 0, -1},  // plain words that normalise to the same level
      {{1, up.Word(), 0}, {1, down.Word(), 0}, -1, 1},
      {{7, up.Word(), 0}, {7, down.Word(), 0}, -1, -1},
      {{9, 0, 5}, {9, 0, 0xFFFFFFF0}, -1, -1},
      {{9, 3, 5}, {9, 3, 5}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy->CompareDeletionPriorities(c.a, c.b), c.deletion) << c.a.Text();
    EXPECT_EQ(policy->CompareSchedulingPriorities(c.a, c.b), c.scheduling) << c.a.Text();
  }
  // The limit itself is included: level 3 is at most level 3.
  EXPECT_TRUE(policy->FAtMost(TvPriority{3, 0, 0}, TvPriority{3, 0, 0}));
  EXPECT_FALSE(policy->FAtMost(TvPriority{4, 0, 0}, TvPriority{3, 0, 0}));
  // The text pads the level to two characters and writes each tie-break as eight hexadecimal
  // digits.
  EXPECT_STREQ((TvPriority{6, 0x10, 0xFFFFFFFF}).Text(), " 6:00000010:ffffffff");
}

TEST_F(Policy, SchedulingLevelsOfTheTunerBehaviours) {
  // The second tie-break is the complement of the padded start, 1000000 - 60 = 999940 seconds. An
  // earlier start gives a larger word and so compares higher among items that are otherwise equal.
  const uint32_t tie2 = ~static_cast<uint32_t>(kStart - 60);
  struct Case {
    int32_t tuner;
    uint32_t stored, level, tie1;
  } cases[] = {{1, 1, 9, 0}, {11, 0, 13, 0}, {2, 0, 7, 0x10000342}, {3, 1, 10, 0}, {4, 0, 13, 0}, {5, 0, 2, 0},
               {6, 0, 3, 0x10000342}, {7, 0, 1, 0x10000342}, {9, 0, 4, 0}, {12, 0, 6, 0}, {13, 0, 5, 0}, {14, 0, 8, 0},
               {20, 0, 1, 0}};
  for (const Case& c : cases) {
    // A stored case gets recording 9, the others no reference. In this table the item's
    // subPriority becomes the first tie-break for tuner behaviours 2, 6 and 7; unknown behaviour
    // 20 shares level 1 with 7 but has a zero tie-break.
    TvPriority p = policy->GetSchedulingPriority(Item(6, 5, c.tuner, c.stored ? 9 : 0));
    EXPECT_TRUE(Same(p, TvPriority{c.level, c.tie1, tie2})) << "tuner " << c.tuner << ": " << p.Text();
  }
}

TEST_F(Policy, BehavioursOfNewAndChangedRecordings) {
  struct Case {
    int32_t flag;  // the one field set, 0 for none
    uint8_t tuner, disk, guide, presentation;
  } cases[] = {{0, 1, 5, 1, 1}, {1, 1, 5, 3, 1}, {2, 3, 1, 1, 1}, {3, 4, 7, 4, 4},
               {4, 1, 2, 1, 1}, {5, 1, 4, 1, 1}, {6, 9, 15, 1, 1}, {7, 14, 5, 8, 10}};
  for (const Case& c : cases) {
    TvRecordingRequest r;
    // Flags are numbered from one and the array from zero, so flag 3 sets f[2]. Flag 0 leaves the
    // request at its defaults.
    if (c.flag) r.f[c.flag - 1] = 1;
    EXPECT_EQ(policy->ChooseTunerBehavior(r), c.tuner) << c.flag;
    EXPECT_EQ(policy->ChooseDiskBehavior(r), c.disk) << c.flag;
    EXPECT_EQ(policy->ChooseProgramGuideBehavior(r), c.guide) << c.flag;
    EXPECT_EQ(policy->ChoosePresentationBehavior(r), c.presentation) << c.flag;
  }
  TvRecordingRequest both;
  both.f[2] = both.f[1] = 1;  // F3 wins over F2
  EXPECT_EQ(policy->ChooseTunerBehavior(both), 4);

  ref<DbRecordingListItem> ppv = Item(4, 7, 3);
  // A change starts from what the item already has: with no option set, tuner behaviour 3 and disk
  // behaviour 7 are kept.
  TvRecordingChangeRequest change{TvRecordingRequest{}, ppv};
  EXPECT_EQ(policy->KeepTunerBehavior(change), 3);
  EXPECT_EQ(policy->KeepDiskBehavior(change), 7);
  // The same flag on a new recording gives disk behaviour 15, so the choosing and keeping rules
  // must not be merged.
  change.options.f[5] = 1;  // F6: 2 unless the kept one is 1
  EXPECT_EQ(policy->KeepDiskBehavior(change), 2);
  ref<DbRecordingListItem> plain = Item(4, 1, 2);
  change.item = plain;
  EXPECT_EQ(policy->KeepDiskBehavior(change), 1);
  // Keeping does not preserve every tuner behaviour: 3 stayed 3 above, but 2 becomes 1 here.
  EXPECT_EQ(policy->KeepTunerBehavior(change), 1);
  // The options are reset so that F6 does not linger. F7 then replaces even a kept disk behaviour
  // of 1, which F6 left alone.
  change.options = TvRecordingRequest{};
  change.options.f[6] = 1;
  EXPECT_EQ(policy->KeepDiskBehavior(change), 4);
}

TEST_F(Policy, KeepingAskingAndProximity) {
  ref<DbRecordingListItem> suggestion = Item(4, 10);
  EXPECT_TRUE(policy->FStillOpen(suggestion, At(kStart + 3599)));
  // The limit counts from the showing's start and is exclusive: 3599 s is still open, 3600 s is
  // not.
  EXPECT_FALSE(policy->FStillOpen(suggestion, At(kStart + 3600)));
  EXPECT_TRUE(policy->FStillOpen(Item(4, 8), At(kStart + 599)));
  EXPECT_TRUE(policy->FStillOpen(Item(6, 2), At(kStart)));
  EXPECT_FALSE(policy->FStillOpen(Item(7, 2), At(kStart)));
  EXPECT_TRUE(policy->FStillOpen(Item(4, 4), At(kStart)));
  EXPECT_FALSE(policy->FStillOpen(Item(4, 4, 1, 5), At(kStart)));

  // Without an item the question begins at level 17, and tie-breaks do not lift level 16 over that
  // line.
  EXPECT_TRUE(policy->FNeedToAsk(nullptr, TvPriority{17, 0, 0}, At(0)));
  EXPECT_FALSE(policy->FNeedToAsk(nullptr, TvPriority{16, 9, 9}, At(0)));
  EXPECT_FALSE(policy->FNeedToAsk(suggestion, TvPriority{9, 0, 0}, At(0)));
  // With an item, level 12 needs the question until the item's expiration. At kExp itself it no
  // longer does.
  EXPECT_TRUE(policy->FNeedToAsk(suggestion, TvPriority{12, 0, 0}, At(kExp - 1)));
  EXPECT_FALSE(policy->FNeedToAsk(suggestion, TvPriority{12, 0, 0}, At(kExp)));

  const TvPriority watchingNow{22, 0, 0};
  // A suggestion stops at level 9 even when the claim is as high as 22, whereas the next test lets
  // an ordinary recording go at level 10.
  EXPECT_FALSE(policy->FShouldConsiderDeleting(suggestion, TvPriority{10, 0, 0}, nullptr, watchingNow));
  EXPECT_TRUE(policy->FShouldConsiderDeleting(suggestion, TvPriority{9, 0, 0}, nullptr, watchingNow));
  EXPECT_FALSE(policy->FShouldConsiderDeleting(Item(4, 5), TvPriority{20, 0, 0}, nullptr, watchingNow));
  EXPECT_TRUE(policy->FShouldConsiderDeleting(nullptr, TvPriority{22, 0, 0}, nullptr, TvPriority{}));

  ref<DbRecordingListItem> item = Item(6, 5);  // padded start kStart - 60
  // Proximity falls in steps of whole days after the padded start: 2 below 86400 s, 1 from there,
  // and 0 at 172800 s.
  EXPECT_EQ(policy->GetStartProximity(item, At(kStart - 60 + 86399)), 2);
  EXPECT_EQ(policy->GetStartProximity(item, At(kStart - 60 + 86400)), 1);
  EXPECT_EQ(policy->GetStartProximity(item, At(kStart - 60 + 172800)), 0);
  EXPECT_EQ(policy->GetDefaultKeepTime().Value(), 172800 * kNs);
  EXPECT_EQ(policy->GetLevelValue(6), 8u);
  EXPECT_EQ(policy->GetLevelValue(8), 0u);
  EXPECT_EQ(policy->GetExplicitRecordingLevel(1), 9u);
}

// Each candidate is weighed against the claim that asked: nothing goes for
// a claim it does not rank below, the live cache (no recording needs the
// room) takes only what would go as expired, and a suggestion only what
// goes without the viewer's question.
TEST_F(Policy, ACandidateGoesOnlyForAClaimItRanksBelow) {
  ref<DbRecordingListItem> kept = Item(4, 5);  // the viewer's, kept by expiration
  ref<DbRecordingListItem> suggestion = Item(6, 10);
  ref<DbRecordingListItem> viewers = Item(6, 5);
  // Level 22 is what GetDeletionPriority gives a recording being played. With a null needing item
  // it stands for the claim of live TV.
  const TvPriority watchingNow{22, 0, 0};
  // The candidate item is the same in each row and its priority is given separately, so a row can
  // pair it with levels the item itself would not get. The needing pointers are borrowed from the
  // references above.
  struct Case {
    const char* what;
    TvPriority candidate;
    DbRecordingListItem* needing;
    TvPriority claim;
    int32_t want;
  } cases[] = {
      {"expired, for live TV", {10, 0, 5}, nullptr, watchingNow, 1},
      {"deleted by the viewer, for live TV", {1, 0, 0}, nullptr, watchingNow, 1},
      {"a suggestion, for live TV", {6, 0, 5}, nullptr, watchingNow, 1},
      {"not expired, for live TV", {12, 0, 5}, nullptr, watchingNow, 0},
      {"being recorded, for live TV", {14, 0, 5}, nullptr, watchingNow, 0},
      {"not expired, for an older one", {12, 0, 500}, viewers.get(), {12, 0, 400}, 0},
      {"not expired, for a newer one", {12, 0, 400}, viewers.get(), {12, 0, 500}, 1},
      {"the claim itself", {12, 0, 400}, viewers.get(), {12, 0, 400}, 0},
      {"expired, for a suggestion", {10, 0, 5}, suggestion.get(), {6, 0, 9}, 0},
      {"a lower suggestion, for a suggestion", {6, 0, 5}, suggestion.get(), {6, 0, 9}, 1},
      {"not expired, for a suggestion being watched", {12, 0, 5}, suggestion.get(), watchingNow, 0},
  };
  // The candidate must rank strictly below the claim: with level 12 on both sides, tie-break 400
  // goes for 500, but 400 does not go for 400 and 500 does not go for 400. The last row passes
  // that comparison, 12 against 22, and is refused because the claimant is a suggestion.
  for (const Case& c : cases)
    EXPECT_EQ(policy->FShouldConsiderDeleting(kept.get(), c.candidate, c.needing, c.claim), c.want) << c.what;
}

}  // namespace
