// The video manager's core, its input and output records and its proxies,
// run without a media pipeline: the links record what the guts ask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "input/tuningsource.h"
#include "runtime/zeldumper.h"
#include "video/tunerpolicy.h"
#include "video/tests/videofixture.h"

namespace videotest {
namespace {

// Drives the guts and their input, output and proxy records directly, then reads the result from
// three places: the records' own fields, the calls and counts kept by the media and tuner links,
// and the events sent to the proxies' target. Most tests prepare the state, clear the received
// events or media.calls, and then perform one action, so what is found afterwards comes from that
// action. Blocks with a TvVideoLocker guard direct access to the records and end before entries
// such as StartTuners, EnterStandby or Close are called. kMs is a millisecond in nanoseconds, so
// 90 * 1000 * kMs is a position of 90 seconds.
constexpr int64_t kMs = 1000000;

// --- core ---

TEST_F(VideoTest, SessionIdsStartAtTwoWrapToOneAndSkipOpenProxies) {
  Make(1);
  // Both references are held to the end of the test, so ids 2 and 3 are still taken when the
  // counter comes round again.
  ref<TvVideoWatchProxy> first = CreateWatchProxy(kSessionWatchLive, 0, target);
  EXPECT_EQ(first->GetSessionId(), 2);
  ref<TvVideoWatchProxy> second = CreateWatchProxy(kSessionWatchLive, 0, target);
  EXPECT_EQ(second->GetSessionId(), 3);
  TvVideoLocker hold(guts);
  // One below the largest int32_t: the next id is 2147483647, and the one after that has to
  // restart at 1 instead of overflowing to a negative id.
  guts->nLastSessionIdM = 2147483646;
  EXPECT_EQ(guts->NewSessionId(), 2147483647);
  // 1 is free, 2 and 3 are open.
  EXPECT_EQ(guts->NewSessionId(), 1);
  // After 1 the counter meets 2 and 3, which belong to first and second, and passes over them to
  // 4.
  EXPECT_EQ(guts->NewSessionId(), 4);
}

TEST_F(VideoTest, InputIdsOutOfRangeAreLoggedButNoInputAndAnyAreSilent) {
  Make(2);
  Listen();
  TvVideoLocker hold(guts);
  // The negative ids are looked up before the out of range ones because the check for "invalid"
  // covers the whole log so far; callers may pass them as ordinary values and get null without a
  // log line.
  EXPECT_EQ(guts->GetInputState(-2), nullptr);
  EXPECT_EQ(guts->GetInputState(-1), nullptr);
  EXPECT_EQ(guts->GetOutputState(-1), nullptr);
  EXPECT_FALSE(Logged("invalid"));
  EXPECT_EQ(guts->GetInputState(5), nullptr);
  EXPECT_TRUE(Logged("GetInputState with invalid input id of 5"));
  // With two inputs and one output, id 1 names an input but no output, so the two kinds of id have
  // separate ranges.
  EXPECT_EQ(guts->GetOutputState(1), nullptr);
  EXPECT_TRUE(Logged("GetOutputState with invalid output id of 1"));
}

TEST_F(VideoTest, TwoInputsOnOneConfiguredTunerEnableOnlyTheFirst) {
  // Has to be set before CreateInputs, which makes two input records here although one tuner is
  // configured.
  setenv("INPUT_COUNT", "2", 1);
  guts = new (pool) TvVideoGuts(pool, control, 0);
  guts->SetLinks(&media, &tuner);
  guts->SetSettleWaitMs(0);
  guts->CreateInputs();
  TvVideoLocker hold(guts);
  // The input without a tuner still has its record and counts as an input. Its state alone tells
  // that it can't be used, so code walking the inputs has to look at the state and not at the
  // count.
  ASSERT_EQ(guts->GetInputCount(), 2);
  EXPECT_EQ(In(0)->GetState(), kInputIdle);
  EXPECT_EQ(In(1)->GetState(), kInputDisabled);
  EXPECT_EQ(guts->NextInput(In(0)), nullptr);  // the next one is disabled
}

TEST_F(VideoTest, StartChannelUnlessTheDefaultIsAskedFor) {
  Make(1);
  // Two different channels, so the number that comes back tells which one was asked for: 7 is the
  // start channel, 3 the default.
  tuner.start = Channel(7, 0x7001);
  tuner.fallback = Channel(3, 0x3001);
  TvVideoLocker hold(guts);
  EXPECT_EQ(guts->GetCurrentChannel()->GetNumber(), 7u);
  // Without current tuning data the guts have to choose a channel afresh; otherwise the 7 found
  // above would be answered again and the variable would have no effect.
  guts->pCurrentTuningDataM = nullptr;
  setenv("START_DEFAULT_CHANNEL", "1", 1);
  EXPECT_EQ(guts->GetCurrentChannel()->GetNumber(), 3u);
  // The environment belongs to the whole process and would carry the setting into later tests.
  unsetenv("START_DEFAULT_CHANNEL");
}

TEST_F(VideoTest, TheSameChannelKeepsThePreviousTuningData) {
  Make(1);
  TvVideoLocker hold(guts);
  ref<TuningData> a = Tuning(Channel(2, 0x2001)), b = Tuning(Channel(4, 0x4001));
  guts->SetCurrentTuningData(a);
  guts->SetCurrentTuningData(b);
  EXPECT_EQ(guts->GetPreviousTuningData().get(), a.get());
  // A new object for channel 4: sameness goes by the channel, not by the pointer. Were it taken as
  // a change, b would become the previous channel and the way back to channel 2 would be lost.
  guts->SetCurrentTuningData(Tuning(Channel(4, 0x4001)));
  EXPECT_EQ(guts->GetPreviousTuningData().get(), a.get());
  // Null does not clear the current channel; 4 stays.
  guts->SetCurrentTuningData(nullptr);
  EXPECT_TRUE(guts->GetCurrentTuningData()->FSameChannel(b));
}

TEST_F(VideoTest, StatusTextNamesEveryInputsChannel) {
  Make(3);
  {
    TvVideoLocker hold(guts);
    guts->SetActiveTimeouts(30, 30);
    In(0)->SetState(kInputLiveCache);
    In(0)->SetTuningData(Tuning(Channel(0xFFFFFFFFu, 0x1001)));
    In(1)->SetState(kInputLiveCache);
    // A two-part number: 12 in the low half, 3 above it, sign bit set.
    In(1)->SetTuningData(Tuning(Channel(0x80030000u | 12, 0x1002)));
    // Input 1 is the one the output shows, and its entry is the one that carries FOCUS in the text
    // below.
    Out()->SetInputShown(In(1));
  }
  ref<TvVideoManager::VideoStatus> status = guts->GetVideoStatus(pool);
  EXPECT_EQ(status->nInputM, 3);
  // Inputs 0 and 1 have tuning data. The idle input 2 adds nothing to the list though it has its
  // entry in the text, so the list can't be indexed by input id.
  EXPECT_EQ(status->tuningDataM.Count(), 2);
  EXPECT_STREQ(status->pTextM->Utf8(),
               "Input 0: InputLiveCache ???  || Input 1: InputLiveCache* 12-3 FOCUS || Input 2: InputIdle NULL  || ");
}

// --- inputs ---

TEST_F(VideoTest, CachingTheSameChannelAgainDoesNotGrabAndCompletesAtOnce) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TuningData> five = Tuning(Channel(5, 0x5001));
  TvVideoLocker hold(guts);
  // The first request for channel 5 does need the tuner: one grab, and the input goes to the live
  // cache.
  In(0)->StartCaching(watch, five, 4);
  EXPECT_EQ(In(0)->GetState(), kInputLiveCache);
  EXPECT_EQ(tuner.grabs, 1);
  Received().clear();
  // Equal channel, different object. With no grab there is no tuner report to wait for, so begin
  // and end are sent together; without the end the viewer would go on waiting.
  In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
  EXPECT_EQ(tuner.grabs, 1);
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeTuneBegin, kCodeTuneEnd}));
}

