// The query task: every window field under lockM; the subclass's database
// calls run outside it, and their results count only if the state they
// started from still holds, so a SetActive that comes meanwhile wins. The
// lock is taken yielding: the screen's calls meet the manager's thread
// holding it while it tells the listener, and must not sleep 5 ms on it.
#include "db/query/dbquery.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbdatabase.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/dbsession.h"
#include "events/evtpipe.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelsema.h"
#include "runtime/zeltask.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwaitcap.h"

namespace {

constexpr int32_t kItemOwner = 9;
constexpr int32_t kArrayOwner = 3;

ZelMempool* DbPool() { return DbDatabase::GetMempool(); }

}  // namespace

DbQueryItem::DbQueryItem() : ZelCore(kItemOwner), ownerM(DbWatchTable()->NewOwnerId()) {}

DbQueryItem::~DbQueryItem() { DbWatchTable()->FreeOwnerId(ownerM); }

DbQuery::DbQuery(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                 int32_t backgroundOrder, uint32_t flags)
    : ZelTask(priority, 0), lockM(0), flagsM(flags), sessionValueM(0), pSessionM(nullptr), sessionLockM(0),
      sessionAttachedM(0), pListenerM(listener), priorityM(priority), urgentOrderM(urgentOrder),
      backgroundOrderM(backgroundOrder), stopM(0), resetM(0), lastWakeM(ZelReadTimeBase()), completeM(0),
      itemsM(DbPool(), kArrayOwner), capacityM(capacity), firstM(0), countM(0), atTopM(0), atBottomM(0),
      visibleStartM(0), visibleCountM(0), cursorM(0), pendingM(0), stepM(0), prefetchStartM(0),
      prefetchCountM(0), deliveredM(0), idleM(0), refillM(0), activeSetM(0) {
  itemsM.SetCount(capacity);
}

DbQuery::~DbQuery() = default;

int32_t DbQuery::Slot(int32_t i) const {
  return i >= 0 ? i % capacityM : capacityM - ((-i - 1) % capacityM) - 1;
}

ref<DbQueryItem> DbQuery::Index(int32_t i) {
  ZelRtAssert(Held(i), "Index");
  return ref<DbQueryItem>(static_cast<DbQueryItem*>(itemsM.Get(Slot(i)).get()));
}

void DbQuery::Set(int32_t i, DbQueryItem* item) {
  ZelRtAssert(Held(i), "Set");
  itemsM.Set(Slot(i), item);
}

ref<DbQueryItem> DbQuery::GetItem(int32_t i) {
  ZelSpinGuard guard(&lockM, true);
  return Held(i) ? Index(i) : ref<DbQueryItem>();
}

// --- the screen's side ---

void DbQuery::SetActive(int32_t start, int32_t count) {
  ZelRtAssert(capacityM >= count + 2, "SetActive");
  {
    ZelSpinGuard guard(&lockM, true);
    visibleStartM = start;
    visibleCountM = count;
    activeSetM = 1;
    // Held items of the new range are prepared, and announced, again.
    cursorM = std::max(start, firstM);
    pendingM = std::max(0, std::min(count, firstM + countM - cursorM));
    stepM = 0;
    prefetchCountM = std::max(prefetchCountM, count + 2);
    prefetchStartM = std::clamp(prefetchStartM, start + count - prefetchCountM + 1, start - 1);
    WakeLocked();
  }
  WakeManager(true);
}

void DbQuery::SetPrefetch(int32_t start, int32_t count) {
  {
    ZelSpinGuard guard(&lockM, true);
    prefetchStartM = start;
    prefetchCountM = count;
    WakeLocked();
  }
  WakeManager();
}

void DbQuery::Stop() {
  {
    ZelSpinGuard guard(&lockM, true);
    stopM = 1;
    WakeLocked();
  }
  WakeManager();
}

void DbQuery::Reset() {
  {
    ZelSpinGuard guard(&lockM, true);
    resetM = 1;
    WakeLocked();
  }
  WakeManager(true);
}

