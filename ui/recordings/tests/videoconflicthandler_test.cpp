// The answers to the video manager's questions on each kind of screen: what
// is answered, held or ignored on arrival, the two-second hold and the time
// a dialog gets, the immediate answers of a screen without a handler, and
// the dialogs of the watching, signal-strength, program-actions and set-up
// screens, read back through the state dump.
#include "ui/recordings/videoconflicthandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitime.h"
#include "runtime/zeltime.h"
#include "ui/recordings/tests/recordingsfixture.h"

namespace {

using Handler = VxVideoConflictHandlerUtil;

// Catches the answers instead of sending them and runs on a clock the test moves by hand, so the
// hold can be checked to the tick without waiting.
class ProbeHandler : public Handler {
 public:
  using Handler::Handler;
  std::vector<EvtEvent> answers;
  // In time-base ticks, the unit Ticks() returns. It stands still until a test adds to it.
  uint64_t now = 1;

 protected:
  void SendAnswer(const EvtEvent& answer) override { answers.push_back(answer); }
  uint64_t ReadTimeBase() override { return now; }
};

// Lets a test choose whether purchase is offered, which decides between the dialogs with two and
// with three choices on the program-actions screen.
class Purchase : public VideoConflictPurchaseMenu {
 public:
  explicit Purchase(int32_t offers) : offersM(offers) {}
  int32_t FOffersPurchase() const override { return offersM; }
  int32_t offersM;
};

constexpr uint32_t kSession = 0x51;
constexpr int32_t kChannelNumber = 805;

// The question's code travels as the event's sub-code. By default it allows 30 seconds and has no
// priority; seconds and priority are stored in one byte each, so they must stay within 0 to 255.
EvtEvent Question(int32_t code, int32_t seconds = 30, int32_t priority = 0) {
  EvtEvent e = EvtEvent::Make(73, static_cast<uint16_t>(code));
  e.SetWord(Handler::kWordSession, kSession);
  e.SetWord(Handler::kWordChannel, 0);  // by number
  e.SetWord(Handler::kWordChannelIndex, kChannelNumber);
  e.SetByte(Handler::kBytePriority, static_cast<uint8_t>(priority));
  e.SetByte(Handler::kByteSeconds, static_cast<uint8_t>(seconds));
  return e;
}

// What was sent: 'A' accept, 'R' refuse, each with the session id.
std::string Answers(const ProbeHandler& h) {
  // One letter for each answer sent, in order, so comparing with "A" also proves that there was no
  // second answer, and "" that there was none.
  std::string out;
  for (const EvtEvent& e : h.answers) {
    EXPECT_EQ(e.Word(1), kSession);
    out += e.Word(0) == Handler::kAnswerAccept ? 'A' : e.Word(0) == Handler::kAnswerRefuse ? 'R' : '?';
  }
  return out;
}

struct VideoConflictTest : rectest::RecordingsVolume {
  // A second is 10^12 divided by the time-base factor in ticks: a factor of 1000 would give
  // 1,000,000,000. The calibration comes first because the factor is read right after it.
  static uint64_t Ticks(int64_t seconds) {
    ZelCalibrateTimeBase();
    return static_cast<uint64_t>(seconds * 1000000000000LL / ZelTimeBaseFactor());
  }
  // Each case takes a new handler, so no held question or event count carries over from the one
  // before.
  ref<ProbeHandler> Make(int32_t mode) { return new (pool) ProbeHandler(mode); }
  // The heartbeat two seconds after the last hold.
  int32_t Beat(ProbeHandler* h, int32_t* answered, std::vector<int32_t> keys = {}) {
    h->now += Ticks(Handler::kHoldSeconds);
    Snap();
    // The keys go in before the heartbeat because the dialog is run and answered inside that call;
    // pressed afterwards, they would come too late.
    for (int32_t key : keys) Press(key);
    return h->OnHeartbeat(answered);
  }
  static std::vector<std::string> Choices(std::initializer_list<RmId> ids) {
    std::vector<std::string> out;
    for (RmId id : ids) out.push_back(Res(id));
    return out;
  }
};

TEST_F(VideoConflictTest, OnArrivalEachCodeIsAnsweredHeldOrIgnoredByScreen) {
  struct Case {
    // Code, screen, answers sent at once, whether the question is held, and the event count after
    // it. Code 2 shows the difference: watching and signal strength accept it on arrival, while
    // program actions holds it.
    int32_t code, mode;
    const char* answers;
    int32_t holding, events;
  } cases[] = {
      {0, Handler::kModeWatching, "", 0, 1},
      {0, Handler::kModeSetup, "", 1, 1},
      {2, Handler::kModeWatching, "A", 0, 1},
      {2, Handler::kModeSignal, "A", 0, 1},
      {2, Handler::kModeActions, "", 1, 1},
      {4, Handler::kModeSignal, "", 1, 1},
      {9, Handler::kModeActions, "", 0, 1},
      {9, Handler::kModeWatching, "", 1, 1},
      {17, Handler::kModeSetup, "", 1, 1},
      {11, Handler::kModeSignal, "", 0, 0},
      {20, Handler::kModeActions, "A", 0, 1},
  };
  for (const Case& c : cases) {
    ref<ProbeHandler> h = Make(c.mode);
    h->HandleVideoSessionEvent(Question(c.code), nullptr, nullptr);
    EXPECT_EQ(Answers(*h), c.answers) << c.code << " on " << c.mode;
    EXPECT_EQ(h->FHolding(), c.holding) << c.code << " on " << c.mode;
    EXPECT_EQ(h->GetEventCount(), c.events) << c.code << " on " << c.mode;
  }
  EXPECT_TRUE(LoggedText("VxVideoConflictHandlerUtil unexpected conflict code 20"));

  // Code 11 only clears the count: what is held stays held.
  ref<ProbeHandler> h = Make(Handler::kModeSetup);
  h->HandleVideoSessionEvent(Question(9), nullptr, nullptr);
  // The first question leaves one event counted and itself held; this one sets the count back to 0
  // and leaves the held one alone.
  h->HandleVideoSessionEvent(Question(11), nullptr, nullptr);
  EXPECT_EQ(h->FHolding(), 1);
  EXPECT_EQ(h->GetEventCount(), 0);
  EXPECT_EQ(h->GetHeldEvent().SubCode(), 9);
}

// The question comes from the viewer's own channel change; unanswered, the
// recording keeps its tuner, as the video manager decides at its deadline.
TEST_F(VideoConflictTest, AWatchingScreenAsksAtOnceAndUnansweredTheRecordingKeepsItsTuner) {
  struct Case {
    int32_t code;
    // With no key, or SELECT alone, the result is a refusal, and DOWN then SELECT accepts; so the
    // dialog starts on the refusing choice and also falls back to it.
    std::vector<int32_t> keys;
    const char* answers;
    RmId header;
    std::string text;
  } cases[] = {
      // No time left is too little for any other dialog, not for this one.
      {1, {}, "R", 0x300038, UiFormatRes(0x30003C, {Res(0x20099), "805", ""})},
      {1, {kKeySelect}, "R", 0x300038, UiFormatRes(0x30003C, {Res(0x20099), "805", ""})},
      {1, {kKeyDown, kKeySelect}, "A", 0x300038, UiFormatRes(0x30003C, {Res(0x20099), "805", ""})},
      {3, {}, "R", 0x300039, UiFormatRes(0x30003D, {Res(0x300019), "805", Res(0x30003F)})},
      {6, {}, "R", 0x300039, UiFormatRes(0x30003D, {Res(0x30001B), "805", Res(0x30003E)})},
      {8, {}, "R", 0, ""},
  };
  for (const Case& c : cases) {
    ref<ProbeHandler> h = Make(Handler::kModeWatching);
    Snap();
    // Pressed ahead of the question, since this dialog is run inside HandleVideoSessionEvent and
    // not on a later heartbeat.
    for (int32_t key : c.keys) Press(key);
    // Zero seconds are given on purpose, to show that this dialog comes up all the same.
    h->HandleVideoSessionEvent(Question(c.code, 0), nullptr, nullptr);
    EXPECT_EQ(Answers(*h), c.answers) << c.code;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, c.header ? Res(c.header) : "") << c.code;
    EXPECT_EQ(shown.text, c.text) << c.code;
    EXPECT_EQ(shown.choices, Choices({0x30003A, 0x30003B})) << c.code;
    EXPECT_EQ(h->FHolding(), 0);
    EXPECT_EQ(h->GetEventCount(), 0);
  }
}

