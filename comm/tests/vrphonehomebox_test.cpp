// The daemon as the box runs it: the switcher with mfsd over sparse disk
// images, the master control process, and vrphonehome launched from the
// service table, calling the service peer over the debug Ethernet.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "events/evtevent.h"
#include "events/evtwire.h"
#include "events/mcpmessage.h"
#include "events/tests/switcherbox.h"
#include "graphics/src/data/resource/resources.h"
#include "platform/fakemodem.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"
#include "testing/servicepeer.h"

namespace {

const char kAnswer[] =
    "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=@LIST@\nBACK_CH_PRV=NONE\nBACK_CH_PUB=NONE\nBACK_CH_LOG=NONE\n"
    "TIME_SVC=NONE\nSEQ_COOKIE=c9\nINV_FILE=inv1\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";

class VrphonehomeBox : public boxtest::SwitcherBoxTest {
 protected:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
    Install("vrphonehome", "keluapp");
    shelltest::InstallTvlib();
    ZelTime::Unwarp();
    // The box's own tools: a shell, and an Ethernet interface that is up.
    KeluMakeDirs(Root() + "/bin");
    KeluMakeDirs(Root() + "/sbin");
    ASSERT_EQ(symlink("/bin/sh", (Root() + "/bin/sh").c_str()), 0);
    kelutest::WriteFile(Root() + "/sbin/ifconfig", "#!/bin/sh\necho \"$1 Link encap:Ethernet\"\n");
    chmod((Root() + "/sbin/ifconfig").c_str(), 0700);
    peer_ = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    log_->Stop();
    if (HasFailure()) log_->Print();
    for (int fd : fds_) close(fd);
    SwitcherBoxTest::TearDown();
    peer_.reset();
  }
  boxtest::Env BoxEnv() {
    return {{"KELU_DISKS", disks_},
            {"MFS_DEVICE", "/dev/hda10 /dev/hda11"},
            {"DEBUG_BOARD", "true"},
            {"SerialNumber", "SN77"}};
  }
  // The box without its debug Ethernet: calls dial the fake modem.
  boxtest::Env ModemEnv() {
    boxtest::Env env = BoxEnv();
    env.erase(env.begin() + 2);
    env.push_back({"MODEM_GUARD_MS", "0"});
    env.push_back({"PPPD_CHECK_MS", "1000"});
    return env;
  }
  // The box with master control launched before the daemon, or with
  // `mcpLate` started once the daemon's first registration went by with
  // nobody to answer it.
  void StartBox(const boxtest::Env& env, bool mcpLate = false) {
    if (!mcpLate) Install("mcp", "keluapp");
    ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkmfs"), "/dev/hda10", "/dev/hda11"}, env, "out/mkmfs"),
                   120000),
              0);
    boxtest::Outcome s = Start({"-m"}, env);
    ASSERT_EQ(s.status, 0) << s.err << s.out;
    int heard = mcpLate ? Listen(kMcpEventType) : -1;
    if (mcpLate) {
      ASSERT_GE(heard, 0);
      fds_.push_back(heard);
    }
    ASSERT_EQ(Run({"-l"}, env).status, 0);
    if (mcpLate) {
      ASSERT_TRUE(SawWord0(heard, EvtEvent::Make(kMcpEventType, MCP_REGISTER_CLIENT).Word(0)));
      Install("mcp", "keluapp");
      ASSERT_GT(shelltest::Spawn({Tvbin("mcp")}, env, "out/mcp"), 0);
    }
    StoreDialTexts(env);
  }
  void StartBox(bool mcpLate = false) { StartBox(BoxEnv(), mcpLate); }
  void RegistersAndMakesAPingCall(bool mcpLate);
  // The dial-up texts of the box's software system, stored by the box's
  // shell as an installed system brings them: the peer's address, and the
  // modem's number for the toll-free calls.
  void StoreDialTexts(const boxtest::Env& env) {
    const std::string script = Root() + "/texts.tcl";
    std::string items = std::to_string(kRmDefHost) + " 127.0.0.1 " + std::to_string(kRmDefPort) + " " +
                        std::to_string(peer_->Port()) + " " + std::to_string(kRmDefPhone) + " 5551212 " +
                        std::to_string(kRmBakPhone) + " 5551212";
    kelutest::WriteFile(script, "set db [dbopen]\n"
                                "proc group {db items} {\n"
                                "  set g [db $db create ResourceGroup]\n"
                                "  dbobj $g set Id " + std::to_string(kRmGroupServiceConnection) + "\n"
                                "  foreach {id text} $items {\n"
                                "    set item [db $db createsub ResourceItem $g]\n"
                                "    dbobj $item set Id $id\n"
                                "    dbobj $item set String $text\n"
                                "    dbobj $g add Item $item\n"
                                "  }\n"
                                "  return [dbobj $g fsid]\n"
                                "}\n"
                                "proc system {db group} {\n"
                                "  set s [db $db create SwSystem]\n"
                                "  dbobj $s set Name mainline\n"
                                "  dbobj $s set Active 1\n"
                                "  dbobj $s set ResourceChecksum " + kRmBuiltInChecksum + "\n"
                                "  dbobj $s add ResourceGroup [db $db openid $group]\n"
                                "}\n"
                                "transaction {system $db [group $db {" + items + "}]}\n"
                                "puts stored\n");
    // The daemons starting beside it may hold a lock the commit needs: the
    // whole store is one transaction, run again until it commits.
    bool stored = false;
    for (int run = 0; run < 20 && !stored; run++) {
      pid_t shell = shelltest::Spawn({kelutest::KeluappLink("kelush"), script}, env, "out/texts");
      stored = Wait(shell, 60000) == 0 && kelutest::ReadFile(Root() + "/out/texts.out") == "stored\n";
      if (!stored) usleep(200000);
    }
    ASSERT_TRUE(stored) << kelutest::ReadFile(Root() + "/out/texts.err");
  }
  // Posts a call request as another process of the box would.
  void Post(uint16_t subCode) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    EvtEvent event = EvtEvent::Make(30, subCode);
    ASSERT_TRUE(switchertest::WriteAll(fd, event.Bytes(), kEvtWireEventSize));
    fds_.push_back(fd);
  }

  std::unique_ptr<logtest::LogCollector> log_;
  std::unique_ptr<kelutest::ServicePeer> peer_;
  std::string disks_;
  std::vector<int> fds_;
};

