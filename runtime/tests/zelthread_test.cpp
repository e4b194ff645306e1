// Threads as real forked processes sharing a private pool.
#include "runtime/zelthread.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/tests/childproc.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using proctest::Eventually;
using proctest::Pipe;

// Process globals the entries use: copied into every forked thread.
Pipe* pReportG = nullptr;
// Set in SetUp before a test starts a thread: a forked thread keeps the value it had at the fork,
// and a later assignment in the test process does not reach it.
ZelThread* pMainG = nullptr;

// Gives a test its own pool and main thread. TearDown treats leftover pool memory as a failure, so
// a test must drop the references it takes and free its pool blocks before it ends.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZEL_DEBUG_THREADS");
    unsetenv("SILENT_LOG");
    // Keeps the threads on ordinary scheduling, so that results do not depend on whether the host
    // grants real-time priority. Tests about scheduling set their own value.
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("threads", 1024 * 1024, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "zelthread_test");
    pMainG = main;
    pReportG = &report;
  }
  void TearDown() override {
    // Must come before the leak check, since the main thread object lives in the pool. It is
    // expected to be the last reference: the next line wants no current thread left.
    ZelCore::Unref(main);
    EXPECT_EQ(nullptr, ZelThread::Current());
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
    pReportG = nullptr;
    pMainG = nullptr;
  }
  // A new thread held by the caller (one reference).
  ZelThread* Make(ZelThreadEntry entry, const char* name) {
    // The reference taken here is the test's to give back with ZelCore::Unref. A test that needs
    // the pid or mailbox key after that has to copy it first.
    return static_cast<ZelThread*>(ZelCore::Ref(new (pool) ZelThread(entry, name)));
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  Pipe report;
};

// The exit status proves two things at once: 7 means that the argument 5 arrived and that the
// return value became the status, 1 means that the argument got lost.
ZelStatus ReturnSeven(int32_t argument) { return argument == 5 ? 7 : 1; }