TEST_F(VideoConflictTest, HeldQuestionsWaitTwoSecondsAndEachLaterOneShortensTheDialog) {
  ref<ProbeHandler> h = Make(Handler::kModeWatching);
  h->HandleVideoSessionEvent(Question(9, 30), nullptr, nullptr);
  h->HandleVideoSessionEvent(Question(10, 30, 1), nullptr, nullptr);
  // The one with priority replaces the first; one without keeps it but
  // starts the wait again.
  EXPECT_EQ(h->GetHeldEvent().SubCode(), 10);
  // Two events have come in, and each takes the two-second hold off the time: 30 - 2 * 2 = 26.
  EXPECT_EQ(h->UnpackSessionEvent(h->GetHeldEvent()).seconds, 30 - 4);
  h->now += Ticks(1);
  h->HandleVideoSessionEvent(Question(12, 30), nullptr, nullptr);
  EXPECT_EQ(h->GetHeldEvent().SubCode(), 10);
  // The third event is not the one held, yet it counts: 30 - 3 * 2 = 24.
  EXPECT_EQ(h->UnpackSessionEvent(h->GetHeldEvent()).seconds, 30 - 6);
  int32_t answered = -1;
  // One tick short of the hold, counted from the third question. Nearly three seconds have passed
  // since the second one, so an answer here would mean that the wait had not started again.
  h->now += Ticks(Handler::kHoldSeconds) - 1;
  EXPECT_EQ(h->OnHeartbeat(&answered), 0);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(Answers(*h), "");
  // Handled: without the recording's entry the watching screen refuses.
  h->now += 1;
  // The return value says that a held question was dealt with. The call after it returns 0, since
  // nothing is held any more.
  EXPECT_EQ(h->OnHeartbeat(&answered), 1);
  EXPECT_EQ(Answers(*h), "R");
  EXPECT_EQ(h->FHolding(), 0);
  EXPECT_EQ(h->GetEventCount(), 0);
  EXPECT_EQ(h->OnHeartbeat(&answered), 0);
  // Many events leave no time below zero.
  for (int32_t i = 0; i < 20; i++) h->HandleVideoSessionEvent(Question(9, 30), nullptr, nullptr);
  // The count began again at 0 after the answer, so twenty events would take 40 from 30 seconds;
  // the result stops at 0 instead of going to -10.
  EXPECT_EQ(h->UnpackSessionEvent(h->GetHeldEvent()).seconds, 0);
}

