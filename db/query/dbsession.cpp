// The query session: messages arrive on the bus handler's thread with its
// lock held; the query's own thread sends through SendLocked.
#include "db/query/dbsession.h"

#include <cstdint>

#include "db/query/dbquery.h"
#include "db/query/dbquerybustypes.h"
#include "events/tvbushandler.h"
#include "runtime/spinlock.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

namespace {

constexpr int32_t kQueryCapacity = 36;
constexpr int32_t kIndexLimit = 1 << 30;

}  // namespace

DbSession::DbSession(TvBusServiceZelImpl* service, TvBusSession* busSession, uint32_t requestType)
    : TvBusServiceSessionZelImpl(service, busSession),
      pServedM(busSession),
      requestTypeM(requestType),
      requestValueM(0),
      queryLockM(0) {}

DbSession::~DbSession() { StopQuery(); }

ref<DbQuery> DbSession::GetQuery() {
  ZelSpinGuard guard(&queryLockM);
  return pQueryM;
}

void DbSession::StopQuery() {
  ref<DbQuery> old;
  {
    ZelSpinGuard guard(&queryLockM);
    old = pQueryM;
    pQueryM = nullptr;
  }
  if (!old) return;
  old->DetachSession();
  old->Stop();
}

ZelStatus DbSession::HandleMessage(uint32_t typeId, void* message) {
  if (typeId == requestTypeM) {
    HandleRequest(message, &requestValueM);
    return kZelOk;
  }
  if (typeId == kDbQueryRangeRequestId) return HandleRange(message);
  return kZelOk;
}

ZelStatus DbSession::HandleRange(const void* message) {
  const auto* range = static_cast<const DbQueryRangeRequest*>(message);
  int32_t priority = 0, urgent = 4, background = 5;
  if (range->mode == 1) {
    priority = 1, urgent = 0, background = 1;
  } else if (range->mode == 2) {
    urgent = 2, background = 3;
  }
  StopQuery();
  ref<DbQuery> query;
  CreateQuery(&query, Pool(), kQueryCapacity, priority, urgent, background, 0);
  if (!query) {
    DbQuerySettledNotice empty = {0, 0, 0, 0};
    Send(kDbQuerySettledNoticeId, &empty);
    return 0x30020;
  }
  {
    ZelSpinGuard guard(&queryLockM);
    pQueryM = query;
  }
  // A count from the client beyond the window would stop the box in
  // SetActive's assertion: the window's limit serves instead. The other
  // values come from another process as well.
  int32_t count = range->visibleCount;
  if (count > query->capacityM - 2) count = query->capacityM - 2;
  if (count < 0) count = 0;
  // Indexes far beyond any list would wrap the window's sums.
  int32_t start = range->visibleStart;
  if (start > kIndexLimit) start = kIndexLimit;
  if (start < -kIndexLimit) start = -kIndexLimit;
  // Attached before the first wake, so FetchFirst finds the session.
  query->AttachSession(this, requestValueM);
  query->SetActive(start, count);
  // The client's values in 64 bits: their sums must not wrap.
  int64_t prefetch = int64_t{range->before} + range->visibleCount + range->after;
  if (prefetch > query->capacityM) prefetch = query->capacityM;
  if (prefetch < 0) prefetch = 0;
  int64_t from = int64_t{start} - range->before;
  if (from < -kIndexLimit) from = -kIndexLimit;
  if (from > kIndexLimit) from = kIndexLimit;
  query->SetPrefetch(static_cast<int32_t>(from), static_cast<int32_t>(prefetch));
  return kZelOk;
}

void DbSession::OnClose() { StopQuery(); }

void DbSession::Send(uint32_t typeId, const void* record) {
  TvBusHandlerZelImpl* handler = nullptr;
  GetHandler(&handler);
  if (!handler) return;
  ZelStatus status = handler->MarshalAndQueueLocked(this, typeId, record);
  if (status != kZelOk)
    ZelLog(0, 3, "dbquery", "DbSession: MarshalAndQueueLocked failed (%s)", ZelHexString(status));
}

void DbSession::SendLocked(uint32_t typeId, const void* record) {
  TvBusHandlerZelImpl* handler = nullptr;
  GetHandler(&handler);
  if (!handler) return;
  handler->GetLock()->Down();
  Send(typeId, record);
  handler->GetLock()->Up();
}
