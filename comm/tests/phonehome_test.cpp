#include "comm/phonehome.h"

#include <unistd.h>

#include <string>

#include "comm/commglobals.h"
#include "comm/tests/commtest.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

const char kAnswer[] =
    "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=@LIST@\nBACK_CH_PRV=NONE\nBACK_CH_PUB=NONE\nBACK_CH_LOG=NONE\n"
    "TIME_SVC=NONE\nSEQ_COOKIE=c9\nINV_FILE=inv1\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";

struct PhoneHomeTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    setenv("DefHost", "127.0.0.1", 1);
    setenv("DefPort", std::to_string(peer->Port()).c_str(), 1);
    setenv("SerialNumber", "SN42", 1);
    control = new (pool) EvtPipeControl();
    home = new (pool) PhoneHome(control, "vrph-test", 0);
    home->MakeActions();
    home->SetUseEthernet(1);
  }
  void TearDown() override {
    home = nullptr;
    control = nullptr;
    peer.reset();
    logs.reset();
    for (const char* name : {"DefHost", "DefPort", "SerialNumber"}) unsetenv(name);
    SchemaDb::TearDown();
  }
  void Answer(const std::string& list) {
    std::string text = kAnswer;
    text.replace(text.find("@LIST@"), 6, list);
    kelutest::WriteFile(Root() + "/service/answer", text);
    kelutest::WriteFile(Root() + "/service/pkg", "0123456789");
    peer->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n* ok " + Root() +
                      "/service/pkg\n");
  }
  std::string LastStatus() {
    ref<ZelString> text;
    GetLastCallStatus(&text, pool);
    return text->Utf8();
  }
  std::string Svclog() { return ReadFile(Root() + "/var/log/svclog"); }

  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<kelutest::ServicePeer> peer;
  ref<EvtPipeControl> control;
  ref<PhoneHome> home;
};

TEST_F(PhoneHomeTest, PingCallPostsTheMinimalIdent) {
  Answer("NONE");
  home->VRPhoneHome(30, 3, 0);
  ASSERT_EQ(peer->Requests().size(), 1u);
  std::string ident = peer->Requests()[0];
  size_t lines = 0;
  for (char c : ident) lines += c == '\n';
  EXPECT_EQ(lines, 52u);
  for (const char* line : {"IDB_REASONCODE: 4\n", "IDB_SWDESC: NONE\n", "IDB_LOCATIONID: NONE\n",
                           "IDB_CUR_SWNAME: mainline\n", "IDB_CENTERID: SN42\n", "VRX_ID: SN42\n"})
    EXPECT_NE(ident.find(line), std::string::npos) << line;
  std::string callId = ReadFile(Root() + "/var/persist/lastCallId");
  ASSERT_FALSE(callId.empty());
  EXPECT_NE(ident.find("CALL_ID: " + callId), std::string::npos);
  EXPECT_NE(Svclog().find("vrclient_result VRX_ID=SN42 CALL_ID=" + callId.substr(0, callId.size() - 1)),
            std::string::npos);
  EXPECT_NE(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_NE(Svclog().find("vrclient_hangup"), std::string::npos);
  EXPECT_EQ(LastStatus(), "Succeeded");
  EXPECT_EQ(home->GetCallActive(), 0);
  EXPECT_NE(access((Root() + "/var/tmp/modemlock").c_str(), F_OK), 0);
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending message \"EX|29\""));
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending message \"HU|39\""));
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending message \"EX|49\""));
}

