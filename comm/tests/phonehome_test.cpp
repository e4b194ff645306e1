/*
 * Runs whole phone-home calls against a local HTTP peer and a scratch database, and judges them by
 * what they leave behind: the requests the peer saw, the log lines, the files under Root() and the
 * stored call status. The fixture points the dial texts at the peer's port, and Answer or
 * AnswerPackages then writes the service's replies, which has to happen before a call that should
 * get through. VRPhoneHome returns when the call is over, so the checks follow it directly. The
 * peer's request list keeps growing through a test, so counts taken after a second call include
 * the first.
 */
#include "comm/phonehome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commtest.h"
#include "comm/tests/dialtexts.h"
#include "comm/tests/slicefixture.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "mfs/nmpath.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/zeltime.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// Answer puts the download list in place of @LIST@, so the marker must occur here exactly as it is
// searched for.
const char kAnswer[] =
    "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=@LIST@\nBACK_CH_PRV=NONE\nBACK_CH_PUB=NONE\nBACK_CH_LOG=NONE\n"
    "TIME_SVC=NONE\nSEQ_COOKIE=c9\nINV_FILE=inv1\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";

// Fixture holding one PhoneHome with its control, its peer and its log collector. It starts with
// ethernet on; tests that need the dialling path switch it off themselves.
struct PhoneHomeTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    setenv("SerialNumber", "SN42", 1);
    main = std::make_unique<commtest::MainThread>(pool);
    // The service on the peer, and a toll-free number for forced calls.
    const std::string port = std::to_string(peer->Port());
    // port is a local string whose c_str() is passed on, so it has to stay alive until this call
    // returns.
    commtest::StoreDialTexts({{kRmDefHost, "127.0.0.1"}, {kRmDefPort, port.c_str()}, {kRmDefPhone, "5551212"}});
    control = new (pool) EvtPipeControl();
    home = new (pool) PhoneHome(control, "vrph-test", 0);
    home->MakeActions();
    home->SetUseEthernet(1);
  }
  void TearDown() override {
    home = nullptr;
    // The refs to pool objects are dropped before the base fixture's TearDown, home ahead of the
    // control it was built with. The log collector goes last of the helpers, so it is still there
    // while the others shut down.
    control = nullptr;
    peer.reset();
    main.reset();
    logs.reset();
    unsetenv("SerialNumber");
    SchemaDb::TearDown();
  }
  // The service's answer naming the peer's packages, served with them; the
  // box holds the service key and its checksum and signature tools.
  void AnswerPackages(const std::string& extraLines = "") {
    // Answer also sets a scenario, which the SetScenario below replaces; what is kept from it are
    // the reply files it writes.
    Answer(peer->PackageList());
    const char* build = getenv("KELU_BUILD_DIR");
    // A failing ASSERT leaves only this helper; the calling test is marked failed but carries on
    // with its next line.
    ASSERT_NE(build, nullptr);
    mkdir((Root() + "/tvbin").c_str(), 0755);
    for (const char* tool : {"sha", "crypto"}) {
      std::string link = Root() + "/tvbin/" + tool;
      // A test may call this helper twice, and symlink fails with EEXIST when the link is already
      // there.
      unlink(link.c_str());
      ASSERT_EQ(symlink((std::string(build) + "/boxbin/" + tool).c_str(), link.c_str()), 0);
    }
    kelutest::ServicePeer::InstallServiceKey(Root());
    // extraLines stand ahead of the package lines so that a test can override one package, as
    // "/pkg/b.slice close" does for a transfer that breaks off. Unlike Answer's scenario there is
    // no "*" line here.
    peer->SetScenario(extraLines + peer->PackageLines() + "/kelu-service/HServer.cgi body " + Root() +
                      "/service/answer\n/kelu-service/VRX411.cgi body " + Root() +
                      "/service/answer411\n/kelu-service/mlog.cgi body " + Root() +
                      "/service/done\n/kelu-service/commlog.cgi body " + Root() + "/service/done\n");
  }
  // Counts requests whose first line is exactly this path. "/pkg/a.slice" matches "GET
  // /pkg/a.slice HTTP/1.0" but would not match the same path with a query behind it.
  size_t Gets(const std::string& path) {
    size_t n = 0;
    for (const std::string& r : peer->Requests()) n += r.rfind("GET " + path + " HTTP/1.0", 0) == 0;
    return n;
  }
  // A loaded slice shows as the name /Server/<id>, so the lookup's status alone answers the
  // question and the two output values are ignored.
  bool Loaded(int32_t id) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    return Tx([&] { return NmPath::Lookup(pool, ("/Server/" + std::to_string(id)).c_str(), &fsid, &type); }) == 0;
  }
  // Writes the reply files and routes the four service scripts to them. The scenario names files
  // rather than texts, so a test can rewrite service/answer between two calls without setting the
  // scenario again.
  void Answer(const std::string& list) {
    std::string text = kAnswer;
    // 6 is the length of "@LIST@"; with "NONE" the line becomes SW_LIST=NONE, a call without
    // downloads.
    text.replace(text.find("@LIST@"), 6, list);
    kelutest::WriteFile(Root() + "/service/answer", text);
    kelutest::WriteFile(Root() + "/service/pkg", "0123456789");
    kelutest::WriteFile(Root() + "/service/answer411", "ERR_MSG=\nAREA_CODE_OBJ=OK\nTOLL_FREE_AUTH=0\nTOLL_FREE_NUM=\n");
    kelutest::WriteFile(Root() + "/service/done", "done\n");
    peer->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n/kelu-service/VRX411.cgi body " +
                      Root() + "/service/answer411\n/kelu-service/mlog.cgi body " + Root() +
                      "/service/done\n/kelu-service/commlog.cgi body " + Root() + "/service/done\n* ok " + Root() +
                      "/service/pkg\n");
  }
  std::string LastStatus() {
    ref<ZelString> text;
    GetLastCallStatus(&text, pool);
    return text->Utf8();
  }
  // The requests to the path, in their order.
  std::vector<std::string> Posts(const std::string& path) {
    std::vector<std::string> posts;
    for (const std::string& r : peer->Requests())
      if (r.rfind("POST " + path + " HTTP/1.0", 0) == 0) posts.push_back(r);
    return posts;
  }
  // The service log wherever it is now: sent up, waiting or still written.
  std::string Svclog() {
    // The parts are joined oldest first: bodies already posted, then the file waiting for upload,
    // then the one being written. Records of earlier calls in the same test stay in the result, so
    // a check that something is absent must come before the call that may log it.
    std::string text;
    // The body starts 4 characters after the start of the blank line that ends the HTTP headers.
    for (const std::string& post : Posts("/kelu-service/mlog.cgi")) text += post.substr(post.find("\r\n\r\n") + 4);
    return text + ReadFile(Root() + "/var/log/svclog.upload") + ReadFile(Root() + "/var/log/svclog");
  }

  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<commtest::MainThread> main;
  std::unique_ptr<kelutest::ServicePeer> peer;
  // Tests that build a second PhoneHome pass it this same control.
  ref<EvtPipeControl> control;
  ref<PhoneHome> home;
};

