// The standby screen over the real database and user broker: the line that
// names the waking keys (by resource and by what the remote has), blanking
// at once, the power-down on the first heartbeat 3 s after Enter and only
// once, the power-up on every way out, and the keys that wake and do not.
#include "ui/watch/standbycontext.h"

#include <set>
#include <vector>

#include "db/config/dbvxstateutil.h"
#include "input/irdevice.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/userbroker.h"
#include "ui/guide/tests/demofixture.h"

namespace {

constexpr uint64_t kTicksPerSecond = 1000000000ULL;  // the time base counts nanoseconds

// The front panel as the screen drives it: which flags are up, which keys it has.
class PanelDevice : public IrDevice {
 public:
  int32_t Initialize() override { return 1; }
  int32_t DecodeByte(uint8_t, TvKeyCode*, int32_t*) override { return 0; }
  int32_t HasKey(TvKeyCode key) override { return keys.count(key) ? 1 : 0; }
  void SetLed(int32_t n) override { flags |= 1u << n; }
  void ClearLed(int32_t n) override { flags &= ~(1u << n); }
  std::set<int32_t> keys{kKeyKelu, kKeyLiveTv, kKeyStelvix, kKeyStandby};
  uint32_t flags = 0x3;
};

class ProbeStandby : public StandbyContext {
 public:
  explicit ProbeStandby(const ContextRow* row) : StandbyContext(row) {}
  uint64_t ticks = 0;
  std::vector<int32_t> video;  // 1 enter, 0 leave, 2 blank
  int32_t tells = 0;