TEST_F(VideoConflictTest, AScreenWithoutAHandlerAnswersOnceByCode) {
  struct Case {
    // The codes of a row share one screen and one answer. Codes 2, 9 and 17 appear twice: accepted
    // on a set-up screen, refused in mode 4.
    std::vector<int32_t> codes;
    int32_t mode;
    const char* answer;
  } cases[] = {
      {{0, 1, 3, 4, 5, 6, 11}, Handler::kModeWatching, "R"},
      {{2, 9, 10, 12, 13, 14, 15, 16, 17}, Handler::kModeSetup, "A"},
      {{2, 9, 17}, 4, "R"},
      // An unexpected code is accepted, once: never a refusal after it.
      {{7, 8, 18, 20}, Handler::kModeWatching, "A"},
  };
  for (const Case& c : cases)
    for (int32_t code : c.codes) {
      ref<ProbeHandler> h = Make(c.mode);
      // No clock step or heartbeat follows, so the answer has to come from this call itself.
      h->AnswerAtOnce(Question(code));
      EXPECT_EQ(Answers(*h), c.answer) << code << " on " << c.mode;
    }
  EXPECT_TRUE(LoggedText("VxVideoConflictHandlerUtil unexpected conflict code 7"));
}

TEST_F(VideoConflictTest, TheSignalStrengthScreenAsksOnlyWithSevenSecondsLeft) {
  struct Case {
    // The one event takes two seconds off before the dialog is considered: 30 leaves 28, enough to
    // ask, while 6 leaves 4, and code 0 is refused without a dialog.
    int32_t code, seconds;
    std::vector<int32_t> keys;
    const char* answers;
    // What the heartbeat reports through its argument, which is not the same as having sent
    // something: code 12 sends an accept after its dialog and still reports 0.
    int32_t answered;
    RmId header;
    std::vector<std::string> choices;
  } cases[] = {
      {0, 30, {kKeyLeft}, "R", 1, 0x300040, Choices({0x300042, 0x300043})},
      {0, 30, {kKeySelect}, "A", 1, 0x300040, Choices({0x300042, 0x300043})},
      {0, 6, {}, "R", 0, 0, {}},
      {4, 30, {kKeyDown, kKeySelect}, "A", 1, 0x300038, Choices({0x300046, 0x300045})},
      {12, 30, {kKeyLeft}, "A", 0, 0x300047, Choices({0x300049, 0x30004A})},
      {16, 30, {}, "R", 0, 0, {}},
  };
  for (const Case& c : cases) {
    ref<ProbeHandler> h = Make(Handler::kModeSignal);
    h->HandleVideoSessionEvent(Question(c.code, c.seconds), nullptr, nullptr);
    int32_t answered = -1;
    // Empties the dump first, so a case without a dialog is seen to show nothing rather than the
    // dialog of the case before.
    ClearDump();
    EXPECT_EQ(Beat(h.get(), &answered, c.keys), 1) << c.code;
    // Lets the context manager work off what is queued before the dump is read and the next case
    // begins.
    contexts->FlushQueue();
    EXPECT_EQ(Answers(*h), c.answers) << c.code << " " << c.seconds;
    EXPECT_EQ(answered, c.answered) << c.code << " " << c.seconds;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, c.header ? Res(c.header) : "") << c.code;
    EXPECT_EQ(shown.choices, c.choices) << c.code;
  }
}

