// A recording of a showing on the air takes over the input's live cache:
// when it may, which chunks it keeps, what it hands over, what a failure
// leaves; and the offsets and durations of the tags in its stream.
#include "pvr/recorder/livecacheconversion.h"

#include <gtest/gtest.h>

#include "media/tags/gxtags.h"
#include "media/tags/tvtaghandler.h"
#include "pvr/recorder/tests/spacefakes.h"
#include "runtime/hwcap.h"

namespace {

using namespace spacetest;

// Matches by substring, so a test can look for a fragment of a log line or a recorded call without
// knowing the rest of it.
bool Has(const std::vector<std::string>& records, const std::string& text) {
  for (const std::string& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// Builds one live cache with three chunks and a recording that is about to take it over. The
// conversion is given plain pointers to owner and clips, so both must outlive it; the member order
// and TearDown see to that.
struct Conversion : SpaceVolume {
  std::unique_ptr<FakeSpace> space;
  ref<FakeProxy> proxy;       // the recording's
  ref<FakeProxy> cacheProxy;  // the old cache's
  ref<FakeProxy> freshProxy;  // the new cache's
  ref<TvLiveCacheAction> old;
  FakeOwner owner;
  std::unique_ptr<TvClipAllocation> clips;
  std::unique_ptr<TvLiveCacheConversion> conversion;
  ZelTime now = Sec(1000);

  void SetUp() override {
    SpaceVolume::SetUp();
    space = std::make_unique<FakeSpace>(pool);
    space->freeKb = 4 * kLiveCacheChunkKb;
    proxy = new (pool) FakeProxy();
    cacheProxy = new (pool) FakeProxy();
    freshProxy = new (pool) FakeProxy();
    // The old cache must find its own proxy here when it is made; the switch to freshProxy below
    // comes after Associate, so that only the cache the conversion creates later gets that one.
    space->nextProxy = cacheProxy.get();
    old = new (pool) TvLiveCacheAction(space.get());
    int32_t stream = 0;
    ASSERT_EQ(old->CreateRecordingObject(&stream), 0);
    ASSERT_EQ(old->Associate(), 0);
    // The conversion looks for the cache among these by its recording id, so an empty list means
    // that there is nothing to take over.
    space->caches = {old.get()};
    space->nextProxy = freshProxy.get();
    // Three written chunks of the cache, in wall-clock seconds.
    cacheProxy->live.clips = {Clip(2000, 1, 600, 700, 700), Clip(2001, 1, 700, 800, 800),
                              Clip(2002, 1, 800, 1000, 1100)};
    // An index into live.clips, not a clip id: 2 is chunk 2002, which runs from 800 up to now
    // (1000) and is projected to end at 1100.
    cacheProxy->live.iCurrent = 2;
    // The same ids as in the proxy's position. The two lists must agree, since discarding a chunk
    // is expected to remove it from both.
    space->parts[old->GetRecordingId().idFile] = {2000, 2001, 2002};
    proxy->convertible = old->GetRecordingId();
    owner.space = space.get();
    owner.proxy = proxy.get();
    owner.quality = 3;
    // Falls inside chunk 2001 (700 to 800), so only chunk 2000, which ended at 700, lies wholly
    // before the showing.
    owner.showingStart = Sec(750);
    owner.end = Sec(2000);
    clips = std::make_unique<TvClipAllocation>(&owner, pool);
    conversion = std::make_unique<TvLiveCacheConversion>(&owner, clips.get());
    Logged();
  }
  void TearDown() override {
    // Goes first because it points to clips and owner, and clips points to owner.
    conversion.reset();
    clips.reset();
    // Covers a cache the conversion may have put in place of the old one. The old one is handled
    // separately below, because by then it may no longer be in the list.
    for (const ref<TvLiveCacheAction>& c : space->caches) c->RemoveTasks();
    space->caches.clear();
    old->RemoveTasks();
    old = nullptr;
    proxy = cacheProxy = freshProxy = nullptr;
    space.reset();
    SpaceVolume::TearDown();
  }
};

// A refusal is not an error: the status is 0 and only converted tells the outcome. The end is
// exclusive, as an end of 1000 at now 1000 already counts as passed.
TEST_F(Conversion, OnlyAShowingOnTheAirOfTheCacheQualityConverts) {
  struct Case {
    const char* what;
    int32_t session, satellite, quality;
    int64_t start, end;
    int32_t converted;
  } cases[] = {
      {"data capture session", 8, 0, 3, 750, 2000, 0},
      {"other quality, no satellite tuner", 13, 0, 2, 750, 2000, 0},
      {"showing starts in the future", 13, 1, 3, 1001, 2000, 0},
      {"padded end passed", 13, 1, 3, 750, 1000, 0},
      {"other quality, satellite tuner", 13, 1, 2, 750, 2000, 1},
  };
  // The cases share one fixture, so the one that converts has to be last: it replaces the old
  // cache in the list, and the cases before it need that cache in place.
  for (const Case& c : cases) {
    proxy->sessionType = c.session;
    space->satellite = c.satellite;
    owner.quality = c.quality;
    owner.showingStart = Sec(c.start);
    owner.end = Sec(c.end);
    // Starts at a value that is neither answer, so a call that forgets to set it fails the check.
    int32_t converted = -1;
    EXPECT_EQ(conversion->TryToConvertLiveCache(&converted, now), 0) << c.what;
    EXPECT_EQ(converted, c.converted) << c.what;
    EXPECT_EQ(space->caches[0].get() == old.get(), !c.converted) << c.what;
  }
}

TEST_F(Conversion, NoCacheToConvertAllocatesFreshClips) {
  proxy->convertible = DbNullObjId;
  int32_t converted = -1;
  EXPECT_EQ(conversion->TryToConvertLiveCache(&converted, now), 0);
  EXPECT_EQ(converted, 0);
  EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Conversion, TheCacheBecomesTheRecordingFromTheShowingsStart) {
  // After the oldest chunk is freed, the recording's position holds two.
  proxy->record.clips = {Clip(2001, 1, 700, 800, 800), Clip(2002, 1, 800, 1000, 1100)};
  proxy->record.iCurrent = 1;
  old->cacheSizeM = 3 * kLiveCacheChunkKb;  // as many chunks as its position
  // Read before the conversion, because this id passes to the recording and the checks below
  // expect the calls to name it.
  uint32_t cacheRecording = old->GetRecordingId().idFile;
  int32_t converted = 0;
  ASSERT_EQ(conversion->TryToConvertLiveCache(&converted, now), 0);
  EXPECT_EQ(converted, 1);
  // The chunk that ended (700) before the showing (750) went; the one
  // reaching into it stayed.
  EXPECT_EQ(cacheProxy->live.clips.size(), 2u);
  // Chunk 2000 is gone from the store as well as from the proxy's position.
  EXPECT_EQ(space->parts[cacheRecording], (std::vector<int32_t>{2001, 2002}));
  // The new cache took the old one's place, associated and checked.
  ASSERT_EQ(space->caches.size(), 1u);
  TvLiveCacheAction* fresh = space->caches[0].get();
  EXPECT_NE(fresh, old.get());
  EXPECT_EQ(freshProxy->calls, (std::vector<std::string>{"Associate " + std::to_string(fresh->GetRecordingId().idFile)}));
  EXPECT_EQ(cacheProxy->calls.back(), "Close");
  EXPECT_EQ(old->GetProxy(), nullptr);
  // The call names the new cache's recording and its first part, so both have to exist before the
  // media is asked to convert.
  EXPECT_EQ(proxy->calls, (std::vector<std::string>{"Convert " + std::to_string(fresh->GetRecordingId().idFile) + " " +
                                                    std::to_string(space->parts[fresh->GetRecordingId().idFile][0])}));
  // 300 s of video: the recording starts 300 s before now.
  EXPECT_EQ(owner.allocated, 2 * kLiveCacheChunkKb);
  // Chunk 2001 gives 100 s and chunk 2002 gives 200 s up to its real end, not its projected one:
  // 1000 - 300 = 700.
  EXPECT_EQ(conversion->originM, Sec(700));
  EXPECT_TRUE(clips->FOwnsClip(2001) && clips->FOwnsClip(2002) && !clips->FOwnsClip(2000));
  std::string c = std::to_string(cacheRecording);
  // The order matters: the recording numbered 77 is deleted only after ConvertFromLive, which also
  // names it, has been called.
  EXPECT_EQ(std::vector<std::string>(space->calls.end() - 2, space->calls.end()),
            (std::vector<std::string>{"ConvertFromLive " + c + " 77 700 1000", "DeleteRecording 77 21"}));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"SetItemRecording " + c, "StartConverted 700"}));
  EXPECT_TRUE(Has(Logged(), "Cancel old recording for live cache conversion"));
}

