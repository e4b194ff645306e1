#pragma once
// TmTransaction: every change to the file system happens inside one. It
// collects the TmObjects it touched, prepares them, writes a commit or abort
// record to the transaction log and lets every object finish.
//
// A thread transaction is the calling thread's current one (at most one per
// thread) and passes TmSystem's gate; a system transaction (TmTransaction(true))
// is neither. Callers retry whole transactions, pausing with TmRetryBackoff.
#include <cstdint>

#include "mfs/fslogpage.h"  // TmLogHeader, tags
#include "mfs/fsvolume.h"   // TranId
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class TmObject;
class FsLock;

// Status codes of the transactions (module 2) and their daemon.
// errTmActiveLockConflict (0x21001) and errTmBackgroundHoldoff (0x21005)
// are in runtime/zelstatus.h.
constexpr ZelStatus errTmAlreadyCommitted = 0x20002;        // Abort after commit; activation after commit
constexpr ZelStatus errTmNotActive = 0x21002;               // Commit of a transaction not in tyActive
constexpr ZelStatus errTmSystemTransLockConflict = 0x21004; // the object is active in a system transaction
constexpr ZelStatus errTmDaemonRunning = 0x11032;           // a second TmSystem::Daemon
constexpr ZelStatus errTmNoMemory = 0x11001;                // no memory for a shared transaction object

// Registry keys of the shared transaction objects.
constexpr int32_t kTmKeyHoldoff = 0x10003;
constexpr int32_t kTmKeyActive = 0x10004;
constexpr int32_t kTmKeySystem = 0x10006;

// Ids compare as pairs, generation first.
inline bool operator==(const TranId& a, const TranId& b) {
  return a.generationM == b.generationM && a.tranCountM == b.tranCountM;
}
inline bool operator!=(const TranId& a, const TranId& b) { return !(a == b); }
inline bool operator<(const TranId& a, const TranId& b) {
  return a.generationM != b.generationM ? a.generationM < b.generationM
                                        : a.tranCountM < b.tranCountM;
}

class TmTransaction {
 public:
  enum TyState : int32_t {
    tyActive = 0,
    tyPrepare = 1,
    tyCommit = 2,
    tyAbort = 3,
    tyFinish = 4,
  };

  // A thread transaction: Begin(false). REQUIRES: a mounted volume in the
  // process and no current transaction in the thread.
  // It may stall while the log is too full; a background thread held off
  // gets one already aborted with 0x21005 (its first activation says so).
  TmTransaction();
  // A system transaction: only true is allowed.
  explicit TmTransaction(bool system);
  // REQUIRES: a thread transaction was committed or aborted (an unfinished
  // one is an assertion); a system transaction still active is committed.
  ~TmTransaction();
  TmTransaction(const TmTransaction&) = delete;
  TmTransaction& operator=(const TmTransaction&) = delete;

  // (Re)starts this object as a fresh transaction with a new TranId; the
  // constructors call it. A thread one becomes current and enters the gate.
  void Begin(bool system);

  // The thread's current transaction; a runtime assertion when there is none.
  static TmTransaction* Current();
  // Whether the calling thread has a current transaction.
  static bool FCurrent();
  // Begins a heap transaction when the thread has none: true when it did.
  // The caller then owns it: end it with CommitOrLeave(true).
  static bool BeginIfNone();
  // With began set: commits the current transaction ("!err") and deletes it;
  // one already aborted (its status went to the failed operation) is only
  // deleted.
  static void CommitOrLeave(bool began);
  // Aborts the current transaction ("!aerr") and deletes it when asked.
  static void AbortOrDelete(ZelStatus status, bool fDelete);
  // Abort of the current transaction (REQUIRES one); it is not deleted.
  static ZelStatus AbortCurrent(ZelStatus status);
  // 0: Commit and its result; else Abort with the status (after 50 ms for a
  // lock conflict) and the status.
  static ZelStatus CommitOrAbort(TmTransaction* trans, ZelStatus status);

  // Two-phase commit: 0, the abort status, or errTmNotActive.
  // Prepares every object and logs the commit; the objects finish and the
  // thread slot frees only when the transaction is destroyed.
  ZelStatus Commit();
  // 0, or errTmAlreadyCommitted after a commit.
  // The first status sticks: a second Abort answers 0 and changes nothing.
  // REQUIRES: not finished.
  ZelStatus Abort(ZelStatus status);
  // The status activations in this transaction get (0 while healthy).
  ZelStatus ReadyForActivation() const;

