#pragma once
// The database's retried transaction: the body runs in a transaction of its
// own, which is committed when the body answers 0 and aborted otherwise;
// after a transient end (a lock conflict or the background hold-off) the
// whole transaction runs again after TmRetryBackoff.
//
// The number of runs is bounded: a conflict that never clears (a claim left
// by a process that died, a body that keeps meeting its own lock) ends with
// the last transient status instead of spinning for ever.
#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstatus.h"

// Runs of one retried transaction, the first included.
constexpr int kDbMaxTransactionRuns = 64;

// The transient answers after which a transaction is run again.
inline bool DbFTransient(ZelStatus err) {
  return err == errTmActiveLockConflict || err == errTmBackgroundHoldoff || err == errFsConflict;
}

// body(TmTransaction*) -> ZelStatus. REQUIRES: no current transaction.
// Answers the final status: 0, the body's or the commit's error, or the
// transient status of the last run when every run met one.
template <class Body>
ZelStatus DbRetriedTransaction(Body body) {
  ZelStatus err = kZelOk;
  for (int run = 0; run < kDbMaxTransactionRuns; run++) {
    if (run > 0) TmRetryBackoff();
    {
      TmTransaction trans;
      err = TmTransaction::CommitOrAbort(&trans, body(&trans));
    }
    if (!DbFTransient(err)) return err;
  }
  return err;
}

// In the caller's current transaction when there is one (answered as the
// body answers, the caller commits), else as DbRetriedTransaction.
template <class Body>
ZelStatus DbInTransaction(Body body) {
  if (TmTransaction::FCurrent()) return body(TmTransaction::Current());
  return DbRetriedTransaction(body);
}