// A viewer quicker than the start asks for the channel the tuners will
// start on before they are loaded: that grab fails, and starting the
// tuners grabs again instead of taking the input as tuned to it.
TEST_F(VideoTest, StartingTheTunersGrabsAgainForATuneThatFoundNoTuner) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  // The same channel the viewer asks for below, which is the case where the input could be
  // mistaken for one already tuned.
  tuner.start = Channel(5, 0x5001);
  tuner.grabStatus = errTunerNoTuner;
  {
    TvVideoLocker hold(guts);
    In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
    // The failed grab still leaves channel 5 on the input, so its grab status is what tells a tune
    // that worked from one that did not.
    ASSERT_EQ(In(0)->GetGrabStatus(), errTunerNoTuner);
  }
  ASSERT_EQ(tuner.grabs, 1);
  tuner.grabStatus = 0;
  Received().clear();
  // Called with the lock released; the locker for the checks is made after it.
  guts->StartTuners();
  TvVideoLocker hold(guts);
  EXPECT_EQ(tuner.grabs, 2);
  EXPECT_EQ(In(0)->GetGrabStatus(), 0);
  EXPECT_EQ(In(0)->GetState(), kInputLiveCache);
  ASSERT_NE(In(0)->GetTuningData(), nullptr);
  EXPECT_EQ(In(0)->GetTuningData()->GetChannel()->GetNumber(), 5u);
  // The tune waits for the tuner's report: begun, not yet ended.
  EXPECT_NE(In(0)->GetTuneSequence(), 0);
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeTuneBegin}));
}

TEST_F(VideoTest, AChannelOffTheGuideFailsUnlessACaptureProxyHoldsTheInput) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TvVideoSetupProxy> capture = CreateSetupProxy(kSessionDataCapturePlanY, target);
  TvVideoLocker hold(guts);
  // The false marks a channel that is not in the guide.
  In(0)->StartCaching(watch, Tuning(Channel(9, 0x9001, false)), 4);
  In(0)->TuneComplete();
  EXPECT_EQ(In(0)->GetGrabStatus(), kVideoErrNotInGuide);
  std::vector<int> codes = Codes(watch->GetSessionId());
  EXPECT_NE(std::find(codes.begin(), codes.end(), kCodeTuneFailed), codes.end());
  // Finding the code is not enough: the same event has to carry the reason in word 2, which is how
  // the viewer's side can tell this failure from a tuner's refusal.
  bool status = false;
  for (const EvtEvent& e : Received())
    status |= e.SubCode() == kCodeTuneFailed && e.Word(2) == static_cast<uint32_t>(kVideoErrNotInGuide);
  EXPECT_TRUE(status);

  // The capture proxy has to be on the input before the tune completes, because its presence is
  // what lets an off-guide channel pass.
  In(0)->AssociateProxy(capture);
  // A different channel from the 9 above, so this is a new tune and not a repeat on a channel the
  // input already has.
  In(0)->StartCaching(nullptr, Tuning(Channel(11, 0xB001, false)), 4);
  In(0)->TuneComplete();
  EXPECT_EQ(In(0)->GetGrabStatus(), 0);
}

