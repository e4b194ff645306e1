// The signal meter on the satellite video manager with the simulated card:
// the tuners it holds and tunes (the card's channel changes are the
// oracle), the queries in turn, what the card's reports show and what bad
// ones leave alone, the option rows by dish, the hidden tuner choice, and
// a booting guide paused while it is open.
#include "ui/satellite/setupsignalstrength.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/meter.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/optionlists.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/tests/signalbox.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;
using sigtest::ProbeSignal;
using sigtest::Utf8Of;

// Keeps the questions handed to it.
class KeptConflicts : public VideoConflictHandler {
 public:
  std::vector<uint16_t> questions;
  void HandleVideoSessionEvent(const EvtEvent& event, VideoConflictPurchaseMenu*, DbShowing*) override {
    questions.push_back(event.SubCode());
  }
  int32_t OnHeartbeat(int32_t*) override { return 0; }
  void AnswerAtOnce(const EvtEvent&) override {}
  int32_t HandlePolicyEvent(const EvtEvent&, int32_t, DbRecordingListItem*) override { return kPolicyGoOn; }
};

struct SignalTest : sigtest::SignalBox {};

TEST_F(SignalTest, ADualDishHoldsBothTunersTunesThemAndAsksInTurn) {
  Dish(2, 2);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  EXPECT_EQ(s->GetIdleTimeout(), SetupSignalStrength::kIdleSeconds);
  EXPECT_EQ(s->GetTunerCount(), 2);
  EXPECT_EQ(s->GetSatRow(), 0);
  EXPECT_EQ(s->GetTpRow(), 1);
  EXPECT_EQ(s->GetDoneRow(), 2);
  EXPECT_EQ(s->GetOptions()->GetSelection(), 2);
  EXPECT_EQ(Utf8Of(s->GetSatChoices()), "101\xC2\xB0 W|0|119\xC2\xB0 W|1|");
  const std::string tp = Utf8Of(s->GetTpChoices());
  EXPECT_EQ(tp.rfind("      1|1|      2|2|", 0), 0u) << tp;
  EXPECT_NE(tp.find("      9|9|     10|10|"), std::string::npos) << tp;
  EXPECT_EQ(s->sounds, std::vector<int32_t>{13});
  // The tone is loaded once both tuners are held: the meter's pitch is heard.
  EXPECT_EQ(s->tone, std::vector<int32_t>{1});
  // Both inputs tuned through the card: satellite 0, transponder 1.
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= 2; }));
  auto changes = Written(kCamChannelChange);
  EXPECT_FALSE(Second(changes[0]));
  EXPECT_TRUE(Second(changes[1]));
  EXPECT_EQ(s->FAcceptSignal(), 0);
  FinishTuning();
  EXPECT_EQ(s->FAcceptSignal(), 1);

  // One query every fourth beat, to each tuner in turn; the card's default
  // answer reports nothing.
  Beat(1, 1);
  Beat(3, 0);
  EXPECT_EQ(Written(kCamQuerySignalStrength).size(), 1u);
  Report(150, 1);
  Beat(1, 1);
  auto queries = Written(kCamQuerySignalStrength);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(Second(queries[0]));
  EXPECT_TRUE(Second(queries[1]));
  // Shown at most 100, on the second tuner's row only.
  EXPECT_EQ(Value(1), "100");
  EXPECT_EQ(s->GetPeak(1), 100);
  EXPECT_EQ(s->GetLock(1), 1);
  EXPECT_EQ(s->GetMeter(1)->GetTarget(), 100u);
  EXPECT_NE(Line(1).find(Res(0x220037)), std::string::npos) << Line(1);
  EXPECT_NE(Line(0).find(Res(0x220036)), std::string::npos) << Line(0);
  EXPECT_EQ(s->GetPeak(0), 0);
  EXPECT_EQ(s->GetLoudMeter(), 1);

  // Leaving stops the tone and lets it go.
  s->Exit(nullptr);
  entered = false;
  EXPECT_EQ(s->sounds.back(), 14);
  EXPECT_EQ(s->tone, (std::vector<int32_t>{1, 0}));
}

