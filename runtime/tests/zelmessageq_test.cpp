// Mailboxes between real processes sharing a pool.
#include "runtime/zelmessageq.h"

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/tests/childproc.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelfdset.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using proctest::Eventually;
using proctest::Fork;
using proctest::Pipe;
using proctest::Reap;

ZelMessage Msg(int32_t type, int32_t first = 0) {
  ZelMessage m{};
  m.words[0] = type;
  m.words[1] = first;
  for (int i = 2; i < 7; i++) m.words[i] = type * 100 + i;
  return m;
}

class MessageQTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("mq", 512 * 1024, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
    registry = pool->GetMessageQueues();
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelMessageQueues* registry = nullptr;
};

TEST_F(MessageQTest, KeysCreateRemoveAndMissingMailboxes) {
  EXPECT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 7));
  EXPECT_EQ(kZelMsgKeyUsed, ZelMessageQ::CreateWithKey(registry, 7));
  // New keys skip every key in use.
  EXPECT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 0));
  EXPECT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 1));
  int32_t key = ZelMessageQ::CreateWithNewKey(registry);
  EXPECT_EQ(2, key);
  EXPECT_EQ(3, ZelMessageQ::CreateWithNewKey(registry));

  ZelMessage m = Msg(5), out{};
  EXPECT_EQ(kZelMsgNoMailbox, ZelMessageQ::Send(registry, 99, &m));
  EXPECT_EQ(kZelMsgNoMailbox, ZelMessageQ::Receive(registry, 99, &out, nullptr));
  EXPECT_EQ(0, ZelMessageQ::HasType(registry, 99, 5));
  EXPECT_EQ(0, ZelMessageQ::NextIsType(registry, 99, 5));

  EXPECT_EQ(kZelMsgOk, ZelMessageQ::Send(registry, 7, &m));
  for (int32_t k : {7, 0, 1, 2, 3}) EXPECT_EQ(kZelMsgOk, ZelMessageQ::Remove(registry, k)) << k;
  EXPECT_EQ(kZelMsgKeyUsed, ZelMessageQ::Remove(registry, 7));
  EXPECT_EQ(nullptr, registry->pMailboxesM);
}

TEST_F(MessageQTest, SendAndReceiveAcrossProcessesInOrder) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 40));
  pid_t pid = Fork([&] {
    for (int i = 1; i <= 50; i++) {
      ZelMessage m = Msg(i, i * 3);
      if (ZelMessageQ::Send(registry, 40, &m) != kZelMsgOk) return 1;
      if (i % 10 == 0) usleep(2000);
    }
    return 0;
  });
  for (int i = 1; i <= 50; i++) {
    ZelMessage out{};
    ASSERT_EQ(kZelMsgOk, ZelMessageQ::Receive(registry, 40, &out, nullptr));
    ZelMessage want = Msg(i, i * 3);
    EXPECT_EQ(0, memcmp(&want, &out, sizeof out)) << i;
  }
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(0, ZelMessageQ::Count(registry, 40));
  // Records came back to the free list up to its bound, not beyond.
  EXPECT_EQ(registry->nBoundM, registry->nFreeM);
  ZelMessageQ::Remove(registry, 40);
}

TEST_F(MessageQTest, ReceiveTimesOutOrEndsOnAReadyDescriptor) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 41));
  ZelMessage out{};
  ZelTime brief(20 * 1000000LL);
  EXPECT_EQ(kZelMsgTimeout, ZelMessageQ::Receive(registry, 41, &out, &brief));

  Pipe data;
  pid_t pid = Fork([&] {
    usleep(30000);
    data.Put('x');
    return 0;
  });
  ZelFdSet reads;
  reads.Set(data.fd[0]);
  EXPECT_EQ(kZelMsgReady, ZelMessageQ::Receive(registry, 41, &out, nullptr, &reads, nullptr));
  EXPECT_TRUE(reads.IsSet(data.fd[0]));
  EXPECT_EQ(0, Reap(pid));
  // A message sent while the receiver waits with a descriptor set still arrives.
  data.Get();
  pid = Fork([&] {
    usleep(30000);
    ZelMessage m = Msg(9);
    return ZelMessageQ::Send(registry, 41, &m);
  });
  ZelFdSet quiet;
  quiet.Set(data.fd[0]);
  EXPECT_EQ(kZelMsgOk, ZelMessageQ::Receive(registry, 41, &out, nullptr, &quiet, nullptr));
  EXPECT_EQ(9, out.words[0]);
  EXPECT_EQ(0, Reap(pid));
  ZelMessageQ::Remove(registry, 41);
}

