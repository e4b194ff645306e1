// The guide manager as the box runs it: the real switcher with mfsd over
// sparse disk images and the real master control process, and ApgManager
// started with "-test" and a frame file. Its reader and writer are threads
// (processes) of their own, and the machine steps on the writer thread.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "events/evtevent.h"
#include "events/mcpmessage.h"
#include "satellite/guide/tests/guideboxtest.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/guide/apgutil.h"
#include "testing/cardpeer.h"
#include "testing/guideenc/generate.h"
#include "testing/kelurun.h"

namespace {

class ApgManagerBox : public guideboxtest::GuideBoxTest {
 protected:
  void SetUp() override {
    GuideBoxTest::SetUp();
    ZelTime::Unwarp();
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    // Its threads are processes of the group it was spawned in.
    if (manager_ > 1) kill(-manager_, SIGKILL);
    if (heard_ >= 0) close(heard_);
    log_->Stop();
    if (HasFailure()) {
      log_->Print();
      printf("%s\n", kelutest::ReadFile(Root() + "/out/apg.err").c_str());
    }
    SwitcherBoxTest::TearDown();
  }
  boxtest::Env BoxEnv() { return DiskEnv(); }
  // Without `mcp` the box comes up without master control; the test starts
  // it itself.
  void StartBox(bool mcp = true) {
    if (mcp) Install("mcp", "keluapp");
    FormatAndStart(BoxEnv());
  }
  void BootsItselfOnItsWriterThread(bool mcpLate);

  std::unique_ptr<logtest::LogCollector> log_;
  pid_t manager_ = 0;
  int heard_ = -1;
};

// The boot needs the start-up steps of two actions master control
// confirmed. Master control is launched before the manager, or with
// `mcpLate` started once the manager's first registration went by with
// nobody to answer it.
void ApgManagerBox::BootsItselfOnItsWriterThread(bool mcpLate) {
  StartBox(!mcpLate);
  const std::string guide = Root() + "/guide.apg";
  ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkguide"), "-o", guide, "--generate", "2", "1"}, {},
                                  "out/mkguide"),
                 60000),
            0);
  if (mcpLate) {
    heard_ = Listen(kMcpEventType);
    ASSERT_GE(heard_, 0);
  }
  manager_ = shelltest::Spawn({kelutest::KeluappLink("ApgManager"), "-test", guide}, BoxEnv(), "out/apg");
  ASSERT_GT(manager_, 0);
  if (mcpLate) {
    ASSERT_TRUE(SawWord0(heard_, EvtEvent::Make(kMcpEventType, MCP_REGISTER_CLIENT).Word(0)));
    Install("mcp", "keluapp");
    ASSERT_GT(shelltest::Spawn({Tvbin("mcp")}, BoxEnv(), "out/mcp"), 0);
    // The two-second timer action is triggered.
    EXPECT_TRUE(SawWord0(heard_, EvtEvent::Make(kMcpEventType, MCP_TRIGGER).Word(0)));
  }
  // The four start-up steps, then the boot it asked itself for: the
  // transition runs where the writer steps the machine.
  EXPECT_TRUE(log_->Saw("Transition from state INIT to ACQUIRE_MARKER", 60000));
  EXPECT_TRUE(log_->Saw("APG Booting because we got the event to boot now!"));
  const std::string err = kelutest::ReadFile(Root() + "/out/apg.err");
  EXPECT_EQ(err.rfind("Calling Run... \n", 0), 0u) << err;
  EXPECT_NE(err.find("Using a smartSorter!"), std::string::npos) << err;
  EXPECT_NE(err.find("Creating ApgReader"), std::string::npos) << err;
  const std::string out = kelutest::ReadFile(Root() + "/out/apg.out");
  EXPECT_NE(out.find("ApgManager Transition from state INIT to ACQUIRE_MARKER\n"), std::string::npos) << out;
}

TEST_F(ApgManagerBox, InTestingModeTheManagerBootsItselfOnItsWriterThread) { BootsItselfOnItsWriterThread(false); }

TEST_F(ApgManagerBox, MasterControlStartedAfterTheManagerStillBootsIt) { BootsItselfOnItsWriterThread(true); }

