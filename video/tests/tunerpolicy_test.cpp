// The tuner policies over a video manager with recording links: the
// choosers, the question to the viewer and its deadline, the answers and
// the default answers, exclusive use by session type.
#include "video/tunerpolicy.h"

#include <gtest/gtest.h>

#include <vector>

#include "video/tests/videofixture.h"

namespace {

using videotest::Received;
using videotest::VideoTest;

// A request either finds its input at once, is refused, or becomes a question to the viewer. An
// asked request waits in pendingM under its session id until HandleAnswer or Heartbeat settles it.
// A granted recording shows as the input's pending proxy.
struct Policies : VideoTest {
  ref<TvVideoWatchProxy> viewer;  // receives the questions
  std::vector<ref<TvVideoProxy>> later;  // Close takes the lock: closed at the end
  void SetUp() override {
    VideoTest::SetUp();
    Make(2);
    viewer = CreateWatchProxy(kSessionWatchLive, 0, target);
    log->Close();  // the requests log more than the socket holds unread
    guts->SetActiveTimeouts(600, 600);
  }
  void TearDown() override {
    for (ref<TvVideoProxy>& p : later) p->Close();
    later.clear();
    if (viewer) viewer->Close();
    viewer = nullptr;
    VideoTest::TearDown();
  }
  ref<TvVideoPolicy> Policy(int32_t type) {
    // Because of that lock, each test fetches its policy before it creates its own TvVideoLocker.
    guts->SetPolicy(type);  // takes the lock
    return guts->GetPolicy();
  }
  // A time that many seconds from now; a negative count gives a deadline already past. The name
  // hides the fixture's In(id), which is why inputs are written VideoTest::In here.
  static ZelTime In(int32_t seconds) {
    ZelTime now;
    now.SetNow();
    return ZelTime(now.Value() + seconds * ZelTime::kNsPerSec);
  }
  // Input id caching channel `number`, watched a moment ago.
  void Busy(int32_t id, uint32_t number) {
    // State and tuning data are set by hand, with no tune behind them. The activity time is what
    // makes the input recently used to the choosers.
    InputState* in = VideoTest::In(id);
    in->SetTuningData(Tuning(Channel(number, 0x700 + number).get()).get());
    in->SetState(kInputLiveCache);
    ZelTime now;
    now.SetNow();
    in->NoteUserActivity(&now);
  }
  // Only marks the input as recording for the proxy; nothing is started, so the test has to take
  // the mark off itself.
  void Recording(int32_t id, TvVideoProxy* proxy) {
    VideoTest::In(id)->SetState(kInputRecording);
    VideoTest::In(id)->recordingInProgressProxyM = proxy;
  }
  // Reads all that was received since the last clear, so a test that counts one request's
  // questions clears Received() before it.
  std::vector<EvtEvent> Questions() {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : Received())
      if (e.Type() == kTvQuestionEvent) out.push_back(e);
    return out;
  }
  static EvtEvent Answer(int32_t session, uint16_t code) {
    EvtEvent e = EvtEvent::Make(kTvQuestionEvent, code);
    // Word 1 names the session, and HandleAnswer finds the waiting request by it. The event's code
    // is the answer itself.
    e.SetWord(1, static_cast<uint32_t>(session));
    return e;
  }
};

TEST_F(Policies, EvilRefusesEverything) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyEvil);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  TvVideoLocker hold(guts);
  policy->LiveTunerRequest(viewer.get(), Tuning(Channel(5, 0x705).get()).get(), 1, 0);
  EXPECT_EQ(Codes(viewer->GetSessionId()), (std::vector<int>{kCodeLiveRefusedAsked}));  // PlayLive refused
  policy->RecordingTunerRequest(rec.get(), Tuning(Channel(5, 0x705).get()).get(), DbObjId{0x900, -1}, In(60));
  uint32_t status = 0;
  // The recording's refusal arrives as a session event. Matching word 1 to its session keeps the
  // viewer's own events out, and the last match gives the status.
  for (const EvtEvent& e : Received())
    if (e.Type() == kEvtVideoSession && e.Word(1) == static_cast<uint32_t>(rec->GetSessionId()))
      status = e.Word(TvSessionEventLayout::kWordStatus);
  EXPECT_EQ(status, static_cast<uint32_t>(kVideoErrRecordingNoChoice));  // refused as an internal error
  policy->ExclusiveTunerRequest(viewer.get(), kTvAnyInput);
  EXPECT_EQ(Codes(viewer->GetSessionId()).back(), kCodeExclusiveRefused);
  EXPECT_EQ(policy->GetRecordingFallback(VideoTest::In(0)).get(), nullptr);
  later.push_back(rec.get());
}

