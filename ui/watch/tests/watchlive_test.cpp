// Live television: keys wait for the first picture, surfing steps from the
// channel last asked for, the way back, the satellite no-signal texts and
// signal events for inputs the box does not have.
#include "ui/watch/watchlive.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "input/tvkeycode.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/tests/promotionrunner.h"
#include "video/videoproxy.h"

namespace {

// A banner that reads no settings.
class SettledBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;

 protected:
  int32_t BannerTimeoutSetting() override { return 0; }
  int32_t FSetupCompleteBit2() override { return 1; }
};

// A box whose recording is being made (used by 2) or not (0).
class ProbeBox : public OsdMessageControl {
 public:
  using OsdMessageControl::OsdMessageControl;
  int32_t usedBy = 0;

 protected:
  ZelStatus FetchRecording(const DbObjId&, int32_t* used, ZelTime* start, int32_t* seconds) override {
    *used = usedBy;
    *start = Now();
    *seconds = 3600;
    return kZelOk;
  }
};

// Channels are stand-in list items: the test only follows their identity.
class ProbeLive : public WatchLiveContext {
 public:
  explicit ProbeLive(const ContextRow* row) : WatchLiveContext(row) {}
  void OnSelect() override { selects++; }
  void OnThumbs(int32_t up) override { thumbs.push_back(up); }
  std::vector<int32_t> thumbs;
  int32_t phoneDone = 1;

  std::vector<ref<DbChannelListItem>> channels;  // the lineup, in order
  std::vector<DbChannelListItem*> requested;
  std::vector<GoBackTarget> backs;
  int32_t inputs = 2, selects = 0, rotateStatus = 0, rotations = 0, bonks = 0, nearLive = 1, noPicture = 0;
  std::vector<ref<DbChannelListItem>> queried;  // the banner queries' channels
  int64_t since = 0;

 protected:
  void OpenSession() override {}
  ref<BannerControl> CreateBanner(VxOsdRegion* region) override { return new (Pool()) SettledBanner(region); }
  ref<OsdMessageControl> CreateMessageBox(VxOsdRegion* region, SvxSongTitleWidget* songTitle) override {
    box = new (Pool()) ProbeBox(region, songTitle);
    return box;
  }
  DbObjId PlayingRecording() override { return recording; }
  void EndInputModal() override { modalEnds++; }
  int32_t DemoMode() override { return demo; }
  int32_t CountInputs() override { return inputs; }
  int32_t FNearLive() override { return nearLive; }
  ref<DbChannelListItem> TunedChannel() override { return channels.empty() || noPicture ? nullptr : channels[0]; }
  // Word 3 of a session event: 1 + the lineup index of the channel it names.
  ref<DbChannelListItem> EventChannel(const EvtEvent& event) override {
    uint32_t n = event.Word(3);
    return n >= 1 && n <= channels.size() ? channels[n - 1] : nullptr;
  }
  void StartBannerQuery(DbChannelListItem* channel) override {
    queried.push_back(channel ? ref<DbChannelListItem>(channel) : TunedChannel());
  }
  ref<DbChannelListItem> NeighbourChannel(DbChannelListItem* base, int32_t up) override {
    for (size_t i = 0; i < channels.size(); i++)
      if (channels[i].get() == base)
        return channels[(i + (up ? 1 : channels.size() - 1)) % channels.size()];
    return nullptr;
  }
  void RequestChannel(DbChannelListItem* channel) override { requested.push_back(channel); }
  int32_t RotateInput() override {
    rotations++;
    return rotateStatus;
  }
  void GoBackTo(const GoBackTarget& target) override { backs.push_back(target); }
  int64_t SecondsSinceEntered() override { return since; }
  int32_t SessionId() override { return 7; }
  void PlayBonk() override { bonks++; }
  int32_t PlaySpeed() override { return speed; }
  void ChangePlaySpeed(int32_t s) override {
    speed = s;
    speeds.push_back(s);
  }
  void Pause(int32_t) override {}
  DbShowing* PurchasedShowing() override { return purchased.get(); }
  void PostScreenEvent(const EvtEvent& event) override { posted.push_back(event); }
  int32_t FSetupPhoneDone() override { return phoneDone; }
  ref<DbShowing> CurrentShowing() override { return current; }
  ZelTime PictureTime() override { return picture; }
  int32_t FRemoteHasGuideKey() override { return guideKey; }
  void OnGuideKey() override { guides++; }
  void ResetTags() override { tagResets++; }

