#include "runtime/commlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kNs = 1000000000LL;

class CommLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/persist")));
    setenv("SerialNumber", "0A2%s0000%d", 1);
    ZelLogToStdout(0);
  }
  void TearDown() override { unsetenv("SerialNumber"); }
  static void CallId(const std::string& text) {
    kelutest::WriteFile(KeluPath("/var/persist/lastCallId"), text);
  }
  static std::vector<std::string> Lines(const char* boxPath) {
    std::string all = kelutest::ReadFile(KeluPath(boxPath));
    std::vector<std::string> lines;
    for (size_t at = 0; at < all.size();) {
      size_t nl = all.find('\n', at);
      if (nl == std::string::npos) nl = all.size() - 1;
      lines.push_back(all.substr(at, nl + 1 - at));
      at = nl + 1;
    }
    return lines;
  }
};

TEST_F(CommLogTest, ServiceLogLineCarriesSerialCallIdAndTime) {
  CallId("C%x77\nsecond line\n");
  ASSERT_TRUE(KeluClockSetWall(1136073600LL * kNs));  // 2006-01-01 00:00:00 UTC
  ZelServiceLog("aval_pp", "AVAL_ID=%08X%08X STATUS=SUCCESS SRC=%s", 0x12u, 0xABCDEFu, "sat");
  ZelServiceLog("repair", "COUNT=%d", 3);
  std::vector<std::string> lines = Lines("/var/log/svclog");
  ASSERT_EQ(lines.size(), 2u);
  std::string head = "aval_pp VRX_ID=0A2%s0000%d CALL_ID=C%x77 TIME=";
  ASSERT_EQ(lines[0].substr(0, head.size()), head);
  long t = strtol(lines[0].c_str() + head.size(), nullptr, 10);
  EXPECT_GE(t, 1136073600L);
  EXPECT_LE(t, 1136073602L);
  EXPECT_EQ(lines[0].substr(lines[0].find(' ', head.size())),
            " AVAL_ID=0000001200ABCDEF STATUS=SUCCESS SRC=sat\n");
  EXPECT_EQ(lines[1].substr(0, 8), "repair V");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), " COUNT=3\n");
}

TEST_F(CommLogTest, CommerceLogDayAndLocalDay) {
  CallId("42");
  struct Case {
    int64_t now;
    int32_t offset, dst;
    int day, localDay;
  } cases[] = {
      {82800, 3600, 0, 0, 1},              // 1 Jan 1970 23:00 UTC, one hour east
      {82800, -7200, 1, 0, 0},             // winter: no summer hour
      {1120260600, 0, 0, 12965, 12965},    // 1 Jul 2005 23:30 UTC
      {1120260600, 0, 1, 12965, 12966},    // ... plus the summer hour
      {1120260600, -3600, 1, 12965, 12965},
  };
  for (const Case& c : cases) {
    unlink(KeluPath("/var/log/commlog").c_str());
    ASSERT_TRUE(KeluClockSetWall(c.now * kNs));
    ZelCommerceLog(c.offset, c.dst, "LEADID=%s SRCTYPE=%s SRCNAME=%s", "L1", "T", "N");
    std::vector<std::string> lines = Lines("/var/log/commlog");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "commerce_lead VRX_ID=0A2%s0000%d CALL_ID=42 DAY=" + std::to_string(c.day) +
                            " LOCALDAY=" + std::to_string(c.localDay) +
                            " LEADID=L1 SRCTYPE=T SRCNAME=N\n")
        << c.now << " " << c.offset << " " << c.dst;
  }
}

TEST_F(CommLogTest, MissingCallIdGivesUnknownAndOneWarningPerLine) {
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  unsetenv("SerialNumber");
  ZelServiceLog("t", "A=1");
  ZelCommerceLog(0, 0, "B=2");
  EXPECT_EQ(Lines("/var/log/svclog")[0].substr(0, 30), "t VRX_ID= CALL_ID=UNKNOWN TIME");
  EXPECT_EQ(Lines("/var/log/commlog")[0].substr(0, 42), "commerce_lead VRX_ID= CALL_ID=UNKNOWN DAY=");
  std::vector<std::string> records = sink.Drain();
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& r : records) {
    EXPECT_EQ(r.substr(0, 5), "<132>");
    EXPECT_NE(r.find("ZelLogger["), std::string::npos);
    EXPECT_EQ(logtest::Body(r), "Error: No such file or directory, opening file /var/persist/lastCallId");
  }
  // An empty call-id file is no id either, but no error.
  CallId("");
  ZelServiceLog("t", "A=2");
  EXPECT_EQ(Lines("/var/log/svclog")[1].substr(0, 26), "t VRX_ID= CALL_ID=UNKNOWN ");
  EXPECT_TRUE(sink.Drain(100).empty());
}

TEST_F(CommLogTest, LongLinesAreCutTo511BytesWithTheirNewline) {
  CallId(std::string(400, 'c') + "\n");  // the id alone is cut to 255
  ZelServiceLog("tag", "%s", std::string(1000, 'm').c_str());
  std::vector<std::string> lines = Lines("/var/log/svclog");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 511u);
  EXPECT_EQ(lines[0].back(), '\n');
  EXPECT_EQ(lines[0].find(std::string(256, 'c')), std::string::npos);
  EXPECT_NE(lines[0].find(std::string(100, 'm')), std::string::npos);
}

TEST_F(CommLogTest, UnwritableLogLosesTheLineAndLogsAnError) {
  CallId("1");
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  ASSERT_EQ(rmdir(KeluPath("/var/log").c_str()), 0);
  ZelServiceLog("t", "A=1");
  std::string r = sink.Next();
  EXPECT_EQ(r.substr(0, 5), "<131>");
  EXPECT_EQ(logtest::Body(r), "Error: No such file or directory, opening file /var/log/svclog");
  // A link planted at the log's name is not followed.
  ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
  std::string target = kelutest::Root() + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), KeluPath("/var/log/commlog").c_str()), 0);
  ZelCommerceLog(0, 0, "X=1");
  EXPECT_EQ(kelutest::ReadFile(target), "");
  EXPECT_NE(logtest::Body(sink.Next()).find("opening file /var/log/commlog"), std::string::npos);
}

}  // namespace