// Both actions register with master control and a requested ping call
// runs with the call action set running and enabled again.
void VrphonehomeBox::RegistersAndMakesAPingCall(bool mcpLate) {
  std::string text = kAnswer;
  text.replace(text.find("@LIST@"), 6, "NONE");
  kelutest::WriteFile(Root() + "/service/answer", text);
  kelutest::WriteFile(Root() + "/service/done", "done\n");
  peer_->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n/kelu-service/mlog.cgi body " +
                     Root() + "/service/done\n");
  StartBox(mcpLate);
  ASSERT_TRUE(log_->Saw("VRphonehome active", 60000));
  ASSERT_TRUE(log_->Saw("USING debug ethernet. true"));
  ASSERT_TRUE(log_->Saw("Timesync is within the past 5 days... all is well"));
  ASSERT_TRUE(log_->Saw("WatchdogAction register complete"));
  ASSERT_TRUE(log_->Saw("Register Complete: Next call should happen at"));
  EXPECT_TRUE(kelutest::Eventually([&] { return access((Root() + "/var/tmp/vrphonehome.lck").c_str(), F_OK) == 0; }));
  // The master control process holds both actions: the call action counts
  // down to the planned call, the watchdog repeats every 900 ticks.
  int fd = Connect();
  ASSERT_GE(fd, 0);
  McpMessage dump = McpMessage::Make(MCP_DUMP, 0, 0);
  ASSERT_TRUE(switchertest::WriteAll(fd, dump.Bytes(), kEvtWireEventSize));
  fds_.push_back(fd);
  EXPECT_TRUE(log_->Saw("Repeatcount, 900 of 900 tics, Enabled."));
  EXPECT_TRUE(log_->Saw("Countdown, "));
  Post(3);
  ASSERT_TRUE(log_->Saw("VRClient success"));
  // The ping call posts its ident and the service log.
  std::vector<std::string> requests;
  for (const std::string& r : peer_->Requests())
    if (r.rfind("POST /kelu-service/HServer.cgi ", 0) == 0) requests.push_back(r);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("IDB_REASONCODE: 4\n"), std::string::npos);
  EXPECT_NE(requests[0].find("IDB_CENTERID: SN77\n"), std::string::npos);
  EXPECT_TRUE(log_->Saw("sending message \"EX|29\""));
  EXPECT_TRUE(log_->Saw("sending message \"EX|49\""));
  // The service log's upload may still be on its way.
  EXPECT_TRUE(kelutest::Eventually([&] {
    std::string svclog = kelutest::ReadFile(Root() + "/var/log/svclog");
    for (const std::string& r : peer_->Requests())
      if (r.rfind("POST /kelu-service/mlog.cgi ", 0) == 0) svclog += r;
    return svclog.find("STATUS=Succeeded CODE=1") != std::string::npos;
  }));
  EXPECT_TRUE(log_->Saw("Setting MCP PhoneHome action: ENABLED"));
}

