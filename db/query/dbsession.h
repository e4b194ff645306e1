#pragma once
// A bus session that runs one query for its client: every range request
// replaces the query, the query's notifications and items go back over the
// session, and the client's close stops it.
#include <cstdint>

#include "events/tvbussession.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbQuery;
class ZelMempool;
class TvBusServiceZelImpl;
struct TvBusSession;

class DbSession : public TvBusServiceSessionZelImpl {
 public:
  // Make with operator new (size, pool). requestType: the message the
  // subclass's HandleRequest takes.
  DbSession(TvBusServiceZelImpl* service, TvBusSession* busSession, uint32_t requestType);
  // Detaches and stops a query still held.
  ~DbSession() override;

  // On the bus handler's thread, its lock held. The request type goes to
  // HandleRequest, 0x10201 replaces the query (0x30020 when none could be
  // made); other types are ignored. The record stays the caller's.
  ZelStatus HandleMessage(uint32_t typeId, void* message) override;
  // The client closed: stops the query and forgets it.
  void OnClose() override;

  // A new query with one reference in *out (null and a status when none).
  virtual ZelStatus CreateQuery(ref<DbQuery>* out, ZelMempool* pool, int32_t capacity, int32_t priority,
                                int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags) = 0;
  // Reads the request's record; may change *requestValue.
  virtual ZelStatus HandleRequest(void* message, int32_t* requestValue) = 0;

  // Marshals the record as typeId and queues it for the handler's thread.
  // REQUIRES: the handler's lock held. A failure is logged and dropped.
  void Send(uint32_t typeId, const void* record);
  // The same, taking the handler's lock: for every thread but the handler's.
  void SendLocked(uint32_t typeId, const void* record);
  // The current query with a new reference, or null.
  ref<DbQuery> GetQuery();

  // Fields in order (after the base).
  TvBusSession* pServedM;  // the bus session passed at creation
  ref<DbQuery> pQueryM;
  uint32_t requestTypeM;
  int32_t requestValueM;
  volatile int32_t queryLockM;  // guards pQueryM against readers off the handler's thread

 private:
  ZelStatus HandleRange(const void* message);
  void StopQuery();
};