TEST_F(Policies, RecordingDeadlineDecidesBetweenAskingAndGrantingAtOnce) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  struct Case {
    int32_t type, seconds;
    bool asked, granted;
    int32_t byte25;
  } cases[] = {
      {kSessionRecording, 5, false, true, 0},     // no time to ask: the recording wins
      {kSessionWatchOnlyPPV, 5, false, false, 0}, // but pay-per-view is refused
      {kSessionRecording, 60, true, false, 59},
      {kSessionRecording, 600, true, false, 255},  // one byte of seconds
  };
  // The proxy at later[i] belongs to cases[i].
  for (const Case& c : cases) later.push_back(CreateRecordingProxy(c.type, target).get());
  TvVideoLocker hold(guts);
  // With both inputs in use, the recording can only be served by taking one away, which is what
  // raises the question.
  Busy(0, 3);
  Busy(1, 4);
  guts->SetFocusInput(VideoTest::In(0));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.seconds);
    TvVideoProxy* rec = later[i].get();
    Received().clear();
    policy->RecordingTunerRequest(rec, Tuning(Channel(9, 0x709).get()).get(), DbObjId{0x900, -1},
                                  In(c.seconds));
    std::vector<EvtEvent> q = Questions();
    ASSERT_EQ(q.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(q[0].SubCode(), TvVideoPolicy::RecordingConflictKind(c.type));
      EXPECT_EQ(q[0].Word(1), static_cast<uint32_t>(rec->GetSessionId()));
      EXPECT_EQ(q[0].Word(2), 0x709u);
      EXPECT_EQ(q[0].Word(5), 0x900u);
      // The deadline was computed just before the request, so slightly less than 60 seconds remain
      // and the whole seconds are 59. With 600 the rest does not fit a byte and is held at 255.
      EXPECT_EQ(q[0].Byte(25), c.byte25);
      EXPECT_EQ(policy->PendingCount(), 1);
    } else {
      EXPECT_EQ(policy->PendingCount(), 0);
    }
    // Which of the two inputs was granted is left open; either one counts.
    bool pending = VideoTest::In(0)->GetPendingProxy() == rec || VideoTest::In(1)->GetPendingProxy() == rec;
    EXPECT_EQ(pending, c.granted);
    for (int32_t id : {0, 1})
      if (VideoTest::In(id)->GetPendingProxy() == rec) VideoTest::In(id)->CancelPendingRecording();
    // Drops an asked request without settling it. Otherwise the 60 second case would still wait
    // when the 600 second case expects a count of one.
    policy->pendingM.RemoveAll();
  }
}

