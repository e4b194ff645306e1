// The query session and the framework's session path: range requests pick
// the task values and replace the query, the client's close stops it, and
// the query's items and notices go out as bus streams. The cache here has no
// task manager, so each test runs the query's task by hand.
#include "db/query/dbsession.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/tests/cachefixture.h"
#include "db/query/dbquery.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/tests/queryfixture.h"
#include "db/query/tests/sessionfixture.h"
#include "events/tvbusservice.h"

namespace {

using sessiontest::Sent;
using querytest::NumberItem;

// Items low .. high; a delivered item goes out as a request record holding
// its value.
class NumberQuery : public DbQuery {
 public:
  // The bounds are inclusive and need not contain 0, which is how a test gets an empty query.
  NumberQuery(int32_t capacity, int32_t priority, int32_t urgent, int32_t background, int32_t from, int32_t to)
      : DbQuery(nullptr, capacity, priority, urgent, background, 0), low(from), high(to) {}
  // The query starts at 0, so a range such as 1 to 5 counts as empty even though it holds numbers.
  ZelStatus FetchFirst(ref<DbQueryItem>* out) override {
    if (low > 0 || high < 0) return errDbNotFound;
    *out = new (Pool()) NumberItem(0);
    return kZelOk;
  }
  // The direction is added to the anchor's value, so a step of -1 from 0 gives -1. Not found past
  // either bound is what marks that end of the list, and with it the "more above" and "more below"
  // values of the notice.
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override {
    int32_t v = static_cast<NumberItem*>(anchor)->value + direction;
    if (v < low || v > high) return errDbNotFound;
    *out = new (Pool()) NumberItem(v);
    return kZelOk;
  }
  int32_t FQueryValid() override { return valid; }
  // Nothing to move: each fetch works from the item passed in, and the query keeps no position of
  // its own.
  void ReAnchor(DbQueryItem*) override {}
  // The item's value becomes the record's single word, so a test can compare what was sent with
  // plain numbers.
  ZelStatus DeliverItem(int32_t index) override {
    ref<DbQueryItem> item = GetItem(index);
    DbQueryRequest record = {static_cast<NumberItem*>(item.get())->value};
    SendToSession(kDbQueryRequestId, &record);
    return kZelOk;
  }
  int32_t low, high;
  int32_t valid = 1;
};

// The type 0x10999 given to the base class is the one whose messages reach HandleRequest. Other
// types, apart from the range request, are ignored.
class NumberSession : public DbSession {
 public:
  NumberSession(TvBusServiceZelImpl* service, int32_t from, int32_t to)
      : DbSession(service, nullptr, 0x10999), low(from), high(to) {}
  // The task values are passed through untouched, so the tests read on the query what the session
  // chose. When refusing, the output is left unset and only the status tells.
  ZelStatus CreateQuery(ref<DbQuery>* out, ZelMempool* pool, int32_t capacity, int32_t priority, int32_t urgent,
                        int32_t background, uint32_t) override {
    if (refuse) return errDbNotFound;
    *out = new (pool) NumberQuery(capacity, priority, urgent, background, low, high);
    return kZelOk;
  }
  ZelStatus HandleRequest(void* message, int32_t* value) override {
    *value = static_cast<DbQueryRequest*>(message)->value;
    return kZelOk;
  }
  int32_t low, high;
  bool refuse = false;
};

// Exists only so that the session has a service registered with the handler. The tests construct
// sessions directly, so CreateSession just fails.
class NumberService : public TvBusServiceZelImpl {
 public:
  uint32_t ProtocolId() override { return 0x7f1000; }
  uint32_t Checksum() override { return 0; }
  ZelStatus CreateSession(TvBusSessionZelImpl**, TvBusSession*) override { return errDbNotFound; }
};

struct SessionTest : cachetest::CacheVolume {
  void SetUp() override {
    cachetest::CacheVolume::SetUp();
    // The fixture's own reference goes first, then its manager is destroyed, so that the one
    // created here takes its place.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    bus = std::make_unique<sessiontest::QueuedHandler>(pool);
    service = new (pool) NumberService();
    bus->handler->AddService(service.get());
  }
  void TearDown() override {
    // Closing stops the query before the session is released, and the handler and cache go only
    // after that. One test has already closed its session by now, so OnClose has to bear a second
    // call.
    if (session) session->OnClose();
    session = nullptr;
    service = nullptr;
    bus.reset();
    DbCacheManager::Destroy();
    cachetest::CacheVolume::TearDown();
  }
  void Make(int32_t from, int32_t to) { session = new (pool) NumberSession(service.get(), from, to); }
  // Goes through HandleMessage as a client's message would, so the type dispatch is tested too.
  ZelStatus Range(int32_t mode, int32_t start, int32_t count, int32_t before, int32_t after) {
    DbQueryRangeRequest r = {mode, start, count, before, after};
    return session->HandleMessage(kDbQueryRangeRequestId, &r);
  }
  // Runs the query's task until it has nothing left to do before its idle
  // timer, and answers what it sent.
  std::vector<Sent> RunOut() {
    // The reference keeps the query alive during the loop, and the bound of 200 turns one that
    // does not settle into a failed expectation instead of a hang. Take also returns whatever was
    // sent before this call.
    ref<DbQuery> q = session->GetQuery();
    for (int32_t i = 0; i < 200 && !(q->FActiveSettled() && q->FPrefetchSettled() && q->completeM); i++) q->Run();
    EXPECT_TRUE(q->completeM);
    return bus->Take();
  }

