// The policy query over a signed object on the volume, signed with the
// development key of the built-in policy key: only verified data of the
// policy type becomes an item, the object (or its directory while it is
// missing) is watched, and a session gets the item and the notices. The
// cache has no task manager: the tests run the query's task by hand.
#include "db/query/dbsecuritypolicyquery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/dbsecuritypolicyservice.h"
#include "db/query/tests/policyfixture.h"
#include "db/query/tests/sessionfixture.h"
#include "db/schema/tests/schemafixture.h"
#include "events/tvmarshal.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "security/tests/secfixture.h"
#include "security/tvsectypes.h"

namespace {

using secfixture::Bytes;
using sessiontest::Sent;

using policytest::gAllocs;
using policytest::gCounting;
using policytest::PolicyStream;

struct PolicyTest : schematest::SchemaVolume {
  void SetUp() override {
    schematest::SchemaVolume::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    ASSERT_TRUE(secfixture::ReadKey(&key, secfixture::PolicyKeyPath()));
    bus = std::make_unique<sessiontest::QueuedHandler>(pool);
    factory = new (pool) DbSecurityPolicyQueryFactory();
    bus->handler->AddService(factory.get());
    TvBusSessionZelImpl* made = nullptr;
    ASSERT_EQ(factory->CreateSession(&made, nullptr), 0);
    session = static_cast<DbSession*>(made);
    ZelCore::Unref(made);
  }
  void TearDown() override {
    session->OnClose();
    session = nullptr;
    factory = nullptr;
    bus.reset();
    DbCacheManager::Destroy();
    schematest::SchemaVolume::TearDown();
  }
  Bytes Sign(const Bytes& data) { return secfixture::Sign(key, key.name, data); }
  static void Store(const char* name, const Bytes& data, const Bytes& signature) {
    policytest::Store(pool, name, data, signature);
  }
  ref<DbSecurityPolicyQuery> Query(bool attached = true) {
    ref<DbSecurityPolicyQuery> q = new (pool) DbSecurityPolicyQuery(&gCounting, nullptr, 0, 0, 1);
    if (attached) q->AttachSession(session.get(), 0);
    return q;
  }
  static ZelStatus Fetch(DbSecurityPolicyQuery* q, ref<DbQueryItem>* item) {
    return Job([&]() -> ZelStatus { return q->FetchFirst(item); });
  }
  // Runs the session's query until it settled, and answers what was sent.
  std::vector<Sent> RunOut() {
    ref<DbQuery> q = session->GetQuery();
    for (int32_t i = 0; i < 50 && !(q->FActiveSettled() && q->completeM); i++) q->Run();
    EXPECT_TRUE(q->completeM);
    return bus->Take();
  }
  ZelStatus Range() {
    DbQueryRangeRequest r = {1, 0, 1, 0, 0};
    return session->HandleMessage(kDbQueryRangeRequestId, &r);
  }