  // The object list, in descending priority, equal ones in arrival order.
  // The list links the objects; the objects' constructors and destructors
  // call these, and the transaction deletes what is left when it finishes.
  void Append(TmObject* object);
  // REQUIRES: object is on the list.
  void Remove(TmObject* object);
  // Second phase and clean-up. REQUIRES: tyCommit or tyAbort.
  // Commits or aborts each object, then deletes them all; the state
  // becomes tyFinish.
  void ReleaseComponents();

  ZelStatus Status() const { return errM; }
  int32_t State() const { return tyStateM; }
  TranId Id() const { return tidM; }
  bool FSystem() const { return fSystemM; }
  bool FLogged() const { return fLoggedM; }
  void SetLogged() { fLoggedM = true; }
  bool FInGate() const { return fInGateM; }
  TmObject* Head() const { return pHeadM; }
  // Objects made in the transaction that stay referenced (raised at prepare).
  void AddCreatedRef() { cCreatedRefM++; }
  int32_t CreatedRefs() const { return cCreatedRefM; }

  // Fields in order.
  ZelStatus errM;
  TmObject* pHeadM;
  TmObject* pTailM;
  int32_t tyStateM;
  TranId tidM;
  int32_t cCreatedRefM;
  bool fSystemM;
  bool fInGateM;
  bool fLoggedM;

 private:
  ZelStatus LogCommit();
  ZelStatus LogAbort();
  // Appends and syncs a 24-byte record of this transaction with the tag.
  ZelStatus LogEnd(uint32_t tag);
};

// The hold-off record, one per volume in the shared heap (key 0x10003).
class TmHoldoff : public ZelSeed {
 public:
  TmHoldoff();
  ~TmHoldoff() override;
  FsLock* pCommitLockM;  // 501: all of Commit and ReleaseComponents
  int32_t rtClassM;      // class at the last recorded start, 2 and above stored as 1
  ZelTime startM;        // time of that start
  int32_t pidM;          // its starter
};

// Hold-off window of the background test, in seconds; the setting
// "MFS_HOLDOFF_SECONDS" holds a shorter one for tests.
constexpr int32_t kTmHoldoffSeconds = 5;

// Makes (created) or finds the hold-off record; errTmNoMemory without heap.
ZelStatus TmHoldoffStart(bool created);
// The process's hold-off record, or null before the start.
TmHoldoff* TmHoldoffRecord();
// Forgets the process's pointers to the shared transaction objects (hold-off,
// TmSystem, table of active objects) when the module finishes.
void TmForgetShared();
// fsZoneLinksG.abortTransaction: TmTransaction::Abort with the status.
void TmAbortTransactionLink(TmTransaction* trans, ZelStatus status);
// Whether the calling thread may start a transaction now.
// False only for a flagged background thread of a lower class than a start
// within the window.
bool TmHoldoffAllows(int32_t windowSeconds);
// Records a start by the calling thread. A standard-class start over a
// standard-class record keeps the recorded time: such a record holds
// nobody off, however old it is.
void TmHoldoffRecordStart();

// 1/60-s ticks since the last recorded start time (diagnostics).
int32_t TmTicksSinceLastStart();
// Sleeps before a retry: 0.1 to 0.17 s for foreground threads, 3 to 8 s for
// flagged standard-class threads; the setting "MFS_RETRY_BACKOFF_TICKS" caps
// it for tests.
void TmRetryBackoff();
// The sleep TmRetryBackoff takes, in ticks, for the given inputs.
int32_t TmRetryBackoffTicks(uint32_t nowTicks, int32_t pid, uint32_t userFlag, int32_t rtClass);

// Runs `attempt` (one whole transaction, answering its status) again after
// each transient answer (errTmActiveLockConflict, errTmBackgroundHoldoff, or
// `alsoRetry` when not 0), pausing with TmRetryBackoff; answers the first
// other status. Unbounded: a transient conflict ends when its holder does.
template <typename Attempt>
ZelStatus TmRetried(Attempt&& attempt, ZelStatus alsoRetry = kZelOk) {
  for (;;) {
    ZelStatus err = attempt();
    bool transient = err == errTmActiveLockConflict || err == errTmBackgroundHoldoff ||
                     (alsoRetry != kZelOk && err == alsoRetry);
    if (!transient) return err;
    TmRetryBackoff();
  }
}

// Record header builders (the 24-byte TmLogHeader image).
// For a transaction: its TranId, the fsid and the tag; sets its logged flag.
void TmBuildLogHeader(uint8_t out[kTmLogHeaderBytes], TmTransaction* trans, uint32_t fsid,
                      uint32_t tag);
// For a volume event: fsid 0, the tag, the caller's TranId.
void TmBuildVolumeLogHeader(uint8_t out[kTmLogHeaderBytes], TranId id, uint32_t tag);