 protected:
  uint64_t ReadTimeBase() override { return ticks; }
  void BlankOutputs() override { video.push_back(2); }
  void VideoStandby(int32_t on) override { video.push_back(on); }
  void TellScreens() override {
    tells++;
    StandbyContext::TellScreens();
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeStandby(row);
  return 0;
}

// A screen made earlier hears of the power-down.
class ListeningScreen : public VxContext {
 public:
  explicit ListeningScreen(const ContextRow* row) : VxContext(row) {}
  void OnEnterStandby() override { told++; }
  int32_t told = 0;
};

ZelStatus MakeListener(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ListeningScreen(row);
  return 0;
}

struct StandbyTest : demotest::DemoBox {
  ref<PanelDevice> panel;
  void SetUp() override {
    DemoBox::SetUp();
    panel = new (pool) PanelDevice();
    GetUiLibGlobals()->SetIrDevice(panel.get());
    contexts->GetStatus(kContextLiveTv)->rowM.factory = MakeListener;
    contexts->GetStatus(kContextStandby)->rowM.factory = MakeProbe;
  }
  void TearDown() override {
    GetUiLibGlobals()->SetIrDevice(nullptr);
    panel = nullptr;
    DemoBox::TearDown();
  }
  ProbeStandby* Enter(uint64_t at) {
    contexts->GotoContext(kContextStandby, 0, nullptr);
    auto* s = static_cast<ProbeStandby*>(contexts->GetStatus(kContextStandby)->screenM.get());
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextStandby);
    // Enter read the probe's clock; start the visit at `at`.
    s->ticks = at;
    contexts->GotoContext(kProbeContext, 0, nullptr);
    s->video.clear();
    contexts->GotoContext(kContextStandby, 0, nullptr);
    return s;
  }
  static void Press(ProbeStandby* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  int32_t StandbyActive() {
    int32_t flag = -1;
    EXPECT_EQ(FStandbyModeActive(pool, &flag), 0);
    return flag;
  }
  std::string Line(const std::string& keys) { return UiFormat(Res(StandbyContext::kLineFormat), keys); }
  static std::string UiFormat(std::string format, const std::string& arg) {
    size_t at = format.find("%s");
    return at == std::string::npos ? format : format.replace(at, 2, arg);
  }
};

// Rows 2 and 3 switched by values other than 1.
struct DisabledRowsTest : StandbyTest {
  Groups_t Groups() override {
    Groups_t groups = StandbyTest::Groups();
    for (auto& [number, items] : groups)
      for (rmtest::Item& item : items) {
        if (number != 0x1F) continue;
        if (item.number == 0x1B) item.text = "0";
        if (item.number == 0x1C) item.text = "2";
      }
    return groups;
  }
};

TEST(StandbyWakeNames, JoinedByCount) {
  struct Case {
    std::vector<std::string> names;
    std::string joined;
  } cases[] = {
      {{}, "ALL"},
      {{"A"}, "A"},
      {{"A", "B"}, "A or B"},
      {{"A", "B", "C"}, "A, B, or C"},
      {{"A", "B", "C", "D"}, "ALL"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinWakeNames(c.names, "ALL"), c.joined) << c.joined;
}

TEST_F(StandbyTest, TheLineNamesTheEnabledKeysTheRemoteHas) {
  EXPECT_EQ(FindContextRow(kContextStandby)->factory, MakeStandbyContext);
  struct Case {
    std::set<int32_t> keys;
    std::string names;
  } cases[] = {
      {{kKeyKelu, kKeyLiveTv}, Res(0x20253) + " or " + Res(0x20254)},
      {{kKeyKelu, kKeyLiveTv, kKeyStelvix}, Res(0x20253) + ", " + Res(0x20254) + ", or " + Res(0x20255)},
      {{kKeyKelu, kKeyLiveTv, kKeyStelvix, kKeyStandby}, Res(0x260017)},
      {{}, Res(0x260017)},
      {{kKeyLiveTv}, Res(0x20254)},
      // Row 4 is named for the STANDBY key, not for POWER, which it enables.
      {{kKeyPower}, Res(0x260017)},
      {{kKeyPower, kKeyKelu}, Res(0x20253)},
      {{kKeyStandby, kKeyKelu}, Res(0x20253) + " or " + Res(0x260017)},
  };
  for (const Case& c : cases) {
    panel->keys = c.keys;
    ProbeStandby* s = Enter(0);
    EXPECT_EQ(s->GetLine(), Line(c.names)) << c.names;
    EXPECT_EQ(s->video, (std::vector<int32_t>{2}));  // blanked at once
  }
}

TEST_F(StandbyTest, PowersDownOnceThreeSecondsAfterEnterAndUpOnTheWayOut) {
  ASSERT_EQ(broker->SetLockCode("1234"), 0);
  SetLocksState(2);
  ASSERT_EQ(GetLocksState(), 2);
  // Live TV was visited before: it is a screen the registry made.
  contexts->GotoContext(kContextLiveTv, 0, nullptr);
  auto* listener = static_cast<ListeningScreen*>(contexts->GetStatus(kContextLiveTv)->screenM.get());
  const uint64_t start = 1000 * kTicksPerSecond;
  ProbeStandby* s = Enter(start);
  s->ticks = start + 3 * kTicksPerSecond - 1;
  s->OnHeartbeat();
  EXPECT_FALSE(s->FPoweredDown());
  EXPECT_EQ(GetLocksState(), 2);
  s->ticks = start + 3 * kTicksPerSecond;
  s->OnHeartbeat();
  EXPECT_TRUE(s->FPoweredDown());
  EXPECT_EQ(GetLocksState(), 1);
  EXPECT_EQ(s->video, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(panel->flags, 0u);             // flag 0 and the key-activity flag off
  EXPECT_EQ(panel->nKeyLedFeedbackM, 0);   // no key raises it
  EXPECT_EQ(listener->told, 1);
  EXPECT_EQ(StandbyActive(), 1);
  EXPECT_EQ(s->GetMainRegion()->GetOsdRegion()->GetPixel(100, 300), 0u);  // black where the line was
  // Later heartbeats do nothing more.
  s->ticks += 60 * kTicksPerSecond;
  s->OnHeartbeat();
  EXPECT_EQ(s->tells, 1);
  EXPECT_EQ(s->video.size(), 2u);
  // A waking key powers up before the next screen.
  Press(s, kKeyLiveTv);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
  EXPECT_EQ(s->video, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(panel->flags & 1u, 1u);
  EXPECT_EQ(panel->nKeyLedFeedbackM, 1);
  EXPECT_EQ(StandbyActive(), 0);
  EXPECT_FALSE(s->FPoweredDown());
  // A new visit powers down again, 3 s after its own Enter.
  s = Enter(start + 100 * kTicksPerSecond);
  s->ticks = start + 102 * kTicksPerSecond;
  s->OnHeartbeat();
  EXPECT_FALSE(s->FPoweredDown());
  s->ticks = start + 103 * kTicksPerSecond;
  s->OnHeartbeat();
  EXPECT_TRUE(s->FPoweredDown());
  EXPECT_EQ(listener->told, 2);
}

// The dump says what the screen shows: the line until the power-down, then
// the black screen, nothing.
TEST_F(StandbyTest, TheDumpHoldsTheLineUntilThePowerDown) {
  ProbeStandby* s = Enter(0);
  const std::string path = kelutest::Root() + "/standby.txt";
  auto dump = [&] {
    {
      ZelDumper d(path.c_str());
      s->DumpState(&d);
    }
    return kelutest::ReadFile(path);
  };
  const std::string line = "pTextM {" + s->GetLine() + "}";
  EXPECT_NE(dump().find(line), std::string::npos) << dump();
  s->ticks = 3 * kTicksPerSecond;
  s->OnHeartbeat();
  ASSERT_TRUE(s->FPoweredDown());
  std::string dark = dump();
  EXPECT_EQ(dark.find("pTextM"), std::string::npos) << dark;
  EXPECT_NE(dark.find("pTextCtrlM {"), std::string::npos) << dark;
  EXPECT_NE(dark.find("fPoweredDownM {true}"), std::string::npos) << dark;
}

TEST_F(StandbyTest, AKeyWithinThreeSecondsLeavesWithoutPowerDownButPowersUp) {
  ProbeStandby* s = Enter(0);
  s->ticks = 2 * kTicksPerSecond;
  s->OnHeartbeat();
  // Keys that do not wake leave the box in standby.
  for (int32_t key : std::initializer_list<int32_t>{kKeyGuide, kKeySelect, kKeyUp, 21, kKeyVolumeUp, kKeyMute, kKeyPlay,
                                                    kKeyNowShowing, kKeyRecord}) {
    Press(s, key);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextStandby) << key;
  }
  Press(s, kKeyKelu);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
  EXPECT_EQ(s->tells, 0);
  EXPECT_EQ(s->video, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(StandbyActive(), 0);
  // POWER and STANDBY wake to Live TV too.
  for (int32_t key : {kKeyPower, kKeyStandby, kKeyTvStandby}) {
    s = Enter(0);
    Press(s, key);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv) << key;
  }
}

TEST_F(DisabledRowsTest, ARowWhoseResourceIsNotOneNeitherWakesNorIsNamed) {
  ProbeStandby* s = Enter(0);
  EXPECT_EQ(s->GetLine(), Line(Res(0x20253) + " or " + Res(0x260017)));
  Press(s, kKeyLiveTv);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextStandby);
  // STANDBY wakes whatever the resources say.
  Press(s, kKeyStandby);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
}

}  // namespace
