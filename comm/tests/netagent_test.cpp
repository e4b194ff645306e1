/*
 * Runs the network agent against a local service peer and checks what reaches the disk, the
 * queues, the logs and the peer. For a whole transfer the test gives the peer a scenario line for
 * a path, puts a request on the get or post queue and calls Process(), which works through the
 * queue until it is empty or a failure stops it. Two tests leave out the agent and the socket and
 * feed bytes to a request through GetReadBuffer() and WriteOutput(). The queues and the transfer
 * time-out belong to CommGlobals, and the scenario has to be set before Process() runs.
 */
#include "comm/netagent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/httprqst.h"
#include "comm/tests/commtest.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// A post whose answer stays in memory; its errors stop the drain unless told.
class MemoryPost : public HttpPostRqst {
 public:
  MemoryPost(ZelMempool* pool, int port, const char* path, const char* inFile, int32_t errorsOk = 0)
      : HttpPostRqst(pool, "127.0.0.1", std::to_string(port).c_str(), path, inFile, "", "MemoryPost", inFile,
                     CommGlobals::GetLogger()),
        errorsOkM(errorsOk) {}
  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 1; }
  int32_t ParseHeader() override { return 1; }
  int32_t FErrorsOk() override { return errorsOkM; }
  // Only notes that it was called. A failed transfer must leave evaluated at 0, even when its
  // errors are accepted.
  ZelStatus evaluate() override {
    evaluated = 1;
    return 0;
  }
  int32_t errorsOkM;
  int32_t evaluated = 0;
};

class NetAgentTest : public commtest::CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    agent = new (pool) NetAgent();
  }
  void TearDown() override {
    agent = nullptr;
    peer.reset();
    CommTest::TearDown();
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(peer->Port()) + path; }
  // Returns the full path, because the scenario line needs to name the file whose bytes the peer
  // sends.
  std::string Fixture(const std::string& name, const std::string& bytes) {
    kelutest::WriteFile(Root() + "/service/" + name, bytes);
    return Root() + "/service/" + name;
  }
  // Create leaves the reference empty when it refuses the URL, and then nothing is queued.
  // Otherwise the caller holds the same object as the queue and can compare pointers or read its
  // status later.
  ref<HttpGetRqst> Get(const std::string& path) {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, Url(path).c_str(), "SN123", "CALL9", CommGlobals::GetLogger());
    if (get) CommGlobals::GetGetQ()->Add(get);
    return get;
  }

  std::unique_ptr<kelutest::ServicePeer> peer;
  ref<NetAgent> agent;
};

TEST_F(NetAgentTest, EmptyQueuesMakeOnePass) { EXPECT_EQ(agent->Process(), 0); }