TEST_F(VideoTest, AMaintainCacheProxyNeverEntersTheTable) {
  Make(1);
  ref<TvVideoRecordingProxy> cache = CreateRecordingProxy(kSessionMaintainCache, target);
  TvVideoLocker hold(guts);
  In(0)->AssociateProxy(cache);
  // The input keeps this proxy apart from its table: the count stays 0, yet lookup by type and
  // FHasProxy both find it. Code that walks just the table would miss the holder of the live
  // cache.
  EXPECT_EQ(In(0)->GetProxyCount(), 0);
  EXPECT_EQ(In(0)->GetProxyOfType(kSessionMaintainCache), cache.get());
  EXPECT_TRUE(In(0)->FHasProxy(cache));
}

TEST_F(VideoTest, RemovingTheRecordingProxyStopsTheRecordingAndKeepsCaching) {
  Make(1);
  Listen();
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  ref<TuningData> six = Tuning(Channel(6, 0x6001));
  TvVideoLocker hold(guts);
  In(0)->StartCaching(nullptr, six, 4);
  // The proxy has to be pending before StartRecording, which takes it over as the recording proxy;
  // without one the call answers kVideoErrNotExpectedProxy.
  In(0)->SetPendingRecording(rec, six, DbObjId{0x700, 0});
  ZelArray files(pool, kOwnerExecutive);
  files.Append(0x801);
  ASSERT_EQ(In(0)->StartRecording(files, -1), 0);
  ASSERT_EQ(In(0)->GetState(), kInputRecording);
  ASSERT_EQ(In(0)->GetRecordingProxy(), rec.get());
  // Taking away the proxy ends the recording but not the tuning: the input falls back to the live
  // cache on channel 6, so a viewer of it would keep the channel.
  In(0)->UnassociateProxy(rec);
  EXPECT_TRUE(Logged("Cancelled a recording through UnassociateProxy."));
  EXPECT_EQ(In(0)->GetState(), kInputLiveCache);
  EXPECT_EQ(In(0)->GetRecordingProxy(), nullptr);
  EXPECT_TRUE(In(0)->FIsTunedTo(six));
  // The media side is told to stop exactly once, for input 0.
  EXPECT_EQ(media.Count("StopRecording 0"), 1);
  std::vector<int> codes = Codes(rec->GetSessionId());
  // The removed proxy still hears of the end as its last event; rec keeps it alive to be asked for
  // its session id.
  EXPECT_EQ(codes.back(), kCodeRecordingEnded);
}

TEST_F(VideoTest, StartRecordingOnADisabledInputDropsTheRequestQuietly) {
  Make(2);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  TvVideoLocker hold(guts);
  In(1)->DisableTuner();
  // The request is made after the input was disabled, so it is StartRecording that has to dispose
  // of it.
  In(1)->SetPendingRecording(rec, Tuning(Channel(6, 0x6001)), DbObjId{0x700, 0});
  Received().clear();
  ZelArray files(pool, kOwnerExecutive);
  // Answers 0 as if the recording had started, but drops the pending proxy and sends it nothing. A
  // caller can't tell from the status that no recording runs.
  EXPECT_EQ(In(1)->StartRecording(files, -1), 0);
  EXPECT_EQ(In(1)->GetPendingProxy(), nullptr);
  EXPECT_TRUE(Codes(rec->GetSessionId()).empty());
  // The same disabled input now answers an error, because the pending proxy is gone: its absence
  // is looked at before the input's state.
  EXPECT_EQ(In(1)->StartRecording(files, -1), kVideoErrNotExpectedProxy);
}

TEST_F(VideoTest, UserActivityOnlyCountsOnABusyInputAndIsPulledBackFromTheFuture) {
  Make(1);
  TvVideoLocker hold(guts);
  guts->SetActiveTimeouts(30, 10);
  ZelTime future;
  future.SetNow();
  // One hour ahead, 3600 seconds in nanoseconds. Kept as it is, such a time would make the input
  // look active long after the viewer had gone.
  future = ZelTime(future.Value() + 3600 * ZelTime::kNsPerSec);
  In(0)->NoteUserActivity(&future);
  EXPECT_EQ(In(0)->FUserActive(), 0);  // idle
  // The activity noted while idle was stored after all; the change of state is enough to make it
  // count.
  In(0)->SetState(kInputLiveCache);
  EXPECT_EQ(In(0)->FUserActive(), 1);
  ZelTime now;
  // Read after the activity was noted, so a time cut back to the present can't be later than this
  // one.
  now.SetNow();
  EXPECT_LE(In(0)->GetUserActivityTime().Value(), now.Value());
}

// --- the output ---

TEST_F(VideoTest, PlayLiveModesChooseTheLiveEndAndPause) {
  Make(1);
  // In the recorded call the first number stands for going to the live end, the second for
  // pausing. Mode 0 follows the input's paused flag: clear gives 1 0, set gives 0 1. Modes 1 to 3
  // fix both numbers, so 3 goes to the live end and pauses there. Modes 4 and 9 go to the live end
  // and play even when the flag was set.
  struct Case {
    int32_t mode;
    int32_t paused;
    const char* call;
  } cases[] = {
      {0, 0, "PlayLive 1 0 0"}, {0, 1, "PlayLive 0 1 0"}, {1, 0, "PlayLive 0 0 0"},
      {2, 0, "PlayLive 0 1 0"}, {3, 0, "PlayLive 1 1 0"}, {4, 1, "PlayLive 1 0 0"},
      {9, 1, "PlayLive 1 0 0"},
  };
  TvVideoLocker hold(guts);
  for (const Case& c : cases) {
    // Without the stop, mode 0 would find the input already live and send no call at all, as the
    // end of this test shows.
    Out()->Stop();
    // Set again for every case, since a play such as mode 2 leaves the input paused.
    In(0)->SetPausedFlag(c.paused);
    media.calls.clear();
    Out()->PlayLive(nullptr, In(0), c.mode);
    // Has to be an ASSERT: back() on an empty list of calls is undefined.
    ASSERT_EQ(media.Count("PlayLive"), 1) << c.mode;
    EXPECT_EQ(media.calls.back(), c.call) << c.mode << " " << c.paused;
  }
  // Mode 0 on the input already live changes nothing.
  media.calls.clear();
  Out()->PlayLive(nullptr, In(0), 0);
  EXPECT_EQ(media.Count("PlayLive"), 0);
}