 public:
  ref<DbShowing> current;
  ZelTime picture;
  int32_t guideKey = 1, guides = 0, tagResets = 0;
  int32_t speed = 100;
  std::vector<int32_t> speeds;
  ref<DbShowing> purchased;
  std::vector<EvtEvent> posted;
  ref<ProbeBox> box;
  DbObjId recording = DbNullObjId;
  int32_t modalEnds = 0, demo = 0;
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeLive(row);
  return 0;
}

class WatchLiveTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // The screensaver as a place the viewer comes from, not the attract loop.
    manager->GetStatus(kContextScreensaver)->rowM.factory = manager->GetStatus(41)->rowM.factory;
  }
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ProbeLive* Enter(int32_t from, int32_t value) {
    manager->GotoContext(from, 0, nullptr);
    ContextStatus* status = manager->GetStatus(kContextLiveTv);
    status->rowM.factory = MakeProbe;
    manager->GotoContext(kContextLiveTv, value, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
    auto* probe = static_cast<ProbeLive*>(status->screenM.get());
    uint32_t entry[kDbEntryWords] = {};
    for (int32_t i = 0; i < 3; i++) probe->channels.push_back(new (pool) DbChannelListItem(i, 0, entry, nullptr));
    return probe;
  }
  void Press(ProbeLive* probe, int32_t key) { probe->OnRemoteEvent(0, key, nullptr); }
  // The session's set-up: the first picture, heartbeats run from here.
  static void Started(ProbeLive* probe) {
    EvtEvent ready{};
    ready.SetSubCode(16);
    ready.SetWord(1, 7);
    probe->HandleVideoSessionEvent(ready);
    ASSERT_TRUE(probe->FVideoStarted());
    ASSERT_FALSE(probe->FChannelChangePending());
  }
  static void Signal(ProbeLive* probe, int32_t subCode, uint8_t input) {
    EvtEvent event{};
    event.SetSubCode(subCode);
    event.SetByte(4, input);
    probe->OnSignal(event);
  }
  static void Satellite(bool on) {
    if (on) kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=1");
    else unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
  }

  ref<ContextManager> manager;
};

TEST_F(WatchLiveTest, RowSixIsTheLiveScreenWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(kContextLiveTv)->factory, MakeWatchLiveContext);
}

