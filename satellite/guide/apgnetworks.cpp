// Networks of interest: the two lists, the boot object's records and the
// events that keep the reader's expression context in step.
#include "satellite/guide/apgnetworks.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/card/satconfig.h"
#include "satellite/guide/apgchannelcache.h"

namespace {

// Keeps two lists of network ids and a table of records whose status says which network is to be
// loaded next. ReadNetworksFromDisk rebuilds the user list from the stored set-up, and
// SetAdditionalNetworks brings the other list to a given one. Both work through AddTo and
// RemoveFrom, which change the list first, then the record's status, and then post an event with
// the new count. NextInterested reads those statuses back to choose a network.
constexpr const char* kIdent = "ApgManager";
uint32_t IdOf(ApgNetworkInfo* n) { return n->nNetworkIdM; }
// The ids come from 16-bit values, so the signed difference cannot overflow.
int32_t CompareIds(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) - static_cast<int32_t>(b); }

// Failures that end the whole read so the job can be tried again. With another status a single
// port is skipped and the rest are still read.
bool Transient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

}  // namespace

EvtEvent ApgNetworksChangedEvent(uint32_t list, uint32_t change, uint16_t network, uint32_t count) {
  EvtEvent e = EvtEvent::Make(50, 8);
  // The fields are big-endian from byte 8. The 16-bit network ends at byte 17 and the count starts
  // at 20; bytes 18 and 19 are not written here.
  ZelPutBe32(e.Bytes() + 8, list);
  ZelPutBe32(e.Bytes() + 12, change);
  ZelPutBe16(e.Bytes() + 16, network);
  ZelPutBe32(e.Bytes() + 20, count);
  return e;
}

ApgNetworks::ApgNetworks(ZelMempool* pool, PostFn post)
    : pPoolM(pool),
      postM(std::move(post)),
      aUserNetworksM(pool, kOwnerApg),
      aAdditionalNetworksM(pool, kOwnerApg),
      tableNetworkInfoM(pool, 101, 1, &IdOf, &ZelHashU32, &CompareIds, kOwnerZel) {}

ApgNetworks::~ApgNetworks() { tableNetworkInfoM.RemoveAll(); }

ZelStatus ApgNetworks::ReadNetworksFromDiskNoRetry(ZelArray* ids, int32_t* incomplete) {
  // A retried job runs this again with the same array, so it must start empty. The two fixed ids
  // go in before the configuration is opened and are there even when none is found.
  ids->Remove(0, ids->Count());
  ids->Append(0);
  ids->Append(0xA002);
  ref<DbSatConfig> config;
  ZelStatus s = GetSatConfigNoRetry(&config);
  if (s == errDbNotFound) {
    // Reported through *incomplete and not as a failure, so the caller gets the two fixed ids.
    ZelLog(0, priinfo, kIdent, "ReadNetworksFromDiskNoRetry: Couldn't find a /SatConfig");
    *incomplete = 1;
    return kZelOk;
  }
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < config->GetNetworkPortInfoCount(); i++) {
    ref<DbSatNetworkPortInfo> port;
    s = config->GetNetworkPortInfoObject(i, &port);
    if (s != kZelOk) {
      if (Transient(s)) return s;
      continue;
    }
    uint32_t id = static_cast<uint32_t>(port->GetNetworkId());
    // The two fixed ids are already in. Other duplicates may pass; AddTo keeps them out of the
    // list.
    if (id != 0 && id != 0xA002) ids->Append(id);
  }
  return kZelOk;
}