TEST_F(ThreadTest, StartJoinAndExitStatus) {
  ZelThread* t = Make(ReturnSeven, "seven");
  EXPECT_EQ(0u, t->Flags());
  ASSERT_EQ(0, t->Start(5));
  // On a busy machine the child may already have run to its end.
  EXPECT_TRUE(t->Flags() & (ZelThread::kFlagStarted | ZelThread::kFlagExited)) << t->Flags();
  EXPECT_GT(t->Pid(), 0);
  EXPECT_EQ(t->Pid() + ZelThread::kMailboxKeyBase, t->MailboxKey());
  EXPECT_EQ(main, t->Parent());
  EXPECT_EQ(main->GroupPtr(), t->GroupPtr());
  EXPECT_EQ(0, t->Join());
  // Exact comparison: the started flag has to be gone by now, not merely joined by the exited
  // flag.
  EXPECT_EQ(ZelThread::kFlagExited, t->Flags());
  // SIGCHLD is not ignored, so the exit status is still there to collect.
  int status = 0;
  ASSERT_EQ(t->Pid(), waitpid(t->Pid(), &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(7, WEXITSTATUS(status));
  // The process has been reaped by the waitpid above, so this Join has to succeed from the state
  // in the thread object alone.
  EXPECT_EQ(0, t->Join());  // again, after the exit
  ZelCore::Unref(t);
}

TEST_F(ThreadTest, DestructionReapsTheProcess) {
  ZelThread* t = Make(ReturnSeven, "reaped");
  ASSERT_EQ(0, t->Start(5));
  pid_t pid = t->Pid();
  t->Join();
  ZelCore::Unref(t);
  // ECHILD means that no such child is left, not even a zombie, so dropping the last reference has
  // collected the exit status. The test above gets the status itself because it calls waitpid
  // before its Unref.
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

// The child runs only after the parent has recorded pid and mailbox.
ZelStatus ReportIdentity(int32_t) {
  ZelThread* self = ZelThread::Current();
  // The pid and mailbox key are read from the shared object and compared with what the process
  // knows of itself, so a child running ahead of its parent's bookkeeping would answer 'n'.
  bool ok = self && self->Pid() == getpid() && self->OwnPid() == getpid() &&
            self->MailboxKey() == getpid() + ZelThread::kMailboxKeyBase &&
            (self->Flags() & ZelThread::kFlagStarted) &&
            ZelMessageQ::Count(self->Pool()->GetMessageQueues(), self->MailboxKey()) == 0 &&
            ZelThread::CurrentGroupId() == pMainG->GroupPtr()->GroupId();
  pReportG->Put(ok ? 'y' : 'n');
  return 0;
}

TEST_F(ThreadTest, StartGateHoldsTheChild) {
  ZelThread* t = Make(ReportIdentity, "gated");
  auto* gate = new (pool) ZelSema(0);
  // Has to be set before Start. The test never deletes the gate, although TearDown wants an empty
  // pool, so the gate does not stay the test's to free.
  t->SetStartGate(gate);
  ASSERT_EQ(0, t->Start(0));
  // Get answers 0 when nothing arrives within the wait, which is why the entries report with
  // nonzero characters.
  EXPECT_EQ(0, report.Get(200)) << "ran before its gate opened";
  gate->Up();
  EXPECT_EQ('y', report.Get());
  t->Join();
  ZelCore::Unref(t);
  // The gate Start makes itself is opened by Start.
  ZelThread* u = Make(ReportIdentity, "ungated");
  ASSERT_EQ(0, u->Start(0));
  EXPECT_EQ('y', report.Get());
  u->Join();
  ZelCore::Unref(u);
}

ZelStatus WaitForWake(int32_t) {
  // Keeps the process alive, and its /proc entry readable, until the test raises the semaphore.
  ZelThread::Current()->WakeSema()->Down();
  return 0;
}

TEST_F(ThreadTest, ProcessGroupTitleAndNames) {
  EXPECT_EQ(getpid(), main->GroupPtr()->GroupId());
  EXPECT_EQ(getpid(), getpgrp());
  const std::string longName(40, 'n');
  const std::string exact(31, 'e');
  struct {
    // Names are cut to 31 characters in the object, and the kernel's comm shows 15 of those. The
    // 40 'n's are thus kept as 31 and read back from /proc as 15 plus a newline.
    std::string name, kept;
  } cases[] = {{"TitleThread", "TitleThread"}, {exact, exact}, {longName, std::string(31, 'n')}};
  for (auto& c : cases) {
    ZelThread* t = Make(WaitForWake, c.name.c_str());
    EXPECT_EQ(c.kept, t->Name());
    ASSERT_EQ(0, t->Start(0));
    std::string commPath = "/proc/" + std::to_string(t->Pid()) + "/comm";
    std::string want = c.kept.substr(0, 15) + "\n";
    // Polled, because the child sets its title some time after Start has returned in the parent.
    EXPECT_TRUE(Eventually([&] { return kelutest::ReadFile(commPath) == want; })) << kelutest::ReadFile(commPath);
    EXPECT_EQ(getpid(), getpgid(t->Pid()));
    t->WakeSema()->Up();
    t->Join();
    ZelCore::Unref(t);
  }
}

TEST_F(ThreadTest, TitleOverwritesTheArgumentArea) {
  // An argument area laid out as the kernel does: arguments, then environment.
  char area[] = "prog\0--flag\0value\0HOME=/x";
  // "prog", "--flag" and "value" with their NULs take 5 + 7 + 6 = 18 bytes, so the arguments start
  // at 0, 5 and 12 and the environment at 18, directly behind them.
  char* argv[] = {area, area + 5, area + 12, nullptr};
  char* savedEnviron0 = environ[0];
  char* fakeEnv[] = {area + 18, nullptr};
  char** realEnviron = environ;
  // The fake environment is in place just for this call, so that it sees strings adjoining the
  // arguments as in a real process. The real one is back before other code looks up a variable.
  environ = fakeEnv;
  ZelSaveArgs(3, argv);
  environ = realEnviron;
  (void)savedEnviron0;
  ZelSetProcessTitle("averyveryverylongtitle");
  EXPECT_EQ(std::string("averyveryverylong"), std::string(area));  // 18 bytes minus the NUL
  EXPECT_EQ(std::string("HOME=/x"), std::string(area + 18));
  // The saved arguments must be copies: the title has already overwritten the area they came from.
  EXPECT_STREQ("prog", ZelSavedArgv()[0]);
  EXPECT_STREQ("--flag", ZelSavedArgv()[1]);
  EXPECT_STREQ("value", ZelSavedArgv()[2]);
  ZelSetProcessTitle("ab");
  EXPECT_EQ(std::string("ab"), std::string(area));
  // A shorter title has to clear the rest of the 18 bytes, or the tail of the previous title would
  // still show behind it.
  for (int i = 2; i < 18; i++) EXPECT_EQ('\0', area[i]) << i;
  // The copies are heap strings, freed here by hand. The saved state is then replaced with an
  // empty one, because area is a local array that ends with this test.
  for (int i = 0; i < 3; i++) free(ZelSavedArgv()[i]);
  ZelSaveArgs(0, nullptr);
}

// Entry of a child that starts its own two threads: counted on itself.
ZelStatus Grandchild(int32_t) {
  pReportG->Put('g');
  ZelThread::Current()->WakeSema()->Down();
  return 0;
}

TEST_F(ThreadTest, ChildrenCountAndDestroyingAParentWaitsForThem) {
  // A parent object (current while its children are made and started).
  ZelThread* parent = Make(nullptr, "parent");
  ZelThread::SetCurrent(parent);
  // This parent is never started, so the test gives it a group by hand, with a reference of its
  // own for the pointer it stores.
  parent->pGroupM = static_cast<ZelThreadGroup*>(ZelCore::Ref(main->GroupPtr()));
  ZelThread* kids[2] = {Make(Grandchild, "kid0"), Make(Grandchild, "kid1")};
  for (ZelThread* k : kids) ASSERT_EQ(0, k->Start(0));
  ZelThread::SetCurrent(main);
  EXPECT_EQ(2, parent->Children());
  EXPECT_EQ(0, main->Children());
  EXPECT_EQ('g', report.Get());
  EXPECT_EQ('g', report.Get());
  // A sibling made but never started was never counted: it takes no place.
  ZelThread::SetCurrent(parent);
  ZelCore::Unref(Make(Grandchild, "never"));
  ZelThread::SetCurrent(main);
  EXPECT_EQ(2, parent->Children());

  // The parent's last reference goes in another process; it must block there.
  Pipe done;
  // Pool memory is shared, so an Unref in the fork counts for both processes. Done here, it would
  // block the very process that has to wake the children. From now on the test must not touch
  // parent.
  pid_t destroyer = proctest::Fork([&] {
    ZelCore::Unref(parent);
    done.Put('d');
    return 0;
  });
  EXPECT_EQ(0, done.Get(200)) << "parent destroyed while children exist";
  kids[0]->WakeSema()->Up();
  kids[0]->Join();
  ZelCore::Unref(kids[0]);
  // One child is left, so the destroyer still has to be waiting. The 'd' may come only after the
  // second one is gone.
  EXPECT_EQ(0, done.Get(200));
  kids[1]->WakeSema()->Up();
  kids[1]->Join();
  ZelCore::Unref(kids[1]);
  EXPECT_EQ('d', done.Get());
  EXPECT_EQ(0, proctest::Reap(destroyer));
}

// The thread process holds the last reference to its own object, as a sink
// thread holding its sink does once the sink's owner has let go.
ZelStatus DropOwnObject(int32_t) {
  ZelThread* self = ZelThread::Current();
  self->WakeSema()->Down();
  ZelCore::Unref(self);
  return 3;
}

TEST_F(ThreadTest, AThreadThatOutlivesItsObjectExits) {
  ZelThread* t = Make(DropOwnObject, "lastref");
  // The count is now two: the test's, dropped below, and the one that the entry drops after it is
  // woken.
  ZelCore::Ref(t);  // the thread's own
  ASSERT_EQ(0, t->Start(0));
  pid_t pid = t->Pid();
  // Fetched while the test still holds its reference. The semaphore stays valid until the Up,
  // since the child sleeps on it with its own reference in hand. After the Up the object may
  // vanish at any moment, so the rest works from the pid and does not call Join.
  ZelSema* wake = t->WakeSema();
  ZelCore::Unref(t);
  wake->Up();
  int status = 0;
  bool gone = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!gone) {
    // A thread that failed to exit is killed and reaped, so that it does not outlive the failed
    // test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(gone) << "the thread process spun on after its object was freed";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(3, WEXITSTATUS(status));
}

ZelStatus MailboxEcho(int32_t) {
  ZelThread* self = ZelThread::Current();
  for (int i = 0; i < 3; i++) {
    ZelMessage m{};
    if (self->Receive(&m, nullptr) != kZelMsgOk) return 1;
    // Word 0 is sent back unchanged, as it is what NextIsType and HasType match on. The 1000 added
    // to word 1 tells an echo from the message that was sent.
    m.words[1] += 1000;
    if (pMainG->Send(&m) != kZelMsgOk) return 2;
  }
  return 0;
}

TEST_F(ThreadTest, MailboxesBetweenThreads) {
  ZelThread* t = Make(MailboxEcho, "echo");
  ASSERT_EQ(0, t->Start(0));
  for (int i = 0; i < 3; i++) {
    ZelMessage m{};
    m.words[0] = 10 + i;
    m.words[1] = i;
    ASSERT_EQ(kZelMsgOk, t->Send(&m));
  }
  // Waits for the three replies first, so that the checks below do not depend on how far the
  // thread has got.
  ASSERT_TRUE(Eventually([&] { return ZelMessageQ::Count(pool->GetMessageQueues(), main->MailboxKey()) == 3; }));
  EXPECT_EQ(1, main->NextIsType(10));
  // Type 12 is last in the queue of 10, 11 and 12, so HasType has to look past the head, whereas
  // NextIsType looks at the head.
  EXPECT_EQ(1, main->HasType(12));
  EXPECT_EQ(0, main->HasType(13));
  ZelMessage out{};
  ASSERT_EQ(kZelMsgOk, main->Receive(&out, nullptr));
  EXPECT_EQ(10, out.words[0]);
  EXPECT_EQ(1000, out.words[1]);
  main->Flush();
  EXPECT_EQ(0, main->HasType(12));
  t->Join();
  // The key outlives the object as a plain number, and sending to it shows that the mailbox went
  // away with the thread.
  int32_t key = t->MailboxKey();
  ZelCore::Unref(t);
  EXPECT_EQ(kZelMsgNoMailbox, ZelMessageQ::Send(pool->GetMessageQueues(), key, &out));
}

// Lives in pool memory, so that the lock and its changes are seen by both processes. One later
// test uses the lock word as a plain flag instead.
struct BlockShared {
  volatile int32_t lock;
  int32_t value;
};
BlockShared* pBlockSharedG = nullptr;

ZelStatus BlockUntilUnblocked(int32_t) {
  ZelSpinLock::Lock(&pBlockSharedG->lock);
  pBlockSharedG->value = 1;
  // Called with the lock held; block releases it while the thread waits, which the test checks
  // from outside. Either wait result counts as success, as both mean that the thread was let go.
  int32_t r = ZelThread::Current()->block(&pBlockSharedG->lock, nullptr);
  return r == kZelWaitSlept || r == kZelWaitAcquired ? 0 : 1;
}

TEST_F(ThreadTest, BlockAndUnblock) {
  pBlockSharedG = static_cast<BlockShared*>(pool->AllocZero(sizeof(BlockShared), kOwnerZel));
  // Not started: the lock is released and -1 answered.
  ZelThread* idle = Make(nullptr, "idle");
  ZelSpinLock::Lock(&pBlockSharedG->lock);
  EXPECT_EQ(-1, idle->block(&pBlockSharedG->lock, nullptr));
  EXPECT_EQ(0, pBlockSharedG->lock);
  // Nobody is blocked on this thread and it never ran, so the call must pass without effect.
  idle->unblock();
  ZelCore::Unref(idle);

  ZelThread* t = Make(BlockUntilUnblocked, "blocker");
  ASSERT_EQ(0, t->Start(0));
  // The semaphore pointer may still be null while the child is on its way to block, hence the test
  // before Waiters. One waiter means that unblock below has someone to wake.
  ASSERT_TRUE(Eventually([&] { return t->pBlockSemaM && t->pBlockSemaM->Waiters() == 1; }));
  EXPECT_EQ(0, pBlockSharedG->lock);
  t->unblock();
  t->Join();
  pid_t pid = t->Pid();
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ZelCore::Unref(t);
  pool->Free(pBlockSharedG);
}

// Answers what the scheduler says for each class set in turn.
ZelStatus ReportPolicies(int32_t) {
  // Sends two bytes for a class, a policy letter and the priority as a raw byte, so five classes
  // make the ten bytes that the test reads.
  for (int32_t c = 0; c <= 4; c++) {
    ZelSetRealtimePriority(c);
    sched_param p{};
    sched_getparam(0, &p);
    int policy = sched_getscheduler(0);
    char code = policy == SCHED_RR ? 'R' : policy == SCHED_FIFO ? 'F' : 'O';
    pReportG->Put(code);
    pReportG->Put(static_cast<char>(p.sched_priority));
  }
  ZelSetRealtimePriority(kRtStandard);
  return ZelThread::Current()->RtClass() == kRtStandard ? 0 : 1;
}

TEST_F(ThreadTest, RealtimeClassesFromTheSetting) {
  logtest::BoundSocket sink("/dev/log");
  // A class that the setting leaves out keeps its default: the first row changes classes 1 and 2
  // to 7 and 12 and leaves 15 and 20. In the last row viewer=3 takes effect, but switcher=9 stands
  // behind the unknown entry and is not reached, so classes 2 to 4 stay at 10, 15 and 20.
  struct {
    const char* setting;
    char policy[5];
    int prio[5];
  } cases[] = {
      {"viewer=7:pipeline=12", {'O', 'R', 'F', 'F', 'F'}, {0, 7, 12, 15, 20}},
      {"none=0", {'O', 'O', 'O', 'O', 'O'}, {0, 0, 0, 0, 0}},
      {"none", {'O', 'O', 'O', 'O', 'O'}, {0, 0, 0, 0, 0}},
      // Parsing stops at the first entry it does not know.
      {"viewer=3:bogus=1:switcher=9", {'O', 'R', 'F', 'F', 'F'}, {0, 3, 10, 15, 20}},
  };
  for (auto& c : cases) {
    setenv("ZEL_RTPRI", c.setting, 1);
    ZelThread* t = Make(ReportPolicies, "rt");
    ASSERT_EQ(0, t->Start(0));
    std::string got;
    for (int i = 0; i < 10; i++) got.push_back(report.Get());
    t->Join();
    int status = 0;
    waitpid(t->Pid(), &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
    ZelCore::Unref(t);
    // A host may refuse real-time scheduling. The log tells this apart from a wrong result, and
    // the loop below then compares just the classes expected to be ordinary.
    std::vector<std::string> logs = sink.Drain(100);
    bool refused = false;
    for (auto& l : logs)
      if (logtest::Body(l).rfind("unable to invoke real-time scheduling, error = ", 0) == 0) refused = true;
    for (int k = 0; k < 5; k++) {
      if (refused && c.policy[k] != 'O') continue;  // the host said no: logged, went on
      // Class k sits at bytes 2k and 2k + 1, so class 2 is read from bytes 4 and 5.
      EXPECT_EQ(c.policy[k], got[2 * k]) << c.setting << " class " << k;
      EXPECT_EQ(c.prio[k], got[2 * k + 1]) << c.setting << " class " << k;
    }
  }
  setenv("ZEL_RTPRI", "none", 1);
}

// Stays until the word in pool memory is set.
ZelStatus WaitForWord(int32_t) {
  while (!__atomic_load_n(&pBlockSharedG->lock, __ATOMIC_ACQUIRE)) usleep(1000);
  return 0;
}

TEST_F(ThreadTest, NegativeClassValueNicesTheThreadNotTheCaller) {
  pBlockSharedG = static_cast<BlockShared*>(pool->AllocZero(sizeof(BlockShared), kOwnerZel));
  // In a process of its own: the setting is read once per process.
  pid_t program = proctest::Fork([&] {
    setenv("ZEL_RTPRI", "standard=-3", 1);
    int base = getpriority(PRIO_PROCESS, 0);
    // The thread is niced twice by 3, and nice values end at 19. From a base of 10 it reaches 16;
    // a base too near the limit would be clamped and spoil the sums.
    if (base > 10) return 50;  // no room to be niced further
    ZelThread* t = Make(WaitForWord, "niced");
    if (t->Start(0) != 0) return 1;
    // The thread set its own standard class as it started.
    if (!Eventually([&] { return getpriority(PRIO_PROCESS, t->Pid()) == base + 3; })) return 2;
    // Called by the parent on the thread's behalf. The step is relative, so the thread goes from
    // base + 3 to base + 6, while the caller must stay at base.
    t->SetRealtimePriority(kRtStandard);
    int rc = 0;
    if (getpriority(PRIO_PROCESS, 0) != base) rc = 3;
    else if (getpriority(PRIO_PROCESS, t->Pid()) != base + 6) rc = 4;
    // Released after the priorities are read, because the thread's process has to exist for
    // getpriority to answer.
    __atomic_store_n(&pBlockSharedG->lock, 1, __ATOMIC_RELEASE);
    t->Join();
    ZelCore::Unref(t);
    return rc;
  });
  EXPECT_EQ(0, proctest::Reap(program));
  pool->Free(pBlockSharedG);
  pBlockSharedG = nullptr;
}

ZelStatus Finish(int32_t) { return 0; }

TEST_F(ThreadTest, DebugThreadsSendsOnlyTheNamedThreadIntoTheFatalPath) {
  logtest::BoundSocket sink("/dev/log");
  setenv("ZEL_DEBUG_THREADS", "foo:bar", 1);
  // One name is a prefix of the listed "bar" and the other extends it. Both threads must finish
  // normally, which shows that whole names are compared.
  for (const char* name : {"ba", "barx"}) {
    ZelThread* t = Make(Finish, name);
    ASSERT_EQ(0, t->Start(0));
    t->Join();
    ZelCore::Unref(t);
  }
  ZelThread* t = Make(Finish, "bar");
  ASSERT_EQ(0, t->Start(0));
  std::string line;
  // Other log lines may come first, so up to 20 are read until the fatal one turns up.
  for (int i = 0; i < 20 && line.find("died due to signal -1") == std::string::npos; i++) line = sink.Next(500);
  EXPECT_NE(std::string::npos, line.find("Zel Fatal Error: Thread bar <" + std::to_string(t->Pid()) +
                                         "> died due to signal -1"))
      << line;
  // Stop it before the reboot stand-in would run.
  t->SendKill();
  int status = 0;
  ASSERT_EQ(t->Pid(), waitpid(t->Pid(), &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  unsetenv("ZEL_DEBUG_THREADS");
  // It never ran its entry, so it never exited: drop the object without Join.
  t->nFlagsM = ZelThread::kFlagExited;
  ZelCore::Unref(t);
}

struct HookLog {
  char text[16];
  volatile int32_t used;
};
HookLog* pHookLogG = nullptr;
// The slot is taken with an atomic add because the log is shared between processes. The index is
// not checked: a test may note at most 15 characters if the zeroed last byte is to end the string.
void Note(char c) { pHookLogG->text[__atomic_fetch_add(&pHookLogG->used, 1, __ATOMIC_RELAXED)] = c; }

TEST_F(ThreadTest, GroupSlotsHooksSerialsAndAssertionFlag) {
  ZelThreadGroup* g = main->GroupPtr();
  EXPECT_TRUE(g->HardwareCapabilities());
  EXPECT_EQ(0, g->StartupComplete());
  g->SetStartupComplete(1);
  EXPECT_EQ(1, g->StartupComplete());
  // Answers the number before the increase, so a new group's first serial is 0.
  EXPECT_EQ(0, g->NextTaskSerial());
  EXPECT_EQ(1, g->NextTaskSerial());

  // Hooks without functions serve here as plain counted objects for the two slots.
  auto* a = new (pool) ZelThreadHook(0, nullptr, nullptr);
  auto* b = new (pool) ZelThreadHook(0, nullptr, nullptr);
  g->SetBusGlobals(a);
  // The slot holds a reference of its own, and the getter hands out another, which lasts as long
  // as the ref in the block below.
  EXPECT_EQ(1, a->RefCount());
  {
    ref<ZelCore> got = g->BusGlobals();
    EXPECT_EQ(a, got.get());
    EXPECT_EQ(2, a->RefCount());
  }
  // Keeps a alive while b replaces it in the slot. Without it the slot would drop the last
  // reference, and the count would be read from a freed object.
  ref<ZelCore> keep(a);
  g->SetBusGlobals(b);
  EXPECT_EQ(1, a->RefCount());
  EXPECT_EQ(1, g->SetDatabaseContext(a));
  // This slot can be filled once: the second call answers 0 and leaves a in place, unlike the bus
  // slot, which accepts a replacement.
  EXPECT_EQ(0, g->SetDatabaseContext(b));
  EXPECT_EQ(a, g->DatabaseContext().get());
  keep = nullptr;

  pHookLogG = static_cast<HookLog*>(pool->AllocZero(sizeof(HookLog), kOwnerZel));
  // The first function runs before the thread's entry, in the order added, and the second after
  // it, in reverse order; a null one is skipped. That gives a, c, the entry's '-', then B and A.
  g->AddHook(1, [] { Note('a'); }, [] { Note('A'); });
  g->AddHook(2, nullptr, [] { Note('B'); });
  g->AddHook(3, [] { Note('c'); }, nullptr);
  EXPECT_EQ(3, g->HookCount());
  ZelThread* t = Make([](int32_t) -> ZelStatus {
    Note('-');
    return 0;
  }, "hooked");
  ASSERT_EQ(0, t->Start(0));
  t->Join();
  ZelCore::Unref(t);
  EXPECT_EQ(std::string("ac-BA"), std::string(pHookLogG->text));
  pool->Free(pHookLogG);

  EXPECT_EQ(0, g->AssertionFlag());
  // The call names no group, yet the main thread's group shows the flag, so it goes to the group
  // of the current thread.
  ZelAssertionFlagSet();
  EXPECT_EQ(1, g->AssertionFlag());
  EXPECT_EQ(1, ZelAssertionFlag());
}

TEST_F(ThreadTest, SignalDispositionsOfAThreadProcess) {
  // Looks at the test process itself, whose dispositions are in place once SetUp has made the main
  // thread. A null new action makes sigaction a pure query.
  struct sigaction sa {};
  sigaction(SIGCHLD, nullptr, &sa);
  // With SIGCHLD ignored, the kernel would discard exit statuses, and the waitpid calls in the
  // tests above would find nothing.
  EXPECT_EQ(SIG_DFL, sa.sa_handler);
  sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(SIG_IGN, sa.sa_handler);
  sigaction(SIGSEGV, nullptr, &sa);
  EXPECT_TRUE(sa.sa_flags & SA_SIGINFO);
  // SA_NODEFER leaves the signal unblocked while its handler runs, so a second fault in there is
  // delivered to the handler again.
  EXPECT_TRUE(sa.sa_flags & SA_NODEFER);
  sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(SIG_DFL, sa.sa_handler);
}

}  // namespace