TEST_F(SignalTest, BadReportsChangeNothingAndTheBestOnlyRises) {
  Dish(2, 2);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= 2; }));

  // Before the tuning is done reports are taken but not shown.
  Report(60, 1);
  Beat(1, 1);  // tuner 0
  EXPECT_EQ(s->GetPeak(0), 0);
  EXPECT_EQ(s->GetMeter(0)->GetTarget(), 0u);
  FinishTuning();

  struct Case {
    const char* name;
    Bytes answer;  // the card's answer to both tuners' queries
    int32_t value, peak, lock;
  } cases[] = {
      {"a report", CardMessage(kCamSignalStrengthReport, 32, 0, {70, 0}), 70, 70, 0},
      {"a weaker one leaves the best", CardMessage(kCamSignalStrengthReport, 32, 0, {40, 1}), 40, 70, 1},
      {"a short report reads as nothing", CardMessage(kCamSignalStrengthReport, 12, 0), 0, 70, 0},
      {"another message is not a report", CardMessage(kCamChannelChangeResponse, 32, 0, {99, 1}), 0, 70, 0},
  };
  for (const Case& c : cases) {
    peer->Answer(kCamQuerySignalStrength, c.answer);
    Beat(4, 1);  // tuner 1
    Beat(4, 1);  // tuner 0
    for (int32_t t = 0; t < 2; t++) {
      EXPECT_EQ(s->GetMeter(t)->GetTarget(), static_cast<uint32_t>(c.value)) << c.name << t;
      EXPECT_EQ(s->GetPeak(t), c.peak) << c.name << t;
      EXPECT_EQ(s->GetLock(t), c.lock) << c.name << t;
    }
  }
  // Equal values: the first tuner's meter carries the tone.
  Report(55, 0);
  Beat(4, 1);
  EXPECT_EQ(s->GetLoudMeter(), 1);
  Beat(4, 1);
  EXPECT_EQ(s->GetMeter(0)->GetTarget(), 55u);
  EXPECT_EQ(s->GetMeter(1)->GetTarget(), 55u);
  EXPECT_EQ(s->GetLoudMeter(), 0);
}

// The dump is how a box without a screen to look at reads its meters: each
// tuner's line, best and current value, in tuner order.
TEST_F(SignalTest, TheDumpHoldsEachTunersLineBestAndCurrentValue) {
  Dish(2, 2);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= 2; }));
  FinishTuning();
  Report(87, 1);
  Beat(1, 1);  // tuner 0
  ASSERT_EQ(s->GetMeter(0)->GetTarget(), 87u);

  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  ASSERT_NE(file, nullptr);
  {
    ZelDumper dumper(file);
    s->DumpState(&dumper);
  }
  fclose(file);
  const std::string dump(text, size);
  free(text);
  // The text dumped under each name, in the order they come.
  auto texts = [&](const std::string& name) {
    std::vector<std::string> found;
    for (size_t at = dump.find(name + " {"); at != std::string::npos; at = dump.find(name + " {", at + 1)) {
      size_t open = dump.find("pTextM {", at);
      size_t close = open == std::string::npos ? open : dump.find("}\n", open);
      if (close != std::string::npos) found.push_back(dump.substr(open + 8, close - open - 8));
    }
    return found;
  };
  EXPECT_EQ(texts("pValueCtrlM"), (std::vector<std::string>{"87", "0"})) << dump;
  EXPECT_EQ(texts("pPeakCtrlM"), (std::vector<std::string>{"Best 87", "Best 0"})) << dump;
  EXPECT_EQ(texts("pLineCtrlM"), (std::vector<std::string>{Line(0), Line(1)})) << dump;
  EXPECT_NE(Line(0).find(", locked"), std::string::npos) << Line(0);
  EXPECT_NE(dump.find("pInfoCtrlM {"), std::string::npos) << dump;
}

// A report naming an input the screen does not hold has no meter to show
// it on: it is taken and dropped.
TEST_F(SignalTest, AReportForATunerNotHeldIsDropped) {
  Dish(1, 1);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  ASSERT_EQ(s->GetTunerCount(), 1);
  FinishTuning();
  Bytes report = CardMessage(kCamSignalStrengthReport | kCamInputFlag, 32, 0x4242, {80, 1});
  peer->Send(report);
  ASSERT_TRUE(cardtest::WaitFor([&] { return sink->nCountM >= 1; }));
  s->OnCardMessage(sink->aEventsM[handed++]);
  EXPECT_EQ(s->GetMeter(0)->GetTarget(), 0u);
  EXPECT_EQ(s->GetPeak(0), 0);
  EXPECT_EQ(s->GetLock(0), 0);
  EXPECT_EQ(s->GetLine(1), nullptr);
  EXPECT_EQ(s->GetPeak(1), -1);
  // The taken message is gone from the cache.
  EXPECT_FALSE(cam->TakeCachedMessage(0x4242));
}

