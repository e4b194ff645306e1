// The diagnostics rows with and without the card, the refill every 20
// heartbeats and the test-data text; the system test's steps against the
// simulated card, the outcome decided by the call's events, and the call's
// error codes kept among the call texts.
#include "ui/satellite/setupsystemdiag.h"

#include <cstdlib>
#include <string>

#include "db/config/dbsetupphoneconfig.h"
#include "graphics/uilibglobals.h"
#include "ui/framework/callstatus.h"
#include "ui/satellite/setupsystemtest.h"
#include "ui/satellite/tests/satscreenfixture.h"

namespace {

using sattest::Bytes;
using sattest::CardMessage;
using sattest::Utf8Of;

// Runs the diagnostics list and the system test as probes whose tuner and input counts are set by
// the test, against a simulated card with queued answers. The diagnostics tests compare the label
// and value lists, which must stay the same length, before and after refills. In the system test,
// Select runs the tuner and card steps and leaves the call pending. A connection event then
// reports how the call went, and the tests give the screen a heartbeat before they look at the
// outcome. An earlier failed step still decides the final result.
std::string TextOf(RmId id) { return RmGetString(id)->Utf8(); }

// `inputs` replaces the real input count and so decides how many tuner rows the list gets. It
// starts at 0, which OpenDiag has to allow for. The test-data text is kept in `shown` instead of
// being displayed.
class ProbeDiag : public SetupSystemDiagContext {
 public:
  explicit ProbeDiag(const ContextRow* row) : SetupSystemDiagContext(row) {}
  int32_t inputs = 0, bonks = 0;
  std::string shown;

 protected:
  int32_t InputCount() override { return inputs; }
  void ShowTestData(const std::string& text) override { shown = text; }
  void PlayBonk() override { bonks++; }
};

// The default of one tuner and two inputs makes the second input one without a tuner, which has
// its own result text. Change the counts before Select, as the run takes them from here.
class ProbeTest : public SetupSystemTestContext {
 public:
  explicit ProbeTest(const ContextRow* row) : SetupSystemTestContext(row) {}
  int32_t tuners = 1, inputs = 2, bonks = 0, busyShown = 0;

 protected:
  void GetCounts(int32_t* t, int32_t* i) override { *t = tuners, *i = inputs; }
  void ShowCallInProgress() override { busyShown++; }
  void PlayBonk() override { bonks++; }
};

ZelStatus MakeDiag(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeDiag(row);
  return 0;
}
ZelStatus MakeTest(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeTest(row);
  return 0;
}

// The card's test answer: the result mask, the signal at 16, the status at 21.
Bytes TestAnswer(uint16_t mask, uint8_t signal, uint8_t status) {
  // The payload starts after the 12-byte header, so 268 bytes make the 280-byte message. The
  // indexes below are written as message offset minus 12 to keep the card's own offsets readable.
  Bytes payload(268, 0);
  payload[0] = static_cast<uint8_t>(mask >> 8), payload[1] = static_cast<uint8_t>(mask);
  payload[16 - 12] = signal;
  payload[21 - 12] = status;
  // Repeats the alphabet over 257 bytes from offset 22, so the last one lands at payload index
  // 266, inside the 268.
  for (int32_t i = 0; i < 257; i++) payload[22 - 12 + i] = static_cast<uint8_t>('A' + i % 26);
  return CardMessage(kCamExecuteTestResponse, 280, 0, payload);
}

// The flag sits at message offset 12 and the digits start at 23. That leaves room for 13 digits in
// the 24-byte payload; unused places stay zero and end the number.
Bytes SubscriberAnswer(uint8_t flag, const std::string& digits) {
  Bytes payload(24, 0);
  payload[0] = flag;
  std::copy(digits.begin(), digits.end(), payload.begin() + (23 - 12));
  return CardMessage(kCamGetSubscriberInfoResponse, 36, 0, payload);
}

class DiagTest : public sattest::SatScreenTest {
 protected:
  void SetUp() override {
    SatScreenTest::SetUp();
    manager->FindContextStatus(SetupSystemDiagContext::kContextId)->rowM.factory = MakeDiag;
    manager->FindContextStatus(SetupSystemTestContext::kContextId)->rowM.factory = MakeTest;
    // Environment variables outlive a single test, so values set by one would otherwise show up in
    // the rows of the next.
    unsetenv("IrdSerialNumber");
    unsetenv("PROMVERSION");
    // A call marked as in progress would keep the system test screen from opening.
    ASSERT_EQ(SetCallInProgress(pool, 0), 0);
  }
  // Opens the list with the given number of inputs. A screen left from an earlier opening gets the
  // count before it is entered. On a first opening there is no screen yet, so it is entered with 0
  // inputs and then refilled with the right count. The cast relies on the factory installed in
  // SetUp.
  ProbeDiag* OpenDiag(int32_t inputs) {
    ContextStatus* status = manager->FindContextStatus(SetupSystemDiagContext::kContextId);
    if (status->screenM) static_cast<ProbeDiag*>(status->screenM.get())->inputs = inputs;
    auto* diag = Go<ProbeDiag>(SetupSystemDiagContext::kContextId);
    if (diag && diag->inputs != inputs) {
      diag->inputs = inputs;
      diag->UpdateData();
    }
    return diag;
  }
  std::vector<std::string> Values(ProbeDiag* diag) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < diag->GetValues()->GetItemCount(); i++) v.push_back(Row(diag->GetValues(), i));
    return v;
  }
};

