#pragma once
// Mailboxes keyed by a 32-bit key, one per receiver, in the registry of a
// pool (ZelMempool::GetMessageQueues). Messages are seven 32-bit words; word
// 0 is the type.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelFdSet;
class ZelSema;
class ZelTime;
struct ZelMessageQueues;
struct ZelMessageRecord;

struct ZelMessage {
  int32_t words[7];
};
static_assert(sizeof(ZelMessage) == 28, "message size");

// Status results.
enum : int32_t {
  kZelMsgOk = 0,
  kZelMsgNoMailbox = 1,
  kZelMsgKeyUsed = 3,
  kZelMsgTimeout = 4,
  kZelMsgReady = 5,
};

class ZelMessageQ : public ZelCore {
 public:
  // Queued messages above this produce the over-limit report.
  static constexpr int32_t kReportLimit = 500;
  static constexpr int32_t kReportSeconds = 30;

  explicit ZelMessageQ(int32_t key);
  ~ZelMessageQ() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // A mailbox under key, held by the registry; kZelMsgKeyUsed when taken.
  static int32_t CreateWithKey(ZelMessageQueues* registry, int32_t key);
  // A mailbox under the next unused key; answers the key.
  static int32_t CreateWithNewKey(ZelMessageQueues* registry);
  // Drops the registry's mailbox (queued messages go with its last
  // reference); kZelMsgKeyUsed when there is none.
  static int32_t Remove(ZelMessageQueues* registry, int32_t key);
  // Queues a copy and wakes the receiver; kZelMsgNoMailbox without one.
  // Never blocks and never refuses for length (a long queue is logged at
  // most every 30 s); its record comes from Alloc, so a full pool is fatal.
  static int32_t Send(ZelMessageQueues* registry, int32_t key, const ZelMessage* message);
  // The oldest message into *out: kZelMsgOk, kZelMsgTimeout (timeout null:
  // none), kZelMsgReady when a descriptor of the sets became ready first,
  // kZelMsgNoMailbox. One receiver per mailbox.
  static int32_t Receive(ZelMessageQueues* registry, int32_t key, ZelMessage* out,
                         const ZelTime* timeout, ZelFdSet* readSet = nullptr,
                         ZelFdSet* writeSet = nullptr);
  // Drops every queued message (no mailbox: nothing).
  static void Flush(ZelMessageQueues* registry, int32_t key);
  using Predicate = int32_t (*)(const ZelMessage* message, void* userData);
  // Drops the messages the predicate answers nonzero for, keeping the
  // order of the rest; the predicate runs under the mailbox's spin lock.
  static void RemoveMatching(ZelMessageQueues* registry, int32_t key, Predicate predicate,
                             void* userData);
  // 1 when a queued message (NextIsType: the oldest) has the type, else 0.
  static int32_t HasType(ZelMessageQueues* registry, int32_t key, int32_t type);
  static int32_t NextIsType(ZelMessageQueues* registry, int32_t key, int32_t type);
  // Number of queued messages, 0 without a mailbox.
  static int32_t Count(ZelMessageQueues* registry, int32_t key);

  // Wakes the calling thread leaves for later. While deferring, a Send
  // queues its message at once but wakes the receiver only at WakeDeferred
  // (as often as it was sent to), which also runs before the thread sleeps
  // on a semaphore. For a thread that tells another of several things in a
  // row, one way: the receiver wakes once for the lot instead of taking the
  // processor from the sender for each. Off again: the next Send wakes at
  // once; what is left is still woken by WakeDeferred.
  static void DeferWakes(bool on);
  static void WakeDeferred();
  // The time base (ZelReadTimeBase) of the oldest wake left, 0 for none.
  static uint64_t DeferredSince();

  // Fields in order.
  ZelMessageRecord* pHeadM;
  ZelMessageRecord* pTailM;
  int32_t nKeyM;
  volatile int32_t nLockM;
  ZelSema* pReceiveSemaM;
  ZelMessageQ* pNextM;
  int32_t nQueuedM;
  uint64_t nReportStampM;
};
