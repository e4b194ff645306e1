// The maintenance process as the box runs it: the real switcher with mfsd
// over sparse disk images, the real master control process, and dbgc-mcp
// launched from the service table or run in the foreground.
#include <signal.h>

#include <string>

#include "events/mcpmessage.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "shell/tests/boxshell.h"

namespace {

class DbGcBox : public boxshell::BoxShell {
 protected:
  void SetUp() override {
    BoxShell::SetUp();
    // A fresh root has no "/var/timestamp": the clock is trusted from here on.
    ZelTime::Unwarp();
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    log_->Stop();
    if (HasFailure()) log_->Print();
    BoxShell::TearDown();
  }
  // dbgc-mcp with the arguments, in the foreground; its exit status.
  int Foreground(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kelutest::KeluappLink("dbgc-mcp")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string tag = "fg" + std::to_string(++runs_);
    env_ = BoxEnv();
    return End(shelltest::Spawn(argv, env_, tag), tag).status;
  }
  // Asks the MCP for its tables through a connection of the test's own.
  void AskForDump() {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    McpMessage m = McpMessage::Make(MCP_DUMP, 0, 0);
    ASSERT_TRUE(switchertest::WriteAll(fd, m.Bytes(), kEvtWireEventSize));
    fds_.push_back(fd);
  }

  std::unique_ptr<logtest::LogCollector> log_;
  boxtest::Env env_;
  int runs_ = 0;
};

TEST_F(DbGcBox, ForegroundModesRunOnceAndExitWithTheirOutcome) {
  StartBox();
  for (const char* mode : {"-fg", "-fg-gc", "-fg-index"}) EXPECT_EQ(Foreground({mode}), 0) << mode;
  // The last option wins.
  EXPECT_EQ(Foreground({"-fg", "-fg-index"}), 0);
  EXPECT_TRUE(log_->Saw("Master indexer start."));
  EXPECT_EQ(log_->Count("Showcase Indexer finished", 3), 3);
}

TEST_F(DbGcBox, ClientRegistersItsActionsRunsOnScheduleAndLeavesTheMcp) {
  Install("mcp", "keluapp");
  Install("dbgc-mcp", "keluapp");
  StartBox();
  ASSERT_EQ(Run({"-l"}).status, 0);
  // Both actions acknowledged: two start-up messages, so the next phase may go.
  ASSERT_TRUE(boxtest::Eventually([this] { return Has(SwitcherLog(), "Service dbgc-mcp has finished startup"); }))
      << SwitcherLog();
  std::string launched = SwitcherLog();
  EXPECT_TRUE(Has(launched, "First CLIENT_STARTUP event, current 1, total 2")) << launched;
  EXPECT_TRUE(Has(launched, "Another CLIENT_STARTUP event, current 2, total 2")) << launched;

  // No index yet: the first run is due in a second; it marks, then sweeps.
  EXPECT_TRUE(log_->Saw("DbGc::InitialMarkingTimeout: set timeout to 1 secs"));
  EXPECT_TRUE(log_->Saw("Background->SetTimeout( 1 )"));
  EXPECT_TRUE(log_->Saw("DbGc::Mark succeeded, sweep soon", 30000));
  EXPECT_TRUE(log_->Saw("Sweep done (eSucceeded) -- rescheduling marking in 61200 sec", 30000));
  EXPECT_TRUE(log_->Saw("Background->SetTimeout( 61200 )"));

  // The MCP's tables: the client by its name, the actions with their mode
  // (slot 9) and time-out (slot 10).
  AskForDump();
  EXPECT_TRUE(log_->Saw("dbgc-"));
  EXPECT_TRUE(log_->Saw("Background"));
  EXPECT_TRUE(log_->Saw("Preemptive"));
  EXPECT_TRUE(log_->Saw("Serialized, "));
  EXPECT_TRUE(log_->Saw(" of 61200 tics, Enabled."));
  EXPECT_TRUE(log_->Saw("Preemptive, 0 of 0 tics, Disabled."));
}

}  // namespace
