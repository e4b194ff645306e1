/*
 * Checks how the client asks for a garbage collection over the event pipe and waits for the
 * answer. A recorder stands in as the pipe's master and keeps the requests, and the test sends the
 * answers itself. An answer counts when it repeats the requester id and the request time, so the
 * tests read both from the initiator after startGC and change one of them to provoke a mismatch.
 */
#include "comm/gcinitiator.h"

#include <vector>

#include "comm/tests/commtest.h"
#include "events/evtpipe.h"

namespace {

// Stands for the process's connection to the switcher: keeps what it is sent.
class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") {}
  int32_t Classify(EvtEvent event) override {
    seen.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> seen;
};

struct GcTest : commtest::CommTest {
  // The master is set before the initiator connects, so that the requests have a receiver from the
  // start.
  void SetUp() override {
    CommTest::SetUp();
    control = new (pool) EvtPipeControl();
    master = new (pool) Recorder(control);
    control->SetMaster(master);
    initiator = new (pool) GCInitiator(control);
    initiator->Connect();
  }
  // The initiator leaves the pipe while control and master still exist. One test has disconnected
  // it before, so this can be the second Disconnect.
  void TearDown() override {
    initiator->Disconnect();
    initiator = nullptr;
    control->Shutdown();
    master = nullptr;
    control = nullptr;
    CommTest::TearDown();
  }
  // The maintenance process's answer as the master would pass it on.
  void Answer(uint16_t code, int32_t requester, int32_t time) {
    EvtEvent event = EvtEvent::Make(56, code);
    // The answer carries requester and time in words 3 and 4, whereas the request has them in
    // words 2 and 3.
    event.SetWord(3, static_cast<uint32_t>(requester));
    event.SetWord(4, static_cast<uint32_t>(time));
    control->Send(master, event);
  }
  ref<EvtPipeControl> control;
  ref<Recorder> master;
  ref<GCInitiator> initiator;
};

TEST_F(GcTest, RequestAndMatchingAnswer) {
  ASSERT_EQ(initiator->startGC(GCInitiator::kIndex), 0);
  ASSERT_EQ(master->seen.size(), 1u);
  const EvtEvent& request = master->seen[0];
  // The low half of word 0 is the event number 55 and the high half the kind of request: 1 for the
  // index, giving 65591, and 0 for a plain collection.
  EXPECT_EQ(request.Word(0), 1u << 16 | 55u);
  EXPECT_EQ(request.Word(1), 0u);
  EXPECT_EQ(static_cast<int32_t>(request.Word(2)), initiator->RequesterId());
  EXPECT_NE(initiator->RequesterId(), 0);
  EXPECT_EQ(static_cast<int32_t>(request.Word(3)), initiator->RequestTime());
  Answer(3, initiator->RequesterId(), initiator->RequestTime());
  // The answer has already arrived, so even a wait of 0 seconds returns its code.
  EXPECT_EQ(initiator->WaitForGC(0), 3);
  EXPECT_TRUE(logs->Has("GC is done, status is Succeeded"));
}

TEST_F(GcTest, OtherAnswersAreIgnoredAndTheWaitIsBounded) {
  ASSERT_EQ(initiator->startGC(GCInitiator::kCollect), 0);
  EXPECT_EQ(master->seen[0].Word(0), 55u);
  // Each of the three answers is wrong in one point: the time, the requester, then the code. None
  // ends the wait, which returns 0.
  Answer(3, initiator->RequesterId(), initiator->RequestTime() + 1);
  Answer(3, initiator->RequesterId() + 1, initiator->RequestTime());
  Answer(7, initiator->RequesterId(), initiator->RequestTime());
  EXPECT_EQ(initiator->WaitForGC(0), 0);
  EXPECT_TRUE(logs->Has("GCInitiator: subId doesn't match!"));
  EXPECT_TRUE(logs->Has("GC did not answer in 0 s, going on"));
  EXPECT_FALSE(logs->Has("GC is done"));
}

TEST_F(GcTest, NoGraphNoWait) {
  // Without a control, Connect and Disconnect have nothing to do, and startGC reports failure
  // instead of leaving the caller waiting for an answer.
  ref<GCInitiator> alone = new (pool) GCInitiator(nullptr);
  alone->Connect();
  EXPECT_EQ(alone->startGC(GCInitiator::kCollect), 0xffff);
  alone->Disconnect();
  initiator->Disconnect();
  EXPECT_FALSE(control->HasEdge(master, initiator));
  EXPECT_FALSE(control->HasEdge(initiator, master));
}

}  // namespace