TEST_F(SignalTest, ASingleDishHasNoSatelliteRowAndEachChangeRetunes) {
  Dish(1, 1);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  EXPECT_EQ(s->GetSatRow(), -1);
  EXPECT_EQ(s->GetTpRow(), 0);
  EXPECT_EQ(s->GetDoneRow(), 1);
  std::string name = Res(0x22001A);
  name.replace(name.find("%s"), 2, "\xC2\xB0");
  EXPECT_EQ(Line(0).find(name), 9u) << Line(0);  // "Tuner 1: <name>, ..."
  FinishTuning();
  Report(50, 1);
  Beat(1, 1);
  ASSERT_EQ(s->GetPeak(0), 50);

  // On the transponder row RIGHT takes the next one and tunes to it again.
  const size_t tunings = Written(kCamChannelChange).size();
  s->OnKey(kKeyUp);
  ASSERT_EQ(s->GetOptions()->GetSelection(), 0);
  // Its arrows stand by the value, inside the rows' area: the note beside
  // the rows stays clear.
  // (Drawn again on its own: the other rows' boxes come after it.)
  ArrowControl* box = s->GetOptions()->GetValueBox();
  const Rect list = s->GetOptions()->GetList()->GetRect();
  const Rect note = SignalStrengthNoteStyle.rect;
  box->Draw(1);
  const Rect right = box->GetArrowRect(3);
  const Rect left = box->GetArrowRect(2);
  ASSERT_GT(right.Width(), 0);
  EXPECT_LE(right.right, list.right);
  EXPECT_LT(right.right, note.left);
  EXPECT_GT(right.left, list.left + s->GetOptions()->GetRowItem(0)->GetXOffset());
  EXPECT_EQ(left.Width(), 0);  // at the first transponder
  s->OnKey(kKeyRight);
  EXPECT_EQ(s->TransponderValue(), 2);
  box->Draw(1);
  const Rect leftNow = box->GetArrowRect(2);
  ASSERT_GT(leftNow.Width(), 0);
  EXPECT_LT(leftNow.right, list.left + s->GetOptions()->GetRowItem(0)->GetXOffset());
  EXPECT_GT(leftNow.left, list.left);
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() > tunings; }));
  EXPECT_EQ(s->FAcceptSignal(), 0);
  EXPECT_EQ(s->GetPeak(0), 0);
  EXPECT_EQ(s->GetLock(0), 0);
  EXPECT_NE(Line(0).find("transponder 2"), std::string::npos) << Line(0);
  // LEFT at the first transponder is refused and tunes nothing.
  s->OnKey(kKeyLeft);
  EXPECT_EQ(s->TransponderValue(), 1);
  const size_t now = Written(kCamChannelChange).size();
  s->OnKey(kKeyLeft);
  EXPECT_EQ(s->TransponderValue(), 1);
  EXPECT_EQ(Written(kCamChannelChange).size(), now);

  // SELECT jumps to the leaving row; there RIGHT moves on.
  s->OnKey(kKeySelect);
  EXPECT_EQ(s->GetOptions()->GetSelection(), 1);
  s->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 181);
}

TEST_F(SignalTest, ChangingTheSatelliteRefillsItsTranspondersAndTheHiddenKeysPickATuner) {
  Dish(3, 2);
  ProbeSignal* s = Open();
  ASSERT_EQ(s->FHeld(), 1);
  EXPECT_EQ(Utf8Of(s->GetSatChoices()), "101\xC2\xB0 W|0|119\xC2\xB0 W|1|110\xC2\xB0 W|2|");
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= 2; }));

  // The hidden sequence, then 1: only the second tuner follows changes.
  for (int32_t key : {kKeyThumbsDown, kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsUp}) s->OnKey(key);
  s->OnKey(kKeyNum0 + 1);
  EXPECT_EQ(s->GetOnlyTuner(), 1);
  const std::string firstLine = Line(0);
  size_t before = Written(kCamChannelChange).size();
  s->OnKey(kKeyUp);
  s->OnKey(kKeyUp);
  ASSERT_EQ(s->GetOptions()->GetSelection(), 0);
  s->OnKey(kKeyRight);
  s->OnKey(kKeyRight);
  // Satellite 2 has transponders 8 to 12 of which 9 and 11 are not valid.
  EXPECT_EQ(s->SatelliteValue(), 2);
  EXPECT_EQ(Utf8Of(s->GetTpChoices()), "      8|8|     10|10|     12|12|");
  EXPECT_EQ(s->TransponderValue(), 8);
  EXPECT_EQ(Utf8Of(s->GetNote()->GetText()), Res(0x220040));
  // The note wraps: its rectangle grows down from the style's to hold every
  // line, not only the first, and what hangs below the last.
  auto noteFits = [&](const char* which) {
    TextControl* note = s->GetNote();
    const Rect& style = SignalStrengthNoteStyle.rect;
    const int32_t height = note->Layout(1);
    EXPECT_GT(height, style.Height()) << which << ": more than one line";
    const Rect& rect = note->GetRect();
    EXPECT_EQ(Rect(rect.left, rect.top, rect.right, style.bottom), style) << which;
    EXPECT_GT(rect.Height(), height) << which;
    EXPECT_LT(rect.Height(), height + SignalStrengthNoteStyle.size / 2) << which;
  };
  noteFits("satellite 2");
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= before + 2; }));
  for (size_t i = before; i < Written(kCamChannelChange).size(); i++)
    EXPECT_TRUE(Second(Written(kCamChannelChange)[i])) << i;
  EXPECT_EQ(Line(0), firstLine);
  EXPECT_NE(Line(1).find("transponder 8"), std::string::npos) << Line(1);

  // 2 brings every tuner back; other digits change nothing.
  s->OnKey(kKeyNum0 + 7);
  EXPECT_EQ(s->GetOnlyTuner(), 1);
  s->OnKey(kKeyNum0 + 2);
  EXPECT_EQ(s->GetOnlyTuner(), -1);
  before = Written(kCamChannelChange).size();
  s->OnKey(kKeyLeft);
  EXPECT_EQ(s->SatelliteValue(), 1);
  ASSERT_TRUE(cardtest::WaitFor([&] { return Written(kCamChannelChange).size() >= before + 2; }));
  EXPECT_EQ(Utf8Of(s->GetNote()->GetText()), Res(0x22003F));
  noteFits("satellite 1");
}

