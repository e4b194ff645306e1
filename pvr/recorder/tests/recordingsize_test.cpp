// Planned sizes, the genre estimate, the data-capture rates and the
// simulated disk's one bit rate.
#include "pvr/recorder/recordingsize.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbjob.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "pvr/recorder/tests/recorderfixture.h"

namespace {

// The rate is divided by 8192 and one is added, so 4000000 bit/s counts as 488 + 1 = 489 KB a
// second. The capped case needs about 2592000 s times 4883 KB, over 12 thousand million, far
// beyond INT32_MAX.
TEST(PlannedSize, SecondsTimesKilobytesPlusFivePercent) {
  EXPECT_EQ(TvPolicy::PlannedSizeKb(3600, 4000000), 3600 * 489 + 3600 * 489 / 20);
  EXPECT_EQ(TvPolicy::PlannedSizeKb(0, 4000000), 0);
  // The five percent is an integer division by 20, so ten seconds at 1 KB/s add nothing.
  EXPECT_EQ(TvPolicy::PlannedSizeKb(10, 0), 10 + 0);  // a rate below 8192 still counts 1 KB/s
  // Thirty days at 40 Mbit/s would wrap a 32-bit size: it is capped instead.
  EXPECT_EQ(TvPolicy::PlannedSizeKb(30 * 86400, 40000000), INT32_MAX);
}

// The environment belongs to the whole process, so both variables are cleared before and after
// each test; a leftover simulated disk would replace the rates given here.
struct Estimates : rectest::RecorderVolume {
  void SetUp() override {
    RecorderVolume::SetUp();
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("CONFLICT_BIT_RATE");
    // The second and third texts are parallel lists, matched by position: genre 5 has 3000000, 9
    // has 1000, and 7 has both 5000000 and 4000000. The first value is the rate used when no genre
    // matches.
    UseResources({{0x12,
                   {{0x7B, "2500000"},
                    {0x7C, "5 7 9 7"},
                    {0x7D, "3000000 5000000 1000 4000000"},
                    {0x7E, "800000"},
                    {0x7F, "900000"}}}});
  }
  void TearDown() override {
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("CONFLICT_BIT_RATE");
    RecorderVolume::TearDown();
  }
};

TEST_F(Estimates, TheLargestRateOfTheProgramsGenres) {
  struct Case {
    std::vector<int32_t> genres;
    int32_t rate;
  } cases[] = {{{9, 5}, 3000000},
               {{7}, 5000000},  // the larger of both positions of 7
               {{9}, 1000},
               {{1, 2}, 2500000},
               {{}, 2500000}};
  // The default is a fallback and not a minimum: genre 9 alone gives 1000, although the default is
  // 2500000. The count decides that there are no genres, as data() of an empty vector may be null.
  for (const Case& c : cases)
    EXPECT_EQ(TvPolicy::BitRateForGenres(c.genres.data(), static_cast<int32_t>(c.genres.size())), c.rate);
  int32_t rate = 0;
  EXPECT_EQ(TvPolicy::EstimateBitrateNoRetry(nullptr, 0, &rate), 0);
  EXPECT_EQ(rate, 2500000);
}

TEST_F(Estimates, DataCaptureAndTheSimulatedDisk) {
  int32_t rate = 0, max = 0;
  EXPECT_EQ(TvPolicy::GetDataCaptureBitRate(8, &rate), 0);
  EXPECT_EQ(rate, 800000);
  EXPECT_EQ(TvPolicy::GetDataCaptureBitRate(15, &rate), 0);
  EXPECT_EQ(rate, 900000);

  // The variable takes effect at the next call, in the middle of a test, and overrides even the
  // data-capture rates just read.
  setenv("KELU_SIMULATED_DISK_SIZE", "100", 1);
  EXPECT_EQ(TvPolicy::GetDataCaptureBitRate(8, &rate), 0);
  EXPECT_EQ(rate, 4000000);
  EXPECT_EQ(TvPolicy::GetConflictBitRate(100, 3, &rate, &max), 0);
  EXPECT_EQ(rate, 4000000);
  EXPECT_EQ(max, 4000000);
  // The maximum follows this variable even while the disk is simulated, where it would otherwise
  // equal the simulated rate.
  setenv("CONFLICT_BIT_RATE", "6000000", 1);
  EXPECT_EQ(TvPolicy::GetConflictBitRate(100, 3, &rate, &max), 0);
  EXPECT_EQ(max, 6000000);
}

TEST_F(Estimates, PlannedSizesOfAStationAndOfDataCapture) {
  // A station without a channel-list entry plans as source 0; the simulated
  // disk plans every recording at 4000000 bit/s.
  setenv("KELU_SIMULATED_DISK_SIZE", "100", 1);
  // Starting at -1 makes an output that was never written show up as a failure.
  int32_t size = -1;
  ZelTime hour(3600 * ZelTime::kNsPerSec);
  EXPECT_EQ(DbRetryJob(pool, [&] { return TvPolicy::EstimateStationSizeNoRetry(DbObjId{0x7fff0, -1}, hour, 100, 1, &size); }), 0);
  EXPECT_EQ(size, 3600 * 489 + 3600 * 489 / 20);
  // This must be cleared before the data-capture case, since a simulated disk would impose its
  // 4000000 bit/s there too.
  unsetenv("KELU_SIMULATED_DISK_SIZE");
  // Data capture takes its own rate whatever the source: 800000 / 8192 + 1 = 98 KB/s.
  EXPECT_EQ(DbRetryJob(pool, [&] { return TvPolicy::EstimateStationSizeNoRetry(DbObjId{0x7fff0, -1}, hour, 100, 8, &size); }), 0);
  EXPECT_EQ(size, 3600 * 98 + 3600 * 98 / 20);
}

TEST_F(Estimates, ClipSizesOfAUnitWithoutASatelliteTuner) {
  // In KB these are 208896, or 204 MB, and 524288, or 512 MB.
  EXPECT_EQ(TvDbUtil::GetClipSizeKb(), 0x33000);
  EXPECT_EQ(TvDbUtil::GetMaxClipSizeKb(), 0x80000);
  EXPECT_EQ(TvDbUtil::GetBitRateOverheadPercent(), 4);
}

TEST_F(Estimates, ActualSizeOnASimulatedDisk) {
  struct Case {
    bool simulated, behavior;
    int32_t seconds;
    ZelStatus status;
    int32_t size;
  } cases[] = {
      {false, true, 3600, 0, 77},                           // state 4: the stored size
      {true, true, -60, 0, 0},                              // a stop before the start holds nothing (the planned size is never negative)
      {true, true, 3600, 0, 3600 * 489 + 3600 * 489 / 20},  // the recorded span at 4000000 bit/s
      {true, false, 3600, errDbNotFound, 0},
  };
  for (const Case& c : cases) {
    if (c.simulated) setenv("KELU_SIMULATED_DISK_SIZE", "100", 1);
    else unsetenv("KELU_SIMULATED_DISK_SIZE");
    int32_t size = -1;
    // The status starts at a value no row expects, so the check cannot pass unless GetActualSize
    // ran.
    ZelStatus status = -1;
    ref<DbRecording> r;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, 0, 0, 7, 2, 4, &r)) return s;
                // Without a behaviour the simulated disk's size cannot be worked out: the row
                // expects errDbNotFound, and a size set to 0 instead of left at -1.
                if (c.behavior) {
                  ref<DbRecordingBehavior> b;
                  if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r, 1, 1, 1, 1, &b)) return s;
                  r->SetRecordingBehavior(b.get());
                }
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r, 0, &part)) return s;
                r->AddPart(part.get());
                ZelTime start(1000000 * ZelTime::kNsPerSec);
                r->SetStartTime(start);
                // A negative span puts the stop before the start, the case whose size must come
                // out as 0.
                r->SetStopTime(start + ZelTime(c.seconds * ZelTime::kNsPerSec));
                r->SetStreamFileSize(77);
                return kZelOk;
              }),
              0);
    // The recording is fetched again, so the size is taken from what was committed. The status
    // under test is kept apart from the job's own, so an expected error does not make the job
    // fail.
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> stored;
                if (ZelStatus s = DbRecordingBase::Fetch(r->GetObjectRef(), &stored)) return s;
                status = TvPolicy::GetActualSize(stored.get(), &size);
                return kZelOk;
              }),
              0);
    EXPECT_EQ(status, c.status) << c.simulated << " " << c.seconds;
    EXPECT_EQ(size, c.size) << c.simulated << " " << c.seconds;
  }
}

}  // namespace