// Another receiver of the mailbox takes every message the sender's wake was
// meant for: the waiting receiver still ends at its own time-out, not when
// the stream stops.
TEST_F(MessageQTest, ReceiveEndsAtItsTimeOutWhileAnotherReceiverTakesTheMessages) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 44));
  Pipe stop;
  pid_t pid = Fork([&] {
    ZelTime zero(0);
    ZelMessage m = Msg(5), taken{};
    for (int i = 0; i < 5000; i++) {
      if (stop.Get(0)) return 0;
      if (ZelMessageQ::Send(registry, 44, &m) != kZelMsgOk) return 1;
      ZelMessageQ::Receive(registry, 44, &taken, &zero);
      usleep(2000);
    }
    return 2;  // the stream ran out first
  });
  ZelTime limit(100 * 1000000LL);
  ZelMessage out{};
  int32_t r = kZelMsgOk;
  // Now and then the waiter wins a message; what matters is that it ends.
  for (int won = 0; r == kZelMsgOk && won < 1000; won++) r = ZelMessageQ::Receive(registry, 44, &out, &limit);
  stop.Put('s');
  const int sender = Reap(pid);
  ZelMessageQ::Flush(registry, 44);
  ZelMessageQ::Remove(registry, 44);
  // A machine so busy that the sender never took a message back shows
  // nothing either way (the stream running out still fails below).
  if (r == kZelMsgOk && sender == 0) GTEST_SKIP() << "the waiter won every message";
  EXPECT_EQ(kZelMsgTimeout, r);
  EXPECT_EQ(0, sender) << "the receive outlasted the stream";
}

int32_t OddType(const ZelMessage* m, void* data) {
  (*static_cast<int*>(data))++;
  return m->words[0] % 2;
}

TEST_F(MessageQTest, TypesRemoveMatchingAndFlush) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 42));
  for (int32_t t : {1, 2, 3, 4, 5}) {
    ZelMessage m = Msg(t);
    ZelMessageQ::Send(registry, 42, &m);
  }
  EXPECT_EQ(1, ZelMessageQ::NextIsType(registry, 42, 1));
  EXPECT_EQ(0, ZelMessageQ::NextIsType(registry, 42, 2));
  EXPECT_EQ(1, ZelMessageQ::HasType(registry, 42, 5));
  EXPECT_EQ(0, ZelMessageQ::HasType(registry, 42, 6));
  int calls = 0;
  ZelMessageQ::RemoveMatching(registry, 42, OddType, &calls);
  EXPECT_EQ(5, calls);
  EXPECT_EQ(2, ZelMessageQ::Count(registry, 42));
  EXPECT_EQ(1, ZelMessageQ::NextIsType(registry, 42, 2));
  EXPECT_EQ(0, ZelMessageQ::HasType(registry, 42, 5));
  // The tail is right after removing the last record: appends still follow.
  ZelMessage m = Msg(8);
  ZelMessageQ::Send(registry, 42, &m);
  ZelMessage out{};
  std::vector<int32_t> got;
  ZelTime zero(0);
  while (ZelMessageQ::Receive(registry, 42, &out, &zero) == kZelMsgOk) got.push_back(out.words[0]);
  EXPECT_EQ((std::vector<int32_t>{2, 4, 8}), got);

  for (int32_t t : {1, 2}) {
    ZelMessage n = Msg(t);
    ZelMessageQ::Send(registry, 42, &n);
  }
  ZelMessageQ::Flush(registry, 42);
  EXPECT_EQ(0, ZelMessageQ::Count(registry, 42));
  EXPECT_EQ(kZelMsgTimeout, ZelMessageQ::Receive(registry, 42, &out, &zero));
  // Removing a mailbox with queued messages gives them back to the pool.
  ZelMessageQ::Send(registry, 42, &m);
  EXPECT_EQ(kZelMsgOk, ZelMessageQ::Remove(registry, 42));
}

