// The operations done for proxies, through the real tuner policies.
#include <gtest/gtest.h>

#include "video/tests/videofixture.h"
#include "db/schema/dblinktag.h"
#include "media/tags/tvtagmanager.h"
#include "video/medialink.h"
#include "video/tunerpolicy.h"

namespace videotest {
namespace {

// Sends requests through the proxies and lets a real tuner policy decide them, then checks which
// input and output serve the proxy, what reached the links and which notifications came back.
// Start has to run first: it makes the inputs, installs the policy and names channel 5 as the one
// the tuners begin on. Record brings input 0 into a recording by caching, setting the pending
// proxy and starting, in that order, so that a test can begin with a busy input. Requests are made
// without the lock, and blocks with a locker surround the direct looks at the records.
struct OpsTest : VideoTest {
  OpsTest() { listen = false; }
  // Null until Start makes them; they serve as the channels 5 and 7 to compare inputs with.
  ref<TuningData> five, seven;
  void Start(int32_t inputs, int32_t policy = kTvPolicyToggle) {
    Make(inputs);
    guts->SetPolicy(policy);
    five = Tuning(Channel(5, 0x5001));
    seven = Tuning(Channel(7, 0x7001));
    // The first PlayLive on a new set of inputs therefore lands on channel 5, which the tests
    // below count on when they compare with five.
    tuner.start = five->GetChannel();
  }
  void TearDown() override {
    // Let go before the base class takes the guts down, so the test holds no tuning data past that
    // point.
    five = nullptr;
    seven = nullptr;
    VideoTest::TearDown();
  }
  // A recording proxy of that type recording the channel on input 0.
  ref<TvVideoRecordingProxy> Record(int32_t type, TuningData* tuning) {
    ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(type, target);
    TvVideoLocker hold(guts);
    // No proxy is given, so the input caches for nobody and the recording becomes its one holder.
    In(0)->StartCaching(nullptr, tuning, 4);
    // StartRecording takes over the pending proxy, so this has to come first and after the input
    // is on the channel.
    In(0)->SetPendingRecording(rec, tuning, DbObjId{0x700, 0});
    ZelArray files(pool, kOwnerExecutive);
    files.Append(0x801);
    // EXPECT and not ASSERT, which returns without a value and so can't be used in a function that
    // returns one.
    EXPECT_EQ(In(0)->StartRecording(files, -1), 0);
    EXPECT_EQ(In(0)->GetRecordingProxy(), rec.get());
    return rec;
  }
};

TEST_F(OpsTest, WatchingTheChannelTheOnlyInputRecordsNeedsNoQuestion) {
  Start(1);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  Received().clear();
  watch->PlayLive(4);
  std::vector<int> codes = Codes(watch->GetSessionId());
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), kCodeLiveGrantedAsked);
  // The one input is busy, but with the very channel the viewer wants, so nothing has to be given
  // up and nobody has to be asked.
  for (const EvtEvent& e : Received()) EXPECT_NE(e.Type(), kTvQuestionEvent);
  TvVideoLocker hold(guts);
  // The viewer joins the input while the recording goes on.
  EXPECT_EQ(In(0)->GetState(), kInputRecording);
  EXPECT_EQ(guts->FindOutputForProxy(watch), Out());
}

// Whether live TV may offer to record what the viewer's input shows.
TEST_F(OpsTest, TheInputIsRecordableWhereThePolicyWouldRecordOnIt) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  EXPECT_EQ(watch->FInputRecordable(), 0);  // no input serves it yet
  watch->PlayLive(4);
  EXPECT_EQ(watch->FInputRecordable(), 1);
  {
    TvVideoLocker hold(guts);
    // Without a policy nothing stands against recording and the answer is 1. The Evil policy then
    // turns it to 0 for the same viewer on the same input.
    guts->pPolicyM = nullptr;
  }
  EXPECT_EQ(watch->FInputRecordable(), 1);
  guts->SetPolicy(kTvPolicyEvil);
  EXPECT_EQ(watch->FInputRecordable(), 0);
}

TEST_F(OpsTest, AnInputBusyRecordingIsNotRecordable) {
  Start(1);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->PlayLive(4);
  {
    TvVideoLocker hold(guts);
    // The viewer has to be on the recording's input for this test to mean anything: a viewer
    // without an input gets 0 as well.
    ASSERT_EQ(guts->FindInputForProxy(watch), In(0));
  }
  EXPECT_EQ(watch->FInputRecordable(), 0);
}

