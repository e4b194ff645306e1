#include "comm/ident.h"

#include <sstream>
#include <string>
#include <vector>

#include "comm/tests/commtest.h"

namespace {

using commtest::CommTest;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The keys of the 52 lines in their order, read independently of the writer.
const char* const kKeys[] = {
    "IDB_VERSION", "IDB_CENTERID", "IDB_REASONCODE", "IDB_SWDESC", "IDB_LOCATIONID", "IDB_SEQCOOKIE", "IDB_HEADEND",
    "IDB_ST_HIST", "IDB_ST_WORST", "IDB_SHOWCASES", "IDB_INVFILE", "IDB_WAITCOUNT", "IDB_TCINFO", "IDB_CURCODE",
    "IDB_MESSAGE_DESC", "IDB_IRDBVERSION", "IDB_GENREVERSION", "IDB_LOGOVERSION", "IDB_AFFILIATIONVERSION",
    "IDB_SHOWCASEVERSION", "IDB_DEMOMODE", "IDB_CUR_SWNAME", "IDB_APG_ONLY", "IDB_USECHKSUMS",
    "IDB_PREMIUM_SHOWCASES", "IDB_CAPTURE_REQUESTS", "IDB_MENU_ITEMS", "IDB_COLLAB_DATA", "IDB_SIGNED_FILES",
    "IDB_OTHER_DATASETS", "IDB_RB_BACKGROUNDS", "IDB_DATAGROUPLIST", "IDB_LAST_AVL_DL", "IDB_USER_INITIATED",
    "IDB_MFS_TOTAPP", "IDB_MFS_AVAILAPP", "IDB_MFS_TOTMEDIA", "IDB_MFS_AVAILMEDIA", "IDB_MFS_TOTCLIPS",
    "IDB_MFS_AVAILCLIPS", "IDB_MFS_TOTRBACKS", "IDB_MFS_AVAILRBACKS", "VRX_ID", "CALL_ID", "IDB_SOURCEPARAMETERS",
    "IDB_CONFIGPARAMETERS", "IDB_ICEBOXINFO", "IDB_TIMESTAMP", "IDB_URL_PARAM_VERS",
};

TEST_F(CommTest, EmptyIdentWritesAll52Lines) {
  ref<Ident> ident = new (pool) Ident(CommGlobals::GetLogger());
  ASSERT_EQ(ident->WriteBody("/var/tmp/HServer.send"), 1);
  std::string text = kelutest::ReadFile(kelutest::Root() + "/var/tmp/HServer.send");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0], "POST /kelu-service/HServer.cgi HTTP/1.0");
  EXPECT_EQ(lines[1], "Content-Type: text/plain");
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i)
    EXPECT_EQ(lines[i + 2].substr(0, strlen(kKeys[i]) + 2), std::string(kKeys[i]) + ": ") << i;
  EXPECT_EQ(lines[51], "");
  EXPECT_EQ(lines[2], "IDB_VERSION: 3");
  EXPECT_EQ(lines[4], "IDB_REASONCODE: 1");
  EXPECT_EQ(lines[5], "IDB_SWDESC: ");
  EXPECT_EQ(lines[23], "IDB_CUR_SWNAME: UNKNOWN");
  EXPECT_EQ(lines[25], "IDB_USECHKSUMS: TRUE");
  EXPECT_EQ(lines[50], "IDB_URL_PARAM_VERS: 1");
}

TEST_F(CommTest, IdentValuesStayOnTheirLineAndHideThePassword) {
  ref<Ident> ident = new (pool) Ident(CommGlobals::GetLogger());
  ident->Set(&ident->vrxId, "SN1");
  ident->Set(&ident->softwareDesc, "sw1-3|\r\nIDB_REASONCODE: 9\r\n");
  ref<ZelString> conf;
  Ident::MaskConfInfo(&conf, pool, "5551212:svc.host:80:user:s3cret:dom:");
  EXPECT_STREQ(conf->Utf8(), "5551212:svc.host:80:user::dom:");
  Ident::MaskConfInfo(&conf, pool, "5551212:h:80");
  EXPECT_STREQ(conf->Utf8(), "5551212:h:80");
  Ident::MaskConfInfo(&conf, pool, "5551212:svc.host:80:user:s3cret:dom:");
  ident->confInfo = conf;
  ASSERT_EQ(ident->WriteBody("/var/tmp/HServer.send"), 1);
  ident->Dump();
  std::string text = kelutest::ReadFile(kelutest::Root() + "/var/tmp/HServer.send");
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[3], "IDB_CENTERID: SN1");
  EXPECT_EQ(lines[44], "VRX_ID: SN1");
  EXPECT_EQ(lines[5], "IDB_SWDESC: sw1-3|IDB_REASONCODE: 9");
  EXPECT_EQ(lines[14], "IDB_TCINFO: 5551212:svc.host:80:user::dom:");
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  bool dumped = false;
  for (const std::string& t : logs->Texts()) {
    EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
    dumped = dumped || t == "         reasonCode: 1";
  }
  EXPECT_TRUE(dumped);
}

TEST_F(CommTest, IdentToAnUnwritablePathFails) {
  ref<Ident> ident = new (pool) Ident(CommGlobals::GetLogger());
  EXPECT_EQ(ident->WriteBody("/no/such/folder/file"), 0);
  EXPECT_TRUE(logs->Has("Error opening /no/such/folder/file, reason"));
}

}  // namespace
