// A recording's clips: rate limits, whole-megabyte sizes up to 512 MB, the
// allocation loop with disk reclaim, the deletion question and its answers,
// and the planning of the next allocation.
#include "pvr/recorder/clipallocation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pvr/recorder/tests/spacefakes.h"

namespace {

using namespace spacetest;

// Matches on a substring, so a test names only the telling part of a log line. An empty list
// answers false.
bool Has(const std::vector<std::string>& records, const std::string& text) {
  for (const std::string& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// The allocation under test reaches both fakes through owner: space answers for free room,
// reclaims and events, proxy stands for the recording. The fixture owns space and hands owner just
// its address, so space must outlive clips.
struct Clips : SpaceVolume {
  std::unique_ptr<FakeSpace> space;
  ref<FakeProxy> proxy;
  FakeOwner owner;
  std::unique_ptr<TvClipAllocation> clips;

  void SetUp() override {
    SpaceVolume::SetUp();
    space = std::make_unique<FakeSpace>(pool);
    proxy = new (pool) FakeProxy();
    owner.space = space.get();
    owner.proxy = proxy.get();
    clips = std::make_unique<TvClipAllocation>(&owner, pool);
    // Logged() hands over the records and empties the list, so this call drops what the setup
    // logged. The expectations of an empty list in the rate test depend on it.
    Logged();
  }
  void TearDown() override {
    // The allocation goes first because it was built with the owner's address. The references to
    // pool objects are then dropped before the base class tears down.
    clips.reset();
    owner.item = nullptr;
    space->askAbout = nullptr;
    proxy = nullptr;
    space.reset();
    SpaceVolume::TearDown();
  }
  // Only the recording id varies. It is the number that the question to the viewer later carries
  // in word 4.
  ref<DbRecordingListItem> Item(uint32_t recording) {
    DbRecordingListItem::Values v{};
    v.state = 4;
    v.diskBehavior = 5;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    item->SetRecordingRef(DbObjId{recording, -1});
    return item;
  }
};

TEST_F(Clips, RatesAreClampedByDiskBehavior) {
  // A rate outside a limit becomes the limit itself: behavior 8 keeps 4 to 100, behavior 5 keeps
  // 128 to 2000, behavior 15 stops at 80. A null line marks a rate inside the limits, which must
  // stay as it is and log nothing.
  struct Case {
    int32_t behavior, rate, want;
    const char* line;
  } cases[] = {
      {8, 3, 4, "Kb per second too small: 3 DiskBehavior 8"},
      {8, 101, 100, "Kb per second too large 101 DiskBehavior 8"},
      {5, 2001, 2000, "Kb per second too large 2001 DiskBehavior 5"},
      {5, 127, 128, "Kb per second too small: 127 DiskBehavior 5"},
      {15, 85, 80, "Kb per second too large 85 DiskBehavior 15"},
      {15, 20, 20, nullptr},
      {5, 2000, 2000, nullptr},
  };
  for (const Case& c : cases) {
    owner.diskBehavior = c.behavior;
    clips->SetKbPerSecond(c.rate);
    EXPECT_EQ(clips->kbPerSecondM, c.want) << c.behavior << " " << c.rate;
    // Taken in each round, so that a line logged for one row can neither satisfy nor spoil the
    // next.
    std::vector<std::string> logged = Logged();
    if (c.line) EXPECT_TRUE(Has(logged, c.line)) << c.line;
    else EXPECT_TRUE(logged.empty());
  }
}

TEST_F(Clips, SizesAreWholeMegabytesUpTo512) {
  // The size is (span + margin) * rate, rounded up to a multiple of 1024 KB and then capped. With
  // the margin, 102 s * 256 is 26112 KB, which becomes 26 * 1024 = 26624. The product needs 64
  // bits: 1100000 * 2000 is 2.2e9, which would turn negative in 31 bits and slip under the cap.
  struct Case {
    int64_t span, margin;
    int32_t rate, want;
  } cases[] = {
      {100, 0, 250, 25600},           // 25000 rounds up to 25 MB
      {100, 2, 256, 26624},           // the margin counts: 102 s
      {4, 0, 256, 1024},              // exactly one megabyte stays
      {-50, 0, 256, 0},               // a negative span counts as 0
      {-50, 10, 256, 3072},           // ... plus the margin
      {3000, 0, 2000, kMaxClipSizeKb},
      {1100000, 0, 2000, kMaxClipSizeKb},  // past 31 bits before the cap
      {3000000, 0, 2000, kMaxClipSizeKb},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClipSizeForSpan(Sec(c.span), Sec(c.margin), c.rate), c.want) << c.span << " " << c.rate;
  }
  owner.diskBehavior = 5;
  // Set directly, past the clamp of SetKbPerSecond. 100 s at 250 give the 25600 of the first row,
  // now through the owner's margin.
  clips->kbPerSecondM = 250;
  clips->ComputeClipSize(Sec(100));  // the margin, resource 0x180022, is 0 here
  EXPECT_EQ(clips->clipSizeM, 25600);
}

TEST_F(Clips, BadSizesBecomeTheLargest) {
  // A bad size falls back to the cap and is not rounded to a near value: 600000 lies over 524288,
  // and 1500 is 1024 plus 476.
  struct Case {
    int32_t size;
    const char* line;
  } cases[] = {{-1, "ClipSize too small"}, {0, "ClipSize too small"}, {600000, "ClipSize too big"},
               {1500, "ClipSize non integral # of megs"}};
  for (const Case& c : cases) {
    clips->clipSizeM = c.size;
    EXPECT_EQ(clips->GetClipSize(), kMaxClipSizeKb) << c.size;
    EXPECT_TRUE(Has(Logged(), c.line)) << c.line;
  }
  // A whole number of megabytes below the cap passes through unchanged.
  clips->clipSizeM = 2048;
  EXPECT_EQ(clips->GetClipSize(), 2048);
}

TEST_F(Clips, AllocationAddsTheClipAndCountsSmallOnes) {
  // Room for all four 2048 KB clips of this test, so no deletion comes into it.
  space->freeKb = 10000;
  clips->clipSizeM = 2048;
  // The first argument 1 makes the allocation hand the new file to the recording, hence the one
  // AddFile call. With 0, further down, the list of proxy calls does not grow.
  EXPECT_EQ(clips->AllocateClip(1, Sec(100)), 0);
  EXPECT_EQ(clips->clipIdsM.Count(), 1);
  EXPECT_EQ(owner.allocated, 2048);
  EXPECT_EQ(proxy->calls.back(), "AddFile " + std::to_string(clips->clipIdM));
  EXPECT_EQ(space->calls.back(), "AllocateClipHelper 2048 1");
  EXPECT_TRUE(clips->FOwnsClip(clips->clipIdM));
  std::vector<std::string> first = Logged();
  EXPECT_TRUE(Has(first, "Allocating new recording file. Size 2048"));
  // 2048 KB already counts as small, but the first small clip only sets the flag.
  EXPECT_FALSE(Has(first, "Two small clips in a row!"));
  // The flag is never cleared: every later small clip says so.
  for (int32_t i = 0; i < 2; i++) {
    EXPECT_EQ(clips->AllocateClip(0, Sec(100)), 0);
    EXPECT_TRUE(Has(Logged(), "Two small clips in a row!"));
  }
  EXPECT_EQ(proxy->calls.size(), 1u);  // without the flag nothing goes to the recording
  // Data capture sessions allocate without the clip flag.
  proxy->sessionType = 8;
  EXPECT_EQ(clips->AllocateClip(0, Sec(100)), 0);
  EXPECT_EQ(space->calls.back(), "AllocateClipHelper 2048 0");
}

TEST_F(Clips, ShortSpaceDeletesUntilTheClipFits) {
  // After the first reclaim 1024 + 2048 = 3072 KB are free, still short of 4096. The second brings
  // 5120, so the loop stops after exactly two calls. A reclaim entry reads as status, whether the
  // viewer must be asked, and KB freed.
  space->freeKb = 1024;
  clips->clipSizeM = 4096;
  space->reclaims = {{0, 0, 2048}, {0, 0, 2048}};
  EXPECT_EQ(clips->AllocateClip(1, Sec(0)), 0);
  EXPECT_EQ(space->reclaimCalls, 2);
  EXPECT_EQ(space->lastUserOk, kReclaimMayAsk);  // needed at once, and still the viewer's to answer
  EXPECT_EQ(space->lastToBeat.level, 15u);
  // The owner is charged with the clip's size, not with the 5120 KB that were free.
  EXPECT_EQ(owner.allocated, 4096);
  // The first clip comes before the recording starts: nobody to ask.
  space->freeKb = 0;
  space->reclaims = {{0, 0, 4096}};
  EXPECT_EQ(clips->AllocateClip(0, Sec(100)), 0);
  EXPECT_EQ(space->lastUserOk, kReclaimNoOneToAsk);
}

TEST_F(Clips, AllocationEndsWhenNothingCanBeFreed) {
  // Every row starts without free space, and the reclaim or the partition keeps the clip from ever
  // fitting. A status from the reclaim comes back unchanged; a success that brings no usable space
  // turns into kErrNothingToDelete.
  struct Case {
    Reclaim reclaim;
    int32_t partition;
    ZelStatus want;
    const char* line;
  } cases[] = {
      {{kErrNothingToDelete, 0, 0}, kUserPartition, kErrNothingToDelete, "Nothing to delete"},
      {{0x30004, 0, 0}, kUserPartition, 0x30004, "Error from DeleteSomething 0x30004"},
      // Reclaim answers success but the space stays: the loop must end.
      {{0, 0, 0}, kUserPartition, kErrNothingToDelete, "Deletion freed no space"},
      // A partition the recorder does not keep answers -1 for ever.
      {{0, 0, 2048}, 3, kErrNothingToDelete, "Deletion freed no space"},
  };
  for (const Case& c : cases) {
    space->freeKb = 0;
    space->reclaims = {c.reclaim};
    space->reclaimCalls = 0;
    owner.partition = c.partition;
    clips->clipSizeM = 2048;
    EXPECT_EQ(clips->AllocateClip(1, Sec(100)), c.want) << c.line;
    // In the last two rows this limit is what ends the loop, since the reclaim itself reports
    // success.
    EXPECT_LE(space->reclaimCalls, kMaxFutileDeletions);
    EXPECT_TRUE(Has(Logged(), c.line)) << c.line;
    // A failed allocation must not be charged to the owner.
    EXPECT_EQ(owner.allocated, 0);
  }
  space->freeKb = 10000;
  space->allocateStatus = 0x30005;
  // The last row left partition 3 behind, with which the call would end before it reached the
  // allocator whose error is wanted here.
  owner.partition = kUserPartition;
  EXPECT_EQ(clips->AllocateClip(1, Sec(100)), 0x30005);
  EXPECT_TRUE(Has(Logged(), "Unexpected error allocating for the cache: 0x30005"));
}

TEST_F(Clips, AskingTheViewerSendsTheQuestionAndWaits) {
  ref<DbRecordingListItem> proposed = Item(88);
  space->askAbout = proposed;
  space->freeKb = 0;
  // The 1 in the middle says that this deletion needs the viewer's consent, so the call returns
  // kErrAskingViewer and allocates nothing.
  space->reclaims = {{0, 1, 0}};
  clips->clipSizeM = 2048;
  // Taken before the call, as the lower bound for the deadline in word 5.
  ZelTime before;
  before.SetNow();
  EXPECT_EQ(clips->AllocateClip(1, Sec(120)), kErrAskingViewer);
  ASSERT_EQ(space->events.size(), 1u);
  // The 32-byte image, read word by word big-endian.
  uint8_t image[32];
  memcpy(image, space->events[0].Bytes(), 32);
  // Each byte is widened to uint32_t before the shift: as a plain int, a first byte of 0x80 or
  // more shifted by 24 would run into the sign bit. Putting the word together by hand also makes
  // the check independent of the host's byte order.
  auto word = [&](int i) {
    return uint32_t{image[4 * i]} << 24 | uint32_t{image[4 * i + 1]} << 16 | uint32_t{image[4 * i + 2]} << 8 |
           image[4 * i + 3];
  };
  EXPECT_EQ(word(0), 51u);
  // 77 is also what the answers in AnswersOfTheViewer carry in word 3, while word 4 names the
  // recording proposed for deletion.
  EXPECT_EQ(word(3), 77u);
  EXPECT_EQ(word(4), 88u);
  // The deadline is in whole seconds and lies at least the 120 s of the span after the start. The
  // upper bound leaves 61 s more.
  int64_t at = word(5);
  EXPECT_GE(at, before.Value() / kNs + 120);
  EXPECT_LE(at, before.Value() / kNs + 121 + 60);
  // One OR covers four words: a bit set in one of them would show.
  EXPECT_EQ(word(1) | word(2) | word(6) | word(7), 0u);
  // The task gets the same 120 s as the question, so the default is acted on when the time to
  // answer ends.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"AddDeletionTask 120"}));
  // The proposed one (8) is at most our claim (15): deleting is the default.
  EXPECT_EQ(clips->fDeleteM, 1);

  // Without a proposal the default compares watching now (22) to the claim.
  space->askAbout = nullptr;
  // Cleared so that a count of one proves that a second question was sent.
  space->events.clear();
  EXPECT_EQ(clips->AllocateClip(1, Sec(120)), kErrAskingViewer);
  ASSERT_EQ(space->events.size(), 1u);
  EXPECT_EQ(space->events[0].Word(4), 0u);
  // 22 is above the claim of 15, so without an answer nothing may be deleted.
  EXPECT_EQ(clips->fDeleteM, 0);
}

TEST_F(Clips, AnswersOfTheViewer) {
  // An answer counts only while a deletion is pending; otherwise it is logged as too late and
  // changes nothing. A refusal stops the recording in state 3 but aborts it in state 2. Sub-code 7
  // leaves owner and default alone.
  struct Case {
    uint16_t sub;
    int32_t pending, state;
    std::vector<std::string> calls;
    int32_t fDelete;
    const char* line;
  } cases[] = {
      {kRecorderSubDoDelete, 1, 3, {}, 1, "DO_DELETE event received"},
      {kRecorderSubDoDelete, 0, 3, {}, 0, "DO_DELETE event was too late"},
      {kRecorderSubDontDelete, 1, 3, {"Error Viewer said DONT_DELETE", "StopAction"}, 0, "DONT_DELETE event received"},
      {kRecorderSubDontDelete,
       1,
       2,
       {"Error Viewer said DONT_DELETE", "Abort Emergency delete on initial allocate! Hell's bells!"},
       0,
       "Hell's bells!"},
      {kRecorderSubDontDelete, 0, 3, {}, 0, "DONT_DELETE event was too late"},
      {7, 1, 3, {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    owner.calls.clear();
    owner.deletionPending = c.pending;
    owner.state = c.state;
    // Reset to 0, so that a 1 afterwards can only come from the DO_DELETE answer.
    clips->fDeleteM = 0;
    EvtEvent e = EvtEvent::Make(kEvtRecorder, c.sub);
    e.SetWord(3, 77);
    EXPECT_EQ(clips->HandleRecorderEvent(e), 0);
    EXPECT_EQ(owner.calls, c.calls) << c.sub << " " << c.state;
    EXPECT_EQ(clips->fDeleteM, c.fDelete);
    std::vector<std::string> logged = Logged();
    if (c.line) {
      EXPECT_TRUE(Has(logged, c.line)) << c.line;
    }
  }
}

TEST_F(Clips, DeletionTimeoutStopsOrDeletes) {
  // With the default at 0 the timeout works like a refusal: an error is set, the recording stops
  // and the disk is not touched. The call itself still answers 0.
  clips->fDeleteM = 0;
  EXPECT_EQ(clips->DeletionTimeout(), 0);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"Error Not allowed to do emergency delete", "StopAction"}));
  EXPECT_TRUE(Has(Logged(), "DeletionTimeout: default = 0"));
  EXPECT_EQ(space->reclaimCalls, 0);

  owner.calls.clear();
  clips->fDeleteM = 1;
  space->reclaims = {{0, 1, 0}};  // a request to ask again is ignored here
  EXPECT_EQ(clips->DeletionTimeout(), 0);
  // The default 1 is passed on as the viewer's consent, so the reclaim has no reason to ask once
  // more.
  EXPECT_EQ(space->lastUserOk, kReclaimViewerSaidYes);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"Check"}));

  owner.calls.clear();
  space->reclaims = {{kErrNothingToDelete, 0, 0}};
  // A failed reclaim is returned as it is, and the owner is not told to check again.
  EXPECT_EQ(clips->DeletionTimeout(), kErrNothingToDelete);
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Clips, IncrementalAllocStopsAndKeepsWhenSpaceRunsOut) {
  // Written from 0 to 100 s and full at 400. With the position at 100 that leaves 300 s, the time
  // the deletion task gets below.
  proxy->record.clips = {Clip(1, 1, 0, 100, 400, 25600)};
  proxy->record.iCurrent = 0;
  proxy->record.position = Sec(100);
  clips->clipSizeM = 2048;
  space->freeKb = 0;
  // Running out of space is not an error to the caller: the recording stops, and the answer is 0.
  EXPECT_EQ(clips->IncrementalAlloc(), 0);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"StopAction"}));
  EXPECT_TRUE(Has(Logged(), "Could not allocate more space.  Stopping."));

  owner.calls.clear();
  space->reclaims = {{0, 1, 0}};
  EXPECT_EQ(clips->IncrementalAlloc(), 0);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"AddDeletionTask 300"}));
  EXPECT_TRUE(Has(Logged(), "Waiting for emergency deletion: News"));

  owner.calls.clear();
  // If the recording's position cannot be read, its status is returned before anything is planned
  // or stopped.
  proxy->recordStatus = 0x1D0005;
  EXPECT_EQ(clips->IncrementalAlloc(), 0x1D0005);
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Clips, PlanningWaitsForWrittenClipsAndRefinesTheRate) {
  ZelTime now = Sec(10000);
  owner.end = Sec(10000 + 3600);
  TvClipPosition p;
  // The current clip is the second one, and state 0 marks it as unwritten. No further clip is
  // asked for until it is in use.
  p.iCurrent = 1;
  p.position = Sec(500);
  p.clips = {Clip(1, 1, 0, 400, 400, 102400), Clip(2, 0, 400, 500, 900)};
  EXPECT_EQ(clips->PlanAllocation(p, now), 0);
  EXPECT_TRUE(Has(Logged(), "We have an unwritten clip.  Not scheduling allocate"));
  EXPECT_TRUE(owner.calls.empty());

  // 102400 KB in 400 s: 257 KB/s; 400 s left of 3600: 3200 s beyond.
  p.clips[1].state = 1;
  EXPECT_EQ(clips->PlanAllocation(p, now), 0);
  // The finished first clip gives the rate: 102400 / 400 is exactly 256, and the estimate is one
  // above that.
  EXPECT_EQ(clips->kbPerSecondM, 257);
  EXPECT_TRUE(Has(Logged(), "Item News: estimate bytes per second: 257"));
  // The clip is full at 900 and the position is 500, so 400 s remain; the lead of 30 s leaves 370.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"ResetEndTime", "AddIncrementalAllocTask 370"}));
  // 3200 s at 257 KB/s are 822400 KB, over the cap of 524288.
  EXPECT_EQ(clips->clipSizeM, kMaxClipSizeKb);

  // Ending in this clip: the end lead (0) and the remaining span only.
  owner.calls.clear();
  owner.state = 2;
  // The recording ends in 100 s while the clip still has 400, so no further clip is needed and the
  // size is 0.
  owner.end = Sec(10000 + 100);
  EXPECT_EQ(clips->PlanAllocation(p, now), 0);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"AddIncrementalAllocTask 400"}));
  EXPECT_EQ(clips->clipSizeM, 0);

  // Already late: the lead passes the remaining time.
  owner.calls.clear();
  owner.end = Sec(10000 + 3600);
  // 900 - 880 leaves 20 s, less than the lead of 30 s, so the task is planned 10 s in the past.
  p.position = Sec(880);
  EXPECT_EQ(clips->PlanAllocation(p, now), 0);
  EXPECT_TRUE(Has(Logged(), "Adding allocate task already 10 sec late"));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"AddIncrementalAllocTask -10"}));

  // A zero-length written clip cannot refine the rate.
  owner.calls.clear();
  p.clips = {Clip(1, 1, 400, 400, 400, 1024), Clip(2, 1, 400, 500, 900)};
  p.position = Sec(500);
  // A value unlike the 257 from above, so that an untouched rate can be told from a computed one.
  // Dividing 1024 KB by a length of 0 must not happen.
  clips->kbPerSecondM = 300;
  EXPECT_EQ(clips->PlanAllocation(p, now), 0);
  EXPECT_TRUE(Has(Logged(), "clipDuration == 0!"));
  EXPECT_EQ(clips->kbPerSecondM, 300);
}

}  // namespace
