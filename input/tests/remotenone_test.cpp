// The virtual remote: key records from a server named "Remote", the exit
// record, a server that goes away, records with codes that are no keys.
#include "input/remotenone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "input/tests/inputtest.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using inputtest::Fixture;
using inputtest::RecordingSource;

class RemoteNoneTest : public Fixture {
 protected:
  // A server named "Remote" and its accepted connection to the device.
  void Serve(RemoteNone* r) {
    ASSERT_EQ(kZelOk, ZelServer::CreateUnix(pool, "Remote", &server));
    ZelStatus accepted = kZelOk;
    std::thread accept([&] { accepted = server->Accept(&peer); });
    EXPECT_EQ(1, r->Initialize());
    accept.join();
    ASSERT_EQ(kZelOk, accepted);
    EXPECT_EQ(-1, r->Descriptor());
  }
  void Send(std::vector<uint8_t> bytes) {
    ASSERT_EQ(kZelOk, peer->Send(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  void TearDown() override {
    peer = nullptr;
    server = nullptr;
    Fixture::TearDown();
  }
  ref<ZelServer> server;
  ref<ZelSocket> peer;
};

TEST_F(RemoteNoneTest, RecordsPressAndReleaseAndKey176EndsTheLoop) {
  ref<RemoteNone> r = new (pool) RemoteNone();
  Serve(r.get());
  ref<RecordingSource> source = new (pool) RecordingSource();
  // Codes above 174 other than the exit are no keys: dropped.
  Send({0x00, 0x1C, 0x01, 0x01, 0x00, 0x1C, 0x01, 0x00, 0x00, 0xAF, 0x01, 0x01, 0xFF, 0xFF, 0x01, 0x01,
        0x00, 0xB2, 0x01, 0x00, 0x00, 0x09, 0x07, 0x01, 0x00, 0xB0, 0x00, 0x00});
  r->Start(source.get());  // returns at the exit record
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0", "down 9 7 0"}), source->Calls());
}

TEST_F(RemoteNoneTest, AServerThatGoesAwayLeavesTheLoopRunning) {
  ref<RemoteNone> r = new (pool) RemoteNone();
  Serve(r.get());
  ref<RecordingSource> source = new (pool) RecordingSource();
  Send({0x00, 0x1C, 0x01, 0x01, 0x00, 0x1C});  // half a record, then gone
  peer->Close();
  std::thread loop([&] { r->Start(source.get()); });
  EXPECT_TRUE(kelutest::Eventually([&] { return r->pSocketM == nullptr; }));
  EXPECT_TRUE(r->Running());
  r->Stop();
  loop.join();
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0"}), source->Calls());
}

TEST_F(RemoteNoneTest, WithoutAServerOnlyTimeouts) {
  ref<RemoteNone> r = new (pool) RemoteNone();
  EXPECT_EQ(0, r->Initialize());
  ref<RecordingSource> source = new (pool) RecordingSource();
  std::thread loop([&] { r->Start(source.get()); });
  EXPECT_TRUE(kelutest::Eventually([&] { return r->nIdlePassesM > 3; }));
  r->Stop();
  loop.join();
  EXPECT_TRUE(source->Calls().empty());
}

// kelukey --virtual is the server: a key, a held one and digits arrive as
// press and release records; a name it does not know sends nothing.
TEST_F(RemoteNoneTest, KelukeyVirtualServesTheRemote) {
  const std::string out = kelutest::Root() + "/virtual.out";
  const std::string program = kelutest::Program("tools/kelukey");
  const std::string group = std::to_string(ZelThread::CurrentGroupId());
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(program.c_str(), program.c_str(), "--virtual", "-g", group.c_str(), "play", "UP:100", "12", "NOSUCHKEY",
          nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  ref<RemoteNone> r = new (pool) RemoteNone();
  ASSERT_TRUE(kelutest::Eventually([&] { return r->Initialize() == 1; })) << kelutest::ReadFile(out);
  ref<RecordingSource> source = new (pool) RecordingSource();
  std::thread loop([&] { r->Start(source.get()); });
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The records are all sent before the exit; the loop sees the hang-up after them.
  EXPECT_TRUE(kelutest::Eventually([&] { return r->pSocketM == nullptr; }));
  r->Stop();
  loop.join();
  EXPECT_EQ((std::vector<std::string>{"down 28 1 0", "up 28 1 0", "down 0 1 0", "up 0 1 0", "down 17 1 0",
                                      "up 17 1 0", "down 18 1 0", "up 18 1 0"}),
            source->Calls());
  EXPECT_NE(kelutest::ReadFile(out).find("kelukey: no remote key NOSUCHKEY"), std::string::npos);
}

}  // namespace