TEST_F(NetAgentTest, GetStoresTheFileAndSendsItsHeader) {
  std::string data(20000, '\0');
  // The low byte of i * 7 takes all 256 values in every 256 bytes, since 7 is odd; i = 37 gives
  // 259, stored as 3. Zeros and line ends are among them, so handling the data as text would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  peer->SetScenario("/a/b.gz ok " + Fixture("b.gz", data) + "\n");
  ref<HttpGetRqst> get = Get("/a/b.gz");
  ASSERT_TRUE(get);
  EXPECT_EQ(agent->Process(), 0);
  EXPECT_EQ(ReadFile(Root() + "/var/packages/b.gz"), data);
  struct stat st;
  ASSERT_EQ(stat((Root() + "/var/packages").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(peer->Requests().size(), 1u);
  EXPECT_EQ(peer->Requests()[0],
            "GET /a/b.gz HTTP/1.0 \r\nIDB_CENTERID: SN123\r\nVRX_ID: SN123\r\nCALL_ID: CALL9\r\n"
            "Connection: KeepAlive\r\n\r\n");
  EXPECT_TRUE(logs->Has("Received all 20000 bytes for /var/packages/b.gz"));
  EXPECT_TRUE(CommGlobals::GetEvalQ()->FIsEmpty());
  // The download waits for the post-call steps.
  EXPECT_EQ(CommGlobals::GetPostProcQ()->Remove().get(), get.get());
  EXPECT_TRUE(ReadFile(Root() + "/var/log/svclog").find("vrclient_download") != std::string::npos);
  ref<ZelString> status;
  // nread counts what was read from the request to be sent: the header above is 100 bytes long.
  // nwrite counts the answer with its header: 20000 bytes of data and 42 more, the length of a
  // bare "HTTP/1.0 200 OK" and "Content-Length: 20000" with their line ends and the blank line.
  get->DumpStatus(&status);
  EXPECT_EQ(std::string(status->Utf8()),
            "#1 fopen=T fclose=T fverify=T feval=T fopenstatus=F verifystatus=F evalstatus=0x0 "
            "nread=100 nwrite=20042 nreaderr=0 nwriteerr=0");
}

TEST_F(NetAgentTest, BrokenResponsesFailTheGet) {
  struct Case {
    const char* mode;
    const char* log;
  } cases[] = {
      {"short", "Content-Length 11 does not match received data len 10"},
      {"long", "Content-Length 9 exceeded by the data for /var/packages/x.bin"},
      {"huge", "Content-Length 2000000000 of /var/packages/x.bin refused: more than 67108864 bytes"},
      {"noterm", "HTTP header incomplete"},
      {"close", "HTTP header incomplete"},
      {"notfound", "Bad HTTP response: HTTP/1.0 404 Not Found"},
      {"lfonly", "HTTP header incomplete"},
      {"body", "Could not parse Content-Length"},
  };
  // Ten bytes, so "short" announces one more than arrives (11) and "long" one fewer (9).
  std::string file = Fixture("ten", "0123456789");
  for (const Case& c : cases) {
    // Three rows expect the same "HTTP header incomplete"; a line kept from an earlier row would
    // let a later one pass.
    logs->Clear();
    peer->SetScenario(std::string("/p/x.bin ") + c.mode + " " + file + "\n");
    ref<HttpGetRqst> get = Get("/p/x.bin");
    EXPECT_NE(agent->Process(), 0) << c.mode;
    EXPECT_TRUE(logs->Has(c.log)) << c.mode;
    EXPECT_TRUE(CommGlobals::GetPostProcQ()->FIsEmpty()) << c.mode;
    // Nothing of a failed transfer stays in the package folder.
    EXPECT_NE(access((Root() + "/var/packages/x.bin").c_str(), F_OK), 0) << c.mode;
  }
  std::string svclog = ReadFile(Root() + "/var/log/svclog");
  size_t failed = 0;
  // ++at moves past the start of the match just counted; without it find would return the same
  // place for ever. The total must equal the number of rows, one failure record each.
  for (size_t at = 0; (at = svclog.find("FILE=/p/x.bin STATUS=Failed", at)) != std::string::npos; ++at) ++failed;
  EXPECT_EQ(failed, sizeof cases / sizeof cases[0]);
}

TEST_F(NetAgentTest, SplitHeaderAndStalledServer) {
  peer->SetScenario("/s/one split " + Fixture("one", "0123456789") + "\n/s/two stall\n");
  Get("/s/one");
  EXPECT_EQ(agent->Process(), 0);
  EXPECT_EQ(ReadFile(Root() + "/var/packages/one"), "0123456789");
  // Set only after the split header has come through, so that the one-second limit applies to the
  // stalled transfer alone.
  CommGlobals::SetXferTimeout(1);
  ref<HttpGetRqst> stalled = Get("/s/two");
  EXPECT_EQ(agent->Process(), 0xffff);
  EXPECT_TRUE(logs->Has("XferRqst timeout waiting to read"));
  ref<ZelString> status;
  stalled->DumpStatus(&status);
  // The output file must be closed even though the transfer ended in a time-out.
  EXPECT_NE(std::string(status->Utf8()).find("fclose=T"), std::string::npos);
}

TEST_F(NetAgentTest, AFailedGetStopsTheDrainAndKeepsTheRest) {
  peer->SetScenario("/q/ok ok " + Fixture("ok", "abc") + "\n/q/bad notfound\n");
  // The failing get is queued first. Process() takes it off and stops there, so the next Remove()
  // must give the one behind it.
  Get("/q/bad");
  ref<HttpGetRqst> behind = Get("/q/ok");
  EXPECT_NE(agent->Process(), 0);
  EXPECT_EQ(CommGlobals::GetGetQ()->Remove().get(), behind.get());
}

TEST_F(NetAgentTest, RefusedFileNamesMakeNoRequest) {
  // A script's name reaches a shell: nothing but letters, digits, '.', '_', '-'.
  for (const char* path : {"/x/..", "/x/.", "/x/", "/x/a\x01" "b", "/x/caf\xE9", "/x/x;echo${IFS}INJECTED;.runme",
                           "/x/a b.runme", "/x/$(id).runme", "/x/`id`", "/x/a'b", "/x/a|b", "/x/a&b", "/x/a>b",
                           "/x/a\\b", "/x/~a", "/x/a%20b", "/x/a+b", "/x/a*"}) {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, Url(path).c_str(), "SN", "C", CommGlobals::GetLogger());
    EXPECT_FALSE(get) << path;
  }
  // "?q=a;b" may hold a ';' because the query is not part of the file name. "...a" passes as well:
  // of the names made of dots, the list above refuses "." and "..".
  for (const char* path : {"/x/b.gz", "/x/guide-HE12.slice.gz", "/x/a_b.1.runme.sig", "/x/Z9?q=a;b", "/x/...a"}) {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, Url(path).c_str(), "SN", "C", CommGlobals::GetLogger());
    EXPECT_TRUE(get) << path;
  }
  ref<HttpGetRqst> get;
  HttpGetRqst::Create(&get, pool, "http://no-path", "SN", "C", CommGlobals::GetLogger());
  EXPECT_FALSE(get);
  EXPECT_TRUE(logs->Has("HttpGetRqst: malformed URL \"http://no-path\""));
}

