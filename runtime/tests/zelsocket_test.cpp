/*
 * Drives Unix-domain and loopback TCP sockets against the real kernel, from creating a server to
 * the last release of its references. The fixture gives each test a private pool set as the
 * thread's current one, and a group id equal to the process id, which ends up in the Unix socket's
 * file name. A test makes a server, connects a client to it, accepts the peer and then checks
 * bytes, socket options or error codes. Some tests fork, so that the two ends run in separate
 * processes. The failure tests compare descriptor counts to show that a refused call leaves
 * nothing open.
 */
#include "runtime/zelsocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelconfig.h"
#include "runtime/zelnetconfig.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

// Counts the entries of /proc/self/fd. The directory stream's own descriptor is in the count, but
// it is there on every call, so two results can still be compared for equality.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Asks the kernel for the bound port, which is the only way to learn it after binding to port 0.
// The port comes back in network byte order, hence ntohs.
int32_t PortOf(ZelServer* server) {
  sockaddr_in address;
  socklen_t length = sizeof address;
  getsockname(server->GetFd(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

class ZelSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("sockets", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    // This process stands for the serving program.
    ZelThread::SetCurrentGroupId(static_cast<int32_t>(getpid()));
  }
  // The server was created with the pool, so its reference goes before the pool does. The pool is
  // ended by a direct destructor call, not by delete, and is null if SetUp failed to make it,
  // because TearDown still runs then.
  void TearDown() override {
    server = nullptr;
    ZelConfigEnd();
    ZelThread::SetCurrentGroupId(0);
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  // A connected pair through a Unix server; the server stays open.
  void Pair(ref<ZelSocket>* client, ref<ZelSocket>* accepted) {
    // One thread is enough: the connect completes as soon as the connection waits in the
    // listener's queue, before Accept is called. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(ZelServer::CreateUnix(pool, "Pair", &server), kZelOk);
    ASSERT_EQ(ZelSocket::ConnectUnix(pool, "Pair", client), kZelOk);
    ASSERT_EQ(server->Accept(accepted), kZelOk);
  }
  ZelMempool* pool = nullptr;
  // Held by the fixture so that the listener outlives Pair.
  ref<ZelServer> server;
};

TEST_F(ZelSocketTest, UnixServerIsNamedAfterTheProgramAndFoundByName) {
  ref<ZelServer> s;
  ASSERT_EQ(ZelServer::CreateUnix(pool, "TestServer", &s), kZelOk);
  std::string path = KeluTmpDir() + "/S_TestServer" + std::to_string(getpid());
  EXPECT_STREQ(s->Name(), path.c_str());
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A peer in another process finds the server by its name.
  pid_t child = fork();
  // The exit code tells which step failed: 2 connect, 3 send, 4 reply. _exit runs no destructors,
  // so the child never releases its inherited copy of the server.
  if (child == 0) {
    ref<ZelSocket> c;
    if (ZelSocket::ConnectUnix(pool, "TestServer", &c) != kZelOk) _exit(2);
    if (c->Send("hello", 5) != kZelOk) _exit(3);
    char reply[3];
    if (c->Recv(reply, 3) != kZelOk || memcmp(reply, "bye", 3) != 0) _exit(4);
    _exit(0);
  }
  ref<ZelSocket> peer;
  ASSERT_EQ(s->Accept(&peer), kZelOk);
  char buffer[5];
  ASSERT_EQ(peer->Recv(buffer, 5), kZelOk);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(peer->Send("bye", 3), kZelOk);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Connected sockets linger; accepted ones do not.
  ref<ZelSocket> c;
  ASSERT_EQ(ZelSocket::ConnectUnix(pool, path.c_str(), &c), kZelOk);
  struct linger l;
  socklen_t length = sizeof l;
  ASSERT_EQ(getsockopt(c->GetFd(), SOL_SOCKET, SO_LINGER, &l, &length), 0);
  EXPECT_EQ(l.l_onoff, 1);
  EXPECT_EQ(l.l_linger, 5);

  s = nullptr;  // the last reference: the socket file goes
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ref<ZelSocket> none;
  EXPECT_EQ(ZelSocket::ConnectUnix(pool, "TestServer", &none), errZelSystemCall);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ZelSocketTest, UnixServerNamesAndPaths) {
  ref<ZelServer> s;
  // Server names never leave the temporary directory, and a path is never cut.
  EXPECT_EQ(ZelServer::CreateUnix(pool, "../escape", &s), errZelSystemCall);
  // 120 characters cannot fit in sun_path, which has 108 bytes on Linux.
  EXPECT_EQ(ZelServer::CreateUnix(pool, std::string(120, 'n').c_str(), &s), errZelSystemCall);
  EXPECT_EQ(ZelServer::CreateUnix(pool, "", &s), errZelSystemCall);
  EXPECT_EQ(s, nullptr);

  // An absolute path is used as it is; an old socket there is replaced, any
  // other file is left alone.
  std::string path = kelutest::Root() + "/own.sock";
  // bind creates the file and close leaves it behind, so the server meets a socket file that
  // nobody serves.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  ASSERT_EQ(ZelServer::CreateUnix(pool, path.c_str(), &s), kZelOk);
  EXPECT_STREQ(s->Name(), path.c_str());
  ref<ZelSocket> c;
  EXPECT_EQ(ZelSocket::ConnectUnix(pool, path.c_str(), &c), kZelOk);
  std::string plain = kelutest::Root() + "/plain";
  kelutest::WriteFile(plain, "keep");
  ref<ZelServer> refused;
  EXPECT_EQ(ZelServer::CreateUnix(pool, plain.c_str(), &refused), errZelSystemCall);
  EXPECT_EQ(kelutest::ReadFile(plain), "keep");
}

TEST_F(ZelSocketTest, ReceivesWholeBuffersAndReportsShortOnes) {
  ref<ZelSocket> client, peer;
  Pair(&client, &peer);

  // Gathered sends arrive as one stream.
  char a[] = "head:";
  char b[] = "body";
  // 5 + 4 = 9 bytes; the lengths leave out the terminating zeros.
  iovec vector[2] = {{a, 5}, {b, 4}};
  ASSERT_EQ(client->SendVector(vector, 2), kZelOk);
  char buffer[100];
  // Goes in as the room in the buffer, 100, and comes back as the number of bytes received, 9.
  int32_t length = sizeof buffer;
  EXPECT_EQ(IsDataPresent(peer), 1);
  ASSERT_EQ(peer->RecvSome(buffer, &length), kZelOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "head:body");
  EXPECT_EQ(IsDataPresent(peer), 0);

  // 60 of 100 bytes, then the peer closes.
  std::string sixty(60, 's');
  // Bytes sent before the close stay readable. Recv wants 100, gets these 60 and then end of file,
  // which makes it a short receive.
  ASSERT_EQ(client->Send(sixty.data(), 60), kZelOk);
  client->Close();
  EXPECT_EQ(IsDataPresent(peer), 1);
  EXPECT_EQ(peer->Recv(buffer, 100), errZelShortReceive);
  // The earlier call left 9 here, so the room is set again. With nothing left but end of file,
  // RecvSome reports an error and not a length of 0.
  length = sizeof buffer;
  EXPECT_EQ(peer->RecvSome(buffer, &length), errZelSystemCall);
  EXPECT_EQ(IsDataPresent(peer), 1);  // end of file counts
}

TEST_F(ZelSocketTest, LargeSendsArriveWhole) {
  ref<ZelSocket> client, peer;
  Pair(&client, &peer);
  // 4 MiB is more than a socket buffer holds by default, so the sender blocks until the other side
  // reads. That is why it runs in a child.
  std::string data(4 << 20, '\0');
  // The low byte of i * 13 repeats only every 256 positions (i = 20 gives 260, stored as 4), so
  // most lost or shifted data would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  pid_t child = fork();
  if (child == 0) {
    _exit(client->Send(data.data(), static_cast<int32_t>(data.size())) == kZelOk ? 0 : 1);
  }
  std::string got(data.size(), '\0');
  // Reading must come before waitpid: the child may be blocked in Send until the data is drained.
  EXPECT_EQ(peer->Recv(got.data(), static_cast<int32_t>(got.size())), kZelOk);
  EXPECT_TRUE(got == data);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ZelSocketTest, TcpOverLoopbackByAddressAndByTheBoxsOwnNames) {
  kelutest::WriteFile(KeluPath(kZelNetworkConfigPath), "host\nrecorder 127.0.0.1\n");
  ref<ZelServer> s;
  // Port 0 lets the kernel choose a free port. The server's name stays "0", so the real port comes
  // from PortOf.
  ASSERT_EQ(ZelServer::CreateTcp(pool, 0, &s), kZelOk);
  EXPECT_STREQ(s->Name(), "0");
  int32_t port = PortOf(s);
  sockaddr_in bound;
  socklen_t length = sizeof bound;
  getsockname(s->GetFd(), reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

  ZelTime timeout(2 * ZelTime::kNsPerSec);
  for (const char* host : {"127.0.0.1", "recorder"}) {
    const ZelTime* timeouts[] = {nullptr, &timeout};
    for (const ZelTime* t : timeouts) {
      SCOPED_TRACE(std::string(host) + (t ? " timed" : ""));
      ref<ZelSocket> c, peer;
      ASSERT_EQ(ZelSocket::ConnectTcp(pool, host, port, t, &c), kZelOk);
      ASSERT_EQ(s->Accept(&peer), kZelOk);
      // The connected socket must be in blocking mode, with a time-out as well as without.
      EXPECT_EQ(fcntl(c->GetFd(), F_GETFL) & O_NONBLOCK, 0);
      ASSERT_EQ(c->Send("ping", 4), kZelOk);
      char buffer[4];
      ASSERT_EQ(peer->Recv(buffer, 4), kZelOk);
      EXPECT_EQ(std::string(buffer, 4), "ping");
    }
  }
}

TEST_F(ZelSocketTest, TcpFailuresCloseWhatTheyMade) {
  kelutest::WriteFile(KeluPath(kZelNetworkConfigPath), "host\nbroken 127.0.0\n");
  // A port nobody listens on.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // The probe is bound but never listens, so connects to its port are refused, and holding it open
  // keeps others from taking the port.
  int32_t closedPort = ntohs(address.sin_port);

  ZelGetHostByName("broken");  // the table's stream stays open between lookups
  int before = OpenDescriptors();
  ZelTime timeout(ZelTime::kNsPerSec);
  ref<ZelSocket> c;
  // Names outside the box's table fail at once: there is no other resolver.
  EXPECT_EQ(ZelSocket::Connect(pool, "localhost", closedPort, &c), errZelSystemCall);
  EXPECT_EQ(ZelSocket::Connect(pool, "broken", closedPort, &c), errZelSystemCall);
  // 70000 is above 65535, the highest port; cut to 16 bits it would become 4464.
  EXPECT_EQ(ZelSocket::Connect(pool, "127.0.0.1", 70000, &c), errZelSystemCall);
  EXPECT_EQ(ZelSocket::Connect(pool, "127.0.0.1", closedPort, &c), errZelSystemCall);
  EXPECT_EQ(ZelSocket::ConnectTcp(pool, "127.0.0.1", closedPort, &timeout, &c), errZelSystemCall);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(OpenDescriptors(), before);
  close(probe);
}

// A listener whose accept queue is full drops new handshakes, so a connect
// to it never completes: the time-out ends it.
TEST_F(ZelSocketTest, TimedConnectGivesUp) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so that connect returns at once even when the handshake cannot finish.
    int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(f);
  }
  // 100 ms for the handshakes to settle and fill the queue.
  usleep(100000);

  int before = OpenDescriptors();
  // 300 million nanoseconds, which is 300 ms.
  ZelTime timeout(300 * 1000000LL);
  ref<ZelSocket> c;
  EXPECT_EQ(ZelSocket::ConnectTcp(pool, "127.0.0.1", ntohs(address.sin_port), &timeout, &c),
            errZelSystemCall);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(OpenDescriptors(), before);
  for (int f : fillers) close(f);
  close(listener);
}

TEST_F(ZelSocketTest, SmallHelpers) {
  std::string tool = kelutest::Root() + "/tool";
  kelutest::WriteFile(tool, "#!/bin/sh\n");
  chmod(tool.c_str(), 0600);
  EXPECT_EQ(ZelIsExecutable(tool.c_str()), 0);
  chmod(tool.c_str(), 0700);
  EXPECT_EQ(ZelIsExecutable(tool.c_str()), 1);
  EXPECT_EQ(ZelIsExecutable((tool + "-missing").c_str()), 0);

  ZelBlockIoSignals();
  sigset_t set;
  // With a null set sigprocmask changes nothing and only reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &set);
  EXPECT_TRUE(sigismember(&set, SIGIO) && sigismember(&set, SIGURG));
  ZelUnblockIoSignals();
  sigprocmask(SIG_BLOCK, nullptr, &set);
  EXPECT_FALSE(sigismember(&set, SIGIO) || sigismember(&set, SIGURG));
}

}  // namespace