TEST_F(SignalTest, ARefusedTunerMovesOnWithAWarning) {
  Dish(1, 1);
  ProbeSignal* s = Open();
  // Another session's events are not this screen's.
  EvtEvent other = SessionEvent(kCodeExclusiveEnded);
  other.SetWord(TvSessionEventLayout::kWordSession, other.Word(TvSessionEventLayout::kWordSession) + 100);
  s->HandleVideoSessionEvent(other);
  EXPECT_EQ(navigation->GetCurrentItem(), 180);
  EXPECT_EQ(s->FHeld(), 1);
  drain->Take();
  s->HandleVideoSessionEvent(SessionEvent(kCodeExclusiveRefused));
  EXPECT_EQ(s->FHeld(), 0);
  EXPECT_EQ(navigation->GetCurrentItem(), 181);
  bool logged = false;
  for (const std::string& r : drain->Take())
    logged |= r.find("WARNING: DENINED TUNER LOCK in Sig Strength") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(SignalTest, TheVideoManagersConflictQuestionsGoToTheScreensHandler) {
  Dish(1, 1);
  ProbeSignal* s = Open();
  EXPECT_TRUE(s->FHasConflictHandler());
  ref<KeptConflicts> kept = new (pool) KeptConflicts();
  s->UseConflictHandler(kept.get());
  s->OnEvent73(EvtEvent::Make(73, 3));
  EXPECT_EQ(kept->questions, (std::vector<uint16_t>{3}));
}

TEST_F(SignalTest, ABootingGuideIsPausedUntilItsFirstStateAndContinuesAfter) {
  Dish(1, 1);
  PVRGlobals::Create();
  fPvrGlobals = true;
  ref<VxApgStateMachine> machine = new (pool) VxApgStateMachine();
  PVRGlobals::SetApgStateMachine(machine.get());
  machine->Start();
  ASSERT_EQ(machine->FBooting(), 1);
  ProbeSignal* s = Open();
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgPaused);
  EXPECT_EQ(s->FPausedGuide(), 1);
  EXPECT_EQ(s->FMaySelect(), 0);
  EXPECT_EQ(s->FHeld(), 0);
  // Nothing happens on the beats while the guide manager still holds on.
  for (int32_t i = 0; i < 8; i++) s->OnHeartbeat();
  EXPECT_EQ(Written(kCamQuerySignalStrength).size(), 0u);

  EvtEvent progress = EvtEvent::Make(kEvtApgStatus, kApgStatusProgress);
  progress.SetByte(kApgProgressStateByte, 3);
  s->OnApgStatusFilter(progress);
  Pump();
  EXPECT_EQ(s->FHeld(), 0);
  progress.SetByte(kApgProgressStateByte, 0);
  s->OnApgStatusFilter(progress);
  Pump();
  EXPECT_EQ(s->FMaySelect(), 1);
  EXPECT_EQ(s->FHeld(), 1);
  // The same report again leaves the held tuners and their meters alone.
  s->OnApgStatusFilter(progress);
  Pump();
  EXPECT_EQ(s->FHeld(), 1);
  EXPECT_NE(s->GetMeter(0), nullptr);
  // Any other report stops the screen's beats.
  s->OnApgStatusFilter(EvtEvent::Make(kEvtApgStatus, kApgStatusStatistics));
  EXPECT_EQ(s->FMaySelect(), 0);

  s->Exit(nullptr);
  entered = false;
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgBooting);
  EXPECT_EQ(s->GetProxy(), nullptr);
  EXPECT_EQ(s->sounds.back(), 14);
}

}  // namespace
