// Jobs: the thread's envelopes, its one transaction with the commit checks,
// the retry rule, the guards and object saving.
#include "db/cache/dbjob.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbcachelist.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsinit.h"
#include "runtime/backtrace.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr int32_t kQuietEnvelopes = 10;

const char* ThreadIdent() {
  const char* name = ZelThread::CurrentName();
  return name ? name : "NULL Thread";
}

// One line: the text, then the call-stack text of `frames` frames.
void LogWithStack(int32_t level, const char* ident, const char* text, int32_t frames) {
  ref<ZelString> trace;
  ZelBacktraceString(&trace, ZelThread::CurrentPool() ? ZelThread::CurrentPool() : DbDatabase::GetMempool(), frames, 1);
  ZelLog(0, level, ident, "%s%s", text, ZelString::Utf8(trace.get()));
}

// A thread without database globals has nowhere to keep a job, and the call then does nothing.
void SetJob(DbJob* job) {
  DbThreadGlobals* globals = DbCurrentThreadGlobals();
  if (globals) globals->jobM = job;
}

// Claims key under owner once per commit; `collected` remembers the keys.
ZelStatus ClaimOnce(FsDibs* dibs, uint32_t owner, uint32_t key, bool exclusive, ZelArray* collected, bool* fresh) {
  *fresh = !collected->Contains(key);
  // A claimed key keeps its first kind of lock: a later share request for a key held exclusively
  // is skipped here, which is why the exclusive claims must come first.
  if (!*fresh) return kZelOk;
  ZelStatus status = exclusive ? dibs->ExclusiveLock(owner, key) : dibs->ShareLock(owner, key);
  if (status == kZelOk) collected->Append(key);
  return status;
}

// The commit checks: nothing this job read or wrote changed meanwhile.
ZelStatus CheckBeforeCommit(DbJob* job, FsDibs* dibs, ZelArray* collected) {
  ZelStatus status = kZelOk;
  bool fresh = false;
  // Saved objects go first, under exclusive locks. If two saved handles both have objectIdM 50,
  // the first locks and checks key 50; the second finds it claimed and does neither.
  for (DbCached* h = job->pEnvelopeHeadM; status == kZelOk && h; h = h->pNextEnvelopeM) {
    if (!h->savedInTransactionM) continue;
    uint32_t id = h->Data()->objectIdM;
    status = ClaimOnce(dibs, job->ownerM, id, true, collected, &fresh);
    if (status == kZelOk && fresh) status = dibs->CheckWatch(job->ownerM, id);
  }
  for (DbCached* h = job->pEnvelopeHeadM; status == kZelOk && h; h = h->pNextEnvelopeM) {
    uint32_t id = h->Data()->objectIdM;
    status = ClaimOnce(dibs, job->ownerM, id, false, collected, &fresh);
    if (status == kZelOk && fresh) status = dibs->CheckWatch(job->ownerM, id);
  }
  for (int32_t i = 0; status == kZelOk && i < job->referenceKeysM.Count(); i++) {
    uint32_t key = job->referenceKeysM.Get(i);
    status = ClaimOnce(dibs, job->ownerM, key, false, collected, &fresh);
    // An exempt owner's watch vouches for the target, or the job's own one
    // taken when the target was checked in this job.
    if (status == kZelOk && fresh && dibs->CheckExemptWatch(key) != kZelOk && dibs->CheckWatch(job->ownerM, key) != kZelOk)
      status = dibs->CheckExemptWatch(0);
  }
  for (int32_t i = 0; status == kZelOk && i < job->touchedListsM.Count(); i++) {
    uint32_t key = static_cast<DbCacheList*>(job->touchedListsM.Get(i).get())->GetWatchKey();
    status = ClaimOnce(dibs, job->ownerM, key, false, collected, &fresh);
    // Checked even when the key isn't fresh: it may have been claimed as a reference key, where an
    // exempt owner's watch was enough, while a list needs this job's own.
    if (status == kZelOk) status = dibs->CheckWatch(job->ownerM, key);
  }
  return status;
}

}  // namespace