// The version word ends at a space, a line break or ten characters, so "12345678901234" is cut to
// "1234567890". A missing word, nothing after it and a null value all give the same "? ".
TEST(PromVersion, TheWordAfterVersionUpToTenCharacters) {
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"PROM version 1.2.3 built today", "1.2.3"},
      {"boot version 12345678901234", "1234567890"},
      {"version 4.5\nmore", "4.5"},
      {"no word here", "? "},
      {"version", "? "},
      {nullptr, "? "},
  };
  for (const Case& c : cases) EXPECT_EQ(PromVersionText(c.value), c.shown) << (c.value ? c.value : "null");
}

TEST_F(DiagTest, WithoutACardEveryRowStaysWithItsLabel) {
  // Both variables must be set before the list is opened, because its rows are filled from them on
  // opening.
  setenv("IrdSerialNumber", "0123-4567", 1);
  setenv("PROMVERSION", "PROM version 2.0 rev", 1);
  ProbeDiag* diag = OpenDiag(2);
  ASSERT_TRUE(diag);
  const std::string none = TextOf(0x20226);
  // 5 fixed rows, the tuner status row, two tuner rows, the 3 last rows.
  ASSERT_EQ(diag->GetLabels()->GetItemCount(), 11);
  std::vector<std::string> v = Values(diag);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[1], none);  // subscriber
  EXPECT_EQ(v[2], "0123-4567");
  EXPECT_EQ(v[4], "2.0");
  EXPECT_EQ(v[5], none);  // tuner status
  EXPECT_EQ(Row(diag->GetLabels(), 6), "Tuner 1 signal");
  EXPECT_EQ(Row(diag->GetLabels(), 7), "Tuner 2 signal");
  EXPECT_EQ(v[6], none);
  EXPECT_EQ(v[7], none);
  EXPECT_EQ(v[10], TextOf(0x1000E2));  // no phone prefixes
  // No inputs: neither the status row nor tuner rows.
  diag = OpenDiag(0);
  // The five fixed rows and the three last ones remain: 5 + 3 = 8.
  EXPECT_EQ(diag->GetLabels()->GetItemCount(), 8);
  // Without a card the test data is the notice.
  diag->OnKey(kKeySelect);
  EXPECT_EQ(diag->shown, TextOf(0x220069));
}