TEST_F(NetAgentTest, PostsAndErrorsThatAreOk) {
  peer->SetScenario("/up body " + Fixture("answer", "KEY=1\n") + "\n/down notfound\n");
  std::string empty = "/var/empty.txt", data = "/var/data.txt";
  kelutest::WriteFile(Root() + empty, "");
  kelutest::WriteFile(Root() + data, std::string(9000, 'd'));
  // Goes first with errorsOk = 1: its 404 must neither stop the two posts behind it nor lead to
  // evaluate().
  ref<MemoryPost> failing = new (pool) MemoryPost(pool, peer->Port(), "/down", empty.c_str(), 1);
  ref<MemoryPost> first = new (pool) MemoryPost(pool, peer->Port(), "/up", empty.c_str());
  ref<MemoryPost> second = new (pool) MemoryPost(pool, peer->Port(), "/up", data.c_str());
  for (MemoryPost* p : {failing.get(), first.get(), second.get()}) CommGlobals::GetPostQ()->Add(p);
  EXPECT_EQ(agent->Process(), 0);
  EXPECT_TRUE(logs->Has("Xfer MemoryPost says errors are Ok!"));
  EXPECT_EQ(failing->evaluated, 0);
  EXPECT_EQ(first->evaluated, 1);
  EXPECT_STREQ(first->GetBody(), "KEY=1\n");
  std::vector<std::string> requests = peer->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], "POST /up HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(requests[2], "POST /up HTTP/1.0\r\nContent-Length: 9000\r\n\r\n" + std::string(9000, 'd'));
  // The failed post took an id too, so these two have 2 and 3.
  EXPECT_EQ(first->GetId(), 2);
  EXPECT_EQ(second->GetId(), 3);
}

