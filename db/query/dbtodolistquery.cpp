/*
 * Lists recordings by taking a snapshot of directory references and then testing them one at a
 * time as items are asked for. FetchFirst rebuilds the snapshot and walks it from the start, while
 * FetchNext continues from the anchor item's position in either direction. Both go through the
 * same walk, which fetches each recording and its behavior and applies the filter. FetchFirst must
 * therefore have run before FetchNext has anything to step through.
 */
#include "db/query/dbtodolistquery.h"

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"

namespace {

constexpr char kActive[] = "/Recording/Active";
// States 4 and 5 (recorded, in progress) share the first name class.
constexpr char kLeftOutClass = '1';

}  // namespace

ZelStatus DbToDoListQueryItem::Fill(int32_t, int32_t* more) {
  *more = 0;
  ref<DbRecording> recording;
  if (ZelStatus s = DbRecordingBase::Fetch(recordingM, &recording)) return s;
  ref<DbShowing> showing;
  return recording->GetShowingObject(&showing);
}

ref<DbToDoListQueryImpl> DbToDoListQueryImpl::Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity,
                                                     int32_t priority, int32_t urgentOrder, int32_t backgroundOrder,
                                                     uint32_t flags, DbToDoListFilter filter, void* userDatum) {
  return new (pool) DbToDoListQueryImpl(listener, capacity, priority, urgentOrder, backgroundOrder, flags, filter,
                                        userDatum);
}

DbToDoListQueryImpl::DbToDoListQueryImpl(EvtPipeElem* listener, int32_t capacity, int32_t priority,
                                         int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags,
                                         DbToDoListFilter filter, void* userDatum)
    : DbToDoListQuery(listener, capacity, priority, urgentOrder, backgroundOrder, flags),
      recordingsM(Pool()),
      filterM(filter),
      userDatumM(userDatum) {}

ZelStatus DbToDoListQueryImpl::LoadReferences() {
  // Clearing first keeps a repeated FetchFirst from appending a second copy of every reference.
  recordingsM.Clear();
  DbReadOnlyTxnGuard guard;
  ZelStatus status;
  {
    NmScan scan(Pool(), kActive, "");
    for (; scan.FValid(); scan.Next())
      if (scan.GetName()[0] != kLeftOutClass) recordingsM.Append(DbObjId{scan.GetFsId(), -1});
    // The loop stops on an error as well as at the end, so the status has to be read from the scan
    // afterwards.
    status = scan.Error();
  }
  // A missing directory gives the same answer as an empty list.
  return status == errNmNameNotFound ? errDbNotFound : status;
}

ZelStatus DbToDoListQueryImpl::Accepts(int32_t i, int32_t* keep) {
  *keep = 0;
  ref<DbRecording> recording;
  ZelStatus status = DbRecordingBase::Fetch(recordingsM.GetAt(i), &recording);
  // A recording deleted since the snapshot is skipped with keep still 0, so the walk goes on;
  // other errors stop it.
  if (status == errDbNotFound) return kZelOk;
  if (status) return status;
  ref<DbRecordingBehavior> behavior;
  if ((status = recording->GetRecordingBehaviorObject(&behavior))) return status;
  // One rule for both directions: any non-zero result keeps it.
  *keep = !filterM || filterM(recording.get(), behavior.get(), userDatumM) != 0;
  return kZelOk;
}

ZelStatus DbToDoListQueryImpl::Walk(int32_t from, int32_t direction, ref<DbQueryItem>* out) {
  // Indexes count rejected references too. With references 0 and 1 rejected, the first item has
  // index 2; stepping back from it tries 1 and 0, reaches -1 and answers errDbNotFound. The
  // direction must not be 0, or a rejected reference would be tried forever.
  for (int32_t i = from; i >= 0 && i < recordingsM.Count(); i += direction) {
    int32_t keep = 0;
    if (ZelStatus s = Accepts(i, &keep)) return s;
    if (!keep) continue;
    *out = new (Pool()) DbToDoListQueryItem(i, recordingsM.GetAt(i));
    return kZelOk;
  }
  return errDbNotFound;
}

ZelStatus DbToDoListQueryImpl::FetchFirst(ref<DbQueryItem>* out) {
  if (ZelStatus s = LoadReferences()) return s;
  return Walk(0, 1, out);
}

ZelStatus DbToDoListQueryImpl::FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) {
  auto* item = static_cast<DbToDoListQueryItem*>(anchor);
  return Walk(item->indexM + direction, direction, out);
}

ref<DbRecording> DbToDoListQueryImpl::GetRecording(int32_t index) {
  ref<DbQueryItem> held = GetItem(index);
  if (!held) return nullptr;
  DbObjId id = static_cast<DbToDoListQueryItem*>(held.get())->recordingM;
  ref<DbRecording> recording;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // The job body may run more than once, so each attempt starts without the result of the one
    // before.
    recording = nullptr;
    return DbRecordingBase::Fetch(id, &recording);
  });
  if (status) return nullptr;
  return recording;
}
