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
#include "media/tags/tests/switcherlink.h"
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
using switchertest::Image;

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

// The switcher first (a forked one would take this program's group id), then
// this process's pool and main thread; `raw` subscribes to types 75 and 99.
class SwitcherTest : public ::testing::Test, protected switchertest::SwitcherLink {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    // The switcher first: a forked one would take this program's group id.
    ASSERT_NO_FATAL_FAILURE(Start({75u, 99u}));
    ASSERT_EQ(0, ZelMempool::CreatePrivate("payloads", 4 << 20, kTestPoolAddress, &pool));
    main = ZelThread::CreateMainThread(pool, "payload_test");
  }
  void TearDown() override {
    if (sender > 0) {
      kill(sender, SIGKILL);
      waitpid(sender, nullptr, 0);
    }
    Stop();
    if (main) ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  pid_t sender = -1;
};

}  // namespace tagtest