TEST_F(Policies, TheAnswerSettlesTheRequest) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  // The 7 settles the request like a refusal: it leaves the waiting list and no input is granted.
  const int32_t answers[] = {kTvAnswerAllow, kTvAnswerRefuse, 7};
  for (size_t i = 0; i < std::size(answers); i++) later.push_back(CreateRecordingProxy(kSessionRecording, target).get());
  TvVideoLocker hold(guts);
  Busy(0, 3);
  Busy(1, 4);
  for (size_t i = 0; i < std::size(answers); i++) {
    int32_t answer = answers[i];
    SCOPED_TRACE(answer);
    TvVideoProxy* rec = later[i].get();
    ref<TuningData> wanted = Tuning(Channel(9, 0x709).get());
    policy->RecordingTunerRequest(rec, wanted.get(), DbObjId{0x900, -1}, In(60));
    ASSERT_EQ(policy->PendingCount(), 1);
    // No waiting request has this session, so even an allowing answer must leave the count at one.
    EvtEvent stray = Answer(rec->GetSessionId() + 100, kTvAnswerAllow);
    policy->HandleAnswer(&stray);
    EXPECT_EQ(policy->PendingCount(), 1);
    EvtEvent a = Answer(rec->GetSessionId(), static_cast<uint16_t>(answer));
    policy->HandleAnswer(&a);
    EXPECT_EQ(policy->PendingCount(), 0);
    bool granted = false;
    for (int32_t id : {0, 1})
      if (VideoTest::In(id)->GetPendingProxy() == rec) {
        granted = true;
        // Takes the grant back, so the next answer is judged on inputs without a pending
        // recording.
        VideoTest::In(id)->CancelPendingRecording();
      }
    EXPECT_EQ(granted, answer == kTvAnswerAllow);
  }
}

TEST_F(Policies, ASecondRequestReplacesTheFirstAndTheHeartbeatSettlesDeadlines) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  ref<TvVideoRecordingProxy> rec = CreateRecordingProxy(kSessionRecording, target);
  {
  // The lock lives in an inner block because rec->Close() below takes it itself.
  TvVideoLocker hold(guts);
  Busy(0, 3);
  Busy(1, 4);
  policy->RecordingTunerRequest(rec.get(), Tuning(Channel(8, 0x708).get()).get(), DbObjId{0x901, -1}, In(60));
  // Same proxy, so same session id and same place in pendingM. The grant further down carries
  // 0x902, which shows that the second request was the one kept.
  policy->RecordingTunerRequest(rec.get(), Tuning(Channel(9, 0x709).get()).get(), DbObjId{0x902, -1}, In(60));
  EXPECT_EQ(policy->PendingCount(), 1);
  // Past its deadline at the next check: settled with the default (yes).
  ref<ZelCore> info = policy->pendingM.Lookup(static_cast<uint32_t>(rec->GetSessionId()));
  ASSERT_TRUE(info);
  // Moves the deadline a second into the past instead of waiting a minute for it.
  static_cast<TvVideoPolicyInfo*>(info.get())->deadlineM = In(-1);
  policy->Heartbeat();  // within 750 ms of the last check: nothing
  EXPECT_EQ(policy->PendingCount(), 1);
  // Makes the last check look long ago, so the 750 ms spacing no longer holds this beat back.
  policy->lastCheckM = 0;
  policy->Heartbeat();
  EXPECT_EQ(policy->PendingCount(), 0);
  // Either input may have been chosen. If neither was, this falls to input 1 and the assertion
  // below fails.
  InputState* granted = VideoTest::In(0)->GetPendingProxy() == rec.get() ? VideoTest::In(0) : VideoTest::In(1);
  ASSERT_EQ(granted->GetPendingProxy(), rec.get());
  EXPECT_EQ(granted->GetPendingId().idFile, 0x902u);
  granted->CancelPendingRecording();
  // A closed proxy's request goes without a result.
  policy->RecordingTunerRequest(rec.get(), Tuning(Channel(9, 0x709).get()).get(), DbObjId{0x903, -1}, In(60));
  }
  rec->Close();
  TvVideoLocker hold(guts);
  policy->lastCheckM = 0;
  // The deadline is still about a minute off, so it is the closed proxy that ends the request
  // here, and neither input is granted.
  policy->Heartbeat();
  EXPECT_EQ(policy->PendingCount(), 0);
  EXPECT_EQ(VideoTest::In(0)->GetPendingProxy(), nullptr);
  EXPECT_EQ(VideoTest::In(1)->GetPendingProxy(), nullptr);
}