TEST_F(PhoneHomeTest, DailyCallFetchesItsDownloads) {
  Answer("http://127.0.0.1:" + std::to_string(peer->Port()) + "/pkg/data.bin?chksum=1");
  home->VRPhoneHome(30, 0, 0);
  EXPECT_EQ(ReadFile(Root() + "/var/packages/data.bin"), "0123456789");
  EXPECT_NE(Svclog().find("vrclient_download"), std::string::npos);
  EXPECT_NE(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_TRUE(logs->Has("No items to load...skipping"));
  EXPECT_TRUE(logs->Has("Finished HttpGet in after Success, got 0x0") || logs->Has("Finished HttpGet in after Success"));
  EXPECT_NE(peer->Requests()[0].find("IDB_REASONCODE: 1\n"), std::string::npos);
  EXPECT_NE(peer->Requests()[0].find("IDB_USER_INITIATED: 1\n"), std::string::npos);
}

TEST_F(PhoneHomeTest, FailedCallsCarryTheirCode) {
  struct Case {
    int32_t subCode;
    int32_t ethernet;
    const char* code;
  } cases[] = {{4, 1, "48"}, {14, 1, "48"}, {3, 0, "48"}, {13, 0, "46"}};
  Answer("NONE");
  // A toll-free number for the forced call: it then fails at "Dial".
  setenv("DefPhone", "5551212", 1);
  for (const Case& c : cases) {
    logs->Clear();
    home->SetUseEthernet(c.ethernet);
    home->VRPhoneHome(30, c.subCode, 0);
    EXPECT_TRUE(logs->Has(std::string("Sending dialup event, subtype 8, msg EX|") + c.code)) << c.subCode;
    EXPECT_NE(Svclog().find(std::string("STATUS=Failed CODE=") + c.code), std::string::npos) << c.subCode;
    EXPECT_EQ(LastStatus(), "Failed");
    if (c.subCode == 3) {
      EXPECT_TRUE(logs->Has("No valid phone number to use!"));
    }
  }
  EXPECT_TRUE(peer->Requests().empty());
  unsetenv("DefPhone");
}

TEST_F(PhoneHomeTest, HeldModemLockReplansAutomatedCalls) {
  // A live owner (this process's parent stands for the card's process).
  kelutest::WriteFile(Root() + "/var/tmp/modemlock", std::to_string(getppid()) + "\n");
  home->VRPhoneHome(30, 3, 1);
  EXPECT_TRUE(logs->Has("modem in use by Stelvix"));
  EXPECT_TRUE(logs->Has("Sending dialup event, subtype 8, msg CL|50"));
  EXPECT_EQ(LastStatus(), "Failed");
  int32_t minutes = home->GetPhoneAction()->nCountdownSecondsM / 60;
  EXPECT_GE(minutes, 20);
  EXPECT_LE(minutes, 29);
  EXPECT_TRUE(peer->Requests().empty());
  // A dead owner's lock is taken over.
  kelutest::WriteFile(Root() + "/var/tmp/modemlock", "999999999\n");
  Answer("NONE");
  home->VRPhoneHome(30, 3, 0);
  EXPECT_EQ(peer->Requests().size(), 1u);
}

TEST_F(PhoneHomeTest, ReplanningRanges) {
  struct Case {
    int32_t reason;
    int32_t since;
    int32_t low, high;
  } cases[] = {{0, 0, 1560, 1679}, {2, 72000, 360, 479}, {3, 0, 300, 300}, {5, 0, 0, 719},
               {5, 0, 720, 1079},  {5, 0, 480, 959},     {0, 0, 1560, 1679}, {5, 0, 0, 719},
               {6, 108000, 1200, 1319}, {7, 0, 30, 59}, {7, 1, 20, 29},   {8, 0, 20, 29}, {42, 0, 60, 60}};
  for (const Case& c : cases)
    for (int i = 0; i < 20; ++i) {
      if (c.reason == 5 && i > 0) break;  // each failure moves the sequence on
      home->ReschedCall(c.reason, c.since);
      int32_t minutes = home->GetPhoneAction()->nCountdownSecondsM / 60;
      EXPECT_GE(minutes, c.low) << c.reason;
      EXPECT_LE(minutes, c.high) << c.reason;
    }
  for (int h = 0; h < 24; ++h) EXPECT_EQ(ShiftHour(h) < ShiftHour(23), h >= 18 && h <= 22) << h;
}

}  // namespace
