// The record key on live TV: the refusals, the stop dialog for a recording
// in progress and the road to the record dialog through the hook.
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/basewidget.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/watchlive.h"
#include "ui/watch/watchrecorddialog.h"

namespace {

// Drives the live TV screen's record key with its surroundings replaced: a subclass of the screen
// answers the hooks from plain fields and notes in others what the screen did. The fixture swaps
// the factory in the live TV row before entering that context, so the context manager builds the
// probe itself. A test then sets the answers, calls RecordCurrentProgram or DoWidgetTask directly
// and reads the notes. Screen changes are noted instead of carried out, so the probe stays usable
// after the key was handled.
class QuietBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;

 protected:
  int32_t BannerTimeoutSetting() override { return 0; }
  int32_t FSetupCompleteBit2() override { return 1; }
};

// Untouched, the probe stands for live viewing on a recordable input, with no tuned channel and
// nothing on the air; a test sets only what differs from that.
class ProbeLive : public WatchLiveContext {
 public:
  explicit ProbeLive(const ContextRow* row) : WatchLiveContext(row) {}
  int32_t bonks = 0, watchMode = 0, recording = 0, recordable = 1, stopAnswer = 0, stopped = 0, asked = 0;
  int32_t scheduled = 0, showingStatus = 0;
  ref<DbChannelListItem> tuned;
  // Owns nothing: it serves an identity check against tuned, which holds the item.
  DbChannelListItem* lookedUp = nullptr;
  ref<DbShowing> onNow;
  std::vector<RmId> info;
  std::vector<std::pair<int32_t, int32_t>> gone;

  void PlayBonk() override { bonks++; }
  int32_t GetWatchMode() override { return watchMode; }
  void GotoContext(int32_t id, int32_t value) override { gone.push_back({id, value}); }

 protected:
  void OpenSession() override {}
  ref<BannerControl> CreateBanner(VxOsdRegion* region) override { return new (Pool()) QuietBanner(region); }
  int32_t CountInputs() override { return 1; }
  int32_t SessionId() override { return 7; }
  ref<DbChannelListItem> TunedChannel() override { return tuned; }
  int32_t FShowsRecordingInProgress() override { return recording; }
  int32_t FInputRecordable() override { return recordable; }
  // Writes onNow even when it returns an error, so a failing lookup has to be set up with both a
  // nonzero showingStatus and a null onNow.
  ZelStatus ShowingOnNow(DbChannelListItem* channel, ref<DbShowing>* out) override {
    lookedUp = channel;
    *out = onNow;
    return showingStatus;
  }
  int32_t FScheduledToRecord(DbShowing*) override { return scheduled; }
  int32_t AskStopRecording() override {
    asked++;
    return stopAnswer;
  }
  void StopRecording() override { stopped++; }
  // Keeps the latest notice only; an empty info means that none was shown since the last clear.
  void ShowInfo(RmId title, RmId text) override { info = {title, text}; }
  void ShowBusy() override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeLive(row);
  return 0;
}

class LiveRecordTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    contexts = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(contexts.get());
    contexts->GotoContext(40, 0, nullptr);
    ContextStatus* status = contexts->GetStatus(kContextLiveTv);
    // Must come before the context is entered, because the unchecked cast to ProbeLive below
    // relies on MakeProbe having built the screen.
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(kContextLiveTv, 0, nullptr);
    ASSERT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
    live = static_cast<ProbeLive*>(status->screenM.get());
  }
  void TearDown() override {
    // A borrowed pointer into the screen that the context status holds, so it is cleared before
    // the manager goes.
    live = nullptr;
    GetUiLibGlobals()->SetContextManager(nullptr);
    contexts = nullptr;
    RemoveVismoraGlobals();
    // A job tried without a database left its state on the fixture's pool.
    DbReleaseThreadDatabaseState();
    UiScreenFixture::TearDown();
  }

  ref<ContextManager> contexts;
  ProbeLive* live = nullptr;
};