TEST_F(WatchLiveTest, KeysWaitForTheFirstPictureAndSurfStepsFromTheChannelLastAskedFor) {
  ProbeLive* probe = Enter(40, 0);
  Press(probe, kKeySelect);
  Press(probe, kKeySurfUp);
  EXPECT_EQ(probe->selects, 0);
  EXPECT_TRUE(probe->requested.empty());

  // Another session's set-up is not this screen's.
  EvtEvent ready{};
  ready.SetSubCode(16);
  ready.SetWord(1, 8);
  probe->HandleVideoSessionEvent(ready);
  EXPECT_FALSE(probe->FVideoStarted());
  ready.SetWord(1, 7);
  probe->HandleVideoSessionEvent(ready);
  ASSERT_TRUE(probe->FVideoStarted());
  EXPECT_FALSE(probe->FChannelChangePending());
  ASSERT_NE(probe->GetReplayControl(), nullptr);
  EXPECT_TRUE(probe->GetReplayControl()->GetWantShown());

  // Two quick presses: the second steps from the first's channel, not
  // from the one still tuned.
  Press(probe, kKeySurfUp);
  Press(probe, kKeySurfUp);
  ASSERT_EQ(probe->requested.size(), 2u);
  EXPECT_EQ(probe->requested[0], probe->channels[1].get());
  EXPECT_EQ(probe->requested[1], probe->channels[2].get());
  EXPECT_TRUE(probe->FChannelChangePending());
  Press(probe, kKeySurfDown);
  EXPECT_EQ(probe->requested.back(), probe->channels[1].get());

  // The set-up showed the full banner: DOWN moves in its icon well and
  // LEFT takes it away, neither switches tuners nor leaves.
  probe->rotateStatus = -1;
  ASSERT_NE(probe->GetBanner(), nullptr);
  ASSERT_TRUE(probe->GetBanner()->GetShown());
  Press(probe, kKeyDown);
  EXPECT_EQ(probe->rotations, 0);
  Press(probe, kKeyLeft);
  EXPECT_FALSE(probe->GetBanner()->GetShown());
  EXPECT_TRUE(probe->backs.empty());

  // Without it a refused tuner switch is the error sound; LEFT goes back.
  int32_t bonks = probe->bonks;
  Press(probe, kKeyDown);
  EXPECT_EQ(probe->rotations, 1);
  EXPECT_EQ(probe->bonks, bonks + 1);
  Press(probe, kKeyLeft);
  ASSERT_EQ(probe->backs.size(), 1u);
  EXPECT_EQ(probe->backs[0].id, 40);
}

// A tune that fails ends the channel change too: left pending, the screen
// would never again take a typed number or run its heartbeat's work.
TEST_F(WatchLiveTest, AFailedTuneEndsTheChannelChange) {
  ProbeLive* probe = Enter(40, 0);
  Started(probe);
  Press(probe, kKeySurfUp);
  ASSERT_TRUE(probe->FChannelChangePending());
  EvtEvent failed{};
  failed.SetSubCode(14);
  failed.SetWord(1, 8);
  failed.SetWord(TvSessionEventLayout::kWordStatus, 0x9000A);
  probe->HandleVideoSessionEvent(failed);
  EXPECT_TRUE(probe->FChannelChangePending()) << "another session's tune";
  failed.SetWord(1, 7);
  probe->HandleVideoSessionEvent(failed);
  EXPECT_FALSE(probe->FChannelChangePending());
  // The next change goes out and waits as before.
  Press(probe, kKeySurfUp);
  EXPECT_EQ(probe->requested.size(), 2u);
  EXPECT_TRUE(probe->FChannelChangePending());
}

// A live set-up that failed shows no picture, so its keys would never
// count: the error screen takes over and leads back to the main menu.
TEST_F(WatchLiveTest, AFailedSetUpGoesToTheErrorScreenThatLeadsToTheMainMenu) {
  ProbeLive* probe = Enter(40, 0);
  EvtEvent failed{};
  failed.SetSubCode(17);
  failed.SetWord(1, 7);
  failed.SetWord(TvSessionEventLayout::kWordStatus, 0x9000A);
  probe->HandleVideoSessionEvent(failed);
  EXPECT_FALSE(probe->FVideoStarted());
  EXPECT_EQ(manager->GetCurrentContextId(), kContextError);
  EXPECT_EQ(manager->GetErrorCode(), kContextMainMenu);
  ASSERT_TRUE(manager->GetErrorDetail());
  EXPECT_STREQ(manager->GetErrorDetail()->Utf8(), ZelErrorName(0x9000A));
  ASSERT_TRUE(manager->GetErrorTitle());
  EXPECT_STREQ(manager->GetErrorTitle()->Utf8(), RmGetString(0x20231)->Utf8());
}

