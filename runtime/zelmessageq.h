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

  static int32_t CreateWithKey(ZelMessageQueues* registry, int32_t key);
  static int32_t CreateWithNewKey(ZelMessageQueues* registry);
  static int32_t Remove(ZelMessageQueues* registry, int32_t key);
  static int32_t Send(ZelMessageQueues* registry, int32_t key, const ZelMessage* message);
  static int32_t Receive(ZelMessageQueues* registry, int32_t key, ZelMessage* out,
                         const ZelTime* timeout, ZelFdSet* readSet = nullptr,
                         ZelFdSet* writeSet = nullptr);
  static void Flush(ZelMessageQueues* registry, int32_t key);
  using Predicate = int32_t (*)(const ZelMessage* message, void* userData);
  static void RemoveMatching(ZelMessageQueues* registry, int32_t key, Predicate predicate,
                             void* userData);
  static int32_t HasType(ZelMessageQueues* registry, int32_t key, int32_t type);
  static int32_t NextIsType(ZelMessageQueues* registry, int32_t key, int32_t type);
  // Number of queued messages, 0 without a mailbox.
  static int32_t Count(ZelMessageQueues* registry, int32_t key);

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