// From the receiver: the manager tunes network 0's transponders for the
// marker, boots from the transponder it names, fast-loads both networks'
// channels from the data transponder, sets them up and evaluates them, and
// in the steady state stores the guide the steady SCIDs carry.
TEST_F(ApgManagerBox, FromTheReceiverTheMachineRunsFromMarkerToSteadyStateAndStoresTheGuide) {
  StartBox();
  shelltest::InstallTvlib();
  kelutest::CardPeer peer;
  constexpr uint8_t kOffset = 18;
  ZelTime now;
  now.SetNow();
  int64_t day = now.Value() / ZelTime::kNsPerSec / 86400 * 86400;
  uint32_t today = ApgUtil::TimeToGps(ZelTime(day * ZelTime::kNsPerSec), kOffset);
  // The marker on the second transponder: the first one tried is silent.
  for (const guideenc::TransponderFile& f : guideenc::GenerateAcquisition(1, 20, 2, today, ApgUtil::TimeToGps(now, kOffset), kOffset)) {
    std::string path = Root() + "/" + f.name + ".apg";
    kelutest::WriteFile(path, std::string(f.stream.begin(), f.stream.end()));
    SatTransponderInfo t = GetTransponderInfo(0, static_cast<int32_t>(f.transponder));
    ASSERT_TRUE(peer.PlayGuideFile(t.frequency, path));
    ASSERT_TRUE(peer.PlayGuideFile(t.secondFrequency, path));
  }
  std::vector<std::string> argv = {kelutest::KeluappLink("ApgManager"), "-test"};
  // Each round of the boot file carries the time it was made.
  boxtest::Env env = BoxEnv();
  env.push_back({"APG_NEVER_SET_TIME", "1"});
  manager_ = shelltest::Spawn(argv, env, "out/apg");
  ASSERT_GT(manager_, 0);
  const std::string outPath = Root() + "/out/apg.out";
  EXPECT_TRUE(kelutest::Eventually(
      [&] { return kelutest::ReadFile(outPath).find("to STEADY_STATE\n") != std::string::npos; }, 150000));
  const std::string out = kelutest::ReadFile(outPath);
  size_t at = 0;
  for (const char* step : {"INIT to ACQUIRE_MARKER", "ACQUIRE_MARKER to BOOT", "BOOT to FAST_LOAD",
                           "FAST_LOAD to PREP_SETUP", "PREP_SETUP to EXPRESSION_EVALUATION",
                           "EXPRESSION_EVALUATION to STEADY_STATE"}) {
    size_t next = out.find(std::string("ApgManager Transition from state ") + step + "\n", at);
    EXPECT_NE(next, std::string::npos) << step << "\n" << out;
    if (next != std::string::npos) at = next;
  }
  EXPECT_TRUE(log_->Saw("End New Channels (Total New=20)"));
  // The satellite source's channels, and a day of the guide once the steady
  // state has stored it.
  const std::string script = Root() + "/guide.tcl";
  kelutest::WriteFile(script, R"(set db [dbopen]
proc show {db} {
  set n 0
  foreach src [dbobj [db $db open /Setup] get Source] {
    if {[dbobj $src get SignalType] == 6} {set n [llength [dbobj $src get Channel]]}
  }
  puts "satellite channels: $n"
  set day [db $db open /Server/A04000000:6:1:0]
  puts "StationDay [dbobj $day get ServerId]: [llength [dbobj $day get Showing]] Showings"
}
transaction {show $db}
)");
  std::string shown;
  EXPECT_TRUE(kelutest::Eventually(
      [&] {
        shown = kelutest::ReadFile(Root() + "/out/guide.out");
        if (shown.find("Showings") != std::string::npos) return true;
        usleep(500000);
        pid_t shell = shelltest::Spawn({kelutest::KeluappLink("kelush"), script}, BoxEnv(), "out/guide");
        Wait(shell, 60000);
        shown = kelutest::ReadFile(Root() + "/out/guide.out");
        return shown.find("Showings") != std::string::npos;
      },
      60000))
      << shown << kelutest::ReadFile(Root() + "/out/guide.err");
  EXPECT_NE(shown.find("satellite channels: 20\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("StationDay A04000000: 24 Showings"), std::string::npos) << shown;
}

}  // namespace