TEST_F(WatchLiveTest, ANewProgramNearLiveShowsTheBannerAndClearsTheMessages) {
  struct Case {
    int32_t nearLive, from, shown;
  } cases[] = {{1, 40, 1}, {0, 40, 0}, {1, 116, 0}};
  for (const Case& c : cases) {
    ProbeLive* probe = Enter(c.from, 0);
    EvtEvent event{};
    event.SetWord(1, 7);
    event.SetSubCode(16);
    probe->HandleVideoSessionEvent(event);
    BannerControl* banner = probe->GetBanner();
    OsdMessageControl* box = probe->GetMessageControl();
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(banner->GetTimer(), 8000) << "the set-up shows it with the short time-out";
    Press(probe, kKeyClear);
    EXPECT_FALSE(banner->GetWantShown());
    box->ShowMessage(kOsdMsgPpvOffer, kOsdSelectNone, 0, "offer");
    probe->nearLive = c.nearLive;
    const int32_t resets = probe->tagResets;
    event.SetSubCode(9);
    probe->HandleVideoSessionEvent(event);
    EXPECT_EQ(banner->GetWantShown(), c.shown) << c.nearLive << " from " << c.from;
    // A new program's preview tags are new to the output again.
    EXPECT_EQ(probe->tagResets - resets, c.shown) << c.nearLive << " from " << c.from;
    EXPECT_EQ(box->GetWantShown(), !c.shown) << c.nearLive << " from " << c.from;
    if (c.shown) {
      EXPECT_EQ(banner->GetTimer(), 30000) << "the long time-out";
    }
  }
}

// A tune's events name its channel; the picture names it only once it
// shows that tune, and the first tune after a start has no picture before
// it: the banner asks about the channel the event names.
TEST_F(WatchLiveTest, TheBannerAsksAboutTheChannelTheSessionsEventNames) {
  struct Case {
    int32_t subCode;
    uint32_t named;  // 1 + lineup index; 0 names none
    int32_t picture, want;  // want: lineup index, -1 none
  } cases[] = {{16, 2, 0, 1}, {16, 2, 1, 1}, {9, 3, 0, 2}, {16, 0, 1, 0}, {16, 0, 0, -1}};
  for (const Case& c : cases) {
    ProbeLive* probe = Enter(40, 0);
    probe->noPicture = !c.picture;
    probe->queried.clear();  // the screen is the same visit to visit
    EvtEvent event{};
    event.SetSubCode(c.subCode);
    event.SetWord(1, 7);
    event.SetWord(3, c.named);
    probe->HandleVideoSessionEvent(event);
    ASSERT_EQ(probe->queried.size(), 1u) << c.subCode << " naming " << c.named;
    EXPECT_EQ(probe->queried[0].get(), c.want < 0 ? nullptr : probe->channels[c.want].get())
        << c.subCode << " naming " << c.named << (c.picture ? " with" : " without") << " a picture";
  }
}

TEST_F(WatchLiveTest, TheBannersTunerTaskSwitchesTunersAndKeepsTheIconWellUp) {
  ProbeLive* probe = Enter(40, 0);
  probe->DoWidgetTask(BANNER_TUNER_TOGGLE_TASK);
  EXPECT_EQ(probe->rotations, 1);
  EXPECT_TRUE(probe->FChannelChangePending());
  EXPECT_EQ(probe->GetBanner()->GetTimer(), 8000);
  probe->rotateStatus = -1;
  probe->DoWidgetTask(BANNER_TUNER_TOGGLE_TASK);
  EXPECT_EQ(probe->bonks, 1);
}

TEST_F(WatchLiveTest, GoBackTargets) {
  struct Case {
    int32_t from;
    int64_t since;
    int32_t id, value;
  } cases[] = {
      {116, 60, 116, 0},        {116, 3 * 3600, 2, 6}, {116, 3 * 3600 - 1, 116, 0}, {0, 0, 2, 6},
      {81, 0, 7, 0},            {118, 0, 7, 0},        {121, 0, 7, 0},              {107, 0, 2, 0},
      {109, 0, 2, 0},           {40, 0, 40, 0},
  };
  for (const Case& c : cases) {
    GoBackTarget target = ChooseGoBackTarget(c.from, c.since);
    EXPECT_EQ(target.id, c.id) << c.from << " after " << c.since;
    EXPECT_EQ(target.value, c.value) << c.from << " after " << c.since;
  }
}

