// The offer form's commerce line read back from "/var/log/commlog": the
// field order, "unknown" for missing texts, downloaded texts that cannot add
// fields, and nothing logged for an offer whose LeadOptIn is 0.
#include "ui/recordings/leadgenerationform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

class LeadLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
    unlink(KeluPath("/var/log/commlog").c_str());
    setenv("SerialNumber", "0A20000", 1);
    ZelLogToStdout(0);
  }
  void TearDown() override { unsetenv("SerialNumber"); }
  // The message part of the last line, after "LOCALDAY=<n> ".
  static std::string Message() {
    std::string all = kelutest::ReadFile(KeluPath("/var/log/commlog"));
    size_t at = all.rfind("LOCALDAY=");
    if (at == std::string::npos) return "";
    at = all.find(' ', at);
    return all.substr(at + 1);
  }
};

TEST_F(LeadLogTest, FieldsAreCleanedAndMissingTextsReadUnknown) {
  struct Case {
    const char* lead;
    const char* type;
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"Submit", "showcase", "Movies", "LEADID=Submit SRCTYPE=showcase SRCNAME=Movies\n"},
      {"Submit", nullptr, "", "LEADID=Submit SRCTYPE=unknown SRCNAME=unknown\n"},
      {"a b", "x=1", "p|q\nLEADID=evil", "LEADID=a_b SRCTYPE=x_1 SRCNAME=p_q_LEADID_evil\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(LogLeadRequestInZone(c.lead, c.type, c.name, 1, -18000, 0));
    std::string all = kelutest::ReadFile(KeluPath("/var/log/commlog"));
    EXPECT_EQ(all.rfind("commerce_lead VRX_ID=0A20000 ", all.rfind("commerce_lead")), all.rfind("commerce_lead"));
    EXPECT_EQ(Message(), c.line);
  }
}

TEST_F(LeadLogTest, AnOfferWithoutOptInLogsNothing) {
  EXPECT_FALSE(LogLeadRequestInZone("Submit", "showcase", "Movies", 0, 0, 0));
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/commlog")), "");
  EXPECT_TRUE(LogLeadRequestInZone("Submit", "showcase", "Movies", 2, 0, 0));
  EXPECT_NE(Message(), "");
}

}  // namespace
