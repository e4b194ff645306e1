#include "comm/caprqstrqst.h"

#include <string>

#include "comm/commglobals.h"
#include "comm/tests/commdbtest.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/tests/schemadb.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

std::string Many(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; i++) text += line;
  return text;
}

struct CapRqstTest : commtest::CommDb<false> {
  static ref<ZelString> Text(const char* t) { return new (pool) ZelString(t); }
};

TEST_F(CapRqstTest, OnlyTheBoxsOwnRequestsAreSent) {
  ASSERT_EQ(CapRqstRqst::WritePostFile(pool, CommGlobals::GetLogger()), 0);
  EXPECT_EQ(ReadFile(Root() + CapRqstRqst::kPostFile), "");
  struct Made {
    const char* name;
    const char* tms;  // null: unset
    int32_t createdBy;
  } made[] = {{"Mine", "SH01", 2}, {"NoTms", nullptr, 2}, {"Theirs", "SH02", 1}};
  for (const Made& m : made)
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbCaptureRequest> request;
                if (ZelStatus s = DbCaptureRequest::New(Text(m.name).get(), &request)) return s;
                request->SetCreatedBy(m.createdBy);
                if (m.tms) request->SetTmsId(Text(m.tms).get());
                return kZelOk;
              }),
              0);
  ASSERT_EQ(CapRqstRqst::WritePostFile(pool, CommGlobals::GetLogger()), 0);
  std::string post = ReadFile(Root() + CapRqstRqst::kPostFile);
  EXPECT_NE(post.find("TmsId=SH01 Name=Mine Args=_"), std::string::npos) << post;
  EXPECT_NE(post.find("TmsId=UNKNOWN Name=NoTms Args=_"), std::string::npos) << post;
  EXPECT_EQ(post.find("Theirs"), std::string::npos) << post;
  size_t lines = 0;
  for (char c : post) lines += c == '\n';
  EXPECT_EQ(lines, 2u);
}

TEST_F(CapRqstTest, AnswerLines) {
  struct Case {
    std::string response;
    ZelStatus status;
    int32_t downloads;
    const char* log;
  } cases[] = {
      {"ERR_MSG=try later\n", 0, 0, "CapRqst: Error Message from server: try later"},
      {"URL=http://127.0.0.1:1/cap/a.gz\n\nURL=http://127.0.0.1:1/cap/b.gz\n", 0, 2, "CapRqst: Unknown line: "},
      {"URL=http://127.0.0.1:1/cap/..\n", 0xffff, 0, "CapRqst: Failed to create GetRqst"},
      {"URL=" + std::string(600, 'x') + "\n", 0xffff, 0, "CapRqst: Read a line with more that 512 bytes"},
      {"URL=http://127.0.0.1:1/cap/c.gz", 0xffff, 0, "CapRqst: Read a line with more that 512 bytes"},
      // The longest answer taken, all downloads: as many as the pool holds
      // safely are queued, the rest refused.
      {Many("URL=http://127.0.0.1:1/cap/d.gz\n", 256), 0xffff, CapRqstRqst::kMaxDownloads,
       "CapRqst: No room for more downloads after 64; the rest of the answer is dropped"},
  };
  for (const Case& c : cases) {
    logs->Clear();
    kelutest::WriteFile(Root() + CapRqstRqst::kResponseFile, c.response);
    ref<CapRqstRqst> request;
    CapRqstRqst::Create(&request, pool, "http://127.0.0.1:1/caprqst.cgi", "SN1", "C1", CommGlobals::GetLogger());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->FErrorsOk(), 1);
    EXPECT_EQ(request->evaluate(), c.status) << c.response;
    int32_t got = 0;
    while (CommGlobals::GetGetQ()->Remove()) ++got;
    EXPECT_EQ(got, c.downloads) << c.response;
    EXPECT_TRUE(logs->Has(c.log)) << c.response;
  }
  ref<CapRqstRqst> none;
  CapRqstRqst::Create(&none, pool, "no-url", "SN1", "C1", CommGlobals::GetLogger());
  EXPECT_FALSE(none);
  EXPECT_TRUE(logs->Has("CapRqstRqst: malformed URL \"no-url\""));
}

}  // namespace