// --- DbTransactionWrapper ---

DbTransactionWrapper::DbTransactionWrapper(int32_t readOnly) : ZelCore(kOwnerDatabase), readOnlyM(readOnly) {}

DbTransactionWrapper::~DbTransactionWrapper() {
  if (transactionM.State() == TmTransaction::tyActive) transactionM.Abort(errDbNoTransaction);
}

// --- DbJob ---

DbJob::DbJob()
    : ZelCore(kOwnerDatabase),
      pEnvelopeHeadM(nullptr),
      nestingM(0),
      failedM(0),
      transactionHandlesM(Pool(), kOwnerDatabase),
      referenceKeysM(Pool(), kOwnerDatabase),
      touchedListsM(Pool(), kOwnerDatabase),
      ownerM(0) {
  // The owner id under which this job's watches and locks are taken. It stays 0 without a watch
  // table, and the destructor then has nothing to free.
  if (FsDibs* dibs = DbWatchTable()) ownerM = dibs->NewOwnerId();
}

DbJob::~DbJob() {
  FsDibs* dibs = DbWatchTable();
  if (dibs && ownerM) dibs->FreeOwnerId(ownerM);
}

void DbJob::Current(ref<DbJob>* out) { *out = CurrentIfAny(); }

DbJob* DbJob::CurrentIfAny() {
  DbThreadGlobals* globals = DbCurrentThreadGlobals();
  return globals ? static_cast<DbJob*>(globals->jobM.get()) : nullptr;
}

void DbJob::BeginTransaction(int32_t readOnly) {
  DbJob* job = CurrentIfAny();
  // Refuses silently, without a status, so callers ask TmTransaction::FCurrent afterwards to learn
  // whether a transaction is open.
  if (!job || job->transactionM || TmTransaction::FCurrent()) return;
  ZelPerfTimer timer(0x20001);
  job->transactionM = new (job->Pool()) DbTransactionWrapper(readOnly);
}

ZelStatus DbJob::EndTransaction(ZelStatus status) {
  ZelPerfTimer timer(0x20002);
  DbJob* job = CurrentIfAny();
  if (!job || !job->transactionM) return errDbNoTransaction;
  // A read-only transaction can't commit: even a good status becomes an error here, so the checks
  // are skipped and CommitOrAbort aborts.
  if (job->transactionM->readOnlyM && status == kZelOk) status = errDbNoTransaction;
  FsDibs* dibs = DbWatchTable();
  ZelArray collected(job->Pool(), kOwnerDatabase);
  // The locks taken by the checks are held through the commit and released only after it, so
  // another job that claims the same keys can't slip a change in between check and commit.
  if (status == kZelOk && dibs) status = CheckBeforeCommit(job, dibs, &collected);
  if (dibs) FsDibs::PushExempt(job->ownerM);
  status = TmTransaction::CommitOrAbort(&job->transactionM->transactionM, status);
  if (dibs) FsDibs::PopExempt();
  if (status == kZelOk) {
    for (DbCached* h = job->pEnvelopeHeadM; h; h = h->pNextEnvelopeM) {
      if (!h->savedInTransactionM) continue;
      // Of the old flags only those in kDbCachedKeptOnCommit survive. The record is marked private
      // again, so a later SaveObject in the same job still writes it.
      h->Data()->flagsM = (h->Data()->flagsM & kDbCachedKeptOnCommit) | kDbCachedPrivate;
      h->savedInTransactionM = 0;
    }
  } else {
    job->failedM = 1;
  }
  job->referenceKeysM.Remove(0, job->referenceKeysM.Count());
  for (int32_t i = 0; dibs && i < collected.Count(); i++) dibs->Unlock(job->ownerM, collected.Get(i));
  job->transactionM = nullptr;
  job->transactionHandlesM.Remove(0, job->transactionHandlesM.Count());
  return status;
}

