// A whole call over the fake modem and pppd's stand-in: the dialogue, pppd
// up for the transfer and stopped, the modem's statistics after; a pppd
// that never brings the link up fails the call at "Start_PPP"; one that
// dies during the downloads fails the call, and nothing is installed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/phonehome.h"
#include "comm/tests/commtest.h"
#include "comm/tests/dialtexts.h"
#include "comm/tests/slicefixture.h"
#include "mfs/nmpath.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "platform/fakemodem.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// An answer that accepts the call and offers no software. The download test swaps the SW_LIST
// entry for a real package list.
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
        {"SerialNumber", "SN42"}, {"MODEM_GUARD_MS", "0"}, {"PPPD_CHECK_MS", "1000"}};
    for (const auto& s : settings) setenv(s.first, s.second.c_str(), 1);
    main = std::make_unique<commtest::MainThread>(pool);
    const std::string port = std::to_string(peer->Port());
    // The host and port lead to the local peer. Both phone texts hold 5551212, the one number the
    // fake modem is given a reply for.
    commtest::StoreDialTexts({{kRmDefHost, "127.0.0.1"},
                              {kRmDefPort, port.c_str()},
                              {kRmDefPhone, "5551212"},
                              {kRmBakPhone, "5551212"},
                              {kRmDefPppPasswd, "pw7"}});
    mkdir((Root() + "/sbin").c_str(), 0700);
    ASSERT_EQ(0, symlink(kelutest::Program("boxbin/pppd").c_str(), (Root() + "/sbin/pppd").c_str()));
    modem = KeluFakeModemStart({{"5551212", "CONNECT 31200"}}, KeluModemProfile());
    ASSERT_GT(modem, 0);
    control = new (pool) EvtPipeControl();
    home = new (pool) PhoneHome(control, "vrph-test", 0);
    home->MakeActions();
    // Turns Ethernet off, so the call has to go through the modem and pppd.
    home->SetUseEthernet(0);
  }
  void TearDown() override {
    // Released in the reverse of the order they were made: the call objects go first, while the
    // modem, the peer, the main thread and the log collector they work with still exist.
    home = nullptr;
    control = nullptr;
    KeluFakeModemStop(modem);
    peer.reset();
    main.reset();
    logs.reset();
    // PPPD_MODE is set by single tests, not by SetUp, and has to go as well, or the next test's
    // pppd would inherit it.
    for (const char* name : {"SerialNumber", "MODEM_GUARD_MS", "PPPD_CHECK_MS", "PPPD_MODE"})
      unsetenv(name);
    SchemaDb::TearDown();
  }
  // The service log wherever it is now: sent up, waiting or still written.
  std::string Svclog() {
    std::string text;
    // The body starts after the blank line, so + 4 steps over "\r\n\r\n". Parts already sent come
    // first, then the one waiting, then the one being written, which keeps the text in the order
    // of time.
    for (const std::string& r : peer->Requests())
      if (r.rfind("POST /kelu-service/mlog.cgi", 0) == 0) text += r.substr(r.find("\r\n\r\n") + 4);
    return text + ReadFile(Root() + "/var/log/svclog.upload") + ReadFile(Root() + "/var/log/svclog");
  }
  // Compares whole lines and ignores their position; where the place matters, the test indexes the
  // list itself.
  static bool Heard(const std::vector<std::string>& commands, const std::string& line) {
    for (const std::string& c : commands)
      if (c == line) return true;
    return false;
  }

  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<commtest::MainThread> main;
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
  EXPECT_TRUE(Heard(heard, "pw7")) << "the password from the dial-up texts";
  EXPECT_TRUE(Heard(heard, "ATH"));
  // Guards the index below. The statistics command is last but one because an ATZ follows it.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[heard.size() - 2], "AT&V1&V2") << "statistics after the call";
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

