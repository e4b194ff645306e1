// Jobs: the retry rule and its bound, nesting, the guards, the commit checks
// against another process's commit, and the chunked worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/tests/cachefixture.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace cachetest {
namespace {

using JobTest = CacheVolume;

TEST_F(JobTest, RetryRuleByStatus) {
  struct Case {
    ZelStatus first;
    int runs;
    ZelStatus final;
  } cases[] = {
      {errFsWatchBroken, 2, 0},  {errTmActiveLockConflict, 2, 0}, {errTmBackgroundHoldoff, 2, 0},
      {errFsConflict, 2, 0},     {errDbRetryNow, 2, 0},           {errDbNotFound, 1, errDbNotFound},
      {kZelOk, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    int runs = 0;
    ZelStatus s = Job([&] { return runs == 1 ? c.first : ZelStatus{kZelOk}; }, &runs);
    EXPECT_EQ(s, c.final);
    EXPECT_EQ(runs, c.runs);
    EXPECT_FALSE(DbFInJob());
  }
}

TEST_F(JobTest, ConflictThatNeverClearsEndsAtTheBound) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  int runs = 0;
  EXPECT_EQ(Job([&] { return ZelStatus{errDbRetryNow}; }, &runs), errDbRetryNow);
  EXPECT_EQ(runs, kDbMaxJobRuns);
  EXPECT_TRUE(log.Saw("Job gave up after 64 runs: "));
}

TEST_F(JobTest, NestedJobLeavesTheRetryToTheOutermostLoop) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  int outer = 0, inner = 0;
  ZelStatus s = Job(
      [&] {
        return DbRetryJob(pool, [&] {
          inner++;
          return outer == 1 ? ZelStatus{errDbRetryNow} : ZelStatus{kZelOk};
        });
      },
      &outer);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 2);
  EXPECT_TRUE(log.Saw("Nested RETRY: "));

  DbJobBeginNotInRetry(pool);
  EXPECT_TRUE(DbFInJob());
  DbJobEnd();
  EXPECT_FALSE(DbFInJob());
  EXPECT_TRUE(log.Saw("Job is not in a RETRY: "));
}

TEST_F(JobTest, MoreThanTenEnvelopesAreDumpedAtTheEnd) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  auto jobWith = [&](int n) {
    DbJobBegin(pool, 1);
    std::vector<ref<DbCached>> handles;
    for (int i = 0; i < n; i++) {
      ref<AvalancheData> d = new (pool) AvalancheData();
      d->objectIdM = 5000 + i;
      d->subobjectIndexM = -1;
      if (i == 0) d->flagsM = kDbCachedPrivate;
      handles.push_back(new (pool) Avalanche(d.get(), 1));
    }
    DbJobEnd();
    for (auto& h : handles) EXPECT_EQ(h->pJobM, nullptr);
  };
  jobWith(10);
  ZelLog(0, 6, "test", "after ten");
  ASSERT_TRUE(log.Saw("after ten"));
  EXPECT_EQ(log.Count("Job ended with"), 0);
  jobWith(11);
  EXPECT_TRUE(log.Saw("Job ended with 11 envelopes"));
  EXPECT_TRUE(log.Saw("All objects in job:"));
  EXPECT_TRUE(log.Saw("    5010/-1 (type 119) read-only"));
  EXPECT_TRUE(log.Saw("    5000/-1 (type 119) WRITABLE"));
}

TEST_F(JobTest, GuardsCommitOnceOrNever) {
  uint32_t kept = 0, dropped = 0, readOnly = 0;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              {
                DbTxnGuard guard;
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::CreateObject(pool, kAvalanche, &o)) return s;
                kept = o->GetFsId();
                o = nullptr;
                EXPECT_EQ(guard.End(0), 0);
                EXPECT_EQ(guard.End(0), 0);  // once
              }
              {
                DbTxnGuard guard;  // never ended: aborts
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::CreateObject(pool, kAvalanche, &o)) return s;
                dropped = o->GetFsId();
              }
              {
                DbReadOnlyTxnGuard guard;  // every step succeeded, still never commits
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::CreateObject(pool, kAvalanche, &o)) return s;
                readOnly = o->GetFsId();
              }
              EXPECT_FALSE(TmTransaction::FCurrent());
              EXPECT_EQ(DbJob::EndTransaction(0), errDbNoTransaction);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(StoredStatus(DbObjId{kept, -1}), -2);
  EXPECT_EQ(StoredStatus(DbObjId{dropped, -1}), -1);
  EXPECT_EQ(StoredStatus(DbObjId{readOnly, -1}), -1);
  EXPECT_EQ(DbJobSaveObject(nullptr), errDbNoJob);
}