// Each failing step must return its own status, report converted as 0 and leave the old cache
// listed with its proxy still open.
TEST_F(Conversion, AFailureBeforeTheHandOverLeavesTheOldCache) {
  struct Case {
    const char* what;
    int32_t freeKb;
    int32_t tuning;
    int32_t convertStatus;
    ZelStatus want;
    int32_t wiped;
  } cases[] = {
      {"video manager refuses", 4 * kLiveCacheChunkKb, 1, 0x1D0005, 0x1D0005, 1},
      {"no tuning data", 4 * kLiveCacheChunkKb, 0, 0, kErrRecorderNotFound, 1},
      {"no space for a new cache", 0, 1, 0, kErrNothingToDelete, 0},
  };
  for (const Case& c : cases) {
    space->freeKb = c.freeKb;
    space->tuningData = c.tuning;
    proxy->convertStatus = c.convertStatus;
    // Cleared for each case, so that the checks on the last call and on Close see only what this
    // case did.
    space->calls.clear();
    cacheProxy->calls.clear();
    int32_t converted = -1;
    EXPECT_EQ(conversion->TryToConvertLiveCache(&converted, now), c.want) << c.what;
    EXPECT_EQ(converted, 0);
    EXPECT_TRUE(Has(Logged(), "Failed to convert live cache")) << c.what;
    EXPECT_EQ(space->caches[0].get(), old.get());
    // Its chunks older than the showing may have gone; the cache stays.
    EXPECT_FALSE(Has(cacheProxy->calls, "Close")) << c.what;
    EXPECT_EQ(old->GetProxy(), cacheProxy.get());
    // Tests for a prefix on the last call. Without free space no new recording gets far enough to
    // need wiping, so the third case expects none.
    bool wiped = !space->calls.empty() && space->calls.back().rfind("Wipe ", 0) == 0;
    EXPECT_EQ(wiped, c.wiped != 0) << c.what;
    EXPECT_TRUE(owner.calls.empty());
  }
  // The fixture's own reference keeps the old cache alive, so its id can still be asked for
  // although the list no longer holds it.
  space->caches.clear();
  EXPECT_EQ(conversion->ConvertLiveCacheToRecording(old->GetRecordingId(), now), kErrRecorderNotFound);
  EXPECT_TRUE(Has(Logged(), "No live cache action found in ConvertLiveCache"));
  space->caches = {old.get()};
}