TEST_F(VideoConflictTest, TheActionsScreenNeedsItsShowingAndTheSetUpScreensGoOn) {
  // No showing: nothing is sent; the video manager decides on its own.
  ref<ProbeHandler> actions = Make(Handler::kModeActions);
  // The purchase menu is given but the showing is null, so it is the missing showing alone that
  // keeps the answer back. The heartbeat still counts the question as dealt with and returns 1.
  actions->HandleVideoSessionEvent(Question(0), new (pool) Purchase(0), nullptr);
  int32_t answered = -1;
  EXPECT_EQ(Beat(actions.get(), &answered), 1);
  EXPECT_EQ(Answers(*actions), "");

  ref<DbShowing> showing;
  // Made outside the database and without a program, so the dialogs that name the showing use the
  // text of 0x20124 for its title.
  DbShowingBase::NewDetached(&showing, pool, 12000, 1800, 36000);
  const std::string untitled = Res(0x20124);
  struct Case {
    // Whether purchase is offered, then code and seconds. Code 0 with the same LEFT key gives two
    // choices without an offer and three with one, and is refused in both.
    int32_t offers, code, seconds;
    std::vector<int32_t> keys;
    const char* answers;
    RmId header;
    std::string text;
    std::vector<std::string> choices;
  } cases[] = {
      {0, 0, 30, {kKeyLeft}, "R", 0x30002D, UiFormatRes(0x30002E, {untitled}), Choices({0x30002F, 0x300030})},
      {0, 0, 30, {kKeySelect}, "A", 0x30002D, UiFormatRes(0x30002E, {untitled}), Choices({0x30002F, 0x300030})},
      {0, 5, 30, {kKeyDown, kKeySelect}, "A", 0x300039, UiFormatRes(0x300034, {Res(0x30001B), Res(0x300036)}),
       Choices({0x300033, 0x300035})},
      {1, 0, 30, {kKeyLeft}, "R", 0x300027, UiFormatRes(0x300028, {untitled}), Choices({0x30002A, 0x30002C, 0x11002C})},
      {1, 2, 30, {kKeyUp, kKeySelect}, "A", 0x300027, UiFormatRes(0x300029, {Res(0x20099)}),
       Choices({0x30002C, 0x30002B, 0x11002C})},
      {1, 2, 6, {}, "R", 0, "", {}},
  };
  for (const Case& c : cases) {
    ref<ProbeHandler> h = Make(Handler::kModeActions);
    // A new purchase menu and the same showing go with each question; the handler has to keep them
    // until the heartbeat, where the dialog is built.
    h->HandleVideoSessionEvent(Question(c.code, c.seconds), new (pool) Purchase(c.offers), showing.get());
    ClearDump();
    EXPECT_EQ(Beat(h.get(), &answered, c.keys), 1);
    contexts->FlushQueue();
    EXPECT_EQ(Answers(*h), c.answers) << c.offers << " " << c.code;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, c.header ? Res(c.header) : "") << c.offers << " " << c.code;
    EXPECT_EQ(shown.text, c.text) << c.offers << " " << c.code;
    EXPECT_EQ(shown.choices, c.choices) << c.offers << " " << c.code;
    // The references are given up with the answer (code 2 keeps them).
    if (c.code == 2) continue;
    int32_t again = -1;
    // Asked again with both references null. Had the handler kept the earlier showing, a second
    // answer would be added and the one-letter comparison would fail.
    h->HandleVideoSessionEvent(Question(c.code, c.seconds), nullptr, nullptr);
    EXPECT_EQ(Beat(h.get(), &again), 1);
    EXPECT_EQ(Answers(*h), c.answers) << "nothing more without the showing";
  }

  // Set-up screens: codes 0 and 2 go on after the wait; a conflict whose
  // recording cannot be found goes on too.
  for (int32_t code : {0, 2, 1}) {
    ref<ProbeHandler> h = Make(Handler::kModeSetup);
    h->HandleVideoSessionEvent(Question(code), nullptr, nullptr);
    // The clock has not moved since the question, so this heartbeat must leave it waiting.
    EXPECT_EQ(h->OnHeartbeat(&answered), 0) << code;
    EXPECT_EQ(Answers(*h), "") << code;
    EXPECT_EQ(Beat(h.get(), &answered), 1) << code;
    EXPECT_EQ(Answers(*h), "A") << code;
  }
}

