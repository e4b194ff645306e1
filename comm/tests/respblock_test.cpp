/*
 * Writes server replies to a file under the test root, has SvrResp parse them, and checks the
 * fields and log lines that come out. The Parse helper leaves its object in resp, so a test reads
 * the fields of its latest reply there. The last test needs no reply and runs FieldSplitter alone.
 */
#include "comm/respblock.h"

#include <string>

#include "comm/tests/commtest.h"

namespace {

using commtest::CommTest;

const char kHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const char kRequired[] =
    "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=NONE\nBACK_CH_PRV=http%3A%2F%2Fh%2Fp\nBACK_CH_PUB=NONE\n"
    "BACK_CH_LOG=NONE\nTIME_SVC=NONE\nSEQ_COOKIE=c1\nINV_FILE=inv\nNO_PRV_BACKHAUL=0\nSW_SYSTEM_NAME=sys\n";

class RespTest : public CommTest {
 protected:
  // The file is written under Root() but parsed by its box path. A new SvrResp each time keeps
  // fields of an earlier reply out.
  ZelStatus Parse(const std::string& text) {
    kelutest::WriteFile(kelutest::Root() + "/var/tmp/HServer.recv", text);
    resp = new (pool) SvrResp(CommGlobals::GetLogger());
    return resp->Parse("/var/tmp/HServer.recv");
  }
  void TearDown() override {
    resp = nullptr;
    CommTest::TearDown();
  }
  ref<SvrResp> resp;
};

TEST_F(RespTest, ReadsTheKeysFirstOccurrenceWins) {
  // kRequired already gave SW_SYSTEM_NAME, so "later" is ignored. A carriage return after 30, an
  // unknown key and an empty INFO_CODE do no harm.
  ASSERT_EQ(Parse(std::string(kHeader) + kRequired + "SW_SYSTEM_NAME=later\nTIMEOUT=30\r\nUNKNOWN=1\nINFO_CODE=\n"),
            0);
  EXPECT_EQ(resp->code, 1);
  EXPECT_STREQ(resp->swSystemName->Utf8(), "sys");
  EXPECT_STREQ(resp->errMessage->Utf8(), "");
  EXPECT_STREQ(resp->backChannelPrv->Utf8(), "http://h/p");
  EXPECT_EQ(resp->timeout, 30);
  EXPECT_EQ(resp->forceBackhaul, 0);
  EXPECT_EQ(resp->fDataGroupListSent, 0);
  resp->Dump();
  EXPECT_TRUE(logs->Has("          version: 3"));
}

TEST_F(RespTest, MissingKeysAndBareLineFeedHeaders) {
  // The check goes on past the first missing key: both the first and the last name of kRequired
  // are logged.
  EXPECT_EQ(Parse(std::string(kHeader) + "VERSION=3\nCODE=1\n"), 0xffff);
  EXPECT_TRUE(logs->Has("Required Parameter ERR_MSG not present"));
  EXPECT_TRUE(logs->Has("Required Parameter SW_SYSTEM_NAME not present"));
  logs->Clear();
  // The keys are all there, but behind a header with bare line feeds they are not found.
  EXPECT_EQ(Parse(std::string("HTTP/1.0 200 OK\nContent-Type: text/plain\n\n") + kRequired), 0xffff);
  EXPECT_TRUE(logs->Has("Required Parameter CODE not present"));
  // 17 characters are just the status line with its line end, so the blank line never comes.
  EXPECT_EQ(Parse(std::string(kHeader).substr(0, 17)), 0xffff);
  kelutest::WriteFile(kelutest::Root() + "/var/tmp/HServer.recv", "");
  resp = new (pool) SvrResp(CommGlobals::GetLogger());
  EXPECT_EQ(resp->Parse("/var/tmp/none"), 0xffff);
  EXPECT_TRUE(logs->Has("Error opening /var/tmp/none, reason"));
}

TEST_F(RespTest, LineLengthLimit) {
  // The key and "=" take 12 characters, so the line is 4093 plus its newline. One more character
  // fails the whole reply.
  std::string fits = "VRX_MESSAGE=" + std::string(4093 - 12, 'm') + "\n";
  ASSERT_EQ(fits.size(), 4094u);
  EXPECT_EQ(Parse(std::string(kHeader) + kRequired + fits), 0);
  EXPECT_EQ(resp->vrxMessage->Utf8Length(), 4093 - 12);
  std::string tooLong = "VRX_MESSAGE=" + std::string(4094 - 12, 'm') + "\n";
  EXPECT_EQ(Parse(std::string(kHeader) + kRequired + tooLong), 0xffff);
  EXPECT_TRUE(logs->Has("Header buffer too small!"));
}

TEST_F(RespTest, CodesAndNumbers) {
  // An unlisted number or empty text gives 0 silently; text that is no number gives 0 and a log
  // line.
  struct Case {
    const char* text;
    int32_t code;
    bool logged;
  } codes[] = {{"1", 1, false}, {"2", 2, false}, {"5", 5, false}, {"6", 6, false}, {"8", 8, false},
               {"3", 0, false}, {"", 0, false},  {"x1", 0, true},  {"1x", 0, true}};
  resp = new (pool) SvrResp(CommGlobals::GetLogger());
  for (const Case& c : codes) {
    logs->Clear();
    EXPECT_EQ(resp->ResponseCode(c.text), c.code) << c.text;
    EXPECT_EQ(logs->Has("to a ResponseCode"), c.logged) << c.text;
  }
  // Empty text counts as 0, not as the default.
  EXPECT_EQ(resp->GetInt("", -1), 0);
  EXPECT_EQ(resp->GetInt(" -12", 7), -12);
  EXPECT_EQ(resp->GetInt("10a", -1), -1);
  EXPECT_TRUE(logs->Has("Could not convert 10a to an int, defaulting to -1"));
  // A bad optional number does not fail the reply, and an empty DATA_GROUP_LIST still counts as
  // sent.
  ASSERT_EQ(Parse(std::string(kHeader) + kRequired + "TIMEOUT=10a\nDATA_GROUP_LIST=\n"), 0);
  EXPECT_EQ(resp->timeout, -1);
  EXPECT_EQ(resp->fDataGroupListSent, 1);
}

TEST_F(CommTest, FieldSplitterItems) {
  // Empty items count at the front and in the middle, but a closing separator adds none.
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {{"a||b", {"a", "", "b"}}, {"a|", {"a"}}, {"", {}}, {"|x", {"", "x"}}};
  for (const Case& c : cases) {
    FieldSplitter split(pool, new (pool) ZelString(c.text), '|');
    std::vector<std::string> items;
    for (; split.FHasMore(); split.Skip()) {
      ref<ZelString> item;
      split.Next(&item);
      items.push_back(item->Utf8());
    }
    EXPECT_EQ(items, c.items) << c.text;
  }
}

}  // namespace
