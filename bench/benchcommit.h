#pragma once
// One committed database job for a benchmark's set-up, retried as the
// box's own jobs are.
#include "db/cache/dbjob.h"
#include "runtime/mempool.h"

namespace benchdb {

template <class Body>
ZelStatus Commit(ZelMempool* pool, Body body) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ZelStatus s = body();
    if (s == kZelOk) s = DbJob::SaveAll();
    return guard.End(s);
  });
}

}  // namespace benchdb
