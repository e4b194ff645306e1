// The serial-port arbitrator over its real socket, with the micro's line a
// pty: quiet passes before a request is read, grants, the waiting list,
// yield and the claim, a borrower that goes away, the LEDs sent again, and
// a peer of another user refused.
#include "input/serialportarbitrator.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "input/tests/inputtest.h"
#include "platform/kelupath.h"

namespace {

using inputtest::Fixture;

class ArbitratorTest : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    setenv("KELU_MICRO_REPLY_MS", "1", 1);  // nobody answers the version
    remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
    ASSERT_EQ(1, remote->Initialize());
    ASSERT_NE(nullptr, remote->Arbitrator());
    Drain();
  }
  void TearDown() override {
    for (auto& c : clients) c = nullptr;
    remote = nullptr;
    Fixture::TearDown();
  }
  // What the box wrote to the micro so far.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> got;
    pollfd p = {micro, POLLIN, 0};
    uint8_t b[4096];
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(micro, b, sizeof b);
      if (n <= 0) break;
      got.insert(got.end(), b, b + n);
    }
    return got;
  }
  ZelSocket* Connect() {
    ref<ZelSocket> c;
    EXPECT_EQ(kZelOk, ZelSocket::ConnectUnix(pool, KeluPath(SerialPortArbitrator::kSocketPath).c_str(), &c));
    clients.push_back(c);
    return c.get();
  }
  static void Say(ZelSocket* c, const char* text) { ASSERT_EQ(kZelOk, c->Send(text, 5)); }
  static std::string Hear(ZelSocket* c) {
    char m[5];
    return c->Recv(m, 5) == kZelOk ? std::string(m, 5) : "(none)";
  }
  void Pass(int32_t idle) {
    remote->nIdlePassesM = idle;
    remote->Arbitrator()->Pass(remote.get());
  }

  ref<KeluRemote> remote;
  std::vector<ref<ZelSocket>> clients;
};

std::vector<std::string> ArbLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = out.find("Arb[", at)) != std::string::npos) {
    size_t text = out.find("]: ", at) + 3, end = out.find('\n', at);
    std::string line = out.substr(text, end - text);
    if (line != "Blocking select") lines.push_back(line);
    at = end;
  }
  return lines;
}

TEST_F(ArbitratorTest, RequestsWaitForQuietClaimsQueueAndTheLineComesBack) {
  testing::internal::CaptureStdout();
  ZelSocket* a = Connect();
  Say(a, "reqst");
  Pass(0);   // accepted only
  Pass(14);  // the remote is still in use: not read
  EXPECT_EQ(1, remote->Arbitrator()->Clients());
  EXPECT_EQ(nullptr, remote->Arbitrator()->Borrower());
  EXPECT_GE(remote->Descriptor(), 0);

  std::thread pass([&] { Pass(15); });
  EXPECT_EQ("grant", Hear(a));
  ZelSocket* b = Connect();
  Say(b, "reqst");
  EXPECT_TRUE(kelutest::Eventually([&] { return remote->Arbitrator()->Waiting() == 1; }));
  Say(a, "yield");
  EXPECT_EQ("ylded", Hear(a));
  pass.join();
  EXPECT_GE(remote->Descriptor(), 0);
  Drain();
  // Every usable LED goes out again, one per update, then the reset byte.
  std::vector<uint8_t> leds;
  for (int i = 0; i < 5; i++) {
    remote->UpdateLeds();
    std::vector<uint8_t> got = Drain();
    leds.insert(leds.end(), got.begin(), got.end());
  }
  EXPECT_EQ((std::vector<uint8_t>{0x61, 0x62, 0x63, 0x41}), leds);

  // The claim holder's next request comes first; its end hands the line on.
  Say(a, "reqst");  // before the pass: without a borrower it polls once
  pass = std::thread([&] { Pass(15); });
  EXPECT_EQ("grant", Hear(a));
  Say(a, "done.");
  EXPECT_EQ("grant", Hear(b));
  EXPECT_EQ(-1, remote->Descriptor());
  b->Close();  // the borrower goes away: nobody waits, the remote reclaims
  pass.join();
  EXPECT_GE(remote->Descriptor(), 0);
  EXPECT_EQ(1, remote->Arbitrator()->Clients());
  EXPECT_EQ(nullptr, remote->Arbitrator()->ClaimHolder());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Arb[")) << out;
  EXPECT_NE(std::string::npos, out.find("Blocking select"));
  EXPECT_EQ((std::vector<std::string>{
                "Accept (kZelOk)", "Recv reqst (kZelOk)", "Sent grant (kZelOk)", "Accept (kZelOk)",
                "Recv reqst (kZelOk)", "Added to list", "Recv yield (kZelOk)", "Take port",
                "Recv reqst (kZelOk)", "Sent grant (kZelOk)", "Recv done. (kZelOk)", "Send grant (kZelOk)",
                "Recv ????? (" + std::string(ZelErrorName(errZelShortReceive)) + ")", "No more requestors. Reclaiming"}),
            ArbLines(out));
}

TEST_F(ArbitratorTest, ABorrowerThatGoesAwayHandsTheLineToTheNextInLine) {
  ZelSocket* a = Connect();
  ZelSocket* b = Connect();
  Pass(0);
  Pass(0);  // one connection accepted per pass
  EXPECT_EQ(2, remote->Arbitrator()->Clients());
  Say(a, "reqst");
  std::thread pass([&] { Pass(15); });
  EXPECT_EQ("grant", Hear(a));
  Say(b, "reqst");
  EXPECT_TRUE(kelutest::Eventually([&] { return remote->Arbitrator()->Waiting() == 1; }));
  a->Close();
  EXPECT_EQ("grant", Hear(b));
  // It leaves the waiting list once its grant went out.
  EXPECT_TRUE(kelutest::Eventually([&] { return remote->Arbitrator()->Waiting() == 0; }));
  Say(b, "done.");
  pass.join();
  EXPECT_GE(remote->Descriptor(), 0);
}

TEST_F(ArbitratorTest, OnlyTheBoxsOwnUserMayBorrowTheLine) {
  std::string path = KeluPath(SerialPortArbitrator::kSocketPath);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  if (getuid() != 0) GTEST_SKIP() << "another user's peer needs root to make";
  // Past the file's mode, the peer's user is checked.
  ASSERT_EQ(0, chmod(path.c_str(), 0666));
  for (std::string dir = KeluPath("/var/tmp"); dir.size() > KeluRoot().size(); dir = dir.substr(0, dir.rfind('/')))
    ASSERT_EQ(0, chmod(dir.c_str(), 0711)) << dir;
  ASSERT_EQ(0, chmod(KeluRoot().c_str(), 0711));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    // Refused at once: the request may meet a closed line already.
    signal(SIGPIPE, SIG_IGN);
    if (write(fd, "reqst", 5) != 5) _exit(0);
    char m[5];
    _exit(read(fd, m, 5) == 5 ? 1 : 0);  // closed on it, no grant
  }
  int status = -1;
  EXPECT_TRUE(kelutest::Eventually([&] {
    Pass(15);
    return waitpid(child, &status, WNOHANG) == child;
  }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(0, remote->Arbitrator()->Clients());
  EXPECT_GE(remote->Descriptor(), 0);
}

}  // namespace