TEST_F(DiagTest, TheCardsAnswersFillTheTunerRowsClampedAndRefillEveryTwentyBeats) {
  StartCard();
  // Mask 0x1A combines 0x10, 0x08 and 0x02. The tests below use 0x08 without 0x02 for an answer
  // lacking its signal value, and 0x10 for the data block. The signal of 150 is there to be cut to
  // 100.
  peer->Answer(kCamExecuteTest, TestAnswer(0x1A, 150, 0));
  peer->Answer(kCamGetSubscriberInfo, SubscriberAnswer(0, "12345678"));
  ProbeDiag* diag = OpenDiag(1);
  std::vector<std::string> v = Values(diag);
  ASSERT_EQ(v.size(), 10u);
  // Eight digits are filled up with zeros on the left to twelve, then split into fours.
  EXPECT_EQ(v[1], "0000-1234-5678");
  EXPECT_EQ(v[5], TextOf(0x220063));
  EXPECT_EQ(v[6], "100");
  // A tuner answer without its signal value: one no-value row, still aligned.
  peer->Answer(kCamExecuteTest, TestAnswer(0x08, 0, 1));
  peer->Answer(kCamGetSubscriberInfo, SubscriberAnswer(1, "12345678"));
  // Gives 19 heartbeats with the new answers already queued, so a refill that came too early would
  // change the rows. The twentieth beat is given separately below.
  for (int32_t beat = 1; beat < SetupSystemDiagContext::kRefillHeartbeats; beat++) diag->OnHeartbeat();
  EXPECT_EQ(Values(diag)[6], "100");  // not yet
  diag->OnHeartbeat();
  v = Values(diag);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[1], TextOf(0x22006A));  // the card flags its subscriber data
  EXPECT_EQ(v[5], TextOf(0x220064));
  EXPECT_EQ(v[6], TextOf(0x20226));
  EXPECT_EQ(diag->GetLabels()->GetItemCount(), 10);

  // The data block: four characters, a space.
  peer->Answer(kCamExecuteTest, TestAnswer(0x10, 0, 0));
  diag->OnKey(kKeySelect);
  EXPECT_EQ(diag->shown.substr(0, 15), "ABCD EFGH IJKL ");
  int32_t asked = 0;
  // Byte 13 is the low byte of the requested mask, and 16 is the data block's bit. The size test
  // keeps a shorter request from being indexed past its end.
  for (auto& r : Sent(kCamExecuteTest)) asked += r.message.size() > 13 && r.message[13] == 16;
  EXPECT_EQ(asked, 1);
  // A short answer that claims the block: the notice, nothing read past it.
  peer->Answer(kCamExecuteTest, CardMessage(kCamExecuteTestResponse, 32, 0, {0x00, 0x10}));
  // The block would run from offset 22 to 279, far beyond this 32-byte answer, although its mask
  // claims the block is there.
  diag->OnKey(kKeySelect);
  EXPECT_EQ(diag->shown, TextOf(0x220069));
}

TEST_F(DiagTest, DigitsAreRefusedUntilTheHiddenKeysAndTheListPagesByUpDown) {
  ProbeDiag* diag = OpenDiag(2);
  diag->OnKey(kKeyNum0 + 1);
  EXPECT_EQ(diag->bonks, 1);
  // The four keys must come in this order. The digit refused before them does not disturb the
  // sequence.
  for (int32_t key : {kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsDown, kKeyThumbsUp}) diag->OnKey(key);
  EXPECT_EQ(diag->FHiddenMode(), 1);
  const int32_t before = diag->bonks;
  diag->OnKey(kKeyNum0 + 1);
  EXPECT_EQ(diag->bonks, before);
  // Eleven rows fit: both directions are at their end.
  diag->OnKey(kKeyUp);
  diag->OnKey(kKeyDown);
  EXPECT_EQ(diag->bonks, before + 2);
  // Entering again turns hidden mode off.
  diag = OpenDiag(2);
  EXPECT_EQ(diag->FHiddenMode(), 0);
}

class SystemTestTest : public DiagTest {
 protected:
  ProbeTest* OpenTest() { return Go<ProbeTest>(SetupSystemTestContext::kContextId); }
  std::string Result(ProbeTest* t, int32_t row) { return Utf8Of(t->GetResultAt(row)); }
};

TEST_F(SystemTestTest, APassingRunEndsOnTheCallsSuccess) {
  StartCard();
  peer->Answer(kCamExecuteTest, TestAnswer(0x02, 60, 0));
  peer->Answer(kCamGetSubscriberInfo, SubscriberAnswer(0, "12345678"));
  ProbeTest* t = OpenTest();
  ASSERT_TRUE(t);
  EXPECT_EQ(Row(t->GetMenu(), 0), TextOf(0x22006C));
  t->OnKey(kKeySelect);
  // Select has already gone through the tuner and card steps when it returns, and the call is now
  // under way.
  EXPECT_EQ(t->GetCallStatus(), 1);
  EXPECT_EQ(Result(t, 0), "Tuner 1: signal 60");
  EXPECT_EQ(Result(t, 1), "Tuner 2: " + TextOf(0x220089));
  EXPECT_EQ(t->GetIconAt(0), 0xC0012u);
  EXPECT_EQ(Result(t, 2), "Card 0000-1234-5678");
  EXPECT_EQ(t->GetIconAt(2), 0xC0012u);
  // Rows 0 and 1 are the tuners, 2 the card and 3 the call. Step 3 is therefore the pending call,
  // and 4 means that the run is over.
  EXPECT_EQ(t->GetWorkingStep(), 3);
  // Keys during the run are refused.
  t->OnKey(kKeySelect);
  t->OnKey(kKeyLeft);
  EXPECT_EQ(t->bonks, 2);
  t->OnHeartbeat();
  EXPECT_EQ(Utf8Of(t->GetPageText()), TextOf(0x22006D));
  t->OnConnectionEvent(7, "OK|0", 4);
  t->OnHeartbeat();
  EXPECT_EQ(t->FActive(), 0);
  EXPECT_EQ(t->GetWorkingStep(), 4);
  EXPECT_EQ(t->GetIconAt(3), 0xC0012u);
  // The number after the bar is added to the first call text, so "OK|0" shows 0x200011 itself.
  EXPECT_EQ(Result(t, 3), "(" + TextOf(0x200011) + ")");
  EXPECT_EQ(Utf8Of(t->GetStatusLine()), TextOf(0x1000FB));
  EXPECT_EQ(Row(t->GetMenu(), 0), TextOf(0x10002F));
}

