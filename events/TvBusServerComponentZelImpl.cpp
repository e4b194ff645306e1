// A server component: one protocol served from its owner's loop.
#include "events/TvBusServerComponentZelImpl.h"

#include "events/TvBusTransport.h"
#include "events/tvbushandler.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "runtime/zelinit.h"
#include "runtime/zelstring.h"

namespace {

// Serves one bus protocol on behalf of a derived component. Register installs ComponentAccept on a
// connection the component opened or was given; each accepted session gets a ClientRecord, and
// ClientEvent turns its payloads into messages for HandleMessage. The record holds a reference to
// the component and to any client until ClientDestroyed gives them up. The component must be
// started before events are processed or Stop is called, and Run puts start, loop and stop
// together.
constexpr ZelStatus kAlreadyStarted = 0x180007;
constexpr ZelStatus kStopped = 0x180008;
constexpr ZelStatus kNotHandled = 0x180009;
constexpr ZelStatus kEndLoop = 0x18000A;

// What an accepted bus record holds: the component and the client made for
// the session (counted; null when CreateClient made none).
struct ClientRecord {
  TvBusServerComponentZelImpl* component;
  ZelCore* client;
};

// These statuses end the run loop; other failures, such as a message that cannot be unmarshalled,
// leave it serving.
bool ConnectionLost(ZelStatus status) {
  return status == errTvBusSocket || status == errTvBusPayloadPending || status == errTvBusPayloadOverrun;
}

// Compares addresses only and never reads through busSession, so it can be asked about a session
// that may already be destroyed.
bool Listed(TvBusConnection* connection, TvBusSession* busSession) {
  for (TvBusSession* s = connection ? connection->sessions : nullptr; s; s = s->next)
    if (s == busSession) return true;
  return false;
}

ZelStatus ClientEvent(TvBusSession*, uint32_t length, void* payload, void* userData) {
  auto* record = static_cast<ClientRecord*>(userData);
  TvBusServerComponentZelImpl* component = record->component;
  // A session without a client has nobody to take its messages.
  if (!record->client) return kNotHandled;
  TvMarshalCallouts* callouts = component->GetCallouts();
  uint32_t typeId = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  // The handler may close the session, which can free the record and drop its references. These
  // two keep the client and component alive until the call returns.
  ref<ZelCore> client = record->client;
  ref<TvBusServerComponentZelImpl> hold = component;
  return component->HandleMessage(client.get(), typeId, message);
}

void ClientClosed(TvBusSession* busSession, void* userData) {
  auto* record = static_cast<ClientRecord*>(userData);
  // Everything needed later is copied out first, because OnClientClosed may close the session and
  // so free the record.
  ref<TvBusServerComponentZelImpl> component = record->component;
  ref<ZelCore> client = record->client;
  TvBusConnection* connection = TvBusSessionGetConnection(busSession);
  if (client) component->OnClientClosed(client.get());
  // A client that kept its session open (or none at all): end the record
  // here, unless the client's own close has already destroyed it.
  if (Listed(connection, busSession) && TvBusSessionGetState(busSession) != TvBusSession::kClosedHere)
    TvBusCloseSession(busSession);
}

void ClientDestroyed(void* userData, TvBusSession* busSession) {
  auto* record = static_cast<ClientRecord*>(userData);
  // Fetched before the component's reference is dropped, since that may be the last one.
  TvMarshalCallouts* callouts = record->component->GetCallouts();
  // A client can outlive its session, so its uncounted pointer is cleared, but only if it still
  // refers to this session.
  if (auto* session = dynamic_cast<TvBusServerComponentZelImpl::Session*>(record->client))
    if (session->pBusSessionM == busSession) session->pBusSessionM = nullptr;
  ZelCore::Unref(record->client);
  record->client = nullptr;
  ZelCore::Unref(record->component);
  callouts->free(record, callouts->userData);
}

ZelStatus ComponentAccept(TvBusSession* busSession, void* userData, TvBusEventFn* eventFn, TvBusCloseFn* closeFn,
                          void** sessionData, TvBusDestroyFn* destroyFn) {
  auto* component = static_cast<TvBusServerComponentZelImpl*>(userData);
  *eventFn = &ClientEvent;
  *closeFn = &ClientClosed;
  *sessionData = nullptr;
  *destroyFn = nullptr;
  TvMarshalCallouts* callouts = component->GetCallouts();
  auto* record = static_cast<ClientRecord*>(callouts->alloc(sizeof(ClientRecord), callouts->userData));
  if (!record) {
    // Without memory the session cannot be served: refuse its messages.
    *eventFn = [](TvBusSession*, uint32_t, void*, void*) -> ZelStatus { return kNotHandled; };
    *closeFn = [](TvBusSession* s, void*) { TvBusCloseSession(s); };
    return 0xffff;
  }
  // Keeps the component alive for as long as the bus holds this session's record.
  record->component = static_cast<TvBusServerComponentZelImpl*>(ZelCore::Ref(component));
  record->client = nullptr;
  ZelCore* client = nullptr;
  component->CreateClient(busSession, &client);
  // Takes over the reference that CreateClient handed out, so no further one is added;
  // ClientDestroyed releases it.
  record->client = client;
  *sessionData = record;
  *destroyFn = &ClientDestroyed;
  // Even when no client was made, the record and its destroy function are in place, so it is still
  // freed with the session.
  return client ? kZelOk : 0xffff;
}

}  // namespace