TEST_F(VideoTest, BlankingIsSentOnlyWhenItChanges) {
  Make(1);
  TvVideoLocker hold(guts);
  Out()->SetInputShown(In(0));
  // Played at 90 seconds with the end at 95: 5 seconds behind, which is close enough to live for
  // the signal to decide about the picture.
  media.position = TvOutputPosition{DbNullObjId, 90 * 1000 * kMs, 0, 95 * 1000 * kMs, 1, 0};
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  // No failed grab, so the signal is the one thing that changes between the updates.
  In(0)->nGrabStatusM = 0;
  media.signal = 1;
  media.calls.clear();
  Out()->UpdateBlanking(0);
  Out()->UpdateBlanking(0);
  EXPECT_EQ(media.Count("SetBlank"), 0);  // already shown and audible
  media.signal = 0;
  Out()->UpdateBlanking(0);
  Out()->UpdateBlanking(0);
  // Two updates without signal give one call: the output remembers what it sent last and compares.
  ASSERT_EQ(media.Count("SetBlank"), 1);
  // The first number is the black picture. It is the one that goes back to 0 below, while the
  // other three stay.
  EXPECT_EQ(media.calls.back(), "SetBlank 1 0 1 0");
  // Far behind live the picture no longer depends on the signal.
  media.position.position = 10 * 1000 * kMs;
  // The output judges by its last sample, so the new position counts once UpdatePosition has run.
  // At 10 seconds of 95 it is 85 seconds behind, and the picture comes back although the signal is
  // still missing.
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  Out()->UpdateBlanking(0);
  EXPECT_EQ(media.calls.back(), "SetBlank 0 0 1 0");
}

TEST_F(VideoTest, BlankingAndStandbyBlackEveryOutputAndLeavingShowsNothingByItself) {
  Make(1);
  media.calls.clear();
  // Blanks the output without entering standby; the flag stays 0.
  guts->BlankAllOutputs();
  EXPECT_EQ(media.calls, (std::vector<std::string>{"SetBlank 1 0 0 0"}));
  EXPECT_EQ(guts->FStandby(), 0);
  media.calls.clear();
  guts->EnterStandby();
  EXPECT_EQ(guts->FStandby(), 1);
  // The decoders are told as well, whatever their outputs play.
  EXPECT_EQ(media.calls, (std::vector<std::string>{"SetBlank 1 0 0 0", "SetStandby 1"}));
  // Leaving shows nothing by itself: the next play does.
  media.calls.clear();
  guts->LeaveStandby();
  EXPECT_EQ(guts->FStandby(), 0);
  EXPECT_EQ(media.calls, (std::vector<std::string>{"SetStandby 0"}));
}

// Live television paused before standby is at the live end and playing
// when the box wakes: standby catches the paused output up before it blanks
// it, and no input keeps its pause for the next play.
TEST_F(VideoTest, StandbyEndsAPauseOfLiveTelevision) {
  Make(2);
  {
    TvVideoLocker hold(guts);
    Out()->PlayLive(nullptr, In(0), 2);  // paused where it is
    // Input 1 is on no output, so nothing has to be caught up for it. Its flag must be cleared all
    // the same, or a later play in mode 0 would start paused.
    In(1)->SetPausedFlag(1);
  }
  ASSERT_EQ(In(0)->GetPausedFlag(), 1);
  media.calls.clear();
  guts->EnterStandby();
  // The whole order matters: the catch-up comes before the black, so that the last word to the
  // output is black and not a play.
  EXPECT_EQ(media.calls, (std::vector<std::string>{"PlayLive 1 0 0", "SetBlank 1 0 0 0", "SetStandby 1"}));
  EXPECT_EQ(In(0)->GetPausedFlag(), 0);
  EXPECT_EQ(In(1)->GetPausedFlag(), 0);
  guts->LeaveStandby();
  // Live TV entered on waking keeps the output as it is: playing live.
  media.calls.clear();
  {
    TvVideoLocker hold(guts);
    // Mode 0 goes by the paused flag and by what is live already. No call here means the output
    // was left at the live end and the pause did not survive standby.
    Out()->PlayLive(nullptr, In(0), 0);
  }
  EXPECT_EQ(media.Count("PlayLive"), 0);
  // A live picture that plays is left alone.
  media.calls.clear();
  guts->EnterStandby();
  EXPECT_EQ(media.Count("PlayLive"), 0);
  guts->LeaveStandby();
}

