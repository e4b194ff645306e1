// The remote-control bus component.
#include "input/tvremotecomponent.h"

#include <cstdio>
#include <cstring>

#include "events/TvBusTransport.h"
#include "events/tvmarshalcallouts.h"
#include "input/usersource.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kName = "TvRemoteComponent";
constexpr ZelStatus kNotHandled = 0x180009;

}  // namespace

TvRemoteComponent::Client::Client(TvRemoteComponent* component, TvBusSession* busSession)
    : Session(component, busSession), keysM(component->Pool(), kOwnerExecutive) {}

TvRemoteComponent::Client::~Client() = default;

TvRemoteComponent::TvRemoteComponent()
    : TvBusServerComponentZelImpl(kName, kTvRemoteProtocolId, kTvRemoteProtocolChecksum),
      ownersM(Pool(), kOwnerExecutive),
      keysDownM(Pool(), kOwnerExecutive),
      nRepeatM(0) {}

TvRemoteComponent::~TvRemoteComponent() = default;

ZelStatus TvRemoteComponent::Register() { return StartOwnConnection(&TvRemoteLookup, nullptr); }

ZelStatus TvRemoteComponent::CreateClient(TvBusSession* busSession, ZelCore** out) {
  *out = ZelCore::Ref(new (Pool()) Client(this, busSession));
  return kZelOk;
}

void TvRemoteComponent::OnClientClosed(ZelCore* client) {
  if (auto* c = dynamic_cast<Client*>(client)) Release(c);
  TvBusServerComponentZelImpl::OnClientClosed(client);
}

TvRemoteComponent::Client* TvRemoteComponent::Owner(int32_t busKey) const {
  if (busKey < 0 || busKey >= ownersM.Count()) return nullptr;
  return static_cast<Client*>(ownersM.Get(busKey).get());
}

void TvRemoteComponent::Release(Client* client) {
  for (int32_t i = 0; i < ownersM.Count(); i++)
    if (Owner(i) == client) ownersM.Set(i, nullptr);
  client->keysM.Remove(0, client->keysM.Count());
}

// Key numbers come from the client: only the bus's own numbers (0 to 175)
// may size the owner table.
ZelStatus TvRemoteComponent::Grant(Client* client, const TvRemoteRequest* request) {
  Release(client);
  ZelArray granted(Pool(), kOwnerExecutive);
  uint32_t all = 1;
  for (uint32_t i = 0; i < request->vDesiredKey.count; i++) {
    int32_t key = request->vDesiredKey.elements[i];
    if (key < 0 || key >= kTvRemoteBusKeys) {
      all = 0;
      continue;
    }
    if (ownersM.Count() <= key) ownersM.SetCount(key + 1);
    Client* owner = Owner(key);
    if (owner && owner != client) {
      all = 0;
      continue;
    }
    ownersM.Set(key, client);
    if (!client->keysM.Contains(static_cast<uint32_t>(key))) client->keysM.Append(static_cast<uint32_t>(key));
    granted.Append(static_cast<uint32_t>(key));
  }
  TvRemoteResponse response = {all, {static_cast<uint32_t>(granted.Count()), reinterpret_cast<int32_t*>(granted.Data())}};
  return TvBusSendMessage(client->pBusSessionM, kTvRemoteResponseId, &response);
}

ZelStatus TvRemoteComponent::HandleMessage(ZelCore* client, uint32_t typeId, void* message) {
  TvMarshalCallouts* callouts = GetCallouts();
  ZelStatus status;
  auto* c = dynamic_cast<Client*>(client);
  if (typeId != kTvRemoteRequestId || !c) {
    ZelLog(0, priinfo, kName, "Got unexpected event 0x%lx", static_cast<unsigned long>(typeId));
    status = kNotHandled;
  } else {
    status = Grant(c, static_cast<const TvRemoteRequest*>(message));
  }
  if (message) callouts->free(message, callouts->userData);
  return status;
}

ZelStatus TvRemoteComponent::BuildEvent(uint16_t subCode, TvKeyCode code, int32_t, int32_t source,
                                        TvRemoteEvent** out) {
  int32_t busKey = TvRemoteBusKey(code);
  ZelStatus status = busKey == kTvRemoteNoBusKey ? kTvRemoteNoBusNumber : kZelOk;
  int32_t known = 1;
  int32_t busSource = TvRemoteBusSource(source, &known);
  if (!known) fprintf(stderr, "Unknown remote source: 0x%x\n", static_cast<unsigned>(source));
  if (subCode == kKeyRelease) {
    keysDownM.RemoveValue(static_cast<uint32_t>(busKey));
    nRepeatM = 0;
  } else {
    if (!keysDownM.Contains(static_cast<uint32_t>(busKey))) keysDownM.Append(static_cast<uint32_t>(busKey));
    if (subCode == kKeyRepeat) nRepeatM++;
  }
  int32_t down = keysDownM.Count();
  auto* event = static_cast<TvRemoteEvent*>(
      Pool()->AllocZero(static_cast<uint32_t>(sizeof(TvRemoteEvent) + sizeof(int32_t) * down), kOwnerExecutive));
  event->source = busSource;
  event->fKeyPress = subCode == kKeyRelease ? 0 : 1;
  event->nRepeat = nRepeatM;
  event->keyCode = busKey;
  event->vKeyDown.count = static_cast<uint32_t>(down);
  event->vKeyDown.elements = reinterpret_cast<int32_t*>(event + 1);
  if (down) memcpy(event->vKeyDown.elements, keysDownM.Data(), sizeof(int32_t) * down);
  *out = event;
  return status;
}

ZelStatus TvRemoteComponent::SendEvent(const TvRemoteEvent* event) {
  if (event->keyCode >= 0 && event->keyCode < kTvRemoteBusKeys && ownersM.Count() <= event->keyCode)
    ownersM.SetCount(event->keyCode + 1);
  Client* owner = Owner(event->keyCode);
  if (!owner || !owner->pBusSessionM) return kTvRemoteNotHeld;
  ZelStatus status = TvBusSendMessage(owner->pBusSessionM, kTvRemoteEventId, event);
  if (status != kZelOk) ZelLog(0, priinfo, kName, "%s, %d --> %s", kName, __LINE__, ZelErrorName(status));
  return status;
}

void TvRemoteComponent::FreeEvent(TvRemoteEvent* event) {
  if (event) Pool()->Free(event);
}
