// The query task on the cache's real task manager, its events read from a
// real pipe element's mailbox.
#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/tests/cachefixture.h"
#include "db/query/dbquery.h"
#include "db/query/tests/queryfixture.h"
#include "events/evtpipe.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using querytest::Listener;
using querytest::NumberItem;

// Items low .. high, the first fetched being 0.
class NumberQuery : public DbQuery {
 public:
  NumberQuery(EvtPipeElem* listener, int32_t capacity, int32_t from, int32_t to)
      : DbQuery(listener, capacity, 1, 0, 1, 0), low(from), high(to) {}
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override {
    if (low > 0 || high < 0) return errDbNotFound;
    *out = new (Pool()) NumberItem(0);
    return kZelOk;
  }
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override {
    int32_t v = static_cast<NumberItem*>(anchor)->value + direction;
    if (v < low || v > high) return errDbNotFound;
    *out = new (Pool()) NumberItem(v);
    return kZelOk;
  }
  void ReAnchor(DbQueryItem*) override {}
  ZelStatus DeliverItem(int32_t) override { return kZelOk; }
  int32_t low, high;
};

// Items whose Fill takes three steps; the query's fields are in the shared
// pool, so the task manager's thread and the test see the same flags.
class SteppedQuery : public DbQuery {
 public:
  SteppedQuery(EvtPipeElem* listener, uint32_t flags) : DbQuery(listener, 3, 1, 0, 1, flags) {}
  class Item : public DbQueryItem {
   public:
    explicit Item(SteppedQuery* q) : query(q) {}
    ZelStatus Fill(int32_t step, int32_t* more) override {
      query->entered = 1;
      while (!query->release) usleep(100);
      query->steps = query->steps + 1;
      *more = step < 2;
      return kZelOk;
    }
    int32_t FStillValid() override { return 1; }
    SteppedQuery* query;
  };
  int32_t Run() override {
    int32_t again = DbQuery::Run();
    if (!again) left = 1;
    return again;
  }
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override {
    *out = new (Pool()) Item(this);
    return kZelOk;
  }
  ZelStatus FetchNext(DbQueryItem*, int32_t, ref<DbQueryItem>*) override { return errDbNotFound; }
  void ReAnchor(DbQueryItem*) override {}
  ZelStatus DeliverItem(int32_t) override { return kZelOk; }
  volatile int32_t entered = 0, release = 1, left = 0, steps = 0;
};

// One item whose caching fails for good: the step ends, logged, and the
// query goes on as if the item had nothing more to cache.
class FailingQuery : public NumberQuery {
 public:
  explicit FailingQuery(EvtPipeElem* listener) : NumberQuery(listener, 3, 0, 0) {}
  class Item : public DbQueryItem {
   public:
    ZelStatus Fill(int32_t, int32_t* more) override {
      *more = 1;
      return errDbNotFound;
    }
    int32_t FStillValid() override { return 1; }
  };
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override {
    *out = new (Pool()) Item();
    return kZelOk;
  }
  ZelStatus FetchNext(DbQueryItem*, int32_t, ref<DbQueryItem>*) override { return errDbNotFound; }
};

struct QueryTest : cachetest::CacheVolume {
  void SetUp() override {
    cachetest::CacheVolume::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCachePollTask, 0, 1, &manager);
    control = new (pool) EvtPipeControl();
    listener = new (pool) Listener(control.get());
    listener->Subscribe(kDbQueryEventType);
  }
  void TearDown() override {
    listener = nullptr;
    control = nullptr;
    DbCacheManager::Destroy();
    cachetest::CacheVolume::TearDown();
  }
  void UntilSettled() { ASSERT_TRUE(listener->UntilSettled()) << "never settled"; }
  ref<EvtPipeControl> control;
  ref<Listener> listener;
};