TEST_F(VrphonehomeBox, StartsRegistersAndMakesAPingCall) { RegistersAndMakesAPingCall(false); }

TEST_F(VrphonehomeBox, MasterControlStartedAfterTheDaemonStillGetsItsActions) { RegistersAndMakesAPingCall(true); }

// A setup call diverts the logs and waits for the recorder's answer; the
// answer reaches the call's log element through the switcher's listener,
// a process forked at start-up, before the daemon made its call objects.
TEST_F(VrphonehomeBox, SetupCallHearsTheLogsDiverted) {
  StartBox();
  ASSERT_TRUE(log_->Saw("VRphonehome active", 60000));
  // The recorder's side of the divert, as its event log plays it.
  int fd = Connect();
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  uint8_t on[kEvtWireEventSize];
  EvtEncodeControl(ON_EVENT, static_cast<uint32_t>(getpid()), 0, 26, on);
  ASSERT_TRUE(switchertest::WriteAll(fd, on, sizeof on));
  // The echo comes after the subscription is in place.
  uint8_t ping[kEvtWireEventSize];
  EvtEncodeControl(PING, 0, 0, 0, ping);
  ASSERT_TRUE(switchertest::WriteAll(fd, ping, sizeof ping));
  ASSERT_EQ(NextWord0(fd, 60000), EvtGetWireWord(ping, 0));
  Post(1);
  const uint32_t divert = EvtEvent::Make(26, 0).Word(0);
  uint32_t word0 = 0;
  for (int i = 0; i < 100 && word0 != divert; i++) word0 = NextWord0(fd, 60000);
  ASSERT_EQ(word0, divert);
  EvtEvent diverted = EvtEvent::Make(26, 2);
  ASSERT_TRUE(switchertest::WriteAll(fd, diverted.Bytes(), kEvtWireEventSize));
  EXPECT_TRUE(log_->Saw("Received the LOGMGR WAIT event"));
  EXPECT_TRUE(log_->Saw("logs diverted."));
  EXPECT_EQ(log_->Count("died due to signal", 0, 0), 0);
}

TEST_F(VrphonehomeBox, PingCallOverTheModem) {
  std::string text = kAnswer;
  text.replace(text.find("@LIST@"), 6, "NONE");
  kelutest::WriteFile(Root() + "/service/answer", text);
  kelutest::WriteFile(Root() + "/service/done", "done\n");
  peer_->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n/kelu-service/mlog.cgi body " +
                     Root() + "/service/done\n");
  ASSERT_EQ(symlink(kelutest::Program("boxbin/pppd").c_str(), (Root() + "/sbin/pppd").c_str()), 0);
  pid_t modem = KeluFakeModemStart({{"5551212", "CONNECT 31200"}}, KeluModemProfile());
  ASSERT_GT(modem, 0);
  StartBox(ModemEnv());
  ASSERT_TRUE(log_->Saw("VRphonehome active", 60000));
  Post(3);
  ASSERT_TRUE(log_->Saw("VRClient success"));
  EXPECT_TRUE(log_->Saw("Login is complete."));
  EXPECT_TRUE(log_->Saw("Pppd::Start: exit (succeeded)"));
  EXPECT_TRUE(log_->Saw("Pppd::Stop: exit"));
  EXPECT_EQ(kelutest::ReadFile(Root() + "/var/tmp/pppd.argv"), "pppd\nnodetach\n");
  KeluFakeModemStop(modem);
}

}  // namespace
