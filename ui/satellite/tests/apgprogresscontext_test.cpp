// The guide acquisition screen: the meter's arithmetic from the guide
// manager's reports, where the screen goes on a finish or an error, the
// keys it refuses and the diagnostic line's switches.
#include "ui/satellite/apgprogresscontext.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/tests/logcapture.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/meter.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/satellite/apgstatemachine.h"

namespace {

// A progress report's 24 kept bytes (record offsets 4..27).
struct Report {
  uint32_t received = 0, expected = 0;
  uint8_t state = 0, index = 0, count = 0;
};

// High byte first: 1000 is stored as 00 00 03 E8.
void Put32(uint8_t* p, uint32_t v) {
  for (int32_t i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Offsets here count from the start of the event. ComputePercent is handed the bytes from 4 on, so
// the value put at 8 is at 4 in its view.
EvtEvent ProgressEvent(const Report& r) {
  EvtEvent e = EvtEvent::Make(kEvtApgStatus, kApgStatusProgress);
  Put32(e.Bytes() + 8, r.received);
  Put32(e.Bytes() + 12, r.expected);
  e.SetByte(22, r.state);
  e.SetByte(23, r.index);
  e.SetByte(24, r.count);
  return e;
}

EvtEvent StatisticsEvent(uint32_t counter) {
  EvtEvent e = EvtEvent::Make(kEvtApgStatus, kApgStatusStatistics);
  Put32(e.Bytes() + 8, counter);
  return e;
}

uint32_t Percent(const Report& r, uint32_t counter, uint32_t shown, uint32_t* maxCount) {
  EvtEvent p = ProgressEvent(r), s = StatisticsEvent(counter);
  return ApgProgressContext::ComputePercent(p.Bytes() + 4, s.Bytes() + 4, shown, maxCount);
}

// State 3 covers 25 to 50 and state 4 covers 50 to 90, shared evenly among the networks. In the
// first case each of two networks is worth 20: 50, plus 20 for the one finished, plus 10 for half
// of the next, gives 80.
TEST(ApgProgressPercent, EachStateFillsItsShareOfTheMeter) {
  struct Case {
    const char* name;
    Report report;
    uint32_t counter, shown, maxBefore, expected;
  } cases[] = {
      {"fast load, network 1 of 2, half the objects", {500, 1000, 4, 1, 2}, 0, 0, 0, 80},
      {"boot, one network, all objects", {1000, 1000, 3, 0, 1}, 0, 0, 0, 50},
      {"more received than expected counts as expected", {5000, 1000, 3, 0, 1}, 0, 0, 0, 50},
      {"a network index past the count is the count", {0, 1000, 4, 9, 2}, 0, 0, 0, 90},
      {"cleaning up shows 0 whatever arrives", {900, 1000, 1, 0, 1}, 0, 0, 0, 0},
      {"prep setup starts at 90", {0, 1000, 5, 0, 0}, 0, 0, 0, 90},
      // Fewer objects expected than the span: only new statistics maxima
      // move the meter, one at a time, within the state's share.
      {"no per-object step, no new maximum", {5, 10, 3, 0, 1}, 7, 30, 7, 25},
      {"no per-object step, a new maximum", {5, 10, 3, 0, 1}, 8, 30, 7, 31},
      {"a new maximum at the share's end goes back to its start", {5, 10, 3, 0, 1}, 8, 50, 7, 25},
      // Past the table: the meter stays as it is.
      {"state 7", {500, 1000, 7, 0, 1}, 0, 42, 0, 42},
      {"state 255", {500, 1000, 255, 0, 1}, 0, 42, 0, 42},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because ComputePercent raises it when the counter passes it.
    // Counter 8 over a maximum of 7 also moves the meter from 30 to 31.
    uint32_t maxCount = c.maxBefore;
    EXPECT_EQ(Percent(c.report, c.counter, c.shown, &maxCount), c.expected) << c.name;
    EXPECT_EQ(maxCount, c.counter > c.maxBefore ? c.counter : c.maxBefore) << c.name;
  }
}

// Stands in for the screen's surroundings: navigation, sounds and control messages are recorded
// instead of carried out, and item, demo and complete set what the screen is told about its state.
class ProbeProgress : public ApgProgressContext {
 public:
  explicit ProbeProgress(const ContextRow* row) : ApgProgressContext(row) {}
  std::vector<std::string> moves;
  std::vector<int> posted;
  int32_t item = 152, demo = 0, complete = 1, bonks = 0, sounds = 0, marked = 0;

 protected:
  int32_t CurrentMenuItem() override { return item; }
  void GotoMenuItem(int32_t to) override { moves.push_back("item " + std::to_string(to)); }
  void ResetAndGoto(int32_t root, int32_t context) override {
    moves.push_back("reset " + std::to_string(root) + " context " + std::to_string(context));
  }
  void PopBack() override { moves.push_back("back"); }
  int32_t FSetupComplete() override { return complete; }
  void MarkSetupComplete() override { marked++; }
  void PostControl(uint16_t subCode) override { posted.push_back(subCode); }
  // Does nothing, so the screen's request for signal strength has no effect on what the tests
  // compare.
  void AskSignalStrength() override {}
  void Pause() override {}
  int32_t FDemoMode() override { return demo; }
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override { sounds++; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeProgress(row);
  return 0;
}

class ApgProgressScreen : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    contexts = new (pool) ContextManager(nullptr);
    // The global pointer is borrowed from contexts, which is why TearDown clears it before letting
    // the manager go.
    GetUiLibGlobals()->SetContextManager(contexts.get());
  }
  void TearDown() override {
    // Done here rather than in the test that sets it, so the setting cannot reach later tests even
    // if that one stops early.
    unsetenv("APG_THUMBSDOWN_ALLOWED");
    GetUiLibGlobals()->SetContextManager(nullptr);
    contexts = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ProbeProgress* Enter(int32_t value) {
    ContextStatus* status = contexts->GetStatus(ApgProgressContext::kContextId);
    // The factory must be swapped before GotoContext, so that the manager builds a probe; the cast
    // at the end relies on it.
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(ApgProgressContext::kContextId, value, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), ApgProgressContext::kContextId);
    return static_cast<ProbeProgress*>(status->screenM.get());
  }

  ref<ContextManager> contexts;
};

TEST_F(ApgProgressScreen, TheViewerCannotLeaveByTheGlobalKeysOrTheIdleTimers) {
  ProbeProgress* p = Enter(46);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->FAllowStandby(), 0);
  EXPECT_EQ(p->FAllowLiveTvTimeout(), 0);
  EXPECT_EQ(p->FAllowScreensaver(), 0);
  p->OnNowShowingKey();
  p->OnLiveTvKey();
  p->OnGuideKey();
  EXPECT_EQ(p->bonks, 3);
  // Left goes back here because the screen was entered with 46. With the entry value set to 0
  // below, the same key is refused with a bonk.
  p->OnLeftRight(0);
  EXPECT_EQ(p->moves, std::vector<std::string>{"back"});
  p->nEntryValueM = 0;
  p->OnLeftRight(0);
  EXPECT_EQ(p->bonks, 4);
}

TEST_F(ApgProgressScreen, TheMeterNeverMovesBackAndTheDiagnosticLineShowsTheReport) {
  ProbeProgress* p = Enter(46);
  ASSERT_TRUE(p);
  p->OnApgStatusFilter(ProgressEvent({500, 1000, 4, 1, 2}));
  EXPECT_EQ(p->nPercentM, 80);
  EXPECT_EQ(p->pMeterM->GetTarget(), 80u);
  // By itself this report works out at 25, the start of state 3's share, so the unchanged target
  // shows that a lower result is ignored.
  p->OnApgStatusFilter(ProgressEvent({0, 1000, 3, 0, 1}));
  EXPECT_EQ(p->pMeterM->GetTarget(), 80u);
  // THUMBS UP once turns the line on; the next report fills it.
  p->OnThumbs(1);
  // The second press is refused, as the line is already on: one sound and one bonk in all.
  p->OnThumbs(1);
  EXPECT_EQ(p->sounds, 1);
  EXPECT_EQ(p->bonks, 1);
  // Sent before the progress report because that report writes the line, and the counter 12 has to
  // be known by then to appear in it.
  p->OnApgStatusFilter(StatisticsEvent(12));
  p->OnApgStatusFilter(ProgressEvent({500, 1000, 4, 1, 2}));
  ASSERT_TRUE(p->pDebugCtrlM->GetText());
  EXPECT_EQ(std::string(p->pDebugCtrlM->GetText()->Utf8()),
            "State: Fast Load (4 of 10) | Net: 0 TX: 1 SCID: 0x0 | Networks: 1 of 2 | \nObj: 500 of 1000 | "
            "APG: 12 / 0 | 00000000/00 00000000/00 | Lock = False");
  // A state past the table leaves the meter.
  p->OnApgStatusFilter(ProgressEvent({500, 1000, 9, 0, 1}));
  EXPECT_EQ(p->pMeterM->GetTarget(), 80u);
}

TEST_F(ApgProgressScreen, TheFinishGoesOnByWhereTheViewerCameFrom) {
  // Rows 2 and 3 are both in demo mode, yet only entry value 45 leads to the time-out screen. Rows
  // 1 and 4 both start with set-up incomplete, but only the one that leaves for live TV marks it
  // complete.
  struct Case {
    int32_t value, item, demo, complete;
    std::string move;
    int32_t marked;
  } cases[] = {
      {45, 183, 0, 0, "item -1", 0},                    // the guided set-up goes on
      {46, 152, 1, 1, "reset 2 context 6", 0},          // a reboot returns to live TV, even in demo mode
      {45, 151, 1, 1, "reset 13 context 52", 0},        // demo mode's time-out screen
      {45, 151, 0, 0, "reset 2 context 6", 1},          // set-up counts as complete from here
  };
  for (const Case& c : cases) {
    ProbeProgress* p = Enter(c.value);
    ASSERT_TRUE(p);
    // Drops whatever entering recorded, so the comparison below sees only the move made by the
    // finish.
    p->moves.clear();
    p->item = c.item, p->demo = c.demo, p->complete = c.complete, p->marked = 0;
    p->OnApgStatusFilter(EvtEvent::Make(kEvtApgStatus, kApgStatusFinished));
    EXPECT_EQ(p->nPercentM, 100);
    EXPECT_EQ(p->moves, std::vector<std::string>{c.move}) << c.value << " from " << c.item;
    EXPECT_EQ(p->marked, c.marked) << c.value << " from " << c.item;
    // Leaving for another context is what resets the percentage; right after the finish it is
    // still 100.
    contexts->GotoContext(40, 0, nullptr);
    EXPECT_EQ(p->nPercentM, 0) << "a finished meter starts again at 0";
  }
}

TEST_F(ApgProgressScreen, ErrorsOpenTheErrorPageByTheFirstFailedNetwork) {
  logtest::BoundSocket log("/dev/log");
  // For items 152, 183 and 207 a non-zero first network opens the next page, item + 1, and a zero
  // one opens item + 2: 152 goes to 153 or 154. A network in the second place does not count as
  // the first. From 151 the page is 154 even with a first network given.
  struct Case {
    int32_t item;
    uint16_t firstNetwork, secondNetwork;
    uint16_t subCode;
    int32_t page;
  } cases[] = {
      {152, 0x1234, 0, kApgStatusError, 153}, {152, 0, 0x1234, kApgStatusError, 154},
      {183, 0x1234, 0, kApgStatusError, 184}, {183, 0, 0, kApgStatusError, 185},
      {207, 0x0001, 0, kApgStatusError, 208}, {207, 0, 0, kApgStatusBootChanged, 209},
      {151, 0x0001, 0, kApgStatusBootChanged, 154},
  };
  for (const Case& c : cases) {
    ProbeProgress* p = Enter(46);
    ASSERT_TRUE(p);
    p->moves.clear();
    p->item = c.item;
    EvtEvent e = EvtEvent::Make(kEvtApgStatus, c.subCode);
    // Network numbers are stored high byte first, the first at bytes 6 and 7 and the second at 8
    // and 9.
    e.SetByte(6, static_cast<uint8_t>(c.firstNetwork >> 8));
    e.SetByte(7, static_cast<uint8_t>(c.firstNetwork));
    e.SetByte(8, static_cast<uint8_t>(c.secondNetwork >> 8));
    e.SetByte(9, static_cast<uint8_t>(c.secondNetwork));
    p->OnApgStatusFilter(e);
    EXPECT_EQ(p->moves, std::vector<std::string>{"item " + std::to_string(c.page)}) << c.item << " " << c.subCode;
  }
  bool logged = false;
  // Drained once after all cases, so one matching record from any of them is enough.
  for (const std::string& r : log.Drain(100)) logged |= r.find("Error - Could not fully APG boot!") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ApgProgressScreen, ThumbsDownAsksForTheCleanUpOnceAndOnlyWhenAllowed) {
  ProbeProgress* p = Enter(46);
  ASSERT_TRUE(p);
  p->OnThumbs(0);
  EXPECT_TRUE(p->posted.empty());
  EXPECT_EQ(p->bonks, 0) << "without the setting the key does nothing";
  // Set after the screen was entered and still effective, so the setting is read when the key is
  // pressed.
  setenv("APG_THUMBSDOWN_ALLOWED", "1", 1);
  p->OnThumbs(0);
  p->OnThumbs(0);
  // Two presses but one message: the first posts the clean-up with a sound, the second only bonks.
  EXPECT_EQ(p->posted, std::vector<int>{kApgControlCleanUp});
  EXPECT_EQ(p->sounds, 1);
  EXPECT_EQ(p->bonks, 1);
}

}  // namespace