TEST_F(WatchLiveTest, EnteringFromTheScreensaverOrByTimeOutGoesBackToTheMainMenu) {
  struct Case {
    int32_t from, value, remembered;
  } cases[] = {{40, 0, 40}, {50, 0, 0}, {40, 1, 0}};
  for (const Case& c : cases) {
    ProbeLive* probe = Enter(c.from, c.value);
    EXPECT_EQ(probe->GetFromContext(), c.remembered) << c.from << "/" << c.value;
  }
  // Keeping the current viewing keeps where the viewer came from.
  ProbeLive* probe = Enter(40, 0);
  manager->GotoContext(41, 0, nullptr);
  manager->GotoContext(kContextLiveTv, WatchLiveContext::kEntryKeepViewing, nullptr);
  EXPECT_EQ(probe->GetFromContext(), 40);
}

TEST_F(WatchLiveTest, SignalEventsKeepEachInputsStateAndIgnoreInputsTheBoxLacks) {
  ProbeLive* probe = Enter(40, 0);
  ASSERT_EQ(probe->GetSignalStates(), (std::vector<int32_t>{1, 1}));
  EvtEvent lost{};
  lost.SetSubCode(0);
  lost.SetByte(4, 1);
  probe->OnSignal(lost);
  EXPECT_EQ(probe->GetSignalStates(), (std::vector<int32_t>{1, 0}));
  for (uint8_t input : {2, 200, 255}) {
    lost.SetByte(4, input);
    probe->OnSignal(lost);
  }
  EXPECT_EQ(probe->GetSignalStates(), (std::vector<int32_t>{1, 0}));
  EvtEvent locked{};
  locked.SetSubCode(1);
  locked.SetByte(4, 1);
  probe->OnSignal(locked);
  EXPECT_EQ(probe->GetSignalStates(), (std::vector<int32_t>{1, 1}));
}

