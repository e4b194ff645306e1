#include "comm/backhaulrqst.h"

#include <unistd.h>

#include <regex>
#include <string>

#include "comm/hserverrqst.h"
#include "comm/ident.h"
#include "comm/netagent.h"
#include "comm/tests/commtest.h"
#include "db/config/dbarmconfigutil.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zeltime.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::Root;
using kelutest::WriteFile;

struct BackChannelTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    CommGlobals::SetNetState(1);
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
  }
  void TearDown() override {
    peer.reset();
    CommGlobals::Destroy();
    logs.reset();
    SchemaDb::TearDown();
  }
  std::string Base() { return "http://127.0.0.1:" + std::to_string(peer->Port()); }
  // One call: the ident answered with the back channels, each upload "Status: <status>".
  ZelStatus Call(const std::string& prv, const std::string& log, int32_t force, const std::string& status) {
    WriteFile(Root() + "/service/answer",
              "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=NONE\nBACK_CH_PRV=" + prv + "\nBACK_CH_PUB=NONE\nBACK_CH_LOG=" + log +
                  "\nTIME_SVC=NONE\nSEQ_COOKIE=c\nINV_FILE=i\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=s\nFORCE_BACKHAUL=" +
                  std::to_string(force) + "\n");
    WriteFile(Root() + "/service/status", "Status: " + status + "\n");
    peer->SetScenario("/kelu-service/HServer.cgi body " + Root() + "/service/answer\n* body " + Root() +
                      "/service/status\n");
    ref<Ident> ident = new (pool) Ident(CommGlobals::GetLogger());
    ident->WriteBody(HServerRqst::kSendFile);
    ref<HServerRqst> request =
        new (pool) HServerRqst(pool, "127.0.0.1", std::to_string(peer->Port()).c_str(), CommGlobals::GetLogger());
    CommGlobals::GetPostQ()->Add(request);
    ref<NetAgent> agent = new (pool) NetAgent();
    ZelStatus result = agent->Process();
    CommGlobals::GetPostProcQ()->Flush();
    return result;
  }
  // The request lines the service saw after the first `from`.
  std::vector<std::string> Lines(size_t from) {
    std::vector<std::string> lines;
    std::vector<std::string> all = peer->Requests();
    for (size_t i = from; i < all.size(); ++i) lines.push_back(all[i].substr(0, all[i].find('\r')));
    return lines;
  }
  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<kelutest::ServicePeer> peer;
};

TEST_F(BackChannelTest, PrivateUploadAtMostDailyWithItsIdMasked) {
  WriteFile(Root() + "/var/log/keluLog.prv.gz.bfg", "private bytes");
  std::string url = Base() + "/bh?fn=SPECIFY_TOKEN&ext=SPECIFY_PP";
  ASSERT_EQ(Call(url, "NONE", 0, "okay"), 0);
  std::vector<std::string> lines = Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("POST /bh\\?fn=([0-9A-F]{32})\\.[0-9A-F]{8}&ext=\\.gz\\.bfg HTTP/1\\.0")))
      << lines[0];
  ref<ZelString> token;
  GetClientToken(pool, &token);
  EXPECT_EQ(m[1].str(), token->Utf8());
  for (const std::string& t : logs->Texts()) EXPECT_EQ(t.find(token->Utf8()), std::string::npos) << t;
  int32_t last = 0;
  EXPECT_EQ(GetLastPrivateBackhaul(&last), 1);
  // A day later to the second is still too soon.
  ZelTime now;
  now.SetNow();
  int32_t seconds = 0, ns = 0;
  now.ToSecondsNs(&seconds, &ns);
  struct Case {
    int32_t ago;
    int32_t due;
  } cases[] = {{86400 - 5, 0}, {86401 + 5, 1}, {-3600, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetLastPrivateBackaul(pool, seconds - c.ago), 0);
    EXPECT_EQ(FCheckLastPrivBackhaul(), c.due) << c.ago;
  }
  ASSERT_EQ(SetLastPrivateBackaul(pool, seconds), 0);
  size_t before = peer->Requests().size();
  ASSERT_EQ(Call(url, "NONE", 0, "ok"), 0);
  EXPECT_EQ(Lines(before).size(), 1u);  // the ident alone
  EXPECT_TRUE(logs->Has("Skipping prv backhaul: too soon"));
}

// The back-channel URLs arrive escaped; one whose decoded form would break
// the request line uploads nothing.
TEST_F(BackChannelTest, ADecodedLineBreakMakesNoUpload) {
  WriteFile(Root() + "/var/log/keluLog.prv.gz.bfg", "private bytes");
  ASSERT_EQ(Call(Base() + "/bh%0D%0AX-Extra:%201%0D%0A/up", "NONE", 0, "ok"), 0);
  EXPECT_EQ(Lines(1).size(), 0u);
  EXPECT_TRUE(logs->Has("BackhaulRqst: malformed URL"));
}

TEST_F(BackChannelTest, DebugLogOnlyWithForceBackhaul) {
  // No log channel offered: not a backhaul call, though nothing failed.
  ASSERT_EQ(Call("NONE", "NONE", 0, "ok"), 0);
  EXPECT_FALSE(CommGlobals::FBackhaulDone());
  EXPECT_TRUE(logs->Has("FBackhaulDone=F"));
  WriteFile(Root() + "/var/tmp/syslog.gz", "syslog bytes");
  ASSERT_EQ(Call("NONE", Base() + "/log/sys" + "SPECIFY_PP", 0, "ok"), 0);
  EXPECT_EQ(Lines(2).size(), 0u);
  EXPECT_NE(access((Root() + "/var/tmp/syslog.gz").c_str(), F_OK), 0);
  EXPECT_TRUE(CommGlobals::FBackhaulCall());
  EXPECT_TRUE(CommGlobals::FBackhaulDone());
  WriteFile(Root() + "/var/tmp/syslog.gz", "syslog bytes");
  size_t before = peer->Requests().size();
  // A Status that is not "ok" fails the upload.
  EXPECT_NE(Call("NONE", Base() + "/log/sys" + "SPECIFY_PP", 1, "failed"), 0);
  std::vector<std::string> lines = Lines(before + 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "POST /log/sys.gz HTTP/1.0");
  // The failed upload stays in the master queue unevaluated.
  EXPECT_FALSE(CommGlobals::FBackhaulDone());
  EXPECT_TRUE(logs->Has("fBackhaulCallM = 1, evalOK = 0"));
  EXPECT_TRUE(FForceBackhaul());
  EXPECT_TRUE(logs->Has("Wrote changed value for force backhaul: 1"));
}

}  // namespace