ZelStatus DbJob::SaveObject(DbJob* job, DbCached* handle) {
  if (!(handle->Data()->flagsM & kDbCachedPrivate)) return kZelOk;
  bool began = false;
  if (!TmTransaction::FCurrent()) {
    BeginTransaction(0);
    began = TmTransaction::FCurrent();
  }
  ref<DbObject> object;
  ZelStatus status = DbDatabase::OpenObjectByObjId(DbDatabase::GetMempool(), handle->GetObjectRef(), &object);
  if (status == kZelOk && (handle->Data()->flagsM & kDbCachedResolve)) status = handle->ResolveReferences();
  if (status == kZelOk) {
    DbSetCacheSave(true);
    status = handle->PreSave();
    if (status == kZelOk) status = handle->Data()->Save(object.get());
    DbSetCacheSave(false);
    // The object store aborts on a failed write already; a refused PreSave
    // must not leave the other writes of the transaction to commit.
    if (status != kZelOk && TmTransaction::FCurrent()) TmTransaction::AbortCurrent(status);
  }
  object = nullptr;
  // CheckBeforeCommit reads this mark to claim the object's key exclusively; without it the key
  // would be locked only for sharing.
  if (status == kZelOk) handle->savedInTransactionM = 1;
  // A transaction opened here ends here, and its commit status becomes the answer; one that was
  // already open is left for its opener to end.
  if (began && job == CurrentIfAny()) status = EndTransaction(status);
  return status;
}

ZelStatus DbJob::SaveAll() {
  DbJob* job = CurrentIfAny();
  if (!job) return errDbNoJob;
  ZelStatus status = kZelOk;
  // Stops at the first failure. With no transaction open, SaveObject gives each private object one
  // of its own, so those saved before a failure stay committed; open one around the call to commit
  // them together.
  for (DbCached* h = job->pEnvelopeHeadM; status == kZelOk && h; h = h->pNextEnvelopeM) status = SaveObject(job, h);
  return status;
}

DbCached* DbJob::FindEnvelope(const DbObjId& id) const {
  for (DbCached* h = pEnvelopeHeadM; h; h = h->pNextEnvelopeM)
    if (h->GetObjectRef() == id) return h;
  return nullptr;
}

// The list is threaded through the handles themselves and takes no reference, so a handle must
// leave it, by RemoveEnvelope or DbJobEnd, before it dies.
void DbJob::AddEnvelope(DbCached* handle) {
  handle->pNextEnvelopeM = pEnvelopeHeadM;
  handle->pJobM = this;
  pEnvelopeHeadM = handle;
}

void DbJob::RemoveEnvelope(DbCached* handle) {
  // Walks the links rather than the handles, so unlinking the head needs no special case. A handle
  // that isn't in the list just has its own links cleared.
  for (DbCached** at = &pEnvelopeHeadM; *at; at = &(*at)->pNextEnvelopeM) {
    if (*at != handle) continue;
    *at = handle->pNextEnvelopeM;
    break;
  }
  handle->pNextEnvelopeM = nullptr;
  handle->pJobM = nullptr;
}

void DbJob::AddTransactionHandle(DbCached* handle) { transactionHandlesM.Append(handle); }

void DbJob::AddReferenceKey(uint32_t key) {
  if (!referenceKeysM.Contains(key)) referenceKeysM.Append(key);
}

ZelStatus DbJob::TouchList(DbCacheList* list) {
  // Touching a list again must not watch it again, since DbJobEnd unwatches each touched list
  // once.
  if (FTouchedList(list)) return kZelOk;
  touchedListsM.Append(list);
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->Watch(ownerM, list->GetWatchKey()) : kZelOk;
}

bool DbJob::FTouchedList(const DbCacheList* list) const { return touchedListsM.Contains(list) != 0; }