TEST(WatchLiveTexts, SatelliteNoSignalTexts) {
  struct Case {
    std::vector<int32_t> states;
    int32_t demo;
    RmId text;
  } cases[] = {
      {{1, 1}, 0, 0},        {{0, 1}, 0, 0x1B0034}, {{1, 0}, 0, 0x1B0035}, {{0, 0}, 0, 0x1B0036},
      {{0, 1}, 1, 0x1B0037}, {{1, 0}, 1, 0x1B0038}, {{0, 0}, 2, 0x1B0039}, {{0}, 0, 0x1B0034},
      {{1, 0, 0}, 0, 0x1B0036}, {{}, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseNoSignalText(c.states, c.demo), c.text) << c.states.size();
}

TEST_F(WatchLiveTest, PreviewTagsShowcasePausesAPlayingPictureBehindTheBarThenRunsItsPromotion) {
  struct Case {
    int32_t speed;
    std::vector<int32_t> changes;
    int32_t resume;
  } cases[] = {{0, {}, 0}, {100, {0}, 1}};  // the flag lasts till the next session
  for (const Case& c : cases) {
    ProbeLive* probe = Enter(40, 0);
    probe->speed = c.speed;
    probe->speeds.clear();
    promotest::Reset();
    probe->DoWidgetTask(GLIMRA_JUMP_TO_SHOWCASE_TASK);
    EXPECT_EQ(probe->speeds, c.changes) << c.speed;
    EXPECT_EQ(probe->FResumeSpeed(), c.resume) << c.speed;
    EXPECT_TRUE(probe->GetReplayControl()->GetWantShown());
    ASSERT_EQ(promotest::gRun.size(), 1u);
    EXPECT_EQ(promotest::gRun[0], probe->GetGlimraWidget()->GetShowcaseShowing());
    ASSERT_EQ(promotest::gOrigins.size(), 1u);
    EXPECT_EQ(promotest::gOrigins[0].tag, "GL");
  }
}

TEST_F(WatchLiveTest, BoughtOfferOpensProgramActionsOnItsShowingWithItsUsageRecord) {
  ProbeLive* probe = Enter(40, 0);
  DbShowing::NewDetached(&probe->purchased, pool, 11386, 3600, 72300);
  DbSetCachedTimeZoneOffset(-5 * 3600);
  DbSetCachedDaylightSaving(0);
  probe->DoWidgetTask(OSD_GOTO_PPV_TASK);
  DbSetCachedTimeZoneOffset(0);
  EXPECT_EQ(manager->GetCurrentContextId(), 107);
  EXPECT_EQ(probe->GetActionsShowing(), probe->purchased.get());
  EXPECT_EQ(probe->FFromOffer(), 1);
  ASSERT_EQ(probe->posted.size(), 1u);
  const EvtEvent& e = probe->posted[0];
  EXPECT_EQ(e.Word(0), 0x000C002Du);
  EXPECT_EQ(e.Byte(4), 0);  // the offer was selected
  ZelTime start;
  probe->purchased->GetStartTime(&start);
  EXPECT_EQ(e.Word(2), static_cast<uint32_t>(start.Value() / ZelTime::kNsPerSec - 5 * 3600));
  EXPECT_EQ(e.Word(5), 0u);  // no program: the 0 key
  EXPECT_EQ(e.Word(6), 0u);
  // Without the recording screens there is no information to hand on.
  ref<ZelCore> info;
  EXPECT_EQ(probe->GetFindActionsInfo(&info), 0x30001);

  // Nothing bought: nothing recorded, the screen still opens without a showing.
  manager->GotoContext(kContextLiveTv, 0, nullptr);
  probe->purchased = nullptr;
  probe->posted.clear();
  probe->DoWidgetTask(OSD_GOTO_PPV_TASK);
  EXPECT_TRUE(probe->posted.empty());
  EXPECT_EQ(probe->GetActionsShowing(), nullptr);
  EXPECT_EQ(probe->GetFindActionsInfo(&info), 0x30001);
}

TEST_F(WatchLiveTest, ALostSignalNearLiveShowsTheBoxTillTheLastInputLocksAgain) {
  ProbeLive* probe = Enter(40, 0);
  LostSignalControl* lost = probe->GetLostSignal();
  ASSERT_NE(lost, nullptr);
  Signal(probe, 0, 0);
  EXPECT_TRUE(lost->GetWantShown());
  Signal(probe, 0, 1);
  // One input back is not enough: the other is still lost.
  Signal(probe, 1, 0);
  EXPECT_TRUE(lost->GetWantShown());
  EXPECT_EQ(probe->modalEnds, 0);
  Signal(probe, 1, 1);
  EXPECT_FALSE(lost->GetWantShown());
  EXPECT_EQ(probe->modalEnds, 1);
  // A lock of an input that was never lost ends nothing.
  Signal(probe, 1, 1);
  EXPECT_EQ(probe->modalEnds, 1);

  // Behind the live point a lost signal is not shown, and the tenth
  // heartbeat's check takes the box away once the viewer winds back.
  probe->nearLive = 0;
  Signal(probe, 0, 0);
  EXPECT_FALSE(lost->GetWantShown());
  Started(probe);
  probe->OnHeartbeat();
  EXPECT_FALSE(lost->GetWantShown());
  probe->nearLive = 1;
  for (int32_t i = 0; i < 9; i++) probe->OnHeartbeat();
  EXPECT_FALSE(lost->GetWantShown()) << "only every tenth heartbeat looks";
  probe->OnHeartbeat();
  EXPECT_TRUE(lost->GetWantShown());
  probe->nearLive = 0;
  for (int32_t i = 0; i < 10; i++) probe->OnHeartbeat();
  EXPECT_FALSE(lost->GetWantShown());
}

// On a satellite unit the thumbs keys wait for the phone step, which they
// lead to; with the locks message up they are refused.
TEST_F(WatchLiveTest, ThumbsKeysLeadToPhoneSetupFirstAndAreRefusedUnderTheLocksMessage) {
  ProbeLive* probe = Enter(40, 0);
  Started(probe);
  Press(probe, TVKEY_THUMBSUP);
  EXPECT_EQ(probe->thumbs, std::vector<int32_t>{1}) << "a unit without a satellite tuner rates at once";
  probe->box->ShowMessage(kOsdMsgLocks, kOsdSelectNone, 0, "Locked");
  probe->GetWidgetManager()->UpdateWidgets();
  ASSERT_TRUE(probe->box->FMessageShown(kOsdMsgLocks));
  Press(probe, TVKEY_THUMBSDOWN);
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(probe->thumbs.size(), 1u);
  probe->box->DismissMessage(kOsdMsgAny);

  Satellite(true);
  Press(probe, TVKEY_THUMBSDOWN);
  EXPECT_EQ(probe->thumbs, (std::vector<int32_t>{1, 0})) << "the phone step is done";
  probe->phoneDone = 0;
  testing::internal::CaptureStdout();
  Press(probe, TVKEY_THUMBSUP);
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("WatchLiveContext::OnThumbs: Entering phone setup mode"), std::string::npos) << logged;
  EXPECT_EQ(probe->thumbs.size(), 2u) << "the key goes no further";
  Satellite(false);
}