void DbQuery::Refill() {
  {
    ZelSpinGuard guard(&lockM, true);
    refillM = 1;
    WakeLocked();
  }
  WakeManager(true);
}

bool DbQuery::RemakeLocked() {
  int32_t end = firstM + countM;
  int32_t reach = FWantNeighbours() == 1 ? 1 : 0;
  int32_t low = std::max(firstM, visibleStartM - reach);
  int32_t high = std::min(end, visibleStartM + visibleCountM + reach);
  if (low >= high) return false;
  std::vector<ref<DbQueryItem>> fresh(static_cast<size_t>(high - low));
  for (int32_t i = low; i < high; i++)
    if (!(fresh[i - low] = Remade(Index(i).get()))) return false;
  // Only the kept run stays held: what lay beyond it was made for the old
  // state and is fetched again.
  if (low != firstM) atTopM = 0;
  if (high != end) atBottomM = 0;
  firstM = low;
  countM = high - low;
  for (int32_t i = low; i < high; i++) Set(i, fresh[i - low].get());
  if (Held(visibleStartM)) ReAnchor(Index(visibleStartM).get());
  cursorM = low;
  pendingM = countM;
  stepM = 0;
  return true;
}

void DbQuery::WakeLocked() {
  lastWakeM = ZelReadTimeBase();
  completeM = 0;
  RescheduleLocked();
}

// After the query's lock is let go: the manager's thread, woken, may take
// the processor from the caller, and would find the lock still held. A
// screen that asked for rows waits for their events next: its wait spins
// while the manager runs, so the settled event's wake costs neither side a
// system call nor the screen a wake-up.
void DbQuery::WakeManager(bool replyDue) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<ZelTaskManager> tasks;
  if (manager) manager->GetTaskManager(&tasks);
  if (!tasks) return;
  tasks->Wake(this);
  // Not on the manager's own thread, whose busy word is its own.
  ZelThread* thread = tasks->Thread();
  if (replyDue && thread && thread != ZelThread::Current())
    ZelSema::SpinNextWaitWhile(tasks->BusyWord());
}

void DbQuery::RescheduleLocked() {
  if (!stopM && !activeSetM) {
    // Idle until the screen says what it shows.
    SetTimer(ZelWaitCap("DB_QUERY_IDLE_MS", kDbQueryIdleMilliseconds));
    idleM++;
  } else if (stopM || resetM || refillM || !ActiveSettledLocked()) {
    // A reset or refill remakes the visible rows: the screen waits for
    // them as for a new window, ahead of other queries' new windows.
    SetTimer(0);
    nOrderM = urgentOrderM;
  } else if (PrefetchSettledLocked() && completeM) {
    SetTimer(ZelWaitCap("DB_QUERY_IDLE_MS", kDbQueryIdleMilliseconds));
    idleM++;
  } else {
    SetTimer(0);
    nOrderM = backgroundOrderM;
  }
}

// --- accessors ---

int32_t DbQuery::GetFirstIndex() {
  ZelSpinGuard guard(&lockM, true);
  return firstM;
}
int32_t DbQuery::GetLastIndex() {
  ZelSpinGuard guard(&lockM, true);
  return firstM + countM - 1;
}
int32_t DbQuery::FHeld(int32_t i) {
  ZelSpinGuard guard(&lockM, true);
  return Held(i);
}
void DbQuery::GetActiveRange(int32_t* start, int32_t* count) {
  ZelSpinGuard guard(&lockM, true);
  *start = visibleStartM;
  *count = visibleCountM;
}
void DbQuery::GetHeldActiveRange(int32_t* start, int32_t* count) {
  ZelSpinGuard guard(&lockM, true);
  *start = std::max(firstM, visibleStartM);
  *count = std::max(0, std::min(firstM + countM, visibleStartM + visibleCountM) - *start);
}
int32_t DbQuery::FActiveSettled() {
  ZelSpinGuard guard(&lockM, true);
  return ActiveSettledLocked();
}
int32_t DbQuery::FPrefetchSettled() {
  ZelSpinGuard guard(&lockM, true);
  return PrefetchSettledLocked();
}
void DbQuery::GetPrefetchRange(int32_t* start, int32_t* count) {
  ZelSpinGuard guard(&lockM, true);
  *start = prefetchStartM;
  *count = prefetchCountM;
}
int32_t DbQuery::FAtStart() {
  ZelSpinGuard guard(&lockM, true);
  return visibleStartM <= firstM && atTopM;
}
int32_t DbQuery::FAtEnd() {
  ZelSpinGuard guard(&lockM, true);
  return firstM + countM <= visibleStartM + visibleCountM && atBottomM;
}