  secfixture::KeyPair key;
  std::unique_ptr<sessiontest::QueuedHandler> bus;
  ref<DbSecurityPolicyQueryFactory> factory;
  ref<DbSession> session;
};

TEST_F(PolicyTest, OnlyVerifiedDataOfThePolicyTypeBecomesTheItem) {
  Bytes policy = PolicyStream(7, 0x14100);
  uint8_t notice[12 + 16] = {0x12, 0x34, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03};
  Bytes other(notice, notice + sizeof notice);
  Bytes cut(policy.begin(), policy.end() - 3);
  Bytes altered = policy;
  altered.back() ^= 1;
  struct Case {
    const char* what;
    Bytes data, signature;
    ZelStatus status;
  } cases[] = {
      {"verified", policy, Sign(policy), 0},
      {"no signature", policy, {}, errDbNotFound},
      {"signature of other bytes", altered, Sign(policy), errDbNotFound},
      {"another bus type", other, Sign(other), errDbNotFound},
      {"a verified but cut record", cut, Sign(cut), errTvMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store("TvSecPolicyData2", c.data, c.signature);
    ref<DbSecurityPolicyQuery> q = Query();
    ref<DbQueryItem> item;
    gAllocs = 0;
    EXPECT_EQ(Fetch(q.get(), &item), c.status);
    if (c.status != kZelOk) {
      EXPECT_FALSE(item);
      // Unverified bytes are never unmarshalled.
      if (c.status == errDbNotFound) {
        EXPECT_EQ(gAllocs, 0);
      }
      continue;
    }
    ASSERT_TRUE(item);
    const TvSecPolicyDataRecord* r = static_cast<DbSecurityPolicyQueryItem*>(item.get())->GetRecord();
    ASSERT_EQ(r->vPermission.count, 1u);
    EXPECT_EQ(r->vPermission.elements[0].idGroup, 7u);
    EXPECT_EQ(r->vPermission.elements[0].vOperation.elements[0].kind, kTvSecBusProtocolOpId);
  }
  ref<DbQueryItem> none;
  EXPECT_EQ(Fetch(Query(false).get(), &none), errDbNotFound);
}

// A downloaded data file far above any policy, even correctly signed, is
// refused without being held whole; nor is one under the cap held before
// its signature verified. The next valid one still verifies.
TEST_F(PolicyTest, LargeDataIsNeverHeldWholeUnverifiedAndTheQueryGoesOn) {
  Bytes policy = PolicyStream(7, 0x14100);
  Bytes huge = policy, big = policy;
  huge.resize(1u << 20, 0x5a);
  big.resize(200u << 10, 0x5a);
  struct Case {
    const char* what;
    Bytes data, signature;
  } cases[] = {
      {"signed, above the cap", huge, Sign(huge)},
      {"under the cap, signature of other bytes", big, Sign(policy)},
  };
  uint32_t* stats = ZelMempoolInternals::Stats(pool);
  ref<DbSecurityPolicyQuery> q = Query();
  ref<DbQueryItem> item;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store("TvSecPolicyData2", c.data, c.signature);
    const uint32_t before = stats[kStatOwnerBytes + kOwnerDatabase];
    stats[kStatOwnerMaxBytes + kOwnerDatabase] = before;
    gAllocs = 0;
    EXPECT_EQ(Fetch(q.get(), &item), errDbNotFound);
    EXPECT_FALSE(item);
    EXPECT_EQ(gAllocs, 0);
    EXPECT_LT(stats[kStatOwnerMaxBytes + kOwnerDatabase] - before, 64u << 10);
    EXPECT_EQ(q->watchingM, 1);  // a replacement is still noticed
  }
  Store("TvSecPolicyData2", policy, Sign(policy));
  EXPECT_EQ(q->FQueryValid(), 0);
  ASSERT_EQ(Fetch(q.get(), &item), 0);
  EXPECT_EQ(static_cast<DbSecurityPolicyQueryItem*>(item.get())->GetRecord()->vPermission.elements[0].idGroup, 7u);
}

TEST_F(PolicyTest, AMissingObjectWatchesItsDirectoryAndAChangeInvalidates) {
  Bytes policy = PolicyStream(3, 0x10800);
  Store("SomethingElse", policy, Sign(policy));  // makes the directory
  ref<DbSecurityPolicyQuery> q = Query();
  ref<DbQueryItem> item;
  EXPECT_EQ(Fetch(q.get(), &item), errDbNotFound);
  EXPECT_EQ(q->watchingM, 1);
  EXPECT_EQ(q->FQueryValid(), 1);

  Store("TvSecPolicyData2", policy, Sign(policy));
  EXPECT_EQ(q->FQueryValid(), 0);
  ASSERT_EQ(Fetch(q.get(), &item), 0);
  EXPECT_EQ(q->FQueryValid(), 1);

  // Changed data under the old signature: invalid, then empty.
  Bytes next = PolicyStream(4, 0x10800);
  Store("TvSecPolicyData2", next, Sign(policy));
  EXPECT_EQ(q->FQueryValid(), 0);
  EXPECT_EQ(Fetch(q.get(), &item), errDbNotFound);
}

TEST_F(PolicyTest, TheSessionGetsTheRecordThenTheNoticesAndStartsAgainOnRequest) {
  // Made idle: the session's range request wakes it once it is attached.
  ref<DbSecurityPolicyQuery> idle = Query(false);
  int32_t start = -9, count = -9;
  idle->GetActiveRange(&start, &count);
  EXPECT_EQ(count, 0);

  Bytes policy = PolicyStream(7, 0x14100);
  Store("TvSecPolicyData2", policy, Sign(policy));
  ASSERT_EQ(Range(), 0);
  std::vector<Sent> sent = RunOut();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, kTvSecPolicyDataId);
  EXPECT_EQ(sent[0].bytes, policy);  // the stored stream, as it was signed
  EXPECT_EQ(sent[1].type, kDbQuerySettledNoticeId);
  EXPECT_EQ(sent[1].words, (std::vector<uint32_t>{0, 1, 0, 0}));

  // The request message changes nothing.
  ref<DbQuery> q = session->GetQuery();
  DbQueryRequest request = {1};
  EXPECT_EQ(session->HandleMessage(kDbQueryRequestId, &request), 0);
  EXPECT_EQ(session->GetQuery().get(), q.get());

  Bytes next = PolicyStream(9, 0x14100);
  Store("TvSecPolicyData2", next, Sign(next));
  q->Run();  // the idle timer's run
  sent = bus->Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, kDbQueryResetNoticeId);

  ASSERT_EQ(Range(), 0);
  sent = RunOut();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, next);
}

}  // namespace