TEST_F(WatchLiveTest, SatelliteUnitsTellALostSignalInTheMessageBoxAfterFiveHeartbeats) {
  ProbeLive* probe = Enter(40, 0);
  Started(probe);
  // Only now: settling a satellite channel asks the database.
  Satellite(true);
  Signal(probe, 0, 0);
  Signal(probe, 0, 1);
  // The lost-signal box is for units without a satellite tuner.
  EXPECT_FALSE(probe->GetLostSignal()->GetWantShown());
  for (int32_t i = 0; i < 5; i++) probe->OnHeartbeat();
  EXPECT_NE(probe->box->GetCurrentMessage(), 50) << "a short drop-out is not told";
  probe->OnHeartbeat();
  EXPECT_EQ(probe->box->GetCurrentMessage(), 50);
  EXPECT_TRUE(probe->box->GetWantShown());
  // Locking hides it even while the other input is still lost; the tenth
  // heartbeat's check tells that one again.
  Signal(probe, 1, 0);
  EXPECT_FALSE(probe->box->GetWantShown());
  int32_t beats = 0;
  while (probe->box->GetCurrentMessage() != 50 && beats < 20) {
    probe->OnHeartbeat();
    beats++;
  }
  EXPECT_EQ(beats, 10) << "armed on the tenth heartbeat, told five later";
  Signal(probe, 1, 1);
  EXPECT_EQ(probe->box->GetCurrentMessage(), kOsdMsgNone);
  EXPECT_EQ(probe->modalEnds, 1);
  for (int32_t i = 0; i < 20; i++) probe->OnHeartbeat();
  EXPECT_EQ(probe->box->GetCurrentMessage(), kOsdMsgNone) << "nothing lost, nothing told";
  Satellite(false);
}

