#pragma once
// MessageIterator: walks one message box (a directory of MessageItem
// objects) from its last name to its first, passing over the items its Skip
// test refuses; and the tests on single items that screens and policies
// share.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbidlist.h"
#include "mfs/nmscan.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"
#include "ui/framework/uitime.h"

class DbMessageItem;
class MessageManager;
class ZelMempool;

constexpr const char* kMessageBoard = "/MessageItem/MessageBoard";
constexpr const char* kMessageNotices = "/MessageItem/PreKeluCentral";
enum : int32_t { kMessageBoxBoard = 1, kMessageBoxNotices = 2 };
enum : int32_t { kDestinationBoard = 1, kDestinationNotice = 2 };
constexpr int32_t kMessageUnstamped = 99999;

// Box 2 is the notices; every other number the message board.
const char* MessageBoxPath(int32_t box);

class MessageIterator : public NmScanNoTrans {
 public:
  // REQUIRES: no transaction (each batch runs its own).
  MessageIterator(ZelMempool* pool, int32_t box);
  virtual ~MessageIterator();
  // True to pass over the item; the base passes over absent items only.
  virtual bool Skip(const DbMessageItem* item);
  // One name towards the first.
  virtual void Step();
  // To the last name (when the scan is valid).
  virtual void Restart();

  // The last item not skipped; then each earlier one. FValid() tells.
  void First(ZelMempool* pool);
  void Next(ZelMempool* pool);
  // REQUIRES: FValid(). Inside the caller's job.
  ZelStatus GetCurrentNoRetry(ref<DbMessageItem>* out);
  // In a retried job; null on failure.
  ref<DbMessageItem> GetCurrent(ZelMempool* pool);

 private:
  void SkipLoop(ZelMempool* pool);
};

// The message-board walk of the local messages: passes over absent, deleted
// and expired items.
class MessagePolicyIterator : public MessageIterator {
 public:
  MessagePolicyIterator(ZelMempool* pool, int32_t box) : MessageIterator(pool, box) {}
  bool Skip(const DbMessageItem* item) override;
};

// The notices that are due: passes over absent and deleted items, expired
// ones unless kept until read (MessageFlags bit 2, unread), and those whose
// read time plus display frequency is not yet before now.
class WrvnMessageIterator : public MessageIterator {
 public:
  explicit WrvnMessageIterator(ZelMempool* pool) : MessageIterator(pool, kMessageBoxNotices) {}
  bool Skip(const DbMessageItem* item) override;
};

// The object ids of box 1's live items (MessagePolicyIterator), or of box
// 2's items not addressed to the board.
void GetMessageItemIds(ZelMempool* pool, int32_t box, DbIdList* out);

UiTime MessageItemGetGeneratedTime(const DbMessageItem* item);
ZelTime MessageItemGetReadTime(const DbMessageItem* item);
void MessageItemSetReadTime(DbMessageItem* item, const ZelTime& time);
bool MessageItemWasRead(const DbMessageItem* item);
// day: the ExpirationDate, when given.
bool MessageItemIsExpired(const DbMessageItem* item, int32_t* day = nullptr);
bool MessageItemIsDeleted(const DbMessageItem* item);
bool MessageItemIsUnstamped(const DbMessageItem* item);
bool MessageItemHasDestination(const DbMessageItem* item, int32_t destination);
ZelTime MessageItemGetDisplayFrequency(const DbMessageItem* item);
bool MessageItemFlag1(const DbMessageItem* item);
bool MessageItemFlag0Clear(const DbMessageItem* item);

// The registered manager, or null.
ref<MessageManager> GetMessageManager();
// The recorder's start: an empty manager in the recorder globals (the
// interface's start gives it its policy).
void CreateMessageManager(ZelMempool* pool);
// A manager exists and counts unread board messages.
bool HasNewMessages();
