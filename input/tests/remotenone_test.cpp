// The virtual remote: key records from a server named "Remote", the exit
// record, a server that goes away, records with codes that are no keys.
#include "input/remotenone.h"

#include <gtest/gtest.h>

#include <thread>

#include "input/tests/inputtest.h"
#include "runtime/zelsocket.h"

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

}  // namespace
