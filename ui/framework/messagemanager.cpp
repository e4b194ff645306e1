// The message manager's recount: the one pass that tidies both boxes and
// works out what the interface needs to know about them; and the message
// policy's run over its rules.
#include "pvr/recorder/messagemanager.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbmessageitem.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/messages.h"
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

// The local messages of one run: every stored item of both boxes that
// carries a LocalMessageType.
std::vector<ref<DbMessageItem>> LocalMessages(ZelMempool* pool) {
  std::vector<ref<DbMessageItem>> found;
  for (int32_t box : {kMessageBoxBoard, kMessageBoxNotices}) {
    DbIdList ids(pool);
    GetMessageItemIds(pool, box, &ids);
    for (int32_t i = 0; i < ids.Count(); i++) {
      DbObjId id = ids.GetAt(i);
      ref<DbMessageItem> item;
      ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
        item = nullptr;
        return DbMessageItem::Fetch(id, &item);
      });
      if (s == kZelOk && item && item->HasLocalMessageType()) found.push_back(item);
    }
  }
  return found;
}

bool Lettered(const MessageRow& row, char letter) {
  ref<ZelString> letters = RmGetString(row.base + 3);
  return letters && std::string(letters->Utf8()).find(letter) != std::string::npos;
}

DbMessageItem* Existing(const std::vector<ref<DbMessageItem>>& messages, const MessageRow& row) {
  int32_t destination = Lettered(row, 'P') ? kDestinationNotice : Lettered(row, 'M') ? kDestinationBoard : 0;
  if (!destination) return nullptr;
  for (const ref<DbMessageItem>& m : messages)
    if (m->GetLocalMessageType() == row.number && MessageItemHasDestination(m.get(), destination)) return m.get();
  return nullptr;
}

// A retired notice is marked for removal: the recount's tidy-up never sees
// it again. Board messages stay for the viewer to read.
void Retire(ZelMempool* pool, DbMessageItem* notice) {
  DbObjId id = notice->GetObjectId();
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbMessageItem> item;
    ZelStatus st = DbMessageItem::Fetch(id, &item);
    if (st == kZelOk) {
      item->SetBitsFlag0();
      st = DbJobSaveObject(item.get());
    }
    return guard.End(st);
  });
  if (s != kZelOk) ZelLog(0, 4, "Vismora", "Retiring local message %ld: %s", static_cast<long>(id.idFile), ZelErrorName(s));
}

void CreateFromRow(ZelMempool* pool, const MessageState& state, const MessageRow& row, char letter) {
  ref<DbMessageItem> made;
  CreateMessageFromRow(&made, pool, state, row, letter);
  row.body(state, row, made.get(), 1);
  CreateLocalMessage(pool, made.get());
}

void RunRow(ZelMempool* pool, const MessageState& state, const std::vector<ref<DbMessageItem>>& messages,
            const MessageRow& row, bool create) {
  DbMessageItem* existing = Existing(messages, row);
  bool notice = existing && MessageItemHasDestination(existing, kDestinationNotice);
  if (!row.condition(state)) {
    if (notice) Retire(pool, existing);
    return;
  }
  if (!create || !row.body) return;
  if (!existing) {
    for (char letter : {'M', 'P'})
      if (Lettered(row, letter)) CreateFromRow(pool, state, row, letter);
    return;
  }
  if (notice) {
    if (row.body(state, row, existing, 0) && Lettered(row, 'M')) CreateFromRow(pool, state, row, 'M');
    return;
  }
  ref<DbMessageItem> fresh;
  CreateMessageFromRow(&fresh, pool, state, row, 'M');
  if (existing->HasBody()) {
    ref<ZelString> body;
    existing->GetBody(&body);
    fresh->SetBody(body.get());
  }
  if (row.body(state, row, existing, 0)) CreateLocalMessage(pool, fresh.get());
}

}  // namespace

int32_t MessagePolicy::UpdateLocalMessages(ZelMempool* pool) {
  MessageState state;
  BuildMessageState(&state, pool, 0);
  std::vector<ref<DbMessageItem>> messages = LocalMessages(pool);
  int32_t n = 0;
  const MessageRow* rows = StandardRows(&n);
  for (int32_t i = 0; i < n; i++) RunRow(pool, state, messages, rows[i], true);
  rows = LocalRows(&n);
  for (int32_t i = 0; i < n; i++) RunRow(pool, state, messages, rows[i], false);
  return 0;
}

void MessagePolicy::CheckMessageGroup(ZelMempool* pool, int32_t group) {
  static const int32_t kFirst[] = {0, 1, 4}, kLast[] = {0, 3, 4};
  if (group < 0 || group > 2) return;
  MessageState state;
  BuildMessageState(&state, pool, 1);
  std::vector<ref<DbMessageItem>> messages = LocalMessages(pool);
  int32_t n = 0;
  const MessageRow* rows = LocalRows(&n);
  for (int32_t i = kFirst[group]; i <= kLast[group]; i++) RunRow(pool, state, messages, rows[i], true);
}

void MessageManager::Refresh() {
  if (auto* policy = static_cast<MessagePolicyBase*>(policyM.get())) policy->UpdateLocalMessages(ZelThread::CurrentPool());
  Recount(false);
}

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
