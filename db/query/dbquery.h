#pragma once
// A query is a task of the object cache's task manager that fetches a
// list's items one at a time into a bounded window around the range a
// screen shows, prepares each item in steps, and tells the screen (events
// of type 38 to its pipe element) or an attached bus session what is ready.
// The screen never waits for the database: it calls SetActive and reads
// GetItem.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltask.h"

class DbSession;
struct DbQuerySettledNotice;
class EvtPipeElem;

constexpr uint16_t kDbQueryEventType = 38;
enum : uint16_t { kDbQuerySettled = 0, kDbQueryItemReady = 1, kDbQueryStepDone = 2 };
enum : uint32_t { kDbQueryStepEvents = 0x80000000u, kDbQueryStopAtRepeat = 0x40000000u };
constexpr int32_t kDbQuerySessionSettled = 0x10203;
constexpr int32_t kDbQuerySessionReset = 0x10202;
// An idle query validates again after this; the setting "DB_QUERY_IDLE_MS"
// holds a shorter time for tests.
constexpr int32_t kDbQueryIdleMilliseconds = 30000;

class DbQueryItem : public ZelCore {
 public:
  // Takes an owner number for the item's watches; the destructor frees it.
  DbQueryItem();
  ~DbQueryItem() override;
  // Prepares part `step` inside a job; more is set when further steps follow.
  virtual ZelStatus Fill(int32_t step, int32_t* more) = 0;
  // Does part `step` from what the query read before, with no database
  // work and outside any job: 1 when done (more set), 0 leaves it to Fill.
  virtual int32_t FFillWithoutJob(int32_t, int32_t*) { return 0; }
  // 1 while the objects the item was built from are unchanged. Under the
  // query's lock: must not block.
  virtual int32_t FStillValid() = 0;

  uint32_t ownerM;
};

class DbQuery : public ZelTask {
 public:
  // Make with operator new (size, pool). Takes a reference to listener
  // (may be null: no events). Idle until SetActive.
  DbQuery(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
          uint32_t flags);
  ~DbQuery() override;
  // The task body, on the task manager's thread: one fetch or one Fill step.
  int32_t Run() override;
  // The listener's events are one-way news: the rows of a burst of steps
  // wake the screen once (their order and content unchanged), at the
  // settled event that ends it.
  int32_t FDefersWakes() override { return 1; }