TEST_F(MessageQTest, OverLimitReportIsRateLimited) {
  unsetenv("SILENT_LOG");
  ZelLogToStdout(0);
  logtest::BoundSocket sink("/dev/log");
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 43));
  for (int i = 1; i <= 500; i++) {
    ZelMessage m = Msg(i % 3 + 1);
    ZelMessageQ::Send(registry, 43, &m);
  }
  EXPECT_TRUE(sink.Drain(100).empty());
  ZelMessage m = Msg(77);
  m.words[1] = 0x01020304;
  m.words[6] = static_cast<int32_t>(0xdeadbeef);
  ZelMessageQ::Send(registry, 43, &m);
  std::vector<std::string> lines = sink.Drain(300);
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("ZelMessage["));
  EXPECT_EQ("message count is over the limit: 501 for 43 mq", logtest::Body(lines[0]));
  EXPECT_EQ("message[501].type = 77, data = 0102030400001e1600001e1700001e1800001e19deadbeef first 2, "
            "second 3 ",
            logtest::Body(lines[1]));
  EXPECT_TRUE(std::regex_match(logtest::Body(lines[2]), std::regex("bactrace is ([0-9a-f]+ )+\n")))
      << logtest::Body(lines[2]);
  // The 502nd within 30 seconds: queued, no report.
  ZelMessageQ::Send(registry, 43, &m);
  EXPECT_TRUE(sink.Drain(200).empty());
  EXPECT_EQ(502, ZelMessageQ::Count(registry, 43));
  ZelMessageQ::Remove(registry, 43);
  ZelLogToStdout(0);
}

// The mailbox of key (held by the registry).
ZelMessageQ* MailboxOf(ZelMessageQueues* registry, int32_t key) {
  for (ZelMessageQ* q = registry->pMailboxesM; q; q = q->pNextM)
    if (q->nKeyM == key) return q;
  return nullptr;
}

// Deferred sends queue at once but leave a sleeping receiver asleep until
// WakeDeferred, which wakes it once per send (the messages in order).
TEST_F(MessageQTest, DeferredWakesWaitForWakeDeferred) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 46));
  ZelSema* receiving = MailboxOf(registry, 46)->pReceiveSemaM;
  Pipe got;
  pid_t pid = Fork([&] {
    for (int i = 1; i <= 3; i++) {
      ZelMessage out{};
      if (ZelMessageQ::Receive(registry, 46, &out, nullptr) != kZelMsgOk || out.words[0] != i) return 1;
      got.Put(static_cast<char>('0' + i));
    }
    return 0;
  });
  ASSERT_TRUE(Eventually([&] { return receiving->Waiters() == 1; }));
  EXPECT_EQ(0u, ZelMessageQ::DeferredSince());
  ZelMessageQ::DeferWakes(true);
  for (int i = 1; i <= 3; i++) {
    ZelMessage m = Msg(i);
    ASSERT_EQ(kZelMsgOk, ZelMessageQ::Send(registry, 46, &m));
  }
  ZelMessageQ::DeferWakes(false);
  // Nobody woke the receiver: it still sleeps, the messages queued.
  EXPECT_EQ(1, receiving->Waiters());
  EXPECT_EQ(3, ZelMessageQ::Count(registry, 46));
  EXPECT_NE(0u, ZelMessageQ::DeferredSince());
  ZelMessageQ::WakeDeferred();
  EXPECT_EQ(0u, ZelMessageQ::DeferredSince());
  for (char c : {'1', '2', '3'}) EXPECT_EQ(c, got.Get());
  EXPECT_EQ(0, Reap(pid));
  ZelMessageQ::Remove(registry, 46);
}

// A thread that sleeps on a semaphore first wakes whoever it left unwoken:
// here the receiver is the one that posts what the sender waits for.
TEST_F(MessageQTest, ASenderAboutToSleepWakesItsDeferredReceivers) {
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::CreateWithKey(registry, 47));
  ZelSema* receiving = MailboxOf(registry, 47)->pReceiveSemaM;
  ZelSema* answered = new (pool) ZelSema(0);
  pid_t pid = Fork([&] {
    ZelMessage out{};
    if (ZelMessageQ::Receive(registry, 47, &out, nullptr) != kZelMsgOk) return 1;
    answered->Up();
    return 0;
  });
  ASSERT_TRUE(Eventually([&] { return receiving->Waiters() == 1; }));
  ZelMessageQ::DeferWakes(true);
  ZelMessage m = Msg(8);
  ASSERT_EQ(kZelMsgOk, ZelMessageQ::Send(registry, 47, &m));
  ZelTime patience(int64_t{kelutest::kPatienceMs} * 1000000);
  EXPECT_NE(kZelWaitTimeout, answered->Wait(&patience));
  ZelMessageQ::DeferWakes(false);
  EXPECT_EQ(0u, ZelMessageQ::DeferredSince());
  EXPECT_EQ(0, Reap(pid));
  delete answered;
  ZelMessageQ::Remove(registry, 47);
}

}  // namespace