TEST_F(JobTest, ReadObjectChangedByAnotherProcessFailsTheCommitAndRetries) {
  DbObjId id = MakeAvalanche(5);
  std::vector<int32_t> seen, fromCaches;
  int runs = 0;
  ZelStatus s = Job(
      [&]() -> ZelStatus {
        ref<DbCached> h;
        int32_t fromCache = 0;
        if (ZelStatus e = Avalanche::Fetch(id, &h, &fromCache)) return e;
        seen.push_back(As<Avalanche>(h)->LastStatus());
        fromCaches.push_back(fromCache);
        if (runs == 1) {
          EXPECT_EQ(ChangeInChild(id, 6), 0);
        }
        DbTxnGuard guard;
        ZelStatus end = guard.End(kZelOk);
        if (runs == 1) {
          EXPECT_EQ(end, errFsWatchBroken);
        }
        return end;
      },
      &runs);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(fromCaches, (std::vector<int32_t>{0, 0}));
}

// Items that fail with the file limit once a transaction holds more than
// `limit` of them; records which items each transaction saw.
class LimitedDoer : public DbJob::SmartTxnDoer {
 public:
  LimitedDoer(ZelMempool* pool, int32_t n, int32_t limit) : SmartTxnDoer(pool), nM(n), limitM(limit) {}
  int32_t Count() override { return nM; }
  ZelStatus DoOne(int32_t index) override {
    TranId id = TmTransaction::Current()->Id();
    if (groups.empty() || !(id == lastM)) groups.emplace_back();
    lastM = id;
    groups.back().push_back(index);
    done.resize(nM);
    if (static_cast<int32_t>(groups.back().size()) > limitM) return errDbTooManyFiles;
    if (index == retryAtM) {
      retryAtM = -1;
      return errDbRetryNow;
    }
    done[index]++;
    return kZelOk;
  }
  std::vector<std::vector<int32_t>> groups;
  std::vector<int> done;
  int32_t retryAtM = -1;

 private:
  int32_t nM, limitM;
  TranId lastM{};
};

TEST_F(JobTest, SmartDoerHalvesOnTheFileLimitAndKeepsProgressAcrossARetry) {
  LimitedDoer doer(pool, 100, 40);
  ASSERT_EQ(doer.DoAll(), 0);
  std::vector<size_t> sizes;
  for (auto& g : doer.groups) sizes.push_back(g.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{41, 32, 32, 32, 4}));
  EXPECT_EQ(doer.groups[1].front(), 0);
  EXPECT_EQ(doer.progressM, 100);

  // A retry in the third chunk does not repeat the two committed ones.
  LimitedDoer again(pool, 100, 64);
  again.retryAtM = 70;
  ASSERT_EQ(again.DoAll(), 0);
  ASSERT_EQ(again.groups.size(), 3u);
  EXPECT_EQ(again.groups[1].size(), 7u);
  EXPECT_EQ(again.groups[2].front(), 64);
  EXPECT_EQ(again.groups[2].size(), 36u);
  EXPECT_EQ(std::vector<int>(again.done.begin(), again.done.begin() + 64), std::vector<int>(64, 1));

  // One item alone over the limit cannot be halved: the status comes back.
  LimitedDoer stuck(pool, 3, 0);
  EXPECT_EQ(stuck.DoAll(), errDbTooManyFiles);
  EXPECT_EQ(stuck.groups.size(), 7u);  // chunks of 64, 32, ... 1, each failing at once
}

}  // namespace
}  // namespace cachetest
