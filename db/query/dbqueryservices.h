#pragma once
// The guide database's bus services under the name "dbquery": the
// security-policy query service and the channel-from-URI service.
#include <cstdint>

#include "events/tvbusservice.h"

class TvBusHandlerZelImpl;
class TvBusSessionZelImpl;
class ZelMempool;
struct DbChannelInfo;
class DbChannelListItem;

class DbQueryServices : public TvBusServicesHelper {
 public:
  // Make with operator new (size, pool). Start it with StartServices and
  // DbQueryTypeLookup, so the handler knows the services' types.
  DbQueryServices();
  // Both start paths register the two services on the helper's handler.
  int32_t AddServices(ZelMempool* pool) override;
  int32_t AddBranchServices(ZelMempool* pool) override;
  int32_t RemoveServices(ZelMempool* pool) override;
  int32_t RemoveBranchServices(ZelMempool* pool) override;

  // Registers the channel-from-URI service (tasks of priority 1, order 20
  // on the object cache's task manager) and the policy query service on
  // handler. Answers TvBusServiceEnabled's answer for "dbquery" when it is
  // not 1, having registered nothing.
  static int32_t AddServices(ZelMempool* pool, TvBusHandlerZelImpl* handler);
};

// The channel-from-URI request handler: one 0x10801 request in, one 0x10802
// reply queued (with the channel, or none). Other message types are ignored.
void DbChannelFromUriHandleRequest(TvBusHandlerZelImpl* handler, TvBusSessionZelImpl* session, ZelMempool* pool,
                             uint32_t typeId, void* message);

// Fills info from the lineup item and its Channel (flags), inside the
// caller's job. The callsign stays the item's: info lives no longer.
ZelStatus DbFillChannelInfo(const DbChannelListItem* item, DbChannelInfo* info);
