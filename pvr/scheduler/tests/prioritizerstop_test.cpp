// Stopping the prioritizer while its thread runs passes: every action is
// unregistered with master control, the answers all reach the client, and
// the client is deleted without actions left over.
#include <gtest/gtest.h>

#include <cstdlib>

#include "events/mcpmessage.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/suggestions/prioritizer.h"
#include "runtime/mempool.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// Master control's answers, given at once in the sender's own thread.
class AnsweringMcp : public EvtPipeElem {
 public:
  explicit AnsweringMcp(EvtPipeControl* control) : EvtPipeElem(control, "mcp") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    if (event.Type() != kMcpEventType) return CONSUMED;
    McpMessage m(event);
    switch (m.SubCode()) {
      case MCP_REGISTER_ACTION:
        __atomic_add_fetch(&nRegisteredM, 1, __ATOMIC_ACQ_REL);
        Answer(MCP_ACTION_REGISTERED, m);
        break;
      case MCP_UNREGISTER_ACTION: Answer(MCP_UNREGISTER_COMPLETE, m); break;
      case MCP_DELETE_CLIENT: __atomic_add_fetch(&nDeletedM, 1, __ATOMIC_ACQ_REL); break;
      default: break;
    }
    return CONSUMED;
  }
  void Answer(uint16_t subcode, const McpMessage& m) {
    Control()->SendTo(pClientM, McpMessage::Make(subcode, m.ClientId(), m.ActionId()));
  }
  EvtPipeElem* pClientM = nullptr;
  int32_t nRegisteredM = 0;
  int32_t nDeletedM = 0;
};

TEST(PrioritizerStop, EveryActionIsUnregisteredBeforeTheClientIsDeleted) {
  setenv("ZEL_RTPRI", "none", 1);
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreateShared("prioritizerstop", 4u << 20, reinterpret_cast<void*>(0x53000000), &pool), 0);
  ZelThread* main = ZelThread::CreateMainThread(pool, "prioritizerstop_test");
  ZelThread::SetCurrentPool(pool);
  PVRGlobals::Create();
  // A few rounds: the thread's and the stop's polls meet at random.
  for (int round = 0; round < 20 && !HasFailure(); round++) {
    ref<EvtPipeControl> control = new (pool) EvtPipeControl();
    ref<AnsweringMcp> mcp = new (pool) AnsweringMcp(control.get());
    PrioritizerServices services;
    services.pollTimeout = 1000000;  // the thread polls the client all the time
    ref<Prioritizer> p = new (pool) Prioritizer(control.get(), 3, 0, services);
    mcp->pClientM = p.get();
    control->Connect(p.get(), mcp.get());
    ASSERT_EQ(p->StartThread(), 0);
    PVRGlobals::SetPrioritizer(p.get());

    control->SendTo(p.get(), McpMessage::ClientRegistered(4, "Prioritizer"));
    ASSERT_TRUE(kelutest::Eventually([&] { return __atomic_load_n(&mcp->nRegisteredM, __ATOMIC_ACQUIRE) == 12; }));
    // The registrations' answers are handled by the thread too.
    ASSERT_TRUE(kelutest::Eventually([&] { return ZelMessageQ::Count(p->Mailboxes(), p->MailboxKey()) == 0; }));

    StopPrioritizer();
    EXPECT_FALSE(GetPrioritizer());
    EXPECT_FALSE(p->GetThread());
    EXPECT_TRUE(p->Actions()->IsEmpty()) << p->Actions()->Count() << " actions left in round " << round;
    EXPECT_EQ(mcp->nDeletedM, 1);
    control->Shutdown();
  }
  PVRGlobals::Destroy();
  ZelCore::Unref(main);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

}  // namespace