TEST_F(Conversion, DiscardStopsAtOneChunkAndWhenFreeingFails) {
  // Showing far ahead: every chunk ended before it, yet one stays.
  conversion->DiscardUnwantedClips(old.get(), Sec(5000), now);
  EXPECT_EQ(cacheProxy->live.clips.size(), 1u);

  // Freeing keeps failing: the loop ends all the same.
  cacheProxy->live.clips = {Clip(2000, 1, 600, 700, 700), Clip(2001, 1, 700, 800, 800)};
  // Set for every removal from here on, so the position never shrinks and only the limit on futile
  // tries can end the loop.
  cacheProxy->removeStatus = 0x40012;
  cacheProxy->calls.clear();
  // Failed removals are logged but not returned: discarding is optional, and the conversion can go
  // on with more chunks than it wants.
  EXPECT_EQ(conversion->DiscardUnwantedClips(old.get(), Sec(5000), now), 0);
  EXPECT_EQ(cacheProxy->calls.size(), static_cast<size_t>(kMaxFutileDeletions));
  EXPECT_TRUE(Has(Logged(), "DeleteOldestClip: 0x40012 in DiscardUnwantedClips"));

  // Failing to get the live position is different: without it there is nothing to choose from, so
  // that status is returned.
  cacheProxy->liveStatus = 0x1D0005;
  EXPECT_EQ(conversion->DiscardUnwantedClips(old.get(), Sec(5000), now), 0x1D0005);
}

