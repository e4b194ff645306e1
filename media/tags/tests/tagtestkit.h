#pragma once
// What the tag tests share: a stand-in capture source, tag frames from a
// codec of their own, caption pairs fed to a handler, and a real switcher
// with a raw subscriber to event type 75.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "events/evtconnection.h"
#include "events/evtmaster.h"
#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "media/tags/tvmomkelutag.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace tagtest {

using Bytes = std::vector<uint8_t>;
using Image = std::array<uint8_t, 32>;

// Data segments must point below 4 GiB: the pools stand at fixed addresses.
void* const kTestPoolAddress = reinterpret_cast<void*>(0x58000000);
void* const kSenderPoolAddress = reinterpret_cast<void*>(0x5C000000);

class FakeSource : public ZelCore, public TvMomTagSource {
 public:
  FakeSource(EvtPipeControl* graph, uint32_t stream, int32_t input)
      : ZelCore(kOwnerMom), pGraphM(graph), nStreamM(stream), nInputM(input) {}
  EvtPipeControl* TagGraph() override { return pGraphM; }
  uint32_t TagStreamId() override { return nStreamM; }
  int32_t TagInputNumber() override { return nInputM; }
  ref<EvtPipeControl> pGraphM;
  uint32_t nStreamM;
  int32_t nInputM;
};

// The frame of a tag, from a codec of its own.
inline Bytes Frame(ZelMempool* pool, GXDataType* tag) {
  ref<GXTag> codec = new (pool) GXTag();
  EXPECT_EQ(0, codec->Encode(tag));
  return Bytes(codec->Characters()->Storage(), codec->Characters()->Storage() + codec->Characters()->BytesUsed());
}

// The payload a receiver decodes from the frame.
inline Bytes Payload(ZelMempool* pool, const Bytes& frame) {
  ref<GXTag> codec = new (pool) GXTag();
  for (uint8_t c : frame) {
    if (codec->Feed(c) != kGXFeedTag) continue;
    uint8_t out[540];
    int32_t n = codec->CopyPayload(out, sizeof out);
    return Bytes(out, out + n);
  }
  return {};
}

// Feeds a frame two characters a caption pair.
inline void FeedPairs(TvMomKeluTagHandler* handler, const Bytes& frame, bool exchanged = false) {
  for (size_t i = 0; i < frame.size(); i += 2) {
    uint8_t pair[2] = {frame[i], i + 1 < frame.size() ? frame[i + 1] : uint8_t{0x80}};
    if (exchanged) std::swap(pair[0], pair[1]);
    handler->ProcessPair(pair, exchanged);
  }
}

inline ref<GXGlimra2Tag> Preview(ZelMempool* pool, uint32_t duration) {
  ref<GXGlimra2Tag> tag = new (pool) GXGlimra2Tag();
  tag->SetProgramId('E', 'P', 654321, 42);
  tag->SetPosition(400, 100);
  tag->SetMode(3);
  tag->SetDuration(duration);
  tag->SetCode(0x5A5);
  tag->SetReference(200);
  return tag;
}

inline bool ReadExact(int fd, uint8_t* buffer, size_t n, int ms = kelutest::kPatienceMs) {
  for (size_t got = 0; got < n;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    ssize_t r = read(fd, buffer + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The switcher first (a forked one would take this program's group id), then
// this process's pool and main thread; `raw` subscribes to types 75 and 99.
class SwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    unsetenv("KELU_KEY");
    ZelLogToStdout(0);
    // The switcher first: a forked one would take this program's group id.
    ASSERT_NO_FATAL_FAILURE(StartSwitcher());
    ASSERT_EQ(0, ZelMempool::CreatePrivate("payloads", 4 << 20, kTestPoolAddress, &pool));
    main = ZelThread::CreateMainThread(pool, "payload_test");
  }
  void TearDown() override {
    if (raw >= 0) close(raw);
    for (pid_t p : {sender, switcher}) {
      if (p <= 0) continue;
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    if (main) ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  void StartSwitcher() {
    fflush(nullptr);
    switcher = fork();
    if (switcher == 0) {
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      ZelMempool* own = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x100000, nullptr, &own) != kZelOk) _exit(20);
      ZelThread::SetCurrentPool(own);
      ref<EvtSwitcher> s = new (own) EvtSwitcher(own, 0);
      if (s->Start() != 0) _exit(21);
      s->Loop();
      _exit(0);
    }
    ASSERT_GT(switcher, 0);
    std::string path = std::string(ZelTmpDir()) + "/S_EventSwitcherSocket" + std::to_string(switcher);
    kelutest::Eventually([&] { return access(path.c_str(), F_OK) == 0; });
    ASSERT_EQ(0, access(path.c_str(), F_OK)) << path;
    raw = kelutest::ConnectUnix(path);
    ASSERT_GE(raw, 0) << path;
    EvtHandshake h;
    h.groupId = 4343;
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(h, image);
    ASSERT_EQ(static_cast<ssize_t>(sizeof image), send(raw, image, sizeof image, MSG_NOSIGNAL));
    for (uint32_t type : {75u, 99u}) ASSERT_TRUE(Put(Control(ON_EVENT, 4343, 0, type)));
    // The switcher answers a PING after it has taken the subscriptions.
    Image ping = Control(PING, 1, 2, 3);
    ASSERT_TRUE(Put(ping));
    ASSERT_EQ(ping, Get());
  }
  static Image Control(uint32_t subCode, uint32_t w1, uint32_t w2, uint32_t w3) {
    Image e;
    EvtEncodeControl(subCode, w1, w2, w3, e.data());
    return e;
  }
  bool Put(const Image& e) { return send(raw, e.data(), e.size(), MSG_NOSIGNAL) == 32; }
  Image Get() {
    Image e;
    if (!ReadExact(raw, e.data(), e.size())) e.fill(0xEE);
    return e;
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  pid_t switcher = -1, sender = -1;
  int raw = -1;
};

}  // namespace tagtest