// The component is held by a counted reference, the bus session by a plain pointer that
// OnClientClosed or ClientDestroyed clears.
TvBusServerComponentZelImpl::Session::Session(TvBusServerComponentZelImpl* component, TvBusSession* busSession)
    : ZelCore(kOwnerExecutive), pComponentM(component), pBusSessionM(busSession) {}

TvBusServerComponentZelImpl::Session::~Session() { pBusSessionM = nullptr; }

TvBusServerComponentZelImpl::TvBusServerComponentZelImpl(const char* name, uint32_t protocolId, uint32_t checksum)
    : ZelCore(kOwnerExecutive),
      nProtocolIdM(protocolId),
      nChecksumM(checksum),
      pCalloutsM(nullptr),
      nStatusM(kStopped),
      pConnectionM(nullptr),
      bOwnConnectionM(0),
      bRegisteredM(0),
      bRunM(0),
      pOwnCalloutsM(nullptr) {
  ref<ZelLogger> logger = new (Pool()) ZelLogger;
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = 6;
  logger->pNameM = new (Pool()) ZelString(name ? name : "");
  pLoggerM = logger;
}

TvBusServerComponentZelImpl::~TvBusServerComponentZelImpl() {
  TvReleaseMarshalCallouts(pOwnCalloutsM);
  pOwnCalloutsM = nullptr;
}

void TvBusServerComponentZelImpl::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ZelStatus TvBusServerComponentZelImpl::CreateClient(TvBusSession* busSession, ZelCore** out) {
  *out = ZelCore::Ref(new (Pool()) Session(this, busSession));
  return kZelOk;
}

void TvBusServerComponentZelImpl::OnClientClosed(ZelCore* client) {
  auto* session = dynamic_cast<Session*>(client);
  if (!session || !session->pBusSessionM) return;
  TvBusSession* busSession = session->pBusSessionM;
  // Cleared before closing, because the close can run ClientDestroyed; a second call then finds
  // null and returns.
  session->pBusSessionM = nullptr;
  TvBusCloseSession(busSession);
}

ZelStatus TvBusServerComponentZelImpl::Register() {
  ZelStatus status = TvBusRegisterServer(pConnectionM, nProtocolIdM, nChecksumM, &ComponentAccept, this, nullptr);
  if (status != kZelOk) return status;
  status = TvBusAcknowledgeStartup(pConnectionM);
  if (status != kZelOk) return status;
  bRegisteredM = 1;
  return kZelOk;
}