  std::unique_ptr<sessiontest::QueuedHandler> bus;
  ref<NumberService> service;
  ref<NumberSession> session;
};

// Mode 7 is not a known mode and must get the same values as mode 0.
TEST_F(SessionTest, RangeModesPickTheTaskValuesAndTheRanges) {
  struct Case {
    int32_t mode, priority, urgent, background;
  } cases[] = {{1, 1, 0, 1}, {2, 0, 2, 3}, {0, 0, 4, 5}, {7, 0, 4, 5}};
  Make(-50, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Range(c.mode, 10, 5, 2, 3), 0);
    ref<DbQuery> q = session->GetQuery();
    EXPECT_EQ(q->priorityM, c.priority);
    EXPECT_EQ(q->urgentOrderM, c.urgent);
    EXPECT_EQ(q->backgroundOrderM, c.background);
    // The capacity does not depend on the mode or on the count asked for.
    EXPECT_EQ(q->capacityM, 36);
    int32_t start = 0, count = 0;
    q->GetActiveRange(&start, &count);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(count, 5);
    // The prefetch range is the active one widened on both sides: it starts at 10 - 2 = 8 and
    // holds 2 + 5 + 3 = 10.
    q->GetPrefetchRange(&start, &count);
    EXPECT_EQ(start, 8);
    EXPECT_EQ(count, 10);
  }
}

TEST_F(SessionTest, ANewRangeReplacesTheQueryAndTheRequestOnlyRecordsItsValue) {
  Make(-50, 50);
  // Sent before there is a query: the session keeps the 77 and hands it to the query that the next
  // range request makes.
  DbQueryRequest request = {77};
  ASSERT_EQ(session->HandleMessage(0x10999, &request), 0);
  ASSERT_EQ(Range(1, 0, 1, 0, 0), 0);
  ref<DbQuery> first = session->GetQuery();
  EXPECT_EQ(first->sessionValueM, 77);
  EXPECT_EQ(first->GetSession().get(), session.get());

  // Another message type and another request leave the query as it is.
  EXPECT_EQ(session->HandleMessage(0x10998, &request), 0);
  request.value = 5;
  ASSERT_EQ(session->HandleMessage(0x10999, &request), 0);
  EXPECT_EQ(session->GetQuery().get(), first.get());

  ASSERT_EQ(Range(2, 3, 1, 0, 0), 0);
  ref<DbQuery> second = session->GetQuery();
  EXPECT_NE(second.get(), first.get());
  // The test's own reference keeps the replaced query alive, so its stop flag and its detachment
  // from the session can be checked.
  EXPECT_EQ(first->stopM, 1);
  EXPECT_FALSE(first->GetSession());
  EXPECT_EQ(second->sessionValueM, 5);
  // The old query, run again, has nothing more to say.
  EXPECT_EQ(first->Run(), 0);
  // Neither query ran before this, so an empty bus means that the stopped one sent nothing at all.
  EXPECT_TRUE(bus->Take().empty());

  // The client's close must do to the current query what a replacement did to the first.
  session->OnClose();
  EXPECT_FALSE(session->GetQuery());
  EXPECT_EQ(second->stopM, 1);
  EXPECT_FALSE(second->GetSession());
}

