// The prioritizer's thread: a process of its own that takes the events the
// prioritizer is sent, registers its actions there, and ends when stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "events/mcpmessage.h"
#include "pvr/suggestions/prioritizer.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// Queues what reaches it; the test's own thread handles it.
class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") { SubscribeAll(); }
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    seen.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> seen;
};

TEST(PrioritizerThread, TheThreadTakesItsEventsAndEndsWhenStopped) {
  setenv("ZEL_RTPRI", "none", 1);
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreateShared("prioritizer", 4u << 20, reinterpret_cast<void*>(0x52000000), &pool), 0);
  ZelThread* main = ZelThread::CreateMainThread(pool, "prioritizer_test");
  ZelThread::SetCurrentPool(pool);
  {
    ref<EvtPipeControl> control = new (pool) EvtPipeControl();
    ref<Recorder> recorder = new (pool) Recorder(control.get());
    PrioritizerServices services;
    services.pollTimeout = 10000000;
    ref<Prioritizer> p = new (pool) Prioritizer(control.get(), 3, 0, services);
    control->Connect(p.get(), recorder.get());
    ASSERT_EQ(p->StartThread(), 0);
    ASSERT_TRUE(p->GetThread());

    const uint8_t kId = 4;
    control->SendTo(p.get(), McpMessage::ClientRegistered(kId, "Prioritizer"));
    // Bounded: the twelve registrations come from the thread.
    const ZelTime bound(30LL * 1000000000);
    int32_t registrations = 0;
    while (registrations < 12 && recorder->PollEvent(&bound) != NOEVENT) {
      registrations = 0;
      for (const EvtEvent& e : recorder->seen) registrations += e.Type() == kMcpEventType && e.SubCode() == MCP_REGISTER_ACTION;
    }
    EXPECT_EQ(registrations, 12);

    p->StopSecondaryThread();
    EXPECT_FALSE(p->GetThread());
    control->Shutdown();
  }
  ZelCore::Unref(main);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

}  // namespace
