#include "comm/call.h"

#include <string>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commdbtest.h"
#include "db/schema/tests/schemadb.h"

namespace {

// A request that overrides none of the post-call operations.
class PlainRqst : public XferRqst {
 public:
  explicit PlainRqst(ZelMempool* pool) : XferRqst(pool, 1, "h", "1", "Plain", "d", CommGlobals::GetLogger()) {}
  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 0; }
  int32_t GetReadBuffer(char**) override { return 0; }
  ZelStatus close() override { return 0; }
  int32_t ReadUpload(char**) override { return 0; }
  ZelStatus open() override { return 0; }
  int32_t WriteOutput(int32_t) override { return 0; }
};

using CallTest = commtest::CommDb<true>;

TEST_F(CallTest, KindsBySubtype) {
  for (int32_t subtype = 0; subtype <= 14; ++subtype) {
    ref<Call> call;
    MakeCall(&call, pool, subtype);
    bool kind = subtype <= 3 || subtype == 6 || subtype == 12 || subtype == 13;
    EXPECT_EQ(static_cast<bool>(call), kind) << subtype;
  }
}

TEST_F(CallTest, PostCallSequence) {
  ref<Call> call;
  MakeCall(&call, pool, 3);
  // Nothing waits for post-processing: no sub-phase, no new-software check.
  EXPECT_EQ(call->Postprocess(), 0);
  EXPECT_FALSE(logs->Has("Post Subphase started"));
  EXPECT_FALSE(logs->Has("checking for new software"));
  logs->Clear();
  ref<PlainRqst> request = new (pool) PlainRqst(pool);
  CommGlobals::GetPostProcQ()->Add(request);
  EXPECT_EQ(call->Postprocess(), 0);
  for (const char* line : {"Ran Plain in begin, got 0x0", "Ran Plain in after runme, got 0x0",
                           "Ran Plain in after DB Load, got 0x0", "Finished Plain in after Success, got 0x0",
                           "checking for new software", "No items to load...skipping"})
    EXPECT_TRUE(logs->Has(line)) << line;
  EXPECT_TRUE(CommGlobals::GetPostProcQ()->FIsEmpty());
}

TEST_F(CallTest, StatusTextsOncePerSubphase) {
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallSucceeded), 0xffff);
  EXPECT_TRUE(logs->Has("CallStatusReporter: No current Subphase!"));
  EXPECT_EQ(reporter->UpdateSubphase("Dial"), 0);
  EXPECT_EQ(reporter->UpdateSubphase("Dial"), 0);
  int sent = 0;
  for (const std::string& t : logs->Texts()) sent += t == "CallStatusReporter: sending message \"CL|30\"";
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(logs->Has("repeated phase info...skip update"));
  // A pending failure code is used once; the failed phase is always EX.
  reporter->SetFailureCode(46);
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallFailed), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|46\""));
  ref<ZelString> text;
  reporter->GetLastFailureMessage(&text);
  EXPECT_STREQ(text->Utf8(), "EX|46");
  logs->Clear();
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallFailed), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|24\""));
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallPendingRestart), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|2\""));
  reporter->ClearFailure();
  reporter->GetLastFailureMessage(&text);
  EXPECT_FALSE(text);
}

}  // namespace
