// Registration of the "dbquery" services and the channel-from-URI reply.
#include "db/query/dbqueryservices.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbchannelfromuri.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/dbsecuritypolicyservice.h"
#include "db/schema/dbchannel.h"
#include "events/tvbushandler.h"
#include "runtime/zelsema.h"

namespace {

constexpr int32_t kHelperOwner = 9;
constexpr int32_t kUriTaskPriority = 1;
constexpr int32_t kUriTaskOrder = 20;
constexpr const char* kServiceName = "dbquery";

}  // namespace

DbQueryServices::DbQueryServices() : TvBusServicesHelper(kHelperOwner) {}

int32_t DbQueryServices::AddServices(ZelMempool* pool) { return AddServices(pool, pHandlerM.get()); }

int32_t DbQueryServices::AddBranchServices(ZelMempool* pool) { return AddServices(pool, pHandlerM.get()); }

int32_t DbQueryServices::RemoveServices(ZelMempool*) { return TvBusServiceEnabled(kServiceName); }

int32_t DbQueryServices::RemoveBranchServices(ZelMempool*) { return TvBusServiceEnabled(kServiceName); }

// A null handler also means that nothing is registered, yet the answer is still the enabled value,
// which may be 1.
int32_t DbQueryServices::AddServices(ZelMempool* pool, TvBusHandlerZelImpl* handler) {
  int32_t enabled = TvBusServiceEnabled(kServiceName);
  if (enabled != 1 || !handler) return enabled;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<ZelTaskManager> tasks;
  // Without a cache manager tasks stays null, and the channel-from-URI service is still created
  // and added with that null.
  if (manager) manager->GetTaskManager(&tasks);
  ref<TvBusServiceZelImpl> uri = new (pool)
      TvBusSingleEventFactoryZelImpl(kDbChannelFromUriProtocol, kDbChannelFromUriChecksum, &DbChannelFromUriHandleRequest,
                                     kUriTaskPriority, kUriTaskOrder, tasks.get());
  handler->AddService(uri.get());
  ref<TvBusServiceZelImpl> policy = new (pool) DbSecurityPolicyQueryFactory();
  handler->AddService(policy.get());
  return enabled;
}

// The list item's own values are copied first and the Channel is fetched last. On a failed fetch
// info is therefore partly filled, with flags 0, and must be used only after kZelOk.
ZelStatus DbFillChannelInfo(const DbChannelListItem* item, DbChannelInfo* info) {
  DbObjId channelRef = item->GetChannelRef();
  info->objectId = channelRef.idFile;
  info->subobject = channelRef.idSubobject;
  info->number = static_cast<uint16_t>(item->GetNumber() & 0xFFFF);
  // Splits one word in two and drops bit 31: 0x80050007 gives number 7 and second 5.
  info->second = static_cast<uint16_t>(item->GetNumber() >> 16 & 0x7FFF);
  info->callsign = item->GetCallsign();
  // Cleared on each call because a retried job runs this again on the same info, and the bits
  // below are only ever added. Otherwise a flag from an earlier attempt could remain.
  info->flags = 0;
  ref<DbChannel> channel;
  if (ZelStatus status = item->FetchChannel(&channel)) return status;
  if (channel->GetFavorite()) info->flags |= kDbChannelInfoFavorite;
  if (channel->GetSurf()) info->flags |= kDbChannelInfoSurf;
  if (channel->GetRecord()) info->flags |= kDbChannelInfoRecord;
  return kZelOk;
}

// A request of the right type gets a reply on each path. A failed lookup, a null item or a failed
// job leaves the channel null, which tells the client there is none.
void DbChannelFromUriHandleRequest(TvBusHandlerZelImpl* handler, TvBusSessionZelImpl* session, ZelMempool* pool,
                             uint32_t typeId, void* message) {
  if (typeId != kDbChannelFromUriRequestId) return;
  const char* uri = message ? static_cast<DbChannelFromUriRequest*>(message)->uri : nullptr;
  DbChannelInfo info = {};
  DbChannelFromUriReply reply = {nullptr};
  ref<DbChannelListItem> item;
  // The order of the tests matters: item is checked before the job's lambda dereferences it, and
  // the reply points at info only once the fill has succeeded.
  if (DbChannelFromUri(pool, uri, &item) == kZelOk && item &&
      DbRetryJob(pool, [&]() { return DbFillChannelInfo(item.get(), &info); }) == kZelOk)
    reply.channel = &info;
  // The handler's lock is taken only now, after the lookup and the job, so it is held just for
  // marshalling and queueing the reply and not during database work.
  handler->GetLock()->Down();
  handler->MarshalAndQueueLocked(session, kDbChannelFromUriReplyId, &reply);
  handler->GetLock()->Up();
  // item (and with it the callsign the reply pointed at) goes last.
}