void DbJob::DumpEnvelopes() {
  ZelLog(0, 6, "dbcache", "All objects in job:");
  LogWithStack(6, "dbcache", "", 10);
  for (DbCached* h = pEnvelopeHeadM; h; h = h->pNextEnvelopeM) {
    DbObjId id = h->GetObjectRef();
    ZelLog(0, 6, "dbcache", "    %ld/%ld (type %d) %s\n", static_cast<long>(static_cast<int32_t>(id.idFile)),
           static_cast<long>(id.idSubobject), h->GetTypeCode(),
           (h->Data()->flagsM & kDbCachedPrivate) ? "WRITABLE" : "read-only");
  }
}

// --- SmartTxnDoer ---

ZelStatus DbJob::SmartTxnDoer::DoAll() {
  // A rerun goes on where the last run stopped: progressM counts the items already done and is not
  // reset between runs.
  ZelStatus status = DbRetryJob(poolM, [this]() { return DoAllNoRetry(); });
  if (status != kZelOk) ZelLog(0, 6, ThreadIdent(), "DoAllNoRetry returned %s", ZelErrorName(status));
  return status;
}

ZelStatus DbJob::SmartTxnDoer::DoAllNoRetry() {
  int32_t n = Count();
  int32_t chunk = 64;
  ZelStatus status = kZelOk;
  while (progressM < n) {
    // With 150 items and no errors the chunks are 64, 64 and 22.
    int32_t m = chunk < n - progressM ? chunk : n - progressM;
    status = DoChunk(progressM, m);
    if (status == kZelOk) {
      progressM += m;
    } else if (status == errDbTooManyFiles && chunk >= 2) {
      // The same items are tried again in smaller transactions: 64, 32 and so on down to 1, and
      // the size doesn't grow back. If a single item still touches too many files, the status goes
      // to the caller.
      chunk /= 2;
    } else {
      break;
    }
  }
  return status;
}

ZelStatus DbJob::SmartTxnDoer::DoChunk(int32_t first, int32_t count) {
  DbTxnGuard guard;
  ZelStatus status = kZelOk;
  // A failing item ends the loop and the guard aborts the chunk's transaction, which is why
  // progressM moves only after a whole chunk succeeds.
  for (int32_t i = first; i < first + count && status == kZelOk; i++) status = DoOne(i);
  return guard.End(status);
}

// --- the job's life and the retry rule ---

void DbJobBegin(ZelMempool* pool, int32_t inRetry) {
  ZelPerfTimer timer(0x20000);
  DbInitThreadDatabase(pool);
  DbJob* job = DbJob::CurrentIfAny();
  if (inRetry == 1 && job) LogWithStack(3, ThreadIdent(), "Nested RETRY: ", 8);
  if (!job) {
    job = new (pool) DbJob();
    SetJob(job);
    if (inRetry == 0) LogWithStack(3, ThreadIdent(), "Job is not in a RETRY: ", 8);
  }
  job->nestingM++;
}

void DbJobBeginNotInRetry(ZelMempool* pool) { DbJobBegin(pool, 0); }

void DbJobEnd() {
  ref<DbJob> job = DbJob::CurrentIfAny();
  // Only the end that brings the nesting count to 0 goes on; with a count of 2 the first call just
  // leaves 1.
  if (!job || --job->nestingM > 0) return;
  int32_t ended = 0;
  for (DbCached* h = job->pEnvelopeHeadM; h; h = h->pNextEnvelopeM) ended++;
  if (ended > kQuietEnvelopes) {
    ZelLog(0, 6, "dbcache", "Job ended with %d envelopes", ended);
    job->DumpEnvelopes();
  }
  FsDibs* dibs = DbWatchTable();
  // Handles may outlive the job, so each is detached, and its watch dropped while the owner id is
  // still valid; the job's destructor gives the id back.
  while (DbCached* h = job->pEnvelopeHeadM) {
    job->pEnvelopeHeadM = h->pNextEnvelopeM;
    h->pNextEnvelopeM = nullptr;
    if (h->pJobM != job.get()) continue;
    if (dibs) dibs->Unwatch(job->ownerM, h->Data()->objectIdM);
    h->pJobM = nullptr;
  }
  for (int32_t i = 0; dibs && i < job->touchedListsM.Count(); i++)
    dibs->Unwatch(job->ownerM, static_cast<DbCacheList*>(job->touchedListsM.Get(i).get())->GetWatchKey());
  job->touchedListsM.Remove(0, job->touchedListsM.Count());
  // A transaction nobody ended would stay the thread's current one.
  if (job->transactionM) DbJob::EndTransaction(errDbNoTransaction);
  // Done last, because EndTransaction finds the job through the thread.
  SetJob(nullptr);
}