TEST_F(VideoTest, AJumpIsReportedOnceAndNeverAtSpeedZeroOrInALoop) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  TvVideoLocker hold(guts);
  Out()->AssociateProxy(watch);
  auto jumps = [] {
    int n = 0;
    for (const EvtEvent& e : Received()) n += e.Type() == 82;
    return n;
  };
  // The first sample, at 1 second of 60, is the base that the next one is compared with.
  media.position = TvOutputPosition{DbObjId{0x900, 0}, 1000 * kMs, 0, 60000 * kMs, 0, 0};
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  // A request for a speed arms the report. The next sample is 39 seconds further on, from 1 to 40,
  // which playing between two samples can't explain.
  Out()->SetPlaySpeed(100);
  media.position.position = 40000 * kMs;
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  EXPECT_EQ(jumps(), 1);
  media.position.position = 2000 * kMs;
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  EXPECT_EQ(jumps(), 1);  // disarmed until the next request
  // The link's speed is changed along with the request, so both sides agree that the picture
  // stands still. The move from 2 to 50 seconds then goes unreported.
  media.speed = 0;
  Out()->SetPlaySpeed(0);
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  media.position.position = 50000 * kMs;
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  EXPECT_EQ(jumps(), 1);
  media.speed = 100;
  // In a loop the fall from 50 seconds back to 1 is the wrap to the start, so it is not reported
  // even though the speed request has armed the report again.
  Out()->fLoopM = 1;
  Out()->SetPlaySpeed(100);
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  media.position.position = 1000 * kMs;
  ASSERT_EQ(Out()->UpdatePosition(), 0);
  EXPECT_EQ(jumps(), 1);
}

// The check is a plain function and can't capture anything, so the tests hand it the wanted state
// through this variable. It outlives a test and has to be set before the check runs.
int32_t g_state = 0;
// Ignores the showings and the channel. Block and state get the same value, so state 1 also
// blocks.
int32_t ParentalCheck(ZelMempool*, DbShowing*, DbShowing*, DbChannelListItem*, int32_t* block, int32_t* state,
                      int32_t*, ref<ZelCore>*, ref<ZelCore>*) {
  *block = g_state;
  *state = g_state;
  return 0;
}

TEST_F(VideoTest, ParentalStateIsToldOnChangeAndAgainAfterAChannelChange) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  TvVideoLocker hold(guts);
  Out()->AssociateProxy(watch);
  EXPECT_EQ(Out()->CheckParentalControls(), 0);  // no check installed
  EXPECT_TRUE(Codes(watch->GetSessionId()).empty());
  Out()->SetOutputCheck(ParentalCheck);
  g_state = 1;
  EXPECT_EQ(Out()->CheckParentalControls(), 1);
  // The state is still 1, so this second check answers 1 again but sends nothing: one event for
  // two checks.
  EXPECT_EQ(Out()->CheckParentalControls(), 1);
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeParentalSet}));
  // Makes the output forget what it has told. The next check sends the same state again, without
  // which the viewer would have no word about the new showing; the change to 0 then sends the
  // clear.
  Out()->SuspendShowing();
  Out()->CheckParentalControls();
  g_state = 0;
  Out()->CheckParentalControls();
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeParentalSet, kCodeParentalSet, kCodeParentalClear}));
}

TEST_F(VideoTest, ShownTimeIsZeroUnlessPlayingLive) {
  Make(1);
  TvVideoLocker hold(guts);
  media.position = TvOutputPosition{DbNullObjId, 1000 * kMs, 0, 5000 * kMs, 1, 0};
  // The mode is written directly, so it changes without a play request and whatever else that
  // would do. The position stays valid throughout, which leaves the mode as the reason for the
  // zero.
  Out()->modeM = kOutputRecording;
  EXPECT_EQ(Out()->GetShownTime().Value(), 0);
  Out()->modeM = kOutputPlayLive;
  EXPECT_GT(Out()->GetShownTime().Value(), 0);
  // No UpdatePosition is called in this test: GetShownTime takes a sample itself, and so sees the
  // failure at once.
  media.positionStatus = 0xffff;
  EXPECT_EQ(Out()->GetShownTime().Value(), 0);
  EXPECT_EQ(Out()->FIsNearLive(1), 1);  // an invalid position counts as live
}

// --- proxies ---

// The viewer's channel (the base of a surf, the banner's) is the one on
// screen: while the output plays an input live whose picture gives no
// sample (a satellite channel without signal, or none played yet) it is
// that input's, also after a tune or a switch to another input; a sample
// of an older clip keeps the channel the picture last matched.
TEST_F(VideoTest, TheTunedChannelIsTheShownInputsUntilASampleOfItsPictureMatches) {
  Make(2);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  // Answers -1 for no channel. GetTunedChannel is asked outside the locked blocks, as a viewer's
  // thread would ask.
  auto tuned = [&]() -> int64_t {
    ref<DbChannelListItem> c = watch->GetTunedChannel();
    return c ? static_cast<int64_t>(c->GetNumber()) : -1;
  };
  EXPECT_EQ(tuned(), -1);  // nothing played
  {
    TvVideoLocker hold(guts);
    In(0)->SetTuningData(Tuning(Channel(5, 0x5005)));
    In(1)->SetTuningData(Tuning(Channel(12, 0x5012)));
    Out()->PlayLive(watch, In(0), 4);
  }
  EXPECT_EQ(tuned(), 5);  // before the first heartbeat
  media.positionStatus = 0xffff;
  {
    TvVideoLocker hold(guts);
    Out()->Heartbeat();
    // The input moves from 5 to 6 while its picture gives no sample, and the answer follows the
    // input.
    In(0)->SetTuningData(Tuning(Channel(6, 0x5006)));
  }
  EXPECT_EQ(tuned(), 6);
  media.positionStatus = 0;
  media.position = TvOutputPosition{DbNullObjId, 1000 * kMs, 0, 5000 * kMs, 1, 0};
  {
    TvVideoLocker hold(guts);
    Out()->Heartbeat();  // the live cache's picture: a match
    media.position.recording = DbObjId{0x300, 0};
    Out()->Heartbeat();  // an older clip: no match
    // The input goes on to 7 while the older clip is on screen. The answer stays at 6, the channel
    // of the last match, because 7 is not what the viewer sees.
    In(0)->SetTuningData(Tuning(Channel(7, 0x5007)));
  }
  EXPECT_EQ(tuned(), 6);
  media.positionStatus = 0xffff;
  {
    TvVideoLocker hold(guts);
    // The switch to input 1 has to drop the remembered 6; with no sample of the new picture the
    // answer is that input's 12.
    Out()->PlayLive(watch, In(1), 4);
    Out()->Heartbeat();
  }
  EXPECT_EQ(tuned(), 12);
}

