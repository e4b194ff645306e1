// The record key on live TV through the real record dialog and scheduler:
// the options choice leaves for the screen the dialog names, carrying the
// showing; recording it stays on live TV.
#include <cstdlib>

#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/watch/watchlive.h"

namespace {

// Runs the record key against a real scheduler with one disk partition and lets queued key presses
// answer the real record dialog. The fixture prepares the environment, scheduler, channel and
// program first, then enters live TV with its own screen subclass and hands it the channel and a
// showing. Each test queues its keys before calling RecordCurrentProgram, because the dialog is
// answered within that call. The outcome is read from the logged choice events and from the screen
// changes the subclass noted.
class QuietBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;

 protected:
  int32_t BannerTimeoutSetting() override { return 0; }
  int32_t FSetupCompleteBit2() override { return 1; }
};

// Leaves the hooks for a recording in progress, an already scheduled showing and the notices to
// WatchLiveContext, so these checks run for real here.
class RoadLive : public WatchLiveContext {
 public:
  explicit RoadLive(const ContextRow* row) : WatchLiveContext(row) {}
  ref<DbChannelListItem> tuned;
  ref<DbShowing> onNow;
  std::vector<std::pair<int32_t, int32_t>> gone;
  int32_t bonks = 0;

  void PlayBonk() override { bonks++; }
  int32_t GetWatchMode() override { return 0; }
  void GotoContext(int32_t id, int32_t value) override { gone.push_back({id, value}); }

 protected:
  void OpenSession() override {}
  ref<BannerControl> CreateBanner(VxOsdRegion* region) override { return new (Pool()) QuietBanner(region); }
  int32_t CountInputs() override { return 1; }
  int32_t SessionId() override { return 7; }
  ref<DbChannelListItem> TunedChannel() override { return tuned; }
  int32_t FInputRecordable() override { return 1; }
  ZelStatus ShowingOnNow(DbChannelListItem*, ref<DbShowing>* out) override {
    *out = onNow;
    return 0;
  }
};

ZelStatus MakeRoadLive(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) RoadLive(row);
  return 0;
}

class LiveRecordRoadTest : public rectest::RecBox {
 protected:
  void SetUp() override {
    // Set ahead of the base setup and the scheduler, so that both start with these values. They
    // belong to the whole process, which is why TearDown removes them again.
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    RecBox::SetUp();
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    // Stops the setup here on a null scheduler, before the lines below write through it.
    ASSERT_TRUE(scheduler);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    station = LineupStation("KAAA", 5);
    // The channel list is read inside a job; the lambda hands on the first error, and on success
    // the lookup fills the fixture's channel.
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelForStation(station, false, 0, nullptr, &channel);
              }),
              0);
    program = NewProgram(0, -1);
    ContextStatus* status = contexts->GetStatus(kContextLiveTv);
    status->rowM.factory = MakeRoadLive;
    contexts->GotoContext(kContextLiveTv, 0, nullptr);
    ASSERT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
    live = static_cast<RoadLive*>(status->screenM.get());
    // Filled in after the screen was entered: during entry itself both are still null.
    live->tuned = channel;
    live->onNow = OnNow();
  }
  void TearDown() override {
    // The fixture lets go of the screen, channel, scheduler and controller before the base class
    // takes down what they were built on.
    live = nullptr;
    channel = nullptr;
    scheduler = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    controller = nullptr;
    RecBox::TearDown();
    unsetenv("TUNER_COUNT");
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    unsetenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  }
  // A showing of the program that started ten minutes ago.
  ref<DbShowing> OnNow() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    // Day and second both come from the shifted time, so the start is right across midnight: at
    // 00:05 it becomes 23:55 of the day before.
    ZelTime(now.Value() - 600 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    ref<DbShowing> s;
    DbShowingBase::NewDetached(&s, pool, day, 1800, second);
    // The same station the tuned channel was looked up by, so channel and showing agree.
    s->SetStationRef(station);
    s->SetProgramRef(program);
    return s;
  }
  // Returns the choices in logged order; comparing with a list of one also proves that the dialog
  // reported exactly one choice.
  std::vector<int32_t> Choices() {
    std::vector<int32_t> out;
    for (const EvtEvent& e : sink->With(kRecordChoiceEventWord)) out.push_back(e.Byte(4));
    return out;
  }

  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  DbObjId station = DbNullObjId, program = DbNullObjId;
  ref<DbChannelListItem> channel;
  RoadLive* live = nullptr;
};

TEST_F(LiveRecordRoadTest, OptionsLeaveWithTheShowing) {
  // The dialog opens on recording: SELECT alone records, one DOWN reaches the options and two
  // reach not recording, as the three tests show.
  Keys({kKeyDown, kKeySelect});
  live->RecordCurrentProgram();
  EXPECT_EQ(Choices(), std::vector<int32_t>{kRecordChoiceOptions});
  ASSERT_EQ(live->gone.size(), 1u);
  // The dialog picks the screen, so only a nonzero id is required here.
  EXPECT_NE(live->gone[0].first, 0);
  // Compares identity: the next screen gets the very showing that was on, not a copy.
  EXPECT_EQ(live->GetActionsShowing(), live->onNow.get());
  // The video was left playing: nothing to resume.
  EXPECT_EQ(live->FResumeSpeed(), 0);
}

TEST_F(LiveRecordRoadTest, DontRecordStaysOnLiveTv) {
  Keys({kKeyDown, kKeyDown, kKeySelect});
  live->RecordCurrentProgram();
  EXPECT_EQ(Choices(), std::vector<int32_t>{kRecordChoiceDontRecord});
  EXPECT_TRUE(live->gone.empty());
  EXPECT_EQ(live->GetActionsShowing(), nullptr);
  EXPECT_EQ(live->bonks, 0);
}

TEST_F(LiveRecordRoadTest, RecordingStaysOnLiveTv) {
  Keys({kKeySelect});
  live->RecordCurrentProgram();
  EXPECT_EQ(Choices(), std::vector<int32_t>{kRecordChoiceRecord});
  EXPECT_TRUE(live->gone.empty());
  // No bonk tells this apart from a refused key, which would also leave the screen where it is.
  EXPECT_EQ(live->bonks, 0);
  EXPECT_EQ(live->GetActionsShowing(), nullptr);
}

}  // namespace