TEST_F(LiveRecordTest, RefusalsEndTheRecordKey) {
  struct Case {
    const char* name;
    int32_t watchMode, audioOnly, recordable, withChannel, showingStatus, withShowing, scheduled;
    int32_t bonks;
    std::vector<RmId> info;
  };
  // In the refusal rows the other answers would let the recording go on, so only the named
  // condition can stop it. "audio only" reads: watchMode 0, audioOnly 1, recordable 1, a channel,
  // status 0, a showing, not scheduled; expected are no bonk and one notice.
  const Case cases[] = {
      {"recording plays", 1, 0, 1, 1, 0, 1, 0, 1, {}},
      {"audio only", 0, 1, 1, 1, 0, 1, 0, 0, {0x20251, 0x20252}},
      {"input refused", 0, 0, 0, 1, 0, 1, 0, 1, {}},
      {"no tuned channel", 0, 0, 1, 0, 0, 1, 0, 1, {}},
      // No showing to record: the sound and the cannot-record notice.
      {"showing lookup fails", 0, 0, 1, 1, static_cast<int32_t>(errDbNotFound), 0, 0, 1, {0x110047, 0x110048}},
      {"nothing on the air", 0, 0, 1, 1, 0, 0, 0, 1, {0x110047, 0x110048}},
      {"already scheduled", 0, 0, 1, 1, 0, 1, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One probe serves all rows, so the notes are emptied and every answer is written again;
    // otherwise a bonk from one row would count in the next.
    live->bonks = 0;
    live->info.clear();
    live->gone.clear();
    live->watchMode = c.watchMode;
    live->SetAudioOnlyChannel(c.audioOnly);
    live->recordable = c.recordable;
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 7, 0, 0, 1, 0};
    live->tuned = c.withChannel ? new (pool) DbChannelListItem(0, 0, words, nullptr) : nullptr;
    live->showingStatus = c.showingStatus;
    // Cleared first so that a row without a showing does not inherit the one made for the row
    // before.
    live->onNow = nullptr;
    if (c.withShowing) DbShowing::NewDetached(&live->onNow, pool, 11386, 1800, 3600);
    live->scheduled = c.scheduled;
    live->RecordCurrentProgram();
    EXPECT_EQ(live->bonks, c.bonks);
    EXPECT_EQ(live->info, c.info);
    EXPECT_TRUE(live->gone.empty());
    EXPECT_EQ(live->GetActionsShowing(), nullptr);
  }
}

TEST_F(LiveRecordTest, AChannelOffTheLineupWhosePlaceholderFailsIsRecordedAsTuned) {
  // No database here: the placeholder entry cannot be made, and the record
  // key goes on with the tuned channel.
  uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 7, 0, 0, 1, 0};
  // Index -1 puts the item off the lineup; the table above uses 0.
  live->tuned = new (pool) DbChannelListItem(-1, 0, words, nullptr);
  live->RecordCurrentProgram();
  // The same pointer, not merely an equal channel: the lookup got the tuned item itself.
  EXPECT_EQ(live->lookedUp, live->tuned.get());
  EXPECT_EQ(live->bonks, 1);  // and nothing is on the air: the notice says so
  EXPECT_EQ(live->info, (std::vector<RmId>{0x110047, 0x110048}));
}

TEST_F(LiveRecordTest, RecordingInProgressAsksBeforeStopping) {
  live->recording = 1;
  live->watchMode = 1;  // the stop dialog comes before the playback refusal
  live->RecordCurrentProgram();
  EXPECT_EQ(live->asked, 1);
  EXPECT_EQ(live->stopped, 0);
  EXPECT_EQ(live->bonks, 0);
  // The first press was answered 0 and stopped nothing; with 1 the second press asks again, making
  // asked 2, and stops once.
  live->stopAnswer = 1;
  live->RecordCurrentProgram();
  EXPECT_EQ(live->asked, 2);
  EXPECT_EQ(live->stopped, 1);
}

TEST_F(LiveRecordTest, RecordDialogHookStaysWithoutAShowing) {
  // The hook is a pointer that may be null; checking it first shows that a dialog is there to do
  // the refusing.
  ASSERT_NE(RunWatchRecordDialog, nullptr);
  // The real dialog refuses a missing showing: the screen stays and redraws.
  live->DoWidgetTask(GLIMRA_RECORD_TASK);
  EXPECT_TRUE(live->gone.empty());
  EXPECT_EQ(live->GetActionsShowing(), nullptr);
  EXPECT_EQ(live->FResumeSpeed(), 0);
}

TEST_F(LiveRecordTest, PayPerViewOfferGoesToProgramActions) {
  live->DoWidgetTask(OSD_GOTO_PPV_TASK);
  // Ends the test on an empty list, where reading gone[0] would be undefined.
  ASSERT_EQ(live->gone.size(), 1u);
  EXPECT_EQ(live->gone[0], (std::pair<int32_t, int32_t>{107, 12}));
  EXPECT_EQ(live->FFromOffer(), 1);
}

}  // namespace