// The offset is milliseconds plus frames times the frame period, less the origin. For the third
// case that is 1 s + 25 * 40 ms - 0.5 s = 1.5 s. A tag before the origin gives a negative offset,
// which is not clamped to zero.
TEST(TagTimes, OffsetsAndDurations) {
  const ZelTime ntsc(33366700), pal(40000000);
  struct Case {
    uint32_t ms;
    int32_t frames;
    ZelTime period;
    int64_t origin, want;
  } cases[] = {
      {1000, 0, ntsc, 0, 1000000000},
      {1000, 30, ntsc, 0, 1000000000 + 30 * 33366700LL},
      {1000, 25, pal, 500000000, 500000000 + 25 * 40000000LL},
      {0, 0, pal, 2000000000, -2000000000},
  };
  for (const Case& c : cases) EXPECT_EQ(TagOffset(c.ms, c.frames, c.period, ZelTime(c.origin)).Value(), c.want);
  // Frames of 1/30 s, whole milliseconds.
  EXPECT_EQ(ClipTagDuration(45).Value(), 1500 * 1000000LL);
  // One frame is 33.33 ms, and the fraction is dropped.
  EXPECT_EQ(ClipTagDuration(1).Value(), 33 * 1000000LL);
}

TEST_F(Conversion, TagsGoToTheStoreByKind) {
  TvTagRecord record{5, 2000, 0};
  // The record's 2000 ms less this origin of 1 s gives the 1 s offset expected for both tags.
  conversion->originM = Sec(1);
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(7, 1);
  anchor->SetFlag1();
  EXPECT_EQ(conversion->HandleTagData(anchor.get(), record), 0);
  ZelTime period;
  ref<ZelHwCap> cap = new (pool) ZelHwCap();
  // The expected offset uses the period the hardware reports, so the test holds for whichever
  // video format that is.
  cap->GetFramePeriod(&period);
  EXPECT_EQ(space->calls.back(), "Anchor 7 3 " + std::to_string(Sec(1).Value()));

  ref<GXClipTag> clip = new (pool) GXClipTag(3);
  clip->Names().Add("Intro", 1);
  clip->SetNumber(4, 0);
  clip->SetStartAnchor(1);
  clip->SetEndAnchor(2);
  clip->SetStartOffset(30);
  clip->SetDuration(45);
  EXPECT_EQ(conversion->HandleTagData(clip.get(), record), 0);
  ASSERT_EQ(space->clips.size(), 1u);
  const TvSpaceStore::ClipValues& v = space->clips[0];
  ASSERT_EQ(v.names.size(), 1u);
  EXPECT_STREQ(v.names[0], "Intro");
  EXPECT_EQ(v.number, 4);
  EXPECT_EQ(v.fStartAnchor, 1);
  EXPECT_EQ(v.startAnchor, 1);
  EXPECT_EQ(v.fEndAnchor, 1);
  EXPECT_EQ(v.endAnchor, 2);
  EXPECT_EQ(v.offset.Value(), Sec(1).Value() + 30 * period.Value());
  // 45 frames at the fixed 1/30 s make 1500 ms. Unlike the start offset above, the duration does
  // not depend on the hardware's frame period.
  EXPECT_EQ(v.duration.Value(), 1500 * 1000000LL);

  // Other kinds are ignored.
  ref<GXGlimra2Tag> old2 = new (pool) GXGlimra2Tag();
  // Comparing counts shows that the ignored tag caused no store call of either kind, while the
  // status is still 0.
  size_t before = space->calls.size();
  EXPECT_EQ(conversion->HandleTagData(old2.get(), record), 0);
  EXPECT_EQ(space->calls.size(), before);
  EXPECT_EQ(space->clips.size(), 1u);
}

}  // namespace