ZelStatus TvBusServerComponentZelImpl::StartOwnConnection(TvBusChainedLookupFn lookup, void* lookupUserData) {
  if (nStatusM == kZelOk) return kAlreadyStarted;
  bOwnConnectionM = 1;
  // Callouts that are already set are used as they are; only a set made here is recorded as owned
  // and released later.
  if (!pCalloutsM) {
    pOwnCalloutsM = TvNewMarshalCalloutsWithLookup(Pool(), lookup, lookupUserData);
    pCalloutsM = pOwnCalloutsM;
  }
  ZelStatus status = TvBusConnect(pCalloutsM, &pConnectionM);
  if (status != kZelOk) {
    pConnectionM = nullptr;
    // Undoes the setup so that a later start can build fresh callouts. nStatusM then holds the
    // connect error, which still counts as not started.
    if (pOwnCalloutsM && pCalloutsM == pOwnCalloutsM) pCalloutsM = nullptr;
    TvReleaseMarshalCallouts(pOwnCalloutsM);
    pOwnCalloutsM = nullptr;
  }
  nStatusM = status;
  if (status != kZelOk) return status;
  // If this fails, nStatusM remains kZelOk: the component counts as started and still needs Stop.
  return Register();
}

ZelStatus TvBusServerComponentZelImpl::Attach(TvBusConnection* connection) {
  if (nStatusM == kZelOk) return kAlreadyStarted;
  // Messages and records are allocated through the connection's callouts, so a connection without
  // them is refused.
  if (!connection || !TvBusConnectionGetCallouts(connection)) return 1;
  pCalloutsM = TvBusConnectionGetCallouts(connection);
  pConnectionM = connection;
  bOwnConnectionM = 0;
  nStatusM = kZelOk;
  return Register();
}

ZelStatus TvBusServerComponentZelImpl::Stop() {
  if (nStatusM != kZelOk) return kStopped;
  if (bRegisteredM) {
    // Done before the sessions are closed, so that no new one is accepted meanwhile.
    TvBusUnregisterServer(pConnectionM, nProtocolIdM);
    bRegisteredM = 0;
  }
  // Our accepted sessions would outlive the component's registration: tell
  // their clients and end the records.
  for (TvBusSession* s = pConnectionM->sessions; s;) {
    // An attached connection may carry other protocols, so only this one's accepted sessions are
    // closed.
    if (!s->client && s->protocolId == nProtocolIdM && s->state != TvBusSession::kClosedHere) {
      TvBusCloseSession(s);  // may destroy s
      // The close may have destroyed s along with its next pointer, so the walk restarts at the
      // head. Sessions already closed here are skipped, which keeps the loop from picking one
      // twice.
      s = pConnectionM->sessions;
      continue;
    }
    s = s->next;
  }
  // A connection passed to Attach stays open for its owner. An own one goes before its callouts,
  // which ClientDestroyed still needs to free records.
  if (bOwnConnectionM) {
    TvBusReleaseClosedSessions(pConnectionM);
    TvBusDisconnect(pConnectionM);
    pConnectionM = nullptr;
    if (pCalloutsM == pOwnCalloutsM) pCalloutsM = nullptr;
    TvReleaseMarshalCallouts(pOwnCalloutsM);
    pOwnCalloutsM = nullptr;
  }
  nStatusM = kStopped;
  return kZelOk;
}

int32_t TvBusServerComponentZelImpl::GetFd() const { return pConnectionM ? TvBusGetFd(pConnectionM) : -1; }

ZelStatus TvBusServerComponentZelImpl::ProcessOneEvent() {
  if (!pConnectionM) return kStopped;
  return TvBusProcessOneEvent(pConnectionM, nullptr);
}

ZelStatus TvBusServerComponentZelImpl::RunLoop() {
  // Read between events, so a handler that clears it ends the loop after the current event. It is
  // 0 unless set, as the auto variant does, and the loop then returns at once.
  while (bRunM) {
    ZelStatus status = ProcessOneEvent();
    if (status == kEndLoop) return status;
    // A connection that can no longer be read would fail at once forever.
    if (ConnectionLost(status) || status == kStopped) return status;
  }
  return kZelOk;
}

ZelStatus TvBusServerComponentZelImpl::Run(TvBusChainedLookupFn lookup, void* lookupUserData) {
  ZelStatus status = StartOwnConnection(lookup, lookupUserData);
  if (status == kZelOk) status = RunLoop();
  // Tests the component's own state, not status: a failed Register leaves it started, while a
  // handler may already have stopped it.
  if (nStatusM == kZelOk) {
    ZelStatus stop = Stop();
    if (stop != kZelOk)
      pLoggerM->LogAtDefault("%s, %d --> %s", "TvBusServerComponentZelImpl", __LINE__, ZelHexString(stop));
  }
  // Reports how the start or the loop ended; a failing Stop is only logged.
  return status;
}