bool DbQuery::ActiveSettledLocked() {
  int32_t low = visibleStartM;
  int32_t high = std::max(visibleStartM + visibleCountM - 1, visibleStartM);
  if (FWantNeighbours() == 1) {
    low = visibleStartM - 1;
    high = visibleStartM + visibleCountM;
  }
  if (atTopM) low = firstM;
  if (atBottomM) high = firstM + countM - 1;
  if (low < firstM || high > firstM + countM - 1) return false;
  return pendingM <= 0 || cursorM + pendingM - 1 < low || cursorM > high;
}

bool DbQuery::PrefetchSettledLocked() const {
  return (atTopM || firstM <= prefetchStartM) && (atBottomM || prefetchStartM + prefetchCountM <= firstM + countM) &&
         pendingM == 0;
}

int32_t DbQuery::WaitUntilHeld(int32_t i) {
  for (;;) {
    {
      ZelSpinGuard guard(&lockM, true);
      if (Held(i)) return 1;
      if ((atTopM && i < firstM) || (atBottomM && i >= firstM + countM) || stopM) return 0;
    }
    usleep(10000);
  }
}

int32_t DbQuery::FValid() {
  if (FQueryValid() != 1) return 0;
  ZelSpinGuard guard(&lockM, true);
  for (int32_t i = firstM; i < firstM + countM; i++)
    if (Index(i)->FStillValid() != 1) return 0;
  return 1;
}

int32_t DbQuery::ItemEquals(DbQueryItem*, DbQueryItem*) { return 0; }

// --- sessions ---

void DbQuery::AttachSession(DbSession* session, int32_t value) {
  ZelSpinGuard guard(&sessionLockM);
  sessionAttachedM = 1;
  pSessionM = session;
  sessionValueM = value;
}

void DbQuery::DetachSession() {
  ZelSpinGuard guard(&sessionLockM);
  pSessionM = nullptr;
}

ref<DbSession> DbQuery::GetSession() {
  ZelSpinGuard guard(&sessionLockM);
  return ref<DbSession>(pSessionM);
}

void DbQuery::SendToSession(uint32_t code, const void* record) {
  ref<DbSession> session = GetSession();
  if (session) session->SendLocked(code, record);
}

// --- notifications (under lockM) ---

void DbQuery::Notify(uint16_t subCode, int32_t word2, int32_t word3) {
  if (!pListenerM) return;
  EvtEvent event = EvtEvent::Make(kDbQueryEventType, subCode);
  event.SetWord(1, nSerialM);
  event.SetWord(2, static_cast<uint32_t>(word2));
  event.SetWord(3, static_cast<uint32_t>(word3));
  EvtPipeGraph::SendTo(pListenerM->Control(), pListenerM.get(), event);
}

bool DbQuery::MarkCompleteLocked(DbQuerySettledNotice* notice) {
  completeM = 1;
  if (stopM) return false;
  if (!sessionAttachedM) {
    Notify(kDbQuerySettled, 0, 0);
    return false;
  }
  bool settled = ActiveSettledLocked();
  notice->start = std::max(firstM, visibleStartM);
  notice->held = std::max(0, std::min(firstM + countM, visibleStartM + visibleCountM) - notice->start);
  notice->moreAbove = settled ? !(visibleStartM <= firstM && atTopM) : 1;
  notice->moreBelow = settled ? !(firstM + countM <= visibleStartM + visibleCountM && atBottomM) : 1;
  return true;
}