bool DbFInJob() { return DbJob::CurrentIfAny() != nullptr; }

bool DbJobFRetryable(ZelStatus status) {
  return status == errFsConflict || status == errFsWatchBroken || status == errTmActiveLockConflict ||
         status == errTmBackgroundHoldoff || status == errDbRetryNow;
}

void DbJobReportGaveUp(ZelStatus status) {
  ZelLog(0, 3, ThreadIdent(), "Job gave up after %d runs: %s", kDbMaxJobRuns, ZelErrorName(status));
}

bool DbJobFRetry(ZelStatus* status) {
  // Only outside a job: a rerun inside one would meet the same envelopes with their broken
  // watches. On false the status stays as it was; on true it is reset for the next run.
  if (DbFInJob() || !DbJobFRetryable(*status)) return false;
  if (*status != errDbRetryNow) TmRetryBackoff();
  *status = kZelOk;
  return true;
}

bool DbJobFRetryInPlace(ZelStatus* status) {
  ZelStatus copy = *status;
  bool again = DbJobFRetry(&copy);
  *status = copy;
  return again;
}

bool DbJobFRetryWithin(const ZelTime& start, int32_t limitSeconds, ZelStatus* status) {
  ZelTime now;
  now.SetNow();
  // Whole seconds, rounded down: with a limit of 5, an elapsed 4.9 counts as 4 and may retry, 5.0
  // may not. Tested first, so no backoff is spent once the limit is reached.
  if ((now - start).Value() / ZelTime::kNsPerSec >= limitSeconds) return false;
  return DbJobFRetry(status);
}

ZelStatus DbJobSaveObject(DbCached* handle) {
  DbJob* job = DbJob::CurrentIfAny();
  return job ? DbJob::SaveObject(job, handle) : errDbNoJob;
}

// --- guards ---

DbTxnGuard::DbTxnGuard() : beganM(0), endedM(0) {
  // A guard made inside an open transaction joins it: beganM stays 0, and End hands the status
  // back for the outer owner to act on.
  if (TmTransaction::FCurrent()) return;
  DbJob::BeginTransaction(0);
  beganM = TmTransaction::FCurrent() ? 1 : 0;
}

DbTxnGuard::~DbTxnGuard() {
  if (beganM && !endedM) End(errDbNoTransaction);
}

ZelStatus DbTxnGuard::End(ZelStatus status) {
  if (!beganM || endedM) return status;
  // Set before the end itself, so the destructor doesn't end the transaction a second time, even
  // when the commit fails.
  endedM = 1;
  return DbJob::EndTransaction(status);
}

DbReadOnlyTxnGuard::DbReadOnlyTxnGuard() : beganM(0) {
  if (TmTransaction::FCurrent()) return;
  DbJob::BeginTransaction(1);
  beganM = TmTransaction::FCurrent() ? 1 : 0;
}

DbReadOnlyTxnGuard::~DbReadOnlyTxnGuard() {
  if (!beganM) return;
  beganM = 0;
  // An error on purpose: a read-only transaction has nothing to commit and is aborted.
  DbJob::EndTransaction(errDbNoTransaction);
}

DbJobEndGuard::~DbJobEndGuard() {
  // Once doneM is set the job is left alone; a second DbJobEnd could take away the count of an
  // outer DbJobBegin.
  if (!doneM) DbJobEnd();
}