// The modem still answers CONNECT 31200 here, so the dialogue succeeds and the failure comes from
// the pppd step.
TEST_F(ModemCallTest, PppdWithoutALinkFailsTheCall) {
  setenv("PPPD_MODE", "never", 1);
  // Replaces the 1000 from SetUp, so that waiting for a link that never comes stays short.
  setenv("PPPD_CHECK_MS", "10", 1);
  home->VRPhoneHome(30, 3, 0);
  // No request reached the peer, so Svclog() finds this in the local files alone.
  EXPECT_NE(Svclog().find("STATUS=Failed CODE=13"), std::string::npos);
  EXPECT_TRUE(logs->Has("Pppd::Start: exit (failure)"));
  EXPECT_TRUE(peer->Requests().empty()) << "nothing goes out without the link";
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

// pppd ends while a download is under way (the service never finishes it):
// the transfer stops, the call fails and installs nothing; the next call
// fetches only what it still lacks and loads it all.
TEST_F(ModemCallTest, PppdDyingDuringTheDownloadsInstallsNothing) {
  const char* build = getenv("KELU_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  mkdir((Root() + "/tvbin").c_str(), 0755);
  for (const char* tool : {"sha", "crypto"})
    ASSERT_EQ(symlink((std::string(build) + "/boxbin/" + tool).c_str(), (Root() + "/tvbin/" + tool).c_str()), 0);
  kelutest::ServicePeer::InstallServiceKey(Root());
  // The numbers are the server ids that loaded() looks up afterwards, 931 as "/Server/931".
  peer->AddPackage("a.slice", commtest::IceboxSlice(931));
  peer->AddPackage("b.slice", commtest::IceboxSlice(932));
  std::string answer = kAnswer;
  // 12 is the length of "SW_LIST=NONE", so exactly that entry is replaced and the line's end
  // stays.
  answer.replace(answer.find("SW_LIST=NONE"), 12, "SW_LIST=" + peer->PackageList());
  kelutest::WriteFile(Root() + "/service/answer", answer);
  kelutest::WriteFile(Root() + "/service/answer411", "ERR_MSG=\nAREA_CODE_OBJ=OK\nTOLL_FREE_AUTH=0\nTOLL_FREE_NUM=\n");
  // The text in first goes ahead of the package lines. The first call passes a stall for b.slice;
  // the second passes nothing, so b.slice can then arrive.
  auto scenario = [&](const std::string& first) {
    peer->SetScenario(first + peer->PackageLines() + "/kelu-service/HServer.cgi body " + Root() +
                      "/service/answer\n/kelu-service/VRX411.cgi body " + Root() +
                      "/service/answer411\n/kelu-service/mlog.cgi body " + Root() +
                      "/service/done\n/kelu-service/commlog.cgi body " + Root() + "/service/done\n");
  };
  // The lookup runs in a transaction of its own, and 0 means that the path exists. The id and type
  // it fills in are not used.
  auto loaded = [&](int32_t id) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    return Tx([&] { return NmPath::Lookup(pool, ("/Server/" + std::to_string(id)).c_str(), &fsid, &type); }) == 0;
  };
  // Each comparison adds 0 or 1. The peer's list covers both calls, so a count of 1 at the end
  // means that the second call did not ask again. The " HTTP/1.0" keeps a longer path from
  // matching.
  auto gets = [&](const std::string& path) {
    size_t n = 0;
    for (const std::string& r : peer->Requests()) n += r.rfind("GET " + path + " HTTP/1.0", 0) == 0;
    return n;
  };
  scenario("/pkg/b.slice stall\n");
  // However far the call has come when pppd goes, it fails there.
  setenv("PPPD_MODE", "die:3", 1);
  home->VRPhoneHome(30, 0, 0);
  EXPECT_TRUE(logs->Has("Pppd child handler invoked"));
  // The code is left open, since it depends on how far the call had come when pppd ended.
  EXPECT_NE(Svclog().find("STATUS=Failed CODE="), std::string::npos) << Svclog();
  EXPECT_EQ(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_EQ(Svclog().find("aval_pp"), std::string::npos) << "the downloads were never handed on";
  EXPECT_FALSE(loaded(931));
  EXPECT_FALSE(loaded(932));

  scenario("");
  setenv("PPPD_MODE", "up", 1);
  home->VRPhoneHome(30, 0, 0);
  EXPECT_NE(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_TRUE(loaded(931));
  EXPECT_TRUE(loaded(932));
  // What the first call brought home whole is kept by its checksum.
  EXPECT_EQ(gets("/pkg/a.slice"), 1u);
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

}  // namespace
