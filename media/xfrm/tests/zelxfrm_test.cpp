// The transform element alone: buffers pushed in and taken out, a consumer
// process blocked in next and freed by a push or a cancel, the dump lines.
#include "media/xfrm/zelxfrm.h"

#include <string>
#include <vector>

#include "media/xfrm/tests/xfrmfixture.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/spinlock.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace {

using xfrmtest::PoolTest;

// What the forked consumer got, kept in the shared pool.
struct Taken {
  ZelXfrm* xfrm;
  // The reference b in Consume ends with that function, so this address serves for comparison and
  // is not to be followed.
  ZelXfrmBuf* got;  // the buffer's address, or null
  volatile int32_t done;
};
Taken* takenG = nullptr;

ZelStatus Consume(int32_t) {
  ref<ZelXfrmBuf> b;
  // With a null time, next blocks until a push or a cancel ends the wait.
  takenG->xfrm->next(&b, nullptr);
  takenG->got = b.get();
  takenG->done = 1;
  return 0;
}

class XfrmTest : public PoolTest {
 protected:
  ref<ZelXfrm> Make() { return ref<ZelXfrm>(new (pool) ZelXfrm(control, "xfrmtest")); }
  ref<ZelXfrmBuf> Alloc(ZelXfrm* x) {
    ref<ZelXfrmBuf> b;
    EXPECT_EQ(0, x->allocEmptyBuf(&b, nullptr));
    return b;
  }
  // A consumer thread blocked in next on x.
  ref<ZelThread> StartConsumer(ZelXfrm* x) {
    takenG = static_cast<Taken*>(pool->AllocZero(sizeof(Taken), kOwnerMom));
    takenG->xfrm = x;
    ref<ZelThread> t(new (pool) ZelThread(Consume, "consumer"));
    EXPECT_EQ(0, t->Start(0));
    // Returning before the consumer blocks would let cancelNext find nobody waiting and answer 0,
    // so the tests hold here until a waiter shows on the semaphore.
    AwaitWaiter(x->pNextSemaM);
    return t;
  }
};

TEST_F(XfrmTest, BuffersComeOutInPushOrderAndZeroTimeOutDoesNotWait) {
  ref<ZelXfrm> x = Make();
  ref<ZelXfrmBuf> out;
  ZelTime zero(0);
  // An empty queue with a zero time is no error: the status is 0, the buffer stays null, and the
  // give-up is counted in nCancelM.
  EXPECT_EQ(0, x->next(&out, &zero));
  EXPECT_FALSE(out);
  EXPECT_EQ(1, x->nCancelM);

  ref<ZelXfrmBuf> a = Alloc(x), b = Alloc(x);
  EXPECT_EQ(0, x->push(a));
  EXPECT_EQ(0, x->push(b));
  EXPECT_EQ(0, x->next(&out, &zero));
  EXPECT_EQ(a.get(), out.get());
  EXPECT_EQ(0, x->next(&out, nullptr));  // queued: no wait
  EXPECT_EQ(b.get(), out.get());
  EXPECT_EQ(0, x->releaseEmptyBuf(out));
  EXPECT_EQ(2, x->nAllocM);
  EXPECT_EQ(2, x->nPushM);
  // Three calls of next were made, but the one that came back empty is not counted here.
  EXPECT_EQ(2, x->nNextM);
  EXPECT_EQ(1, x->nReleaseM);
  EXPECT_EQ(1, x->nCancelM);
  // Taken from the queue, the buffer holds no reference of the element.
  out = nullptr;
  EXPECT_EQ(1, a->RefCount());
}

TEST_F(XfrmTest, APushWakesTheWaitingConsumerProcess) {
  ref<ZelXfrm> x = Make();
  ref<ZelThread> t = StartConsumer(x);
  ref<ZelXfrmBuf> first = Alloc(x), second = Alloc(x);
  x->push(first);
  x->push(second);
  // The consumer writes takenG from its own process, so got is compared after the join.
  t->Join();
  EXPECT_EQ(first.get(), takenG->got);
  ref<ZelXfrmBuf> out;
  ZelTime zero(0);
  // The consumer calls next once, so the second buffer must still be queued after it has gone.
  x->next(&out, &zero);
  EXPECT_EQ(second.get(), out.get());
  EXPECT_EQ(0, x->nCancelM);
}

TEST_F(XfrmTest, CancelNextFreesOnlyAWaitingConsumer) {
  ref<ZelXfrm> x = Make();
  // Nobody waits yet, so the answer is 0. A flag left set here would end the consumer's wait below
  // before the real cancel.
  EXPECT_EQ(0, x->cancelNext());
  EXPECT_EQ(0, x->fCancelNextPendingM);  // nothing left pending for a later next

  ref<ZelThread> t = StartConsumer(x);
  EXPECT_EQ(1, x->cancelNext());
  t->Join();
  EXPECT_EQ(nullptr, takenG->got);
  EXPECT_EQ(1, x->nCancelM);
  EXPECT_EQ(0, x->fCancelNextPendingM);
  EXPECT_EQ(0, x->fInNextM);
}

TEST_F(XfrmTest, NextUnlockingReleasesTheCallersLock) {
  ref<ZelXfrm> x = Make();
  // The caller's temporary reference ends with this statement, so from here the queue keeps the
  // buffer alive. Having it queued also means nextUnlocking need not wait.
  x->push(Alloc(x));
  volatile int32_t callerLock = 0;
  ZelSpinLock::Lock(&callerLock);
  ref<ZelXfrmBuf> out;
  EXPECT_EQ(0, x->nextUnlocking(&out, &callerLock, nullptr));
  EXPECT_TRUE(out);
  // The lock word is back to 0, which means unlocked, though the test itself did not unlock it.
  EXPECT_EQ(0, callerLock);
}

TEST_F(XfrmTest, DumpOfAFreshElementAndTheBaseAnswers) {
  // The collector has to exist before dump runs, or the lines would be lost to it.
  logtest::LogCollector log;
  ref<ZelXfrm> x = Make();
  x->dump();
  EXPECT_TRUE(log.Saw("udata = -559038737:-559038737"));
  EXPECT_TRUE(log.Saw("nalloc = 0, nrelease = 0, npush = 0, nnext = 0nallocwait = 0, nnextwait = 0, "
                      "ncancel = 0, ntimeout = 0"));
  EXPECT_TRUE(log.Saw("cancelNextPending = 0, inNext = 0, cancelAllocPending = 0inAlloc = 0"));
  ZelTime t;
  x->getTime(&t, kXfrmPosLatest);
  EXPECT_EQ(-1, t.Value());
  EXPECT_EQ(0u, x->getStreamId());
  EXPECT_EQ(0, x->cancelAlloc());
  EXPECT_EQ(PROPAGATE, x->Classify(EvtEvent::Make(7)));
  ref<ZelXfrm> unnamed(new (pool) ZelXfrm(control));
  EXPECT_STREQ("transform", unnamed->Name());
  ref<ZelXfrmBuf> b = Alloc(x);
  EXPECT_STREQ("ZelXfrmBuf", b->className());
  EXPECT_STREQ("basic transform buffer", b->describe());
  // Null means valid, here even with the strict argument set.
  EXPECT_EQ(nullptr, b->validate(1));
}

}  // namespace