TEST_F(OpsTest, ChangingToTheCachedChannelMovesTheViewerWithoutATune) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->PlayLive(4);
  // Taken after PlayLive, whose own tune is not to be counted.
  int grabs = tuner.grabs;
  // A new channel object with the same number and id, so the match is by channel. No grab means
  // that the picture and the cache go on without a break.
  watch->RequestChannelChange(Channel(5, 0x5001));
  EXPECT_EQ(tuner.grabs, grabs);
  TvVideoLocker hold(guts);
  EXPECT_EQ(guts->FindInputForProxy(watch), In(0));
  EXPECT_TRUE(In(0)->FIsTunedTo(five));
}

// A viewer who comes back to an input whose last tune was refused (a
// satellite channel on a board without a satellite tuner) does not get the
// earlier channel's picture under the refused one's name: the attach tunes
// again, black until the tune completes, and a refusal again says so. A
// channel missing from the guide is tuned already: the attach completes.
TEST_F(OpsTest, AViewerAttachedAfterARefusedTuneTunesAgainInBlack) {
  // In the first case the new grab is refused again: one grab, the failure told, no end. In the
  // second it is accepted, but the tuner has not reported yet, so there is no end and the output
  // stays black. In the third nothing is grabbed and the attach completes at once.
  struct Case {
    int32_t lastStatus, nextStatus;
    int retunes;
    bool failedAgain, completed;
  } cases[] = {
      {0x123, 0x123, 1, true, false},
      {0x123, 0, 1, false, false},
      {kVideoErrNotInGuide, 0, 0, false, true},
  };
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->PlayLive(4);
  watch->RequestChannelChange(Channel(100, 0x1001));
  for (const Case& c : cases) {
    {
      TvVideoLocker hold(guts);
      // Written directly to stand for how the last tune on channel 100 ended.
      In(0)->nGrabStatusM = c.lastStatus;
      // The case before may have left the output forced to black. Each case has to start from a
      // visible picture, or the black it should cause would be no change and would not be sent.
      Out()->UnforceBlack();
      Out()->ResetBlanking();  // the picture as the media side shows it
    }
    // The viewer comes back as a new proxy, so the input has to remember the refusal by itself.
    watch->Close();
    tuner.grabStatus = c.nextStatus;
    const int grabs = tuner.grabs;
    media.calls.clear();
    Received().clear();
    watch = CreateWatchProxy(kSessionWatchLive, 0, target);
    watch->PlayLive(4);
    std::vector<int> codes = Codes(watch->GetSessionId());
    // Compared with 0x123 because a tune can also fail for another reason under the same code.
    bool refused = false;  // the tuner's refusal told again
    for (const EvtEvent& e : Received())
      refused = refused || (e.Type() == kEvtVideoSession && e.SubCode() == kCodeTuneFailed && e.Word(2) == 0x123);
    EXPECT_EQ(tuner.grabs - grabs, c.retunes) << c.lastStatus;
    EXPECT_EQ(refused, c.failedAgain) << c.lastStatus;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCodeTuneEnd) > 0, c.completed) << c.lastStatus;
    // The retunes, 0 or 1, double as the expected number of black pictures: the output goes black
    // exactly when it has to tune again.
    EXPECT_EQ(media.Count("SetBlank 1 "), c.retunes) << c.lastStatus;
    TvVideoLocker hold(guts);
    EXPECT_EQ(In(0)->GetTuningData()->GetChannel()->GetNumber(), 100u);
    EXPECT_EQ(Out()->fOutputForceBlackM, c.retunes) << c.lastStatus;
  }
}