TEST_F(VideoTest, SessionEventCarriesTheChannelReferenceOrItsNumber) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  TvVideoLocker hold(guts);
  ref<DbChannelListItem> byRef = Channel(5, 0x5001);
  byRef->wordsM[kDbEntryFlags] |= 2u << 24;  // source 2
  watch->Notify(kCodeTuneEnd, Tuning(byRef), 0);
  watch->Notify(kCodeTuneFailed, Tuning(Channel(44, 0)), kVideoErrRefused);
  watch->Notify(kCodeLiveRefused, nullptr, kVideoErrRefused);
  // Has to be an ASSERT, since the three events are read by index below.
  ASSERT_EQ(Received().size(), 3u);
  const uint8_t* a = Received()[0].Bytes();
  // Sub code 10 and type 71, then session 2, status 0 and the channel's reference 0x5001 in bytes
  // 12 to 15. With a reference the number in bytes 16 to 19 stays 0. Byte 20 is source 2, taken
  // from the top byte of the flags, and byte 21 is 0.
  const uint8_t expectA[] = {0, 10, 0, 71, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x50, 0x01, 0, 0, 0, 0, 2, 0};
  EXPECT_EQ(memcmp(a, expectA, sizeof expectA), 0);
  const uint8_t* b = Received()[1].Bytes();
  // Without a reference the number goes instead: bytes 12 to 15 are 0, bytes 16 to 19 hold 44, and
  // byte 21 is 1 to tell the two forms apart. Bytes 8 to 11 are the status 0x9000A.
  const uint8_t expectB[] = {0, 14, 0, 71, 0, 0, 0, 2, 0, 9, 0, 0x0a, 0, 0, 0, 0, 0, 0, 0, 44, 0, 1};
  EXPECT_EQ(memcmp(b, expectB, sizeof expectB), 0);
  const uint8_t* c = Received()[2].Bytes();
  // Without tuning data the whole channel part, bytes 12 to 21, is zero.
  for (int i = 12; i < 22; i++) EXPECT_EQ(c[i], 0) << i;
}

TEST_F(VideoTest, CloseTwiceIsHarmlessAndDetachesFromEveryRecord) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    In(0)->AssociateProxy(watch);
    Out()->AssociateProxy(watch);
  }
  // The first call takes the proxy out of the guts and off both records; the second finds nothing
  // left to do. The watch reference keeps the object itself alive for both calls and for FClosed.
  watch->Close();
  watch->Close();
  EXPECT_TRUE(watch->FClosed());
  TvVideoLocker hold(guts);
  EXPECT_EQ(guts->GetProxyCount(), 0);
  EXPECT_FALSE(In(0)->FHasProxy(watch));
  EXPECT_FALSE(Out()->FHasProxy(watch));
}

TEST_F(VideoTest, ALiveCacheBeyondTheInputsFindsNoInput) {
  Make(1);
  Listen();
  ref<TvVideoRecordingProxy> first = CreateRecordingProxy(kSessionMaintainCache, target);
  ref<TvVideoRecordingProxy> second = CreateRecordingProxy(kSessionMaintainCache, target);
  // One input can serve one live cache. The first proxy takes it, so the second is refused and
  // must not push the first out.
  EXPECT_EQ(first->AssociateWithLiveCache(DbObjId{0x100, 0}), 0);
  EXPECT_EQ(second->AssociateWithLiveCache(DbObjId{0x101, 0}), kVideoErrNoInput);
  // The 3 is the session id of second, first having 2. The text has to match the log letter by
  // letter.
  EXPECT_TRUE(Logged("AsociateWithLiveCache 3"));
  TvVideoLocker hold(guts);
  EXPECT_EQ(In(0)->GetMaintainCacheProxy(), first.get());
  EXPECT_TRUE(In(0)->GetLiveCacheId() == (DbObjId{0x100, 0}));
}

TEST_F(VideoTest, RequestsWithoutAnOutputOrInputAnswerTheirCodes) {
  Make(1);
  Listen();
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  TvOutputPosition p;
  // Without an output a position has its own code, different from the one for calls that lack an
  // input.
  EXPECT_EQ(watch->GetPosition(&p), kVideoErrNoPosition);
  EXPECT_EQ(watch->FlushRecording(), kVideoErrNoInput);
  EXPECT_EQ(watch->AddFile(5, nullptr), kVideoErrNoInput);
  // A speed can't carry an error code, so without an output the answer is 100 and the log tells
  // the difference.
  EXPECT_EQ(watch->QueryPlaySpeed(), 100);
  EXPECT_TRUE(Logged("GetPlaySpeed: not associated (yet) with an output!"));
  watch->ChangePlaySpeed(0);
  EXPECT_TRUE(Logged("SetPlaySpeed: not associated (yet) with an output!"));
  EXPECT_EQ(watch->PerformPendingRecording(1, nullptr, -1), kVideoErrNotExpectedProxy);
  // Played but the sample failed: still no position.
  {
    TvVideoLocker hold(guts);
    Out()->AssociateProxy(watch);
    media.positionStatus = 0xffff;
    Out()->UpdatePosition();
  }
  EXPECT_EQ(watch->GetPosition(&p), kVideoErrNoPosition);
}