TEST_F(WatchLiveTest, ARecordingInProgressShowsItsProgressAndTakesTrickPlayAway) {
  struct Case {
    int32_t usedBy, progress;
  } cases[] = {{2, 1}, {0, 0}};
  for (const Case& c : cases) {
    ProbeLive* probe = Enter(40, 0);
    probe->box->usedBy = c.usedBy;
    probe->recording = DbObjId{5, 9};
    Started(probe);
    ReplayControl* bar = probe->GetReplayControl();
    ASSERT_EQ(probe->GetReplayRefresh(), 2) << "the settled channel asks for a refresh";
    probe->OnHeartbeat();
    probe->OnHeartbeat();
    EXPECT_EQ(probe->box->GetCurrentMessage(), kOsdMsgNone) << "not before its countdown ran out";
    probe->OnHeartbeat();
    EXPECT_EQ(probe->GetReplayRefresh(), -1);
    EXPECT_EQ(probe->box->GetCurrentMessage() == kOsdMsgRecordingProgress, c.progress == 1) << c.usedBy;
    EXPECT_EQ(bar->FTrickPlayEnabled(), !c.progress) << c.usedBy;
    // The next channel gives it back.
    EvtEvent settled{};
    settled.SetSubCode(10);
    settled.SetWord(1, 7);
    probe->HandleVideoSessionEvent(settled);
    EXPECT_TRUE(bar->FTrickPlayEnabled());
  }
}

TEST_F(WatchLiveTest, ADialogHidesTheMessageAndAfterwardsTellsTheSignalAndRenewsTheProgress) {
  ProbeLive* probe = Enter(40, 0);
  Started(probe);
  probe->box->ShowMessage(kOsdMsgPpvOffer, kOsdSelectNone, 0, "offer");
  probe->OnDialogOpening();
  EXPECT_FALSE(probe->box->GetWantShown());
  Signal(probe, 0, 1);
  probe->GetLostSignal()->Hide();
  probe->OnDialogClosed();
  EXPECT_TRUE(probe->GetLostSignal()->GetWantShown());
  EXPECT_EQ(probe->GetReplayRefresh(), 1);
}

// The framework's periodic viewing report and the usage log's position
// request name the showing on the tuned channel and how far into it the
// picture is; LIVETV is the guide's key on a remote without GUIDE.
TEST_F(WatchLiveTest, TheViewingReportThePositionAndLiveTvAreLiveTelevisions) {
  ProbeLive* probe = Enter(40, 0);
  int32_t kind = -1, showing[2] = {-1, -1}, position = -1;
  probe->GetViewingReport(&kind, showing, &position);
  EXPECT_EQ(kind, 3) << "no showing on the tuned channel";
  EXPECT_EQ(showing[0], 0);
  EXPECT_EQ(position, 0);

  DbShowing::NewDetached(&probe->current, pool, 11386, 3600, 72000);
  ZelTime start;
  probe->current->GetStartTime(&start);
  const int32_t startSeconds = static_cast<int32_t>(start.Value() / ZelTime::kNsPerSec);
  const DbObjId id = probe->current->GetObjectRef();
  struct {
    int32_t into, reported;
  } cases[] = {{90, 90}, {40000, 40000 - 65536}};  // the report keeps 16 bits
  for (const auto& c : cases) {
    probe->picture = ZelTime(start.Value() + c.into * ZelTime::kNsPerSec);
    probe->GetViewingReport(&kind, showing, &position);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(static_cast<uint32_t>(showing[0]), id.idFile);
    EXPECT_EQ(showing[1], id.idSubobject);
    EXPECT_EQ(position, startSeconds + c.reported) << c.into;
  }
  probe->picture = ZelTime(start.Value() + 90 * ZelTime::kNsPerSec);
  EvtEvent request = EvtEvent::Make(82);
  request.SetWord(1, 5);
  probe->OnEvent82(request);
  ASSERT_FALSE(probe->posted.empty());
  EXPECT_EQ(probe->posted.back().Word(0), 0x001A002Du);
  EXPECT_EQ(probe->posted.back().Word(1), 90u);
  EXPECT_EQ(probe->posted.back().Word(2), 5u);

  probe->OnLiveTvKey();
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(probe->guides, 0);
  probe->guideKey = 0;
  probe->OnLiveTvKey();
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(probe->guides, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
}

}  // namespace
