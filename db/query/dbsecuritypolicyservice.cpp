// The policy query service and its sessions.
#include "db/query/dbsecuritypolicyservice.h"

#include "db/query/dbquerybustypes.h"
#include "db/query/dbsecuritypolicyquery.h"
#include "events/tvbushandler.h"

// Connects the policy query to the bus: the factory identifies the protocol and makes the client's
// session, and that session, driven by DbSession, makes a fresh query for each range request,
// handing it the callouts that unmarshal and free the record.
uint32_t DbSecurityPolicyQueryFactory::ProtocolId() { return kDbSecurityPolicyQueryProtocol; }

uint32_t DbSecurityPolicyQueryFactory::Checksum() { return kDbSecurityPolicyQueryChecksum; }

ZelStatus DbSecurityPolicyQueryFactory::CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) {
  auto* session = new (Pool()) DbSecurityPolicyQuerySession(this, busSession);
  *out = static_cast<TvBusSessionZelImpl*>(ZelCore::Ref(session));
  return kZelOk;
}

DbSecurityPolicyQuerySession::DbSecurityPolicyQuerySession(TvBusServiceZelImpl* service, TvBusSession* busSession)
    : DbSession(service, busSession, kDbQueryRequestId) {}

ZelStatus DbSecurityPolicyQuerySession::CreateQuery(ref<DbQuery>* out, ZelMempool* pool, int32_t, int32_t priority,
                                                    int32_t urgentOrder, int32_t backgroundOrder, uint32_t) {
  TvBusHandlerZelImpl* handler = nullptr;
  GetHandler(&handler);
  *out = nullptr;
  // HandleRange looks at *out, not at this status: a null query makes it send an empty settled
  // notice and return 0x30020.
  if (!handler) return errDbNotFound;
  *out = new (pool) DbSecurityPolicyQuery(handler->GetCallouts(), priority, urgentOrder, backgroundOrder);
  return kZelOk;
}