TEST_F(VideoTest, AddFileByTheProxysKind) {
  Make(1);
  ref<TvVideoRecordingProxy> cache = CreateRecordingProxy(kSessionMaintainCache, target);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    In(0)->AssociateProxy(cache);
    In(0)->AssociateProxy(rec);
    In(0)->AssociateProxy(watch);
  }
  // The kind of proxy decides where a file goes: the cache's to the live files, the recording's to
  // the recorded ones. The viewer's is accepted with 0 but passed to nobody, which is why there
  // are two calls and not three. The ids 0x11 and 0x12 appear in them as 17 and 18.
  EXPECT_EQ(cache->AddFile(0x11, nullptr), 0);
  EXPECT_EQ(rec->AddFile(0x12, nullptr), 0);
  EXPECT_EQ(watch->AddFile(0x13, nullptr), 0);
  EXPECT_EQ(media.calls, (std::vector<std::string>{"AddLiveFile 17 0", "AddRecordFile 18 0"}));
}

// --- thread ---

TEST_F(VideoTest, TuneDoneCompletesOnlyTheWaitedForTune) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
  }
  // Names the tune that input 0 waits for; the report has to bring the same number back.
  int32_t sequence = In(0)->GetTuneSequence();
  Received().clear();
  EvtEvent done = EvtEvent::Make(72);
  done.SetWord(1, 0);
  done.SetWord(2, static_cast<uint32_t>(sequence + 1));
  // A report for another tune, here one number further on, is dropped. Otherwise a report that
  // does not belong to the current grab could end it too soon.
  guts->Handle(done);
  EXPECT_TRUE(Codes(watch->GetSessionId()).empty());
  done.SetWord(2, static_cast<uint32_t>(sequence));
  guts->Handle(done);
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeTuneEnd}));
  // Zero means that no tune is waited for, so a repeated report would find nothing to complete.
  EXPECT_EQ(In(0)->GetTuneSequence(), 0);
}

TEST_F(VideoTest, OutputEventsReachTheOutputsProxiesByCode) {
  Make(1);
  Listen();
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    Out()->AssociateProxy(watch);
  }
  // Answers how many events one output event caused; the list is cleared right before Handle so
  // that earlier ones don't count.
  auto send = [&](uint32_t code, uint32_t session) {
    EvtEvent e = EvtEvent::Make(80);
    e.SetWord(1, code);
    e.SetWord(2, 0);
    e.SetWord(3, session);
    Received().clear();
    guts->Handle(e);
    return Received().size();
  };
  // 999 is no open session. Code 1 reaches the output's proxy regardless, code 2 just the proxy
  // whose session it names, and code 3 is not passed on.
  EXPECT_EQ(send(1, 999), 1u);
  EXPECT_EQ(send(2, 999), 0u);
  EXPECT_EQ(send(2, static_cast<uint32_t>(watch->GetSessionId())), 1u);
  EXPECT_EQ(send(3, 0), 0u);
  // Nothing to switch to on a one-input box.
  EXPECT_EQ(send(5, 0), 0u);
  EXPECT_TRUE(Logged("Received tyNothingToSwitch on 0"));
  EXPECT_TRUE(Logged("Can not perform input switch"));
}

TEST_F(VideoTest, StarvedHeartbeatsAreLoggedPastSixtySeconds) {
  Make(1);
  Listen();
  ZelCalibrateTimeBase();  // the factor is set at the first conversion, which may not have run
  int64_t factor = ZelTimeBaseFactor();
  // The factor is a divisor below, so zero has to stop the test here.
  ASSERT_GT(factor, 0);
  // The factor is in picoseconds per tick: with 25000, one second is 1000000000000 / 25000 =
  // 40000000 ticks.
  auto ticks = [&](int64_t seconds) { return static_cast<uint64_t>(seconds * 1000000000000LL / factor); };
  TvVideoLocker hold(guts);
  // Counted from the end of the last heartbeat and not from the clock, so no real minute has to
  // pass. Exactly 60 seconds is still in time; 61 is starved.
  uint64_t now = guts->nLastHeartbeatEndM + ticks(60);
  EXPECT_EQ(guts->CheckStarved(now), 0);
  EXPECT_EQ(guts->CheckStarved(now + ticks(1)), 1);
  EXPECT_TRUE(Logged("Starved of heartbeats for 61 secs"));
}

TEST_F(VideoTest, DumpWritesTheSectionsInOrder) {
  Make(1);
  // An open proxy gives the dump a proxy0 section to look for.
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  std::string path = kelutest::Root() + "/dump.txt";
  {
    // The block ends the dumper before the file is read back.
    ZelDumper dumper(path.c_str());
    guts->DumpLocked(&dumper);
  }
  std::string text = kelutest::ReadFile(path);
  size_t a = text.find("videoMgr"), b = text.find("nProxy"), c = text.find("proxy0"), d = text.find("nInput"),
         e = text.find("input0"), f = text.find("nOutput"), g = text.find("output0");
  ASSERT_NE(a, std::string::npos);
  EXPECT_TRUE(a < b && b < c && c < d && d < e && e < f && f < g) << text;
  EXPECT_NE(text.find("WatchLive"), std::string::npos);
  EXPECT_NE(text.find("InputIdle"), std::string::npos);
}

}  // namespace
}  // namespace videotest