TEST_F(OpsTest, WhereAnInputGoesWhenItsRecordingStops) {
  // After an ordinary recording of channel 7 the Toggle policy keeps the input on 7. After the
  // data capture it goes back to 5, the previous channel, since nobody chose to watch the captured
  // one. The Evil policy lets the input go idle without a channel.
  struct Case {
    int32_t policy;
    int32_t type;
    int32_t state;
    int32_t channel;  // what the input caches afterwards; 0 for none
  } cases[] = {
      {kTvPolicyToggle, kSessionRecording, kInputLiveCache, 7},
      {kTvPolicyToggle, kSessionDataCaptureRadizure, kInputLiveCache, 5},
      {kTvPolicyEvil, kSessionRecording, kInputIdle, 0},
  };
  for (const Case& c : cases) {
    Start(1, c.policy);
    {
      TvVideoLocker hold(guts);
      // Set in this order so that 7 is the current channel and 5 the previous one.
      guts->SetCurrentTuningData(five);
      guts->SetCurrentTuningData(seven);  // five becomes the previous channel
    }
    ref<TvVideoRecordingProxy> rec = Record(c.type, seven);
    rec->StopRecording();
    {
      TvVideoLocker hold(guts);
      EXPECT_EQ(In(0)->GetState(), c.state) << c.type;
      EXPECT_EQ(In(0)->GetRecordingProxy(), nullptr);
      TuningData* now = In(0)->GetTuningData();
      if (c.channel == 0) {
        EXPECT_EQ(now, nullptr);
      } else {
        ASSERT_TRUE(now && now->GetChannel()) << c.type;
        EXPECT_EQ(now->GetChannel()->GetNumber(), static_cast<uint32_t>(c.channel)) << c.type;
      }
    }
    EXPECT_EQ(Codes(rec->GetSessionId()).back(), kCodeRecordingEnded);
    // Closed while the guts still exist, before the teardown below.
    rec->Close();
    // Torn down and set up by hand to give the next case new guts and a clean list of events.
    // After the last case the setup leaves a fixture for the test's regular teardown to end.
    TearDown();
    SetUp();
  }
}

TEST_F(OpsTest, NothingToRotateToOnOneInputAndNothingToRelease) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->PlayLive(4);
  // Zero for nothing done: the next input would be the one the viewer is on.
  EXPECT_EQ(watch->RotateCurrentInput(), 0);
  TvVideoLocker hold(guts);
  // A null id names no recording, which is answered with 0 as well.
  EXPECT_EQ(guts->ReleaseRecording(DbNullObjId), 0);
}

TEST_F(OpsTest, RotatingMovesTheViewerToTheNextInputOnTheSameChannel) {
  setenv("INPUT_COUNT", "2", 1);
  Start(2);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    // Left idle so that it is free to take over the viewer.
    In(1)->IdleTuner();
    In(0)->StartCaching(watch, five, 4);
  }
  // The proxy, the channel and the output all have to move: input 1 tunes to 5 and the output
  // shows it. With the output left behind, the viewer would go on seeing input 0.
  EXPECT_EQ(watch->RotateCurrentInput(), 1);
  TvVideoLocker hold(guts);
  EXPECT_EQ(guts->FindInputForProxy(watch), In(1));
  EXPECT_TRUE(In(1)->FIsTunedTo(five));
  EXPECT_EQ(Out()->GetInputShown(), In(1));
}

TEST_F(OpsTest, TheOtherInputsReportTunesNothingTuneOtherInputDoes) {
  setenv("INPUT_COUNT", "2", 1);
  Start(2);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  {
    TvVideoLocker hold(guts);
    In(1)->IdleTuner();
    In(0)->StartCaching(watch, five, 4);
  }
  ref<ZelCore> showing;
  // Starts at -1 so that the 0 below has to come from the call.
  int32_t recording = -1;
  // A look must not disturb the tuners: input 1 is still idle after it.
  watch->GetOtherInputInfo(&showing, &recording);
  EXPECT_EQ(recording, 0);
  {
    TvVideoLocker hold(guts);
    EXPECT_EQ(In(1)->GetState(), kInputIdle);
  }
  // Gives the same report but also puts the idle input to use, on the channel the viewer has.
  watch->TuneOtherInput(&showing, &recording);
  EXPECT_EQ(recording, 0);
  TvVideoLocker hold(guts);
  EXPECT_NE(In(1)->GetState(), kInputIdle);
  EXPECT_TRUE(In(1)->FIsTunedTo(five));
}

TEST_F(OpsTest, RefusedRequestsArriveAsNotifications) {
  Start(1, kTvPolicyEvil);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  ref<TvVideoSetupProxy> setup = CreateSetupProxy(kSessionSetup, target);
  // Under this policy the four requests are turned down. The refusal comes back as an event to the
  // proxy, and the two live requests of the viewer get different codes.
  watch->PlayLive(4);
  watch->RequestChannelChange(Channel(7, 0x7001));
  rec->RecordingTunerRequest(seven, DbObjId{0x700, 0}, ZelTime());
  setup->SelectInput();
  EXPECT_EQ(Codes(watch->GetSessionId()), (std::vector<int>{kCodeLiveRefusedAsked, kCodeLiveRefused}));
  EXPECT_EQ(Codes(setup->GetSessionId()), (std::vector<int>{kCodeExclusiveRefused}));
  for (const EvtEvent& e : Received()) {
    // For the live and exclusive refusals word 2 holds the reason; the recording's refusal is left
    // out of this check.
    if (e.Type() == kEvtVideoSession && e.SubCode() != kCodeRecordingRefused) {
      EXPECT_EQ(e.Word(2), static_cast<uint32_t>(kVideoErrRefused));
    }
  }
}