ZelStatus ApgNetworks::ReadNetworksFromDisk() {
  ZelArray ids(pPoolM, kOwnerApg);
  int32_t incomplete = 0;
  ZelStatus s = DbRetryJob(pPoolM, [&]() {
    // Reset per attempt, so that an earlier try cannot leave the mark set.
    incomplete = 0;
    return ReadNetworksFromDiskNoRetry(&ids, &incomplete);
  });
  if (incomplete) {
    ZelLog(0, priinfo, kIdent, "ReadNetworksFromDiskNoRetry: Marking /Setup as incomplete");
    SetComplete(pPoolM, 2 | 4, 0);
  }
  if (s != kZelOk) ZelLog(0, prierr, kIdent, "Could not read networks from disk!  err = %s", ZelErrorName(s));
  // Runs after a failed read too, with the ids gathered so far. The cleared event goes out before
  // the adds, so a listener that empties its copy and then follows the adds ends with the same
  // list.
  aUserNetworksM.Remove(0, aUserNetworksM.Count());
  PostNetworksChanged(kApgUserList, kApgNetworksCleared, 0, 0);
  aAdditionalNetworksM.Remove(0, aAdditionalNetworksM.Count());
  PostNetworksChanged(kApgAdditionalList, kApgNetworksCleared, 0, 0);
  for (int32_t i = 0; i < ids.Count(); i++) AddUserNetwork(static_cast<uint16_t>(ids.Get(i)));
  return s;
}

void ApgNetworks::AddTo(ZelArray* list, uint32_t which, uint16_t id) {
  bool user = which == kApgUserList;
  // An id already present is not stored twice, but its event is still posted, with the count
  // unchanged.
  if (!list->Contains(id)) list->Append(id);
  ref<ApgNetworkInfo> info = FindNetworkInfo(id);
  if (info) {
    // Loaded and timed-out records keep their status, so adding the network again does not make
    // NextInterested offer it once more.
    if (info->nStatusM == 0 || info->nStatusM == ApgNetworkInfo::kUninterested ||
        info->nStatusM == ApgNetworkInfo::kPlaceholder)
      info->nStatusM = ApgNetworkInfo::kInterested;
    ZelLog(0, priinfo, kIdent, user ? "Interested in user network %x" : "Interested in additional network %x",
           info->nNetworkIdM);
  } else {
    // The placeholder status is not the interested one, so NextInterested passes over this record.
    AddPlaceholderNetworkInfo(id);
    if (user)
      ZelLog(0, priinfo, kIdent, "User network 0x%x not found in NetworkInfo. It may not fast-load.", id);
    else
      ZelLog(0, priinfo, kIdent, "Additional network 0x%x not found in NetworkInfo. PGD may not be available.", id);
  }
  PostNetworksChanged(which, kApgNetworkAdded, id, static_cast<uint32_t>(list->Count()));
}

void ApgNetworks::RemoveFrom(ZelArray* list, uint32_t which, uint16_t id) {
  list->RemoveValue(id);
  if (ref<ApgNetworkInfo> info = FindNetworkInfo(id)) {
    // This replaces the loaded state too: if the network is added again later, AddTo makes it
    // interested and it is offered for loading anew.
    info->nStatusM = ApgNetworkInfo::kUninterested;
    ZelLog(0, priinfo, kIdent,
           which == kApgUserList ? "Uninterested in user network %x" : "Uninterested in additional network %x", id);
  }
  PostNetworksChanged(which, kApgNetworkRemoved, id, static_cast<uint32_t>(list->Count()));
}

void ApgNetworks::AddUserNetwork(uint16_t id) { AddTo(&aUserNetworksM, kApgUserList, id); }
void ApgNetworks::RemoveUserNetwork(uint16_t id) { RemoveFrom(&aUserNetworksM, kApgUserList, id); }
void ApgNetworks::AddAdditionalNetwork(uint16_t id) { AddTo(&aAdditionalNetworksM, kApgAdditionalList, id); }
void ApgNetworks::RemoveAdditionalNetwork(uint16_t id) {
  RemoveFrom(&aAdditionalNetworksM, kApgAdditionalList, id);
}