  // The visible range. REQUIRES: count + 2 <= capacity (assertion SetActive).
  virtual void SetActive(int32_t start, int32_t count);
  // Before the first SetActive only kept: the end of a repeating list is
  // known by the visible range, so nothing is fetched without one.
  virtual void SetPrefetch(int32_t start, int32_t count);
  // The first item (0 with an item), or the neighbour of anchor in
  // direction +1 / -1; a non-zero status ends the data. In a retried job.
  virtual ZelStatus FetchFirst(ref<DbQueryItem>* out) = 0;
  virtual ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) = 0;
  // FetchFirst (null anchor) or FetchNext answered from what the query read
  // before, outside any job: 1 with *out, 0 leaves it to the job, -1 when
  // what was read shows that the data ends there.
  virtual int32_t FFetchWithoutJob(DbQueryItem*, int32_t, ref<DbQueryItem>*) { return 0; }
  // FQueryValid, then every held item's FStillValid.
  virtual int32_t FValid();
  virtual int32_t FQueryValid() { return 1; }
  // Remembers item as the starting point of the next FetchFirst. Under the lock.
  virtual void ReAnchor(DbQueryItem* item) = 0;
  virtual int32_t FWantNeighbours() { return 1; }
  // With flags bit 30: 1 makes candidate end the data. Under the lock.
  virtual int32_t ItemEquals(DbQueryItem* held, DbQueryItem* candidate);
  // Hands the ready item index to the attached session. In a retried job.
  virtual ZelStatus DeliverItem(int32_t index) = 0;

  // Ends the query: the next Run answers 0 and the task leaves the manager.
  void Stop();
  // Drops the items and starts again from the visible start.
  void Reset();
  // Keeps the visible items and their neighbours in their places but makes
  // each afresh (Remade) and prepares them again; the rest of the window is
  // fetched again. Falls back to Reset when the query's own check
  // (FQueryValid) fails or an item cannot be remade.
  void Refill();
  // A fresh, unprepared item for the same place as held, or null (the
  // default: Refill resets). Under the lock: must not block.
  virtual ref<DbQueryItem> Remade(DbQueryItem*) { return ref<DbQueryItem>(); }

  // The held item i with a new reference. REQUIRES: i held (assertion Index).
  ref<DbQueryItem> Index(int32_t i);
  // REQUIRES: i held (assertion Set).
  void Set(int32_t i, DbQueryItem* item);
  // The held item i, or null.
  ref<DbQueryItem> GetItem(int32_t i);

  int32_t GetFirstIndex();
  int32_t GetLastIndex();
  int32_t FHeld(int32_t i);
  void GetActiveRange(int32_t* start, int32_t* count);
  // max(first, visible start) and the number of visible items held.
  void GetHeldActiveRange(int32_t* start, int32_t* count);
  int32_t FActiveSettled();
  int32_t FPrefetchSettled();
  void GetPrefetchRange(int32_t* start, int32_t* count);
  int32_t FAtStart();
  int32_t FAtEnd();
  int32_t GetDeliveredCount() const { return deliveredM; }
  int32_t GetIdleCount() const { return idleM; }
  // Polls every 10 ms: 1 once i is held, 0 when it never will be or on Stop.
  int32_t WaitUntilHeld(int32_t i);

  // While a session was attached, notifications go to it instead of the
  // listener. The session is held without a reference; DetachSession
  // before it goes.
  void AttachSession(DbSession* session, int32_t value);
  void DetachSession();
  ref<DbSession> GetSession();
  // Sends the record as bus type code through the attached session (none:
  // nothing). REQUIRES: the query's lock not held.
  void SendToSession(uint32_t code, const void* record);

  // Fields in order (after the task).
  volatile int32_t lockM;
  uint32_t flagsM;
  int32_t sessionValueM;
  DbSession* pSessionM;
  volatile int32_t sessionLockM;
  int32_t sessionAttachedM;
  ref<EvtPipeElem> pListenerM;
  int32_t priorityM;
  int32_t urgentOrderM;
  int32_t backgroundOrderM;
  int32_t stopM;
  int32_t resetM;
  uint64_t lastWakeM;
  int32_t completeM;
  ZelCoreArray itemsM;
  int32_t capacityM;
  int32_t firstM;
  int32_t countM;
  int32_t atTopM;
  int32_t atBottomM;
  int32_t visibleStartM;
  int32_t visibleCountM;
  int32_t cursorM;
  int32_t pendingM;
  int32_t stepM;
  int32_t prefetchStartM;
  int32_t prefetchCountM;
  int32_t deliveredM;
  int32_t idleM;
  int32_t refillM;
  // SetActive was called: until then the query fetches nothing.
  int32_t activeSetM;

 private:
  // Refill's work on the task's thread: false when the query must reset.
  bool RemakeLocked();
  int32_t Slot(int32_t i) const;
  bool Held(int32_t i) const { return i >= firstM && i < firstM + countM; }
  bool ActiveSettledLocked();
  bool PrefetchSettledLocked() const;
  // A new wake's state, under the lock; WakeManager then schedules the task.
  void WakeLocked();
  // replyDue: the caller waits for the query's events next.
  void WakeManager(bool replyDue = false);
  void RescheduleLocked();
  void Notify(uint16_t subCode, int32_t word2, int32_t word3);
  // Sets the complete flag and tells the listener; answers whether the
  // session must be told, with its notice in *notice. Under the lock.
  bool MarkCompleteLocked(DbQuerySettledNotice* notice);
  void MarkComplete();
  void Prepare(DbQueryItem* item, int32_t cursor, int32_t step, int32_t pending);
  void FetchFirstItem();
  void RunDirection(int32_t direction);
  void Deliver(int32_t index);
  int32_t Repeated(DbQueryItem* candidate, int32_t direction);
};