// The position, file and output entries reach the input or output that
// serves the proxy, and answer 0x1D0005 (or 0x9000A) without one.
TEST_F(OpsTest, PositionFileAndOutputEntriesFindTheirInputAndOutput) {
  setenv("INPUT_COUNT", "2", 1);
  Start(2);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  // Not asked to play, so no input serves it; it stands for a request made too early.
  ref<TvVideoWatchProxy> idle = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->PlayLive(4);
  media.calls.clear();
  ref<TvClipPositions> report = new (pool) TvClipPositions(pool);
  int32_t file = 0;
  // The calls sit in the table itself and run from top to bottom when it is built, which braces
  // guarantee. The expected media.calls below rely on that, so moving a row here changes the order
  // there.
  struct Case {
    const char* name;
    int32_t status;
    int32_t expected;
  } cases[] = {
      {"recording's record position", rec->GetRecordPosition(report), 0},
      {"a viewer records nothing", watch->GetRecordPosition(report), kVideoErrNoInput},
      {"viewer's live position", watch->GetLivePosition(report), 0},
      {"no input, no live position", idle->GetLivePosition(report), kVideoErrNoInput},
      {"recording's written file", rec->RemoveWrittenLiveFile(&file), 0},
      {"no input, no file", idle->RemoveWrittenLiveFile(&file), kVideoErrNoInput},
      {"window of the viewer's output", watch->SetVideoWindow(320, 240), 0},
      {"a recording has no output", rec->SetVideoWindow(320, 240), kVideoErrRefused},
      {"status A of the serving output", watch->GetOutputStatusA(), 0x100},
      {"status A without one", rec->GetOutputStatusA(), 0},
      {"audio mode of output 0", watch->GetAudioMode(2), 0x220},
      {"audio mode without an output", rec->GetAudioMode(2), 6},
      {"status B of output 0", watch->GetOutputStatusB(), 0x300},
      {"status B without an output", rec->GetOutputStatusB(), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  // The id of the written file as the media link handed it out, passed through unchanged.
  EXPECT_EQ(file, 0x901);
  watch->SetOutputAspect(1);
  // An aspect the output does not know is sent on as 0, which is the second SetAspectMode call
  // below.
  watch->SetOutputAspect(7);
  // The viewer's output's tags start over; a recording has no output.
  watch->ResetTags();
  // Adds no call, since no output serves the recording.
  rec->ResetTags();
  // Blank: black and silent, unforced, which the sink acts on at once.
  watch->BlankOutput();
  TvVideoLocker hold(guts);
  // The policy chooses the viewer's input, so its id is looked up here and not taken to be 0.
  int32_t shown = guts->FindInputForProxy(watch)->GetInputId();
  EXPECT_EQ(media.calls,
            (std::vector<std::string>{"GetRecordPosition 0", "GetLivePosition " + std::to_string(shown),
                                      "RemoveWrittenLiveFile 0", "SetWindow 320 240 0", "SetAspectMode 1 0",
                                      "SetAspectMode 0 0", "ResetTags 0", "SetBlank 1 0 0 0"}));
}

// The pass-throughs no screen of ours uses: the audio mode (event 81) and the
// status report need the output with the proxy's id; the RF channel (event
// 74) names its output itself; the tuner's look and the stream activation
// hand their values on unchanged.
TEST_F(OpsTest, OutputAndTunerPassThroughsHandTheirValuesOn) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  // Asks for output 3, which does not exist here, so its output requests have nowhere to go.
  ref<TvVideoWatchProxy> elsewhere = CreateWatchProxy(kSessionWatchLive, 3, target);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  media.calls.clear();
  // A value of its own, so that seeing it returned proves the link's answer was handed back.
  media.audioModeStatus = 0x44;
  TvOutputStatusReport report{-1, -1, -1};
  // Filled with -1 to show that a failed request leaves the caller's record as it was.
  TvOutputStatusReport untouched{-1, -1, -1};
  struct Case {
    const char* name;
    int32_t status;
    int32_t expected;
  } cases[] = {
      {"audio mode on output 0", watch->SetAudioMode(2, 1), 0x44},
      {"audio mode without that output", elsewhere->SetAudioMode(2, 1), 6},
      {"audio mode of a recording", rec->SetAudioMode(2, 0), 6},
      {"status report of output 0", watch->GetOutputStatusReport(&report), 0},
      {"no status report without that output", elsewhere->GetOutputStatusReport(&untouched), kVideoErrNoPosition},
      {"no status report of a recording", rec->GetOutputStatusReport(&untouched), kVideoErrNoPosition},
      {"no record to fill", watch->GetOutputStatusReport(nullptr), kVideoErrNoPosition},
      {"the tuner's answer for the channel", watch->ReadOnlyTuner(seven->GetChannel(), 3), 10},
      {"no channel is the tuner's to judge", rec->ReadOnlyTuner(nullptr, 3), -997},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  EXPECT_EQ(report.statusA, 0x100);
  EXPECT_EQ(report.statusB, 0x300);
  EXPECT_EQ(report.output, 0);
  EXPECT_EQ(untouched.statusA, -1);
  rec->SetRfChannel(4, 0);
  // Unlike the audio mode, this reaches the link with output 3 although there is no such output,
  // since the RF channel is passed on without a lookup.
  elsewhere->SetRfChannel(3, 1);
  {
    TvVideoLocker hold(guts);
    guts->ActivateStream(9, 0);
  }
  EXPECT_EQ(media.calls, (std::vector<std::string>{"SetAudioMode 2 1 0", "SetRfChannel 4 0", "SetRfChannel 3 1",
                                                   "ActivateStream 9 0"}));
  // Without a tuner manager there is no answer.
  {
    TvVideoLocker hold(guts);
    // Without the link the answer is 0, not the 10 from before, and the call must not go through
    // the null pointer.
    guts->SetLinks(&media, nullptr);
  }
  EXPECT_EQ(watch->ReadOnlyTuner(seven->GetChannel(), 3), 0);
  {
    TvVideoLocker hold(guts);
    // Put back before the proxies close, so that they close with both links in place.
    guts->SetLinks(&media, &tuner);
  }
  elsewhere->Close();
  watch->Close();
  rec->Close();
}

// A scaled window reaches the viewer's output with its transition time; a
// recording has no output to scale.
TEST_F(OpsTest, VideoRectGoesToTheViewersOutputWithItsTransition) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  watch->PlayLive(0);
  const TvVideoRect window{442, 23, 682, 183};
  // 1320 milliseconds, given in nanoseconds.
  ZelTime transition(1320 * 1000000LL);
  EXPECT_EQ(watch->SetVideoRect(window, &transition), 0);
  // The recording is refused before the window matters, even for the full screen.
  EXPECT_EQ(rec->SetVideoRect(kFullScreenVideoRect, nullptr), kVideoErrRefused);
  {
    TvVideoLocker hold(guts);
    OutputState* output = guts->GetOutputState(0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetVideoRect().left, 442);
    EXPECT_EQ(output->GetVideoRect().top, 23);
    EXPECT_EQ(output->GetVideoRect().right, 682);
    EXPECT_EQ(output->GetVideoRect().bottom, 183);
    EXPECT_EQ(output->GetVideoRectTransitionNs(), 1320 * 1000000LL);
  }
  // At once: no transition.
  EXPECT_EQ(watch->SetVideoRect(window, nullptr), 0);
  // The earlier 1320 milliseconds must not remain: without a transition time the output goes back
  // to 0.
  TvVideoLocker hold(guts);
  EXPECT_EQ(guts->GetOutputState(0)->GetVideoRectTransitionNs(), 0);
}

TEST_F(OpsTest, TagAtPositionNeedsATagManagerAndAValidPosition) {
  constexpr int64_t kMs = 1000000;
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  watch->PlayLive(4);
  // Changes what the link reports and has the output take a sample of it. The lock ends with the
  // call, before the proxy is asked.
  auto sample = [&](int32_t status) {
    media.positionStatus = status;
    media.position = TvOutputPosition{DbNullObjId, 2000 * kMs, 0, 5000 * kMs, 1, 0};
    TvVideoLocker hold(guts);
    Out()->UpdatePosition();
  };
  ref<DbLinkTag> tag;
  sample(0);
  EXPECT_EQ(watch->GetTagAtPosition(1, &tag), 0);  // no tag manager: nothing to ask
  // From here on a missing position counts as an error; before there was a manager the answer was
  // 0 without looking.
  ASSERT_EQ(CreateTagManager(pool), 0);
  // The recording has no output and so no position, even though the viewer's sample is valid.
  EXPECT_EQ(rec->GetTagAtPosition(1, &tag), kVideoErrNoPosition);
  sample(0xffff);
  EXPECT_EQ(watch->GetTagAtPosition(1, &tag), kVideoErrNoPosition);
  sample(0);
  media.calls.clear();
  EXPECT_EQ(watch->GetTagAtPosition(1, &tag), 0);
  // No tag at this position is an ordinary result: status 0 and an empty reference.
  EXPECT_FALSE(tag);
  // Live: the tag is looked up at the live position of the viewer's input.
  EXPECT_EQ(media.calls, (std::vector<std::string>{"GetLivePosition 0"}));
}

TEST_F(OpsTest, MediaPropertiesKeepTheLastValueOfEachKeyUpToTheTable) {
  Start(1);
  ref<TvVideoWatchProxy> watch = CreateWatchProxy(kSessionWatchLive, 0, target);
  ref<TvVideoWatchProxy> other = CreateWatchProxy(kSessionWatchLive, 0, target);
  watch->SetMediaProperty(7, 1);
  watch->SetMediaProperty(7, 2);
  // Key 0 is not stored, so it reads back as 0 like a key that was not set.
  watch->SetMediaProperty(0, 9);
  EXPECT_EQ(other->GetMediaProperty(7), 2);  // one table for every proxy
  EXPECT_EQ(other->GetMediaProperty(0), 0);
  EXPECT_EQ(other->GetMediaProperty(8), 0);
  // Key 7 already has a place, so one of these keys finds the table full. With 8 places the keys
  // 100 to 106 would fit and 107 would be dropped, hence the checks at minus 2 and minus 1.
  for (int32_t key = 100; key < 100 + TvVideoMediaLink::kMediaProperties; key++) watch->SetMediaProperty(key, key);
  EXPECT_EQ(watch->GetMediaProperty(100 + TvVideoMediaLink::kMediaProperties - 2), 100 + TvVideoMediaLink::kMediaProperties - 2);
  EXPECT_EQ(watch->GetMediaProperty(100 + TvVideoMediaLink::kMediaProperties - 1), 0);  // full: dropped
  watch->SetMediaProperty(7, 3);  // a known key still changes
  EXPECT_EQ(watch->GetMediaProperty(7), 3);
}

TEST_F(OpsTest, ShowingEntriesAreEmptyWithoutAnOutput) {
  Start(1);
  ref<TvVideoRecordingProxy> rec = Record(kSessionRecording, five);
  // A proxy without an output gets empty references and a zero time, not an error, so callers have
  // to test what they get.
  EXPECT_FALSE(rec->GetCurrentShowing());
  EXPECT_FALSE(rec->GetCurrentScheduledShowing());
  EXPECT_EQ(rec->GetShowingTime().Value(), 0);
}

}  // namespace
}  // namespace videotest

namespace videotest {
namespace {

TEST_F(VideoTest, TheVideoSideStartsWithTheTogglePolicyAndItsThreadAndStops) {
  setenv("INPUT_COUNT", "1", 1);
  // Listens before the start, because the policy is set and logged during it.
  Listen();
  ref<TvVideoManager> video = StartVideoSide(pool, control, nullptr);
  ASSERT_TRUE(video);
  EXPECT_EQ(GetVideoManager().get(), video.get());
  EXPECT_EQ(video->GetPolicyType(), kTvPolicyToggle);
  EXPECT_TRUE(Logged("Setting policy to TogglePolicy"));
  // The start returns with the thread set up, so an event can be sent to it right away.
  EXPECT_TRUE(video->SecondaryThread());
  // Handled means everything queued before it is handled too.
  video->SendToSelf(EvtEvent::Make(65));
  // Returns once the thread has taken event 2 and ended.
  ShutdownVideoManager();
  // The shutdown clears the global reference, though video still holds the manager here.
  EXPECT_FALSE(GetVideoManager());
}

}  // namespace
}  // namespace videotest