namespace videotest {
namespace {

// The guts' thread holds their lock through each heartbeat, which screens
// wait on: the file system's background hold-off (and its back-off of
// seconds) is not for it, whatever the viewer's threads do meanwhile.
TEST_F(VideoTest, TheGutsThreadIsNotHeldOffForTheViewer) {
  Make(1);
  // Written by the guts' thread while this one polls it, hence volatile. The -1 stands for no
  // heartbeat yet, so it can't be taken for a flag of 0.
  auto* seen = static_cast<volatile int32_t*>(pool->Alloc(sizeof(int32_t), kOwnerExecutive));
  ASSERT_NE(seen, nullptr);
  *seen = -1;
  // Set before Initialize starts the thread, so the first heartbeat already reports to it.
  tuner.heartbeatFlag = seen;
  ZelArray files(pool, kOwnerExecutive);
  guts->Initialize(files, ZelTime());
  // Its first heartbeat comes within the tick period; the bound only ends
  // a run that never beats.
  for (int32_t i = 0; i < 3000 && *seen == -1; i++) usleep(10000);
  // The thread has to be stopped before the flag is judged and its memory freed, or a later
  // heartbeat would write into freed memory.
  guts->StopThread();
  EXPECT_EQ(*seen, 0) << "the thread's user flag";
  tuner.heartbeatFlag = nullptr;
  pool->Free(const_cast<int32_t*>(seen));
}

TEST_F(VideoTest, InputHeartbeatsWaitForTheTunersTheRestRunsAlways) {
  Make(1);
  guts->Heartbeat();
  EXPECT_EQ(In(0)->GetHeartbeatCount(), 0);
  EXPECT_EQ(media.Count("Heartbeat"), 1);
  // Set directly, because StartTuners would also tune the inputs and not just open the way for
  // their heartbeats.
  guts->fTunersStartedM = 1;
  guts->Heartbeat();
  EXPECT_EQ(In(0)->GetHeartbeatCount(), 1);
  EXPECT_EQ(media.Count("Heartbeat"), 2);
}

TEST_F(VideoTest, AnIdleInputWithoutProxiesIsReevaluatedAfterFourSeconds) {
  Make(1);
  guts->SetPolicy(kTvPolicyEvil);  // no fallback: the input goes idle
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ZelCalibrateTimeBase();  // the factor is set at the first conversion, which may not have run
  int64_t factor = ZelTimeBaseFactor();
  // Five seconds in ticks before now, one second past the limit of four, so the test need not
  // wait.
  uint64_t fiveSecondsAgo = ZelReadTimeBase() - static_cast<uint64_t>(5000000000000LL / factor);
  TvVideoLocker hold(guts);
  In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
  In(0)->SetReevaluationStamp(fiveSecondsAgo);
  // The stamp is old enough, but the watching proxy holds the input. This pass still renews the
  // stamp, so the four seconds run from the last look and not from when the proxy leaves.
  In(0)->Heartbeat();
  EXPECT_EQ(In(0)->GetState(), kInputLiveCache);  // a proxy holds it
  In(0)->UnassociateProxy(watch);
  In(0)->Heartbeat();  // the stamp was renewed by the pass before
  EXPECT_EQ(In(0)->GetState(), kInputLiveCache);
  // With no proxy left and the stamp old again, the policy is asked, and it has no use for the
  // input.
  In(0)->SetReevaluationStamp(fiveSecondsAgo);
  In(0)->Heartbeat();
  EXPECT_EQ(In(0)->GetState(), kInputIdle);
}

TEST_F(VideoTest, SignalEventsMarkTheShownOutputAndReachItsProxies) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  TvVideoLocker hold(guts);
  In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
  // Drops the events of the tune, so that index 0 below is the signal event.
  Received().clear();
  media.signal = 0;
  In(0)->PostSignalState();
  EXPECT_EQ(Out()->fSignalLostM, 1);  // a zero position is at the live end
  ASSERT_FALSE(Received().empty());
  // Word 0 holds the sub code in its upper half and the type in its lower, so 32 is type 32 with
  // sub code 0.
  EXPECT_EQ(Received()[0].Word(0), 32u);
  EXPECT_EQ(Received()[0].Byte(4), 0);
  media.signal = 1;
  In(0)->PostSignalState();
  EXPECT_EQ(Out()->fSignalLostM, 0);
  // A failed grab is told again to the viewer of the shown input.
  In(0)->nGrabStatusM = 0x140002;
  Received().clear();
  In(0)->PostSignalState();
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeTuneFailed}));
}

}  // namespace
}  // namespace videotest

namespace videotest {
namespace {

TEST_F(VideoTest, ARecordingWithoutStreamsFailsWithAWarningAndCode19) {
  Make(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionPlayRecording, 0, target);
  // No streams exist for this id, so the play has to fail at once and give its status back to the
  // caller.
  int32_t status = watch->PlayRecording(DbObjId{0x7777, 0}, ZelTime(), 0, 0);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Logged("WARNING: PlayRecording: error"));
  ASSERT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodePlayRecordingFailed}));
  // The event carries the same status that the call returned.
  EXPECT_EQ(static_cast<int32_t>(Received().back().Word(2)), status);
  TvVideoLocker hold(guts);
  // The failure does not bring back what was shown before: the output stays in recording mode with
  // no input, and it is up to the viewer's side to play something else.
  EXPECT_EQ(Out()->GetMode(), kOutputRecording);
  EXPECT_EQ(Out()->GetInputShown(), nullptr);
}

}  // namespace
}  // namespace videotest
