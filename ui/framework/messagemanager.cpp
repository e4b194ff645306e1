// The message manager's recount: the one pass that tidies both boxes and
// works out what the interface needs to know about them.
#include "pvr/recorder/messagemanager.h"

#include <initializer_list>

#include "db/cache/dbjob.h"
#include "db/schema/dbmessageitem.h"
#include "runtime/zelthread.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/uidataops.h"
#include "ui/framework/uitime.h"

namespace {

constexpr int64_t kNoticeHorizon = int64_t{21600} * ZelTime::kNsPerSec;

// One item: removed, stamped, its notice time considered; 1 when it is an
// unread board message.
ZelStatus ExamineNoRetry(DbMessageItem* item, ZelTime* nextNotice, int32_t* unread) {
  *unread = 0;
  if (MessageItemIsExpired(item) && (!FMessageFlag2(item) || MessageItemWasRead(item))) {
    item->SetBitsFlag0();
    return DbJobSaveObject(item);
  }
  if (MessageItemIsUnstamped(item)) {
    StampMessageNow(item);
    ZelStatus s = DbJobSaveObject(item);
    if (s != kZelOk) return s;
  }
  bool notice = MessageItemHasDestination(item, kDestinationNotice);
  if (notice) {
    ZelTime due(MessageItemGetReadTime(item).Value() + MessageItemGetDisplayFrequency(item).Value());
    if (due.Value() < nextNotice->Value()) *nextNotice = due;
  }
  if (!notice && MessageItemHasDestination(item, kDestinationBoard) && !MessageItemWasRead(item) &&
      !MessageItemIsDeleted(item))
    *unread = 1;
  return kZelOk;
}

}  // namespace

void MessageManager::Refresh() { Recount(false); }

void MessageManager::Recount(bool restore) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ZelTime kept = nextNoticeM;
  int32_t unread = 0;
  ZelTime next;
  next.FromDaySeconds(UiTime::kForeverDay, 0);
  for (int32_t box : {kMessageBoxBoard, kMessageBoxNotices}) {
    MessageIterator it(pool, box);
    for (it.First(pool); it.FValid(); it.Next(pool)) {
      int32_t one = 0;
      ZelTime candidate = next;
      ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
        DbTxnGuard guard;
        candidate = next;
        ref<DbMessageItem> item;
        ZelStatus st = it.GetCurrentNoRetry(&item);
        if (st == kZelOk) st = ExamineNoRetry(item.get(), &candidate, &one);
        return guard.End(st);
      });
      if (s != kZelOk) continue;
      next = candidate;
      unread += one;
    }
  }
  nUnreadM = unread;
  if (restore) {
    nextNoticeM = kept;
    return;
  }
  ZelTime now;
  now.Now();
  if (next.Value() - now.Value() > kNoticeHorizon) next = ZelTime(now.Value() + kNoticeHorizon);
  nextNoticeM = next;
}