// A download that drips past its whole deadline is refused and removed,
// however often a byte arrives, and so is an upload the server never
// takes; an answer kept in memory that runs past its buffer is refused,
// not cut and taken as whole. The deadline is capped by its setting.
TEST_F(NetAgentTest, DeadlineAndBufferBoundTheTransfer) {
  setenv("COMM_XFER_DEADLINE_SECONDS", "2", 1);
  std::string slow = Fixture("slow", std::string(300, 's'));
  // The two answers, 8200 and 8000 bytes, lie on either side of what the memory buffer takes.
  peer->SetScenario("/d/slow.bin drip " + slow + "\n/m/full body " + Fixture("full", std::string(8200, 'f')) +
                    "\n/m/fits body " + Fixture("fits", std::string(8000, 'f')) + "\n/u/deaf deaf\n");
  Get("/d/slow.bin");
  EXPECT_EQ(agent->Process(), 0xffff);
  EXPECT_TRUE(logs->Has("XferRqst of HttpGet refused: not done in 2 s"));
  EXPECT_NE(access((Root() + "/var/packages/slow.bin").c_str(), F_OK), 0);
  EXPECT_NE(ReadFile(Root() + "/var/log/svclog").find("FILE=/d/slow.bin STATUS=Failed"), std::string::npos);
  // Back to the normal deadline, so that the two posts below are judged by the buffer alone.
  unsetenv("COMM_XFER_DEADLINE_SECONDS");

  kelutest::WriteFile(Root() + "/var/empty.txt", "");
  // errorsOk = 1 lets the queue go on after the refusal; otherwise the post to /m/fits would not
  // get its turn and Process() would not return 0.
  ref<MemoryPost> full = new (pool) MemoryPost(pool, peer->Port(), "/m/full", "/var/empty.txt", 1);
  ref<MemoryPost> fits = new (pool) MemoryPost(pool, peer->Port(), "/m/fits", "/var/empty.txt");
  CommGlobals::GetPostQ()->Add(full);
  CommGlobals::GetPostQ()->Add(fits);
  EXPECT_EQ(agent->Process(), 0);
  EXPECT_TRUE(logs->Has("XferRqst of MemoryPost refused: answer longer than its buffer"));
  EXPECT_EQ(full->evaluated, 0);
  EXPECT_EQ(fits->evaluated, 1);
  EXPECT_EQ(strlen(fits->GetBody()), 8000u);
  // An upload far larger than the connection holds, to a server that reads
  // none of it: each write's wait is longer than the whole deadline. (Last:
  // the server holds that connection for the rest of the test.)
  CommGlobals::SetXferTimeout(30);
  setenv("COMM_XFER_DEADLINE_SECONDS", "2", 1);
  kelutest::WriteFile(Root() + "/var/big.txt", std::string(64 << 20, 'b'));
  ref<MemoryPost> deaf = new (pool) MemoryPost(pool, peer->Port(), "/u/deaf", "/var/big.txt");
  CommGlobals::GetPostQ()->Add(deaf);
  EXPECT_EQ(agent->Process(), 0xffff);
  unsetenv("COMM_XFER_DEADLINE_SECONDS");
  unlink((Root() + "/var/big.txt").c_str());
  EXPECT_TRUE(logs->Has("XferRqst of MemoryPost refused: not done in 2 s"));
  EXPECT_EQ(deaf->evaluated, 0);
}