// A lineup with channels 805 and 806 and a recording of "News" on 805,
// with the lists the recorder and the guide keep.
struct WatchingTest : VideoConflictTest {
  // The recording stored last. Soon reads it at the time of the call, so questions built after
  // another Store name the newer one.
  DbObjId recording = DbNullObjId;
  // The start as stored, in whole seconds; At() formats it for the expected texts.
  ZelTime start;

  DbObjId stationRef = DbNullObjId, programRef = DbNullObjId;

  // The lineup and the program, then the lists over them.
  void Lineup() {
    // Kept outside the job so that the first station's id can be read once the job has committed.
    ref<DbStation> stations[2];
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus st = DbSetup::New(&setup)) return st;
                if (ZelStatus st = DbSignalSource::New(setup.get(), &source)) return st;
                setup->AddSource(source.get());
                // The first pass makes KONE on 805 and the second KTWO on 806. The channel is made
                // under the setup and must also be added to the signal source.
                for (int32_t i = 0; i < 2; i++) {
                  const char* call = i ? "KTWO" : "KONE";
                  if (ZelStatus st = DbStation::New(Text(call).get(), Text(call).get(), &stations[i])) return st;
                  ref<DbChannel> channel;
                  if (ZelStatus st = DbChannel::New(setup.get(), kChannelNumber + i, stations[i].get(), &channel))
                    return st;
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    stationRef = stations[0] ? stations[0]->GetObjectRef() : DbNullObjId;
    programRef = Program("News");
    // The recording list learns of recordings stored from here on.
    cacheM = nullptr;
    // The fixture's own reference is released before the manager is destroyed, and a new one is
    // made with the recording and channel lists.
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList | kDbCacheChannelList, 0, 0, &cacheM);
  }
  // A scheduled recording of "News" on 805 ten minutes from now.
  void Store(int32_t tunerBehavior) {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    // Ten minutes is 600 seconds, split into the day and the second of the day that the showing
    // stores.
    ZelTime(now.Value() + 600 * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    // Built again from the two parts, which drops the fraction of a second, so the expected texts
    // use the very time the showing has.
    start.FromDaySeconds(day, second);
    // A second Store reuses the lineup; making it again would add channels 805 and 806 twice.
    if (stationRef.idFile == 0) Lineup();
    ASSERT_EQ(DbRetryJob(pool, [&]() -> ZelStatus {
                ref<DbCacheList> cached;
                if (ZelStatus st = cacheM->GetRecordingList(&cached)) return st;
                // The recording goes in through the list's updater rather than as a bare object,
                // so the cached list the handler looks in takes it up as well.
                ref<DbRecordingListUpdater> u =
                    DbRecordingListUpdater::CreateEmpty(static_cast<DbRecordingList*>(cached.get()));
                ref<DbRecording> r = u->GetRecording();
                r->SetState(6);
                r->SetSelectionType(3);
                ref<DbShowing> showing = u->GetShowing();
                showing->SetDate(day);
                showing->SetTime(second);
                showing->SetDuration(1800);
                ref<DbProgram> program;
                ref<DbStation> station;
                if (ZelStatus st = DbProgramBase::Fetch(programRef, &program)) return st;
                if (ZelStatus st = DbStationBase::Fetch(stationRef, &station)) return st;
                showing->SetProgram(program.get());
                showing->SetStation(station.get());
                ref<DbRecordingBehavior> b = u->GetRecordingBehavior();
                b->SetDiskBehavior(1);
                b->SetTunerBehavior(tunerBehavior);
                ZelStatus st = u->Update();
                // Taken over on success only, so after a failed update the id is still that of the
                // recording before, or null.
                if (st == kZelOk) recording = u->GetRecording()->GetObjectRef();
                return st;
              }),
              0);
  }
  EvtEvent Soon(int32_t code, int32_t seconds, int32_t priority) {
    EvtEvent e = Question(code, seconds, priority);
    e.SetWord(Handler::kWordRecording, recording.idFile);
    return e;
  }
  // Formats the start in local time and by the 12 or 24 hour setting, so the expected texts hold
  // in any time zone.
  std::string At() {
    UiTime t;
    t.FromZelTime(start);
    t.ToLocal();
    ref<ZelString> s;
    FormatTimeOfDay(&s, t, pool, UiTwentyFourHourClock(), false, 0, false, false);
    return Str(s);
  }
};

