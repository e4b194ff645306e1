#pragma once
// Database jobs. All database work runs inside a job, which belongs to one
// thread: it holds the handles made in it (its envelopes), one file-system
// transaction at a time and an owner number in the watch table. It reads
// through the cache, writes private copies, and at the end of each
// transaction checks that nothing it read or wrote changed meanwhile; when
// something did, the transaction aborts and the whole body runs again.
//
// Every operation X is written as XNoRetry, which runs inside the caller's
// job, and X, which repeats it in a retried job (DbRetryJob below).
#include <cstdint>

#include "mfs/tmtrans.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbCacheList;
class DbCached;
class ZelMempool;
struct DbObjId;

// The job's transaction: constructing it begins the file-system
// transaction, destroying it uncommitted aborts it.
class DbTransactionWrapper : public ZelCore {
 public:
  explicit DbTransactionWrapper(int32_t readOnly);
  ~DbTransactionWrapper() override;

  // Fields in order.
  TmTransaction transactionM;
  int32_t readOnlyM;
};

class DbJob : public ZelCore {
 public:
  // Make with operator new (size, pool): a new owner number.
  DbJob();
  ~DbJob() override;

  // A new reference to the current job. REQUIRES: the thread has database state.
  static void Current(ref<DbJob>* out);
  // The current job, or null (borrowed).
  static DbJob* CurrentIfAny();

  // With a current job that has no transaction, and no current file-system
  // transaction: opens one (never committed when readOnly).
  static void BeginTransaction(int32_t readOnly);
  // Runs the commit checks, commits on 0, aborts otherwise, and ends the
  // job's transaction. errDbNoTransaction when none is open.
  static ZelStatus EndTransaction(ZelStatus status);

  // Writes a private handle's dirty fields into its object (in a
  // transaction of its own when none is current). 0 for a handle that only
  // read. A failing PreSave or Save aborts the transaction and is answered.
  static ZelStatus SaveObject(DbJob* job, DbCached* handle);
  // DbJobSaveObject for each envelope of the current job, newest first.
  static ZelStatus SaveAll();

  DbCached* FindEnvelope(const DbObjId& id) const;
  void AddEnvelope(DbCached* handle);
  void RemoveEnvelope(DbCached* handle);
  // Keeps a handle made during the open transaction alive until it ends.
  void AddTransactionHandle(DbCached* handle);
  // A watch-table key to test again at commit (no duplicates).
  void AddReferenceKey(uint32_t key);
  // Registers a list read in this job and watches its key under the job's
  // owner (the commit tests it): that watch's status, 0 when already there.
  ZelStatus TouchList(DbCacheList* list);
  bool FTouchedList(const DbCacheList* list) const;
  // Logs the envelopes (level 6, ident "dbcache").
  void DumpEnvelopes();

  // Work over many items, cut into transactions of at most 64 items; a
  // transaction that reaches the file limit is cut in half. Progress
  // survives a retry.
  class SmartTxnDoer {
   public:
    explicit SmartTxnDoer(ZelMempool* pool) : poolM(pool), progressM(0) {}
    virtual ~SmartTxnDoer() = default;
    virtual int32_t Count() = 0;
    virtual ZelStatus DoOne(int32_t index) = 0;

    // DoAllNoRetry in a retried job; logs a final failure.
    ZelStatus DoAll();
    ZelStatus DoAllNoRetry();
    // Items [first, first + count) in one transaction.
    ZelStatus DoChunk(int32_t first, int32_t count);

    ZelMempool* poolM;
    int32_t progressM;
  };

  // Fields in order.
  DbCached* pEnvelopeHeadM;
  int32_t nestingM;
  int32_t failedM;
  ref<DbTransactionWrapper> transactionM;
  ZelCoreArray transactionHandlesM;
  ZelArray referenceKeysM;
  ZelCoreArray touchedListsM;  // of DbCacheList
  uint32_t ownerM;
};

// Begins (or nests into) the thread's job. inRetry 0 logs "Job is not in a
// RETRY: %s"; 1 inside another job logs "Nested RETRY: %s".
void DbJobBegin(ZelMempool* pool, int32_t inRetry);
void DbJobBeginNotInRetry(ZelMempool* pool);
// Ends one level; the outermost ends the envelopes and drops the job.
void DbJobEnd();
bool DbFInJob();
// Whether the outermost retry loop runs its body again: after a back-off
// for the conflicts, at once for errDbRetryNow; the status becomes 0 then.
bool DbJobFRetry(ZelStatus* status);
bool DbJobFRetryInPlace(ZelStatus* status);
// 0 once limitSeconds have passed since start.
bool DbJobFRetryWithin(const ZelTime& start, int32_t limitSeconds, ZelStatus* status);
// errDbNoJob outside a job.
ZelStatus DbJobSaveObject(DbCached* handle);

// Begins a transaction when the thread has none; End commits it on 0 and
// aborts otherwise, once. Destroyed unended, it aborts (errDbNoTransaction).
class DbTxnGuard {
 public:
  DbTxnGuard();
  ~DbTxnGuard();
  DbTxnGuard(const DbTxnGuard&) = delete;
  DbTxnGuard& operator=(const DbTxnGuard&) = delete;
  ZelStatus End(ZelStatus status);

  int32_t beganM;
  int32_t endedM;
};

// Around pure reads: its transaction never commits.
class DbReadOnlyTxnGuard {
 public:
  DbReadOnlyTxnGuard();
  ~DbReadOnlyTxnGuard();
  DbReadOnlyTxnGuard(const DbReadOnlyTxnGuard&) = delete;
  DbReadOnlyTxnGuard& operator=(const DbReadOnlyTxnGuard&) = delete;

  int32_t beganM;
};

// Ends the job on the way out unless done was set.
class DbJobEndGuard {
 public:
  DbJobEndGuard() : doneM(0) {}
  ~DbJobEndGuard();
  DbJobEndGuard(const DbJobEndGuard&) = delete;
  DbJobEndGuard& operator=(const DbJobEndGuard&) = delete;

  int32_t doneM;
};

// Runs of one retried job, the first included: a conflict that never
// clears ends with its status instead of spinning for ever.
constexpr int32_t kDbMaxJobRuns = 64;
// Whether DbJobFRetry would run a body again after this status.
bool DbJobFRetryable(ZelStatus status);
// Logs that a retried job stopped at the bound with the status.
void DbJobReportGaveUp(ZelStatus status);

// The retry idiom: body() -> ZelStatus runs in a job of its own until
// DbJobFRetry says no, at most kDbMaxJobRuns times. The final status.
template <class Body>
ZelStatus DbRetryJob(ZelMempool* pool, Body body) {
  ZelStatus status = kZelOk;
  for (int32_t run = 0; run < kDbMaxJobRuns; run++) {
    DbJobEndGuard guard;
    DbJobBegin(pool, 1);
    status = body();
    DbJobEnd();
    guard.doneM = 1;
    if (run + 1 == kDbMaxJobRuns) {
      if (!DbFInJob() && DbJobFRetryable(status)) DbJobReportGaveUp(status);
      break;
    }
    if (!DbJobFRetry(&status)) break;
  }
  return status;
}