// The session's notice goes out after the query's lock is released: the
// send takes the bus handler's lock, under which the handler's thread
// calls SetActive and Stop, which take the query's.
void DbQuery::MarkComplete() {
  DbQuerySettledNotice notice;
  bool toSession;
  {
    ZelSpinGuard guard(&lockM, true);
    toSession = MarkCompleteLocked(&notice);
  }
  // The settled event ends the burst: the screen is woken for it now rather
  // than when the manager next waits, after its own bookkeeping.
  ZelMessageQ::WakeDeferred();
  if (toSession) SendToSession(kDbQuerySessionSettled, &notice);
}

// --- the task ---

int32_t DbQuery::Run() {
  if (stopM) return 0;
  ref<DbQueryItem> item;
  int32_t cursor = 0, step = 0, pending = 0;
  bool fetchFirst = false;
  bool refill = false;
  {
    ZelSpinGuard guard(&lockM, true);
    if (!activeSetM) {
      RescheduleLocked();
      return 1;
    }
    if (resetM) {
      refillM = 0;
      if (Held(visibleStartM)) {
        ReAnchor(Index(visibleStartM).get());
        firstM = visibleStartM;
      } else {
        firstM = 0;
      }
      countM = pendingM = atTopM = atBottomM = resetM = 0;
      cursorM = visibleStartM;
    }
    refill = refillM != 0;
    if (!refill && pendingM > 0) {
      if (Held(cursorM)) {
        item = Index(cursorM);
        cursor = cursorM;
        step = stepM;
        pending = pendingM;
      } else {
        pendingM = 0;
      }
    }
    fetchFirst = !refill && !item && countM == 0 && !(atTopM && atBottomM);
  }
  if (refill) {
    // The query's own check reads the database: outside the lock.
    bool valid = FQueryValid() == 1;
    ZelSpinGuard guard(&lockM, true);
    // A Reset meanwhile wins; a second Refill is this one.
    if (refillM && !resetM) {
      refillM = 0;
      if (!valid || !RemakeLocked()) resetM = 1;
    }
  } else if (item) {
    Prepare(item.get(), cursor, step, pending);
  } else if (fetchFirst) {
    FetchFirstItem();
  } else {
    int32_t a, n, p, q, first, end, top, bottom, complete;
    {
      ZelSpinGuard guard(&lockM, true);
      a = visibleStartM, n = visibleCountM, p = prefetchStartM, q = prefetchCountM;
      first = firstM, end = firstM + countM, top = atTopM, bottom = atBottomM, complete = completeM;
    }
    // The visible range first, then its neighbours, then the prefetch range.
    if (a < first && !top) {
      RunDirection(-1);
    } else if (end < a + n && !bottom) {
      RunDirection(+1);
    } else if (a - 1 < first && !top) {
      RunDirection(-1);
    } else if (end < a + n + 1 && !bottom) {
      RunDirection(+1);
    } else if (!complete) {
      MarkComplete();
    } else if (p < first && !top) {
      RunDirection(-1);
    } else if (end < p + q && !bottom) {
      RunDirection(+1);
    } else if (FValid() != 1) {
      if (sessionAttachedM) {
        SendToSession(kDbQuerySessionReset, nullptr);
      } else {
        Reset();
      }
    }
  }
  ZelSpinGuard guard(&lockM, true);
  RescheduleLocked();
  return 1;
}