TEST_F(PhoneHomeTest, PingCallPostsTheMinimalIdent) {
  Answer("NONE");
  // The second argument is the kind of call. Kind 3 is reported as IDB_REASONCODE 4, and the daily
  // kind 0 as 1 in the daily test below.
  home->VRPhoneHome(30, 3, 0);
  ASSERT_EQ(Posts("/kelu-service/HServer.cgi").size(), 1u);
  std::string ident = Posts("/kelu-service/HServer.cgi")[0];
  // Counts the newlines of the whole request, HTTP headers included, so a header added or dropped
  // changes the 52 just as an ident line does.
  size_t lines = 0;
  for (char c : ident) lines += c == '\n';
  EXPECT_EQ(lines, 52u);
  for (const char* line : {"IDB_REASONCODE: 4\n", "IDB_SWDESC: NONE\n", "IDB_LOCATIONID: NONE\n",
                           "IDB_CUR_SWNAME: mainline\n", "IDB_CENTERID: SN42\n", "VRX_ID: SN42\n"})
    EXPECT_NE(ident.find(line), std::string::npos) << line;
  // The file's text ends in a newline. The ident has the id at the end of a line, so it is
  // searched with the newline; in the service log more text follows the id, so the last character
  // is cut off there. An empty id would make these searches pass without proving anything, hence
  // the assertion.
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
  // Everything of the call lived in the comm pool and went with it.
  EXPECT_TRUE(logs->Has("pCommMempool empty"));
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

// A call that offered the log channel and left no upload unevaluated starts
// the logs afresh; one without it leaves them.
TEST_F(PhoneHomeTest, ACompletedBackhaulRotatesTheLogs) {
  // The environment belongs to the whole process, so the variable is unset again at the end of the
  // test.
  setenv("COMM_SYSLOG_SETTLE_SECONDS", "0", 1);
  kelutest::WriteFile(Root() + "/var/log/messages", "old lines\n");
  Answer("NONE");
  home->VRPhoneHome(30, 3, 0);
  EXPECT_TRUE(logs->Has("FBackhaulDone=F"));
  EXPECT_EQ(ReadFile(Root() + "/var/log/messages"), "old lines\n");
  // Only the log channel changes for the second call; 16 is the length of "BACK_CH_LOG=NONE". The
  // checks look at the flag and the rotated file, and none needs an upload to reach this address.
  std::string text = ReadFile(Root() + "/service/answer");
  text.replace(text.find("BACK_CH_LOG=NONE"), 16, "BACK_CH_LOG=http://127.0.0.1:1/log");
  kelutest::WriteFile(Root() + "/service/answer", text);
  home->VRPhoneHome(30, 3, 0);
  EXPECT_TRUE(logs->Has("FBackhaulDone=T"));
  EXPECT_TRUE(logs->Has("Rotating log files"));
  // Rotation keeps the old text under the same name with an O in front.
  EXPECT_EQ(ReadFile(Root() + "/var/log/Omessages"), "old lines\n");
  unsetenv("COMM_SYSLOG_SETTLE_SECONDS");
}

TEST_F(PhoneHomeTest, DailyCallFetchesItsDownloads) {
  // No scenario line names /pkg/data.bin, so the "*" line at the end of Answer's scenario serves
  // it.
  Answer("http://127.0.0.1:" + std::to_string(peer->Port()) + "/pkg/data.bin?chksum=1");
  home->VRPhoneHome(30, 0, 0);
  EXPECT_NE(Svclog().find("vrclient_download"), std::string::npos);
  // Fetched, but without its signature it loads nothing and the packages go.
  EXPECT_TRUE(logs->Has("SoftwareLoader: signature /var/packages/data.bin.sig not found"));
  // The failure record has two spaces before SRC, while the success record in the signed download
  // test has one. The search strings must keep that difference.
  EXPECT_NE(Svclog().find("STATUS=FAIL_001E0012  SRC=phone"), std::string::npos);
  EXPECT_NE(access((Root() + "/var/packages/data.bin").c_str(), F_OK), 0);
  EXPECT_EQ(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  // The daily call asks the local access number service first.
  ASSERT_EQ(Posts("/kelu-service/VRX411.cgi").size(), 1u);
  EXPECT_NE(Posts("/kelu-service/VRX411.cgi")[0].find("&CallType=TS_SR_ACCEPTED&"), std::string::npos);
  ASSERT_EQ(Posts("/kelu-service/HServer.cgi").size(), 1u);
  EXPECT_NE(Posts("/kelu-service/HServer.cgi")[0].find("IDB_REASONCODE: 1\n"), std::string::npos);
  EXPECT_NE(Posts("/kelu-service/HServer.cgi")[0].find("IDB_USER_INITIATED: 1\n"), std::string::npos);
  // The service log went up and, answered "done", is gone.
  EXPECT_FALSE(Posts("/kelu-service/mlog.cgi").empty());
  EXPECT_NE(access((Root() + "/var/log/svclog.upload").c_str(), F_OK), 0);
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

TEST_F(PhoneHomeTest, FailedCallsCarryTheirCode) {
  // One failing call: its kind, whether ethernet is on, and the code expected in both the dialup
  // event and the service log. Kinds 4 and 14 fail even on ethernet, where kind 3 succeeds in the
  // ping test.
  struct Case {
    int32_t subCode;
    int32_t ethernet;
    const char* code;
  } cases[] = {{4, 1, "48"}, {14, 1, "48"}, {3, 0, "48"}, {13, 0, "46"}};
  // The peer is ready to answer, so the empty request list at the end shows that these calls
  // failed before any request was sent.
  Answer("NONE");
  // The forced call has the toll-free number: it then fails at "Dial".
  for (const Case& c : cases) {
    // Code 48 is expected three times, so lines of the previous case would satisfy the next one if
    // they stayed.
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
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

// The lock file holds its owner's pid as text. The parent's pid is alive and is not this process's
// own, so the call gives way. The second pid, 999999999, is above the largest pid Linux hands out
// (4194304), so no process can own it.
TEST_F(PhoneHomeTest, HeldModemLockReplansAutomatedCalls) {
  // A live owner (this process's parent stands for the card's process).
  kelutest::WriteFile(Root() + "/var/tmp/modemlock", std::to_string(getppid()) + "\n");
  home->VRPhoneHome(30, 3, 1);
  EXPECT_TRUE(logs->Has("modem in use by Stelvix"));
  EXPECT_TRUE(logs->Has("Sending dialup event, subtype 8, msg CL|50"));
  EXPECT_EQ(LastStatus(), "Failed");
  // The division drops the seconds: a countdown of 29 minutes 59 seconds still counts as 29 and
  // lies within the range.
  int32_t minutes = home->GetPhoneAction()->nCountdownSecondsM / 60;
  EXPECT_GE(minutes, 20);
  EXPECT_LE(minutes, 29);
  EXPECT_TRUE(peer->Requests().empty());
  // A dead owner's lock is taken over.
  kelutest::WriteFile(Root() + "/var/tmp/modemlock", "999999999\n");
  Answer("NONE");
  home->VRPhoneHome(30, 3, 0);
  EXPECT_EQ(Posts("/kelu-service/HServer.cgi").size(), 1u);
}

TEST_F(PhoneHomeTest, NoticeTextsEndInAZeroByte) {
  // 17 characters are the longest text that fits and 18 the first that does not, so only the
  // second text is logged as too long and loses its last character.
  for (const std::string& text : {std::string(17, 'a'), std::string(18, 'b')}) {
    logs->Clear();
    home->SendDialupEvent(9, text.c_str(), 0);
    EXPECT_EQ(logs->Has("Message too long in PhoneHome::SendDialupEvent: " + text), text.size() == 18);
    EvtEvent event = CallStatusReporter::DialupEvent(9, text.c_str());
    EXPECT_EQ(event.Type(), 30);
    EXPECT_EQ(event.SubCode(), 9);
    std::string sent;
    // The text occupies bytes 4 to 21 of the event, 18 in all: 17 characters and the closing zero,
    // which for a full text lands at 4 + 17 = 21.
    for (int i = 4; i < 22 && event.Byte(i); ++i) sent += static_cast<char>(event.Byte(i));
    EXPECT_EQ(sent, text.substr(0, 17));
    EXPECT_EQ(event.Byte(21), 0);
  }
}

TEST_F(PhoneHomeTest, ReplanningRanges) {
  // since is in seconds, low and high in minutes. For reason 2, 72000 s are 20 hours: 240 minutes
  // are left of the day, and the expected range starts 120 minutes after that, at 360. For reason
  // 6, 108000 s are 30 hours: 1080 minutes are left to the second full day, and the range starts
  // at 1200. The order of the rows matters: reason 5 steps through three ranges on successive
  // failures, and the reason 0 row after them makes it start over at 0 to 719.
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
      // Where the range is wider than one value the delay varies from call to call, so each of
      // these rows is tried 20 times.
      home->ReschedCall(c.reason, c.since);
      int32_t minutes = home->GetPhoneAction()->nCountdownSecondsM / 60;
      EXPECT_GE(minutes, c.low) << c.reason;
      EXPECT_LE(minutes, c.high) << c.reason;
    }
  // Only the order of the shifted hours is fixed here: 18 to 22 must sort below 23 and every other
  // hour must not, which lets prime time be tested with one comparison.
  for (int h = 0; h < 24; ++h) EXPECT_EQ(ShiftHour(h) < ShiftHour(23), h >= 18 && h <= 22) << h;
}

TEST_F(PhoneHomeTest, StartUpRepairsTheLastStatus) {
  struct Case {
    const char* before;
    const char* after;
    const char* record;  // in the service log, or ""
  } cases[] = {{"In Progress", "Failed", "STATUS=Failed CODE=6"},
               {"Pending Restart", "Succeeded", "STATUS=Succeeded CODE=1"},
               {"Failed", "Failed", ""},
               {"Succeeded", "Succeeded", ""}};
  setenv("COMM_SYSLOG_SETTLE_SECONDS", "0", 1);
  // Start needs /bin/sh under Root(). The last part of this test removes the link and expects the
  // start to fail with "Missing /bin/sh" as the stored status.
  KeluMakeDirs(Root() + "/bin");
  ASSERT_EQ(symlink("/bin/sh", (Root() + "/bin/sh").c_str()), 0);
  for (const Case& c : cases) {
    // Removes the records of the previous case, since two of the rows expect no vrclient_result at
    // all.
    unlink((Root() + "/var/log/svclog").c_str());
    kelutest::WriteFile(Root() + "/var/log/vrclient", "old");
    // The old status must be stored before Start runs, as Start is what reads and repairs it.
    SetLastCallStatus(pool, nullptr, c.before);
    logs->Clear();
    ref<PhoneHome> fresh = new (pool) PhoneHome(control, "vrph-start", 0);
    fresh->Start(1);
    EXPECT_EQ(LastStatus(), c.after) << c.before;
    std::string svclog = Svclog();
    if (*c.record) {
      EXPECT_NE(svclog.find(c.record), std::string::npos) << c.before;
    } else {
      EXPECT_EQ(svclog.find("vrclient_result"), std::string::npos) << c.before;
    }
    // A pending restart rotates the logs.
    EXPECT_EQ(access((Root() + "/var/log/Ovrclient").c_str(), F_OK) == 0, strcmp(c.before, "Pending Restart") == 0)
        << c.before;
    // The rotated file must not survive into the next case, where its absence is checked.
    unlink((Root() + "/var/log/Ovrclient").c_str());
    EXPECT_EQ(fresh->FInitOk(), 1);
    EXPECT_TRUE(logs->Has("Timesync not found - TIMEWARP!"));
    EXPECT_TRUE(logs->Has("Schedule call after timewarp"));
  }
  EXPECT_EQ(access((Root() + "/var/tmp/vrphonehome.lck").c_str(), F_OK), 0);
  unlink((Root() + "/bin/sh").c_str());
  ref<PhoneHome> bare = new (pool) PhoneHome(control, "vrph-bare", 0);
  bare->Start(1);
  EXPECT_EQ(bare->FInitOk(), 0);
  EXPECT_EQ(LastStatus(), "Missing /bin/sh");
  unsetenv("COMM_SYSLOG_SETTLE_SECONDS");
}

// Start-up names the running system in its log truncation records; a log
// at the limit stays.
TEST_F(PhoneHomeTest, StartUpTruncatesLogsUnderTheActiveSystemsName) {
  setenv("COMM_SYSLOG_SETTLE_SECONDS", "0", 1);
  KeluMakeDirs(Root() + "/bin");
  ASSERT_EQ(symlink("/bin/sh", (Root() + "/bin/sh").c_str()), 0);
  // The two sizes lie one byte apart around the limit. A log over it is removed altogether, so
  // access fails for tverr while kdebug, with exactly 4000000 bytes, is still there.
  kelutest::WriteFile(Root() + "/var/log/tverr", std::string(4000001, 'x'));
  kelutest::WriteFile(Root() + "/var/log/kdebug", std::string(4000000, 'x'));
  ref<PhoneHome> fresh = new (pool) PhoneHome(control, "vrph-start", 0);
  fresh->Start(1);
  EXPECT_TRUE(logs->Has("Fetching /SwSystemACTIVE/Name"));
  // The test database's active system is "mainline" (the default is "UNKNOWN").
  EXPECT_NE(Svclog().find("FILE=/var/log/tverr SIZE=4000001 SWVER=mainline"), std::string::npos) << Svclog();
  EXPECT_NE(access((Root() + "/var/log/tverr").c_str(), F_OK), 0);
  EXPECT_EQ(access((Root() + "/var/log/kdebug").c_str(), F_OK), 0);
  unlink((Root() + "/bin/sh").c_str());
  unsetenv("COMM_SYSLOG_SETTLE_SECONDS");
}

TEST_F(PhoneHomeTest, ScheduledCallsWaitADayAndOutOfPrimeTime) {
  Answer("NONE");
  ZelTime::Unwarp();
  // KeluClockNow counts nanoseconds, while the stored call times are in seconds.
  int32_t now = static_cast<int32_t>(KeluClockNow() / 1000000000);
  // 20 hours ago is less than a day, so the call is put off by the same 360 to 479 minutes that
  // ReplanningRanges expects for 72000 seconds.
  SetLastSuccessCall(pool, now - 20 * 3600);
  home->VRPhoneHome(30, 6, 1);
  EXPECT_TRUE(logs->Has("vrphonehome rescheduling call, too early"));
  int32_t minutes = home->GetPhoneAction()->nCountdownSecondsM / 60;
  EXPECT_GE(minutes, 360);
  EXPECT_LE(minutes, 479);
  EXPECT_TRUE(peer->Requests().empty());
  // A day later the call goes, unless it is prime time where the box is
  // (18:00 to 22:59 local); the box's clock is stepped to each hour.
  const int32_t tz = home->GetTZ();
  struct Hour {
    int32_t local;
    bool prime;
  } hours[] = {{19, true}, {22, true}, {23, false}, {12, false}};
  size_t calls = 0;
  for (const Hour& h : hours) {
    int64_t day = (KeluClockNow() / 1000000000) / 86400 * 86400;
    // Turns the local hour into UTC and aims at half past, away from the hour's edges. With tz =
    // -8, local 19 gives (19 + 8 + 24) % 24 = 3, so 03:30 UTC. Adding 24 keeps the left side of %
    // from going negative when tz is east of the hour.
    int64_t target = day + ((h.local - tz + 24) % 24) * 3600 + 1800;
    // The new offset is the old one plus the distance from the current, already shifted time to
    // the target, so the steps of earlier rounds are not counted twice.
    ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() + target * 1000000000 - KeluClockNow()));
    // Exactly one day before the target, which is already enough for the call not to be too early.
    // It is set again in each round because the target moves and a completed call may have changed
    // it.
    SetLastSuccessCall(pool, static_cast<int32_t>(target - 86400));
    SetLastSuccessPgdCall(pool, 0);
    logs->Clear();
    home->VRPhoneHome(30, 6, 1);
    EXPECT_FALSE(logs->Has("too early")) << h.local;
    EXPECT_EQ(logs->Has("vrphonehome skipping call, its Prime Time"), h.prime) << h.local;
    if (h.prime) {
      // Prime time gives the fixed delay of 300 minutes, without a random part.
      EXPECT_EQ(home->GetPhoneAction()->nCountdownSecondsM, 300 * 60);
    } else {
      // The peer lists the posts of all rounds, so the expected number is a running total: 0, 0,
      // 1, 2.
      ++calls;
    }
    EXPECT_EQ(Posts("/kelu-service/HServer.cgi").size(), calls) << h.local;
  }
  // Puts the real time back for the tests that follow.
  ASSERT_TRUE(KeluClockSetOffset(0));
}

TEST_F(PhoneHomeTest, WatchdogAsksForTheCallItsPlanPassed) {
  WatchdogAction* watchdog = home->GetWatchdogAction();
  int32_t now = static_cast<int32_t>(KeluClockNow() / 1000000000);
  // next is the planned call time in seconds. A plan 10 seconds past and one 11 days ahead both
  // make the watchdog ask for a call, while one an hour ahead is left alone.
  struct Case {
    int32_t next;
    bool sends;
  } cases[] = {{now - 10, true}, {now + 11 * 86400, true}, {now + 3600, false}};
  for (const Case& c : cases) {
    logs->Clear();
    home->SetNextAttempt(c.next);
    EXPECT_EQ(watchdog->Trigger(home, 1), CONSUMED);
    EXPECT_EQ(logs->Has("Sending dialup event, subtype 6"), c.sends) << c.next - now;
  }
  // 48 hours of one call: a reboot is tried, at night only.
  home->SetCallActive(1);
  // 48 hours take 192 triggers, so each stands for 15 minutes. These 191 stay just short, and the
  // one after the time zone is set reaches the limit.
  for (int i = 0; i < 191; ++i) watchdog->Trigger(home, 1);
  EXPECT_FALSE(logs->Has("Try to reboot"));
  // At 20:00 UTC this gives 12 - 20 = -8, and at 03:00 UTC it gives +9; either way the local hour
  // is 12, when the reboot must wait.
  watchdog->nTzOffsetM = 12 - (now / 3600) % 24;  // noon where the box is
  watchdog->Trigger(home, 1);
  EXPECT_TRUE(logs->Has("Too long! Try to reboot!"));
  EXPECT_TRUE(logs->Has("Watchdog delaying until 2 AM"));
  home->SetCallActive(0);
}

TEST_F(PhoneHomeTest, SignedDownloadsLoadAndScriptsRun) {
  peer->AddPackage("guide.slice", commtest::IceboxSlice(901));
  // The script leaves a file behind as proof that it really ran, apart from what the service log
  // claims.
  peer->AddPackage("hello.runme", "#!/bin/sh\ntouch '" + Root() + "/var/tmp/hello-ran'\n");
  AnswerPackages();
  home->VRPhoneHome(30, 0, 0);
  EXPECT_TRUE(Loaded(901));
  EXPECT_EQ(access((Root() + "/var/tmp/hello-ran").c_str(), F_OK), 0);
  EXPECT_NE(Svclog().find("SCRIPT=/var/packages/hello.runme SIG=OK STATUS=1"), std::string::npos);
  EXPECT_NE(Svclog().find("STATUS=SUCCESS SRC=phone"), std::string::npos);
  EXPECT_NE(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_NE(access((Root() + "/var/packages/guide.slice").c_str(), F_OK), 0);
}

// a.slice is intact and still must not load: one bad signature stops the whole set.
TEST_F(PhoneHomeTest, ADownloadChangedAfterSigningLoadsNothing) {
  peer->AddPackage("a.slice", commtest::IceboxSlice(911));
  peer->AddPackage("b.slice", commtest::IceboxSlice(912), kelutest::ServicePeer::kChanged);
  AnswerPackages();
  home->VRPhoneHome(30, 0, 0);
  EXPECT_FALSE(Loaded(911));
  EXPECT_FALSE(Loaded(912));
  EXPECT_TRUE(logs->Has("SoftwareLoader: /var/packages/b.slice sigcheck failed"));
  EXPECT_NE(Svclog().find("STATUS=FAIL_001E0012  SRC=phone"), std::string::npos);
}

// Files that arrived before the break stay on disk but are not loaded until the set is complete.
TEST_F(PhoneHomeTest, AFailedTransferInstallsNothingAndTheNextCallResumes) {
  peer->AddPackage("a.slice", commtest::IceboxSlice(921));
  peer->AddPackage("b.slice", commtest::IceboxSlice(922));
  // The second file's transfer breaks off: the call fails there.
  AnswerPackages("/pkg/b.slice close\n");
  home->VRPhoneHome(30, 0, 0);
  EXPECT_FALSE(Loaded(921));
  EXPECT_EQ(Svclog().find("aval_pp"), std::string::npos);
  EXPECT_EQ(Svclog().find("STATUS=Succeeded CODE=1"), std::string::npos);
  EXPECT_EQ(Gets("/pkg/a.slice"), 1u);
  // The next call fetches only what it lacks.
  AnswerPackages();
  home->VRPhoneHome(30, 0, 0);
  EXPECT_EQ(Gets("/pkg/a.slice"), 1u);
  // The attempt that broke off counts too, hence two requests for b.slice against one for a.slice.
  EXPECT_EQ(Gets("/pkg/b.slice"), 2u);
  EXPECT_TRUE(logs->Has("PartialDownload: keeping old file: /var/packages/a.slice"));
  EXPECT_TRUE(Loaded(921));
  EXPECT_TRUE(Loaded(922));
}

}  // namespace

#include "db/schema/dbloopset.h"

namespace {

// Only a guide-data call request of the daily kind clears expired bundles,
// after the call and its lock are gone.
TEST_F(PhoneHomeTest, DailyCallRequestsClearExpiredBundles) {
  // The expiration is stored as a day number, so today's number is needed to make a bundle that
  // ran out yesterday.
  ZelTime now;
  now.SetNow();
  int32_t today = 0, seconds = 0;
  now.ToDaySeconds(&today, &seconds);
  uint32_t bundle = Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbLoopSetData::kAttrName, "Old");
    o->SetInt(kDbAttrExpiration, today - 1);
  });
  Answer("NONE");
  // Kind 3 completes a call just as well but must leave the bundle in place; only the second call,
  // of kind 0, may remove it.
  home->VRPhoneHome(30, 3, 0);
  EXPECT_EQ(Named("/Resource/LoopSet/Old"), bundle);
  home->VRPhoneHome(30, 0, 0);
  EXPECT_EQ(Named("/Resource/LoopSet/Old"), 0u);
  EXPECT_FALSE(logs->Has("DbRbUtil::CleanUpRb(mempool) failed"));
}

}  // namespace
