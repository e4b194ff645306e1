#pragma once
// The security-policy query service (protocol 0x14100): each client session
// runs a DbSecurityPolicyQuery and receives the verified policy record.
#include <cstdint>

#include "db/query/dbsession.h"
#include "events/tvbusservice.h"

class DbSecurityPolicyQueryFactory : public TvBusServiceZelImpl {
 public:
  // Make with operator new (size, pool).
  DbSecurityPolicyQueryFactory() = default;
  uint32_t ProtocolId() override;
  uint32_t Checksum() override;
  // A new DbSecurityPolicyQuerySession with one reference in *out.
  ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) override;
};

class DbSecurityPolicyQuerySession : public DbSession {
 public:
  // Make with operator new (size, pool); request type 0x10105.
  DbSecurityPolicyQuerySession(TvBusServiceZelImpl* service, TvBusSession* busSession);
  // A DbSecurityPolicyQuery over the handler's callouts; the capacity and
  // flags asked for do not apply to it.
  ZelStatus CreateQuery(ref<DbQuery>* out, ZelMempool* pool, int32_t capacity, int32_t priority, int32_t urgentOrder,
                        int32_t backgroundOrder, uint32_t flags) override;
  // The request changes nothing here.
  ZelStatus HandleRequest(void*, int32_t*) override { return kZelOk; }
};
