// CLEANUP's work: the satellite channels, every stored guide object, the
// guide index and the last channel watched go, so acquisition starts from
// nothing. Each step ends on its first error and the next one still runs.
#include <functional>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbvismorastate.h"
#include "mfs/nmscan.h"
#include "satellite/guide/apgstatemachine.h"

namespace {

constexpr int32_t kProgressEvery = 50;

ZelStatus InTransaction(ZelMempool* pool, const std::function<ZelStatus()>& body) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbJob::BeginTransaction(0);
    ZelStatus s = body();
    // Saving happens only after a successful body, but the transaction is ended on both paths,
    // with the status telling it how.
    if (s == kZelOk) s = DbJob::SaveAll();
    return DbJob::EndTransaction(s);
  });
}

ZelStatus ClearSourceChannels(ZelMempool* pool) {
  return InTransaction(pool, [&]() -> ZelStatus {
    ref<DbSetup> setup;
    ZelStatus s = DbSetup::FetchByPath("/Setup", &setup);
    for (int32_t i = 0; s == kZelOk && i < setup->GetSourceCount(); i++) {
      ref<DbSignalSource> source;
      s = setup->GetSourceObject(i, &source);
      if (s == kZelOk) source->ClearChannel();
    }
    return s;
  });
}

ZelStatus MarkRubbish(ZelMempool* pool, const std::vector<uint32_t>& fsids) {
  // Reached with nothing to do when the object count is a multiple of the batch size; no
  // transaction is opened then.
  if (fsids.empty()) return kZelOk;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ZelStatus s = kZelOk;
    for (uint32_t fsid : fsids) {
      // Each handle goes before the guard commits.
      ref<DbObject> o;
      s = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
      if (s != kZelOk) break;
      // Only sets a bit on the object; nothing is deleted in this transaction.
      o->SetBit(kDbAttrBits, 0, true);
    }
    return guard.End(s);
  });
}

}  // namespace

void ApgCleanupState::RunCleanup() {
  ZelMempool* pool = Pool();
  ApgStateHost* host = GetHost();
  auto post = [&](uint32_t received, uint32_t total) {
    if (host) host->SendEvent(ApgProgressEvent(received, total, 0, 0, 0, kApgStateCleanup, 0, 1));
  };
  post(0, 0xFFFF);

  ClearSourceChannels(pool);

  // The first scan only counts, so that the progress events of the second can carry a total.
  uint32_t total = 0;
  {
    NmScanNoTrans scan(pool, "/Server", nullptr, "A");
    for (; scan.FValid(); scan.Next()) total++;
  }
  std::vector<uint32_t> fsids;
  uint32_t seen = 0;
  {
    NmScanNoTrans scan(pool, "/Server", nullptr, "A");
    for (; scan.FValid(); scan.Next()) {
      fsids.push_back(scan.GetFsId());
      // Each batch is marked in its own transaction, which bounds its size. With 120 objects,
      // events go out at 50 and 100, and the last 20 are marked after the loop without an event.
      if (++seen % kProgressEvery == 0) {
        post(seen, total);
        MarkRubbish(pool, fsids);
        fsids.clear();
      }
    }
  }
  MarkRubbish(pool, fsids);

  for (const char* dir : {"/GuideIndexV2", "/GuideIndexV2.temp"}) DbRemoveTree(pool, dir);

  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbVismoraState> state;
    ZelStatus f = DbVismoraState::FetchByPath("/State/Vismora", &state);
    // A state object that does not exist has no last channel to clear, so this counts as success.
    if (f == errDbNotFound) return kZelOk;
    if (f != kZelOk) return f;
    state->ClearLastChannel();
    return DbJobSaveObject(state.get());
  });
}
