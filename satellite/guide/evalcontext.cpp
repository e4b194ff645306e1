// The channel and receiver answers behind the expression evaluator.
#include "satellite/guide/evalcontext.h"

#include <cstdlib>

#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbavconfig.h"
#include "db/schema/dbchannel.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgutil.h"

namespace {

constexpr char kIdent[] = "ApgSystemInfo";

}  // namespace

ZelStatus ApgChannelPipEntry(DbApgChannel* channel, int32_t index, uint32_t* pipId, uint32_t* tag) {
  if (index < 0 || index >= channel->GetPipMessageTagCount() || index >= channel->GetPipApgObjectIdCount())
    return errApgBadPipIndex;
  *pipId = static_cast<uint32_t>(channel->GetPipApgObjectId(index));
  *tag = static_cast<uint32_t>(channel->GetPipMessageTag(index));
  return kZelOk;
}

ApgExprContext::ApgExprContext(const DbObjId& channel) : channelRefM(channel) {}

ApgExprContext::ApgExprContext(DbApgChannel* apgChannel) : channelRefM(DbNullObjId), apgChannelM(apgChannel) {}

ApgExprContext::~ApgExprContext() = default;

ZelStatus ApgExprContext::Resolve(ref<DbApgChannel>* out) {
  if (apgChannelM) {
    *out = apgChannelM;
    return kZelOk;
  }
  ref<DbChannel> channel;
  ZelStatus s = DbChannel::Fetch(channelRefM, &channel);
  if (s != kZelOk) return s;
  if (!channel->HasApgChannel()) return errApgNoGuideChannel;
  return channel->GetApgChannelObject(out);
}

ZelStatus ApgExprContext::GetPipEntry(int32_t index, uint32_t* pipId, uint32_t* tag) {
  ref<DbApgChannel> c;
  ZelStatus s = Resolve(&c);
  if (s != kZelOk) return s;
  return ApgChannelPipEntry(c.get(), index, pipId, tag);
}

ZelStatus ApgExprContext::GetApgObjectId(uint32_t* id) {
  *id = 0;
  ref<DbApgChannel> c;
  ZelStatus s = Resolve(&c);
  if (s != kZelOk) return s;
  if (c->HasApgObjectId()) *id = static_cast<uint32_t>(c->GetApgObjectId());
  return kZelOk;
}

ApgSystemInfoBase::ApgSystemInfoBase(ZelMempool* pool)
    : ZelCore(kOwnerApg), lockM(new (pool) ZelLockUnshared()), userNetworksM(pool, kOwnerApg),
      additionalNetworksM(pool, kOwnerApg) {}

ApgSystemInfoBase::~ApgSystemInfoBase() = default;

uint32_t ApgSystemInfo::GetIrdManufacturer() {
  lockM->Lock();
  const char* text = getenv("IrdSerialNumber");
  uint32_t v = text ? static_cast<uint32_t>(strtoul(text, nullptr, 16)) : 0;
  lockM->Unlock();
  return v;
}

ZelStatus ApgSystemInfo::Is16x9(int32_t* flag) {
  *flag = 0;
  ref<DbAvConfig> av;
  ZelStatus s = GetAvConfigNoRetry(&av);
  if (s != kZelOk) return s;
  *flag = av->GetAspectRatio() == 2;
  return kZelOk;
}

uint32_t ApgSystemInfo::GetCurrentGpsTime() {
  lockM->Lock();
  ZelTime now;
  now.SetNow();
  uint32_t gps = ApgUtil::TimeToGps(now, GetUtcOffset());
  lockM->Unlock();
  return gps;
}

void ApgSystemInfo::SetUtcOffset(const uint8_t* payload) {
  lockM->Lock();
  gpsUtcOffsetM = payload[1];
  lockM->Unlock();
}

uint32_t ApgSystemInfo::IsNetworkSelected(uint32_t selector) {
  if (selector & 0x00FF0000) return 0;
  uint32_t kind = selector >> 24;
  if (kind > 1) return 0;
  lockM->Lock();
  const ZelArray& list = kind == 0 ? userNetworksM : additionalNetworksM;
  uint32_t found = list.Contains(selector & 0xFFFF) ? 1 : 0;
  lockM->Unlock();
  return found;
}

void ApgSystemInfo::UpdateNetworkList(const uint8_t* payload) {
  uint32_t kind = ZelGetBe32(payload + 4);
  if (kind > 1) return;
  ZelArray& list = kind == 0 ? userNetworksM : additionalNetworksM;
  const char* name = kind == 0 ? "USER" : "ADDITIONAL";
  uint32_t change = ZelGetBe32(payload + 8);
  uint32_t network = ZelGetBe16(payload + 12);
  int32_t expected = static_cast<int32_t>(ZelGetBe32(payload + 16));
  lockM->Lock();
  if (change == 0) {
    if (!list.Contains(network)) list.Append(network);
  } else if (change == 1) {
    if (list.Contains(network))
      list.RemoveValue(network);
    else
      ZelLog(0, 6, kIdent, "Remove from %s network list : network %d not found", name, static_cast<int>(network));
  } else if (change == 2) {
    list.Remove(0, list.Count());
  }
  if (list.Count() != expected)
    ZelLog(0, 6, kIdent, "%s Network List : list length was %d (expected %d)", name, list.Count(), expected);
  lockM->Unlock();
}

void ApgSystemInfoCreate(ZelMempool* pool, ref<ApgSystemInfoBase>* out) { *out = new (pool) ApgSystemInfo(pool); }
