// A whole call over the fake modem and pppd's stand-in: the dialogue, pppd
// up for the transfer and stopped, the modem's statistics after; a pppd
// that never brings the link up fails the call at "Start_PPP".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/phonehome.h"
#include "comm/tests/commtest.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "platform/fakemodem.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

const char kAnswer[] =
    "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=NONE\nBACK_CH_PRV=NONE\nBACK_CH_PUB=NONE\nBACK_CH_LOG=NONE\n"
    "TIME_SVC=NONE\nSEQ_COOKIE=c9\nINV_FILE=inv1\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";

struct ModemCallTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    kelutest::WriteFile(Root() + "/service/answer", kAnswer);
    kelutest::WriteFile(Root() + "/service/done", "done\n");
    peer->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n/kelu-service/mlog.cgi body " +
                      Root() + "/service/done\n/kelu-service/commlog.cgi body " + Root() + "/service/done\n");
    const std::pair<const char*, std::string> settings[] = {
        {"DefHost", "127.0.0.1"},     {"DefPort", std::to_string(peer->Port())},
        {"SerialNumber", "SN42"},     {"DefPhone", "5551212"},
        {"BakPhone", "5551212"},      {"DefPppPasswd", "pw7"},
        {"MODEM_GUARD_MS", "0"},      {"PPPD_CHECK_MS", "1000"}};
    for (const auto& s : settings) setenv(s.first, s.second.c_str(), 1);
    mkdir((Root() + "/sbin").c_str(), 0700);
    ASSERT_EQ(0, symlink(kelutest::Program("boxbin/pppd").c_str(), (Root() + "/sbin/pppd").c_str()));
    modem = KeluFakeModemStart({{"5551212", "CONNECT 31200"}}, KeluModemProfile());
    ASSERT_GT(modem, 0);
    control = new (pool) EvtPipeControl();
    home = new (pool) PhoneHome(control, "vrph-test", 0);
    home->MakeActions();
    home->SetUseEthernet(0);
  }
  void TearDown() override {
    home = nullptr;
    control = nullptr;
    KeluFakeModemStop(modem);
    peer.reset();
    logs.reset();
    for (const char* name : {"DefHost", "DefPort", "SerialNumber", "DefPhone", "BakPhone", "DefPppPasswd",
                             "MODEM_GUARD_MS", "PPPD_CHECK_MS", "PPPD_MODE"})
      unsetenv(name);
    SchemaDb::TearDown();
  }
  // The service log wherever it is now: sent up, waiting or still written.
  std::string Svclog() {
    std::string text;
    for (const std::string& r : peer->Requests())
      if (r.rfind("POST /kelu-service/mlog.cgi", 0) == 0) text += r.substr(r.find("\r\n\r\n") + 4);
    return text + ReadFile(Root() + "/var/log/svclog.upload") + ReadFile(Root() + "/var/log/svclog");
  }
  static bool Heard(const std::vector<std::string>& commands, const std::string& line) {
    for (const std::string& c : commands)
      if (c == line) return true;
    return false;
  }

  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<kelutest::ServicePeer> peer;
  pid_t modem = -1;
  ref<EvtPipeControl> control;
  ref<PhoneHome> home;
};

TEST_F(ModemCallTest, PingCallOverTheModem) {
  home->VRPhoneHome(30, 3, 0);
  EXPECT_TRUE(logs->Has("VRClient success"));
  EXPECT_NE(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_NE(Svclog().find("vrclient_dialcode"), std::string::npos);
  EXPECT_NE(Svclog().find("CODE=1 PHONE=5551212"), std::string::npos);
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/pppd.argv"), "pppd\nnodetach\n");
  EXPECT_TRUE(logs->Has("Login is complete."));
  EXPECT_TRUE(logs->Has("Pppd::Start: exit (succeeded)"));
  EXPECT_TRUE(logs->Has("Pppd::Stop: exit"));
  EXPECT_TRUE(logs->Has("CallStatusReporter: Turning off-hook LED off"));
  std::vector<std::string> heard = KeluFakeModemCommands();
  EXPECT_TRUE(Heard(heard, "pw7")) << "the password from the dial-up settings";
  EXPECT_TRUE(Heard(heard, "ATH"));
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[heard.size() - 2], "AT&V1&V2") << "statistics after the call";
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

TEST_F(ModemCallTest, PppdWithoutALinkFailsTheCall) {
  setenv("PPPD_MODE", "never", 1);
  setenv("PPPD_CHECK_MS", "10", 1);
  home->VRPhoneHome(30, 3, 0);
  EXPECT_NE(Svclog().find("STATUS=Failed CODE=13"), std::string::npos);
  EXPECT_TRUE(logs->Has("Pppd::Start: exit (failure)"));
  EXPECT_TRUE(peer->Requests().empty()) << "nothing goes out without the link";
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

}  // namespace