TEST_F(Policies, LiveOverABackgroundRecordingIsNotAsked) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  ref<TvVideoRecordingProxy> fuzzy = CreateRecordingProxy(kSessionRecordingFuzzy, target);
  ref<TvVideoRecordingProxy> firm = CreateRecordingProxy(kSessionRecording, target);
  TvVideoLocker hold(guts);
  // Leaves input 0 as the only one that can serve the viewer, and that one is recording.
  VideoTest::In(1)->DisableTuner();
  // The fuzzy recording has to come first: the firm one leaves its question waiting, and the fuzzy
  // case expects a count of zero.
  for (TvVideoRecordingProxy* rec : {fuzzy.get(), firm.get()}) {
    Busy(0, 3);  // a granted request tunes the input away
    Recording(0, rec);
    Received().clear();
    policy->LiveTunerRequest(viewer.get(), Tuning(Channel(9, 0x709).get()).get(), 0, 0);
    EXPECT_EQ(Questions().size(), rec == firm.get() ? 1u : 0u);
    EXPECT_EQ(policy->PendingCount(), rec == firm.get() ? 1 : 0);
  }
  EXPECT_EQ(Questions()[0].SubCode(), 1);  // the kind of a recording of type 13
  // Takes the hand-set recording mark off before TearDown closes the proxies.
  VideoTest::In(0)->recordingInProgressProxyM = nullptr;
  VideoTest::In(0)->SetState(kInputLiveCache);
  later.push_back(fuzzy.get());
  later.push_back(firm.get());
}

TEST_F(Policies, ExclusiveUseRanksHoldersBySessionType) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  ref<TvVideoSetupProxy> setup = CreateSetupProxy(kSessionSetup, target);
  ref<TvVideoSetupProxy> guided = CreateSetupProxy(kSessionGuidedSetup, target);
  TvVideoLocker hold(guts);
  ZelCoreArray list(pool, kOwnerMom);
  policy->ListEnabledInputs(&list, 0);
  VideoTest::In(0)->AttachExclusive(guided.get());
  // The guided setup on input 0 refuses the whole list, although nothing holds input 1.
  EXPECT_EQ(policy->CanGrantExclusive(&list, setup.get()), 0);
  VideoTest::In(0)->ReleaseExclusive();
  VideoTest::In(0)->AttachExclusive(setup.get());
  // The other way round the guided setup is granted over the plain one, so the rank works in one
  // direction only.
  EXPECT_EQ(policy->CanGrantExclusive(&list, guided.get()), 1);
  EXPECT_EQ(policy->CanGrantExclusive(&list, setup.get()), 0);  // equal types do not share
  VideoTest::In(0)->ReleaseExclusive();
  later.push_back(setup.get());
  later.push_back(guided.get());
}

TEST_F(Policies, ToggleTakesTheMostRecentlyUsedIdleInput) {
  ref<TvVideoPolicy> policy = Policy(kTvPolicyToggle);
  // Made beside the manager's own policy and not set on it, so both choosers judge the same inputs
  // at the same moment.
  ref<TvVideoPolicy> leap = CreateTvVideoPolicy(kTvPolicyLeapfrog, guts.get());
  TvVideoLocker hold(guts);
  // Only the order of the two times matters. Input 0 was used later, so toggle takes it and
  // leapfrog takes input 1.
  ZelTime t1(1000 * ZelTime::kNsPerSec), t2(2000 * ZelTime::kNsPerSec);
  VideoTest::In(1)->NoteUserActivity(&t1);
  VideoTest::In(0)->NoteUserActivity(&t2);
  ref<TuningData> wanted = Tuning(Channel(9, 0x709).get());
  EXPECT_EQ(policy->ChooseLiveInput(viewer.get(), wanted.get()), VideoTest::In(0));
  EXPECT_EQ(leap->ChooseLiveInput(viewer.get(), wanted.get()), VideoTest::In(1));
  // An input already on the channel wins for both.
  VideoTest::In(1)->SetTuningData(wanted.get());
  // By use alone toggle would name input 0 again, as above; the matching channel turns its choice
  // to input 1.
  EXPECT_EQ(policy->ChooseLiveInput(viewer.get(), wanted.get()), VideoTest::In(1));
}

}  // namespace