TEST_F(WatchingTest, TheDialogNamesTheRecordingItsChannelAndTime) {
  Store(1);
  // A failed assertion inside Store ends Store but not the test, so the test stops here itself if
  // there is no recording.
  ASSERT_NE(recording.idFile, 0u);
  int32_t answered = -1;
  // Too little time: no answer; the video manager's own deadline decides.
  ref<ProbeHandler> h = Make(Handler::kModeWatching);
  // Six seconds less two for the event leave four, too few for the dialog. The question is still
  // used up, as the heartbeat's 1 shows.
  h->HandleVideoSessionEvent(Soon(9, 6, 1), nullptr, nullptr);
  EXPECT_EQ(Beat(h.get(), &answered), 1);
  EXPECT_EQ(Answers(*h), "");
  contexts->FlushQueue();

  const std::string channel = "805 KONE";
  struct Case {
    // Code and priority, keys, answer, then what the dialog shows. LEFT gives "A" in these cases,
    // so the recording goes ahead when the viewer backs out; DOWN then SELECT on code 10 takes the
    // second choice and refuses.
    int32_t code, priority;
    std::vector<int32_t> keys;
    const char* answers;
    RmId header;
    std::string text;
    std::vector<std::string> choices;
  } cases[] = {
      {9, 1, {kKeyLeft}, "A", 0x300011, UiFormatRes(0x300013, {At(), "News", channel}),
       {UiFormatRes(0x30001E, {At()}), Res(0x300020)}},
      {10, 1, {kKeyDown, kKeySelect}, "R", 0x300011, UiFormatRes(0x300015, {At(), "News", channel}),
       {UiFormatRes(0x30001E, {At()}), Res(0x300020)}},
      {13, 0, {kKeyLeft}, "A", 0x300012, UiFormatRes(0x300018, {"News", channel, At(), Res(0x30001A)}),
       {Res(0x30001F), Res(0x300023)}},
      {14, 1, {kKeyLeft}, "A", 0x300012, UiFormatRes(0x300017, {At(), Res(0x30001B)}),
       {UiFormatRes(0x30001E, {At()}), Res(0x300024)}},
  };
  // The row number on which the first dialog starts is taken as the reference, so no absolute
  // number is assumed; the other cases must match it.
  int32_t firstRow = -1;
  for (const Case& c : cases) {
    h = Make(Handler::kModeWatching);
    h->HandleVideoSessionEvent(Soon(c.code, 30, c.priority), nullptr, nullptr);
    EXPECT_EQ(Beat(h.get(), &answered, c.keys), 1);
    EXPECT_EQ(Answers(*h), c.answers) << c.code;
    Shown shown = Collect();
    EXPECT_EQ(shown.header, Res(c.header)) << c.code;
    EXPECT_EQ(shown.text, c.text) << c.code;
    EXPECT_EQ(shown.choices, c.choices) << c.code;
    if (firstRow < 0) firstRow = shown.selection;
    EXPECT_EQ(shown.selection, firstRow) << c.code;
  }

  // Without priority the question names the channel watched now by its
  // object reference, the recording's by the same object's first index.
  DbObjId kone = DbNullObjId, ktwo = DbNullObjId;
  // Looks both channels up by number, to get the references that the question below carries.
  ASSERT_EQ(DbRetryJob(pool, [&]() -> ZelStatus {
              ref<DbChannelList> list;
              ref<DbChannelListItem> a, b;
              if (ZelStatus st = DbGetChannelList(&list)) return st;
              if (ZelStatus st = list->GetChannelByNumber(kChannelNumber, -1, &a)) return st;
              if (ZelStatus st = list->GetChannelByNumber(kChannelNumber + 1, -1, &b)) return st;
              kone = a->GetChannelRef();
              ktwo = b->GetChannelRef();
              return kZelOk;
            }),
            0);
  // The question has room for one object and two indexes into it, so it can name both channels
  // only if they belong to the same object.
  ASSERT_EQ(kone.idFile, ktwo.idFile);
  EvtEvent byRef = Soon(16, 30, 0);
  // Replaces the 0 with which Question() names a channel by its number; the next word is then an
  // index within this object and no longer 805.
  byRef.SetWord(Handler::kWordChannel, kone.idFile);
  byRef.SetWord(Handler::kWordChannelIndex, static_cast<uint32_t>(kone.idSubobject));
  // The second index is that of 806, the channel watched now, which is why the expected text opens
  // with "806 KTWO" and names 805 as the recording's.
  byRef.SetWord(Handler::kWordSecondIndex, static_cast<uint32_t>(ktwo.idSubobject));
  h = Make(Handler::kModeWatching);
  h->HandleVideoSessionEvent(byRef, nullptr, nullptr);
  EXPECT_EQ(Beat(h.get(), &answered, {kKeyLeft}), 1);
  EXPECT_EQ(Answers(*h), "A");
  Shown shown = Collect();
  // Nothing is on the air on 806: no title for it.
  EXPECT_EQ(shown.text, UiFormatRes(0x300014, {"806 KTWO", "", At(), "News", channel}));
  EXPECT_EQ(shown.choices, (std::vector<std::string>{Res(0x30001F), Res(0x300021)}));

  // A recording of tuner behaviour 4 starts on, and defaults to, watching.
  Store(4);
  // Both ways out must give the same answer: LEFT takes the default and SELECT the row the dialog
  // starts on. With tuner behaviour 1 the same LEFT on code 9 accepted.
  for (int32_t key : {kKeyLeft, kKeySelect}) {
    h = Make(Handler::kModeWatching);
    h->HandleVideoSessionEvent(Soon(9, 30, 1), nullptr, nullptr);
    EXPECT_EQ(Beat(h.get(), &answered, {key}), 1);
    EXPECT_EQ(Answers(*h), "R") << key;
    // One row below the start of the earlier dialogs, that is on the second choice, the one that
    // refuses the recording.
    EXPECT_EQ(Collect().selection, firstRow + 1) << key;
  }
}

}  // namespace
