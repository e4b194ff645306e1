// Message boxes are walked newest name first, which is the order the
// message board lists them in.
#include "ui/framework/messageiterator.h"

#include "db/cache/dbjob.h"
#include "db/schema/dbmessageitem.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrglobals.h"

const char* MessageBoxPath(int32_t box) { return box == kMessageBoxNotices ? kMessageNotices : kMessageBoard; }

MessageIterator::MessageIterator(ZelMempool* pool, int32_t box) : NmScanNoTrans(pool, MessageBoxPath(box), nullptr, nullptr) {}

MessageIterator::~MessageIterator() = default;

bool MessageIterator::Skip(const DbMessageItem* item) { return item == nullptr; }

void MessageIterator::Step() { Prev(); }

void MessageIterator::Restart() {
  if (FValid()) SeekLast();
}

void MessageIterator::First(ZelMempool* pool) {
  // A scan that starts at the first name is valid unless the box is empty.
  Restart();
  SkipLoop(pool);
}

void MessageIterator::Next(ZelMempool* pool) {
  Step();
  SkipLoop(pool);
}

ZelStatus MessageIterator::GetCurrentNoRetry(ref<DbMessageItem>* out) {
  return DbMessageItem::Fetch(DbObjId{GetFsId(), -1}, out);
}

ref<DbMessageItem> MessageIterator::GetCurrent(ZelMempool* pool) {
  ref<DbMessageItem> item;
  if (!FValid()) return item;
  ZelStatus s = DbRetryJob(pool, [&]() {
    item = nullptr;
    return GetCurrentNoRetry(&item);
  });
  if (s != kZelOk) item = nullptr;
  return item;
}

void MessageIterator::SkipLoop(ZelMempool* pool) {
  while (FValid()) {
    ref<DbMessageItem> item = GetCurrent(pool);
    if (!Skip(item.get())) return;
    Step();
  }
}

bool MessagePolicyIterator::Skip(const DbMessageItem* item) {
  return !item || MessageItemIsDeleted(item) || MessageItemIsExpired(item);
}

bool WrvnMessageIterator::Skip(const DbMessageItem* item) {
  if (!item || MessageItemIsDeleted(item)) return true;
  bool keptUntilRead = (item->GetMessageFlags() & 4) != 0 && !MessageItemWasRead(item);
  if (MessageItemIsExpired(item) && !keptUntilRead) return true;
  ZelTime now;
  now.Now();
  return MessageItemGetReadTime(item).Value() + MessageItemGetDisplayFrequency(item).Value() >= now.Value();
}

void GetMessageItemIds(ZelMempool* pool, int32_t box, DbIdList* out) {
  out->Clear();
  if (box != kMessageBoxNotices) {
    MessagePolicyIterator it(pool, box);
    for (it.First(pool); it.FValid(); it.Next(pool)) out->Append(DbObjId{it.GetFsId(), -1});
    return;
  }
  MessageIterator it(pool, box);
  for (it.First(pool); it.FValid(); it.Next(pool)) {
    ref<DbMessageItem> item = it.GetCurrent(pool);
    if (item && !MessageItemHasDestination(item.get(), kDestinationBoard)) out->Append(DbObjId{it.GetFsId(), -1});
  }
}

UiTime MessageItemGetGeneratedTime(const DbMessageItem* item) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(item->GetDateGenerated()), static_cast<uint32_t>(item->GetTimeGenerated()));
  return t;
}

ZelTime MessageItemGetReadTime(const DbMessageItem* item) {
  ZelTime t;
  t.FromDaySeconds(item->GetDateRead(), item->GetTimeRead());
  return t;
}

void MessageItemSetReadTime(DbMessageItem* item, const ZelTime& time) {
  int32_t day = 0, second = 0;
  time.ToDaySeconds(&day, &second);
  item->SetDateRead(day);
  item->SetTimeRead(second);
}

bool MessageItemWasRead(const DbMessageItem* item) {
  return MessageItemGetReadTime(item).Value() >= ZelTime::kNsPerSec;
}

bool MessageItemIsExpired(const DbMessageItem* item, int32_t* day) {
  if (day) *day = item->GetExpirationDate();
  ZelTime expires, now;
  expires.FromDaySeconds(item->GetExpirationDate(), 0);
  now.Now();
  return expires.Value() < now.Value();
}

bool MessageItemIsDeleted(const DbMessageItem* item) { return item->GetDeleted() != 0; }

bool MessageItemIsUnstamped(const DbMessageItem* item) { return item->GetTimeGenerated() == kMessageUnstamped; }

bool MessageItemHasDestination(const DbMessageItem* item, int32_t destination) {
  for (int32_t i = 0; i < item->GetDestinationCount(); i++)
    if (item->GetDestination(i) == destination) return true;
  return false;
}

ZelTime MessageItemGetDisplayFrequency(const DbMessageItem* item) {
  return ZelTime(int64_t{item->GetDisplayFrequency()} * ZelTime::kNsPerSec);
}

bool MessageItemFlag1(const DbMessageItem* item) { return (item->GetMessageFlags() & 2) != 0; }

bool MessageItemFlag0Clear(const DbMessageItem* item) { return (item->GetMessageFlags() & 1) == 0; }

void CreateMessageManager(ZelMempool* pool) {
  ref<MessageManager> manager = new (pool) MessageManager();
  PVRGlobals::SetMessageManager(manager.get());
}

ref<MessageManager> GetMessageManager() {
  ref<MessageManager> manager;
  PVRGlobals::GetMessageManager(&manager);
  return manager;
}

bool HasNewMessages() {
  ref<MessageManager> manager = GetMessageManager();
  return manager && manager->nUnreadM > 0;
}