TEST_F(QueryTest, OneVisibleItemIsPreparedThenItsNeighboursThenSettled) {
  ref<NumberQuery> query = new (pool) NumberQuery(listener.get(), 3, -5, 5);
  query->SetActive(0, 1);
  UntilSettled();
  ASSERT_EQ(listener->seen.size(), 2u);
  EXPECT_EQ(listener->seen[0].subCode, kDbQueryItemReady);
  EXPECT_EQ(listener->seen[0].index, 0);
  EXPECT_EQ(listener->task, query->nSerialM);
  EXPECT_EQ(query->GetFirstIndex(), -1);
  EXPECT_EQ(query->GetLastIndex(), 1);
  EXPECT_EQ(static_cast<NumberItem*>(query->GetItem(-1).get())->value, -1);
  EXPECT_EQ(query->GetDeliveredCount(), 1);
  query->Stop();
}

TEST_F(QueryTest, AnEmptyQuerySettledOnceAtBothEnds) {
  ref<NumberQuery> query = new (pool) NumberQuery(listener.get(), 3, 1, 5);
  query->SetActive(0, 1);
  UntilSettled();
  EXPECT_EQ(listener->seen.size(), 1u);
  EXPECT_TRUE(query->FAtStart());
  EXPECT_TRUE(query->FAtEnd());
  query->Stop();
}

TEST_F(QueryTest, AFullWindowSlidesDownAndForgetsTheTop) {
  ref<NumberQuery> query = new (pool) NumberQuery(listener.get(), 3, -5, 20);
  query->SetActive(5, 1);
  UntilSettled();
  // Indexes count from the first fetched item; the window ends on the
  // neighbour below the visible item.
  EXPECT_EQ(query->GetFirstIndex(), 4);
  EXPECT_EQ(query->GetLastIndex(), 6);
  EXPECT_EQ(static_cast<NumberItem*>(query->GetItem(6).get())->value, 6);
  EXPECT_FALSE(query->FAtStart());
  query->Stop();
}

TEST_F(QueryTest, AFailedCachingStepIsLoggedAndTheQueryStillSettles) {
  logtest::LogCollector log;
  ref<FailingQuery> query = new (pool) FailingQuery(listener.get());
  query->SetActive(0, 1);
  UntilSettled();
  EXPECT_TRUE(log.Saw("Status from caching: errDbNotFound"));
  query->Stop();
}