// In the first case 0, 1 and 2 fill the window, with numbers left on both sides, hence 1 and 1. In
// the second only two of the three asked for exist and nothing lies beyond them. In the third the
// notice alone goes out.
TEST_F(SessionTest, ItemsThenTheSettledNoticeGoOutOverTheSession) {
  struct Case {
    int32_t low, high, start, count;
    std::vector<uint32_t> items;
    std::vector<uint32_t> notice;  // start, held, more above, more below
  } cases[] = {
      {-5, 5, 0, 3, {0, 1, 2}, {0, 3, 1, 1}},
      {0, 1, 0, 3, {0, 1}, {0, 2, 0, 0}},
      {1, 5, 0, 3, {}, {0, 0, 0, 0}},  // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high);
    Make(c.low, c.high);
    ASSERT_EQ(Range(1, c.start, c.count, 0, 0), 0);
    std::vector<Sent> sent = RunOut();
    // One message per item and the notice after the last, so a client knows the window is complete
    // once the notice arrives.
    ASSERT_EQ(sent.size(), c.items.size() + 1);
    for (size_t i = 0; i < c.items.size(); i++) {
      EXPECT_EQ(sent[i].type, kDbQueryRequestId);
      EXPECT_EQ(sent[i].words, std::vector<uint32_t>{c.items[i]});
    }
    EXPECT_EQ(sent.back().type, kDbQuerySettledNoticeId);
    EXPECT_EQ(sent.back().words, c.notice);
    // The last 16 bytes are the notice's four 32-bit fields.
    EXPECT_EQ(sent.back().bytes.size(), 12u + 16u);
    // Closed before the next Make drops the session, so its query is stopped first.
    session->OnClose();
  }
}

TEST_F(SessionTest, FailedValidationSendsTheResetNoticeInsteadOfResetting) {
  Make(-5, 5);
  ASSERT_EQ(Range(1, 0, 1, 0, 0), 0);
  // Runs to the settled state and discards the item and notice sent so far, leaving only what the
  // failed validation sends.
  RunOut();
  ref<DbQuery> q = session->GetQuery();
  auto* numbers = static_cast<NumberQuery*>(q.get());
  numbers->valid = 0;
  q->Run();  // the idle timer's run: it validates
  std::vector<Sent> sent = bus->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, kDbQueryResetNoticeId);
  EXPECT_TRUE(sent[0].words.empty());
  // The query does not start over by itself: the client is told, and has to send a new range
  // request to get data again.
  EXPECT_EQ(q->resetM, 0);
}

TEST_F(SessionTest, ACountBeyondTheWindowIsNarrowedAndNoQueryIsAnEmptyNotice) {
  Make(-5, 5);
  // The window allows 34 items, two fewer than the capacity of 36, so a count of 1000 comes down
  // to 34.
  ASSERT_EQ(Range(1, 0, 1000, 0, 0), 0);
  int32_t start = 0, count = 0;
  session->GetQuery()->GetActiveRange(&start, &count);
  EXPECT_EQ(count, 34);
  // Values at the ends of the integers neither wrap nor stop the box.
  ASSERT_EQ(Range(1, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX), 0);
  session->GetQuery()->GetPrefetchRange(&start, &count);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, 36);
  // Start minus before would fall below the smallest integer here, yet the active count must stay
  // the 1 that was asked for.
  ASSERT_EQ(Range(1, INT32_MIN, 1, INT32_MAX, INT32_MAX), 0);
  session->GetQuery()->GetActiveRange(&start, &count);
  EXPECT_EQ(count, 1);

  // A failed creation still drops the previous query, and the client gets a notice of zeros
  // instead of waiting for items. The earlier queries were not run, so that notice is the only
  // message on the bus.
  session->refuse = true;
  EXPECT_EQ(Range(1, 0, 1, 0, 0), 0x30020);
  EXPECT_FALSE(session->GetQuery());
  std::vector<Sent> sent = bus->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, kDbQuerySettledNoticeId);
  EXPECT_EQ(sent[0].words, (std::vector<uint32_t>{0, 0, 0, 0}));
}

}  // namespace
