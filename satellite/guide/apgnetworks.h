#pragma once
// The guide manager's networks of interest: the user networks from the dish
// set-up, the additional networks the guide announces, and one record per
// network of the newest boot object. Every change of a list is announced by a
// networks-changed guide event. Changed on the writer thread only; no lock.
#include <cstdint>
#include <functional>

#include "events/evtevent.h"
#include "runtime/hash.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ApgChannelCache;
class ZelMempool;

class ApgNetworkInfo : public ZelCore {
 public:
  enum : int32_t {
    kUninterested = 1,
    kInterested = 2,
    kLoaded = 3,
    kTimedOut = 4,
    kPlaceholder = 8,
  };
  explicit ApgNetworkInfo(uint16_t networkId) : ZelCore(kOwnerApg), nNetworkIdM(networkId) {}

  uint16_t nNetworkIdM;
  uint16_t nScidM = 0;
  uint16_t nSecondScidM = 0;
  uint8_t nSecondFieldM = 0;
  uint8_t nFirstFieldM = 0;
  uint8_t nFrequencyM = 0;
  uint16_t nBootCycleTimeM = 0;
  int32_t fSeenM = 0;
  int32_t nStatusM = 0;
};

// The networks-changed event (guide event 50/8).
enum : uint32_t { kApgUserList = 0, kApgAdditionalList = 1 };
enum : uint32_t { kApgNetworkAdded = 0, kApgNetworkRemoved = 1, kApgNetworksCleared = 2 };
EvtEvent ApgNetworksChangedEvent(uint32_t list, uint32_t change, uint16_t network, uint32_t count);

class ApgNetworks {
 public:
  // post sends an event along the manager's out-edges and to the manager itself.
  using PostFn = std::function<void(const EvtEvent&)>;
  ApgNetworks(ZelMempool* pool, PostFn post);
  ~ApgNetworks();

  // The ids 0 and 0xA002, then the dish set-up's other networks; sets
  // *incomplete when there is no set-up. REQUIRES: a job.
  ZelStatus ReadNetworksFromDiskNoRetry(ZelArray* ids, int32_t* incomplete);
  // The retried read; then both lists start again with the ids read as user
  // networks. A missing set-up clears the setup-complete bits 2 and 4.
  ZelStatus ReadNetworksFromDisk();

  void AddUserNetwork(uint16_t id);
  void RemoveUserNetwork(uint16_t id);
  void AddAdditionalNetwork(uint16_t id);
  void RemoveAdditionalNetwork(uint16_t id);
  // The additional list becomes list; channels of a dropped network lose it
  // in cache (may be null). 1 when a network was added.
  int32_t SetAdditionalNetworks(const ZelArray& list, ApgChannelCache* cache);
  void PostNetworksChanged(uint32_t list, uint32_t change, uint16_t id, uint32_t count);

  ref<ApgNetworkInfo> FindNetworkInfo(uint16_t id);
  void StoreNetworkInfo(ApgNetworkInfo* info);
  void AddPlaceholderNetworkInfo(uint16_t id);
  void ClearNetworkInfo();
  // The next network to load: network 0 while it is interested, else the
  // first interested one in the table's order; null when none is left.
  ref<ApgNetworkInfo> NextInterested();
  // The ids of the table's records, in the table's order.
  void NetworkIds(ZelArray* out);
  void ClearNetworkInfoSeen();
  // Drops every record not marked seen.
  void RemoveUnseenNetworkInfo();
  int32_t NetworkInfoCount() const { return tableNetworkInfoM.Count(); }

  const ZelArray& UserNetworks() const { return aUserNetworksM; }
  const ZelArray& AdditionalNetworks() const { return aAdditionalNetworksM; }

 private:
  void AddTo(ZelArray* list, uint32_t which, uint16_t id);
  void RemoveFrom(ZelArray* list, uint32_t which, uint16_t id);

  ZelMempool* pPoolM;
  PostFn postM;
  ZelArray aUserNetworksM;
  ZelArray aAdditionalNetworksM;
  using Table = ZelHashTableOfCores<uint32_t, ApgNetworkInfo>;
  Table tableNetworkInfoM;
};