TEST_F(QueryTest, StepEventsOnlyWithTheirFlagBit) {
  struct Case {
    uint32_t flags;
    std::vector<std::pair<uint16_t, int32_t>> events;  // sub-code, step
  } cases[] = {
      {kDbQueryStepEvents, {{kDbQueryStepDone, 0}, {kDbQueryStepDone, 1}, {kDbQueryItemReady, 0}, {kDbQuerySettled, 0}}},
      {0, {{kDbQueryItemReady, 0}, {kDbQuerySettled, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    listener->seen.count = 0;
    ref<SteppedQuery> query = new (pool) SteppedQuery(listener.get(), c.flags);
    query->SetActive(0, 1);
    UntilSettled();
    std::vector<std::pair<uint16_t, int32_t>> got;
    for (size_t i = 0; i < listener->seen.size(); i++) {
      got.push_back({listener->seen[i].subCode, listener->seen[i].step});
      EXPECT_EQ(listener->seen[i].index, 0);
    }
    EXPECT_EQ(got, c.events);
    query->Stop();
  }
}

TEST_F(QueryTest, StopWhileAStepRunsLetsItFinishAndSaysNothingMore) {
  ref<SteppedQuery> query = new (pool) SteppedQuery(listener.get(), kDbQueryStepEvents);
  query->release = 0;
  query->SetActive(0, 1);
  kelutest::Eventually([&] { return query->entered != 0; });
  ASSERT_TRUE(query->entered);
  query->Stop();
  query->release = 1;
  kelutest::Eventually([&] { return query->left != 0; });
  ASSERT_TRUE(query->left);
  EXPECT_EQ(query->steps, 1);
  // Whatever the query sent is in the mailbox by now.
  ZelTime none(1000 * 1000);
  for (int32_t i = 0; i < 10; i++) listener->PollEvent(&none);
  EXPECT_TRUE(listener->seen.empty());
}

// Items remade in place for a Refill (none when `remakes` is 0).
class RemadeQuery : public NumberQuery {
 public:
  RemadeQuery(EvtPipeElem* listener, int32_t remaking) : NumberQuery(listener, 9, -20, 20), remakes(remaking) {}
  struct Item : NumberItem {
    using NumberItem::NumberItem;
  };
  ref<DbQueryItem> Remade(DbQueryItem* held) override {
    if (!remakes) return ref<DbQueryItem>();
    return new (Pool()) Item(static_cast<NumberItem*>(held)->value);
  }
  int32_t remakes;
};

// A Refill keeps the visible items and their neighbours as fresh items in
// their places, announces the visible ones again and fetches the rest of the
// window again; a query that cannot remake its items starts over.
TEST_F(QueryTest, ARefillRemakesTheVisibleItemsInPlaceOrStartsOver) {
  for (int32_t remakes : {1, 0}) {
    SCOPED_TRACE(remakes ? "remade" : "started over");
    ref<RemadeQuery> query = new (pool) RemadeQuery(listener.get(), remakes);
    query->SetActive(0, 3);
    query->SetPrefetch(-3, 9);
    UntilSettled();
    kelutest::Eventually([&] { return query->FPrefetchSettled() != 0; });
    ASSERT_EQ(query->GetFirstIndex(), -3);
    ASSERT_EQ(query->GetLastIndex(), 5);
    // The prefetch's wake may have settled the query a second time.
    while (listener->PollEventNow() != NOEVENT) {
    }
    listener->seen.count = 0;
    query->Refill();
    UntilSettled();
    kelutest::Eventually([&] { return query->FPrefetchSettled() != 0; });
    EXPECT_EQ(query->GetFirstIndex(), -3);
    EXPECT_EQ(query->GetLastIndex(), 5);
    for (int32_t i = -3; i <= 5; i++) {
      ref<DbQueryItem> item = query->GetItem(i);
      ASSERT_TRUE(item) << i;
      EXPECT_EQ(static_cast<NumberItem*>(item.get())->value, i);
      bool kept = remakes && i >= -1 && i <= 3;
      EXPECT_EQ(dynamic_cast<RemadeQuery::Item*>(item.get()) != nullptr, kept) << i;
    }
    std::vector<int32_t> ready;
    for (size_t k = 0; k < listener->seen.size(); k++)
      if (listener->seen[k].subCode == kDbQueryItemReady) ready.push_back(listener->seen[k].index);
    EXPECT_EQ(ready, (std::vector<int32_t>{0, 1, 2}));
    query->Stop();
  }
}

// Three items that repeat in a ring (0, 1, 2, 0, ...): the query ends its
// data at the first item it already holds.
class RingQuery : public NumberQuery {
 public:
  explicit RingQuery(EvtPipeElem* listener) : NumberQuery(listener, 24, -1000, 1000) { flagsM = kDbQueryStopAtRepeat; }
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override {
    *out = new (Pool()) NumberItem((static_cast<NumberItem*>(anchor)->value + direction + 3) % 3);
    return kZelOk;
  }
  int32_t ItemEquals(DbQueryItem* held, DbQueryItem* candidate) override {
    return static_cast<NumberItem*>(held)->value == static_cast<NumberItem*>(candidate)->value;
  }
};

// The repeat is judged against the visible range, so a prefetch range asked
// for before it fetches nothing: the task may run between the two calls.
TEST_F(QueryTest, ARepeatingListEndsAtItsLastItemWhicheverRangeComesFirst) {
  for (bool prefetchFirst : {true, false}) {
    SCOPED_TRACE(prefetchFirst ? "prefetch range first" : "visible range first");
    // The last case's query was stopped: whatever it sent is queued already.
    while (listener->PollEventNow() != NOEVENT) {
    }
    listener->seen.count = 0;
    ref<RingQuery> query = new (pool) RingQuery(listener.get());
    if (prefetchFirst) {
      query->SetPrefetch(-1, 10);
      // The task has done all it will with the prefetch range alone.
      ASSERT_TRUE(kelutest::Eventually([&] { return query->GetIdleCount() > 0; }));
      query->SetActive(0, 8);
    } else {
      query->SetActive(0, 8);
      query->SetPrefetch(-1, 10);
    }
    UntilSettled();
    EXPECT_EQ(query->GetFirstIndex(), 0);
    EXPECT_EQ(query->GetLastIndex(), 2);
    EXPECT_TRUE(query->FAtStart());
    EXPECT_TRUE(query->FAtEnd());
    std::vector<int32_t> ready;
    for (size_t k = 0; k < listener->seen.size(); k++)
      if (listener->seen[k].subCode == kDbQueryItemReady) ready.push_back(listener->seen[k].index);
    EXPECT_EQ(ready, (std::vector<int32_t>{0, 1, 2}));
    query->Stop();
  }
}

// A refill's visible rows go ahead of another query's new window whose
// order comes later, as a new window of its own would: the screen's list
// that refills is not left waiting behind the other. The manager is held
// in a third query's step while both are asked for.
TEST_F(QueryTest, ARefillsRowsComeBeforeALaterOrderedQuerysNewWindow) {
  // Told apart by their events' serials, which a test's thread has none to give.
  ref<NumberQuery> refilled = new (pool) NumberQuery(listener.get(), 9, -20, 20);
  refilled->nSerialM = 1;
  refilled->urgentOrderM = 1;
  refilled->backgroundOrderM = 11;
  refilled->SetActive(0, 3);
  UntilSettled();
  ASSERT_TRUE(kelutest::Eventually([&] { return refilled->GetIdleCount() > 0; }));
  ref<SteppedQuery> holder = new (pool) SteppedQuery(listener.get(), 0);
  holder->nSerialM = 2;
  holder->release = 0;
  holder->SetActive(0, 1);
  ASSERT_TRUE(kelutest::Eventually([&] { return holder->entered != 0; }));
  while (listener->PollEventNow() != NOEVENT) {
  }
  listener->seen.count = 0;
  ref<NumberQuery> other = new (pool) NumberQuery(listener.get(), 9, -20, 20);
  other->nSerialM = 3;
  other->urgentOrderM = 2;
  other->backgroundOrderM = 12;
  refilled->Refill();
  other->SetActive(0, 3);
  holder->release = 1;
  // Both settled, or the log full.
  auto settled = [&](const DbQuery* q) {
    for (size_t k = 0; k < listener->seen.size(); k++)
      if (listener->seen[k].task == q->nSerialM && listener->seen[k].subCode == kDbQuerySettled) return true;
    return false;
  };
  for (int32_t i = 0; i < 1000 && !(settled(refilled.get()) && settled(other.get())); i++) {
    ZelTime timeout(ZelTime::kNsPerSec / 100);
    listener->PollEvent(&timeout);
  }
  ASSERT_TRUE(settled(refilled.get()) && settled(other.get()));
  std::vector<uint32_t> order;  // the queries in the order their rows came
  for (size_t k = 0; k < listener->seen.size(); k++) {
    const querytest::Seen& e = listener->seen[k];
    if (e.subCode == kDbQueryItemReady && e.task != holder->nSerialM && (order.empty() || order.back() != e.task))
      order.push_back(e.task);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{refilled->nSerialM, other->nSerialM}));
  holder->Stop();
  refilled->Stop();
  other->Stop();
}

}  // namespace