void DbQuery::Prepare(DbQueryItem* item, int32_t cursor, int32_t step, int32_t pending) {
  int32_t more = 0;
  ZelStatus status = kZelOk;
  if (!item->FFillWithoutJob(step, &more))
    status = DbRetryJob(DbPool(), [&]() {
      more = 0;
      return item->Fill(step, &more);
    });
  if (status != kZelOk) {
    ZelLog(0, 6, "query", "Status from caching: %s", ZelErrorName(status));
    more = 0;
  }
  bool deliverToSession = false;
  {
    ZelSpinGuard guard(&lockM, true);
    // A Stop while the step ran: the step is done, nothing more is told.
    if (stopM || cursorM != cursor || stepM != step || pendingM != pending || pendingM == 0) return;
    bool visible = cursor >= visibleStartM && cursor < visibleStartM + visibleCountM;
    if (more) {
      if (!sessionAttachedM && visible && (flagsM & kDbQueryStepEvents)) Notify(kDbQueryStepDone, cursor, step);
      stepM++;
      return;
    }
    cursorM++;
    stepM = 0;
    pendingM--;
    if (!visible) return;
    deliveredM++;
    if (sessionAttachedM) {
      deliverToSession = true;
    } else {
      Notify(kDbQueryItemReady, cursor, 0);
    }
  }
  // The session's delivery reads the database: never under the lock.
  if (deliverToSession) DbRetryJob(DbPool(), [&]() { return DeliverItem(cursor); });
}

void DbQuery::FetchFirstItem() {
  ref<DbQueryItem> item;
  ZelStatus status = kZelOk;
  if (!FFetchWithoutJob(nullptr, 0, &item))
    status = DbRetryJob(DbPool(), [&]() {
      item = nullptr;
      return FetchFirst(&item);
    });
  if (status != kZelOk || !item) {
    {
      ZelSpinGuard guard(&lockM, true);
      atTopM = atBottomM = 1;
      countM = pendingM = 0;
      cursorM = firstM;
    }
    MarkComplete();
    return;
  }
  ZelSpinGuard guard(&lockM, true);
  atTopM = atBottomM = 0;
  countM = pendingM = 1;
  stepM = 0;
  cursorM = firstM;
  Set(firstM, item.get());
}

int32_t DbQuery::Repeated(DbQueryItem* candidate, int32_t direction) {
  int32_t n = visibleCountM;
  int32_t from = direction > 0 ? std::max(firstM, firstM + countM - n + 1) : firstM;
  int32_t to = direction > 0 ? firstM + countM - 1 : firstM + std::min(countM, n - 1) - 1;
  for (int32_t i = from; i <= to; i++)
    if (ItemEquals(Index(i).get(), candidate)) return 1;
  return 0;
}

void DbQuery::RunDirection(int32_t direction) {
  const char* name = direction > 0 ? "RunDown" : "RunUp";
  ref<DbQueryItem> anchor;
  {
    ZelSpinGuard guard(&lockM, true);
    ZelRtAssert(countM > 0, name);
    anchor = Index(direction > 0 ? firstM + countM - 1 : firstM);
  }
  ref<DbQueryItem> item;
  ZelStatus status = kZelOk;
  int32_t kept = FFetchWithoutJob(anchor.get(), direction, &item);
  if (kept < 0) status = errDbNotFound;
  if (kept == 0)
    status = DbRetryJob(DbPool(), [&]() {
      item = nullptr;
      return FetchNext(anchor.get(), direction, &item);
    });
  ZelSpinGuard guard(&lockM, true);
  if (status != kZelOk || ((flagsM & kDbQueryStopAtRepeat) && item && Repeated(item.get(), direction))) {
    if (direction > 0) {
      atBottomM = 1;
      if (!sessionAttachedM && firstM + countM - 1 < visibleStartM) visibleStartM = firstM + countM - 1;
    } else {
      atTopM = 1;
      if (visibleStartM + visibleCountM - 1 < firstM) visibleStartM = firstM - visibleCountM + 1;
    }
    return;
  }
  ZelRtAssert(item, name);
  if (pendingM != 0) return;
  int32_t index;
  if (direction > 0) {
    index = firstM + countM;
    if (countM < capacityM) {
      countM++;
    } else {
      firstM++;
      atTopM = 0;
    }
  } else {
    index = firstM - 1;
    if (countM < capacityM) {
      countM++;
    } else {
      atBottomM = 0;
    }
    firstM = index;
  }
  Set(index, item.get());
  cursorM = index;
  pendingM = 1;
  stepM = 0;
}