TEST_F(SystemTestTest, WithoutACardTheCallsSuccessStillEndsInFailure) {
  ProbeTest* t = OpenTest();
  t->tuners = 1;
  t->inputs = 1;
  t->OnKey(kKeySelect);
  EXPECT_EQ(t->GetIconAt(0), 0xC001Du);
  EXPECT_EQ(Result(t, 0), "Tuner 1: " + TextOf(0x22008A));
  EXPECT_EQ(t->GetIconAt(2), 0xC001Du);
  EXPECT_EQ(Result(t, 2), TextOf(0x10021A));
  // The failure is recorded before the call ends. The later "OK|0" gives the call its passing icon
  // but cannot turn the whole run into a pass.
  EXPECT_EQ(t->FFailed(), 1);
  t->OnConnectionEvent(7, "OK|0", 4);
  t->OnHeartbeat();
  EXPECT_EQ(Utf8Of(t->GetStatusLine()), TextOf(0x1000FC));
  EXPECT_EQ(t->GetIconAt(3), 0xC0012u);  // the call itself worked
  ASSERT_EQ(t->GetMenu()->GetItemCount(), 2);
  EXPECT_EQ(Row(t->GetMenu(), 0), TextOf(0x22008C));
  // The failure menu's first row runs the test again.
  t->OnKey(kKeySelect);
  EXPECT_EQ(t->GetCallStatus(), 1);
  EXPECT_EQ(t->FActive(), 1);
}

TEST_F(SystemTestTest, AnExCodeSetsNoCallIconAndACodePastTheCallTextsIsTheGeneralOne) {
  ProbeTest* t = OpenTest();
  t->OnKey(kKeySelect);
  SetCallStatusText(nullptr);
  // An "EX" event does not finish the call: the step stays at 3 and the row gets neither the
  // passing nor the failing icon.
  t->OnConnectionEvent(9, "EX|5", 4);
  t->OnHeartbeat();
  EXPECT_NE(t->GetIconAt(3), 0xC0012u);
  EXPECT_NE(t->GetIconAt(3), 0xC001Du);
  EXPECT_EQ(t->GetWorkingStep(), 3);
  // 0x200011 + n reaching another group's text (here 0x22008E) is not a call text.
  const int64_t intoGroup22 = 0x22008E - 0x200011;
  EXPECT_EQ(SystemTestCallErrorText(intoGroup22)->Utf8(), TextOf(0x200011));
  EXPECT_EQ(SystemTestCallErrorText(-1)->Utf8(), TextOf(0x200011));
  const std::string code = "NA|" + std::to_string(intoGroup22);
  // The same number now goes through the event path as "NA|131197", to show that the screen
  // applies the same limit as the function called directly above.
  t->OnConnectionEvent(9, code.c_str(), static_cast<int32_t>(code.size()));
  t->OnHeartbeat();
  EXPECT_EQ(Result(t, 3), "(" + TextOf(0x200011) + ")");
  EXPECT_EQ(Result(t, 3).find(TextOf(0x22008E)), std::string::npos);
}

TEST_F(SystemTestTest, ACallInProgressNeverShowsTheTest) {
  ASSERT_EQ(SetCallInProgress(pool, 1), 0);
  navigation->ResetTo(2);
  navigation->GotoMenuItem(137, nullptr);
  // The screen is looked up through its context status because it is built but does not become the
  // current context; context 2 stays in front.
  ContextStatus* status = manager->FindContextStatus(SetupSystemTestContext::kContextId);
  ASSERT_TRUE(status->screenM);
  EXPECT_EQ(static_cast<ProbeTest*>(status->screenM.get())->busyShown, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 2);
  ASSERT_EQ(SetCallInProgress(pool, 0), 0);
}

}  // namespace