// A download stores nothing past its announced length, nor anything of a
// length no package has, fed straight to the request.
TEST_F(NetAgentTest, TheAnnouncedLengthBoundsTheFile) {
  // With "10" and 5000 bytes sent, nothing is stored, not even the first ten. 67108864 is the
  // largest length accepted and 67108865 is refused. In the row with 67108864 only 3000 bytes
  // come, and that passes because WriteOutput() judges what has arrived, not what is still due.
  struct Case {
    const char* length;
    size_t sent;
    bool ok;
    int32_t stored;
  } cases[] = {{"10", 5000, false, 0},        {"5000", 5000, true, 5000},       {"67108864", 3000, true, 3000},
               {"67108865", 3000, false, 0}, {"2000000000", 3000, false, 0}, {"-1", 0, false, 0}};
  for (const Case& c : cases) {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, Url("/b/bounded").c_str(), "SN", "C", CommGlobals::GetLogger());
    ASSERT_TRUE(get);
    ASSERT_EQ(get->Open(), 0);
    std::string answer = std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + c.length + "\r\n\r\n" +
                         std::string(c.sent, 'p');
    int32_t result = 0;
    // Does the agent's part by hand: ask for room, copy no more than fits, report the count. A
    // negative result is a refusal and ends the feeding, as the request takes no more after it.
    for (size_t at = 0; at < answer.size() && result >= 0;) {
      char* place = nullptr;
      int32_t room = get->GetReadBuffer(&place);
      size_t n = std::min(answer.size() - at, static_cast<size_t>(room));
      memcpy(place, answer.data() + at, n);
      result = get->WriteOutput(static_cast<int32_t>(n));
      at += n;
    }
    // Closed before the file is measured, so the size compared below is the final one.
    get->Close();
    EXPECT_EQ(result >= 0, c.ok) << c.length;
    EXPECT_EQ(get->FileBytesWritten(), c.stored) << c.length;
    EXPECT_EQ(ReadFile(Root() + "/var/packages/bounded").size(), static_cast<size_t>(c.stored)) << c.length;
  }
  EXPECT_TRUE(logs->Has("Content-Length -1 of /var/packages/bounded refused: more than 67108864 bytes"));
}

// A header that arrives over several reads, fed straight to the request.
TEST_F(NetAgentTest, ResponseHeaderAcrossReads) {
  // Nothing connects here, so the port and the path are mere fillers.
  ref<MemoryPost> post = new (pool) MemoryPost(pool, 1, "/x", "");
  // The blank line that ends the header is spread over three reads: "\r", then "\n\r", then "\n".
  // The third piece also brings "bo", which must go to the body and not be lost with the header.
  const char* pieces[] = {"HTTP/1.0 200 OK\r\nA: 1\r", "\n\r", "\nbo", "dy"};
  for (const char* piece : pieces) {
    char* place = nullptr;
    int32_t room = post->GetReadBuffer(&place);
    ASSERT_GT(room, static_cast<int32_t>(strlen(piece)));
    memcpy(place, piece, strlen(piece));
    ASSERT_EQ(post->WriteOutput(static_cast<int32_t>(strlen(piece))), static_cast<int32_t>(strlen(piece)));
  }
  EXPECT_TRUE(post->FHeaderDone());
  EXPECT_STREQ(post->GetBody(), "body");
  EXPECT_STREQ(post->FindHeaderValue("A"), "1");
  // A header that never ends within the buffer is refused.
  ref<MemoryPost> endless = new (pool) MemoryPost(pool, 1, "/x", "");
  std::string line = "HTTP/1.0 200 OK\r\n";
  int32_t result = 0;
  // Up to 99 pieces of 200 bytes make 19800, far more than the 8200 the buffer already refuses, so
  // the loop has to end by refusal. Taking the smaller of room and 200 keeps the copy inside the
  // buffer as it fills.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    char* place = nullptr;
    int32_t room = endless->GetReadBuffer(&place);
    std::string piece = i == 0 ? line : std::string(static_cast<size_t>(std::min(room, 200)), 'h');
    memcpy(place, piece.data(), piece.size());
    result = endless->WriteOutput(static_cast<int32_t>(piece.size()));
  }
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(endless->GetStatusText(), "Bad HTTP response");
}

}  // namespace
