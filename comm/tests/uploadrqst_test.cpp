/*
 * Checks the log uploads against a local service peer and real files under the test root. A test
 * writes a log, builds a request, which moves and copies the log in its constructor, then queues
 * it and lets Post run an agent over the queue. What remains on disk and what the peer received
 * show whether bytes were kept, sent in order or removed. Requests share the global post queue, so
 * a test flushes it before queuing another one.
 */
#include "comm/uploadrqst.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "comm/commglobals.h"
#include "comm/netagent.h"
#include "comm/tests/commtest.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;
using kelutest::WriteFile;

struct UploadTest : commtest::CommTest {
  // The base fixture is set up first and torn down last, so the peer lives entirely inside its
  // lifetime.
  void SetUp() override {
    CommTest::SetUp();
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
  }
  void TearDown() override {
    peer.reset();
    CommTest::TearDown();
  }
  // Posts the queued requests; the service answers path with body.
  ZelStatus Post(const std::string& path, const std::string& body) {
    // The answer file and the scenario naming it must be in place before Process runs, since the
    // agent calls the peer from there.
    WriteFile(Root() + "/service/answer", body);
    peer->SetScenario(path + " body " + Root() + "/service/answer\n");
    ref<NetAgent> agent = new (pool) NetAgent();
    return agent->Process();
  }
  std::string Port() { return std::to_string(peer->Port()); }
  static bool Exists(const std::string& path) { return access((Root() + path).c_str(), F_OK) == 0; }
  std::unique_ptr<kelutest::ServicePeer> peer;
};

TEST_F(UploadTest, ServiceLogGoesOnlyAfterDone) {
  // These four bytes stand for an upload that an earlier call could not deliver.
  WriteFile(Root() + "/var/log/svclog.upload", "old\n");
  {
    // No log: nothing new, whatever waits from before.
    ref<MlogRqst> none = new (pool) MlogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
    EXPECT_EQ(none->FHasNewData(), 0);
  }
  WriteFile(Root() + "/var/log/svclog", "new\n");
  ref<MlogRqst> request = new (pool) MlogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
  EXPECT_EQ(request->FHasNewData(), 1);
  EXPECT_FALSE(Exists("/var/log/svclog"));
  EXPECT_FALSE(Exists("/var/log/svclog.tmp"));
  // The new log lands behind the waiting bytes, so the service gets the oldest entries first.
  EXPECT_EQ(ReadFile(Root() + "/var/log/svclog.upload"), "old\nnew\n");
  CommGlobals::GetPostQ()->Add(request);
  // Any answer but "done..." keeps the upload for the next call.
  EXPECT_NE(Post("/kelu-service/mlog.cgi", "not done\n"), 0);
  EXPECT_EQ(ReadFile(Root() + "/var/log/svclog.upload"), "old\nnew\n");
  ASSERT_FALSE(peer->Requests().empty());
  std::string sent = peer->Requests().back();
  // Finding the text at position 0 with rfind is a prefix test.
  EXPECT_EQ(sent.rfind("POST /kelu-service/mlog.cgi HTTP/1.0\r\n", 0), 0u);
  // The two logs are 4 bytes each, so the posted body is the last 8 bytes of the request.
  EXPECT_EQ(sent.substr(sent.size() - 8), "old\nnew\n");

  CommGlobals::GetPostQ()->Flush();
  WriteFile(Root() + "/var/log/svclog", "newer\n");
  request = new (pool) MlogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
  CommGlobals::GetPostQ()->Add(request);
  EXPECT_EQ(Post("/kelu-service/mlog.cgi", "done\n"), 0);
  EXPECT_FALSE(Exists("/var/log/svclog.upload"));
  // After the refused call the upload still held 8 bytes; "newer\n" adds 6, hence 14.
  EXPECT_EQ(peer->Requests().back().substr(peer->Requests().back().size() - 14), "old\nnew\nnewer\n");
}

TEST_F(UploadTest, LogThatCannotBeAppendedStaysForTheNextCall) {
  WriteFile(Root() + "/var/log/commlog", "sale 1\n");
  // A directory in the upload file's place makes opening it for writing fail, whatever rights the
  // test runs with.
  ASSERT_EQ(mkdir((Root() + "/var/log/commlog.upload").c_str(), 0700), 0);
  ref<CommerceLogRqst> blocked =
      new (pool) CommerceLogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
  EXPECT_EQ(blocked->FHasNewData(), 0);
  // The rename had already happened when the copy failed, so the bytes are now in the work file
  // and not in the log.
  EXPECT_EQ(ReadFile(Root() + "/var/log/commlog.tmp"), "sale 1\n");
  ASSERT_EQ(rmdir((Root() + "/var/log/commlog.upload").c_str()), 0);
  WriteFile(Root() + "/var/log/commlog", "sale 2\n");
  ref<CommerceLogRqst> next = new (pool) CommerceLogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
  EXPECT_EQ(next->FHasNewData(), 1);
  // The work file is drained before the second log is renamed onto its name; otherwise "sale 1"
  // would be overwritten.
  EXPECT_EQ(ReadFile(Root() + "/var/log/commlog.upload"), "sale 1\nsale 2\n");
  EXPECT_FALSE(Exists("/var/log/commlog.tmp"));
}

TEST_F(UploadTest, PerformanceLogAnswers) {
  WriteFile(Root() + "/var/log/perflog.now", "perf");
  struct Case {
    // Here "done" may stand anywhere in the answer, unlike the service logs, where it must come
    // first.
    const char* body;
    bool accepted;
  } cases[] = {{"all done here\n", true}, {"nope\n", false}};
  for (const Case& c : cases) {
    ref<PerfLogRqst> request = new (pool) PerfLogRqst(pool, "127.0.0.1", Port().c_str(), CommGlobals::GetLogger());
    EXPECT_EQ(request->FErrorsOk(), 1);
    CommGlobals::GetPostQ()->Add(request);
    Post("/kelu-service/unpack-perflog.cgi", c.body);
    // The verdict is read from the request itself, as Post's own status is not looked at here.
    EXPECT_EQ(request->Verify() == 0, c.accepted) << c.body;
    CommGlobals::GetPostQ()->Flush();
  }
}

}  // namespace
