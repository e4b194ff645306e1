// The error screen over the context manager: the record's texts (the
// default title without one), the entry log and sound, SELECT and RIGHT
// to the return id, every other key refused, and neither the idle time-out
// nor the standby key taking the viewer away.
#include "ui/guide/errorcontext.h"

#include <string>
#include <vector>

#include "ui/framework/textcontrol.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

class ProbeError : public ErrorContext {
 public:
  explicit ProbeError(const ContextRow* row) : ErrorContext(row) {}
  std::vector<int32_t> sounds;
  int32_t bonks = 0;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { bonks++; }
  int32_t IdleSeconds() override { return 100000; }
  int32_t FDemoMode() override { return 0; }
  int32_t FStandbyEnabled() override { return 1; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeError(row);
  return 0;
}

struct ErrorTest : rectest::RecBox {
  ProbeError* Show(const char* title, const char* text, const char* detail, int32_t code) {
    contexts->SetErrorMessage(title ? Text(title).get() : nullptr, Text(text).get(), Text(detail).get(), code);
    ContextStatus* status = contexts->GetStatus(kContextError);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(kContextError, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
    return static_cast<ProbeError*>(contexts->GetCurrentContext());
  }
  static std::string Of(TextControl* c) { return c && c->GetText() ? c->GetText()->Utf8() : "<none>"; }
  void Press(ProbeError* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
};

TEST_F(ErrorTest, RowThirtyOneIsTheErrorScreenWhereItIsLinked) {
  EXPECT_EQ(FindContextRow(kContextError)->factory, MakeErrorContext);
}

TEST_F(ErrorTest, ShowsTheRecordLogsWhereItCameFromAndSoundsTheError) {
  ProbeError* s = Show("Playback", "Cannot play", "errMfsNotFound", 7);
  EXPECT_EQ(Of(s->GetTitleText()), "Playback");
  EXPECT_EQ(Of(s->GetErrorTitleText()), "Cannot play");
  EXPECT_EQ(Of(s->GetDescText()), "errMfsNotFound");
  EXPECT_EQ(Of(s->GetBottomText()), Res(ErrorContext::kBottomLine));
  EXPECT_EQ(s->sounds, std::vector<int32_t>{ErrorContext::kErrorSound});
  bool traced = false;
  for (const std::string& r : Logged()) {
    size_t at = r.find("Entered ERROR context: ");
    if (at == std::string::npos) continue;
    // Eight addresses, each in hex and followed by a space.
    std::string trace = r.substr(at + 23);
    int32_t words = 0;
    for (char c : trace) words += c == ' ';
    EXPECT_GE(words, 1) << trace;
    EXPECT_NE(trace.find_first_of("0123456789abcdef"), std::string::npos) << trace;
    traced = true;
  }
  EXPECT_TRUE(traced);
  EXPECT_TRUE(s->FDisplayed());
}

TEST_F(ErrorTest, ARecordWithoutTitleShowsTheDefaultAndEachEntryRedraws) {
  ProbeError* s = Show(nullptr, "first", "one", 2);
  EXPECT_EQ(Of(s->GetTitleText()), Res(ErrorContext::kDefaultTitle));
  contexts->GotoContext(2, 0, nullptr);
  s = Show("Later", "second", "two", 2);
  EXPECT_EQ(Of(s->GetTitleText()), "Later");
  EXPECT_EQ(Of(s->GetDescText()), "two");
}

TEST_F(ErrorTest, SelectAndRightGoToTheReturnId) {
  for (int32_t key : {kKeySelect, kKeyRight}) {
    SCOPED_TRACE(key);
    ProbeError* s = Show("t", "x", "d", kContextNowShowing);
    Press(s, key);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextNowShowing);
  }
}

// A record with no way back (0, or an id outside the registry) leads to the
// main menu instead of leaving the viewer on the error screen.
TEST_F(ErrorTest, ARecordWithoutAUsableReturnIdGoesToTheMainMenu) {
  for (int32_t code : {0, -4, kContextCount + 5}) {
    SCOPED_TRACE(code);
    ProbeError* s = Show("t", "x", "d", code);
    Press(s, kKeySelect);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
  }
}

// (The satellite-service key reaches a screen only on a satellite unit.)
TEST_F(ErrorTest, EveryOtherScreenKeyIsRefusedAndTheScreenStays) {
  ProbeError* s = Show("t", "x", "d", 2);
  const int32_t keys[] = {kKeyLeft,   kKeyUp,      kKeyDown,   kKeyRecord,  kKeyLiveTv, kKeyGuide,
                          kKeyThumbsUp, kKeySurfUp, kKeySurfDown, kKeyNum0 + 5, kKeyClear, kKeyEnter,  kKeyPause,
                          kKeyPlay,   kKeySlow,    kKeyForward, kKeyReverse, kKeyReplay,  kKeyCatchup, kKeyDelimiter,
                          kKeyDisplay};
  int32_t expected = 0;
  for (int32_t key : keys) {
    SCOPED_TRACE(key);
    Press(s, key);
    EXPECT_EQ(s->bonks, ++expected);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
  }
}

TEST_F(ErrorTest, NeitherTheIdleTimeOutNorTheStandbyKeyLeaves) {
  ProbeError* s = Show("t", "x", "d", 2);
  for (int32_t i = 0; i < 3; i++) s->OnHeartbeat();
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
  Press(s, kKeyStandby);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextError);
}

}  // namespace