// Drops come before adds, and ids in both lists cause no event. From 5, 7 to 7, 9: 5 is removed, 7
// stays, 9 is added and the result is 1. Drops alone give 0.
int32_t ApgNetworks::SetAdditionalNetworks(const ZelArray& list, ApgChannelCache* cache) {
  for (int32_t i = 0; i < aAdditionalNetworksM.Count();) {
    uint16_t id = static_cast<uint16_t>(aAdditionalNetworksM.Get(i));
    if (list.Contains(id)) {
      i++;
      continue;
    }
    // The list shrinks under the walk: the same position is looked at again.
    RemoveAdditionalNetwork(id);
    if (cache) {
      ApgChannelCacheIter it(cache);
      for (it.First(); it.IsValid(); it.Next())
        if (it.Current()->networkIdM == id) it.Current()->networkIdM = 0xFFFF;
      it.Done();
    }
  }
  int32_t added = 0;
  for (int32_t i = 0; i < list.Count(); i++) {
    uint16_t id = static_cast<uint16_t>(list.Get(i));
    if (aAdditionalNetworksM.Contains(id)) continue;
    AddAdditionalNetwork(id);
    added = 1;
  }
  return added;
}

void ApgNetworks::PostNetworksChanged(uint32_t list, uint32_t change, uint16_t id, uint32_t count) {
  // An empty post function is allowed; the event is then dropped.
  if (postM) postM(ApgNetworksChangedEvent(list, change, id, count));
}

ref<ApgNetworkInfo> ApgNetworks::FindNetworkInfo(uint16_t id) { return tableNetworkInfoM.LookupEntry(id); }

void ApgNetworks::StoreNetworkInfo(ApgNetworkInfo* info) {
  // The old record goes first, so the table holds one record per id and the new one's status and
  // fields replace the old.
  tableNetworkInfoM.RemoveKey(info->nNetworkIdM);
  tableNetworkInfoM.Store(info);
}

void ApgNetworks::AddPlaceholderNetworkInfo(uint16_t id) {
  ref<ApgNetworkInfo> info = new (pPoolM) ApgNetworkInfo(id);
  info->nStatusM = ApgNetworkInfo::kPlaceholder;
  StoreNetworkInfo(info.get());
}

// Changes no status: the same record comes back until the caller moves it out of interested.
ref<ApgNetworkInfo> ApgNetworks::NextInterested() {
  ref<ApgNetworkInfo> zero = FindNetworkInfo(0);
  if (zero && zero->nStatusM == ApgNetworkInfo::kInterested) return zero;
  for (ZelHashIterator it(&tableNetworkInfoM); it.IsValid(); it.Next()) {
    auto* info = reinterpret_cast<ApgNetworkInfo*>(it.Current());
    if (info->nStatusM == ApgNetworkInfo::kInterested) return info;
  }
  return nullptr;
}

void ApgNetworks::NetworkIds(ZelArray* out) {
  out->Remove(0, out->Count());
  for (ZelHashIterator it(&tableNetworkInfoM); it.IsValid(); it.Next())
    out->Append(reinterpret_cast<ApgNetworkInfo*>(it.Current())->nNetworkIdM);
}

void ApgNetworks::ClearNetworkInfo() { tableNetworkInfoM.RemoveAll(); }

// Second half of a sweep: ClearNetworkInfoSeen, then mark the records still wanted, then this. New
// records start unmarked, placeholders included, so they go too unless marked.
void ApgNetworks::RemoveUnseenNetworkInfo() {
  for (ZelHashIterator it(&tableNetworkInfoM); it.IsValid();) {
    if (reinterpret_cast<ApgNetworkInfo*>(it.Current())->fSeenM)
      it.Next();
    else
      it.RemoveCurrent();
  }
}

void ApgNetworks::ClearNetworkInfoSeen() {
  for (ZelHashIterator it(&tableNetworkInfoM); it.IsValid(); it.Next())
    reinterpret_cast<ApgNetworkInfo*>(it.Current())->fSeenM = 0;
}
