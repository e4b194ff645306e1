// The maintenance process as the box runs it: the real switcher with mfsd
// over sparse disk images, the real master control process, and dbgc-mcp
// launched from the service table or run in the foreground.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "events/evtevent.h"
#include "events/mcpmessage.h"
#include "events/tests/switcherbox.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"

namespace {

using boxtest::Has;

class DbGcBox : public boxtest::SwitcherBoxTest {
 protected:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
    // A fresh root has no "/var/timestamp": the clock is trusted from here on.
    ZelTime::Unwarp();
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    log_->Stop();
    if (HasFailure()) log_->Print();
    for (int fd : fds_) close(fd);
    SwitcherBoxTest::TearDown();
  }
  boxtest::Env BoxEnv() { return {{"KELU_DISKS", disks_}, {"MFS_DEVICE", "/dev/hda10 /dev/hda11"}}; }
  // A formatted volume, and the switcher started with mfsd over it.
  void StartBox() {
    ASSERT_EQ(Wait(Exec({kelutest::Program("mkmfs"), "/dev/hda10", "/dev/hda11"}), 120000), 0);
    boxtest::Outcome s = Start({"-m"}, BoxEnv());
    ASSERT_EQ(s.status, 0) << s.err << s.out;
  }
  // Starts argv (argv[0] the program's path) with the box's environment,
  // its output in out/<tag>.out and .err; the fixture's reaper collects
  // its status.
  pid_t Exec(const std::vector<std::string>& argv, const std::string& tag = "exec") {
    return shelltest::Spawn(argv, BoxEnv(), "out/" + tag);
  }
  // dbgc-mcp with the arguments, in the foreground; its exit status.
  int Foreground(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kelutest::KeluappLink("dbgc-mcp")};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string tag = "fg" + std::to_string(++runs_);
    int status = Wait(Exec(argv, tag), 120000);
    if (status != 0) ADD_FAILURE() << kelutest::ReadFile(Root() + "/out/" + tag + ".err");
    return status;
  }
  // The pid of the box's process started as tvbin/<name>, or 0.
  static pid_t BoxProcess(const std::string& name) {
    const std::string path = Root() + "/tvbin/" + name;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(d)) {
      std::string proc = std::string("/proc/") + e->d_name;
      std::string cmd = kelutest::ReadFile(proc + "/cmdline");
      if (atoi(e->d_name) > 1 && cmd.substr(0, cmd.find('\0')) == path &&
          kelutest::ReadFile(proc + "/environ").find("KELU_ROOT=" + Root()) != std::string::npos)
        found = static_cast<pid_t>(atoi(e->d_name));
    }
    closedir(d);
    return found;
  }
  // Asks the MCP for its tables through a connection of the test's own.
  void AskForDump() {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    McpMessage m = McpMessage::Make(MCP_DUMP, 0, 0);
    ASSERT_TRUE(switchertest::WriteAll(fd, m.Bytes(), kEvtWireEventSize));
    fds_.push_back(fd);
  }

  void RegistersItsActionsAndRunsOnSchedule(bool mcpLate);

  std::unique_ptr<logtest::LogCollector> log_;
  std::string disks_;
  std::vector<int> fds_;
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

// The client registers its actions and the background run goes on
// schedule. Master control is launched before dbgc-mcp, or with `mcpLate`
// started once dbgc-mcp's first registration went by with nobody to answer.
void DbGcBox::RegistersItsActionsAndRunsOnSchedule(bool mcpLate) {
  if (!mcpLate) Install("mcp", "keluapp");
  Install("dbgc-mcp", "keluapp");
  StartBox();
  int heard = mcpLate ? Listen(kMcpEventType) : -1;
  if (mcpLate) {
    ASSERT_GE(heard, 0);
    fds_.push_back(heard);
  }
  ASSERT_EQ(Run({"-l"}).status, 0);
  if (mcpLate) {
    ASSERT_TRUE(SawWord0(heard, EvtEvent::Make(kMcpEventType, MCP_REGISTER_CLIENT).Word(0)));
    Install("mcp", "keluapp");
    Exec({Tvbin("mcp")}, "mcp");
  }
  // Both actions acknowledged: two start-up messages, so the next phase may go.
  ASSERT_TRUE(log_->Saw("Service dbgc-mcp has finished startup", 30000));
  EXPECT_TRUE(log_->Saw("First CLIENT_STARTUP event, current 1, total 2"));
  EXPECT_TRUE(log_->Saw("Another CLIENT_STARTUP event, current 2, total 2"));

  // No index yet: the first run is due in a second; it marks, then sweeps.
  EXPECT_TRUE(log_->Saw("DbGc::InitialMarkingTimeout: set timeout to 1 secs"));
  EXPECT_TRUE(log_->Saw("Background->SetTimeout( 1 )"));
  EXPECT_TRUE(log_->Saw("DbGc::Mark succeeded, sweep soon", 30000));
  EXPECT_TRUE(log_->Saw("Sweep done (eSucceeded) -- rescheduling marking in 61200 sec", 30000));
  EXPECT_TRUE(log_->Saw("Background->SetTimeout( 61200 )"));

  // The MCP's tables: the client by its name, the actions with their mode
  // (slot 9) and time-out (slot 10).
  const pid_t client = BoxProcess("dbgc-mcp");
  ASSERT_GT(client, 0);
  char name[40];
  snprintf(name, sizeof name, " dbgc-%05d--1", static_cast<int>(client));
  AskForDump();
  EXPECT_TRUE(log_->Saw(name)) << name;
  EXPECT_TRUE(log_->Saw(":1 DbGcBaseAction"));
  EXPECT_TRUE(log_->Saw(":2 DbGcBaseAction"));
  EXPECT_TRUE(log_->Saw("Serialized, 61200 of 61200 tics, Enabled."));
  EXPECT_TRUE(log_->Saw("Preemptive, 0 of 0 tics, Disabled."));
}

TEST_F(DbGcBox, ClientRegistersItsActionsAndRunsOnSchedule) { RegistersItsActionsAndRunsOnSchedule(false); }

TEST_F(DbGcBox, MasterControlStartedAfterTheClientStillRunsItsActions) { RegistersItsActionsAndRunsOnSchedule(true); }

}  // namespace
